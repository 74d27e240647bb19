// The record layout a ".MYI" gives against the table's columns: field lengths that no stored form
// of a column has are refused with the column's name before any value is read, the column kinds
// of both type-code sets, and the values of the fields as a walk decodes them record after record.

#include "tests/myisam/MyIsamTestSupport.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

using myisamtest::BE;
using myisamtest::Col;

namespace {

// A ".MYI" of a fixed-format table whose record is one byte of null flags and one field of
// fieldBytes, and a ".MYD" of one live record; the data file's base name is returned.
QString WriteOneFieldTable(const QString& folder, quint16 fieldBytes)
{
    constexpr int kBasePos = 76;    // where the base information starts (MI_STATE_BASE_POS)
    constexpr int kBaseLength = 78; // its length (MI_STATE_BASE_INFO_LENGTH)
    constexpr int kDefBytes = 7;    // one MI_COLUMNDEF
    const quint32 reclength = 1 + fieldBytes;
    const int headerLength = kBasePos + kBaseLength + 2 * kDefBytes;
    QByteArray index(headerLength, '\0');
    auto put = [&](int at, const QByteArray& bytes) { index.replace(at, bytes.size(), bytes); };
    put(0, QByteArray("\xFE\xFE\x07\x01", 4));
    put(6, BE(headerLength, 2));
    put(10, BE(kBaseLength, 2));
    put(12, BE(kBasePos, 2));
    put(28, BE(1, 8));                    // state.records
    put(68, BE(reclength, 8));            // state.data_file_length
    put(kBasePos + 44, BE(reclength, 4)); // base.reclength
    put(kBasePos + 48, BE(reclength, 4)); // base.pack_reclength
    put(kBasePos + 64, BE(2, 4));         // base.fields
    put(kBasePos + kBaseLength, BE(myisam::FIELD_NORMAL, 2) + BE(1, 2));
    put(kBasePos + kBaseLength + kDefBytes, BE(myisam::FIELD_NORMAL, 2) + BE(fieldBytes, 2));
    const QString base = folder + QStringLiteral("/t");
    // The live record: bit 0 of the null flags marks it, the field's bytes all set.
    const QByteArray record = QByteArray(1, '\x01') + QByteArray(fieldBytes, '\x7F');
    if (!testsupport::WriteFile(base + QStringLiteral(".MYI"), index) ||
        !testsupport::WriteFile(base + QStringLiteral(".MYD"), record))
        return {};
    return base;
}

struct LengthCase {
    const char* name;
    Col column;
    quint16 stored; // bytes the damaged index gives the field
    bool refused;
};

class FieldLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FieldLengths, OnlyTheColumnsStoredFormsAreRead)
{
    const LengthCase& c = GetParam();
    const QString base = WriteOneFieldTable(testsupport::FreshWorkFolder(QString::fromLatin1(c.name)), c.stored);
    ASSERT_FALSE(base.isEmpty());
    auto table = myisamtest::MakeTable(QStringLiteral("t"), base + QStringLiteral(".MYD"), {c.column});
    const myisamtest::Decoded d = myisamtest::DecodeTable(*table, base + QStringLiteral(".MYI"));
    if (c.refused) {
        EXPECT_TRUE(d.error.contains(QLatin1String(c.column.name))) << d.error.toStdString();
        EXPECT_TRUE(d.rows.isEmpty());
    } else {
        EXPECT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        EXPECT_EQ(d.rows.size(), 1);
    }
}

// Each temporal kind's stored forms: the 5.6 forms are their whole part and 0 to 3 fraction
// bytes; the older high-resolution forms of TIME, DATETIME and TIMESTAMP take 3-6, 5-8 and 4-7.
INSTANTIATE_TEST_SUITE_P(
    DamagedIndex, FieldLengths,
    ::testing::Values(
        LengthCase{"Timestamp2Of1Byte", {"c_ts", "timestamp", 17, 19, 0, false}, 1, true},
        LengthCase{"Timestamp2Of8Bytes", {"c_ts", "timestamp", 17, 26, 6, false}, 8, true},
        LengthCase{"Timestamp2Of7Bytes", {"c_ts", "timestamp", 17, 26, 6, false}, 7, false},
        LengthCase{"Datetime2Of4Bytes", {"c_dt", "datetime", 18, 19, 0, false}, 4, true},
        LengthCase{"Datetime2Of9Bytes", {"c_dt", "datetime", 18, 26, 6, false}, 9, true},
        LengthCase{"Datetime2Of8Bytes", {"c_dt", "datetime", 18, 26, 6, false}, 8, false},
        LengthCase{"Time2Of2Bytes", {"c_tm", "time", 19, 10, 0, false}, 2, true},
        LengthCase{"Time2Of7Bytes", {"c_tm", "time", 19, 17, 6, false}, 7, true},
        LengthCase{"Time2Of6Bytes", {"c_tm", "time", 19, 17, 6, false}, 6, false},
        LengthCase{"TimestampOf3Bytes", {"c_ts", "timestamp", 7, 19, 0, false}, 3, true},
        LengthCase{"TimestampOf8Bytes", {"c_ts", "timestamp", 7, 26, 6, false}, 8, true},
        LengthCase{"HiresTimestampOf7Bytes", {"c_ts", "timestamp", 7, 26, 6, false}, 7, false},
        LengthCase{"DatetimeOf4Bytes", {"c_dt", "datetime", 12, 19, 0, false}, 4, true},
        LengthCase{"DatetimeOf9Bytes", {"c_dt", "datetime", 12, 19, 0, false}, 9, true},
        LengthCase{"DatetimeOf8Bytes", {"c_dt", "datetime", 12, 19, 0, false}, 8, false},
        LengthCase{"TimeOf2Bytes", {"c_tm", "time", 11, 10, 0, false}, 2, true},
        LengthCase{"TimeOf7Bytes", {"c_tm", "time", 11, 17, 6, false}, 7, true},
        LengthCase{"OldDateOf2Bytes", {"c_d", "date", 10, 10, 0, false}, 2, true},
        LengthCase{"OldDateOf5Bytes", {"c_d", "date", 10, 10, 0, false}, 5, true},
        LengthCase{"OldDateOf4Bytes", {"c_d", "date", 10, 10, 0, false}, 4, false},
        LengthCase{"VarcharOfNoBytes", {"c_v", "varchar", 15, 10, 0, false}, 0, true},
        // BIT(70) keeps 6 bits in the null flags and 8 bytes in the record: wider than any BIT.
        LengthCase{"BitOver64Bits", {"c_bit", "bit", 16, 70, 0, false}, 8, true},
        LengthCase{"BitOf72Bits", {"c_bit", "bit", 16, 72, 0, false}, 9, true},
        LengthCase{"BitOf64Bits", {"c_bit", "bit", 16, 64, 0, false}, 8, false}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// Field definitions of lengths no field has (a VARCHAR of no bytes, a blob too short for its length
// and pointer) are damage of the dynamic record, not a write outside its image.
TEST(DynamicRecordFields, OfLengthsNoFieldHasAreDamage)
{
    for (const myisam::ColumnDef def :
         {myisam::ColumnDef{myisam::FIELD_VARCHAR, 0}, myisam::ColumnDef{myisam::FIELD_BLOB, 3}}) {
        myisam::IndexHeader header;
        header.options = myisam::HA_OPTION_PACK_RECORD;
        header.packBytes = 1;
        header.defs = {myisam::ColumnDef{myisam::FIELD_NORMAL, 1}, def};
        header.reclength = 1 + def.length;
        platform::DataFile none;
        myisam::RecordWalker walker(none, header);
        // Empty-field flags (the blob is not empty), the null flags, then five bytes of value.
        const QByteArray packed = QByteArray(2, '\0') + QByteArray("\x05hello", 6);
        myisam::Record record;
        QString damage;
        EXPECT_FALSE(walker.Unpack(packed, &record, &damage)) << "field kind " << def.type;
        EXPECT_FALSE(damage.isEmpty());
    }
}

// The dictionary's numbering names the same kinds as the definition files' (one lower); the
// program's own codes of binary strings stand for themselves in both.
TEST(ColumnKinds, DictionaryCodesNameTheSameKindsAsDefinitionCodes)
{
    struct Pair {
        quint8 dictionary, definition;
        const char* type;
    };
    for (const Pair& p :
         {Pair{2, 1, "tinyint"}, Pair{8, 7, "timestamp"}, Pair{11, 10, "date"}, Pair{18, 17, "timestamp"},
          Pair{20, 19, "time"}, Pair{21, 246, "decimal"}, Pair{27, 252, "text"}, Pair{29, 254, "char"},
          Pair{29, 254, "binary"}, Pair{31, 245, "json"}, Pair{161, 161, "binary"}, Pair{168, 168, "point"}}) {
        const QString type = QString::fromLatin1(p.type);
        EXPECT_EQ(myisam::KindOf(p.dictionary, type, true), myisam::KindOf(p.definition, type, false))
            << int(p.dictionary) << " " << p.type;
    }
    EXPECT_EQ(myisam::KindOf(29, QStringLiteral("binary"), true), myisam::Kind::Binary);
}

// A walk decodes record after record into the same values: each must come out as the value it
// would be decoded fresh, with the text the column's type gives. Numbers the decoder printed, dates
// and the text of UTF-8 and one-byte character sets are held as their UTF-8 bytes; the rest, and
// whatever damage leaves, as before.
TEST(FieldValues, DecodedIntoTheValuesOfTheRecordBeforeAreTheFreshValues)
{
    struct Step {
        const char* type;
        quint8 code;
        int length;  // declared
        int scale;
        const char* sign;
        const char* charset;
        QByteArray field;  // the field's bytes in the record image
        QByteArray blob;
        RowValue::Kind kind;
        QString text;
        bool heldAsUtf8;
        bool printed = false;
        bool impossible = false;
        QStringList members = {};  // ENUM and SET
    };
    using K = RowValue::Kind;
    auto le = [](quint64 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    const QByteArray longLatin1(300 * 1024, '\xE9');  // past the UTF-8 a value holds
    const QByteArray midLatin1(100 * 1024, '\xE9');   // 200 KiB of UTF-8: held
    const QByteArray euros(90 * 1024, '\x80');        // 270 KiB of UTF-8: not held
    const QString e = QString(QChar(0xE9));
    const Step steps[] = {
        {"varchar", 15, 10, 0, "", "latin1", hex("0563616fe920") + QByteArray(5, 'x'), {}, K::Text, "cao" + e + " ", true},
        {"char", 254, 6, 0, "", "latin1", hex("41e980812020"), {}, K::Text, QStringLiteral("A\u00e9\u20ac\u0081"), true},
        {"char", 254, 8, 0, "", "utf8mb4", hex("c3a9202020202020"), {}, K::Text, e, true},
        {"char", 254, 4, 0, "", "utf8mb4", hex("c3202020"), {}, K::Text, QStringLiteral("\ufffd"), true},
        {"datetime", 12, 19, 0, "", "", le(20201231235959ULL, 8), {}, K::Text, "2020-12-31 23:59:59", true},
        {"datetime", 12, 19, 0, "", "", le(20201231255959ULL, 8), {}, K::Text, "2020-12-31 25:59:59", true, false, true},
        {"varchar", 15, 10, 0, "", "greek", hex("03e1e2e3") + QByteArray(7, 'x'), {}, K::Text,
         QStringLiteral("\u03b1\u03b2\u03b3"), true},  // greek
        {"int", 3, 6, 0, "unsigned zerofill", "", le(42, 4), {}, K::Number, "000042", false},
        {"int", 3, 11, 0, "", "", le(0xFFFFFFFB, 4), {}, K::Number, "-5", true, true},
        {"float", 4, 12, 31, "", "", le(0x7FC00000, 4), {}, K::Number, "nan", true, false},
        {"double", 5, 22, 31, "", "", le(0x3FB999999999999AULL, 8), {}, K::Number, "0.1", true, true},
        {"decimal", 246, 5, 2, "", "", hex("807b2d"), {}, K::Number, "123.45", true, true},
        {"decimal", 246, 5, 2, "", "", hex("807bff"), {}, K::Bytes, "<damaged DECIMAL>", false},
        {"year", 13, 4, 0, "", "", hex("7d"), {}, K::Number, "2025", true, true},
        {"mediumtext", 250, 16777215, 0, "", "latin1", le(quint64(longLatin1.size()), 3) + QByteArray(8, '\0'), longLatin1,
         K::Text, QString(longLatin1.size(), QChar(0xE9)), false},
        {"mediumtext", 250, 16777215, 0, "", "latin1", le(quint64(midLatin1.size()), 3) + QByteArray(8, '\0'), midLatin1,
         K::Text, QString(midLatin1.size(), QChar(0xE9)), true},
        {"mediumtext", 250, 16777215, 0, "", "latin1", le(quint64(euros.size()), 3) + QByteArray(8, '\0'), euros,
         K::Text, QString(euros.size(), QChar(0x20AC)), false},
        {"char", 254, 6, 0, "", "latin1", QByteArray(), {}, K::Null, QString(), false},  // null flag set
        {"varchar", 15, 10, 0, "", "sjis", hex("02826082"), {}, K::Text, QStringLiteral("\uff21"), true},  // two bytes a character
        {"enum", 247, 1, 0, "", "", hex("02"), {}, K::Text, QStringLiteral("gr\u00fcn"), true, false, false, {"red", QStringLiteral("gr\u00fcn")}},
        {"set", 248, 1, 0, "", "", hex("03"), {}, K::Text, QStringLiteral("red,gr\u00fcn"), true, false, false, {"red", QStringLiteral("gr\u00fcn")}},
        {"enum", 247, 1, 0, "", "", hex("00"), {}, K::Text, QString(), true, false, false, {"red"}},  // the empty error value
        {"enum", 247, 1, 0, "", "", hex("01"), {}, K::Text, QString(), false},  // no definition of its members
    };
    RowValue used;
    int at = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(at++);
        tempColInfo info;
        info.strType = QString::fromLatin1(step.type);
        info.strSign = QString::fromLatin1(step.sign);
        info.nTypeCode = step.code;
        info.nLength = step.length;
        info.nScale = step.scale;
        ColumnInformation column;
        column.arrValues = step.members;
        const myisam::ColumnView view =
            myisam::MakeColumnView(info, step.members.isEmpty() ? nullptr : &column, false, QString::fromLatin1(step.charset));
        // One byte of null flags, then the field.
        const bool isNull = step.kind == K::Null;
        const QByteArray field = isNull ? QByteArray(6, ' ') : step.field;
        myisam::Record record;
        record.image = QByteArray(1, isNull ? '\x01' : '\0') + field;
        record.blobs = {step.blob};
        myisam::FieldPlan plan;
        plan.def = 0;
        plan.offset = 1;
        plan.length = quint16(field.size());
        plan.nullByte = 0;
        plan.nullMask = 1;
        const myisam::IndexHeader header;
        myisam::DecodeFieldInto(view, plan, header, record, &used);
        RowValue fresh;
        myisam::DecodeFieldInto(view, plan, header, record, &fresh);
        EXPECT_EQ(used.kind, step.kind);
        EXPECT_EQ(used.Text(), step.text);
        EXPECT_EQ(used.Utf8() != nullptr, step.heldAsUtf8);
        EXPECT_EQ(used.IsPrintedNumber(), step.printed);
        EXPECT_EQ(used.impossible, step.impossible);
        EXPECT_EQ(used.kind, fresh.kind);
        EXPECT_EQ(used.Text(), fresh.Text());
        EXPECT_EQ(used.bytes, fresh.bytes);
        EXPECT_EQ(used.Utf8() != nullptr, fresh.Utf8() != nullptr);
        if (used.Utf8())
            EXPECT_EQ(*used.Utf8(), step.text.toUtf8());
    }
}

} // namespace
