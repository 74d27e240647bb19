// The definitions mysql.ibd keeps of its own tables (its SDI: zlib-compressed JSON in an index of
// its own), the record layouts taken from them, the readers of a row's fields and the catalog the
// dictionary readers share.

#include "engine/Dictionary8Format.h"

#include "engine/SqlText.h"
#include "platform/ByteOrder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>

namespace dict8 {

namespace {

using platform::ReadBE32;

// LayoutFromSdi gives up on any definition whose column width falls outside 0 to this, whether the
// width comes from FixedWidth or from an engine column's char_length.
constexpr int kMaxFixedWidth = 255;  // CHAR(255) of a single-byte set is the widest fixed field
// ReadSdiTables skips and reports any row whose stated uncompressed length exceeds this, so a
// damaged length cannot demand a huge buffer.
constexpr qint64 kMaxValueSize = 64 * 1024 * 1024;  // no serialized definition comes near this

// Fixed width of a column by its type, or 0 for a variable-length one.
int FixedWidth(quint8 type, const QJsonObject& column)
{
    // Missing keys read as 0, so a column without datetime_precision gets no fractional bytes.
    // Each two digits of precision add a byte: fsp 3 gives (3+1)/2 = 2, so case 18 yields 6 and
    // case 19 yields 7.
    const int fsp = column.value(QLatin1String("datetime_precision")).toInt();
    const qint64 length = qint64(column.value(QLatin1String("char_length")).toDouble());
    switch (type) {
    case 2:
    case 14: return 1;
    case 3: return 2;
    case 4:
    case 5: return 4;
    case 6:
    case 9: return 8;
    case 10:
    case 11:
    case 15: return 3;
    // One bit per unit of char_length, rounded up: a length of 10 takes (10+7)/8 = 2 bytes.
    case 17: return int((length + 7) / 8);
    case 18: return 4 + (fsp + 1) / 2;
    case 19: return 5 + (fsp + 1) / 2;
    case 20: return 3 + (fsp + 1) / 2;
    case 21: {
        static const int kDigitBytes[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
        constexpr int kMaxDigits = 65;
        // Precision and scale are clamped so that a damaged definition cannot index past
        // kDigitBytes. Each nine digits take four bytes and the remainder is looked up. For
        // precision 10 and scale 2, integral is 8 and gives kDigitBytes[8] = 4, the scale gives
        // kDigitBytes[2] = 1, so the width is 5 bytes.
        const int precision = qBound(0, column.value(QLatin1String("numeric_precision")).toInt(), kMaxDigits);
        const int scale = qBound(0, column.value(QLatin1String("numeric_scale")).toInt(), precision);
        const int integral = qMax(0, precision - scale);
        return integral / 9 * 4 + kDigitBytes[integral % 9] + scale / 9 * 4 + kDigitBytes[scale % 9];
    }
    // One byte numbers up to 255 members, two bytes beyond that.
    case 22: return column.value(QLatin1String("elements")).toArray().size() < 256 ? 1 : 2;
    case 23: {
        // One bit per member, rounded up: 10 members need 2 bytes, while 40 members need 5, which
        // is stored as 8.
        const int bytes = int((column.value(QLatin1String("elements")).toArray().size() + 7) / 8);
        return bytes > 4 ? 8 : bytes;
    }
    case 29:
        // A CHAR of a multi-byte character set is stored with its length like a VARCHAR.
        return column.value(QLatin1String("collation_id")).toInt() == 63 ? int(length) : 0;
    // A result of 0 makes LayoutFromSdi treat the column as variable-length.
    default: return 0;
    }
}

// These types always get the long length form in LayoutFromSdi, whatever their char_length.
bool IsBlobType(quint8 type) { return (type >= 24 && type <= 27) || type == 30 || type == 31 || type == 32; }

} // namespace

TableLayout LayoutFromSdi(const QJsonObject& table)
{
    TableLayout layout;
    layout.name = table.value(QLatin1String("name")).toString();
    const QJsonArray columns = table.value(QLatin1String("columns")).toArray();
    const QJsonArray indexes = table.value(QLatin1String("indexes")).toArray();
    // Without indexes there is nothing to read, and the layout keeps only its name.
    if (indexes.isEmpty())
        return layout;
    // The first index is taken as the clustered one. Its elements in order give the record's field
    // order, and its se_private_data gives the root page and the index id.
    const QJsonObject clustered = indexes.first().toObject();
    const QString data = clustered.value(QLatin1String("se_private_data")).toString();
    layout.root = OptionValue(data, QStringLiteral("root")).toUInt();
    layout.indexId = OptionValue(data, QStringLiteral("id")).toULongLong();
    for (const QJsonValue& e : clustered.value(QLatin1String("elements")).toArray()) {
        const QJsonObject element = e.toObject();
        // A missing column_opx reads as -1. Like any position outside columns, it abandons the
        // whole layout rather than misplace the later fields.
        const int opx = element.value(QLatin1String("column_opx")).toInt(-1);
        if (opx < 0 || opx >= columns.size()) {
            layout.root = 0;  // a definition this reader cannot lay out
            return layout;
        }
        const QJsonObject column = columns[opx].toObject();
        FieldLayout f;
        f.name = column.value(QLatin1String("name")).toString();
        f.type = quint8(column.value(QLatin1String("type")).toInt());
        f.nullable = column.value(QLatin1String("is_nullable")).toBool();
        // Only these types get the sign-bit flip in RowReader::UInt.
        f.signedInt = !column.value(QLatin1String("is_unsigned")).toBool()
            && (f.type == 2 || f.type == 3 || f.type == 4 || f.type == 9 || f.type == 10);
        // The engine's own columns (transaction id, roll pointer, row id) are sized by their length.
        const bool engineColumn = column.value(QLatin1String("hidden")).toInt() == 2;
        f.fixedLength = engineColumn ? column.value(QLatin1String("char_length")).toInt() : FixedWidth(f.type, column);
        if (f.fixedLength < 0 || f.fixedLength > kMaxFixedWidth) {
            layout.root = 0;  // a definition this reader cannot lay out
            return layout;
        }
        // A width of 0 means the length is stored in each record.
        f.variable = f.fixedLength == 0;
        // Besides blobs, any column whose char_length exceeds 255 is marked long, as SdiLayout
        // marks its data field.
        f.longLength = IsBlobType(f.type) || column.value(QLatin1String("char_length")).toDouble() > 255;
        // Members by their 1-based index; the definition keeps each name in base64.
        for (const QJsonValue& m : column.value(QLatin1String("elements")).toArray()) {
            const int index = m.toObject().value(QLatin1String("index")).toInt();
            // Indexes outside 1 to 64 are dropped, matching the 64 bits SetMembers tests. A gap in
            // the numbering stays an empty name, which later makes SetMembers give up on a value
            // that sets that bit.
            if (index < 1 || index > 64)
                continue;
            if (f.members.size() < index)
                f.members.resize(index);
            f.members[index - 1] = QString::fromUtf8(QByteArray::fromBase64(m.toObject().value(QLatin1String("name")).toString().toLatin1()));
        }
        // Counted only across the index's elements, not across all columns of the table.
        layout.nullableFields += f.nullable ? 1 : 0;
        // The clustered key is what comes before the transaction id (8.0.11 marks no hidden elements).
        if (f.name == QLatin1String("DB_TRX_ID") && engineColumn && layout.keyFields == 0)
            layout.keyFields = int(layout.fields.size());
        layout.fields.append(f);
    }
    // keyFields stays 0 when no engine DB_TRX_ID element is found.
    return layout;
}

TableLayout SdiLayout(DictFile& file)
{
    TableLayout sdi;
    sdi.name = QStringLiteral("SDI");
    sdi.root = file.SdiRoot();
    const auto field = [](const char* name, int width) {
        FieldLayout f;
        f.name = QLatin1String(name);
        f.fixedLength = width;
        return f;
    };
    // Widths are fixed here rather than read from a definition, because the definitions themselves
    // live in these rows: type 4, id 8, the engine's 6- and 7-byte columns, two 4-byte lengths,
    // then the compressed data.
    sdi.fields = {field("type", 4), field("id", 8), field("DB_TRX_ID", 6), field("DB_ROLL_PTR", 7),
                  field("uncompressed_len", 4), field("compressed_len", 4), field("data", 0)};
    sdi.fields.last().variable = true;
    sdi.fields.last().longLength = true;
    // type and id, the two fields before DB_TRX_ID, form the key.
    sdi.keyFields = 2;
    return sdi;
}

QHash<QString, QJsonObject> ReadSdiTables(DictFile& file, const std::atomic<int>& stop, const DamageReport& damage,
                                          quint32* serverVersion)
{
    // serverVersion must point at a value the caller has set. It is only ever raised, to the
    // largest mysqld_version_id among the definitions read.
    QHash<QString, QJsonObject> out;
    const TableLayout sdi = SdiLayout(file);
    if (sdi.root == 0)
        return out;
    // Rows whose 4-byte big-endian type field in values[0] is not this value are skipped.
    constexpr quint32 kSdiTable = 1;
    for (const Row& row : ReadRows(file, sdi, stop, damage)) {
        if (ReadBE32(reinterpret_cast<const quint8*>(row.values[0].constData())) != kSdiTable)
            continue;
        // values[4] is uncompressed_len, and the output buffer is sized from it before inflating.
        const uLongf expected = ReadBE32(reinterpret_cast<const quint8*>(row.values[4].constData()));
        if (expected > uLongf(kMaxValueSize)) {
            damage(row.page, row.origin, QStringLiteral("serialized definition too long"));
            continue;
        }
        QByteArray json(qsizetype(expected), '\0');
        uLongf length = expected;
        const QByteArray& packed = row.values[6];
        // uncompress fails rather than overflow when the data inflates past expected bytes, and it
        // sets length to the bytes actually written.
        if (uncompress(reinterpret_cast<Bytef*>(json.data()), &length, reinterpret_cast<const Bytef*>(packed.constData()),
                       uLong(packed.size())) != Z_OK) {
            damage(row.page, row.origin, QStringLiteral("serialized definition does not inflate"));
            continue;
        }
        // This trims the buffer when the data inflated to fewer bytes than stated.
        json.truncate(qsizetype(length));
        // Text that does not parse as a JSON object yields an empty object, so its name is empty
        // and it is skipped below.
        const QJsonObject document = QJsonDocument::fromJson(json).object();
        *serverVersion = qMax(*serverVersion, quint32(document.value(QLatin1String("mysqld_version_id")).toDouble()));
        const QJsonObject object = document.value(QLatin1String("dd_object")).toObject();
        // A later definition with the same name replaces an earlier one in the hash.
        const QString name = object.value(QLatin1String("name")).toString();
        if (!name.isEmpty())
            out.insert(name, object);
    }
    return out;
}

std::optional<QString> SetMembers(quint64 value, const QStringList& members)
{
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9_]+$"));
    // Bit n names member n, counting from 0. With members a, b, c, the value 5 gives "a,c", and 0
    // gives an empty string. A set bit with no member, or a member that is not a plain word, fails
    // the whole value.
    QStringList names;
    for (int bit = 0; bit < 64; ++bit) {
        if (!(value & (quint64(1) << bit)))
            continue;
        if (bit >= members.size() || !plainWord.match(members[bit]).hasMatch())
            return std::nullopt;
        names.append(members[bit]);
    }
    return names.join(QLatin1Char(','));
}

QString UnescapeExpression(const QString& stored)
{
    QString out;
    out.reserve(stored.size());
    // Only a backslash before a quote or before another backslash is dropped: it\'s becomes it's,
    // and a doubled backslash becomes one. A backslash before any other character, or at the end,
    // is kept.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar ch = stored[i];
        if (ch == QLatin1Char('\\') && i + 1 < stored.size()
            && (stored[i + 1] == QLatin1Char('\'') || stored[i + 1] == QLatin1Char('\\')))
            out += stored[++i];
        else
            out += ch;
    }
    return out;
}

QString QuotedAccount(const QString& account)
{
    // The last @ splits the account, so a@b@host quotes a@b as the user and host as the host.
    // Without an @, the whole string is quoted as one identifier.
    const qsizetype at = account.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return QuoteIdentifier(account);
    return QuoteIdentifier(account.left(at)) + QLatin1Char('@') + QuoteIdentifier(account.mid(at + 1));
}

QString OptionValue(const QString& options, const QString& key)
{
    // Pairs are split at their first =, so from root=4;id=10; the key id gives 10. The first
    // matching pair wins, a pair starting with = never matches, and a missing key returns a null
    // string, which LayoutFromSdi converts to 0.
    for (const QString& pair : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0 && QStringView(pair).left(eq) == key)
            return pair.mid(eq + 1);
    }
    return {};
}

int RowReader::Index(const QString& name) const
{
    // Every lookup result, a miss included, is cached by name, so the layout is searched only once
    // per name.
    auto it = m_cache.constFind(name);
    if (it != m_cache.constEnd())
        return *it;
    const int index = m_layout.Field(name);
    m_cache.insert(name, index);
    return index;
}

bool RowReader::IsNull(const Row& row, const QString& name) const
{
    const int i = Index(name);
    // An unknown name, or one past the row's null flags, counts as null, so Bytes returns an empty
    // array and UInt returns its fallback.
    return i < 0 || i >= row.nulls.size() || row.nulls[i];
}

QByteArray RowReader::Bytes(const Row& row, const QString& name) const
{
    return IsNull(row, name) ? QByteArray() : row.values[Index(name)];
}

quint64 RowReader::UInt(const Row& row, const QString& name, quint64 fallback) const
{
    const QByteArray bytes = Bytes(row, name);
    // An empty value, or one longer than 8 bytes, cannot be read into a quint64 and gives the
    // fallback.
    if (bytes.isEmpty() || bytes.size() > 8)
        return fallback;
    quint64 value = platform::ReadBEN(reinterpret_cast<const quint8*>(bytes.constData()), int(bytes.size()));
    // Signed integers are stored with the sign bit inverted.
    if (m_layout.fields[Index(name)].signedInt)
        value ^= quint64(1) << (8 * bytes.size() - 1);
    // The result is not sign-extended: a 2-byte -1 stored as 0x7FFF reads as 0xFFFF.
    return value;
}

// A null or unreadable field reads as UInt's default fallback.
bool RowReader::Bool(const Row& row, const QString& name) const { return UInt(row, name) != 0; }

QString RowReader::Text(const Row& row, const QString& name) const { return QString::fromUtf8(Bytes(row, name)); }

const std::vector<Row>& Catalog::Rows(const QString& name)
{
    // Rows are read from the file once per name and kept, an empty result included.
    auto it = m_rows.find(name);
    if (it == m_rows.end()) {
        const TableLayout& layout = Layout(name);
        // The wrapper records the table in damagedTables before passing each report on, so damage
        // found while reading is tied to this table.
        const DamageReport noted = [this, name](quint32 page, int offset, const QString& why) {
            damagedTables.insert(name);
            damage(page, offset, why);
        };
        // A layout with root 0 gives an empty list without touching the file.
        it = m_rows.insert(name, layout.root ? ReadRows(file, layout, *stop, noted) : std::vector<Row>());
    }
    return *it;
}

void Catalog::AddRows(const QString& name, std::vector<Row>&& rows)
{
    // Loading first matters. If m_rows gained an entry before Rows ran, Rows would take it as
    // already read, and the dictionary's own rows would never be loaded.
    Rows(name);
    std::vector<Row>& all = m_rows[name];
    for (Row& row : rows)
        all.push_back(std::move(row));
}

const Catalog::PartitionTree& Catalog::Partitions()
{
    if (m_partitions)
        return *m_partitions;
    // The tree is built once and then cached in m_partitions.
    PartitionTree& tree = m_partitions.emplace();
    const QString table = QStringLiteral("table_partitions");
    const RowReader p(Layout(table));
    for (const Row& row : Rows(table)) {
        // Rows without a parent are top-level partitions grouped by table_id. The others are
        // subpartitions grouped by their parent's id.
        if (p.IsNull(row, QStringLiteral("parent_partition_id")))
            tree.partitions[p.UInt(row, QStringLiteral("table_id"))].append(&row);
        else
            tree.subpartitions[p.UInt(row, QStringLiteral("parent_partition_id"))].append(&row);
    }
    // Each list is ordered by its number field.
    const auto byNumber = [&](const Row* a, const Row* b) {
        return p.UInt(*a, QStringLiteral("number")) < p.UInt(*b, QStringLiteral("number"));
    };
    for (QList<const Row*>& list : tree.partitions)
        std::sort(list.begin(), list.end(), byNumber);
    for (QList<const Row*>& list : tree.subpartitions)
        std::sort(list.begin(), list.end(), byNumber);
    return tree;
}

const TableLayout& Catalog::Layout(const QString& name)
{
    auto it = layouts.constFind(name);
    // An unknown name gets the shared empty layout, and nothing is inserted.
    return it == layouts.constEnd() ? m_empty : *it;
}

} // namespace dict8
