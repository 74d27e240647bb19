// The table schema script: opens the table's file, writes its opening lines and its DROP TABLE and
// CREATE TABLE statements. The CREATE TABLE text reproduces the recovered definition: declared
// types and lengths, defaults as recovered, every key with its own columns, engine, collation and
// partition clause, every name and literal quoted.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "sqlout/DatabaseQualifiers.h"
#include "sqlout/KeyGroups.h"
#include "sqlout/ScriptText.h"
#include "sqlout/ServerCollations.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool IsOneOf(const QString& value, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (value == QLatin1String(name))
            return true;
    return false;
}

// The table options the user gave that the definition keeps as bits (the server's HA_OPTION_*).
QString CreateOptionsText(quint32 options)
{
    constexpr quint32 kPackKeys = 2, kChecksum = 32, kDelayKeyWrite = 64, kNoPackKeys = 128;
    constexpr quint32 kStatsPersistent = 4096, kNoStatsPersistent = 8192;
    QString text;
    if (options & kPackKeys)
        text += QStringLiteral(" PACK_KEYS=1");
    else if (options & kNoPackKeys)
        text += QStringLiteral(" PACK_KEYS=0");
    if (options & kStatsPersistent)
        text += QStringLiteral(" STATS_PERSISTENT=1");
    else if (options & kNoStatsPersistent)
        text += QStringLiteral(" STATS_PERSISTENT=0");
    if (options & kChecksum)
        text += QStringLiteral(" CHECKSUM=1");
    if (options & kDelayKeyWrite)
        text += QStringLiteral(" DELAY_KEY_WRITE=1");
    return text;
}

// An expression that can follow DEFAULT as it stands; anything else goes in parentheses.
bool IsPlainDefaultExpression(const QString& e)
{
    static const QRegularExpression plain(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*\\(\\d*\\)|b'[01]*'|0x[0-9A-Fa-f]+|[+-]?\\d+(\\.\\d*)?([eE][+-]?\\d+)?|\\(.*\\))$"),
        QRegularExpression::DotMatchesEverythingOption);
    return plain.match(e.trimmed()).hasMatch();
}

bool IsIntegerType(const QString& t)
{
    return IsOneOf(t, {"tinyint", "smallint", "mediumint", "int", "bigint"});
}

bool IsNumericType(const QString& t)
{
    return IsIntegerType(t) || IsOneOf(t, {"decimal", "float", "double", "bit", "year", "bool"});
}

bool IsTextBlobType(const QString& t)
{
    return IsOneOf(t, {"tinytext", "text", "mediumtext", "longtext", "tinyblob", "blob", "mediumblob", "longblob"});
}

bool IsCharacterType(const QString& t)
{
    return IsOneOf(t, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"});
}

// Types whose empty recovered default, on a column that has one, is the empty string.
bool TakesEmptyStringDefault(const QString& t)
{
    return IsOneOf(t, {"char", "varchar", "binary", "varbinary", "enum", "set"});
}

bool IsTemporalType(const QString& t)
{
    return IsOneOf(t, {"time", "datetime", "timestamp"});
}

// Fractional-second digits of a TIME, DATETIME or TIMESTAMP column: the decimals when the reader
// gave them, else what the stored display width tells (19 or 10 characters, a point and the digits).
int FractionDigits(const ColumnInformation& col)
{
    if (col.nDecimals >= 1 && col.nDecimals <= 6)
        return col.nDecimals;
    const int base = col.strTypeName == QLatin1String("time") ? 10 : 19;
    const int extra = int(col.nLength) - base - 1;
    return extra >= 1 && extra <= 6 ? extra : 0;
}

// Floating-point columns declared without precision carry 31 decimals in the field flags.
bool IsFloatWithoutPrecision(const ColumnInformation& col)
{
    return (col.nPackFlagHigh & 0x3F) == 31 || col.nDecimals >= 31 || col.nLength == 0;
}

QString TypeText(const ColumnInformation& col)
{
    const QString& t = col.strTypeName;
    if (t.isEmpty())
        return QStringLiteral("longblob");  // a type this program cannot name still keeps its bytes
    if (t == QLatin1String("enum") || t == QLatin1String("set")) {
        // A member whose text would not give its stored bytes back is its bytes: the server reads
        // a member's hex literal in the column's set and matches values with members by bytes.
        const values::MemberBytes& stored = col.valueBytes;
        QStringList values;
        for (qsizetype i = 0; i < col.arrValues.size(); ++i)
            values.append(i < stored.bytes.size() && stored.asBytes[i] ? HexLiteral(stored.bytes[i])
                                                                      : QuoteStringToken(col.arrValues[i]));
        if (values.isEmpty())
            values.append(QStringLiteral("''"));
        return t + QLatin1Char('(') + values.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    if (IsOneOf(t, {"char", "varchar", "binary", "varbinary", "bit"}))
        return t + QStringLiteral("(%1)").arg(col.nLength);
    if (IsIntegerType(t))
        return col.nLength > 0 ? t + QStringLiteral("(%1)").arg(col.nLength) : t;
    if (t == QLatin1String("bool"))
        return QStringLiteral("tinyint(1)");
    if (t == QLatin1String("year"))
        return col.nLength == 2 || col.nLength == 4 ? t + QStringLiteral("(%1)").arg(col.nLength) : t;
    if (t == QLatin1String("decimal"))
        return QStringLiteral("decimal(%1,%2)").arg(col.nLength).arg(col.nDecimals);
    if (t == QLatin1String("float") || t == QLatin1String("double")) {
        if (IsFloatWithoutPrecision(col))
            return t;
        return t + QStringLiteral("(%1,%2)").arg(col.nLength).arg(col.nDecimals);
    }
    if (IsTemporalType(t)) {
        const int digits = FractionDigits(col);
        return digits ? t + QStringLiteral("(%1)").arg(digits) : t;
    }
    return t;
}

bool IsNumberLiteral(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$|^b'[01]*'$|^0x[0-9A-Fa-f]+$"));
    return number.match(text).hasMatch();
}

// CURRENT_TIMESTAMP, with an optional precision and an optional ON UPDATE part, or the ON UPDATE
// part alone: the forms a temporal default is recovered in.
bool IsTimestampExpression(const QString& text)
{
    static const QRegularExpression expression(
        QStringLiteral("^(current_timestamp(\\(\\d?\\))?)?(\\s*on\\s+update\\s+current_timestamp(\\(\\d?\\))?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return !text.trimmed().isEmpty() && expression.match(text.trimmed()).hasMatch();
}

// expression: what is written for an expression default (see sqllex::WritableExpression), trimmed;
// empty when the column has none or it was left out.
QString DefaultClause(const ColumnInformation& col, const QString& expression)
{
    const QString& t = col.strTypeName;
    const QString& d = col.strDefault;
    const bool nullable = col.strNull == QLatin1String("null");
    const bool hasDefault = (col.nPackFlagHigh & 0x40) == 0;
    if (col.bAutoIncrement)
        return {};
    // The kind of the recovered default; a text that comes without a kind (from a reader that
    // gives none) is judged by the text alone below.
    switch (col.nDefaultKind) {
    case 0:
        if (d.isEmpty())
            return {};
        break;
    case 1:
        return nullable ? QStringLiteral(" DEFAULT NULL") : QString();
    case 2: {
        const QByteArray& bytes = col.abDefault;
        if ((t == QLatin1String("binary") || t == QLatin1String("varbinary")) && !bytes.isEmpty())
            return QStringLiteral(" DEFAULT ") + HexLiteral(bytes);
        if (!col.strDefaultCharset.isEmpty() && !bytes.isEmpty()) {
            QByteArray literal(" DEFAULT ");
            AppendIntroducedHex(literal, col.strDefaultCharset.toLatin1().constData(), bytes);
            return QString::fromLatin1(literal);
        }
        if (IsNumericType(t) && IsNumberLiteral(d))
            return QStringLiteral(" DEFAULT ") + d;
        return QStringLiteral(" DEFAULT ") + QuoteString(d);
    }
    case 3:
        if (expression.isEmpty())
            return {};
        return QStringLiteral(" DEFAULT ") + (IsPlainDefaultExpression(expression) ? expression : QLatin1Char('(') + expression + QLatin1Char(')'));
    default:
        break;
    }
    if (d.isEmpty()) {
        if (hasDefault && TakesEmptyStringDefault(t))
            return QStringLiteral(" DEFAULT ''");
        return {};
    }
    if (d == QLatin1String("NULL") || (d == QLatin1String("null") && t == QLatin1String("decimal")))
        return nullable ? QStringLiteral(" DEFAULT NULL") : QString();
    if ((IsTemporalType(t) || t == QLatin1String("date")) && IsTimestampExpression(d)) {
        const QString e = d.trimmed();
        if (e.startsWith(QLatin1String("on"), Qt::CaseInsensitive))
            return QLatin1Char(' ') + e;
        return QStringLiteral(" DEFAULT ") + e;
    }
    if (IsNumericType(t) && IsNumberLiteral(d))
        return QStringLiteral(" DEFAULT ") + d;
    return QStringLiteral(" DEFAULT ") + QuoteString(d);
}

const ColumnInformation* ColumnByOrdinal(const TableInformation& table, int ordinal)
{
    int n = 1;
    for (const ColumnInformation* col = table.pFirstColumn.get(); col; col = col->pNext.get(), ++n)
        if (n == ordinal)
            return col;
    return nullptr;
}

// A part's prefix: only where the original key had one. BLOB and TEXT parts always have one;
// string parts when the part is shorter than the column. Lengths count characters for character
// types and bytes for binary ones, as the definitions reader gives both.
QString PrefixText(const ColumnInformation& col, const KeysInformation& part, KeyKind kind)
{
    if (kind == KeyKind::Fulltext || kind == KeyKind::Spatial || part.nPrefixLength == 0)
        return {};
    const QString& t = col.strTypeName;
    if (IsTextBlobType(t))
        return QStringLiteral("(%1)").arg(part.nPrefixLength);
    if (IsOneOf(t, {"char", "varchar", "binary", "varbinary"}) && part.nPrefixLength < col.nLength)
        return QStringLiteral("(%1)").arg(part.nPrefixLength);
    return {};
}

// A ROW START or ROW END column the server makes itself for WITH SYSTEM VERSIONING: no statement
// names it where the table is made, and the server adds ROW END to the table's unique keys.
bool IsImplicitPeriodColumn(const ColumnInformation& col)
{
    return col.nPeriod != 0 && col.nInvisible == 2;
}

// versioned: the table is made WITH SYSTEM VERSIONING, so its implicit period columns are left out.
QString KeyClause(const TableInformation& table, const KeyGroup& key, bool versioned)
{
    QStringList columns;
    for (const KeysInformation* part : key.parts) {
        const QString order = part->bDescending ? QStringLiteral(" DESC") : QString();
        if (!part->strExpression.trimmed().isEmpty()) {
            // A functional key part: its expression, when it is one expression alone.
            QString why;
            const QString expression = sqllex::WritableExpression(part->strExpression, sqllex::Characters::Unicode(), &why);
            if (why.isEmpty())
                columns.append(QLatin1Char('(') + expression.trimmed() + QLatin1Char(')') + order);
            continue;
        }
        const ColumnInformation* col = ColumnByOrdinal(table, part->nColumnOrdinal);
        if (!col || (versioned && IsImplicitPeriodColumn(*col)))
            continue;  // a part that names no column of the table cannot be written
        columns.append(QuoteIdentifier(col->strName) + PrefixText(*col, *part, key.kind) + order);
    }
    if (columns.isEmpty())
        return {};
    QString list = QStringLiteral(" (") + columns.join(QLatin1Char(',')) + QLatin1Char(')');
    const int algorithm = key.parts.isEmpty() ? 0 : key.parts.first()->nAlgorithm;
    if (algorithm == 1)
        list += QStringLiteral(" USING BTREE");
    else if (algorithm == 3)
        list += QStringLiteral(" USING HASH");
    const QString keyComment = key.parts.isEmpty() ? QString() : key.parts.first()->strComment;
    if (!keyComment.isEmpty())
        list += QStringLiteral(" COMMENT ") + QuoteStringToken(keyComment);
    if (!key.parts.isEmpty() && key.parts.first()->bInvisibleIndex)
        list += QStringLiteral(" /*!80000 INVISIBLE */");
    const QString name = key.name.isEmpty() ? QString() : QLatin1Char(' ') + QuoteIdentifier(key.name);
    switch (key.kind) {
    case KeyKind::Primary: return QStringLiteral("PRIMARY KEY") + list;
    case KeyKind::Unique: return QStringLiteral("UNIQUE KEY") + name + list;
    case KeyKind::Plain: return QStringLiteral("KEY") + name + list;
    case KeyKind::Fulltext: return QStringLiteral("FULLTEXT KEY") + name + list;
    case KeyKind::Spatial: return QStringLiteral("SPATIAL KEY") + name + list;
    case KeyKind::Skip: break;
    }
    return {};
}

} // namespace

// Collation and character set of an id, in the naming of the server that wrote the folder.
static bool CollationOf(MySqlRepair& repair, quint64 id, QString* collation, QString* charset)
{
    if (id == 0)
        return false;
    repair.m_strCollation.clear();
    repair.m_strCharset.clear();
    QString name;
    if (theApp.m_bSourceMariaDb)
        name = repair.GetMariaDbCollationName(id);
    if (name.isEmpty())
        name = repair.GetMySqlCollationName(id);
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (name.isEmpty() || !word.match(name).hasMatch())
        return false;
    QString cs = repair.m_strCharset;
    if (cs.isEmpty() || !word.match(cs).hasMatch())
        cs = name == QLatin1String("binary") ? name : name.section(QLatin1Char('_'), 0, 0);
    *collation = repair.ServerCollationFor(name, cs);
    *charset = cs;
    return true;
}

// Every set of MySQL's but gb18030 is MariaDB's too: those a client takes, and those of more than
// one byte a character, which no client takes.
static bool MariaDbLacksCharset(const QString& charset)
{
    for (const char* wide : {"ucs2", "utf16", "utf16le", "utf32"})
        if (charset == QLatin1String(wide))
            return false;
    return !sqllex::MariaDbHasCharset(charset.toLatin1());
}

QString MySqlRepair::WhyMariaDbCannotMakeTable(const TableInformation* table)
{
    const auto lacks = MariaDbLacksCharset;
    QString collation;
    QString charset;
    if (CollationOf(*this, table->nCollationId, &collation, &charset) && lacks(charset))
        return QStringLiteral("its character set %1 is none MariaDB has").arg(charset);
    for (const ColumnInformation* col = table->pFirstColumn.get(); col; col = col->pNext.get())
        if (IsCharacterType(col->strTypeName) && CollationOf(*this, col->nCollationId, &collation, &charset) && lacks(charset))
            return QStringLiteral("the character set %1 of its column %2 is none MariaDB has").arg(charset, QuoteIdentifier(col->strName));
    return {};
}

QStringList MySqlRepair::TableCollationsMariaDbLacks(const TableInformation* table)
{
    QStringList lacked;
    const auto note = [&](quint64 id) {
        QString collation;
        QString charset;
        if (CollationOf(*this, id, &collation, &charset) && !MariaDbLacksCharset(charset) && !MariaDbHasCollation(collation)
            && !lacked.contains(collation))
            lacked.append(collation);
    };
    note(table->nCollationId);
    for (const ColumnInformation* col = table->pFirstColumn.get(); col; col = col->pNext.get())
        if (IsCharacterType(col->strTypeName))
            note(col->nCollationId);
    return lacked;
}

void MySqlRepair::NoteCollationsMariaDbLacks(MySqlInfo* database, const QString& what, const QStringList& collations)
{
    // MariaDB 10.11's own, as a save into it would find them: the stand-in the help's step puts in
    // is the one that save takes.
    static const QList<servercollations::ServerCollation> mariaDb = [] {
        QList<servercollations::ServerCollation> all;
        for (const QString& name : MariaDbCollationNames())
            all.append({name, name == QLatin1String("binary") ? name : name.section(QLatin1Char('_'), 0, 0), false});
        return all;
    }();
    for (const QString& collation : collations) {
        if (collation.isEmpty() || MariaDbHasCollation(collation))
            continue;
        QString charset = collation.section(QLatin1Char('_'), 0, 0).toLower();
        if (charset == QLatin1String("utf8"))
            charset = QStringLiteral("utf8mb3");
        if (MariaDbLacksCharset(charset))
            continue;
        const QString wanted = charset + QLatin1Char('_') + collation.section(QLatin1Char('_'), 1).toLower();
        database->listCollationsMariaDbLacks.append({collation, servercollations::Nearest(wanted, charset, mariaDb), what});
    }
}

bool MySqlRepair::RebuildsVersioning(const TableInformation* table, QString* whyNot) const
{
    if (!table->bSystemVersioned)
        return false;
    const ColumnInformation* start = nullptr;
    const ColumnInformation* end = nullptr;
    for (const ColumnInformation* col = table->pFirstColumn.get(); col; col = col->pNext.get()) {
        if (col->nPeriod == 1)
            start = col;
        else if (col->nPeriod == 2)
            end = col;
    }
    QString why;
    if (!start || !end)
        why = QStringLiteral("its ROW START and ROW END columns are not known");
    else if (start->strTypeName != QLatin1String("timestamp") || end->strTypeName != QLatin1String("timestamp"))
        why = QStringLiteral("its history is kept by transaction ids, which a server takes from no statement");
    else if (theApp.m_nSaveTarget == kSaveServer && !m_bServerInsertsHistory)
        why = QStringLiteral("the server takes no history rows (MariaDB 10.11 and later do, with secure_timestamp=NO)");
    if (whyNot)
        *whyNot = why;
    return why.isEmpty();
}

QString MySqlRepair::BuildCreateTableText(TableInformation* table, const QString& sqlName)
{
    const QString name = QuoteIdentifier(sqlName.isEmpty() ? DecodeMySqlFileName(table->strName) : sqlName);
    // A system-versioned table is made so, and its history rows are inserted as history; where
    // that cannot be, it is made as a plain table with its period columns, which holds every row.
    QString versioningWhyNot;
    const bool versioned = RebuildsVersioning(table, &versioningWhyNot);
    if (table->bSystemVersioned && !versioned) {
        const QString reason = QStringLiteral("it is system-versioned, but its history rows are saved as ordinary rows: ")
            + versioningWhyNot;
        ReportTableDamage(table, TableOutcome::Damaged, reason,
                          QStringLiteral("Table %1: %2").arg(MySqlNameForLog(table->strName), reason));
    }
    QString tableCollation;
    QString tableCharset;
    const bool tableCollationKnown = CollationOf(*this, table->nCollationId, &tableCollation, &tableCharset);

    QString text = QStringLiteral("\n\nDROP TABLE IF EXISTS ") + name + QStringLiteral(";\nCREATE TABLE ") + name
        + QStringLiteral(" (");
    QStringList lines;
    const QString definitionFile = theApp.m_nServerKind == 8
        ? QStringLiteral("mysql.ibd")
        : theApp.m_strDataFolder + table->strDatabase + QLatin1Char('/') + table->strName + QStringLiteral(".frm");
    // A collation id no server names (a damaged definition) leaves the table or the column to the
    // loading server's default, and the table's result says so.
    const auto unknownCollation = [&](quint64 id, const QString& of) {
        const QString reason = QStringLiteral("the collation id %1 of %2 is unknown; the loading server's default is used").arg(id).arg(of);
        ReportTableDamage(table, TableOutcome::Damaged, reason,
                          QStringLiteral("Table %1: %2 (%3)").arg(MySqlNameForLog(table->strName), reason, definitionFile));
    };
    if (table->nCollationId != 0 && !tableCollationKnown)
        unknownCollation(table->nCollationId, QStringLiteral("the table"));
    // A recovered expression goes into the statement only when it is one expression for every
    // reader of the script: the text written, trimmed; empty for one that is not, which stays out
    // and which the table's result names.
    // Its databases are named as the save writes them, or it stays out too.
    const auto writable = [&](const QString& expression, const QString& what) {
        if (expression.trimmed().isEmpty())
            return QString();
        QString why;
        const QString written = sqllex::WritableExpression(expression, sqllex::Characters::Unicode(), &why);
        QString reason;
        if (!why.isEmpty()) {
            reason = what + QStringLiteral(" left out: it ") + why;
        } else {
            const QString placed = TableExpressionQualifiers(written, &why);
            if (why.isEmpty())
                return placed.trimmed();
            reason = what + QStringLiteral(" left out: ") + why;
            if (theApp.m_nSaveTarget == kSaveServer)
                KeepLeftOutText(QStringLiteral("table %1: %2").arg(QuoteIdentifier(DecodeMySqlFileName(table->strName)), reason), written,
                                KeptNames::AsInFolder);
        }
        ++m_nScriptFailures;
        ReportTableDamage(table, TableOutcome::Damaged, reason,
                          QStringLiteral("Table %1: %2 (%3)").arg(MySqlNameForLog(table->strName), reason, definitionFile));
        return QString();
    };
    m_arrColWithType.clear();
    for (const ColumnInformation* col = table->pFirstColumn.get(); col; col = col->pNext.get()) {
        // A long UNIQUE key's hash, and the period columns WITH SYSTEM VERSIONING makes: the
        // loading server makes its own.
        if (col->nInvisible == 3 || (versioned && IsImplicitPeriodColumn(*col)))
            continue;
        m_arrColWithType.append({col->strName, col->strTypeName});
        QString line = QStringLiteral("\n  ") + QuoteIdentifier(col->strName) + QLatin1Char(' ') + TypeText(*col);
        const values::MemberBytes& members = col->valueBytes;
        for (qsizetype i = 0; i < members.bytes.size(); ++i) {
            if (members.asBytes[i] || !members.noCharacter[i])
                continue;
            // Bytes no server keeps in a column of the set, as a text value's: the member is its text.
            const QString reason = QStringLiteral("members of column %1 hold bytes that are not valid %2; each was replaced by U+FFFD")
                                       .arg(QuoteIdentifier(col->strName),
                                            members.set ? QString::fromLatin1(members.set->name) : QStringLiteral("UTF-8"));
            ReportTableDamage(table, TableOutcome::Damaged, reason,
                              QStringLiteral("Table %1: %2 (%3)").arg(MySqlNameForLog(table->strName), reason, definitionFile));
            break;
        }
        if (versioned && col->nPeriod) {
            line += col->nPeriod == 1 ? QStringLiteral(" GENERATED ALWAYS AS ROW START") : QStringLiteral(" GENERATED ALWAYS AS ROW END");
            if (col->nInvisible == 1)
                line += QStringLiteral(" INVISIBLE");
            if (!col->strComment.isEmpty())
                line += QStringLiteral(" COMMENT ") + QuoteStringToken(col->strComment);
            lines.append(line);
            continue;
        }
        // MariaDB keeps the column's values compressed; a MySQL server reads past the comment.
        if (col->bCompressed)
            line += QStringLiteral(" /*M!100301 COMPRESSED*/");
        if (col->strSign == QLatin1String("unsigned") || col->strSign == QLatin1String("unsigned zerofill"))
            line += QLatin1Char(' ') + col->strSign;
        if (IsCharacterType(col->strTypeName) && col->nCollationId != 0
            && (!tableCollationKnown || col->nCollationId != table->nCollationId)) {
            QString collation;
            QString charset;
            if (CollationOf(*this, col->nCollationId, &collation, &charset))
                line += QStringLiteral(" CHARACTER SET ") + charset + QStringLiteral(" COLLATE ") + collation;
            else if (col->nCollationId != table->nCollationId)
                unknownCollation(col->nCollationId, QStringLiteral("column ") + QuoteIdentifier(col->strName));
        }
        const bool stored = col->bStoredGenerated != 0;
        const QString columnName = QuoteIdentifier(col->strName);
        const QString generated = writable(col->strGenerated, QStringLiteral("the generation expression of column ") + columnName);
        if (!generated.isEmpty()) {
            // A generated column takes no NULL, DEFAULT or AUTO_INCREMENT.
            line += QStringLiteral(" GENERATED ALWAYS AS (") + generated
                + (stored ? QStringLiteral(") STORED") : QStringLiteral(") VIRTUAL"));
        } else {
            line += col->strNull == QLatin1String("null") ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
            if (col->bAutoIncrement && !table->arrKeys.isEmpty())
                line += QStringLiteral(" AUTO_INCREMENT");
            const QString expression
                = col->nDefaultKind == 3 ? writable(col->strDefault, QStringLiteral("the default of column ") + columnName) : QString();
            line += DefaultClause(*col, expression);
            static const QRegularExpression onUpdate(QStringLiteral("^current_timestamp(\\(\\d?\\))?$"),
                                                     QRegularExpression::CaseInsensitiveOption);
            const QString update = col->strOnUpdate.trimmed();
            if (onUpdate.match(update).hasMatch())
                line += QStringLiteral(" ON UPDATE ") + update;
        }
        if (versioned && col->bWithoutVersioning)
            line += QStringLiteral(" WITHOUT SYSTEM VERSIONING");
        if (col->nSrsId)
            line += QStringLiteral(" /*!80003 SRID %1 */").arg(col->nSrsId);
        if (col->nInvisible == 1)
            line += QStringLiteral(" INVISIBLE");
        const QString check = writable(col->strCheck, QStringLiteral("the check of column ") + columnName);
        if (!check.isEmpty())
            line += QStringLiteral(" CHECK (") + check + QLatin1Char(')');
        if (!col->strComment.isEmpty())
            line += QStringLiteral(" COMMENT ") + QuoteStringToken(col->strComment);
        lines.append(line);
    }
    for (const KeyGroup& key : GroupKeys(*table)) {
        const QString clause = KeyClause(*table, key, versioned);
        if (!clause.isEmpty())
            lines.append(QStringLiteral("\n  ") + clause);
    }
    if (versioned) {
        QStringList period(2);
        for (const ColumnInformation* col = table->pFirstColumn.get(); col; col = col->pNext.get())
            if (col->nPeriod && !IsImplicitPeriodColumn(*col))
                period[col->nPeriod - 1] = QuoteIdentifier(col->strName);
        if (!period[0].isEmpty() && !period[1].isEmpty())
            lines.append(QStringLiteral("\n  PERIOD FOR SYSTEM_TIME (%1, %2)").arg(period[0], period[1]));
    }
    for (qsizetype i = 0; i < table->arrCheckExprs.size(); ++i) {
        const QString checkName = table->arrCheckNames.value(i);
        const QString what = QStringLiteral("the check ") + (checkName.isEmpty() ? QString::number(i + 1) : QuoteIdentifier(checkName));
        const QString expression = writable(table->arrCheckExprs[i], what);
        if (expression.isEmpty())
            continue;
        const QString check = (checkName.isEmpty() ? QString() : QStringLiteral("CONSTRAINT ") + QuoteIdentifier(checkName) + QLatin1Char(' '))
            + QStringLiteral("CHECK (") + expression + QLatin1Char(')');
        if (table->arrCheckNotEnforced.value(i)) {
            // The server held rows this check would refuse: it stays in the script as a comment,
            // beside the line before it, so that loading the rows cannot fail on it.
            if (check.contains(QLatin1String("*/")) || lines.isEmpty()) {
                LogMessage(QStringLiteral("Table %1: the check %2, which the server did not enforce, left out")
                               .arg(MySqlNameForLog(table->strName), check));
                continue;
            }
            lines.last() += QStringLiteral(" /* ") + check + QStringLiteral(" NOT ENFORCED */");
            continue;
        }
        lines.append(QStringLiteral("\n  ") + check);
    }
    m_arrColWithType.clear();
    text += lines.join(QLatin1Char(','));
    text += QStringLiteral("\n )");
    if (!table->strTablespace.isEmpty())
        text += QStringLiteral("/*!50100 TABLESPACE ") + QuoteIdentifier(table->strTablespace) + QStringLiteral(" */ ");
    QString engine = EngineName(table->strEngineName);
    if (engine.isEmpty())
        engine = EngineName(table->strEngine);
    if (!engine.isEmpty())
        text += QStringLiteral("ENGINE=") + engine;
    if (tableCollationKnown)
        text += QStringLiteral(" DEFAULT CHARSET=") + tableCharset + QStringLiteral(" COLLATE=") + tableCollation;
    static const char* const kRowFormats[] = {"", "FIXED", "DYNAMIC", "COMPRESSED", "REDUNDANT", "COMPACT", "PAGE"};
    const int rowFormat = table->nRowFormat ? table->nRowFormat : (table->bDynamicRowFormat ? 2 : 0);
    if (rowFormat > 0 && rowFormat < 7)
        text += QStringLiteral(" ROW_FORMAT=") + QLatin1String(kRowFormats[rowFormat]);
    if (table->nMaxRows)
        text += QStringLiteral(" MAX_ROWS=%1").arg(table->nMaxRows);
    if (table->nMinRows)
        text += QStringLiteral(" MIN_ROWS=%1").arg(table->nMinRows);
    if (table->nAvgRowLength)
        text += QStringLiteral(" AVG_ROW_LENGTH=%1").arg(table->nAvgRowLength);
    if (table->nKeyBlockSize)
        text += QStringLiteral(" KEY_BLOCK_SIZE=%1").arg(table->nKeyBlockSize);
    text += CreateOptionsText(table->nCreateOptions);
    const QString& tableComment = table->strComment;
    if (!tableComment.isEmpty())
        text += QStringLiteral(" COMMENT=") + QuoteStringToken(tableComment);
    if (versioned)
        text += QStringLiteral(" WITH SYSTEM VERSIONING");
    // A server without sequences refuses the table rather than make a plain one.
    if (table->bSequence)
        text += QStringLiteral(" SEQUENCE=1");
    const QString partitions = writable(table->strPartitionText, QStringLiteral("the partition clause"));
    if (!partitions.isEmpty())
        text += QLatin1Char('\n') + partitions;
    text += QStringLiteral(";\n");
    return text;
}

QString MySqlRepair::TableExpressionQualifiers(const QString& text, QString* why)
{
    if (!m_pCurrentDatabase)
        return text;
    if (theApp.m_nSaveTarget != kSaveServer)
        return ScriptSqlQualifiers(m_pCurrentDatabase, text, {}, why);
    const qualifiers::Rewritten rewritten = qualifiers::AsWritten(text, sqllex::Characters::Unicode(), SavedDatabasesFor(m_pCurrentDatabase));
    *why = rewritten.why;
    return rewritten.text;
}

bool MySqlRepair::WriteTableSchemaScript(MySqlInfo* database)
{
    CloseScriptFile();
    TableInformation* table = nullptr;
    for (const auto& candidate : database->listTables) {
        if (candidate.get() == m_pScriptTable) {
            table = candidate.get();
            break;
        }
    }
    if (!table) {
        for (const auto& candidate : database->listTables) {
            if (DecodeMySqlFileName(candidate->strName) == m_strCurrentTable) {
                table = candidate.get();
                break;
            }
        }
    }
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart,
                          platform::LPARAM(database->listTables.size()));
    if (!table || theApp.m_bStopRequested)
        return true;
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
    // A table without columns has no definition that a server would take: it gets no file, and
    // the row writer reports it as corrupted.
    if (!table->pFirstColumn)
        return true;

    const QString folder = ScriptFolderPath();
    if (folder.isEmpty())
        return true;
    const QString path = folder + QLatin1Char('/') + ScriptTableFileName(table);
    m_nRecordCount = 0;
    if (!OpenScriptFile(path))
        return true;
    LogScriptSqlRename(table, QFileInfo(path).fileName());
    const QString sqlDatabase = ScriptSqlDatabaseName(m_strCurrentDatabase);
    const QString sqlTable = ScriptSqlTableName(m_strCurrentDatabase, table);
    // Said now, not only when a server refuses the script: the script holds the rows, and what
    // keeps them from a server is the name. The completion counts such a table as not saved, since
    // a load leaves none.
    const QString shownTable = QuoteIdentifier(MySqlNameForLog(table->strName));
    table->bNameRefused = !scripttext::NameServerRefuses(sqlTable).isEmpty() || !scripttext::NameServerRefuses(sqlDatabase).isEmpty();
    if (const QString why = scripttext::NameServerRefuses(sqlTable); !why.isEmpty()) {
        const QString reason = QStringLiteral("a server cannot create a table of this name (it %1)").arg(why);
        ReportTableDamage(table, TableOutcome::Damaged, reason,
                          QStringLiteral("Table %1: %2; written to %3").arg(shownTable, reason, path));
    }
    if (const QString why = scripttext::NameServerRefuses(sqlDatabase); !why.isEmpty()) {
        const QString reason = QStringLiteral("a server cannot create its database %1 (the name %2)")
                                   .arg(QuoteIdentifier(MySqlNameForLog(m_strCurrentDatabase)), why);
        ReportTableDamage(table, TableOutcome::Damaged, reason,
                          QStringLiteral("Table %1: %2; written to %3").arg(shownTable, reason, path));
    }
    m_strScriptText = scripttext::OpeningLines(sqlDatabase);
    m_bScriptFooterDue = true;
    m_strScriptText += BuildCreateTableText(table, sqlTable);
    m_bScriptInsertsHistory = RebuildsVersioning(table);
    if (m_bScriptInsertsHistory)
        m_strScriptText += QStringLiteral("-- Its rows hold the table's history, which MariaDB 10.11 and later take as such.\n"
                                          "SET @OLD_SYSTEM_VERSIONING_INSERT_HISTORY=@@SYSTEM_VERSIONING_INSERT_HISTORY, "
                                          "SYSTEM_VERSIONING_INSERT_HISTORY=1;\n");
    if (WriteScriptText(m_strScriptText)) {
        table->bCreated = 1;
        // A MySQL folder's script is for MariaDB too; a MariaDB folder has no set MariaDB lacks.
        if (const QString lacks = WhyMariaDbCannotMakeTable(table); !lacks.isEmpty()) {
            const QString why = QStringLiteral("MariaDB cannot make it: ") + lacks;
            LogMessage(QStringLiteral("Table %1: %2; a load into MariaDB makes nothing of its file").arg(shownTable, why));
            database->listMadeByOneKind.append({QStringLiteral("table ") + DecodeMySqlFileName(table->strName), why});
        } else if (theApp.m_nServerKind == 8 || !theApp.m_bSourceMariaDb) {
            NoteCollationsMariaDbLacks(database, QStringLiteral("table ") + DecodeMySqlFileName(table->strName),
                                       TableCollationsMariaDbLacks(table));
        }
    }
    m_strScriptText.clear();
    return true;
}
