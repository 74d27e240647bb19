#include "sqlout/ServerText.h"

#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "platform/Ado.h"

#include <QRegularExpression>

namespace servertext {

QString ConnectionString(const QString& driver, const QString& host, quint16 port, const QString& user,
                         const QString& password, const QString& socket)
{
    using platform::Ado::ConnectionValue;
    return QStringLiteral("DRIVER=") + ConnectionValue(driver) + QStringLiteral(";SERVER=") + ConnectionValue(host)
        + QStringLiteral(";PORT=") + QString::number(port)
        + (socket.isEmpty() ? QString() : QStringLiteral(";SOCKET=") + ConnectionValue(socket)) + QStringLiteral(";UID=") + ConnectionValue(user)
        + QStringLiteral(";PWD=") + ConnectionValue(password) + QStringLiteral(";OPTION=3;CHARSET=utf8mb4;");
}

QString RewriteDatabaseQualifiers(const QString& body, const QString& from, const QString& to, sqllex::Mode mode)
{
    if (from == to)
        return body;
    const QString quotedTo = QuoteIdentifier(to);
    QString out;
    out.reserve(body.size());
    qsizetype copied = 0;
    sqllex::Lexer lex(body, mode);
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next()) {
        if (t.kind == sqllex::Token::Broken)
            return body;
        if (t.kind != sqllex::Token::Identifier || t.end >= body.size() || body.at(t.end) != QLatin1Char('.'))
            continue;
        const QChar quote = body.at(t.start);
        const QString name = body.mid(t.start + 1, t.end - t.start - 2).replace(QString(2, quote), QString(quote));
        if (name != from)
            continue;
        out += QStringView(body).mid(copied, t.start - copied);
        out += quotedTo;
        copied = t.end;
    }
    out += QStringView(body).mid(copied);
    return out;
}

CreateTableForms LesserCreateTableForms(const QString& statement)
{
    // "CREATE TABLE `t` (" then "\n  " before each column or key clause, joined by ",", then
    // "\n )" and the table options.
    const qsizetype open = statement.indexOf(QStringLiteral(" (\n  "));
    const qsizetype close = statement.lastIndexOf(QStringLiteral("\n )"));
    if (open < 0 || close < open)
        return {};
    static const QRegularExpression charset(QStringLiteral(" DEFAULT CHARSET=\\w+ COLLATE=\\w+"));
    const QString charsetClause = charset.match(statement, close).captured(0);
    CreateTableForms forms;
    forms.prefixForm = statement.left(close) + QStringLiteral("\n )ENGINE=InnoDB") + charsetClause;
    QStringList columns;
    for (QString clause : statement.mid(open + 2, close - open - 2).split(QStringLiteral(",\n  "))) {
        clause = clause.trimmed();
        if (!clause.startsWith(QLatin1Char('`')))
            continue;  // a key or a table check
        clause.replace(QStringLiteral(" AUTO_INCREMENT"), QString());
        columns << QStringLiteral("\n  ") + clause;
    }
    if (!columns.isEmpty())
        forms.columnsOnlyForm = statement.left(open + 2) + columns.join(QLatin1Char(',')) + QStringLiteral("\n )ENGINE=MyISAM") + charsetClause;
    return forms;
}

bool IsDriverNotInstalled(const QString& errorText)
{
    return errorText.contains(QLatin1String("Data source name not found")) || errorText.contains(QLatin1String("no default driver"))
        || errorText.contains(QLatin1String("Can't open lib"));
}

QString ConnectionFailureText(const QString& errorText)
{
    struct Rule {
        const char* contains;
        const char* message;
    };
    static const Rule rules[] = {
        {"Unknown MySQL server host", "\nDatabase server host name is not valid.\nUnable to establish connection.\n\n"},
        {"Unknown server host", "\nDatabase server host name is not valid.\nUnable to establish connection.\n\n"},
        {"Access denied for user", "\nInvalid database username or password.\nUnable to establish connection.\n\n"},
    };
    if (IsDriverNotInstalled(errorText))
        return QStringLiteral("\nInstall 64 bit ODBC driver to save repaired database.\nUnable to establish the connection.\n\n") + errorText;
    for (const Rule& rule : rules)
        if (errorText.contains(QLatin1String(rule.contains)))
            return QLatin1String(rule.message) + errorText;
    return QStringLiteral("\nUnable to establish the connection.\n\n") + errorText;
}

} // namespace servertext
