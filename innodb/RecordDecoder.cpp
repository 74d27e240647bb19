/*
 * Decodes one compact-format clustered-index leaf record into a row of values, for three record
 * shapes: the plain one (DecodeCompactRecord), MySQL's row-versioned one (DecodeVersionedRecord,
 * with VersionedFieldsPresent choosing which columns the record holds) and MariaDB's instant one
 * (DecodeInstantRecord over DecodeInstantFields). Each decoder reads header bytes downwards from
 * the record origin: the info bits, any version or field count, the null bitmap, then the length
 * bytes. Meanwhile a FieldCursor walks the field data upwards from the origin, skipping the system
 * fields. ReadFieldBytes yields each field's bytes in place and hands an off-page value's local
 * part to GatherOffPage, which asks an ExternalFetch (built by FetchFrom over a DataFile) for the
 * rest. A decoder returns false with a reason when a read would leave the record area.
 */
#include "innodb/RecordDecoder.h"

#include "values/ExternalValue.h"

namespace innodb {

namespace {

// Size of the system fields between the key fields and the other columns.
constexpr int DATA_ROW_ID_LEN = 6;
// The transaction id and roll pointer (6 + 7 = 13 bytes) follow the key fields in every record. A
// keyless table puts the row id before them, so its first column lies 6 + 13 = 19 bytes past the
// origin.
constexpr int DATA_TRX_ID_LEN = 6;
constexpr int DATA_ROLL_PTR_LEN = 7;

} // namespace

RowValue ValueFromBytes(const FieldLayout& field, const QByteArray& bytes)
{
    return values::DecodeValue(field, bytes);
}

namespace {

// Where the next length byte and the next field's data lie while a record is read.
struct FieldCursor {
    const quint8* page;
    int lens;     // next length byte, read downwards
    int data;     // next field's first byte
    // The page size less the trailer; no field's bytes may reach past it.
    int dataEnd;  // first byte past the record area
};

// The stored bytes of one non-NULL field (off-page parts gathered); false with the reason when
// the field does not fit the page.
bool ReadFieldBytes(FieldCursor& c, const FieldLayout& f, const ExternalFetch& fetch, int fieldNo, QByteArray* bytes,
                    QString* error)
{
    // Header bytes are read downwards from the origin; going below the end of the supremum would
    // run into the page header.
    const int headerFloor = PAGE_NEW_SUPREMUM_END;
    int length = f.fixedWidth;
    bool external = false;
    if (f.variable) {
        if (c.lens < headerFloor) {
            *error = QStringLiteral("length bytes outside the page");
            return false;
        }
        const quint8 first = c.page[c.lens--];
        // With twoByteLength, a first byte of 0x80 or more starts a two-byte length: its low six
        // bits are the high bits and 0x40 marks an off-page value. For example, 0x81 then 0x10
        // gives (1 << 8) | 0x10 = 272, and 0xC0 then 0x14 gives 20 local bytes with external set.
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
    // bytes does not own its data, so the page must outlive it until it is decoded. The cursor
    // moves past the whole local part before any off-page gathering.
    c.data += length;
    // For an external field the local part ends in the reference; GatherOffPage replaces bytes
    // with the prefix followed by the fetched rest.
    return !external || GatherOffPage(c.page + c.data - length, length, fetch, fieldNo, bytes, error);
}

} // namespace

bool GatherOffPage(const quint8* local, int length, const ExternalFetch& fetch, int fieldNo, QByteArray* bytes,
                   QString* error)
{
    if (length < values::kExternalReferenceBytes) {
        *error = QStringLiteral("field %1: off-page reference too short").arg(fieldNo);
        return false;
    }
    const quint8* ref = local + length - values::kExternalReferenceBytes;
    const int prefix = length - values::kExternalReferenceBytes;  // COMPACT keeps the first 768 bytes here
    QString why;
    // With no fetch the rest is empty and no reason is set, so the value is just the local prefix.
    // A fetch reports failure through a non-empty reason, not through an empty result.
    QByteArray rest = fetch ? fetch(ref, &why) : QByteArray();
    if (!why.isEmpty()) {
        *error = QStringLiteral("field %1: %2").arg(fieldNo).arg(why);
        return false;
    }
    if (prefix > 0)
        rest.prepend(reinterpret_cast<const char*>(local), prefix);
    *bytes = std::move(rest);
    return true;
}

namespace {

// The record's value list, one null value a field, in the buffers of the record decoded before.
RowValue* ReusedValues(const TableLayout& layout, DecodedRecord* out)
{
    // Resizing only when the field count differs keeps each RowValue's buffers from the record
    // before. Every value is then reset to null, so any field a decoder skips reads as null.
    if (out->values.size() != qsizetype(layout.fields.size()))
        out->values.resize(qsizetype(layout.fields.size()));
    RowValue* const row = out->values.data();
    for (qsizetype i = 0; i < out->values.size(); ++i)
        row[i].SetNull();
    return row;
}

bool IsNull(const quint8* page, int nulls, int bit, QString* error, bool* isNull)
{
    // Bits run downwards one byte at a time from nulls. For example, bit 10 lies in byte nulls - 1
    // under mask 1 << 2.
    const int byte = nulls - bit / 8;
    if (byte < PAGE_NEW_SUPREMUM_END) {
        *error = QStringLiteral("null bitmap outside the page");
        return false;
    }
    *isNull = (page[byte] & (1 << (bit % 8))) != 0;
    return true;
}

} // namespace

bool DecodeCompactRecord(const QByteArray& pageBytes, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                         DecodedRecord* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    out->error.clear();
    // The delete mark is taken before any field is read, so it is set even when decoding fails.
    out->deleteMarked = (page[origin - REC_NEW_INFO_BITS] & REC_INFO_DELETED_FLAG) != 0;
    // The values of the record before are decoded over, keeping their buffers.
    if (out->values.size() != qsizetype(layout.fields.size()))
        out->values.resize(qsizetype(layout.fields.size()));
    RowValue* const row = out->values.data();

    // Null bitmap just below the fixed header, length bytes below it, both read downwards.
    const int nulls = origin - REC_N_NEW_EXTRA_BYTES - 1;
    // Length bytes start layout.nullBytes below nulls, under the bitmap; field data starts at the
    // origin itself.
    FieldCursor c{page, nulls - layout.nullBytes, origin, int(pageBytes.size()) - FIL_PAGE_DATA_END};
    if (layout.keyFields == 0)
        c.data += DATA_ROW_ID_LEN + DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN;
    QByteArray bytes;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldLayout& f = layout.fields[i];
        // With key fields, the transaction id and roll pointer follow the last key field. With
        // keyFields 2, they are skipped just before field 2 is read.
        if (layout.keyFields > 0 && int(i) == layout.keyFields)
            c.data += DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN;
        // A nullable field with no null bit is read as present. Values are not reset here, so on
        // failure the fields after the failing one keep the record before's values.
        if (f.nullable && f.nullBit >= 0) {
            bool isNull = false;
            if (!IsNull(page, nulls, f.nullBit, &out->error, &isNull))
                return false;
            if (isNull) {
                row[i].SetNull();
                continue;
            }
        }
        // Field numbers in reasons count from 1, system fields not counted.
        if (!ReadFieldBytes(c, f, fetch, int(i) + 1, &bytes, &out->error))
            return false;
        values::DecodeValueInto(f, bytes, &row[i]);
    }
    return true;
}

bool VersionedFieldsPresent(const TableLayout& layout, int version, int fieldCount, std::vector<bool>* present,
                            QString* error)
{
    const RowVersions& rv = layout.versions;
    present->assign(rv.fields.size(), false);
    // With a row version, a field is present when it was added at or before that version and not
    // yet dropped (versionDropped 0 means never). A field added in 2 and dropped in 4 is present
    // in versions 2 and 3 only.
    if (version >= 0) {
        for (size_t i = 0; i < rv.fields.size(); ++i) {
            const VersionedField& f = rv.fields[i];
            (*present)[i] = f.versionAdded <= version && (f.versionDropped == 0 || f.versionDropped > version);
        }
    } else if (fieldCount >= 0) {
        // The count includes the system fields: the key fields (or the row id), the transaction id
        // and the roll pointer. With one key field and a count of 6, the first 6 - 1 - 2 = 3
        // versioned fields are present.
        const int others = fieldCount - (layout.keyFields > 0 ? layout.keyFields : 1) - 2;
        if (others < 0 || others > int(rv.fields.size())) {
            *error = QStringLiteral("record claims %1 fields").arg(fieldCount);
            return false;
        }
        for (int i = 0; i < others; ++i)
            (*present)[size_t(i)] = true;
    } else {
        // Neither flag is set: only the fields the table had from the start are present.
        for (size_t i = 0; i < rv.fields.size(); ++i)
            (*present)[i] = rv.fields[i].versionAdded == 0 && !rv.fields[i].addedByCount;
    }
    return true;
}

bool DecodeVersionedRecord(const QByteArray& pageBytes, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                           DecodedRecord* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    const RowVersions& rv = layout.versions;
    const quint8 info = page[origin - REC_NEW_INFO_BITS];
    out->error.clear();
    out->deleteMarked = (info & REC_INFO_DELETED_FLAG) != 0;
    int p = origin - REC_N_NEW_EXTRA_BYTES - 1;
    int version = -1;
    int count = -1;
    // The version byte, or else the field count, sits right below the fixed header; p ends on the
    // null bitmap's first byte.
    if (info & REC_INFO_VERSION_FLAG) {
        version = page[p--];
    } else if (info & REC_INFO_INSTANT_FLAG) {
        // Fields of the record, system fields included: one byte, or two when the first has its
        // top bit.
        count = page[p--];
        // For example, 0x81 then 0x02 gives (1 << 8) | 2 = 258.
        if (count & 0x80)
            count = ((count & 0x7F) << 8) | page[p--];
    }
    std::vector<bool> present;
    if (!VersionedFieldsPresent(layout, version, count, &present, &out->error))
        return false;
    // The bitmap holds bits only for present nullable fields, so its size varies by record: 9 such
    // fields take (9 + 7) / 8 = 2 bytes.
    int nullable = 0;
    for (size_t i = 0; i < rv.fields.size(); ++i)
        nullable += present[i] && rv.fields[i].field.nullable ? 1 : 0;
    const int nulls = p;
    FieldCursor c{page, nulls - (nullable + 7) / 8, origin, int(pageBytes.size()) - FIL_PAGE_DATA_END};
    RowValue* const row = ReusedValues(layout, out);
    QByteArray bytes;
    if (layout.keyFields == 0)
        c.data += DATA_ROW_ID_LEN;
    // Key fields get no null check and land at row[k], so the layout lists them first.
    for (int k = 0; k < layout.keyFields; ++k) {
        const FieldLayout& f = layout.fields[size_t(k)];
        if (!ReadFieldBytes(c, f, fetch, k + 1, &bytes, &out->error))
            return false;
        values::DecodeValueInto(f, bytes, &row[k]);
    }
    c.data += DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN;
    int nullBit = 0;
    for (size_t i = 0; i < rv.fields.size(); ++i) {
        const VersionedField& f = rv.fields[i];
        if (!present[i]) {
            // An absent field takes its instant default; an entry below 0 means the field has no
            // place in the row.
            if (f.entry >= 0)
                row[f.entry] = f.instantDefault;
            continue;
        }
        if (f.field.nullable) {
            bool isNull = false;
            // nullBit advances only over present nullable fields, matching how the bitmap was
            // sized.
            if (!IsNull(page, nulls, nullBit++, &out->error, &isNull))
                return false;
            if (isNull)
                continue;
        }
        // A field with no entry is still read, to move the cursor past its bytes.
        if (!ReadFieldBytes(c, f.field, fetch, layout.keyFields + int(i) + 1, &bytes, &out->error))
            return false;
        if (f.entry >= 0)
            values::DecodeValueInto(f.field, bytes, &row[f.entry]);
    }
    return true;
}

bool DecodeInstantFields(const QByteArray& pageBytes, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                         QList<RowValue>* keys, std::vector<RowValue>* others, QString* error)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    const InstantLayout& in = layout.instant;
    // The status is the low three bits; only ordinary and instant records are accepted here.
    const int status = page[origin - REC_NEW_STATUS] & 7;
    const quint8 info = page[origin - REC_NEW_INFO_BITS];
    const int systemFields = (layout.keyFields > 0 ? layout.keyFields : 1) + 2;
    int p = origin - REC_N_NEW_EXTRA_BYTES - 1;
    int indexFields = in.coreFields;
    if (status == REC_STATUS_INSTANT) {
        // Fields added since the first change: one byte, or two when the first has its top bit.
        int added = page[p--];
        // Unlike the versioned count, the first byte holds the low seven bits: 0x85 then 0x01
        // gives 5 | (1 << 7) = 133.
        if (added & 0x80)
            added = (added & 0x7F) | (page[p--] << 7);
        // With coreFields 5 and added 2, indexFields is 8. With one key field (systemFields 3),
        // that leaves 5 fields present.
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
    // Ordinary records keep the core columns' bitmap size; instant records size it from the
    // present fields.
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
    // The column-map reference has no length byte, so it is skipped by its fixed size.
    c.data += DATA_TRX_ID_LEN + DATA_ROLL_PTR_LEN + (metadataBlob ? values::kExternalReferenceBytes : 0);
    others->assign(in.fields.size(), RowValue::MakeNull());
    int nullBit = 0;
    for (int i = 0; i < int(in.fields.size()); ++i) {
        const FieldLayout& f = in.fields[size_t(i)];
        // Fields past the record's end take the listed defaults, or null when none is listed.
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
        // Dropped fields are read only to move the cursor; their place stays null.
        if (!f.dropped)
            (*others)[size_t(i)] = ValueFromBytes(f, bytes);
    }
    return true;
}

bool DecodeInstantRecord(const QByteArray& pageBytes, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                         DecodedRecord* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    out->error.clear();
    out->deleteMarked = (page[origin - REC_NEW_INFO_BITS] & REC_INFO_DELETED_FLAG) != 0;
    QList<RowValue> keys;
    std::vector<RowValue> others;
    // Because decoding goes into temporaries first, a failure leaves out->values as the record
    // before left them.
    if (!DecodeInstantFields(pageBytes, origin, layout, fetch, &keys, &others, &out->error))
        return false;
    RowValue* const row = ReusedValues(layout, out);
    // Keys fill the first entries. Other fields go where entryOf maps them, and those mapped below
    // 0 are left out.
    for (qsizetype k = 0; k < keys.size(); ++k)
        row[k] = std::move(keys[k]);
    const InstantLayout& in = layout.instant;
    for (size_t i = 0; i < in.fields.size(); ++i)
        if (in.entryOf[i] >= 0)
            row[in.entryOf[i]] = std::move(others[i]);
    return true;
}

bool ReadExternal(platform::DataFile& file, const quint8* reference, QByteArray* value, QString* error,
                  const std::function<void(quint32 page)>& onBadPage)
{
    return values::ReadExternalValue(file, kInnoDbPageSize, values::ExternalReference::DecodeFrom(reference), value,
                                     error, onBadPage);
}

ExternalFetch FetchFrom(platform::DataFile& file, std::function<void(quint32 page)> onBadPage)
{
    // The fetch holds file by reference, so file must outlive it. On failure the value is emptied
    // and the reason goes to error, which GatherOffPage tests.
    return [&file, onBadPage = std::move(onBadPage)](const quint8* reference, QString* error) {
        QByteArray value;
        if (!ReadExternal(file, reference, &value, error, onBadPage))
            value.clear();
        return value;
    };
}

} // namespace innodb
