// The accounts saved views and triggers run as, and whether a view or trigger the save made runs
// on the server: a view is prepared as a read of it, which the server opens and checks as it
// would a read, its definer's rights and its text included; a trigger, which only a change of its
// table's rows fires, is judged from the server's privilege tables (definerrights).
// Preparing is not free of running: MariaDB 10.11 evaluates at PREPARE a constant argument its
// function needs then (the digits of ROUND and TRUNCATE, INTERVAL's arguments, SUBSTRING's and
// MID's position and length, STR_TO_DATE's format, LIKE's ESCAPE), and a DETERMINISTIC stored
// function standing there runs, writes included; MySQL 9.7.4 ran none there. The check changes
// nothing only because the save makes no view that calls a stored or user-defined function
// (bodyfunctions): the built-ins it makes compute from their arguments, and NEXTVAL or SETVAL in
// those places moved no sequence on MariaDB 10.11.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/SqlText.h"
#include "engine/StatementBytes.h"
#include "sqlout/DefinerRights.h"
#include "sqlout/TriggerBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using platform::Ado::ComError;

namespace {

constexpr int kErrorParse = 1064;           // ER_PARSE_ERROR: the server cannot read the text it keeps
constexpr int kErrorNoSuchDefiner = 1449;  // ER_NO_SUCH_USER: the definer has no account
// The refusals that name a right the account that runs the view lacks.
constexpr int kRightsErrors[] = {
    1044,  // ER_DBACCESS_DENIED_ERROR
    1142,  // ER_TABLEACCESS_DENIED_ERROR
    1143,  // ER_COLUMNACCESS_DENIED_ERROR
    1227,  // ER_SPECIFIC_ACCESS_DENIED_ERROR
    1370,  // ER_PROCACCESS_DENIED_ERROR
};

QString NoAccount()
{
    return QStringLiteral("who has no account here");
}

// A MySQL account's partial revokes, as User_attributes keeps them:
// [{"Database": "shop1", "Privileges": ["INSERT", "TRIGGER"]}, ...]; false where the text is not that.
bool ReadRestrictions(const QString& json, QList<definerrights::Grants::Restriction>* restrictions)
{
    if (json.trimmed().isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return false;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject revoke = value.toObject();
        if (!revoke.value(QLatin1String("Database")).isString() || !revoke.value(QLatin1String("Privileges")).isArray())
            return false;
        QStringList privileges;
        for (const QJsonValue& privilege : revoke.value(QLatin1String("Privileges")).toArray())
            privileges << privilege.toString();
        restrictions->append({revoke.value(QLatin1String("Database")).toString(), definerrights::RightsOfSet(privileges.join(QLatin1Char(',')))});
    }
    return true;
}

} // namespace

void MySqlRepair::NoteSavedDefiner(const QString& account)
{
    if (account.isEmpty() || account == QLatin1String("CURRENT_USER"))
        ++m_nSavedWithoutDefiner;
    else if (!m_arrSavedDefiners.contains(account))
        m_arrSavedDefiners.append(account);
}

const definerrights::Grants* MySqlRepair::ServerGrants(QString* why)
{
    if (!m_bServerGrantsTried) {
        m_bServerGrantsTried = true;
        auto grants = std::make_shared<definerrights::Grants>();
        const bool mariaDb = theApp.m_targetService.nKind == 1;
        grants->mariaDb = mariaDb;
        const auto rights = [](const QStringList& row, int from) {
            quint8 held = 0;
            const definerrights::Right order[] = {definerrights::kSelect, definerrights::kInsert, definerrights::kUpdate,
                                                  definerrights::kDelete, definerrights::kTrigger};
            for (int i = 0; i < 5; ++i)
                if (row.value(from + i).compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0)
                    held |= order[i];
            return held;
        };
        using Key = definerrights::Grants;
        const char* const kPrivileges = "Select_priv, Insert_priv, Update_priv, Delete_priv, Trigger_priv";
        try {
            const platform::Ado::Recordset names = RunServerStatement(
                mariaDb ? QByteArray("SELECT @@lower_case_table_names, 0")
                        : QByteArray("SELECT @@lower_case_table_names, @@partial_revokes"));
            grants->foldsNames = names.RecordCount() && names.Row(0).value(0) != QLatin1String("0");
            grants->dbWildcards = !(names.RecordCount() && names.Row(0).value(1) == QLatin1String("1"));
            const platform::Ado::Recordset users = RunServerStatement(
                QStringLiteral("SELECT User, Host, %1, %2 FROM mysql.user")
                    .arg(QLatin1String(kPrivileges),
                         mariaDb ? QStringLiteral("is_role, ''")
                                 : QStringLiteral("'N', IFNULL(CAST(JSON_EXTRACT(User_attributes, '$.Restrictions') AS CHAR), '')"))
                    .toUtf8());
            for (qsizetype i = 0; i < users.RecordCount(); ++i) {
                const QStringList& row = users.Row(i);
                definerrights::Grants::Account account{rights(row, 2), row.value(7) == QLatin1String("Y"), {}, false};
                account.restrictionsUnread = !ReadRestrictions(row.value(8), &account.restrictions);
                grants->accounts.insert(Key::Key(row.value(0), row.value(1)), account);
            }
            const platform::Ado::Recordset dbs
                = RunServerStatement(QStringLiteral("SELECT User, Host, Db, %1 FROM mysql.db").arg(QLatin1String(kPrivileges)).toUtf8());
            for (qsizetype i = 0; i < dbs.RecordCount(); ++i) {
                const QStringList& row = dbs.Row(i);
                grants->dbs.append({row.value(0), row.value(1), row.value(2), rights(row, 3)});
            }
            const platform::Ado::Recordset tables
                = RunServerStatement(QByteArray("SELECT User, Host, Db, Table_name, Table_priv, Column_priv FROM mysql.tables_priv"));
            for (qsizetype i = 0; i < tables.RecordCount(); ++i) {
                const QStringList& row = tables.Row(i);
                grants->tables.append({row.value(0), row.value(1), row.value(2), row.value(3),
                                       definerrights::RightsOfSet(row.value(4)), definerrights::RightsOfSet(row.value(5))});
            }
            if (mariaDb) {
                const platform::Ado::Recordset roles = RunServerStatement(QByteArray("SELECT User, Host, Role FROM mysql.roles_mapping"));
                for (qsizetype i = 0; i < roles.RecordCount(); ++i)
                    grants->grantedRoles.insert(Key::Key(roles.Row(i).value(0), roles.Row(i).value(1)), Key::Key(roles.Row(i).value(2), {}));
            } else {
                const platform::Ado::Recordset edges
                    = RunServerStatement(QByteArray("SELECT TO_USER, TO_HOST, FROM_USER, FROM_HOST FROM mysql.role_edges"));
                for (qsizetype i = 0; i < edges.RecordCount(); ++i) {
                    const QStringList& row = edges.Row(i);
                    grants->grantedRoles.insert(Key::Key(row.value(0), row.value(1)), Key::Key(row.value(2), row.value(3)));
                }
                const platform::Ado::Recordset defaults = RunServerStatement(
                    QByteArray("SELECT USER, HOST, DEFAULT_ROLE_USER, DEFAULT_ROLE_HOST FROM mysql.default_roles"));
                for (qsizetype i = 0; i < defaults.RecordCount(); ++i) {
                    const QStringList& row = defaults.Row(i);
                    grants->defaultRoles.insert(Key::Key(row.value(0), row.value(1)), Key::Key(row.value(2), row.value(3)));
                }
            }
            m_pServerGrants = grants;
        } catch (const ComError& e) {
            m_strServerGrantsUnread = QStringLiteral("the saving account cannot read the server's privilege tables: ") + e.Description();
            LogMessage(QStringLiteral("The definers' rights cannot be checked: ") + m_strServerGrantsUnread);
        }
    }
    if (!m_pServerGrants && why)
        *why = m_strServerGrantsUnread;
    return m_pServerGrants.get();
}

QString MySqlRepair::WhyTriggerDefinerFails(const MySqlInfo* database, const SideStatement& s, const triggerbody::Trigger& t,
                                            const QString& note, bool* doubt)
{
    *doubt = false;
    if (!t.hasDefiner)
        return {};
    QString why;
    const definerrights::Grants* grants = ServerGrants(&why);
    if (!grants) {
        *doubt = true;
        // The server notes a definer with no account of that very host, which one of its name
        // whose host is a pattern may stand in for.
        return note.isEmpty() ? QStringLiteral("whose rights here could not be checked (%1)").arg(why)
                              : QStringLiteral("who may have no account here, and whose rights here could not be checked (%1)").arg(why);
    }
    // Names as the server reads them: a statement of a client's bytes names them in that set.
    const auto shown = [&s](const QString& name) { return s.charset.isEmpty() ? name : stmtbytes::Shown(name, s.charset); };
    const sqllex::Characters characters
        = s.charset.isEmpty() ? sqllex::Characters::Unicode() : sqllex::Characters::Bytes(s.charset);
    definerrights::BodyNeeds body = definerrights::TriggerBodyNeeds(t.body, characters, s.sqlMode.Lexing(), QString(), t.table);
    for (definerrights::Need& need : body.needs) {
        need.db = need.db.isEmpty() ? database->strSavedAs : shown(need.db);
        need.table = shown(need.table);
    }
    const definerrights::Verdict verdict
        = definerrights::Check(*grants, shown(t.definerUser), shown(t.definerHost), t.definerIsRole, body.needs);
    switch (verdict.kind) {
    case definerrights::Verdict::NoAccount:
        return NoAccount();
    case definerrights::Verdict::Lacks:
        return QStringLiteral("who has %1").arg(verdict.why);
    case definerrights::Verdict::Runs:
    case definerrights::Verdict::Unknown:
        break;
    }
    // A body not read whole needs nothing a definer of every right on every database lacks: the
    // save makes only bodies whose statements act on rows, and none of them but DELETE HISTORY asks
    // for another right.
    if (!body.unread.isEmpty()) {
        const quint8 every = definerrights::kSelect | definerrights::kInsert | definerrights::kUpdate | definerrights::kDelete
            | definerrights::kTrigger;
        if (!body.beyondRights && definerrights::HoldsEverywhere(*grants, shown(t.definerUser), shown(t.definerHost), t.definerIsRole, every))
            return {};
        *doubt = true;
        return QStringLiteral("whose rights here could not be checked (%1)").arg(body.unread);
    }
    if (verdict.kind == definerrights::Verdict::Unknown) {
        *doubt = true;
        return QStringLiteral("who %1").arg(verdict.why);
    }
    return {};
}

QString MySqlRepair::WhyMadeViewFails(const SideStatement& s)
{
    // Prepared, not run: the server opens the view as a read of it would, as its definer (or its
    // invoker), and answers what a read would meet, reading no row. MariaDB evaluates the constant
    // arguments its functions need at once (see the top of this file), which for the views the save
    // makes computes and changes nothing. The text goes through a variable of the session's UTF-8,
    // whatever quotes and backslashes the view's name holds.
    const QByteArray read = (QStringLiteral("SELECT * FROM ") + QuoteIdentifier(s.label)).toUtf8();
    // A session lost while the check ran is opened again, and the check, which changes nothing,
    // made once more there: the variable it prepares from was the lost session's.
    for (bool again = false;; again = true) {
        try {
            RunServerStatement("SET @lumivault_view_check = CONVERT(X'" + read.toHex() + "' USING utf8mb4)", false);
            RunServerStatement(QByteArray("PREPARE lumivault_view_check FROM @lumivault_view_check"), false);
            break;
        } catch (const ComError& e) {
            if (m_bServerReconnected && !m_bServerGone && !again)
                continue;
            if (m_bServerGone || e.IsConnectionLost() || m_bServerReconnected)
                return QStringLiteral("whether the server will read it could not be checked (the connection to it was lost: %1): "
                                      "reading it may fail")
                    .arg(e.Description());
            const QString definer = s.definer.isEmpty() ? QStringLiteral("CURRENT_USER") : s.definer;
            if (!s.invoker && e.NativeError() == kErrorNoSuchDefiner)
                return QStringLiteral("it runs as %1, %2: reading it will fail").arg(definer, NoAccount());
            if (!s.invoker && std::find(std::begin(kRightsErrors), std::end(kRightsErrors), e.NativeError()) != std::end(kRightsErrors))
                return QStringLiteral("it runs as %1, who lacks the rights here to read what it reads (the server: %2): reading it will fail")
                    .arg(definer, e.Description());
            if (e.NativeError() == kErrorParse)
                return QStringLiteral("the server cannot read back the text it keeps of it (the server: %1): reading it will fail")
                    .arg(e.Description());
            // ER_VIEW_INVALID (1356) says a table, column or function is missing or the account lacks
            // the rights to use it, without saying which: the account is named, the reason is the server's.
            if (!s.invoker)
                return QStringLiteral("it runs as %1, and the server will not read it (the server: %2): reading it will fail")
                    .arg(definer, e.Description());
            return QStringLiteral("the server will not read it (the server: %1): reading it will fail").arg(e.Description());
        }
    }
    try {
        RunServerStatement(QByteArray("DEALLOCATE PREPARE lumivault_view_check"), false);
    } catch (const ComError&) {
        // The statement is the session's alone, and the next check prepares it anew.
    }
    return {};
}
