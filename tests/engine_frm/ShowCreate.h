/*
 * ShowCreateLines walks the column list, then the key parts grouped into keys, then the named
 * checks, formatting types and defaults through TypeText and DefaultText. ServerLines trims the
 * server's own text to the same set of lines, so the two lists compare line by line.
 * ReadShowCreateFile loads stored name and text pairs for comparisons made without a server.
 */
#pragma once
// Test helper: the column and key lines of MariaDB's SHOW CREATE TABLE, rebuilt from the engine's
// records, so that a recovered definition can be compared with what the server itself printed.
// Character-set clauses are left out (the caller strips them from the server's text too).

#include "engine/Records.h"

#include <QString>
#include <QStringList>
#include <QFile>
#include <QRegularExpression>

#include <QFile>


namespace frmtest {

namespace detail {

// Backquotes the name and doubles any backquote inside, so a`b becomes `a``b`.
inline QString Q(const QString& name) { return QLatin1Char('`') + QString(name).replace(QLatin1String("`"), QLatin1String("``")) + QLatin1Char('`'); }

// Quote, backslash, NUL, newline and CR are escaped, so the record back\slash prints as
// 'back\\slash'.
inline QString Lit(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\''))
            out += QLatin1String("''");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QChar(0))
            out += QLatin1String("\\0");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Type codes whose literal defaults print without quotes, such as t_int.a's -128.
inline bool IsNumeric(quint8 code)
{
    switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 13: case 246: return true;
    default: return false;
    }
}

inline QString TypeText(const ColumnInformation& c)
{
    const quint8 t = c.nTypeCode;
    QString s = c.strTypeName;
    switch (t) {
    case 1: case 2: case 3: case 8: case 9: case 16: case 13:
        s += QStringLiteral("(%1)").arg(c.nLength);
        break;
    case 246: case 0:
        s += QStringLiteral("(%1,%2)").arg(c.nLength).arg(c.nDecimals);
        break;
    case 4: case 5:
        // With decimals of 31 or more, no (M,D) suffix is printed.
        if (c.nDecimals < 31)
            s += QStringLiteral("(%1,%2)").arg(c.nLength).arg(c.nDecimals);
        break;
    case 11: case 12: case 7: case 17: case 18: case 19:
        // Only a nonzero fractional precision prints, for example decimals 3 gives "(3)".
        if (c.nDecimals > 0)
            s += QStringLiteral("(%1)").arg(c.nDecimals);
        break;
    case 15: case 253: case 254: case 161: case 162: {
        static const QStringList kPlain = {QStringLiteral("char"), QStringLiteral("varchar"), QStringLiteral("binary"),
                                           QStringLiteral("varbinary")};
        if (kPlain.contains(c.strTypeName))  // data-type plugins (inet6, ...) show no length
            s += QStringLiteral("(%1)").arg(c.nLength);
        break;
    }
    case 247: case 248: {
        QStringList v;
        // Each ENUM or SET value is quoted through Lit and joined without spaces.
        for (const QString& x : c.arrValues)
            v.append(Lit(x));
        s += QLatin1Char('(') + v.join(QLatin1Char(',')) + QLatin1Char(')');
        break;
    }
    default:
        break;
    }
    // The sign word is appended unless it is empty or "signed", giving for example "... unsigned".
    if (!c.strSign.isEmpty() && c.strSign != QLatin1String("signed"))
        s += QLatin1Char(' ') + c.strSign;
    return s;
}

inline QString DefaultText(const ColumnInformation& c)
{
    // Kind 0 yields an empty string, which the caller never prints.
    switch (c.nDefaultKind) {
    case 1: return QStringLiteral("NULL");
    case 2:
        if (IsNumeric(c.nTypeCode))
            return c.strDefault;
        return Lit(c.strDefault);
    case 3: {
        // Lowercased, with "()" added when missing: CURRENT_TIMESTAMP becomes current_timestamp(),
        // while CURRENT_TIMESTAMP(3) becomes current_timestamp(3).
        if (c.strDefault.startsWith(QLatin1String("CURRENT_TIMESTAMP"))) {
            QString d = c.strDefault.toLower();
            return d.endsWith(QLatin1Char(')')) ? d : d + QLatin1String("()");
        }
        // MariaDB writes an expression in parentheses unless it is a literal or a function call.
        static const QRegularExpression bare(QStringLiteral("^(b'[01]*'|'.*'|-?[0-9.]+|[a-z_0-9]+\\(.*\\))$"));
        // Bit literals, quoted strings, numbers and lowercase calls stay bare; "`a` + 1" becomes
        // "(`a` + 1)".
        return bare.match(c.strDefault).hasMatch() ? c.strDefault : QLatin1Char('(') + c.strDefault + QLatin1Char(')');
    }
    default: return {};
    }
}

} // namespace detail
using namespace detail;

// mysqlStyle: MySQL 5.x writes no DEFAULT NULL for TEXT and BLOB columns and quotes every default.
inline QStringList ShowCreateLines(const TableInformation& table, bool mysqlStyle = false)
{
    QStringList lines;
    std::vector<const ColumnInformation*> cols;
    // Pointers are collected in list order so key parts can reach a column by its 1-based ordinal.
    for (const ColumnInformation* c = table.pFirstColumn.get(); c; c = c->pNext.get())
        cols.push_back(c);
    for (const ColumnInformation* c : cols) {
        if (c->nInvisible >= 2)
            continue;  // columns the server made for itself are not shown
        QString s = QStringLiteral("  ") + Q(c->strName) + QLatin1Char(' ') + TypeText(*c);
        if (c->bCompressed)
            s += QStringLiteral(" /*M!100301 COMPRESSED*/");
        const bool nullable = c->strNull == QLatin1String("null");
        // A generated column prints only its expression and STORED or VIRTUAL, with no NULL,
        // DEFAULT, ON UPDATE or AUTO_INCREMENT clause.
        if (!c->strGenerated.isEmpty()) {
            s += QStringLiteral(" GENERATED ALWAYS AS (") + c->strGenerated +
                 (c->bStoredGenerated ? QStringLiteral(") STORED") : QStringLiteral(") VIRTUAL"));
        } else {
            if (c->nInvisible == 1)
                s += QStringLiteral(" INVISIBLE");
            if (!nullable)
                s += QStringLiteral(" NOT NULL");
            else if (c->nTypeCode == 7 || c->nTypeCode == 17)
                s += QStringLiteral(" NULL");
            QString d = DefaultText(*c);
            // The server prints defaults through utf8mb3: characters beyond the BMP become "?".
            for (int k = 0; k < d.size(); ++k)
                if (d[k].isHighSurrogate() && k + 1 < d.size()) {
                    // A surrogate pair is two UTF-16 units, replaced here by a single '?'.
                    d.replace(k, 2, QLatin1Char('?'));
                }
            const bool blobKind = (c->nTypeCode >= 249 && c->nTypeCode <= 252) || (c->nTypeCode >= 163 && c->nTypeCode <= 166);
            // In MySQL style a literal is always quoted, an expression is printed raw, and
            // blob-kind defaults are left out.
            if (mysqlStyle && c->nDefaultKind == 2)
                d = Lit(c->strDefault);
            if (mysqlStyle && c->nDefaultKind == 3)
                d = c->strDefault;
            if (c->nDefaultKind != 0 && !(mysqlStyle && blobKind))
                s += QStringLiteral(" DEFAULT ") + d;
            if (!c->strOnUpdate.isEmpty() && mysqlStyle) {
                s += QStringLiteral(" ON UPDATE ") + c->strOnUpdate;
            } else if (!c->strOnUpdate.isEmpty()) {
                QString u = c->strOnUpdate.toLower();
                // The ON UPDATE text is lowercased and completed with "()" the same way as a
                // CURRENT_TIMESTAMP default.
                s += QStringLiteral(" ON UPDATE ") + (u.endsWith(QLatin1Char(')')) ? u : u + QLatin1String("()"));
            }
            if (c->bAutoIncrement)
                s += QStringLiteral(" AUTO_INCREMENT");
        }
        if (!c->strComment.isEmpty())
            s += QStringLiteral(" COMMENT ") + Lit(c->strComment);
        if (!c->strCheck.isEmpty())
            s += QStringLiteral(" CHECK (") + c->strCheck + QLatin1Char(')');
        lines.append(s);
    }
    int i = 0;
    int keyNo = 0;
    while (i < table.arrKeys.size()) {
        const KeysInformation& first = table.arrKeys[i];
        // The first part gives the key's part count, at least 1 so the loop always advances; with
        // parts PRIMARY(1) and ut(2), keyNo 1 covers entries 1 and 2.
        const int n = qMax<int>(1, first.nKeyPartCount);
        QStringList parts;
        for (int j = i; j < i + n && j < table.arrKeys.size(); ++j) {
            const KeysInformation& k = table.arrKeys[j];
            // An ordinal outside the column list prints as "?".
            const ColumnInformation* c = k.nColumnOrdinal >= 1 && k.nColumnOrdinal <= cols.size() ? cols[k.nColumnOrdinal - 1] : nullptr;
            QString p = c ? Q(c->strName) : QStringLiteral("?");
            if (k.bPrefixable)
                p += QStringLiteral("(%1)").arg(k.nPrefixLength);
            parts.append(p);
        }
        // value() returns an empty name when arrKeyNames is short, so the key line is still built.
        const QString name = table.arrKeyNames.value(keyNo);
        QString s;
        if (first.strKeyType == QLatin1String("Primary Key"))
            s = QStringLiteral("  PRIMARY KEY");
        else if (first.strKeyType == QLatin1String("Unique Key"))
            s = QStringLiteral("  UNIQUE KEY ") + Q(name);
        else if (first.strKeyType == QLatin1String("FULLTEXT Key"))
            s = QStringLiteral("  FULLTEXT KEY ") + Q(name);
        else if (first.strKeyType == QLatin1String("SPATIAL Key"))
            s = QStringLiteral("  SPATIAL KEY ") + Q(name);
        else
            s = QStringLiteral("  KEY ") + Q(name);
        s += QStringLiteral(" (") + parts.join(QLatin1Char(',')) + QLatin1Char(')');
        // Algorithm 1 prints USING BTREE, 3 and 5 print USING HASH, and every other value prints
        // nothing.
        if (first.nAlgorithm == 1)
            s += QStringLiteral(" USING BTREE");
        else if (first.nAlgorithm == 3 || first.nAlgorithm == 5)
            s += QStringLiteral(" USING HASH");
        if (!first.strComment.isEmpty())
            s += QStringLiteral(" COMMENT ") + Lit(first.strComment);
        if (first.bIgnored)
            s += QStringLiteral(" IGNORED");
        lines.append(s);
        i += n;
        ++keyNo;
    }
    for (int c = 0; c < table.arrCheckNames.size(); ++c)
        lines.append(QStringLiteral("  CONSTRAINT ") + Q(table.arrCheckNames[c]) + QStringLiteral(" CHECK (") +
                     table.arrCheckExprs.value(c) + QLatin1Char(')'));
    // Every line but the last gets a comma, matching the server's layout.
    for (int k = 0; k + 1 < lines.size(); ++k)
        lines[k] += QLatin1Char(',');
    return lines;
}

inline QStringList ServerLines(const QString& showCreate)
{
    QStringList all = showCreate.split(QLatin1Char('\n'));
    QStringList out;
    static const QRegularExpression charset(QStringLiteral(" CHARACTER SET \\w+| COLLATE \\w+"));
    // Index 0 is the CREATE TABLE header, and the first line starting with ')' ends the body.
    for (int i = 1; i < all.size(); ++i) {
        if (all[i].startsWith(QLatin1Char(')')))
            break;
        if (all[i].trimmed().startsWith(QLatin1String("CONSTRAINT")) && all[i].contains(QLatin1String("FOREIGN KEY")))
            continue;  // foreign keys live in the InnoDB dictionary, not in the .frm
        QString line = all[i];
        // Removes each CHARACTER SET and COLLATE clause wherever it appears in the line.
        line.remove(charset);
        out.append(line);
    }
    // A foreign-key line left out may have been the one that ended without a comma.
    if (!out.isEmpty() && out.last().endsWith(QLatin1Char(',')))
        out.last().chop(1);
    return out;
}

inline QList<QPair<QString, QString>> ReadShowCreateFile(const QString& path)
{
    QList<QPair<QString, QString>> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Each line is name, tab, text; lines without a tab are skipped, and a literal \n in the text
    // becomes a newline. A file that cannot be opened yields an empty list.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        QString text = line.mid(tab + 1);
        text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        out.append({line.left(tab), text});
    }
    return out;
}

} // namespace frmtest
