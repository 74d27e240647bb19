/*
 * Builds table records in memory for script-writer tests, without reading a data folder. AddTable
 * appends a table to a database and returns it, so columns and keys go onto that returned record;
 * AddColumn fills one column from a Col and derives its default kind last; AddKey appends one
 * key's parts and then its name. NormalizedCreateTable and ReadText read written scripts back for
 * comparison.
 */
#pragma once
// Hand-built table records and a recording main window for the script writer's tests.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/MySqlRepair.h"
#include "tests/support/RecordingWindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace scripttest {

// A field left out gives a nullable column with no length, default text, comment, values or
// collation.
struct Col {
    const char* name;
    const char* type;
    quint16 length = 0;
    quint16 decimals = 0;
    const char* sign = "";
    bool nullable = true;
    const char* defaultText = "";
    quint8 packHigh = 0;  // 0x40: no default
    QStringList values = {};
    const char* comment = "";
    bool autoIncrement = false;
    quint64 collation = 0;
};

// What the definitions reader gives for the default text of c: its kind, its value and its
// ON UPDATE part apart.
inline void SetDefaultKind(ColumnInformation* col, const Col& c)
{
    QString d = col->strDefault;
    // 11 is the length of " ON UPDATE ", so "CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP" splits
    // into a default and an on-update part, both "CURRENT_TIMESTAMP".
    const qsizetype onUpdate = d.indexOf(QStringLiteral(" ON UPDATE "), 0, Qt::CaseInsensitive);
    if (onUpdate >= 0) {
        col->strOnUpdate = d.mid(onUpdate + 11).trimmed();
        d = d.left(onUpdate).trimmed();
        col->strDefault = d;
    }
    const QString t = col->strTypeName;
    const bool stringType = t == QLatin1String("char") || t == QLatin1String("varchar") || t == QLatin1String("binary")
        || t == QLatin1String("varbinary") || t == QLatin1String("enum") || t == QLatin1String("set");
    // A lowercase "null" counts as NULL only for decimal; an empty default on a string type counts
    // as an empty literal (kind 2) unless packHigh has bit 0x40.
    if (d == QLatin1String("NULL") || (d == QLatin1String("null") && t == QLatin1String("decimal")))
        col->nDefaultKind = 1;
    else if (d.isEmpty())
        col->nDefaultKind = (stringType && !(c.packHigh & 0x40)) ? 2 : 0;
    else if (d.startsWith(QLatin1String("current_timestamp"), Qt::CaseInsensitive)
             || (t == QLatin1String("bit") && d.startsWith(QLatin1String("b'"))))
        col->nDefaultKind = 3;
    else
        col->nDefaultKind = 2;
    // Auto-increment overrides whatever kind was derived above, so this check must stay last.
    if (col->bAutoIncrement)
        col->nDefaultKind = 0;
}

inline ColumnInformation* AddColumn(TableInformation& table, const Col& c)
{
    table.AddColumn();
    ColumnInformation* col = table.pLastColumn;
    col->strName = QString::fromUtf8(c.name);
    col->strTypeName = QString::fromUtf8(c.type);
    col->nLength = c.length;
    col->nDecimals = c.decimals;
    col->strSign = QString::fromUtf8(c.sign);
    col->strNull = c.nullable ? QStringLiteral("null") : QStringLiteral("not null");
    col->strDefault = QString::fromUtf8(c.defaultText);
    // The 0x80 bit is set from nullable on top of whatever packHigh holds.
    col->nPackFlagHigh = quint8(c.packHigh | (c.nullable ? 0x80 : 0));
    col->arrValues = c.values;
    col->strComment = QString::fromUtf8(c.comment);
    col->nCommentLength = quint8(col->strComment.toUtf8().size());
    col->bAutoIncrement = c.autoIncrement;
    col->nCollationId = c.collation;
    col->nCollation = quint8(c.collation);
    // The count is raised before it is copied, so ordinals start at 1 and match the ordinals
    // AddKey expects.
    table.nColumnCount++;
    col->nOrdinal = table.nColumnCount;
    SetDefaultKind(col, c);
    return col;
}

// One key: its kind, name and (ordinal, prefix) parts.
inline void AddKey(TableInformation& table, const char* kind, const char* name,
                   std::initializer_list<std::pair<int, int>> parts)
{
    bool first = true;
    for (auto [ordinal, prefix] : parts) {
        KeysInformation part;
        part.nColumnOrdinal = quint8(ordinal);
        // Only a key's first part carries its part count: parts {(1,0),(2,10)} give counts 2 and
        // 0.
        part.nKeyPartCount = first ? quint8(parts.size()) : 0;
        part.strKeyType = QString::fromUtf8(kind);
        part.nPrefixLength = quint16(prefix);
        table.arrKeys.append(part);
        first = false;
    }
    // Exactly one name is added per key, whatever the number of parts.
    table.arrKeyNames.append(QString::fromUtf8(name));
}

inline TableInformation* AddTable(MySqlInfo& db, const QString& storedName, const char* engine = "innodb")
{
    auto table = std::make_unique<TableInformation>();
    table->strName = storedName;
    table->strEngine = QString::fromUtf8(engine);
    table->strDatabase = db.strName;
    db.listTables.push_back(std::move(table));
    return db.listTables.back().get();
}

using testsupport::RecordingWindow;

// SHOW CREATE TABLE up to formatting: no AUTO_INCREMENT counter, constraints in name order.
inline QString NormalizedCreateTable(QString text)
{
    text.remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=\\d+")));
    QStringList constraints;
    QStringList rest;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Dropping each trailing comma lets a constraint line compare equal whether or not it was
        // last before sorting.
        if (line.endsWith(QLatin1Char(',')))
            line.chop(1);
        (line.trimmed().startsWith(QLatin1String("CONSTRAINT")) ? constraints : rest).append(line);
    }
    constraints.sort();
    // Sorted constraint lines always go after every other line.
    return (rest + constraints).join(QLatin1Char('\n'));
}

inline QString ReadText(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty text, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace scripttest
