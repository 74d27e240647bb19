// The record layout a ".MYI" gives against the table's columns: field lengths that no stored form
// of a column has are refused with the column's name before any value is read, and the column
// kinds of both type-code sets.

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

} // namespace
