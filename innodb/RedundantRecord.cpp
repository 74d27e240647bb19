#include "innodb/RedundantRecord.h"

#include "engine/SysDictPage.h"
#include "platform/DataFile.h"
#include "values/ExternalValue.h"

#include <algorithm>

namespace innodb {

namespace {

// The value of one field from its place in the record; false with the reason when its off-page
// part cannot be gathered.
bool FieldValue(const quint8* page, const sysdict::FieldSpan& span, const FieldLayout& f, const ExternalFetch& fetch,
                int fieldNo, RowValue* value, QString* error)
{
    if (span.isNull) {
        value->SetNull();
        return true;
    }
    QByteArray bytes;
    if (span.external) {
        if (!GatherOffPage(page + span.offset, span.length, fetch, fieldNo, &bytes, error))
            return false;
    } else {
        bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(page + span.offset), span.length);
    }
    values::DecodeValueInto(f, bytes, value);
    return true;
}

// A record of a table changed by MySQL 8.0's instant ADD or DROP: the fields its row version (or,
// without one, its field count) says it holds, the instant values of the columns it lacks.
bool DecodeVersionedRedundantRecord(const quint8* page, int origin, const TableLayout& layout,
                                    const ExternalFetch& fetch, DecodedRecord* out)
{
    const RowVersions& rv = layout.versions;
    // A row-version byte, when the info bits announce one, lies between the header and the offsets.
    const bool versioned = (page[origin - sysdict::REC_OLD_INFO_BITS] & REC_INFO_VERSION_FLAG) != 0;
    QVarLengthArray<sysdict::FieldSpan, 12> spans;
    if (!sysdict::ParseRedundantRecord(page, origin, &spans, &out->deleteMarked, versioned ? 1 : 0)) {
        out->error = QStringLiteral("field end offsets run past the page");
        return false;
    }
    const int version = versioned ? page[origin - sysdict::REC_N_OLD_EXTRA_BYTES - 1] : -1;
    std::vector<bool> present;
    if (!VersionedFieldsPresent(layout, version, int(spans.size()), &present, &out->error))
        return false;
    const int systemFields = (layout.keyFields > 0 ? layout.keyFields : 1) + 2;
    if (versioned && systemFields + int(std::count(present.begin(), present.end(), true)) != spans.size()) {
        out->error = QStringLiteral("record of row version %1 holds %2 fields").arg(version).arg(spans.size());
        return false;
    }
    out->values = QList<RowValue>(qsizetype(layout.fields.size()), RowValue::MakeNull());
    for (int k = 0; k < layout.keyFields; ++k)
        if (!FieldValue(page, spans[k], layout.fields[size_t(k)], fetch, k + 1, &out->values[k], &out->error))
            return false;
    int next = systemFields;
    for (size_t i = 0; i < rv.fields.size(); ++i) {
        const VersionedField& f = rv.fields[i];
        RowValue value = f.instantDefault;
        if (present[i]) {
            if (!FieldValue(page, spans[next], f.field, fetch, next + 1, &value, &out->error))
                return false;
            ++next;
        }
        if (f.entry >= 0)
            out->values[f.entry] = value;
    }
    return true;
}

} // namespace

bool DecodeRedundantRecord(const QByteArray& pageBytes, int origin, const TableLayout& layout,
                           const ExternalFetch& fetch, DecodedRecord* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    out->error.clear();
    if (layout.versions.active)
        return DecodeVersionedRedundantRecord(page, origin, layout, fetch, out);
    QVarLengthArray<sysdict::FieldSpan, 12> spans;
    if (!sysdict::ParseRedundantRecord(page, origin, &spans, &out->deleteMarked)) {
        out->error = QStringLiteral("field end offsets run past the page");
        return false;
    }
    // Key fields (or the row id), transaction id, roll pointer, then the others. The metadata
    // record of a table whose columns were dropped or reordered instantly keeps the reference to
    // its column map right after the system fields.
    const InstantLayout& in = layout.instant;
    const bool metadataBlob = (page[origin - sysdict::REC_OLD_INFO_BITS] & REC_INFO_MIN_REC_FLAG) && out->deleteMarked;
    const int firstOther = (layout.keyFields > 0 ? layout.keyFields : 1) + 2 + (metadataBlob ? 1 : 0);
    const int stored = in.active ? int(in.fields.size()) : int(layout.fields.size()) - layout.keyFields;
    const int present = int(spans.size()) - firstOther;
    // Records written before an instant ADD hold fewer fields; the others take the defaults.
    if (present < 0 || present > stored || (!in.active && present != stored)) {
        out->error = QStringLiteral("record holds %1 fields, the table %2").arg(spans.size()).arg(firstOther + stored);
        return false;
    }
    if (!in.active) {
        // Every field in its place: the values of the record before are decoded over, keeping
        // their buffers.
        if (out->values.size() != qsizetype(layout.fields.size()))
            out->values.resize(qsizetype(layout.fields.size()));
        RowValue* const row = out->values.data();
        for (int k = 0; k < layout.keyFields + stored; ++k) {
            const int span = k < layout.keyFields ? k : firstOther + k - layout.keyFields;
            if (!FieldValue(page, spans[span], layout.fields[size_t(k)], fetch, span + 1, &row[k], &out->error))
                return false;
        }
        return true;
    }
    out->values = QList<RowValue>(qsizetype(layout.fields.size()), RowValue::MakeNull());
    for (int k = 0; k < layout.keyFields; ++k)
        if (!FieldValue(page, spans[k], layout.fields[size_t(k)], fetch, k + 1, &out->values[k], &out->error))
            return false;
    for (int i = 0; i < stored; ++i) {
        const FieldLayout& f = in.active ? in.fields[size_t(i)] : layout.fields[size_t(layout.keyFields + i)];
        const int entry = in.active ? in.entryOf[size_t(i)] : layout.keyFields + i;
        RowValue value = in.defaults.size() > size_t(i) ? in.defaults[size_t(i)] : RowValue::MakeNull();
        if (i < present && !FieldValue(page, spans[firstOther + i], f, fetch, firstOther + i + 1, &value, &out->error))
            return false;
        if (entry >= 0)
            out->values[entry] = value;
    }
    return true;
}

bool PrepareRedundantInstantLayout(platform::DataFile& file, quint32 firstLeaf, TableLayout* layout)
{
    InstantLayout& in = layout->instant;
    in = InstantLayout();
    const QByteArray leafBytes = file.ReadAt(qint64(firstLeaf) * kInnoDbPageSize, kInnoDbPageSize);
    if (leafBytes.size() != kInnoDbPageSize)
        return false;
    const quint8* leaf = reinterpret_cast<const quint8*>(leafBytes.constData());
    const QList<int> origins = sysdict::RedundantRecordOrigins(leaf);
    if (origins.isEmpty())
        return false;
    // The metadata record is the first record of the leftmost leaf.
    const int origin = origins.first();
    const quint8 info = leaf[origin - sysdict::REC_OLD_INFO_BITS];
    QVarLengthArray<sysdict::FieldSpan, 12> spans;
    bool deleted = false;
    if (!(info & REC_INFO_MIN_REC_FLAG) || !sysdict::ParseRedundantRecord(leaf, origin, &spans, &deleted))
        return false;
    if (deleted) {
        const int at = (layout->keyFields > 0 ? layout->keyFields : 1) + 2;
        if (at >= spans.size() || spans[at].length < values::kExternalReferenceBytes)
            return false;
        QByteArray map;
        QString why;
        const quint8* reference = leaf + spans[at].offset + spans[at].length - values::kExternalReferenceBytes;
        if (!ReadExternal(file, reference, &map, &why) || !ApplyInstantColumnMap(map, layout))
            return false;
    } else {
        ApplyTableOrder(layout);
    }
    in.active = true;
    DecodedRecord defaults;
    if (!DecodeRedundantRecord(leafBytes, origin, *layout, FetchFrom(file), &defaults)) {
        in.active = false;
        return false;
    }
    for (int entry : in.entryOf)
        in.defaults.push_back(entry >= 0 ? defaults.values[entry] : RowValue::MakeNull());
    return true;
}

} // namespace innodb
