#include "sqlout/ScriptText.h"

#include "engine/ClientReading.h"
#include "engine/DefinitionFile.h"
#include "engine/Records.h"
#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "engine/StatementBytes.h"
#include "platform/Paths.h"

#include <QCryptographicHash>

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <limits>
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
        + DatabaseLines(databaseName);
}

QString DatabaseLines(const QString& databaseName)
{
    const QString db = QuoteIdentifier(databaseName);
    return QStringLiteral("\nCREATE  DATABASE IF NOT EXISTS\t") + db + QStringLiteral(" ;") + QStringLiteral("\n use\t") + db
        + QStringLiteral(" ;\n");
}

QString SqlFileName(const QString& base, const QString& end)
{
    constexpr qsizetype kMaxFileNameBytes = 255;
    QString name = platform::SafeFileName(base);
    const QString extension = end + QStringLiteral(".sql");
    if ((name + extension).toUtf8().size() <= kMaxFileNameBytes)
        return name + extension;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(base.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    while (!name.isEmpty() && (name + QLatin1Char('~') + digest + extension).toUtf8().size() > kMaxFileNameBytes)
        name.chop(1);
    return name + QLatin1Char('~') + digest + extension;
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

namespace {

// statement between delimiter lines (Delimited), as bytes. The command word is written in lower
// case: the mysql client compares it in the character set it reads in, and in some (binary) only
// the lower case matches.
QByteArray DelimitedBytes(const QByteArray& statement)
{
    QByteArray delimiter;
    for (const char* candidate : {"$$", ";;", "//", "$$$$", "%%"}) {
        if (!statement.contains(candidate)) {
            delimiter = candidate;
            break;
        }
    }
    if (delimiter.isEmpty())
        return {};
    // The statement's first line starts with the writer's own word, and its last ends with a
    // token of the statement, never inside a comment that would hide the delimiter.
    return "\ndelimiter " + delimiter + '\n' + statement + ' ' + delimiter + "\ndelimiter ;";
}

// The start of a compound statement whose refusal the client shows as a result, named label.
QString RefusalShown(const QString& label)
{
    // The label names a recovered object: on one line, as a client reads a name.
    QString name = label + QStringLiteral(" not created");
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    // The handler's variable lives in the handler's own block: the statements cannot see it.
    return QStringLiteral("BEGIN NOT ATOMIC DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN DECLARE refusal TEXT; "
                          "GET DIAGNOSTICS CONDITION 1 refusal = MESSAGE_TEXT; SELECT refusal AS %1; END;\n")
        .arg(QuoteIdentifier(name));
}

// text as a client's script holds it, or empty with *why when a client could read it otherwise.
QByteArray ForClients(const QByteArray& text, QString* why)
{
    if (text.isEmpty()) {
        *why = QStringLiteral("holds every statement delimiter");
        return {};
    }
    *why = WhyClientReadsCommand(text);
    return why->isEmpty() ? text : QByteArray();
}

} // namespace

QString Delimited(const QString& statement)
{
    return QString::fromUtf8(DelimitedBytes(statement.toUtf8()));
}

QString WhyClientReadsCommand(QByteArrayView text)
{
    if (text.contains('\r'))
        return QStringLiteral("holds a carriage return, which a client drops before a line end");
    if (text.contains('\0'))
        return QStringLiteral("holds a NUL, which a client takes for the end of a statement");
    for (const clientread::Reading& reading : clientread::EveryReading()) {
        const clientread::Split split = clientread::SplitAs(text, reading);
        const qsizetype at = split.command;
        if (at < 0)
            continue;
        if (split.lineBreakEscaped)
            return QStringLiteral("holds a backslash right before a line break in a string, which the mariadb client with "
                                  "--binary-mode reads otherwise than the server");
        QString piece = QString::fromUtf8(text.sliced(at, std::min<qsizetype>(12, text.size() - at)));
        for (QChar& c : piece)
            if (c.unicode() < 0x20)
                c = QLatin1Char(' ');
        return QStringLiteral("holds %1 where a client reads its own commands (outside quotes, in code or in %2)")
            .arg(piece, reading.hintsAreCode ? QStringLiteral("an optimizer hint") : QStringLiteral("an executable comment"));
    }
    return {};
}

QString WhySessionUnwritable(const ClientSession& session)
{
    const QString set = stmtbytes::WhyNoClientSet(session.charset);
    if (!set.isEmpty())
        return set;
    static const QRegularExpression collationName(QStringLiteral("^[A-Za-z0-9_]*$"));
    if (!collationName.match(QString::fromLatin1(session.collation.trimmed())).hasMatch())
        return QStringLiteral("names connection collation %1, which no server has").arg(QString::fromLatin1(session.collation));
    return {};
}

QByteArray SessionStatement(const ClientSession& session, bool utf8Text)
{
    const QByteArray set = stmtbytes::ClientSetName(session.charset);
    const QByteArray collation = session.collation.trimmed().toLower();
    return "SET character_set_client = " + (utf8Text ? QByteArray("utf8mb4") : set)
        + (collation.isEmpty() ? QByteArray(", character_set_connection = " + set) : QByteArray(", collation_connection = " + collation));
}

QByteArray ClientStatementScript(const QByteArray& statement, const sqllex::SqlMode& mode, const ClientSession& session,
                                 QString* why)
{
    QByteArray text = DelimitedBytes(statement);
    if (!text.isEmpty() && mode.Known())
        text = "\nSET SESSION SQL_MODE=" + mode.Value().toUtf8() + ';' + text + "\nSET SESSION SQL_MODE='NO_AUTO_VALUE_ON_ZERO';";
    // The client reads utf8mb4 from the file's first line on; the session reads it so too, and
    // converts each plain string into the connection's set as the source's session did.
    if (!text.isEmpty())
        text = '\n' + SessionStatement(session, true) + ';' + text + "\nSET NAMES utf8mb4;";
    return ForClients(text, why);
}

QString GuardedStatement(const QString& statement, const QString& label, QString* why)
{
    const QByteArray block = QString(RefusalShown(label) + statement + QStringLiteral(";\nEND")).toUtf8();
    return QString::fromUtf8(ForClients(DelimitedBytes(block), why));
}

QByteArray GuardedClientStatement(const QByteArray& statement, const sqllex::SqlMode& mode, const QString& label,
                                  const ClientSession& session, QString* why)
{
    // The statement is parsed when EXECUTE IMMEDIATE runs, in the session's character set then:
    // the block itself, and the handler's label in it, are read as utf8mb4.
    QString block = RefusalShown(label) + QString::fromLatin1(SessionStatement(session)) + QStringLiteral(";\n");
    if (mode.Known())
        block += QStringLiteral("SET SESSION SQL_MODE=%1;\n").arg(mode.Value());
    const QByteArray text = DelimitedBytes(QString(block + QStringLiteral("EXECUTE IMMEDIATE ") + HexLiteral(statement) + QStringLiteral(";\nEND")).toUtf8());
    return ForClients(text.isEmpty() ? text : QByteArray(text + "\nSET NAMES utf8mb4;"), why);
}

QByteArray ObjectScript(const QByteArray& statement, const sqllex::SqlMode& mode, const ClientSession& session,
                        const QString& guardLabel, bool mariaDbSource, const sqllex::CommentReaders& readers, QString* why)
{
    QString reason;
    QByteArray script;
    if (!guardLabel.isEmpty()) {
        // Its bytes as they are, but for executable comments a target would read otherwise than
        // its source ran them.
        const QString latin = QString::fromLatin1(statement);
        const QString ran = sqllex::AsSourceRanComments(latin, sqllex::Characters::Bytes(stmtbytes::ClientSetName(session.charset)),
                                                        mode.Lexing(), readers, &reason);
        if (reason.isEmpty())
            script = GuardedClientStatement(ran.toLatin1(), mode, guardLabel, session, &reason);
    } else {
        const QByteArray text = stmtbytes::Utf8Statement(statement, session.charset, session.collation, mode.Lexing(), mariaDbSource,
                                                         readers, &reason);
        if (reason.isEmpty())
            script = ClientStatementScript(text, mode, session, &reason);
    }
    if (!reason.isEmpty())
        *why = QStringLiteral("its text ") + reason;
    return script;
}

namespace {

QString Utf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

QList<FileTrigger> ParseTriggerFile(const QByteArray& bytes, sqllex::ModeServer numbering)
{
    using definitionfile::ListItems;
    using definitionfile::RawValue;
    const QList<QByteArray> statements = ListItems(RawValue(bytes, "triggers"));
    const QList<QByteArray> definers = ListItems(RawValue(bytes, "definers"));
    const QList<QByteArray> charsets = ListItems(RawValue(bytes, "client_cs_names"));
    const QList<QByteArray> collations = ListItems(RawValue(bytes, "connection_cl_names"));
    const QList<qint64> modes = ParseTriggerSqlModes(bytes);
    static const QRegularExpression withDefiner(QStringLiteral("^\\s*create\\s+definer\\s*="),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createWord(QStringLiteral("^\\s*create\\s+"),
                                               QRegularExpression::CaseInsensitiveOption);
    QList<FileTrigger> out;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        FileTrigger trigger;
        if (numbering == sqllex::ModeServer::MariaDb)
            trigger.sqlMode.number = modes.value(i, -1);
        else
            trigger.sqlMode = sqllex::SqlMode::OfMySql5Number(modes.value(i, -1));
        // The file keeps each statement in the character set of the client that sent it.
        QString text = ClientStatementText(statements[i], charsets.value(i), trigger.sqlMode.Lexing(), &trigger.unwritable)
                           .trimmed();
        if (text.isEmpty())
            continue;
        trigger.session = {stmtbytes::ClientSetName(charsets.value(i)), collations.value(i).trimmed().toLower()};
        const sqllex::Mode lexing = trigger.sqlMode.Lexing();
        trigger.text = stmtbytes::FromBytes(statements[i], trigger.session.charset, &lexing).trimmed();
        if (!withDefiner.match(text).hasMatch() && i < definers.size()) {
            // Old servers kept the definer apart from the statement: user@host (@host for the
            // anonymous account, role@ for a role).
            const QString definer = Utf8(definers[i]);
            const qsizetype at = definer.lastIndexOf(QLatin1Char('@'));
            const auto m = createWord.match(text);
            if (at >= 0 && definer.size() > 1 && m.hasMatch()) {
                const QString host = definer.mid(at + 1);
                const QString account = QStringLiteral("CREATE DEFINER=") + QuoteIdentifier(definer.left(at))
                    + (host.isEmpty() ? QString() : QLatin1Char('@') + QuoteIdentifier(host)) + QLatin1Char(' ');
                text = account + text.mid(m.capturedLength());
                // The account's text is the server's UTF-8, put into the client's text as its characters.
                const auto typed = createWord.match(trigger.text);
                QString why;
                const QString name = stmtbytes::NameIn(account, trigger.session.charset, &why);
                if (typed.hasMatch() && why.isEmpty())
                    trigger.text = name + trigger.text.mid(typed.capturedLength());
                else if (trigger.unwritable.isEmpty())
                    trigger.unwritable = QStringLiteral("its definer ") + why;
            }
        }
        trigger.statement = text;
        out.append(trigger);
    }
    return out;
}

QList<qint64> ParseTriggerSqlModes(const QByteArray& bytes)
{
    // A number past the 63 bits of a mode here (one the server read as negative, or all ones for
    // one it could not hold) is a mode not known.
    QList<qint64> modes;
    for (const quint64 mode : definitionfile::Numbers(bytes, "sql_modes"))
        modes.append(mode > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(mode));
    return modes;
}

QList<QualifiedName> TablesRead(const QString& text)
{
    struct Piece {
        sqllex::Token token;
        QString name;  // an identifier's name, unquoted; a word in lower case
    };
    QList<Piece> pieces;
    sqllex::Lexer lex(text, sqllex::Characters::Unicode(), sqllex::Mode());
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next()) {
        QString name;
        if (t.kind == sqllex::Token::Identifier)
            name = text.mid(t.start + 1, t.end - t.start - 2).replace(QStringLiteral("``"), QStringLiteral("`"));
        else if (t.kind == sqllex::Token::Word)
            name = text.mid(t.start, t.end - t.start).toLower();
        pieces.append({t, name});
    }
    auto isIdentifier = [&](qsizetype i) { return i < pieces.size() && pieces[i].token.kind == sqllex::Token::Identifier; };
    auto isSymbol = [&](qsizetype i, char c) {
        return i >= 0 && i < pieces.size() && pieces[i].token.kind == sqllex::Token::Symbol
            && text[pieces[i].token.start] == QLatin1Char(c);
    };
    auto isWord = [&](qsizetype i, std::initializer_list<const char*> words) {
        return i >= 0 && i < pieces.size() && pieces[i].token.kind == sqllex::Token::Word
            && std::any_of(words.begin(), words.end(), [&](const char* w) { return pieces[i].name == QLatin1String(w); });
    };
    // Where a table stands: right after FROM (of a SELECT), a JOIN, a comma of a FROM list, the
    // parenthesis of a table list or a derived table, or as a sequence's argument. Anywhere else
    // `a`.`b` is a column b of a table a names (an alias, a derived table, a view) and `db`.`f`(
    // a stored function. FROM inside a call that holds no SELECT (EXTRACT, TRIM) is no table's.
    struct Clause {
        bool select = false;  // a SELECT began at this depth
        bool from = false;    // in its FROM clause
    };
    QList<Clause> clauses{Clause()};
    QList<bool> tableFollows(pieces.size(), false);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        Clause& clause = clauses.last();
        if (pieces[i].token.kind == sqllex::Token::Word) {
            if (pieces[i].name == QLatin1String("select")) {
                clause = {true, false};
            } else if (pieces[i].name == QLatin1String("from") && clause.select) {
                clause.from = true;
                tableFollows[i] = true;
            } else if (isWord(i, {"join", "straight_join"})) {
                clause.from = true;
                tableFollows[i] = true;
            } else if (isWord(i, {"where", "group", "having", "order", "limit", "window", "union", "except", "intersect", "on", "using",
                                  "for", "into", "lock", "procedure", "returning", "offset", "fetch"})) {
                clause.from = false;
            }
        } else if (isSymbol(i, ',')) {
            tableFollows[i] = clause.from;
        } else if (isSymbol(i, '(')) {
            const bool tableList = i > 0 && tableFollows[i - 1];
            tableFollows[i] = tableList || isWord(i - 1, {"nextval", "lastval", "setval"});
            clauses.append({false, tableList});
        } else if (isSymbol(i, ')') && clauses.size() > 1) {
            clauses.removeLast();
        }
    }
    QList<QualifiedName> read;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!isIdentifier(i))
            continue;
        qsizetype length = 1;
        while (isSymbol(i + 2 * length - 1, '.') && isIdentifier(i + 2 * length))
            ++length;
        const qsizetype first = i;
        i += 2 * (length - 1);
        // `db`.`t`.`c` is a column of a table.
        const bool table = (length == 2 && !isSymbol(first - 1, '.') && first > 0 && tableFollows[first - 1]) || length == 3;
        if (!table)
            continue;
        const QString& database = pieces[first].name;
        const QString& name = pieces[first + 2].name;
        if (std::none_of(read.cbegin(), read.cend(), [&](const QualifiedName& q) { return q.database == database && q.name == name; }))
            read.append({database, name});
    }
    return read;
}

QList<qsizetype> ViewCreationOrder(const QList<QualifiedName>& views, const QList<QList<QualifiedName>>& reads)
{
    const qsizetype n = views.size();
    // What a view reads is looked up among the views (case-insensitively: a server that folds case
    // takes them for one, and an order kept for a name that is no view's costs nothing).
    auto key = [](const QualifiedName& q) { return q.database.toCaseFolded() + QLatin1Char('.') + q.name.toCaseFolded(); };
    QHash<QString, QList<qsizetype>> viewsNamed;
    for (qsizetype j = 0; j < n; ++j)
        if (!views[j].name.isEmpty())
            viewsNamed[key(views[j])].append(j);
    // usedBy[j]: the views that read view j; waiting[i]: the views view i reads not yet placed.
    QList<QList<qsizetype>> usedBy(n);
    QList<qsizetype> waiting(n, 0);
    for (qsizetype i = 0; i < n; ++i) {
        QSet<qsizetype> needs;
        for (const QualifiedName& read : reads.value(i)) {
            const auto it = viewsNamed.constFind(key(read));
            if (it == viewsNamed.cend())
                continue;
            for (const qsizetype j : *it)
                if (j != i && !needs.contains(j)) {
                    needs.insert(j);
                    usedBy[j].append(i);
                    ++waiting[i];
                }
        }
    }
    // The first view in the given order whose views are placed goes next; when views read each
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
