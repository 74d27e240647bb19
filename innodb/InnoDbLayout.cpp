#include "innodb/InnoDbLayout.h"

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "platform/ByteOrder.h"
#include "values/Charsets.h"

#include <algorithm>

namespace innodb {

namespace {

// Fields longer than this are stored like variable-length ones, even when their type has a fixed
// width (InnoDB's DICT_MAX_FIXED_COL_LEN).
constexpr int kMaxFixedFieldBytes = 768;

bool IsUnsignedSign(const QString& sign) { return sign.startsWith(QLatin1String("unsigned")); }

bool IsTextCode(quint8 code) { return code == 15 || code == 253 || code == 254 || (code >= 249 && code <= 252); }

// How a COMPACT record keeps a field of this type: length bytes for the variable-length kinds
// (two when its longest value may pass 255 bytes), else the type's own width.
void PlaceField(FieldLayout* f, int length)
{
    auto variable = [&](bool twoByte) {
        f->variable = true;
        f->twoByteLength = twoByte;
    };
    // CHAR and VARCHAR lengths count characters; the record's limits count bytes.
    const int maxBytes = length * qMax(1, f->charset.maxBytes);
    switch (f->kind) {
    case FieldKind::OldDecimal:
    case FieldKind::Varbinary: variable(length > 255); break;
    case FieldKind::Varchar: variable(maxBytes > 255); break;
    case FieldKind::Char:
        if (f->charset.minBytes != f->charset.maxBytes)  // characters of more than one width
            variable(maxBytes > 255);
        else
            f->fixedWidth = f->width;
        break;
    case FieldKind::Blob:
    case FieldKind::Geometry:
    case FieldKind::Json:
    case FieldKind::Text: variable(true); break;
    default: f->fixedWidth = f->width; break;
    }
}

} // namespace

bool ApplyInstantColumnMap(const QByteArray& map, TableLayout* layout)
{
    InstantLayout& in = layout->instant;
    in.fields.clear();
    in.entryOf.clear();
    const quint8* p = reinterpret_cast<const quint8*>(map.constData());
    if (map.size() < 4)
        return false;
    const quint32 count = platform::ReadBE32(p);
    if (count > 4096 || map.size() < qsizetype(4 + 2 * count))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        const quint16 e = platform::ReadBE16(p + 4 + 2 * i);
        const int ind = e & 0x3FFF;
        if (e & 0x8000) {
            FieldLayout d;
            d.kind = FieldKind::Binary;
            d.dropped = true;
            d.nullable = !(e & 0x4000);
            d.variable = ind <= 1;
            d.twoByteLength = ind == 1;
            d.fixedWidth = ind > 1 ? ind - 1 : 0;
            in.fields.push_back(d);
            in.entryOf.push_back(-1);
            continue;
        }
        int entry = -1;
        for (int k = layout->keyFields; k < int(layout->fields.size()); ++k)
            if (layout->fields[size_t(k)].ordinal == ind + 1)
                entry = k;
        if (entry < 0)
            return false;
        in.fields.push_back(layout->fields[size_t(entry)]);
        in.entryOf.push_back(entry);
    }
    // Every column of the definition must have its field.
    for (int k = layout->keyFields; k < int(layout->fields.size()); ++k)
        if (std::find(in.entryOf.begin(), in.entryOf.end(), k) == in.entryOf.end())
            return false;
    return true;
}

void ApplyTableOrder(TableLayout* layout)
{
    InstantLayout& in = layout->instant;
    in.fields.clear();
    in.entryOf.clear();
    for (int k = layout->keyFields; k < int(layout->fields.size()); ++k) {
        in.fields.push_back(layout->fields[size_t(k)]);
        in.entryOf.push_back(k);
    }
}

quint8 StorageTypeCode(quint8 code)
{
    return theApp.m_nServerKind == 8 ? values::TypeCodeOfDictionaryType(code) : code;
}

bool IsBlobOrTextCode(quint8 code) { return (code >= 163 && code <= 166) || (code >= 249 && code <= 252); }

CharsetInfo CharsetOfCollation(MySqlRepair& engine, quint64 collationId, bool mariaDb)
{
    if (collationId == 0)
        return {};
    // A table written by the other server family (or an id the guess of it got wrong) names its
    // collation in the other numbering.
    QString name = mariaDb ? engine.GetCollationCharset(collationId) : engine.GetCollationCharsetInfo(collationId);
    if (name.isEmpty())
        name = mariaDb ? engine.GetCollationCharsetInfo(collationId) : engine.GetCollationCharset(collationId);
    return values::CharsetInfoNamed(name);
}

FieldLayout BuildFieldLayout(MySqlRepair& engine, const tempColInfo& entry, const ColumnInformation& column,
                             quint64 tableCollationId, bool mariaDb)
{
    values::ColumnAttributes attributes;
    const quint8 code = StorageTypeCode(entry.nTypeCode);
    attributes.typeCode = code;
    attributes.length = entry.nLength;
    attributes.scale = entry.nScale;
    attributes.isUnsigned = IsUnsignedSign(entry.strSign);
    attributes.members = column.arrValues;
    attributes.memberBytes = column.valueBytes;
    attributes.typeName = column.strTypeName;
    attributes.compressed = column.bCompressed != 0;
    // Binary JSON on the .frm road is MySQL 5.7's (MariaDB keeps JSON as text).
    attributes.jsonDoubles = theApp.m_nServerKind == 8 ? values::JsonDoubles::MarkIntegral : values::JsonDoubles::AsMySql57;
    const quint64 collation = column.nCollationId ? column.nCollationId : entry.nCollation;
    if (IsTextCode(code)) {
        attributes.charset = CharsetOfCollation(engine, collation ? collation : tableCollationId, mariaDb);
        if (attributes.charset.name.isEmpty())
            attributes.charset = CharsetOfCollation(engine, tableCollationId, mariaDb);
    }
    FieldLayout f;
    static_cast<values::ValueType&>(f) = values::ValueTypeOf(attributes);
    f.nullable = entry.strNull == QLatin1String("null");
    PlaceField(&f, entry.nLength);
    // A key prefix of a fixed-width column is stored with the prefix's width (characters of a
    // CHAR, bytes of a BINARY).
    if (entry.bKeyColumn && entry.bPrefixCopy && !f.variable) {
        const int prefixBytes = f.kind == FieldKind::Char ? entry.nKeyLength * qMax(1, f.charset.maxBytes) : entry.nKeyLength;
        if (prefixBytes > 0 && prefixBytes < f.fixedWidth)
            f.fixedWidth = prefixBytes;
    }
    if (!f.variable && f.fixedWidth > kMaxFixedFieldBytes) {
        f.variable = true;
        f.twoByteLength = true;
    }
    return f;
}

} // namespace innodb
