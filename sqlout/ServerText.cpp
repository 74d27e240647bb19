/*
 * Builds the texts a live save sends to or shows from a database server: statements with NULs in
 * their strings escaped, the ODBC connection string, fallback forms of a CREATE TABLE, the
 * user-facing words for a failed connection, and the names its databases are written under. The
 * functions keep no shared state. PlanDatabaseNames chains IsServersOwnDatabase,
 * NumberedDatabaseName, NoteTaken and RenameReason to choose each name and say why it differs.
 * ConnectionFailureText puts the kind-of-failure message first, then the optional words from
 * ConnectionFailureWords, then the driver's raw text.
 */
#include "sqlout/ServerText.h"

#include "engine/FileNameCodec.h"
#include "engine/NameNumbering.h"
#include "engine/SqlText.h"
#include "platform/Ado.h"

#include <QRegularExpression>

namespace servertext {

QString WithNulsEscaped(const QString& statement, const sqllex::Characters& characters, sqllex::Mode mode, QString* why)
{
    // Cleared first so that every successful return, including the unchanged one below, leaves no
    // reason behind.
    why->clear();
    if (!statement.contains(QChar(0)))
        return statement;
    QString out;
    qsizetype copied = 0;
    sqllex::Lexer lex(statement, characters, mode);
    // On a Broken token the loop stops, and the rest of the text from copied onward is appended
    // unchanged at the end.
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next()) {
        // Only string tokens that hold a NUL are rewritten; everything else, including a NUL
        // outside any string, is carried over in the copied stretches.
        if (t.kind != sqllex::Token::String || !QStringView(statement).mid(t.start, t.end - t.start).contains(QChar(0)))
            continue;
        if (!mode.backslashEscapes) {
            *why = QStringLiteral("holds a NUL in a string, at which the connection to the server ends a statement, and its SQL "
                                  "mode reads no escape in its place");
            return {};
        }
        // Appends the untouched text between the previous rewritten string and this one.
        out += QStringView(statement).mid(copied, t.start - copied);
        for (qsizetype i = t.start; i < t.end;) {
            const int length = characters.At(statement, i).length;
            // A character of more than one unit is copied whole, so none of its units can be
            // mistaken for a backslash or a NUL.
            if (length > 1) {
                out += QStringView(statement).mid(i, length);
                i += length;
            } else if (statement[i] == QLatin1Char('\\') && i + 1 < t.end) {
                out += statement[i + 1].unicode() == 0 ? QStringLiteral("\\0") : statement.mid(i, 2);
                i += 2;
            } else {
                out += statement[i].unicode() == 0 ? QStringLiteral("\\0") : QString(statement[i]);
                ++i;
            }
        }
        // The next stretch to copy starts after this string.
        copied = t.end;
    }
    return out + statement.mid(copied);
}

QString ConnectionString(const QString& driver, const QString& host, quint16 port, const QString& user,
                         const QString& password, const QString& socket)
{
    using platform::Ado::ConnectionValue;
    // Each value goes through ConnectionValue, and the port is written as a bare number. The
    // SOCKET part appears only for a non-empty socket.
    return QStringLiteral("DRIVER=") + ConnectionValue(driver) + QStringLiteral(";SERVER=") + ConnectionValue(host)
        + QStringLiteral(";PORT=") + QString::number(port)
        + (socket.isEmpty() ? QString() : QStringLiteral(";SOCKET=") + ConnectionValue(socket)) + QStringLiteral(";UID=") + ConnectionValue(user)
        + QStringLiteral(";PWD=") + ConnectionValue(password) + QStringLiteral(";OPTION=3;CHARSET=utf8mb4;");
}

CreateTableForms LesserCreateTableForms(const QString& statement)
{
    // "CREATE TABLE `t` (" then "\n  " before each column or key clause, joined by ",", then
    // "\n )" and the table options.
    const qsizetype open = statement.indexOf(QStringLiteral(" (\n  "));
    // Uses the last "\n )", so a column or key text that holds the same characters earlier does
    // not cut the table short.
    const qsizetype close = statement.lastIndexOf(QStringLiteral("\n )"));
    if (open < 0 || close < open)
        return {};
    // Searched only from close, so the match comes from the table options and never from a column.
    // With no match, captured(0) is empty and both forms go without a charset clause.
    static const QRegularExpression charset(QStringLiteral(" DEFAULT CHARSET=\\w+ COLLATE=\\w+"));
    const QString charsetClause = charset.match(statement, close).captured(0);
    CreateTableForms forms;
    // Everything before the closing line is kept, and the original options are replaced by
    // ENGINE=InnoDB plus the charset clause.
    forms.prefixForm = statement.left(close) + QStringLiteral("\n )ENGINE=InnoDB") + charsetClause;
    QStringList columns;
    // Starting at open + 2 skips " (", so the clauses split on ",\n  ". For example, "\n  `a`
    // int,\n  KEY k (`a`)" gives "`a` int" and "KEY k (`a`)" after trimming.
    for (QString clause : statement.mid(open + 2, close - open - 2).split(QStringLiteral(",\n  "))) {
        clause = clause.trimmed();
        if (!clause.startsWith(QLatin1Char('`')))
            continue;  // a key or a table check
        clause.replace(QStringLiteral(" AUTO_INCREMENT"), QString());
        columns << QStringLiteral("\n  ") + clause;
    }
    // When no clause starts with a backquote, columnsOnlyForm stays empty.
    if (!columns.isEmpty())
        forms.columnsOnlyForm = statement.left(open + 2) + columns.join(QLatin1Char(',')) + QStringLiteral("\n )ENGINE=MyISAM") + charsetClause;
    return forms;
}

bool IsDriverNotInstalled(const QString& errorText)
{
    return errorText.contains(QLatin1String("Data source name not found")) || errorText.contains(QLatin1String("no default driver"))
        || errorText.contains(QLatin1String("Can't open lib"));
}

namespace {

// The message for the kind of failure the driver's text names (the Connection Failed table).
QString ConnectionFailureMessage(const QString& errorText)
{
    struct Rule {
        const char* contains;
        const char* message;
    };
    // Checked in order and the first match wins. A missing driver is tested before all of them.
    static const Rule rules[] = {
        {"Unknown MySQL server host", "\nDatabase server host name is not valid.\nUnable to establish connection.\n\n"},
        {"Unknown server host", "\nDatabase server host name is not valid.\nUnable to establish connection.\n\n"},
        {"Access denied for user", "\nInvalid database username or password.\nUnable to establish connection.\n\n"},
    };
    if (IsDriverNotInstalled(errorText))
        return QStringLiteral("\nInstall 64 bit ODBC driver to save repaired database.\nUnable to establish the connection.\n\n");
    for (const Rule& rule : rules)
        if (errorText.contains(QLatin1String(rule.contains)))
            return QLatin1String(rule.message);
    return QStringLiteral("\nUnable to establish the connection.\n\n");
}

} // namespace

QString ConnectionFailureWords(int nativeError, const QString& description, const ConnectionPlace& place)
{
    // Connector/C's client errors, and the server's refusals of a login.
    constexpr int kConnectionError = 2002;  // through a socket (MariaDB's connector: also over TCP)
    constexpr int kConnHostError = 2003;
    constexpr int kUnknownHost = 2005;
    constexpr int kServerGone = 2006;
    constexpr int kServerLost = 2013;
    constexpr int kAccessDenied = 1045;
    constexpr int kDbAccessDenied = 1044;
    constexpr int kAccessDeniedNoPassword = 1698;
    constexpr int kHostNotPrivileged = 1130;
    // A case-insensitive match on the description catches a failure whose native code is none of
    // those above.
    const auto says = [&description](const char* text) { return description.contains(QLatin1String(text), Qt::CaseInsensitive); };
    // With no socket, host "db" and port 3306 give "db, port 3306".
    const QString where = place.socket.isEmpty() ? QStringLiteral("%1, port %2").arg(place.host).arg(place.port)
                                                 : QStringLiteral("the socket %1").arg(place.socket);
    // The checks run from the most specific cause to the most general, so a refusal that also
    // mentions the host still reads as the refusal it is.
    if (nativeError == kUnknownHost || says("Unknown MySQL server host") || says("Unknown server host"))
        return QStringLiteral("The host %1 is unknown: no address could be found for that name.").arg(place.host);
    if (nativeError == kHostNotPrivileged || says("is not allowed to connect"))
        return QStringLiteral("The server at %1 does not let this machine connect to it.").arg(where);
    if (nativeError == kAccessDenied || nativeError == kDbAccessDenied || nativeError == kAccessDeniedNoPassword
        || says("Access denied for user"))
        return QStringLiteral("The server at %1 refused access to user %2: the password is wrong, or the user may not "
                              "connect from this machine.")
            .arg(where, place.user);
    if (nativeError == kServerGone || nativeError == kServerLost || says("server has gone away") || says("Lost connection"))
        return QStringLiteral("The server at %1 went away: it closed the connection before the login was done.").arg(where);
    if (nativeError == kConnectionError || nativeError == kConnHostError || says("Can't connect to"))
        return place.socket.isEmpty()
            ? QStringLiteral("Nothing answers at %1: no server listens there, or a firewall turns the connection away.").arg(where)
            : QStringLiteral("Nothing answers at %1: no server listens on it.").arg(where);
    // Empty for any other error, which makes ConnectionFailureText leave the words out.
    return {};
}

QString ConnectionFailureText(const QString& errorText, const QString& words)
{
    // For example: the kind message, then the words and a blank line, then the driver's text as it
    // stands.
    return ConnectionFailureMessage(errorText) + (words.isEmpty() ? QString() : words + QStringLiteral("\n\n")) + errorText;
}

bool IsServersOwnDatabase(const QString& name)
{
    // Compared without letter case, so "MySQL" counts as well.
    for (const char* own : {"mysql", "information_schema", "performance_schema", "sys"})
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString RenameReason(const QString& source, const QStringList& taken)
{
    // Said in the question and the result: each name on one line, as every name there is.
    QStringList parts;
    // Both reasons can apply to one name, and they are joined by " and ".
    if (IsServersOwnDatabase(source))
        parts << QStringLiteral("the server keeps %1 for itself").arg(IdentifierForLog(source));
    // Taken names {shop, shop1, shop7} give "shop and shop1 to shop7 exist".
    if (taken.size() == 1)
        parts << QStringLiteral("%1 exists").arg(IdentifierForLog(taken.first()));
    else if (taken.size() == 2)
        parts << QStringLiteral("%1 and %2 exist").arg(IdentifierForLog(taken.first()), IdentifierForLog(taken.last()));
    else if (taken.size() > 2)
        parts << QStringLiteral("%1 and %2 to %3 exist")
                     .arg(IdentifierForLog(taken.first()), IdentifierForLog(taken.at(1)), IdentifierForLog(taken.last()));
    return parts.isEmpty() ? QString() : QStringLiteral("because ") + parts.join(QStringLiteral(" and "));
}

QString WrittenAsText(const QString& source, const QString& target, const QString& why)
{
    // A name kept as it is gets no reason, even when why is set.
    if (source == target)
        return QStringLiteral("%1, written under its own name").arg(source);
    return QStringLiteral("%1, written as %2").arg(source, target) + (why.isEmpty() ? QString() : QLatin1Char(' ') + why);
}

void NoteTaken(QStringList* taken, const QString& name)
{
    // Once three names are held, each new one replaces the last. Adding shop, shop1, shop2 and
    // shop3 leaves [shop, shop1, shop3].
    if (taken->size() == 3)
        taken->last() = name;
    else
        taken->append(name);
}

QString NumberedDatabaseName(const QString& source, int n)
{
    // 0 gives source itself, and 2 gives "shop2" for "shop".
    return n == 0 ? source : source + QString::number(n);
}

QList<PlannedName> PlanDatabaseNames(const QStringList& sources, const QStringList& existing, bool caseInsensitive)
{
    NameNumbering names(QString(), 1, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    // Names already on the server are kept before any source, so none of them is handed out.
    for (const QString& name : existing)
        names.Keep(name);
    QList<PlannedName> plan;
    plan.reserve(sources.size());
    for (const QString& source : sources) {
        // A name the server keeps for itself is never tried, as if it were taken.
        const int first = IsServersOwnDatabase(source) ? 1 : 0;
        if (first)
            names.Keep(source);
        PlannedName planned;
        // The number of the name chosen is stored in planned.number.
        planned.name = names.Take(source, {}, &planned.number);
        // Every name between the first tried and the one taken was taken: the ones the reason names.
        if (planned.number > first)
            NoteTaken(&planned.taken, NumberedDatabaseName(source, first));
        if (planned.number > first + 1)
            NoteTaken(&planned.taken, NumberedDatabaseName(source, first + 1));
        if (planned.number > first + 2)
            NoteTaken(&planned.taken, NumberedDatabaseName(source, planned.number - 1));
        // A reason is written only when the name differs from the source.
        if (planned.name != source)
            planned.why = RenameReason(source, planned.taken);
        plan.append(planned);
    }
    return plan;
}

} // namespace servertext
