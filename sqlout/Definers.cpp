// The accounts saved views and triggers run as, and whether the definer of a view or trigger the
// save made can run it on the server: a view is read once, returning no row, and the server
// answers; a trigger, which only a change of its table's rows fires, is judged from the server's
// privilege tables.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/SqlText.h"
#include "engine/StatementBytes.h"
#include "sqlout/DefinerRights.h"
#include "sqlout/TriggerBody.h"

using platform::Ado::ComError;

namespace {

constexpr int kErrorNoSuchDefiner = 1449;  // ER_NO_SUCH_USER: the definer has no account

QString NoAccount()
{
    return QStringLiteral("who has no account here");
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
                         mariaDb ? QStringLiteral("is_role, 'N'")
                                 : QStringLiteral("'N', IFNULL(JSON_CONTAINS_PATH(User_attributes, 'one', '$.Restrictions'), 0)"))
                    .toUtf8());
            for (qsizetype i = 0; i < users.RecordCount(); ++i) {
                const QStringList& row = users.Row(i);
                grants->accounts.insert(Key::Key(row.value(0), row.value(1)),
                                        {rights(row, 2), row.value(7) == QLatin1String("Y"), row.value(8) == QLatin1String("1")});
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
    if (!note.isEmpty())
        return NoAccount();
    if (!t.hasDefiner)
        return {};
    QString why;
    const definerrights::Grants* grants = ServerGrants(&why);
    if (!grants) {
        *doubt = true;
        return QStringLiteral("whose rights here could not be checked (%1)").arg(why);
    }
    // Names as the server reads them: a statement of a client's bytes names them in that set.
    const auto shown = [&s](const QString& name) { return s.charset.isEmpty() ? name : stmtbytes::Shown(name, s.charset); };
    const sqllex::Characters characters
        = s.charset.isEmpty() ? sqllex::Characters::Unicode() : sqllex::Characters::Bytes(s.charset);
    QList<definerrights::Need> needs = definerrights::TriggerBodyNeeds(t.body, characters, s.sqlMode.Lexing(), QString(), t.table);
    for (definerrights::Need& need : needs) {
        need.db = need.db.isEmpty() ? database->strSavedAs : shown(need.db);
        need.table = shown(need.table);
    }
    const definerrights::Verdict verdict
        = definerrights::Check(*grants, shown(t.definerUser), shown(t.definerHost), t.definerIsRole, needs);
    switch (verdict.kind) {
    case definerrights::Verdict::Runs:
        return {};
    case definerrights::Verdict::NoAccount:
        return NoAccount();
    case definerrights::Verdict::Lacks:
        return QStringLiteral("who has %1 here").arg(verdict.why);
    case definerrights::Verdict::Unknown:
        *doubt = true;
        return QStringLiteral("whose rights here could not be checked (%1)").arg(verdict.why);
    }
    return {};
}

QString MySqlRepair::WhyViewDefinerFails(const SideStatement& s, const QString& note)
{
    if (!note.isEmpty())
        return NoAccount();
    // The server checks the definer's rights (or, for a view run as its invoker, whatever it
    // checks of the definer) when it opens the view, before it finds that no row is asked for.
    try {
        RunServerStatement((QStringLiteral("SELECT 1 FROM ") + QuoteIdentifier(s.label) + QStringLiteral(" LIMIT 0")).toUtf8(), false);
    } catch (const ComError& e) {
        if (e.NativeError() == kErrorNoSuchDefiner)
            return NoAccount();
        if (m_bServerGone || e.IsConnectionLost() || m_bServerReconnected)
            return {};
        return QStringLiteral("who lacks the rights here to read what it reads (the server: %1)").arg(e.Description());
    }
    return {};
}
