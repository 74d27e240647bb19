#include "sqlout/DefinerRights.h"

#include "engine/SqlText.h"

#include <QSet>

namespace definerrights {

namespace {

const struct {
    Right right;
    const char* name;
} kRightNames[] = {{kSelect, "SELECT"}, {kInsert, "INSERT"}, {kUpdate, "UPDATE"}, {kDelete, "DELETE"}, {kTrigger, "TRIGGER"}};

bool SameName(const QString& a, const QString& b, bool folds)
{
    return a.compare(b, folds ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// The pattern's characters from p on match db's from d on.
bool MatchFrom(QStringView pattern, QStringView db, bool wildcards, Qt::CaseSensitivity cs)
{
    qsizetype p = 0;
    qsizetype d = 0;
    while (p < pattern.size()) {
        QChar c = pattern[p];
        if (wildcards && c == QLatin1Char('%')) {
            for (qsizetype from = d; from <= db.size(); ++from)
                if (MatchFrom(pattern.mid(p + 1), db.mid(from), wildcards, cs))
                    return true;
            return false;
        }
        if (d >= db.size())
            return false;
        if (wildcards && c == QLatin1Char('_')) {
            ++p;
            ++d;
            continue;
        }
        if (wildcards && c == QLatin1Char('\\') && p + 1 < pattern.size())
            c = pattern[++p];
        if (QStringView(&c, 1).compare(db.mid(d, 1), cs) != 0)
            return false;
        ++p;
        ++d;
    }
    return d == db.size();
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

Verdict Check(const Grants& grants, const QString& user, const QString& host, bool role, const QList<Need>& needs)
{
    // MySQL takes a name alone for name@'%', and its roles are accounts.
    const bool mariaRole = role && grants.mariaDb;
    const QString definerHost = mariaRole ? QString() : role ? QStringLiteral("%") : host;
    const QString account = Grants::Key(user, definerHost);
    const auto own = grants.accounts.constFind(account);
    if (own == grants.accounts.cend() || (grants.mariaDb && own->role != role))
        return {Verdict::NoAccount, {}};
    // Whose rights the server runs it with: the definer's own, and the roles granted to a role
    // definer; on MySQL also the account's default roles and the roles granted to them.
    QList<QString> roles;
    QList<QString> waiting;
    if (grants.mariaDb) {
        roles << Grants::Key(QStringLiteral("PUBLIC"), QString());
        if (mariaRole)
            waiting << account;
    } else {
        waiting << grants.defaultRoles.values(account);
        roles << waiting;
    }
    while (!waiting.isEmpty())
        for (const QString& granted : grants.grantedRoles.values(waiting.takeLast()))
            if (!roles.contains(granted) && granted != account) {
                roles << granted;
                waiting << granted;
            }
    const QSet<QString> holding(roles.cbegin(), roles.cend());
    // A row is the definer's as the server matches a user's (a role's by its own name and host),
    // or a role's it runs with.
    const auto holds = [&](const QString& rowUser, const QString& rowHost, bool anyUser) {
        if (holding.contains(Grants::Key(rowUser, rowHost)))
            return true;
        if (mariaRole)
            return rowUser == user && rowHost.isEmpty();
        return (rowUser == user || (anyUser && rowUser.isEmpty())) && HostMatches(rowHost, definerHost);
    };
    bool restricted = own->restricted;
    quint8 global = own->global;
    for (const QString& holder : roles)
        if (const auto a = grants.accounts.constFind(holder); a != grants.accounts.cend()) {
            global |= a->global;
            restricted = restricted || a->restricted;
        }
    for (const Need& need : needs) {
        quint8 held = global;
        quint8 columns = 0;
        for (const Grants::DbGrant& g : grants.dbs)
            if (holds(g.user, g.host, true) && DbNameMatches(g.db, need.db, grants.dbWildcards, grants.foldsNames))
                held |= g.rights;
        for (const Grants::TableGrant& g : grants.tables)
            if (holds(g.user, g.host, false) && SameName(g.db, need.db, grants.foldsNames) && SameName(g.table, need.table, grants.foldsNames)) {
                held |= g.rights;
                columns |= g.columnRights;
            }
        const quint8 missing = need.rights & ~held;
        const QString where = QuoteIdentifier(need.db) + QLatin1Char('.') + QuoteIdentifier(need.table);
        if (restricted)
            return {Verdict::Unknown, QStringLiteral("partial revokes of the account's rights are not read")};
        if (!missing)
            continue;
        if ((missing & ~columns) == 0)
            return {Verdict::Unknown, QStringLiteral("it holds %1 on some columns of %2 only").arg(RightNames(missing), where)};
        return {Verdict::Lacks, QStringLiteral("no %1 right on %2").arg(RightNames(missing & ~columns, "or"), where)};
    }
    return {};
}

QList<Need> TriggerBodyNeeds(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode, const QString& database,
                             const QString& table)
{
    using sqllex::Token;
    QList<Token> tokens;
    sqllex::Lexer lex(body, characters, mode);
    for (Token t = lex.Next(); t.kind != Token::End && t.kind != Token::Broken; t = lex.Next())
        tokens.append(t);
    const auto text = [&](qsizetype i) { return i >= 0 && i < tokens.size() ? body.mid(tokens[i].start, tokens[i].end - tokens[i].start) : QStringView(); };
    const auto is = [&](qsizetype i, const char* word) { return text(i).compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    const auto isName = [&](qsizetype i) {
        return i < tokens.size() && (tokens[i].kind == Token::Word || tokens[i].kind == Token::Identifier);
    };
    const auto nameAt = [&](qsizetype i) {
        const QStringView t = text(i);
        if (tokens[i].kind != Token::Identifier || t.size() < 2)
            return t.toString();
        const QChar quote = t.front();
        return t.mid(1, t.size() - 2).toString().replace(QString(2, quote), QString(quote));
    };
    // A [db.]table at i: the need for it, and where the name ends.
    const auto tableAt = [&](qsizetype i, quint8 rights, QList<Need>* needs) {
        if (!isName(i))
            return;
        if (is(i + 1, ".") && isName(i + 2) && tokens[i + 1].start == tokens[i].end)
            needs->append({nameAt(i), nameAt(i + 2), rights});
        else
            needs->append({database, nameAt(i), rights});
    };
    QList<Need> needs;
    quint8 own = 0;
    bool inSet = false;
    int depth = 0;
    int setDepth = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (is(i, "("))
            ++depth;
        else if (is(i, ")"))
            --depth;
        else if (is(i, ";"))
            inSet = false;
        else if (tokens[i].kind == Token::Word && is(i, "SET")) {
            inSet = true;
            setDepth = depth;
        }
        if (tokens[i].kind != Token::Word)
            continue;
        if ((is(i, "NEW") || is(i, "OLD")) && is(i + 1, ".") && isName(i + 2)) {
            // A column of NEW set where a SET lists its targets, else read.
            const bool target = inSet && depth == setDepth && (is(i - 1, "SET") || is(i - 1, ","))
                && (is(i + 3, "=") || is(i + 3, ":=") || (is(i + 3, ":") && is(i + 4, "=")));
            own |= target ? kUpdate : kSelect;
            i += 2;
            continue;
        }
        const bool call = is(i + 1, "(");
        if ((is(i, "INSERT") || is(i, "REPLACE")) && !call) {
            qsizetype at = i + 1;
            while (is(at, "LOW_PRIORITY") || is(at, "DELAYED") || is(at, "HIGH_PRIORITY") || is(at, "IGNORE"))
                ++at;
            if (is(at, "INTO"))
                ++at;
            tableAt(at, kInsert, &needs);
        } else if (is(i, "UPDATE") && !is(i - 1, "KEY") && !is(i - 1, "FOR") && !is(i - 1, "ON")) {
            qsizetype at = i + 1;
            while (is(at, "LOW_PRIORITY") || is(at, "IGNORE"))
                ++at;
            tableAt(at, kUpdate, &needs);
        } else if (is(i, "DELETE") && !is(i - 1, "ON")) {
            qsizetype at = i + 1;
            while (is(at, "LOW_PRIORITY") || is(at, "QUICK") || is(at, "IGNORE"))
                ++at;
            if (is(at, "FROM"))
                tableAt(at + 1, kDelete, &needs);
        }
    }
    needs.prepend({database, table, quint8(kTrigger | own)});
    return needs;
}

} // namespace definerrights
