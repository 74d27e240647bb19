#include "innodb/RedundantRecord.h"

#include "engine/SysDictPage.h"

namespace innodb {

bool DecodeRedundantRecord(const QByteArray& pageBytes, int origin, const TableLayout& layout,
                           const ExternalFetch& fetch, DecodedRecord* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(pageBytes.constData());
    out->values.clear();
    out->error.clear();
    QVarLengthArray<sysdict::FieldSpan, 12> spans;
    if (!sysdict::ParseRedundantRecord(page, origin, &spans, &out->deleteMarked)) {
        out->error = QStringLiteral("field end offsets run past the page");
        return false;
    }
    // Key fields, the system fields (row id without a key, transaction id, roll pointer), the others.
    const int systemFields = layout.keyFields > 0 ? 2 : 3;
    const int expected = int(layout.fields.size()) + systemFields;
    if (spans.size() != expected) {
        out->error = QStringLiteral("record holds %1 fields, the table %2").arg(spans.size()).arg(expected);
        return false;
    }
    QByteArray bytes;
    for (int i = 0; i < int(layout.fields.size()); ++i) {
        const FieldLayout& f = layout.fields[size_t(i)];
        const int at = i < layout.keyFields ? i : i + systemFields;
        const sysdict::FieldSpan& span = spans[at];
        if (span.isNull) {
            out->values.append(RowValue::MakeNull());
            continue;
        }
        if (span.external) {
            if (!GatherOffPage(page + span.offset, span.length, fetch, i + 1, &bytes, &out->error))
                return false;
        } else {
            bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(page + span.offset), span.length);
        }
        out->values.append(ValueFromBytes(f, bytes));
    }
    return true;
}

} // namespace innodb
