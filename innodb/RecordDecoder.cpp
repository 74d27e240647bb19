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

namespace {

// Where the next length byte and the next field's data lie while a record is read.
struct FieldCursor {
    const quint8* page;
    int lens;     // next length byte, read downwards
    int data;     // next field's first byte
    int dataEnd;  // first byte past the record area
};

// The stored bytes of one non-NULL field (off-page parts gathered); false with the reason when
// the field does not fit the page.
bool ReadFieldBytes(FieldCursor& c, const FieldLayout& f, const ExternalFetch& fetch, int fieldNo, QByteArray* bytes,
                    QString* error)
{
    const int headerFloor = PAGE_NEW_SUPREMUM_END;
    int length = f.fixedWidth;
    bool external = false;
    if (f.variable) {
        if (c.lens < headerFloor) {
            *error = QStringLiteral("length bytes outside the page");
            return false;
        }
        const quint8 first = c.page[c.lens--];
        if (f.twoByteLength && (first & 0x80)) {
            if (c.lens < headerFloor) {
                *error = QStringLiteral("length bytes outside the page");
                return false;
            }
            const quint8 second = c.page[c.lens--];
            length = ((first & 0x3F) << 8) | second;
            external = (first & 0x40) != 0;
        } else {
            length = first;
        }
    }
    if (c.data < 0 || length < 0 || c.data + length > c.dataEnd) {
        *error = QStringLiteral("field %1 runs past the page").arg(fieldNo);
        return false;
    }
    // Local values are read in place; only off-page ones are gathered into a buffer.
    *bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(c.page + c.data), length);
    c.data += length;
    if (!external)
        return true;
    if (length < BTR_EXTERN_FIELD_REF_SIZE) {
        *error = QStringLiteral("field %1: off-page reference too short").arg(fieldNo);
        return false;
    }
    const quint8* ref = c.page + c.data - BTR_EXTERN_FIELD_REF_SIZE;
    QByteArray whole(bytes->constData(), length - BTR_EXTERN_FIELD_REF_SIZE);
    QString why;
    whole += fetch ? fetch(ref, &why) : QByteArray();
    if (!why.isEmpty()) {
        *error = QStringLiteral("field %1: %2").arg(fieldNo).arg(why);
        return false;
    }
    *bytes = whole;
    return true;
}

bool IsNull(const quint8* page, int nulls, int bit, QString* error, bool* isNull)
{
    const int byte = nulls - bit / 8;
    if (byte < PAGE_NEW_SUPREMUM_END) {
        *error = QStringLiteral("null bitmap outside the page");
        return false;
    }
    *isNull = (page[byte] & (1 << (bit % 8))) != 0;
    return true;
}

} // namespace

bool DecodeCompactRecord(const QByteArray& pageBytes, int origin, const TableLayout& layout, ExternalFetch fetch,
                         DecodedRecord* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    out->values.clear();
    out->error.clear();
    out->deleteMarked = (page[origin - REC_NEW_INFO_BITS] & REC_INFO_DELETED_FLAG) != 0;

    // Null bitmap just below the fixed header, length bytes below it, both read downwards.
    const int nulls = origin - REC_N_NEW_EXTRA_BYTES - 1;
    FieldCursor c{page, nulls - layout.nullBytes, origin, int(pageBytes.size()) - FIL_PAGE_DATA_END};
    if (layout.keyFields == 0)
        c.data += DATA_ROW_ID_LEN + DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN;
    QByteArray bytes;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldLayout& f = layout.fields[i];
        if (layout.keyFields > 0 && int(i) == layout.keyFields)
            c.data += DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN;
        if (f.nullable && f.nullBit >= 0) {
            bool isNull = false;
            if (!IsNull(page, nulls, f.nullBit, &out->error, &isNull))
                return false;
            if (isNull) {
                out->values.append(RowValue::MakeNull());
                continue;
            }
        }
        if (!ReadFieldBytes(c, f, fetch, int(i) + 1, &bytes, &out->error))
            return false;
        out->values.append(ValueFromBytes(f, bytes));
    }
    return true;
}

bool DecodeInstantFields(const QByteArray& pageBytes, int origin, const TableLayout& layout, ExternalFetch fetch,
                         QList<RowValue>* keys, std::vector<RowValue>* others, QString* error)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    const InstantLayout& in = layout.instant;
    const int status = page[origin - REC_NEW_STATUS] & 7;
    const quint8 info = page[origin - REC_NEW_INFO_BITS];
    const int systemFields = (layout.keyFields > 0 ? layout.keyFields : 1) + 2;
    int p = origin - REC_N_NEW_EXTRA_BYTES - 1;
    int indexFields = in.coreFields;
    if (status == REC_STATUS_INSTANT) {
        // Fields added since the first change: one byte, or two when the first has its top bit.
        int added = page[p--];
        if (added & 0x80)
            added = (added & 0x7F) | (page[p--] << 7);
        indexFields = in.coreFields + 1 + added;
    } else if (status != REC_STATUS_ORDINARY) {
        *error = QStringLiteral("record of status %1 on a leaf page").arg(status);
        return false;
    }
    // The metadata record of a table with dropped or reordered columns carries one more field: the
    // reference to the column map, right after the system fields, with no length byte.
    const bool metadataBlob = (info & REC_INFO_MIN_REC_FLAG) && (info & REC_INFO_DELETED_FLAG);
    const int present = indexFields - systemFields - (metadataBlob ? 1 : 0);
    if (present < 0 || present > int(in.fields.size())) {
        *error = QStringLiteral("record claims %1 fields").arg(indexFields);
        return false;
    }
    int nullBytes = in.coreNullBytes;
    if (status == REC_STATUS_INSTANT) {
        int nullable = 0;
        for (int i = 0; i < present; ++i)
            nullable += in.fields[size_t(i)].nullable ? 1 : 0;
        nullBytes = (nullable + 7) / 8;
    }
    const int nulls = p;
    FieldCursor c{page, nulls - nullBytes, origin, int(pageBytes.size()) - FIL_PAGE_DATA_END};
    QByteArray bytes;
    keys->clear();
    if (layout.keyFields == 0)
        c.data += DATA_ROW_ID_LEN;
    for (int k = 0; k < layout.keyFields; ++k) {
        const FieldLayout& f = layout.fields[size_t(k)];
        if (!ReadFieldBytes(c, f, fetch, k + 1, &bytes, error))
            return false;
        keys->append(ValueFromBytes(f, bytes));
    }
    c.data += DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN + (metadataBlob ? BTR_EXTERN_FIELD_REF_SIZE : 0);
    others->assign(in.fields.size(), RowValue::MakeNull());
    int nullBit = 0;
    for (int i = 0; i < int(in.fields.size()); ++i) {
        const FieldLayout& f = in.fields[size_t(i)];
        if (i >= present) {
            (*others)[size_t(i)] = in.defaults.size() > size_t(i) ? in.defaults[size_t(i)] : RowValue::MakeNull();
            continue;
        }
        if (f.nullable) {
            bool isNull = false;
            if (!IsNull(page, nulls, nullBit++, error, &isNull))
                return false;
            if (isNull)
                continue;
        }
        if (!ReadFieldBytes(c, f, fetch, layout.keyFields + i + 1, &bytes, error))
            return false;
        if (!f.dropped)
            (*others)[size_t(i)] = ValueFromBytes(f, bytes);
    }
    return true;
}

bool DecodeInstantRecord(const QByteArray& pageBytes, int origin, const TableLayout& layout, ExternalFetch fetch,
                         DecodedRecord* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    out->error.clear();
    out->deleteMarked = (page[origin - REC_NEW_INFO_BITS] & REC_INFO_DELETED_FLAG) != 0;
    QList<RowValue> keys;
    std::vector<RowValue> others;
    if (!DecodeInstantFields(pageBytes, origin, layout, fetch, &keys, &others, &out->error))
        return false;
    out->values = QList<RowValue>(qsizetype(layout.fields.size()), RowValue::MakeNull());
    for (qsizetype k = 0; k < keys.size(); ++k)
        out->values[k] = keys[k];
    const InstantLayout& in = layout.instant;
    for (size_t i = 0; i < in.fields.size(); ++i)
        if (in.entryOf[i] >= 0)
            out->values[in.entryOf[i]] = others[i];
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
