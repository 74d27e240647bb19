// Stored InnoDB bytes of each type become the value the record decoder hands on.

#include "innodb/RecordDecoder.h"
#include "values/EnumSet.h"
#include "values/Text.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace innodb;
using namespace values;

namespace {

// Hex turns a hex string into bytes; P gives those bytes as the pointer UuidText takes.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
const quint8* P(const QByteArray& b) { return reinterpret_cast<const quint8*>(b.constData()); }

TEST(FloatingPoint, ColumnValuesReadBackAsTheSameValue)
{
    // Little-endian bytes as the record holds them; the text must load back bit for bit.
    FieldLayout f;
    f.kind = FieldKind::Double;
    f.fixedWidth = 8;
    // memcmp compares bits, so the text must keep the sign of -0.0 and the smallest subnormal
    // exactly; 1.0 / 3.0 has no short exact decimal form.
    for (double v : {1.5, -0.0, 1.0 / 3.0, 1e15, 4503599627370495.0, 1.7976931348623157e308,
                     std::numeric_limits<double>::denorm_min(), -2.25e-300}) {
        QByteArray bytes(8, '\0');
        std::memcpy(bytes.data(), &v, 8);
        const QByteArray text = ValueFromBytes(f, bytes).Text().toLatin1();
        const double back = std::strtod(text.constData(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &v, 8), 0) << text.constData();
    }
    f.kind = FieldKind::Float;
    f.fixedWidth = 4;
    // Parsed back with strtof, so the float text needs only float precision.
    for (float v : {3.5f, 0.1f, -0.0f, 3.14159274f, -1.0e10f, std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::max()}) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &v, 4);
        const QByteArray text = ValueFromBytes(f, bytes).Text().toLatin1();
        const float back = std::strtof(text.constData(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &v, 4), 0) << text.constData();
    }
}

TEST(FloatingPoint, DoubleColumnBytesAreLittleEndian)
{
    FieldLayout f;
    f.kind = FieldKind::Double;
    f.fixedWidth = 8;
    // Read backwards the bytes are 3ff8000000000000, the double 1.5; 3fc00000 is the float 1.5.
    EXPECT_EQ(ValueFromBytes(f, Hex("000000000000f83f")).Text().toStdString(), "1.5");
    f.kind = FieldKind::Float;
    f.fixedWidth = 4;
    EXPECT_EQ(ValueFromBytes(f, Hex("0000c03f")).Text().toStdString(), "1.5");
}

TEST(Members, EnumAndSetUseEveryBit)
{
    const QStringList abc{"a", "b", "c"};
    // Enum indexes start at 1: 0 and 4, past three members, give empty text. Set bits run from the
    // first member: 5 is bits 0 and 2, so a,c.
    EXPECT_EQ(EnumText(2, abc).toStdString(), "b");
    EXPECT_EQ(EnumText(0, abc).toStdString(), "");
    EXPECT_EQ(EnumText(4, abc).toStdString(), "");
    EXPECT_EQ(SetText(5, abc).toStdString(), "a,c");
    EXPECT_EQ(SetText(0, abc).toStdString(), "");
    QStringList many;
    for (int i = 0; i < 64; ++i)
        many << QString::number(i);
    // Bit 63 must reach the 64th member, so the mask needs all 64 bits.
    EXPECT_EQ(SetText(quint64(1) << 63 | 1, many).toStdString(), "0,63");
    FieldLayout bit;
    bit.kind = FieldKind::Bit;
    bit.fixedWidth = 8;
    EXPECT_EQ(ValueFromBytes(bit, Hex("ffffffffffffffff")).Text().toStdString(), "18446744073709551615");
    // Two bytes read as a big-endian number: 0x0201 is 513, though fixedWidth is 8.
    EXPECT_EQ(ValueFromBytes(bit, Hex("0201")).Text().toStdString(), "513");
    EXPECT_EQ(UuidText(P(Hex("00112233445566778899aabbccddeeff"))).toStdString(),
              "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(Characters, CharDropsItsPaddingAndWideSetsKeepTheirByteOrder)
{
    FieldLayout f;
    f.kind = FieldKind::Char;
    f.charset = values::CharsetInfoNamed(QStringLiteral("latin1"));
    // The trailing blanks of a CHAR are dropped; e9 is é in latin1.
    EXPECT_EQ(ValueFromBytes(f, QByteArray("caf\xe9      ")).Text(), QStringLiteral("café"));
    f.charset = values::CharsetInfoNamed(QStringLiteral("ucs2"));  // stored most significant byte first
    // 0041 and 0042 give A and B; the three 0020 blanks are padding and go.
    EXPECT_EQ(ValueFromBytes(f, Hex("00410042002000200020")).Text(), QStringLiteral("AB"));
    f.kind = FieldKind::Varchar;
    f.charset = values::CharsetInfoNamed(QStringLiteral("utf8mb4"));
    const RowValue v = ValueFromBytes(f, QByteArray("a\0b ", 4));
    EXPECT_EQ(v.Text(), QString::fromUtf8("a\0b ", 4));  // a zero byte and a trailing blank are data
    f.kind = FieldKind::Blob;
    const RowValue blob = ValueFromBytes(f, Hex("00ff"));
    // Blob values stay bytes rather than text.
    EXPECT_EQ(blob.kind, RowValue::Kind::Bytes);
    EXPECT_EQ(blob.bytes, Hex("00ff"));
}

TEST(Json, BinaryDocumentsBecomeTheServersTextAndDamageKeepsTheBytes)
{
    FieldLayout f;
    f.kind = FieldKind::Json;
    f.variable = true;
    const RowValue literal = ValueFromBytes(f, Hex("0401"));  // the literal true
    EXPECT_EQ(literal.kind, RowValue::Kind::Text);
    EXPECT_EQ(literal.Text().toStdString(), "true");
    const RowValue small = ValueFromBytes(f, Hex("052a00"));  // int16 42
    EXPECT_EQ(small.Text().toStdString(), "42");
    const RowValue damaged = ValueFromBytes(f, Hex("00ff"));  // an object claiming 255 members
    // A document that fails to decode is handed on as its raw bytes, not as text.
    EXPECT_EQ(damaged.kind, RowValue::Kind::Bytes);
    EXPECT_EQ(damaged.bytes, Hex("00ff"));
}

} // namespace
