#include "innodb/RecordDecoder.h"

#include "innodb/InnoDbValues.h"
#include "platform/ByteOrder.h"
#include "platform/CodePage.h"
#include "platform/DataFile.h"

#include <QSet>

namespace innodb {

namespace {

// Size of the system fields between the key fields and the other columns.
constexpr int DATA_ROW_ID_LEN = 6;
constexpr int DATA_TRX_ID_LEN = 6;
constexpr int DATA_ROLL_PTR_LEN = 7;
// External reference fields.
constexpr int BTR_EXTERN_PAGE_NO = 4;
constexpr int BTR_EXTERN_OFFSET = 8;
constexpr int BTR_EXTERN_LEN = 12;  // 8 bytes; the top two bits are ownership flags
// Old-style BLOB page fields, relative to the part's offset.
constexpr int BTR_BLOB_HDR_PART_LEN = 0;
constexpr int BTR_BLOB_HDR_NEXT_PAGE_NO = 4;
constexpr int BTR_BLOB_HDR_SIZE = 8;
// A value larger than this is not gathered into memory.
constexpr quint64 kMaxOffPageBytes = quint64(1) << 30;

QString TrimTrailingBlanks(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

QString ConvertText(const FieldLayout& field, const QByteArray& bytes)
{
    const int codePage = field.charset.codePage ? field.charset.codePage : 65001;
    // Most text is UTF-8: converted in place, without setting up a converter for every value.
    // Invalid sequences become U+FFFD either way.
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    return platform::MultiByteToWide(codePage, bytes);
}

} // namespace

RowValue ValueFromBytes(const FieldLayout& field, const QByteArray& bytes)
{
    const quint8* p = reinterpret_cast<const quint8*>(bytes.constData());
    const int n = int(bytes.size());
    auto need = [&](int width) { return n >= width; };
    switch (field.kind) {
    case FieldKind::Integer:
        return need(field.fixedWidth) ? RowValue::MakeNumber(FormatStoredInteger(p, field.fixedWidth, field.isUnsigned))
                                      : RowValue::MakeNull();
    case FieldKind::Float: {
        if (!need(4))
            return RowValue::MakeNull();
        float v;
        const quint32 bits = platform::ReadLE32(p);
        std::memcpy(&v, &bits, 4);
        return RowValue::MakeNumber(FormatFloat(v));
    }
    case FieldKind::Double: {
        if (!need(8))
            return RowValue::MakeNull();
        double v;
        const quint64 bits = platform::ReadLE64(p);
        std::memcpy(&v, &bits, 8);
        return RowValue::MakeNumber(FormatDouble(v));
    }
    case FieldKind::Decimal:
        return need(field.fixedWidth) ? RowValue::MakeNumber(FormatStoredDecimal(p, field.precision, field.scale))
                                      : RowValue::MakeNull();
    case FieldKind::OldDecimal:
        return RowValue::MakeNumber(QString::fromLatin1(bytes).trimmed());
    case FieldKind::Date:
        return need(3) ? RowValue::MakeText(FormatDate3(p)) : RowValue::MakeNull();
    case FieldKind::OldTime:
        return need(3) ? RowValue::MakeText(FormatOldTime(p)) : RowValue::MakeNull();
    case FieldKind::Time2:
        return need(field.fixedWidth) ? RowValue::MakeText(FormatTime2(p, field.fsp)) : RowValue::MakeNull();
    case FieldKind::OldDatetime:
        return need(8) ? RowValue::MakeText(FormatOldDatetime(p)) : RowValue::MakeNull();
    case FieldKind::Datetime2:
        return need(field.fixedWidth) ? RowValue::MakeText(FormatDatetime2(p, field.fsp)) : RowValue::MakeNull();
    case FieldKind::OldTimestamp:
        return need(4) ? RowValue::MakeText(FormatOldTimestamp(p)) : RowValue::MakeNull();
    case FieldKind::Timestamp2:
        return need(field.fixedWidth) ? RowValue::MakeText(FormatTimestamp2(p, field.fsp)) : RowValue::MakeNull();
    case FieldKind::Year:
        return need(1) ? RowValue::MakeNumber(FormatYear(p[0], field.displayWidth)) : RowValue::MakeNull();
    case FieldKind::Bit:
        return RowValue::MakeNumber(QString::number(platform::ReadBEN(p, qMin(n, 8))));
    case FieldKind::Enum:
        return RowValue::MakeText(EnumText(platform::ReadBEN(p, qMin(n, 8)), field.members));
    case FieldKind::Set:
        return RowValue::MakeText(SetText(platform::ReadBEN(p, qMin(n, 8)), field.members));
    case FieldKind::Uuid:
        return need(16) ? RowValue::MakeText(FormatUuid(p)) : RowValue::MakeNull();
    case FieldKind::Char:
        return RowValue::MakeText(TrimTrailingBlanks(ConvertText(field, bytes)));
    case FieldKind::Varchar:
    case FieldKind::Text:
        return RowValue::MakeText(ConvertText(field, bytes));
    case FieldKind::Binary:
    case FieldKind::Varbinary:
    case FieldKind::Blob:
    case FieldKind::Geometry:
    case FieldKind::Json:
        // A deep copy: the bytes may still point into the page being walked. The readable form
        // is made by the sinks that show it.
        return RowValue::MakeBytes(QByteArray(bytes.constData(), bytes.size()), QString());
    case FieldKind::Unknown:
        break;
    }
    return RowValue::MakeNull();
}

bool DecodeCompactRecord(const QByteArray& pageBytes, int origin, const TableLayout& layout, ExternalFetch fetch,
                         DecodedRecord* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    const int pageSize = int(pageBytes.size());
    const int dataEnd = pageSize - FIL_PAGE_DATA_END;
    out->values.clear();
    out->error.clear();
    const quint8 info = page[origin - REC_NEW_INFO_BITS];
    out->deleteMarked = (info & REC_INFO_DELETED_FLAG) != 0;

    // Null bitmap just below the fixed header, length bytes below it, both read downwards.
    int lens = origin - REC_N_NEW_EXTRA_BYTES - 1;
    const int nulls = lens;
    lens -= layout.nullBytes;
    const int headerFloor = PAGE_NEW_SUPREMUM_END;
    int data = origin;
    bool systemFieldsPassed = layout.keyFields > 0 ? false : true;
    if (layout.keyFields == 0)
        data += DATA_ROW_ID_LEN + DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN;

    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldLayout& f = layout.fields[i];
        if (!systemFieldsPassed && int(i) == layout.keyFields) {
            data += DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN;
            systemFieldsPassed = true;
        }
        if (f.nullable && f.nullBit >= 0) {
            const int byte = nulls - f.nullBit / 8;
            if (byte < headerFloor) {
                out->error = QStringLiteral("null bitmap outside the page");
                return false;
            }
            if (page[byte] & (1 << (f.nullBit % 8))) {
                out->values.append(RowValue::MakeNull());
                continue;
            }
        }
        int length = f.fixedWidth;
        bool external = false;
        if (f.variable) {
            if (lens < headerFloor) {
                out->error = QStringLiteral("length bytes outside the page");
                return false;
            }
            const quint8 first = page[lens--];
            if (f.twoByteLength && (first & 0x80)) {
                if (lens < headerFloor) {
                    out->error = QStringLiteral("length bytes outside the page");
                    return false;
                }
                const quint8 second = page[lens--];
                length = ((first & 0x3F) << 8) | second;
                external = (first & 0x40) != 0;
            } else {
                length = first;
            }
        }
        if (data < 0 || length < 0 || data + length > dataEnd) {
            out->error = QStringLiteral("field %1 runs past the page").arg(i + 1);
            return false;
        }
        // Local values are read in place; only off-page ones are gathered into a buffer.
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(page + data), length);
        data += length;
        if (external) {
            bytes = QByteArray(bytes.constData(), bytes.size());
            if (length < BTR_EXTERN_FIELD_REF_SIZE) {
                out->error = QStringLiteral("field %1: off-page reference too short").arg(i + 1);
                return false;
            }
            const quint8* ref = page + data - BTR_EXTERN_FIELD_REF_SIZE;
            bytes.chop(BTR_EXTERN_FIELD_REF_SIZE);
            QString why;
            const QByteArray rest = fetch ? fetch(ref, &why) : QByteArray();
            if (!why.isEmpty()) {
                out->error = QStringLiteral("field %1: %2").arg(i + 1).arg(why);
                return false;
            }
            bytes += rest;
        }
        out->values.append(ValueFromBytes(f, bytes));
    }
    return true;
}

QByteArray ReadBlobChain(platform::DataFile& file, const quint8* reference, QString* error)
{
    quint32 page = platform::ReadBE32(reference + BTR_EXTERN_PAGE_NO);
    quint32 offset = platform::ReadBE32(reference + BTR_EXTERN_OFFSET);
    const quint64 wanted = platform::ReadBE64(reference + BTR_EXTERN_LEN) & 0x3FFFFFFFFFFFFFFFULL;
    if (wanted > kMaxOffPageBytes) {
        *error = QStringLiteral("off-page value of %1 bytes is too large").arg(wanted);
        return {};
    }
    QByteArray value;
    value.reserve(qsizetype(wanted));
    QSet<quint32> visited;
    const qint64 pagesInFile = file.Size() / kInnoDbPageSize;
    while (quint64(value.size()) < wanted) {
        if (page == FIL_NULL || qint64(page) >= pagesInFile || visited.contains(page)) {
            *error = QStringLiteral("BLOB page chain broken at page %1").arg(page);
            return {};
        }
        visited.insert(page);
        const QByteArray bytes = file.ReadAt(qint64(page) * kInnoDbPageSize, kInnoDbPageSize);
        const quint8* p = reinterpret_cast<const quint8*>(bytes.constData());
        if (platform::ReadBE32(p + FIL_PAGE_OFFSET) != page || platform::ReadBE16(p + FIL_PAGE_TYPE) != FIL_PAGE_TYPE_BLOB
            || offset < FIL_PAGE_DATA || offset + BTR_BLOB_HDR_SIZE > kInnoDbPageSize - FIL_PAGE_DATA_END) {
            *error = QStringLiteral("page %1 is not a BLOB page").arg(page);
            return {};
        }
        const quint32 partLength = platform::ReadBE32(p + offset + BTR_BLOB_HDR_PART_LEN);
        const quint32 next = platform::ReadBE32(p + offset + BTR_BLOB_HDR_NEXT_PAGE_NO);
        const quint32 room = quint32(kInnoDbPageSize - FIL_PAGE_DATA_END) - offset - BTR_BLOB_HDR_SIZE;
        if (partLength > room) {
            *error = QStringLiteral("BLOB page %1 claims %2 bytes").arg(page).arg(partLength);
            return {};
        }
        const quint64 take = qMin<quint64>(partLength, wanted - quint64(value.size()));
        value.append(bytes.constData() + offset + BTR_BLOB_HDR_SIZE, qsizetype(take));
        page = next;
        offset = FIL_PAGE_DATA;
        if (partLength == 0)
            break;
    }
    if (quint64(value.size()) < wanted) {
        *error = QStringLiteral("BLOB page chain ended after %1 of %2 bytes").arg(value.size()).arg(wanted);
        return {};
    }
    return value;
}

} // namespace innodb
