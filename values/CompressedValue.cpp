#include "values/CompressedValue.h"

#include "platform/ByteOrder.h"
#include "values/ExternalValue.h"

#include <QString>

#include <zlib.h>

#include <limits>

namespace values {

namespace {

// The header byte before a stored value.
constexpr int kMethodShift = 4;            // the high nibble names how the value is stored
constexpr quint8 kMethodAsIs = 0;          // the value follows as it is
constexpr quint8 kMethodZlib = 8;          // zlib data follows
constexpr quint8 kRawDeflateFlag = 0x08;   // a deflate stream without the zlib wrapper
constexpr quint8 kLengthBytesMask = 0x07;  // bytes of the original length after the header
constexpr int kMaxLengthBytes = 4;
constexpr int kHeaderBytes = 1;

// The most bytes each string type holds.
constexpr quint64 kMaxVarcharBytes = 65535;
constexpr quint64 kMaxTinyBlobBytes = 255;
constexpr quint64 kMaxBlobBytes = 65535;
constexpr quint64 kMaxMediumBlobBytes = 16777215;

// Inflates the stream into exactly `length` bytes; false with the reason when it is damaged,
// ends early, or holds more or fewer bytes than stated.
bool Inflate(const quint8* data, qsizetype size, bool raw, quint64 length, QByteArray* out, QString* error)
{
    if (quint64(size) > std::numeric_limits<uInt>::max() || length > std::numeric_limits<uInt>::max()) {
        *error = QStringLiteral("compressed data too long");
        return false;
    }
    QByteArray buffer(qsizetype(length), Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit2(&stream, raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
        *error = QStringLiteral("no memory to inflate");
        return false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(size);
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = uInt(length);
    const int result = inflate(&stream, Z_FINISH);
    const quint64 produced = stream.total_out;
    const bool outputFull = stream.avail_out == 0;
    inflateEnd(&stream);
    if (result == Z_STREAM_END && produced == length) {
        *out = std::move(buffer);
        return true;
    }
    if (result == Z_STREAM_END)
        *error = QStringLiteral("inflates to %1 bytes where its header states %2").arg(produced).arg(length);
    else if (result == Z_BUF_ERROR && outputFull)
        *error = QStringLiteral("inflates to more than the %1 bytes its header states").arg(length);
    else if (result == Z_BUF_ERROR)
        *error = QStringLiteral("compressed data ends early");
    else
        *error = QStringLiteral("compressed data does not inflate");
    return false;
}

bool Uncompress(const QByteArray& stored, quint64 limit, QByteArray* value, QString* error)
{
    const auto* p = reinterpret_cast<const quint8*>(stored.constData());
    const qsizetype size = stored.size();
    const quint8 header = p[0];
    const quint8 method = header >> kMethodShift;
    if (method == kMethodAsIs) {
        *value = QByteArray(stored.constData() + kHeaderBytes, size - kHeaderBytes);
        return true;
    }
    const QString headerText = QStringLiteral("0x%1").arg(header, 2, 16, QLatin1Char('0'));
    if (method != kMethodZlib) {
        *error = QStringLiteral("unknown header byte %1").arg(headerText);
        return false;
    }
    const int lengthBytes = header & kLengthBytesMask;
    if (lengthBytes < 1 || lengthBytes > kMaxLengthBytes) {
        *error = QStringLiteral("header byte %1 gives %2 length bytes").arg(headerText).arg(lengthBytes);
        return false;
    }
    if (size < kHeaderBytes + lengthBytes) {
        *error = QStringLiteral("too short for its length");
        return false;
    }
    const quint64 length = platform::ReadBEN(p + kHeaderBytes, lengthBytes);
    if (length > limit) {
        *error = QStringLiteral("states %1 bytes, more than the column holds (%2)").arg(length).arg(limit);
        return false;
    }
    const int skip = kHeaderBytes + lengthBytes;
    return Inflate(p + skip, size - skip, (header & kRawDeflateFlag) != 0, length, value, error);
}

} // namespace

quint64 CompressedValueLimit(quint8 typeCode)
{
    switch (typeCode) {
    case 15:   // VARCHAR
    case 253:  // VAR_STRING
    case 162:  // VARBINARY
        return kMaxVarcharBytes;
    case 249:  // TINYTEXT
    case 164:  // TINYBLOB
        return kMaxTinyBlobBytes;
    case 252:  // TEXT
    case 163:  // BLOB
        return kMaxBlobBytes;
    case 250:  // MEDIUMTEXT
    case 165:  // MEDIUMBLOB
        return kMaxMediumBlobBytes;
    default:   // LONGTEXT, LONGBLOB
        return kMaxExternalValueBytes;
    }
}

bool UncompressStoredValue(const QByteArray& stored, quint64 limit, QByteArray* value, RowValue* damaged)
{
    if (stored.isEmpty()) {
        *value = stored;  // an empty value is stored without a header
        return true;
    }
    QByteArray own;
    QString why;
    if (Uncompress(stored, qMin(limit, kMaxExternalValueBytes), &own, &why)) {
        *value = std::move(own);
        return true;
    }
    *damaged = RowValue::MakeBytes(QByteArray(stored.constData(), stored.size()),
                                   QStringLiteral("<damaged COMPRESSED value: %1>").arg(why));
    return false;
}

} // namespace values
