#include "sqlout/ScriptText.h"

#include "engine/Records.h"
#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "platform/Paths.h"

#include <QCryptographicHash>

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

namespace scripttext {

// The client (mariadb, mysql) splits a file into statements in its own character set, which an
// option file or --default-character-set may make sjis, cp932, gbk, big5 or gb18030: there a byte
// 0x5C (backslash) or 0x60 (backquote) after a byte of 0x80 and above is the second byte of one
// character, so a string or a quoted name of UTF-8 text would end elsewhere for the client than
// for the server (SET NAMES changes the server's reading, not the client's). Its charset command
// switches it to utf8mb4 for the rest of the input; it runs the command inside an executable
// comment, in binary mode too, and sends the rest of the comment on as an empty statement. The
// line is ASCII, so every character set reads it alike, and a server skips the comment: MariaDB
// runs none of /*!50700 to /*!99999, MySQL only those up to its own version, which is lower.
const char kClientCharsetLine[] = "/*!99999 \\C utf8mb4 */;\n";

QString OpeningLines(const QString& databaseName)
{
    const QString db = QuoteIdentifier(databaseName);
    return QLatin1String(kClientCharsetLine)
        + QStringLiteral("SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT;\n"
                          "SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS;\n"
                          "SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION;\n"
                          "SET NAMES utf8mb4;\n"
                          "SET @OLD_TIME_ZONE=@@TIME_ZONE;\n"
                          "SET TIME_ZONE='+00:00';\n"
                          "SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0;\n"
                          "SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0;\n"
                          "SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n")
        + QStringLiteral("\nCREATE  DATABASE IF NOT EXISTS\t") + db + QStringLiteral(" ;")
        + QStringLiteral("\n use\t") + db + QStringLiteral(" ;\n");
}

QString SqlFileName(const QString& base)
{
    constexpr qsizetype kMaxFileNameBytes = 255;
    QString name = platform::SafeFileName(base);
    if ((name + QStringLiteral(".sql")).toUtf8().size() <= kMaxFileNameBytes)
        return name + QStringLiteral(".sql");
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(base.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    while (!name.isEmpty() && (name + QLatin1Char('~') + digest + QStringLiteral(".sql")).toUtf8().size() > kMaxFileNameBytes)
        name.chop(1);
    return name + QLatin1Char('~') + digest + QStringLiteral(".sql");
}

QString NameServerRefuses(const QString& name)
{
    constexpr qsizetype kMaxNameCharacters = 64;
    if (name.toUcs4().size() > kMaxNameCharacters)
        return QStringLiteral("is longer than %1 characters").arg(kMaxNameCharacters);
    if (name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("ends in a space");
    if (name.contains(QChar(0)))
        return QStringLiteral("holds a NUL");
    // A server takes the prefix for the mark of a folder or file name kept from before MySQL 5.1,
    // and creates no name that begins with it.
    if (name.startsWith(QLatin1String("#mysql50#")))
        return QStringLiteral("begins with #mysql50#, which a server reads as the mark of a name kept from before MySQL 5.1");
    return {};
}

QString ClosingLines()
{
    return QStringLiteral("\n\nSET SQL_MODE=@OLD_SQL_MODE;\n"
                          "SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS;\n"
                          "SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS;\n"
                          "SET TIME_ZONE=@OLD_TIME_ZONE;\n"
                          "SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT;\n"
                          "SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS;\n"
                          "SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION;\n");
}

QString CommentLine(QString text)
{
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return QStringLiteral("-- ") + text + QLatin1Char('\n');
}

QString Delimited(const QString& statement)
{
    QString delimiter;
    for (const char* candidate : {"$$", ";;", "//", "$$$$", "%%"}) {
        if (!statement.contains(QLatin1String(candidate))) {
            delimiter = QLatin1String(candidate);
            break;
        }
    }
    if (delimiter.isEmpty())
        return {};
    // The statement's first line starts with the writer's own word, and its last ends with a
    // token of the statement, never inside a comment that would hide the delimiter.
    return QStringLiteral("\nDELIMITER ") + delimiter + QLatin1Char('\n') + statement + QLatin1Char(' ') + delimiter
        + QStringLiteral("\ndelimiter ;");
}

QString TriggerScriptText(const QString& statement, const sqllex::SqlMode& mode)
{
    QString text = Delimited(statement);
    if (!text.isEmpty() && mode.Known())
        text = QStringLiteral("\nSET SESSION SQL_MODE=%1;").arg(mode.Value()) + text
            + QStringLiteral("\nSET SESSION SQL_MODE='NO_AUTO_VALUE_ON_ZERO';");
    return text;
}

namespace {

// The start of a compound statement whose refusal the client shows as a result, named label.
QString RefusalShown(const QString& label)
{
    // The handler's variable lives in the handler's own block: the statements cannot see it.
    return QStringLiteral("BEGIN NOT ATOMIC DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN DECLARE refusal TEXT; "
                          "GET DIAGNOSTICS CONDITION 1 refusal = MESSAGE_TEXT; SELECT refusal AS %1; END;\n")
        .arg(QuoteIdentifier(label + QStringLiteral(" not created")));
}

} // namespace

QString GuardedStatement(const QString& statement, const QString& label)
{
    return Delimited(RefusalShown(label) + statement + QStringLiteral(";\nEND"));
}

QString GuardedTriggerText(const QString& statement, const sqllex::SqlMode& mode, const QString& label)
{
    // A string that holds no backslash ends at the same quote, and holds the same text, in every
    // SQL mode and for every client character set; any other is given by its bytes.
    const bool plain = !statement.contains(QLatin1Char('\\')) && !statement.contains(QChar(0));
    const QString text = plain ? QLatin1Char('\'') + QString(statement).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'')
                               : QStringLiteral("CONVERT(%1 USING utf8mb4)").arg(HexLiteral(statement.toUtf8()));
    // The block keeps the session's SQL mode and gives it back when it ends.
    QString block = RefusalShown(label);
    if (mode.Known())
        block += QStringLiteral("SET SESSION SQL_MODE=%1;\n").arg(mode.Value());
    return Delimited(block + QStringLiteral("EXECUTE IMMEDIATE ") + text + QStringLiteral(";\nEND"));
}

QByteArray UnescapeDefinitionValue(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            switch (e) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case '0': c = '\0'; break;
            case 'z': c = 26; break;
            default: c = e; break;
            }
        }
        out += c;
    }
    return out;
}

namespace {

// The definition files are key=value lines; a value ends at its line's end.
QList<QPair<QByteArray, QByteArray>> KeyValueLines(const QByteArray& bytes)
{
    QList<QPair<QByteArray, QByteArray>> lines;
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        QByteArray value = line.mid(eq + 1);
        if (value.endsWith('\r'))
            value.chop(1);
        lines.append({line.left(eq).trimmed(), value});
    }
    return lines;
}

QString Utf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// Quoted items of a list value: 'a' 'b' ... with backslash escapes inside.
QList<QByteArray> QuotedItems(const QByteArray& value)
{
    QList<QByteArray> items;
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (i < n) {
        while (i < n && value[i] != '\'')
            ++i;
        if (i >= n)
            break;
        ++i;
        QByteArray raw;
        bool closed = false;
        while (i < n) {
            const char c = value[i];
            if (c == '\\' && i + 1 < n) {
                raw += c;
                raw += value[i + 1];
                i += 2;
                continue;
            }
            if (c == '\'') {
                closed = true;
                ++i;
                break;
            }
            raw += c;
            ++i;
        }
        if (!closed)
            break;  // a cut item is not a statement
        items.append(UnescapeDefinitionValue(raw));
    }
    return items;
}

} // namespace

QList<FileTrigger> ParseTriggerFile(const QByteArray& bytes, bool withModes)
{
    QList<QByteArray> statements;
    QList<QByteArray> definers;
    QList<QByteArray> charsets;
    for (const auto& [key, value] : KeyValueLines(bytes)) {
        if (key == "triggers")
            statements = QuotedItems(value);
        else if (key == "definers")
            definers = QuotedItems(value);
        else if (key == "client_cs_names")
            charsets = QuotedItems(value);
    }
    const QList<qint64> modes = withModes ? ParseTriggerSqlModes(bytes) : QList<qint64>();
    static const QRegularExpression withDefiner(QStringLiteral("^\\s*create\\s+definer\\s*="),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createWord(QStringLiteral("^\\s*create\\s+"),
                                               QRegularExpression::CaseInsensitiveOption);
    QList<FileTrigger> out;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        FileTrigger trigger;
        trigger.sqlMode.number = modes.value(i, -1);
        // The file keeps each statement in the character set of the client that sent it.
        QString text = ClientStatementText(statements[i], charsets.value(i), trigger.sqlMode.Lexing(), &trigger.unwritable)
                           .trimmed();
        if (text.isEmpty())
            continue;
        if (!withDefiner.match(text).hasMatch() && i < definers.size()) {
            // Old servers kept the definer apart from the statement: user@host.
            const QString definer = Utf8(definers[i]);
            const qsizetype at = definer.lastIndexOf(QLatin1Char('@'));
            const auto m = createWord.match(text);
            if (at > 0 && m.hasMatch())
                text = QStringLiteral("CREATE DEFINER=") + QuoteIdentifier(definer.left(at)) + QLatin1Char('@')
                    + QuoteIdentifier(definer.mid(at + 1)) + QLatin1Char(' ') + text.mid(m.capturedLength());
        }
        trigger.statement = text;
        out.append(trigger);
    }
    return out;
}

QList<qint64> ParseTriggerSqlModes(const QByteArray& bytes)
{
    QList<qint64> modes;
    for (const auto& [key, value] : KeyValueLines(bytes)) {
        if (key != "sql_modes")
            continue;
        for (const QByteArray& word : value.simplified().split(' ')) {
            bool ok = false;
            const qint64 mode = word.toLongLong(&ok);
            modes.append(ok && mode >= 0 ? mode : -1);
        }
    }
    return modes;
}

namespace {

bool IsNameChar(QChar c)
{
    return c.unicode() >= 0x80 || c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Calls use(name) for every name a view's text may use: each bare word and each quoted name
// (backquoted, or double-quoted as under ANSI_QUOTES). Single-quoted strings name nothing.
template <typename Use>
void ForEachName(const QString& text, Use use)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('`') || c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString name;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (text[j] == QLatin1Char('\\') && c != QLatin1Char('`') && j + 1 < n) {
                    name += text[++j];
                } else if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c)
                        name += text[++j];
                    else
                        break;
                } else {
                    name += text[j];
                }
            }
            if (c != QLatin1Char('\''))
                use(name);
            i = j + 1;
        } else if (IsNameChar(c)) {
            qsizetype j = i;
            while (j < n && IsNameChar(text[j]))
                ++j;
            use(text.mid(i, j - i));
            i = j;
        } else {
            ++i;
        }
    }
}

} // namespace

QList<QualifiedName> TablesRead(const QString& text)
{
    struct Piece {
        sqllex::Token token;
        QString name;  // an identifier's name, unquoted
    };
    QList<Piece> pieces;
    sqllex::Lexer lex(text, sqllex::Mode());
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next()) {
        QString name;
        if (t.kind == sqllex::Token::Identifier)
            name = text.mid(t.start + 1, t.end - t.start - 2).replace(QStringLiteral("``"), QStringLiteral("`"));
        pieces.append({t, name});
    }
    auto isIdentifier = [&](qsizetype i) { return i < pieces.size() && pieces[i].token.kind == sqllex::Token::Identifier; };
    auto isSymbol = [&](qsizetype i, char c) {
        return i < pieces.size() && pieces[i].token.kind == sqllex::Token::Symbol && text[pieces[i].token.start] == QLatin1Char(c);
    };
    // Names joined by dots, each chain by its first piece and length; the names that stand alone
    // are aliases (of a table, a derived table, a common table expression) or columns.
    QList<QPair<qsizetype, qsizetype>> chains;
    QSet<QString> alone;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!isIdentifier(i))
            continue;
        qsizetype length = 1;
        while (isSymbol(i + 2 * length - 1, '.') && isIdentifier(i + 2 * length))
            ++length;
        if (length == 1 && !isSymbol(i - 1, '.'))
            alone.insert(pieces[i].name.toCaseFolded());
        else if (length > 1)
            chains.append({i, length});
        i += 2 * (length - 1);
    }
    // A view's column is qualified by the view's name alone: `v`.`c`, beside `db`.`v`.
    QSet<QString> tables;
    for (const auto& [first, length] : chains)
        tables.insert(pieces[first + 2].name.toCaseFolded());
    QList<QualifiedName> read;
    for (const auto& [first, length] : chains) {
        const QString& database = pieces[first].name;
        const QString& name = pieces[first + 2].name;
        // `db`.`t`.`c` is a column of a table; `a`.`b` a table of a database, unless a is an
        // alias or a table named elsewhere (b is its column) or b is called (a stored function).
        if (length == 2
            && (alone.contains(database.toCaseFolded()) || tables.contains(database.toCaseFolded()) || isSymbol(first + 2 * length - 1, '(')))
            continue;
        if (std::none_of(read.cbegin(), read.cend(), [&](const QualifiedName& q) { return q.database == database && q.name == name; }))
            read.append({database, name});
    }
    return read;
}

QSet<QString> NamesUsed(const QString& text)
{
    QSet<QString> names;
    ForEachName(text, [&](const QString& name) { names.insert(name.toCaseFolded()); });
    return names;
}

QList<qsizetype> ViewCreationOrder(const QStringList& names, const QStringList& bodies)
{
    const qsizetype n = names.size();
    // Each body is read once, its names looked up among the views' names (case-insensitively).
    QHash<QString, QList<qsizetype>> viewsNamed;
    for (qsizetype j = 0; j < n; ++j)
        if (!names[j].isEmpty())
            viewsNamed[names[j].toCaseFolded()].append(j);
    // usedBy[j]: the views that name view j; waiting[i]: the views view i names not yet placed.
    QList<QList<qsizetype>> usedBy(n);
    QList<qsizetype> waiting(n, 0);
    for (qsizetype i = 0; i < n; ++i) {
        QSet<qsizetype> needs;
        ForEachName(bodies.value(i), [&](const QString& name) {
            const auto it = viewsNamed.constFind(name.toCaseFolded());
            if (it == viewsNamed.cend())
                return;
            for (const qsizetype j : *it)
                if (j != i && !needs.contains(j)) {
                    needs.insert(j);
                    usedBy[j].append(i);
                    ++waiting[i];
                }
        });
    }
    // The first view in the given order whose views are placed goes next; when views name each
    // other none is ready, and the first view left breaks the cycle.
    std::priority_queue<qsizetype, std::vector<qsizetype>, std::greater<>> ready;
    for (qsizetype i = 0; i < n; ++i)
        if (waiting[i] == 0)
            ready.push(i);
    QList<qsizetype> order;
    order.reserve(n);
    QList<bool> placed(n, false);
    qsizetype firstLeft = 0;
    while (order.size() < n) {
        qsizetype next;
        if (!ready.empty()) {
            next = ready.top();
            ready.pop();
            if (placed[next])
                continue;
        } else {
            while (placed[firstLeft])
                ++firstLeft;
            next = firstLeft;
        }
        placed[next] = true;
        order.append(next);
        for (const qsizetype user : usedBy[next])
            if (--waiting[user] == 0 && !placed[user])
                ready.push(user);
    }
    return order;
}

} // namespace scripttext
