// Dictionary columns: one ColumnInformation per column of each table taken, in ordinal order, with
// its type, lengths, sign, nullability, collation, default, generation expression, ENUM/SET
// members and the instant-ALTER marks the row reader needs. Columns the engine keeps for itself
// are left out; the ones hidden by the server for functional key parts lend their expression to
// the key part.

#include "engine/Dictionary8Format.h"
#include "engine/FrmFormat.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/ProgressPacer.h"
#include "engine/SqlText.h"
#include "platform/ByteOrder.h"
#include "values/Text.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using dict8::Row;
using dict8::RowReader;

// The dictionary's column hiding (1-based ENUM): visible, kept by the engine, hidden by the server
// (functional key parts), INVISIBLE by the user.
constexpr quint64 kHiddenSe = 2;
constexpr quint64 kHiddenSql = 3;
constexpr quint64 kHiddenUser = 4;
constexpr quint64 kBinaryCollation = 63;

struct TypeNaming {
    QString name;
    quint8 code = 0;
};

// Type name and program type code of a dictionary column type. Binary strings and blobs are told
// by the binary collation, the spatial kinds by the declared type.
TypeNaming NameType(quint8 type, quint64 collation, const QString& declared)
{
    const bool binary = collation == kBinaryCollation;
    const auto pick = [&](const char* text, const char* blob, quint8 blobCode) {
        return binary ? TypeNaming{QLatin1String(blob), blobCode} : TypeNaming{QLatin1String(text), type};
    };
    switch (type) {
    case 1:
    case 21: return {QStringLiteral("decimal"), type};
    case 2: return {QStringLiteral("tinyint"), type};
    case 3: return {QStringLiteral("smallint"), type};
    case 4: return {QStringLiteral("int"), type};
    case 5: return {QStringLiteral("float"), type};
    case 6: return {QStringLiteral("double"), type};
    case 7:
    case 18: return {QStringLiteral("timestamp"), type};
    case 9: return {QStringLiteral("bigint"), type};
    case 10: return {QStringLiteral("mediumint"), type};
    case 11:
    case 15: return {QStringLiteral("date"), type};
    case 12:
    case 20: return {QStringLiteral("time"), type};
    case 13:
    case 19: return {QStringLiteral("datetime"), type};
    case 14: return {QStringLiteral("year"), type};
    case 16: return pick("varchar", "varbinary", 162);
    case 17: return {QStringLiteral("bit"), type};
    case 22: return {QStringLiteral("enum"), type};
    case 23: return {QStringLiteral("set"), type};
    case 24: return pick("tinytext", "tinyblob", 163);
    case 25: return pick("mediumtext", "mediumblob", 164);
    case 26: return pick("longtext", "longblob", 166);
    case 27: return pick("text", "blob", 165);
    case 29: return pick("char", "binary", 161);
    case 30: {
        static const char* const kKinds[] = {"geometry",   "point",           "linestring",   "polygon",
                                             "multipoint", "multilinestring", "multipolygon", "geometrycollection"};
        QString kind = declared.section(QLatin1Char(' '), 0, 0).toLower();
        if (kind == QLatin1String("geomcollection"))
            kind = QStringLiteral("geometrycollection");
        for (int i = 0; i < 8; ++i)
            if (kind == QLatin1String(kKinds[i]))
                return {kind, quint8(167 + i)};
        return {QStringLiteral("geometry"), 167};
    }
    case 31: return {QStringLiteral("json"), type};
    default: {
        // A type this program does not know by number (9.x VECTOR): the name the server declared,
        // when it is a plain type word; anything else would go into CREATE TABLE as it stands.
        static const QRegularExpression plain(QStringLiteral("^[a-z][a-z0-9_ ]*$"));
        const QString name = declared.section(QLatin1Char('('), 0, 0).trimmed().toLower();
        return {plain.match(name).hasMatch() ? name : QString(), type};
    }
    }
}

bool IsNumberType(quint8 type) { return (type >= 1 && type <= 6) || type == 9 || type == 10 || type == 21; }

// The numbers in the parentheses of the declared type ("varchar(300)", "float(7,3)"); -1 when absent.
void DeclaredNumbers(const QString& declared, int* first, int* second)
{
    static const QRegularExpression numbers(QStringLiteral("^[A-Za-z]+\\((\\d+)(?:,(\\d+))?\\)"));
    const auto m = numbers.match(declared);
    *first = m.hasMatch() ? m.captured(1).toInt() : -1;
    *second = m.hasMatch() && m.hasCaptured(2) ? m.captured(2).toInt() : -1;
}

// Bytes of a SET value: one bit per member, 5 to 8 bytes stored as 8.
quint16 SetWidth(qsizetype members)
{
    const qsizetype bytes = (members + 7) / 8;
    return quint16(bytes > 4 ? 8 : bytes);
}

quint16 Clamp16(quint64 value) { return quint16(qMin<quint64>(value, 0xFFFF)); }

// The members a declared ENUM or SET type lists ("enum('a','it''s')"), unquoted; false when the
// text is no such list.
bool DeclaredMembers(const QString& declared, QStringList* out)
{
    out->clear();
    qsizetype i = declared.indexOf(QLatin1Char('('));
    if (i < 0 || !declared.endsWith(QLatin1Char(')')))
        return false;
    const qsizetype end = declared.size() - 1;
    for (++i; i < end;) {
        if (declared[i] != QLatin1Char('\''))
            return false;
        QString member;
        for (++i;; ++i) {
            if (i >= end)
                return false;
            const QChar ch = declared[i];
            if (ch == QLatin1Char('\'') && i + 1 < end && declared[i + 1] == QLatin1Char('\'')) {
                member += ch;
                ++i;
            } else if (ch == QLatin1Char('\'')) {
                break;
            } else if (ch == QLatin1Char('\\') && i + 1 < end) {
                const QChar next = declared[++i];
                member += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('r') ? QChar(u'\r')
                        : next == QLatin1Char('t') ? QChar(u'\t') : next == QLatin1Char('0') ? QChar(u'\0')
                        : next == QLatin1Char('Z') ? QChar(u'\x1a') : next;
            } else {
                member += ch;
            }
        }
        out->append(member);
        ++i;  // the closing quote
        if (i < end && declared[i++] != QLatin1Char(','))
            return false;
    }
    return !out->isEmpty();
}

// A string column's default from the dictionary's image of it in the column's record form
// (default_value): the server's print of it (default_value_utf8) has '?' for every character
// beyond three bytes, and the characters it prints may go back into the set as other bytes.
// set: the column's (null when unknown: read as UTF-8). Nothing changes where the image is not of
// that form.
void ReadStoredDefault(quint8 type, quint64 byteLength, bool binary, const values::CharsetProperties* set,
                       const QByteArray& image, ColumnInformation* col)
{
    const auto* p = reinterpret_cast<const quint8*>(image.constData());
    frm::DefaultValue d;
    switch (type) {
    case 16: {  // VARCHAR, VARBINARY: the length, then the bytes
        const int lengthBytes = byteLength < 256 ? 1 : 2;
        if (image.size() < lengthBytes)
            return;
        const quint64 length = platform::ReadLEN(p, lengthBytes);
        if (length > quint64(image.size() - lengthBytes))
            return;
        d.bytes = image.mid(lengthBytes, qsizetype(length));
        if (!binary)
            frm::SetTextDefault(set, false, &d);
        break;
    }
    case 29:  // CHAR padded with blanks, BINARY with zero bytes, which it keeps
        d.bytes = image;
        if (!binary)
            frm::SetTextDefault(set, true, &d);
        break;
    case 22:
    case 23:
        if (image.isEmpty() || image.size() > 8)
            return;
        frm::SetMemberDefault(platform::ReadLEN(p, int(image.size())), type == 23, col->arrValues, col->valueBytes, &d);
        break;
    default:
        return;
    }
    if (!binary || type == 22 || type == 23)
        col->strDefault = d.text;
    col->abDefault = d.bytes;
    col->strDefaultCharset = d.storedCharset;
}

} // namespace

// The members the dictionary gave a column are checked against the list its declared type holds:
// where member rows were lost (a damaged page of column_type_elements), the declared list stands
// in, as the widths of the stored values and every value's text depend on it.
void MySqlRepair::CheckDictMembers(TableInformation* table, ColumnInformation* col, const QString& declared,
                                   bool numbered)
{
    QStringList listed;
    const bool parsed = DeclaredMembers(declared, &listed);
    // Member rows numbered 1 to n from an undamaged column_type_elements are the whole list.
    const bool whole = numbered && !col->arrValues.isEmpty() && !m_pDict8->Damaged(QStringLiteral("column_type_elements"));
    if (whole || (parsed && numbered && listed == col->arrValues))
        return;
    if (parsed) {
        col->arrValues = listed;
        col->valueBytes = values::MemberBytes();  // the declared list is text
        const QString reason = QStringLiteral("the data dictionary lost members of column %1; the %2 members its declared type "
                                              "lists are used")
                                   .arg(QuoteIdentifier(col->strName))
                                   .arg(listed.size());
        ReportDefinitionDamage(table, TableOutcome::Damaged, reason, dict8::DamageLine(*table, reason));
        return;
    }
    // Without its members neither the width of the stored values nor their text is known.
    const QString reason = QStringLiteral("the members of its ENUM/SET column %1 could not be read from the data dictionary")
                               .arg(QuoteIdentifier(col->strName));
    ReportDefinitionDamage(table, TableOutcome::Failed, reason, dict8::DamageLine(*table, reason));
}

void MySqlRepair::ReadDictColumns()
{
    dict8::Catalog& c = *m_pDict8;
    const RowReader r(c.Layout(QStringLiteral("columns")));
    QHash<quint64, QList<const Row*>> byTable;
    for (const Row& row : c.Rows(QStringLiteral("columns"))) {
        const quint64 tableId = r.UInt(row, QStringLiteral("table_id"));
        if (c.tables.contains(tableId))
            byTable[tableId].append(&row);
    }
    // ENUM and SET members, by column id, in member order.
    const RowReader e(c.Layout(QStringLiteral("column_type_elements")));
    QHash<quint64, QList<const Row*>> members;
    for (const Row& row : c.Rows(QStringLiteral("column_type_elements")))
        members[e.UInt(row, QStringLiteral("column_id"))].append(&row);

    ProgressPacer progress;
    progress.Start(m_hWndMain, byTable.size());
    for (auto it = byTable.begin(); it != byTable.end(); ++it) {
        if (theApp.m_bStopRequested)
            break;
        progress.Step();
        TableInformation* table = c.tables.value(it.key()).table;
        QList<const Row*>& rows = it.value();
        std::sort(rows.begin(), rows.end(), [&](const Row* a, const Row* b) {
            return r.UInt(*a, QStringLiteral("ordinal_position")) < r.UInt(*b, QStringLiteral("ordinal_position"));
        });
        int position = 0;
        for (const Row* row : rows) {
            const quint64 id = r.UInt(*row, QStringLiteral("id"));
            const quint64 hidden = r.UInt(*row, QStringLiteral("hidden"), 1);
            const QString privateData = r.Text(*row, QStringLiteral("se_private_data"));
            const quint8 versionDropped = quint8(dict8::OptionValue(privateData, QStringLiteral("version_dropped")).toUInt());
            if (hidden == kHiddenSql) {
                c.hiddenExpressions.insert(id, dict8::UnescapeExpression(r.Text(*row, QStringLiteral("generation_expression_utf8"))));
                continue;
            }
            std::unique_ptr<ColumnInformation> dropped;
            ColumnInformation* col = nullptr;
            if (hidden == kHiddenSe) {
                if (!versionDropped)
                    continue;  // the row id, transaction id and roll pointer, FTS_DOC_ID
                dropped = std::make_unique<ColumnInformation>();
                col = dropped.get();
            } else {
                table->AddColumn();
                col = table->pLastColumn;
                col->nOrdinal = quint32(++position);
                c.columnPositions.insert(id, position);
                c.columns.insert(id, col);
                ++table->nColumnCount;
            }
            col->strDatabase = table->strDatabase;
            col->strTable = table->strName;
            col->strName = r.Text(*row, QStringLiteral("name"));
            col->nDictId = id;
            const quint8 type = quint8(r.UInt(*row, QStringLiteral("type")));
            const quint64 collation = r.UInt(*row, QStringLiteral("collation_id"));
            const QString declared = r.Text(*row, QStringLiteral("column_type_utf8"));
            const TypeNaming naming = NameType(type, collation, declared);
            if (naming.name.isEmpty() && !dropped)
                LogMessage(QStringLiteral("Data dictionary: column %1 of table %2.%3 has type %4, declared as \"%5\", which this "
                                          "program cannot name; it is written as longblob.")
                               .arg(QuoteIdentifier(col->strName), table->strDatabase, table->strName, QString::number(type),
                                    declared.left(64)));
            col->strTypeName = naming.name;
            col->nTypeCode = naming.code;
            col->nCollationId = collation;
            col->nCollation = quint8(collation & 0xFF);
            const bool nullable = r.Bool(*row, QStringLiteral("is_nullable"));
            col->strNull = nullable ? QStringLiteral("null") : QStringLiteral("not null");
            if (nullable && !dropped)
                ++table->nNullableCount;
            if (IsNumberType(type)) {
                const bool zerofill = r.Bool(*row, QStringLiteral("is_zerofill"));
                const bool isUnsigned = r.Bool(*row, QStringLiteral("is_unsigned")) || zerofill;
                col->strZerofill = zerofill ? QStringLiteral("zerofill") : QStringLiteral("not zerofill");
                col->strSign = zerofill ? QStringLiteral("unsigned zerofill")
                                        : isUnsigned ? QStringLiteral("unsigned") : QStringLiteral("signed");
            }
            col->bAutoIncrement = r.Bool(*row, QStringLiteral("is_auto_increment")) ? 1 : 0;
            col->strComment = r.Text(*row, QStringLiteral("comment"));
            col->nCommentLength = quint8(qMin<qsizetype>(col->strComment.toUtf8().size(), 255));
            col->strOnUpdate = r.Text(*row, QStringLiteral("update_option"));
            col->strGenerated = dict8::UnescapeExpression(r.Text(*row, QStringLiteral("generation_expression_utf8")));
            col->bStoredGenerated = !col->strGenerated.isEmpty() && !r.Bool(*row, QStringLiteral("is_virtual")) ? 1 : 0;
            col->nInvisible = hidden == kHiddenUser ? 1 : 0;
            col->nSrsId = quint32(r.UInt(*row, QStringLiteral("srs_id")));

            // Lengths as the server shows them.
            const quint64 charLength = r.UInt(*row, QStringLiteral("char_length"));
            int declaredFirst = -1;
            int declaredSecond = -1;
            DeclaredNumbers(declared, &declaredFirst, &declaredSecond);
            const int maxBytes = qMax(1, CollationMaxBytes(quint16(collation)));
            switch (type) {
            case 1:
            case 21:
                col->nLength = Clamp16(r.UInt(*row, QStringLiteral("numeric_precision")));
                col->nDecimals = Clamp16(r.UInt(*row, QStringLiteral("numeric_scale")));
                break;
            case 5:
            case 6:
                // Without (M,D) the column keeps the server's own precision: no length, no scale.
                col->nLength = Clamp16(qMax(declaredFirst, 0));
                col->nDecimals = declaredSecond >= 0 ? quint16(declaredSecond) : 31;
                break;
            case 7:
            case 12:
            case 13:
            case 18:
            case 19:
            case 20:
                col->nLength = col->nDecimals = Clamp16(r.UInt(*row, QStringLiteral("datetime_precision")));
                break;
            case 16:
            case 29:
                // Characters, not bytes; CHAR(0) is a legal column.
                col->nLength = declaredFirst >= 0 ? Clamp16(quint64(declaredFirst)) : Clamp16(charLength / quint64(maxBytes));
                if (!naming.name.contains(QLatin1String("binary")))
                    table->nMaxBytesPerChar = qMax(table->nMaxBytesPerChar, quint32(maxBytes));
                break;
            case 22:
            case 23:
                break;  // set below from the members
            default:
                col->nLength = declaredFirst >= 0 ? Clamp16(quint64(declaredFirst))
                               : (type == 2 || type == 3 || type == 4 || type == 9 || type == 10 || type == 14) ? 0
                                                                                                                 : Clamp16(charLength);
                break;
            }
            QList<const Row*> values = members.value(id);
            std::sort(values.begin(), values.end(), [&](const Row* a, const Row* b) {
                return e.UInt(*a, QStringLiteral("element_index")) < e.UInt(*b, QStringLiteral("element_index"));
            });
            const values::CharsetProperties* charset = CollationCharset(quint16(collation));
            QList<QByteArray> stored;
            for (const Row* value : values)
                stored.append(e.Bytes(*value, QStringLiteral("name")));
            col->arrValues = values::DecodeMembers(charset, stored, &col->valueBytes);
            if (type == 22 || type == 23)
                CheckDictMembers(table, col, declared, values.size() == 0 || e.UInt(*values.last(), QStringLiteral("element_index")) == quint64(values.size()));
            if (type == 22)
                col->nLength = col->arrValues.size() < 256 ? 1 : 2;
            else if (type == 23)
                col->nLength = SetWidth(col->arrValues.size());

            // Default: an expression, none, NULL or a literal.
            const QString option = r.Text(*row, QStringLiteral("default_option"));
            if (!col->strGenerated.isEmpty() || col->bAutoIncrement) {
                col->nDefaultKind = 0;
            } else if (!option.isEmpty()) {
                col->nDefaultKind = 3;
                col->strDefault = option;
            } else if (r.Bool(*row, QStringLiteral("has_no_default"))) {
                col->nDefaultKind = 0;
            } else if (r.IsNull(*row, QStringLiteral("default_value_utf8"))) {
                // The server shows no DEFAULT NULL for BLOB and TEXT columns.
                col->nDefaultKind = nullable && (type < 24 || type > 27) ? 1 : 0;
                if (col->nDefaultKind == 1)
                    col->strDefault = QStringLiteral("NULL");
            } else {
                col->strDefault = r.Text(*row, QStringLiteral("default_value_utf8"));
                col->abDefault = r.Bytes(*row, QStringLiteral("default_value_utf8"));
                col->nDefaultKind = type == 17 ? 3 : 2;  // a BIT default reads b'101'
                if (!r.IsNull(*row, QStringLiteral("default_value")))
                    ReadStoredDefault(type, charLength, collation == kBinaryCollation, charset,
                                      r.Bytes(*row, QStringLiteral("default_value")), col);
            }

            // Instant ALTER marks.
            const QString physical = dict8::OptionValue(privateData, QStringLiteral("physical_pos"));
            col->nPhysicalPos = physical.isEmpty() ? -1 : physical.toInt();
            col->nVersionAdded = quint8(dict8::OptionValue(privateData, QStringLiteral("version_added")).toUInt());
            col->nVersionDropped = versionDropped;
            col->bInstantDefaultNull = dict8::OptionValue(privateData, QStringLiteral("default_null")) == QLatin1String("1") ? 1 : 0;
            col->abInstantDefault = QByteArray::fromHex(dict8::OptionValue(privateData, QStringLiteral("default")).toLatin1());
            const bool instant = col->nVersionAdded > 0 || col->bInstantDefaultNull
                || privateData.contains(QLatin1String("default="));
            col->bInstantAdded = instant ? 1 : 0;
            if (instant || versionDropped)
                table->bHasInstantColumns = 1;
            if (dropped)
                table->listDroppedColumns.push_back(std::move(dropped));
        }
    }
    progress.End(m_hWndMain);
}
