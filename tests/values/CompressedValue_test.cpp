// Stored values of COMPRESSED columns through the one decoder: the forms the server writes give
// the value, and damaged ones keep their stored bytes with the reason, never more memory than
// their column holds.
#include "values/ColumnValue.h"
#include "values/CompressedValue.h"

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

using Kind = RowValue::Kind;

// Going by the damage reasons checked below, a 252 column holds at most 65535 bytes and a 251
// column is capped at 1073741824, so any stated length above either is refused.
constexpr quint8 kText = 252;
constexpr quint8 kLongText = 251;
constexpr quint8 kBlob = 163;

// Only the type code, utf8mb4 and the compressed flag are set, so text columns read their inflated
// bytes as UTF-8.
values::ValueType CompressedType(quint8 typeCode)
{
    values::ColumnAttributes a;
    a.typeCode = typeCode;
    a.charset = values::CharsetInfoNamed(QStringLiteral("utf8mb4"));
    a.compressed = true;
    return values::ValueTypeOf(a);
}

// The deflate stream of value: raw, or with the zlib wrapper.
QByteArray Deflate(const QByteArray& value, bool raw)
{
    z_stream z{};
    // A negative window size asks zlib for a raw deflate stream with no header or checksum;
    // MAX_WBITS adds the zlib wrapper, which the 0x08 bit of the stored header must then leave
    // clear.
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound sizes the buffer so that the single Z_FINISH call below can finish the whole
    // stream.
    QByteArray out(qsizetype(deflateBound(&z, uLong(value.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(value.constData()));
    z.avail_in = uInt(value.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The buffer is cut back to the bytes deflate actually wrote.
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A stored value as the server writes it: the header, the stated length in lengthBytes bytes
// (most significant first), then the stream.
QByteArray Stored(const QByteArray& stream, quint64 statedLength, int lengthBytes, bool raw)
{
    // The header byte sets 0x80 for a compressed value, 0x08 for a raw stream and the count of
    // length bytes in the low bits; a raw stream with three length bytes gives 0x8B.
    QByteArray s(1, char(0x80 | (raw ? 0x08 : 0) | lengthBytes));
    // Most significant byte first: 60000 in three bytes is 00 EA 60.
    for (int i = lengthBytes - 1; i >= 0; --i)
        s += char((statedLength >> (8 * i)) & 0xFF);
    return s + stream;
}

// 60000 repetitive bytes: small once deflated, yet under the 65535 a 252 column holds.
const QByteArray kLong = QByteArray("abc").repeated(20000);

TEST(CompressedValue, TheServersFormsGiveTheValue)
{
    // Each repeat is 10 bytes of UTF-8 (2+1+2+4+1), 500 in all, which two length bytes can state.
    const QByteArray text = QStringLiteral("ünï😀 ").repeated(50).toUtf8();
    // A header byte of zero carries the value uncompressed after it, and an empty value has no
    // header at all.
    const struct {
        const char* name;
        quint8 typeCode;
        QByteArray stored;
        Kind kind;
        QByteArray value;
    } cases[] = {
        {"EmptyHasNoHeader", kText, QByteArray(), Kind::Text, QByteArray()},
        {"StoredAsItIs", kText, QByteArray(1, '\0') + "short", Kind::Text, "short"},
        {"RawDeflate", kText, Stored(Deflate(kLong, true), quint64(kLong.size()), 3, true), Kind::Text, kLong},
        {"ZlibWrapped", kText, Stored(Deflate(kLong, false), quint64(kLong.size()), 3, false), Kind::Text, kLong},
        {"NonAscii", kText, Stored(Deflate(text, true), quint64(text.size()), 2, true), Kind::Text, text},
        {"BlobBytes", kBlob, Stored(Deflate(QByteArray(300, '\xff'), true), 300, 2, true), Kind::Bytes,
         QByteArray(300, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RowValue v = values::DecodeValue(CompressedType(c.typeCode), c.stored);
        ASSERT_EQ(v.kind, c.kind);
        // Bytes values are compared as stored; text values through their UTF-8.
        EXPECT_EQ(c.kind == Kind::Bytes ? v.bytes : v.Text().toUtf8(), c.value);
    }
}

TEST(CompressedValue, DamageKeepsTheStoredBytesWithTheReason)
{
    const QByteArray stream = Deflate(kLong, true);
    // The header forms: 0x40 is no known header, 0x88 states zero length bytes, and 0x8A states
    // two length bytes but carries only one; a raw stream flagged as zlib-wrapped, or forty bytes
    // of 0xFF, do not inflate.
    const struct {
        const char* name;
        quint8 typeCode;
        QByteArray stored;
        const char* reason;
    } cases[] = {
        {"UnknownHeader", kText, QByteArray::fromHex("40616263"), "unknown header byte 0x40"},
        {"NoLengthBytes", kText, QByteArray::fromHex("880000"), "gives 0 length bytes"},
        {"TooShortForItsLength", kText, QByteArray::fromHex("8a02"), "too short for its length"},
        {"LengthOverTheColumn", kText, Stored(stream, 65536, 3, true), "more than the column holds (65535)"},
        // A stated gigabyte and more is refused before anything is set aside for it.
        {"LengthOverTheCap", kLongText, Stored(stream, 0xFFFFFFFF, 4, true), "more than the column holds (1073741824)"},
        {"TruncatedStream", kText, Stored(stream.left(stream.size() / 2), quint64(kLong.size()), 3, true),
         "compressed data ends early"},
        {"StreamLongerThanStated", kText, Stored(stream, quint64(kLong.size()) - 1, 3, true), "inflates to more than"},
        {"StreamShorterThanStated", kText, Stored(stream, quint64(kLong.size()) + 1, 3, true), "inflates to 60000 bytes"},
        {"WrapperMissing", kText, Stored(stream, quint64(kLong.size()), 3, false), "does not inflate"},
        {"NotAStream", kBlob, Stored(QByteArray(40, '\xff'), 100, 1, true), "does not inflate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RowValue v = values::DecodeValue(CompressedType(c.typeCode), c.stored);
        ASSERT_EQ(v.kind, Kind::Bytes);
        // The whole stored value, header included, is kept as the bytes.
        EXPECT_EQ(v.bytes, c.stored);
        EXPECT_TRUE(v.Text().startsWith(QLatin1String("<damaged COMPRESSED value: "))) << v.Text().toStdString();
        EXPECT_TRUE(v.Text().contains(QLatin1String(c.reason))) << v.Text().toStdString();
    }
}

} // namespace
