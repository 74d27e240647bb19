#include "sqlout/DefinerRights.h"

#include "engine/SqlText.h"

#include <QSet>

namespace definerrights {

namespace {

const struct {
    Right right;
    const char* name;
} kRightNames[] = {{kSelect, "SELECT"}, {kInsert, "INSERT"}, {kUpdate, "UPDATE"}, {kDelete, "DELETE"}, {kTrigger, "TRIGGER"}};

// Whether pattern matches all of text: where wildcards, % any run, _ any one character, a
// backslash taking the next character as itself. A % that fails to end a match is given one more
// character of text and tried again, so the walk stays within the lengths' product.
bool MatchFrom(QStringView pattern, QStringView text, bool wildcards, Qt::CaseSensitivity cs)
{
    const auto same = [cs](QChar a, QChar b) { return cs == Qt::CaseSensitive ? a == b : a.toCaseFolded() == b.toCaseFolded(); };
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype afterPercent = -1;  // where the pattern goes on after its last %
    qsizetype percentFrom = 0;    // the text that % has taken up to
    while (t < text.size()) {
        if (p < pattern.size()) {
            QChar c = pattern[p];
            qsizetype width = 1;
            bool literal = !wildcards;
            if (wildcards && c == QLatin1Char('%')) {
                afterPercent = ++p;
                percentFrom = t;
                continue;
            }
            if (wildcards && c == QLatin1Char('\\') && p + 1 < pattern.size()) {
                c = pattern[p + 1];
                width = 2;
                literal = true;
            }
            if ((!literal && c == QLatin1Char('_')) || same(c, text[t])) {
                p += width;
                ++t;
                continue;
            }
        }
        if (afterPercent < 0)
            return false;
        p = afterPercent;
        t = ++percentFrom;
    }
    while (wildcards && p < pattern.size() && pattern[p] == QLatin1Char('%'))
        ++p;
    return p == pattern.size();
}

} // namespace

QString RightNames(quint8 rights, const char* conjunction)
{
    QStringList names;
    for (const auto& [right, name] : kRightNames)
        if (rights & right)
            names << QLatin1String(name);
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QLatin1Char(' ') + QLatin1String(conjunction) + QLatin1Char(' ') + last;
}

quint8 RightsOfSet(const QString& set)
{
    quint8 rights = 0;
    for (const QString& part : set.split(QLatin1Char(','), Qt::SkipEmptyParts))
        for (const auto& [right, name] : kRightNames)
            if (part.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                rights |= right;
    return rights;
}

bool DbNameMatches(const QString& pattern, const QString& db, bool wildcards, bool folds)
{
    return MatchFrom(pattern, db, wildcards, folds ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool HostMatches(const QString& pattern, const QString& host)
{
    return MatchFrom(pattern, host, true, Qt::CaseInsensitive);
}

namespace {

// How sure the judge is that a grant row applies.
enum class Match { None, Maybe, Sure };

Match Weaker(Match a, Match b)
{
    return a < b ? a : b;
}

bool IsAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// Whether a row's name (a pattern where wildcards) names name: surely where the server compares
// them so, maybe where only another letter case matches. A server that folds names compares ASCII
// letters without case; beyond ASCII its folding is its own.
Match NameMatch(const QString& pattern, const QString& name, bool wildcards, bool folds)
{
    if (MatchFrom(pattern, name, wildcards, Qt::CaseSensitive))
        return Match::Sure;
    if (!MatchFrom(pattern, name, wildcards, Qt::CaseInsensitive))
        return Match::None;
    return folds && IsAscii(pattern) && IsAscii(name) ? Match::Sure : Match::Maybe;
}

// A grant row's Host against the definer's host. A Host of an address and a mask matches
// addresses the judge does not compare.
Match HostMatch(const QString& pattern, const QString& host)
{
    if (pattern.contains(QLatin1Char('/')))
        return Match::Maybe;
    return HostMatches(pattern, host) ? Match::Sure : Match::None;
}

bool HasWildcard(const QString& pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('\\'))
            ++i;
        else if (pattern[i] == QLatin1Char('%') || pattern[i] == QLatin1Char('_'))
            return true;
    }
    return false;
}

// Where a Host or Db stands in the server's order: a name without wildcards first, then a
// pattern, a bare % last. How two patterns are ordered differs between the servers.
int Specificity(const QString& name, bool wildcards)
{
    if (!wildcards || !HasWildcard(name))
        return 2;
    return name == QLatin1String("%") ? 0 : 1;
}

// A grant row that matches the definer and the table, or may.
struct Row {
    QString host;
    QString db;
    bool named = true;  // a user's or role's row, not the anonymous account's
    Match match = Match::Sure;
    quint8 rights = 0;
};

// What the definer holds on one table: surely, and in some reading of the tables. where says,
// for a right held maybe only, how it is held.
struct Held {
    quint8 sure = 0;
    quint8 maybe = 0;
    quint8 columns = 0;  // rights held on some columns of the table only
    QString where;

    void Add(const Held& other)
    {
        if (where.isEmpty() && (other.maybe & ~other.sure & ~sure))
            where = other.where;
        sure |= other.sure;
        maybe |= other.maybe;
        columns |= other.columns;
    }
    void AddSure(quint8 rights)
    {
        sure |= rights;
        maybe |= rights;
    }
    void AddMaybe(quint8 rights, const QString& how)
    {
        if (where.isEmpty() && (rights & ~maybe & ~sure))
            where = how;
        maybe |= rights;
    }
};

// The rights of the row the server takes first of rows, where before(a, b) says the server
// surely takes a before b: sure where every row that may come first holds them (a row may come
// first unless a row that surely matches comes before it); what any row holds maybe.
template <typename Before>
Held FirstOf(const QList<Row>& rows, const Before& before, const QString& table)
{
    Held held;
    bool anySure = false;
    quint8 every = 0xFF;
    for (const Row& r : rows) {
        held.maybe |= r.rights;
        bool after = false;
        for (const Row& s : rows)
            if (s.match == Match::Sure && before(s, r)) {
                after = true;
                break;
            }
        if (after)
            continue;
        every &= r.rights;
        anySure = anySure || r.match == Match::Sure;
    }
    if (anySure)
        held.sure = every;
    held.where = QStringLiteral("by a row of %1 that the server may not take first").arg(table);
    return held;
}

// The server's order of db-level rows of one user or role: by Host, then under one Host by Db,
// then a named row before the anonymous account's.
bool DbRowBefore(const Row& a, const Row& b, bool wildcards)
{
    const int ha = Specificity(a.host, true);
    const int hb = Specificity(b.host, true);
    if (ha != hb)
        return ha > hb;
    if (a.host.compare(b.host, Qt::CaseInsensitive) != 0)
        return false;
    const int da = Specificity(a.db, wildcards);
    const int db = Specificity(b.db, wildcards);
    if (da != db)
        return da > db;
    return a.db == b.db && a.named && !b.named;
}

QString UserOf(const QString& key)
{
    return key.section(QChar(0), 0, 0);
}

QString HostOf(const QString& key)
{
    return key.section(QChar(0), 1);
}

// Who the server runs a definer as, and how sure the judge is of each reading.
class Judge {
  public:
    Judge(const Grants& grants, const QString& user, const QString& host, bool role)
        : m_grants(grants), m_user(user), m_host(host), m_mariaRole(role && grants.mariaDb)
    {
        if (m_mariaRole) {
            const QString key = Grants::Key(user, QString());
            const auto own = grants.accounts.constFind(key);
            if (own != grants.accounts.cend() && own->role)
                m_accounts.append({key, Match::Sure, true});
            return;
        }
        // MySQL takes a name alone for name@'%', and its roles are accounts.
        if (role)
            m_host = QStringLiteral("%");
        // The first row of mysql.user of the definer's name whose Host matches: more than one may
        // be, where their Hosts are patterns the judge does not order.
        QList<Row> rows;
        QStringList keys;
        for (auto it = grants.accounts.cbegin(); it != grants.accounts.cend(); ++it) {
            if (UserOf(it.key()) != user || (grants.mariaDb && it->role))
                continue;
            const Match match = HostMatch(HostOf(it.key()), m_host);
            if (match == Match::None)
                continue;
            rows.append({HostOf(it.key()), QString(), true, match, 0});
            keys.append(it.key());
        }
        bool anySure = false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            bool after = false;
            for (const Row& s : rows)
                if (s.match == Match::Sure && DbRowBefore(s, rows[i], true))
                    after = true;
            m_accounts.append({keys[i], rows[i].match, !after});
            anySure = anySure || (!after && rows[i].match == Match::Sure);
        }
        m_accountsSure = anySure;
    }

    bool NoAccount() const { return m_accounts.isEmpty(); }

    // What the definer holds on db.table; on a null table, what it holds on every table of db
    // alike, by its global rights and db rows.
    Held On(const QString& db, const QString& table) const
    {
        if (m_mariaRole)
            return MariaDbRole(db, table);
        return OfAccounts([&](const QString& account) {
            return m_grants.mariaDb ? MariaDbUser(account, db, table) : MySql(account, db, table);
        });
    }

    // The global rights the definer runs with, less every partial revoke: what it holds on every
    // database alike.
    Held Everywhere() const
    {
        const QString anyDb;
        const QString publicKey = Grants::Key(QStringLiteral("PUBLIC"), QString());
        if (m_mariaRole) {
            Held held = Global(m_accounts.first().key, anyDb);
            for (const QString& role : RolesGrantedTo({m_accounts.first().key}))
                held.Add(Global(role, anyDb));
            held.Add(Global(publicKey, anyDb));
            return held;
        }
        return OfAccounts([&](const QString& account) {
            Held held = Global(account, anyDb);
            if (m_grants.mariaDb)
                held.Add(Global(publicKey, anyDb));
            else
                for (const QString& role : RolesOf(account))
                    held.Add(Global(role, anyDb));
            return held;
        });
    }

  private:
    struct Reading {
        QString key;
        Match match;
        bool mayBeFirst;
    };

    // What held gives for each account the server may run the definer as: surely what every one
    // that may come first holds, maybe what any holds.
    template <typename Of>
    Held OfAccounts(const Of& of) const
    {
        Held held;
        quint8 sure = 0xFF;
        for (const Reading& account : m_accounts) {
            const Held one = of(account.key);
            held.Add(one);
            if (account.mayBeFirst)
                sure &= one.sure;
        }
        held.sure = m_accountsSure ? sure : 0;
        if (held.maybe & ~held.sure && m_accounts.size() > 1 && held.where.isEmpty())
            held.where = QStringLiteral("by one of the accounts of its name, which the server may not take");
        return held;
    }

    // The roles a MySQL account runs with: its default roles and the roles granted to them.
    QSet<QString> RolesOf(const QString& account) const
    {
        const QList<QString> defaults = m_grants.defaultRoles.values(account);
        QSet<QString> roles = RolesGrantedTo(defaults);
        for (const QString& role : defaults)
            roles.insert(role);
        return roles;
    }

    Match DbMatch(const QString& pattern, const QString& db) const
    {
        return NameMatch(pattern, db, m_grants.dbWildcards, m_grants.foldsNames);
    }
    Match TableMatch(const Grants::TableGrant& g, const QString& db, const QString& table) const
    {
        return Weaker(NameMatch(g.db, db, false, m_grants.foldsNames), NameMatch(g.table, table, false, m_grants.foldsNames));
    }

    // The first matching db row of those of user (and of the anonymous account where anonymous)
    // whose Host matches host.
    Held FirstDbRow(const QString& user, bool anonymous, const QString& host, const QString& db) const
    {
        QList<Row> rows;
        for (const Grants::DbGrant& g : m_grants.dbs) {
            if (g.user != user && !(anonymous && g.user.isEmpty()))
                continue;
            const Match match = Weaker(HostMatch(g.host, host), DbMatch(g.db, db));
            if (match != Match::None)
                rows.append({g.host, g.db, !g.user.isEmpty(), match, g.rights});
        }
        const bool wildcards = m_grants.dbWildcards;
        return FirstOf(rows, [wildcards](const Row& a, const Row& b) { return DbRowBefore(a, b, wildcards); },
                       QStringLiteral("mysql.db"));
    }

    // The first matching table row of user whose Host matches host; the rights it holds on some
    // columns only are none it surely holds.
    Held FirstTableRow(const QString& user, const QString& host, const QString& db, const QString& table) const
    {
        if (table.isNull())
            return {};
        QList<Row> rows;
        quint8 columns = 0;
        for (const Grants::TableGrant& g : m_grants.tables) {
            if (g.user != user)
                continue;
            const Match match = Weaker(HostMatch(g.host, host), TableMatch(g, db, table));
            if (match == Match::None)
                continue;
            rows.append({g.host, g.db, true, match, g.rights});
            columns |= g.columnRights;
        }
        Held held = FirstOf(rows, [](const Row& a, const Row& b) { return DbRowBefore(a, b, true); }, QStringLiteral("mysql.tables_priv"));
        held.columns = columns;
        return held;
    }

    // The rights of every row of the given accounts on the table, together.
    Held TableRowsOf(const QSet<QString>& holders, const QString& db, const QString& table) const
    {
        Held held;
        if (table.isNull())
            return held;
        for (const Grants::TableGrant& g : m_grants.tables) {
            if (!holders.contains(Grants::Key(g.user, g.host)))
                continue;
            const Match match = TableMatch(g, db, table);
            if (match == Match::Sure)
                held.AddSure(g.rights);
            else if (match == Match::Maybe)
                held.AddMaybe(g.rights, QStringLiteral("by a grant that names the table in another letter case"));
            if (match != Match::None)
                held.columns |= g.columnRights;
        }
        return held;
    }

    // The roles granted to the accounts of from, and to those roles, in turn.
    QSet<QString> RolesGrantedTo(const QList<QString>& from) const
    {
        QSet<QString> roles;
        QList<QString> waiting = from;
        while (!waiting.isEmpty())
            for (const QString& granted : m_grants.grantedRoles.values(waiting.takeLast()))
                if (!roles.contains(granted)) {
                    roles.insert(granted);
                    waiting.append(granted);
                }
        return roles;
    }

    // The global rights of account less those its partial revokes take on db: surely less those of
    // a revoke naming db in any letter case, at most less those naming it as it is. A null db is
    // every database: less every revoke.
    Held Global(const QString& key, const QString& db) const
    {
        Held held;
        const auto a = m_grants.accounts.constFind(key);
        if (a == m_grants.accounts.cend())
            return held;
        if (a->restrictionsUnread) {
            held.AddMaybe(a->global, QStringLiteral("by global rights that partial revokes the save could not read may take"));
            return held;
        }
        quint8 surelyTaken = 0;
        quint8 taken = 0;
        for (const Grants::Restriction& r : a->restrictions) {
            if (db.isNull() || r.db.compare(db, Qt::CaseInsensitive) == 0)
                surelyTaken |= r.rights;
            if (db.isNull() || r.db == db)
                taken |= r.rights;
        }
        held.AddMaybe(a->global & ~taken, QStringLiteral("by global rights that a partial revoke of another letter case may take"));
        held.AddSure(a->global & ~surelyTaken);
        return held;
    }

    Held MySql(const QString& account, const QString& db, const QString& table) const
    {
        Held held = Global(account, db);
        QSet<QString> holders = RolesOf(account);
        if (holders.isEmpty()) {
            held.Add(FirstDbRow(m_user, true, m_host, db));
            held.Add(FirstTableRow(m_user, m_host, db, table));
            return held;
        }
        // With its default roles the account's rows and the roles' count together, by database
        // name: an equal name's rows where there are any, else those of a pattern.
        for (const QString& role : std::as_const(holders))
            held.Add(Global(role, db));
        holders.insert(account);
        QHash<QString, Row> byName;
        for (const Grants::DbGrant& g : m_grants.dbs) {
            if (!holders.contains(Grants::Key(g.user, g.host)))
                continue;
            const Match match = DbMatch(g.db, db);
            if (match == Match::None)
                continue;
            Row& row = byName[g.db];
            row.db = g.db;
            row.match = match;
            row.rights |= g.rights;
        }
        const bool wildcards = m_grants.dbWildcards;
        held.Add(FirstOf(
            byName.values(),
            [wildcards](const Row& a, const Row& b) { return Specificity(a.db, wildcards) == 2 && Specificity(b.db, wildcards) < 2; },
            QStringLiteral("mysql.db")));
        held.Add(TableRowsOf(holders, db, table));
        return held;
    }

    Held MariaDbUser(const QString& account, const QString& db, const QString& table) const
    {
        Held held = Global(account, db);
        held.Add(FirstDbRow(m_user, true, m_host, db));
        held.Add(FirstTableRow(m_user, m_host, db, table));
        held.Add(Public(db, table));
        return held;
    }

    // Whether PUBLIC has a db row that may match db.
    bool PublicHolds(const QString& db) const
    {
        for (const Grants::DbGrant& g : m_grants.dbs)
            if (g.user == QLatin1String("PUBLIC") && g.host.isEmpty() && DbMatch(g.db, db) != Match::None)
                return true;
        return false;
    }

    // What PUBLIC grants every account: its global rights and its first matching db row. Its
    // table rows were not seen to be taken alike.
    Held Public(const QString& db, const QString& table) const
    {
        const QString key = Grants::Key(QStringLiteral("PUBLIC"), QString());
        if (!m_grants.accounts.contains(key))
            return {};
        Held held = Global(key, db);
        held.Add(FirstDbRow(QStringLiteral("PUBLIC"), false, QString(), db));
        Held tables = TableRowsOf({key}, db, table);
        held.AddMaybe(tables.maybe, QStringLiteral("by a table grant to PUBLIC"));
        held.columns |= tables.columns;
        return held;
    }

    Held MariaDbRole(const QString& db, const QString& table) const
    {
        const QString own = m_accounts.first().key;
        const QSet<QString> inherited = RolesGrantedTo({own});
        Held held = Global(own, db);
        for (const QString& role : inherited)
            held.Add(Global(role, db));
        // As an account of no name and no host: the anonymous rows whose Host matches an empty host.
        // Where PUBLIC has a row for the database too, a server whose session is in that database
        // was seen to leave them out.
        const Held anonymous = FirstDbRow(QString(), false, QString(), db);
        if (PublicHolds(db))
            held.AddMaybe(anonymous.maybe, QStringLiteral("by the anonymous account's rows, which the server takes for a role only "
                                                          "where the session is in another database than the trigger's"));
        else
            held.Add(anonymous);
        // As the role: its rows merged by database with its roles' rows, then a user's of its
        // name and the anonymous account's whose Host matches an empty host.
        QHash<QString, Row> merged;
        QList<Row> rows;
        for (const Grants::DbGrant& g : m_grants.dbs) {
            const bool roleRow = g.host.isEmpty() && (g.user == m_user || inherited.contains(Grants::Key(g.user, QString())));
            const Match match = Weaker(roleRow ? Match::Sure : HostMatch(g.host, QString()), DbMatch(g.db, db));
            if (match == Match::None || !(roleRow || g.user == m_user || g.user.isEmpty()))
                continue;
            if (roleRow) {
                Row& row = merged[g.db];
                row.db = g.db;
                row.match = match;
                row.rights |= g.rights;
            } else {
                rows.append({g.host, g.db, !g.user.isEmpty(), match, g.rights});
            }
        }
        rows += merged.values();
        const bool wildcards = m_grants.dbWildcards;
        held.Add(FirstOf(rows, [wildcards](const Row& a, const Row& b) { return DbRowBefore(a, b, wildcards); },
                         QStringLiteral("mysql.db")));
        // Its own table rows; those of the roles granted to it and of the anonymous account were
        // not all seen to be taken.
        held.Add(TableRowsOf({own}, db, table));
        const Held roles = TableRowsOf(inherited, db, table);
        held.AddMaybe(roles.maybe, QStringLiteral("by a table grant to a role granted to it"));
        held.columns |= roles.columns;
        held.Add(FirstTableRow(QString(), QString(), db, table));
        held.Add(Public(db, table));
        return held;
    }

    const Grants& m_grants;
    QString m_user;
    QString m_host;
    bool m_mariaRole;
    QList<Reading> m_accounts;  // the accounts the server may run the definer as
    bool m_accountsSure = true;  // one of those that may come first surely matches
};

} // namespace

bool HoldsEverywhere(const Grants& grants, const QString& user, const QString& host, bool role, quint8 rights)
{
    const Judge judge(grants, user, host, role);
    return !judge.NoAccount() && (rights & ~judge.Everywhere().sure) == 0;
}

namespace {

// The statement whose rights on a table are asks, by its first words.
QString StatementOf(quint8 asks)
{
    if (asks == kUpdate)
        return QStringLiteral("an UPDATE");
    if (asks == kDelete)
        return QStringLiteral("a DELETE");
    if (asks == (kInsert | kDelete))
        return QStringLiteral("a REPLACE");
    return asks & kUpdate ? QStringLiteral("an INSERT ... ON DUPLICATE KEY UPDATE") : QStringLiteral("an INSERT");
}

} // namespace

Verdict Check(const Grants& grants, const QString& user, const QString& host, bool role, const QList<Need>& needs)
{
    const Judge judge(grants, user, host, role);
    if (judge.NoAccount())
        return {Verdict::NoAccount, {}};
    // The first doubt met is the one said.
    Verdict doubt;
    const auto mayFail = [&doubt](const QString& why) {
        if (doubt.kind != Verdict::Unknown)
            doubt = {Verdict::Unknown, why};
    };
    for (const Need& need : needs) {
        const Held held = judge.On(need.db, need.table);
        const QString where = QuoteIdentifier(need.db) + QLatin1Char('.') + QuoteIdentifier(need.table);
        const quint8 all = need.rights | need.possible;
        const quint8 missing = all & ~held.sure;
        if (missing) {
            // What the trigger surely needs and no reading of the tables gives: it fails.
            const quint8 lacking = need.rights & ~held.maybe & ~held.columns;
            if (lacking)
                return {Verdict::Lacks, QStringLiteral("no %1 right on %2 here").arg(RightNames(lacking, "or"), where)};
            if (missing & held.columns & ~held.maybe)
                mayFail(QStringLiteral("holds %1 on some columns of %2 only").arg(RightNames(missing & held.columns & ~held.maybe), where));
            else if (missing & ~held.maybe)
                mayFail(QStringLiteral("may need %1 on %2, which it does not hold there").arg(RightNames(missing & ~held.maybe), where));
            else
                mayFail(QStringLiteral("holds %1 on %2 only %3").arg(RightNames(missing), where, held.where));
        }
        if (grants.mariaDb ? !need.updated : need.reads.isEmpty())
            continue;
        const Held above = judge.On(need.db, QString());
        if (grants.mariaDb) {
            if ((above.maybe & kUpdate) && !(held.sure & kSelect))
                mayFail(QStringLiteral("holds UPDATE on %1 by a database or global grant, without SELECT there, which MariaDB asks for the "
                                       "columns an UPDATE sets each time it runs again in one statement (a write of more than one row)")
                            .arg(where));
            continue;
        }
        // MySQL takes SELECT for the columns a change reads from a table grant only where the
        // change's own rights are not all granted above the table.
        for (const ColumnRead& read : need.reads) {
            const bool aboveSurely = (read.asks & ~above.sure) == 0;
            const bool aboveMaybe = (read.asks & ~above.maybe) == 0;
            if ((above.sure & kSelect) || (!aboveMaybe && (held.sure & kSelect)))
                continue;
            const bool byTable = (held.maybe & ~above.maybe & kSelect) != 0;
            const bool taken = ((aboveSurely ? above.maybe : held.maybe) & kSelect) != 0;
            const bool columns = (held.columns & kSelect) != 0;
            const QString notTaken = QStringLiteral("%1 reads where %2 is granted on the database or globally")
                                         .arg(StatementOf(read.asks), RightNames(read.asks));
            if (!taken && !columns && read.sure)
                return {Verdict::Lacks, byTable ? QStringLiteral("no SELECT right on %1 here that MySQL takes for the columns %2 "
                                                                 "(a table grant's SELECT is not taken then)")
                                                      .arg(where, notTaken)
                                                : QStringLiteral("no SELECT right on %1 here").arg(where)};
            if (!taken && columns)
                mayFail(QStringLiteral("holds SELECT on some columns of %1 only").arg(where));
            else if (!taken && !byTable)
                mayFail(QStringLiteral("may need SELECT on %1, which it does not hold there").arg(where));
            else if (aboveSurely && taken)
                mayFail(QStringLiteral("holds SELECT on %1 only %2").arg(where, above.where));
            else if (byTable)
                mayFail(QStringLiteral("holds SELECT on %1 by a table grant, which MySQL does not take for the columns %2%3")
                            .arg(where, notTaken, aboveSurely ? QString() : QStringLiteral(", which it may be here")));
            else
                mayFail(QStringLiteral("holds SELECT on %1 only %2").arg(where, held.where));
        }
    }
    return doubt;
}

} // namespace definerrights
