#include "sqlout/DatabaseQualifiers.h"

#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"

#include <QMap>

namespace qualifiers {

namespace {

using sqllex::Token;

// The characters of a qualified name a reason shows: enough to find it by.
constexpr qsizetype kShownLength = 60;

// Where a qualified name's first part stands in one reading of a text.
enum class Place {
    Database,  // the grammar makes it a database's name
    Open,      // a table or alias, unless the grammar is other than read here
};

struct Qualifier {
    qsizetype start = 0;  // the first part's token
    qsizetype end = 0;
    qsizetype nameEnd = 0;  // the end of the whole qualified name
    QString name;
    Place place = Place::Open;
};

QString TokenText(QStringView text, const Token& t)
{
    return text.mid(t.start, t.end - t.start).toString();
}

// The name a word or quoted identifier stands for.
QString NameOf(QStringView text, const Token& t)
{
    if (t.kind == Token::Word)
        return TokenText(text, t);
    const QString quote(text[t.start]);
    return text.mid(t.start + 1, t.end - t.start - 2).toString().replace(quote + quote, quote);
}

bool IsName(const Token& t)
{
    return t.kind == Token::Word || t.kind == Token::Identifier;
}

bool IsSymbol(QStringView text, const Token& t, char symbol)
{
    return t.kind == Token::Symbol && t.end - t.start == 1 && text[t.start] == QLatin1Char(symbol);
}

bool IsWordOf(QStringView text, const Token& t, std::initializer_list<const char*> words)
{
    if (t.kind != Token::Word)
        return false;
    const QStringView word = text.mid(t.start, t.end - t.start);
    for (const char* w : words)
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The piece of text a reason names, on one line and cut short.
QString Shown(QStringView text, qsizetype start, qsizetype end)
{
    QString piece = text.mid(start, std::min(end - start, kShownLength)).toString();
    for (QChar& c : piece)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return end - start > kShownLength ? piece + QStringLiteral("...") : piece;
}

// The qualified names of text under mode and reading, each with where its first part stands.
// False, with the reason, where the text does not lex.
bool QualifiersOf(QStringView text, sqllex::Mode mode, const sqllex::Reading& reading, QList<Qualifier>* found, QString* why)
{
    QList<Token> tokens;
    sqllex::Lexer lexer(text, mode, reading);
    for (Token t = lexer.Next(); t.kind != Token::End; t = lexer.Next()) {
        if (t.kind == Token::Broken) {
            *why = QStringLiteral("its text does not lex at \"%1\"").arg(Shown(text, t.start, t.start + kShownLength));
            return false;
        }
        tokens.append(t);
    }
    // What a level of parentheses has read so far: a query or DELETE (whose FROM lists tables; a
    // FROM inside a call such as EXTRACT(... FROM x) does not), and whether a "," there begins
    // the next table of a list.
    struct Level {
        bool query = false;
        bool deleting = false;
        bool tableList = false;
    };
    QList<Level> levels(1);
    bool tableNext = false;  // the next name is a table's (or a routine's, view's, trigger's)
    const qsizetype n = tokens.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Token& t = tokens[i];
        const Token* before = i > 0 ? &tokens[i - 1] : nullptr;
        Level& level = levels.last();
        // A qualified name: parts joined by "." (".*" may end it). One that begins with "." names
        // no database.
        if (IsName(t) && i + 2 < n && IsSymbol(text, tokens[i + 1], '.') && !(before && IsSymbol(text, *before, '.'))
            && (IsName(tokens[i + 2]) || IsSymbol(text, tokens[i + 2], '*'))) {
            qsizetype last = i + 2;
            qsizetype parts = 2;
            while (last + 2 < n && IsName(tokens[last]) && IsSymbol(text, tokens[last + 1], '.')
                   && (IsName(tokens[last + 2]) || IsSymbol(text, tokens[last + 2], '*'))) {
                last += 2;
                ++parts;
            }
            const bool call = last + 1 < n && IsSymbol(text, tokens[last + 1], '(');
            found->append({t.start, t.end, tokens[last].end, NameOf(text, t),
                           parts >= 3 || tableNext || call ? Place::Database : Place::Open});
            tableNext = false;
            i = last;
            continue;
        }
        if (t.kind == Token::Symbol) {
            if (IsSymbol(text, t, '(')) {
                Level inner;
                inner.tableList = tableNext;  // FROM (a JOIN b)
                const bool sequence = before && IsWordOf(text, *before, {"NEXTVAL", "LASTVAL", "SETVAL"});
                levels.append(inner);
                tableNext = tableNext || sequence;
            } else if (IsSymbol(text, t, ')')) {
                if (levels.size() > 1)
                    levels.removeLast();
                tableNext = false;
            } else if (IsSymbol(text, t, ',')) {
                tableNext = level.tableList;
            } else if (IsSymbol(text, t, ';')) {
                level = Level();
                tableNext = false;
            } else {
                tableNext = false;
            }
            continue;
        }
        if (t.kind != Token::Word) {
            tableNext = false;
            continue;
        }
        if (IsWordOf(text, t, {"SELECT"})) {
            level.query = true;
            level.tableList = false;
            tableNext = false;
        } else if (IsWordOf(text, t, {"DELETE"})) {
            level.query = level.deleting = true;
            tableNext = false;
        } else if (IsWordOf(text, t, {"FROM"})) {
            tableNext = level.tableList = level.query;
        } else if (IsWordOf(text, t, {"JOIN", "STRAIGHT_JOIN"})) {
            tableNext = level.tableList = true;
        } else if (IsWordOf(text, t, {"UPDATE"})) {
            // Not the UPDATE of ON DUPLICATE KEY UPDATE, FOR UPDATE, ON UPDATE or a trigger's event.
            const bool statement = !(before && IsWordOf(text, *before, {"KEY", "FOR", "ON", "BEFORE", "AFTER"}));
            tableNext = level.tableList = statement;
        } else if (IsWordOf(text, t, {"INTO", "TABLE", "REFERENCES", "CALL", "VIEW", "TRIGGER"})) {
            level.tableList = false;
            tableNext = true;
        } else if (IsWordOf(text, t, {"ON"})) {
            // A trigger's table follows its event; elsewhere ON begins a join's condition.
            tableNext = before && IsWordOf(text, *before, {"INSERT", "UPDATE", "DELETE"});
        } else if (IsWordOf(text, t, {"FOR"})) {
            tableNext = before && IsWordOf(text, *before, {"VALUE"});  // NEXT VALUE FOR seq
            if (!tableNext)
                level.tableList = false;
        } else if (IsWordOf(text, t, {"USING"})) {
            tableNext = level.tableList = level.deleting;
        } else if (IsWordOf(text, t, {"WHERE", "SET", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION", "EXCEPT", "INTERSECT",
                                      "WINDOW", "VALUES", "VALUE", "RETURNING", "LOCK", "DUPLICATE", "PROCEDURE", "DO",
                                      "THEN", "ELSE", "ELSEIF", "ELSIF", "END", "WHEN", "BEGIN", "RETURN"})) {
            level.tableList = false;
            tableNext = false;
        } else if (!(tableNext && IsWordOf(text, t, {"IGNORE", "LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "QUICK", "IF",
                                                       "NOT", "EXISTS"}))) {
            tableNext = false;  // a name, alias or other word; the words above keep a table's place
        }
    }
    return true;
}

// What a name is among the saved databases.
struct Match {
    const SavedDatabases::Written* database = nullptr;  // the one the server reads it as
    // One it matches only in letter case: where the server tells case apart, or where several do.
    const SavedDatabases::Written* onlyCase = nullptr;
};

Match Find(const QString& name, const SavedDatabases& saved)
{
    Match match;
    QList<const SavedDatabases::Written*> anyCase;
    for (const SavedDatabases::Written& d : saved.databases) {
        if (d.source == name)
            match.database = &d;
        else if (d.source.compare(name, Qt::CaseInsensitive) == 0)
            anyCase.append(&d);
    }
    if (!match.database && !anyCase.isEmpty()) {
        if (saved.foldsCase && anyCase.size() == 1)
            match.database = anyCase.first();
        else
            match.onlyCase = anyCase.first();
    }
    return match;
}

// A saved database written under another name than its own that name may stand for, whatever
// its letter case.
const SavedDatabases::Written* RenamedLike(const QString& name, const SavedDatabases& saved)
{
    for (const SavedDatabases::Written& d : saved.databases)
        if (d.source != d.written && d.source.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

} // namespace

Rewritten AsWritten(const QString& statement, const SavedDatabases& saved, sqllex::Mode mode)
{
    const QList<sqllex::Reading> readings = sqllex::ReadingsOf(statement);
    if (readings.isEmpty())
        return {{}, QStringLiteral("its text holds more than %1 executable comments").arg(sqllex::kMaxExecutableComments)};
    // Each qualified name by where it starts; a place the readings disagree on is open.
    QMap<qsizetype, Qualifier> qualifiers;
    for (const sqllex::Reading& reading : readings) {
        QList<Qualifier> found;
        QString why;
        if (!QualifiersOf(statement, mode, reading, &found, &why))
            return {{}, why};
        for (const Qualifier& q : std::as_const(found)) {
            auto at = qualifiers.find(q.start);
            if (at == qualifiers.end())
                qualifiers.insert(q.start, q);
            else if (at->place != q.place)
                at->place = Place::Open;
        }
    }
    QString out;
    qsizetype copied = 0;
    for (const Qualifier& q : std::as_const(qualifiers)) {
        const QString shown = Shown(statement, q.start, q.nameEnd);
        if (q.place == Place::Open) {
            if (const SavedDatabases::Written* renamed = RenamedLike(q.name, saved))
                return {{}, QStringLiteral("in \"%1\", %2 may name the database %3, written as %4, or a table or alias of that "
                                           "name")
                                .arg(shown, IdentifierForLog(q.name), IdentifierForLog(renamed->source),
                                     IdentifierForLog(renamed->written))};
            continue;
        }
        const Match match = Find(q.name, saved);
        if (!match.database && saved.othersStay)
            continue;
        if (match.onlyCase)
            return {{}, saved.foldsCase
                            ? QStringLiteral("in \"%1\", it names the database %2, which is more than one saved database in "
                                             "another letter case")
                                  .arg(shown, IdentifierForLog(q.name))
                            : QStringLiteral("in \"%1\", it names the database %2, which is not %3 on a server that tells "
                                             "letter case apart")
                                  .arg(shown, IdentifierForLog(q.name), IdentifierForLog(match.onlyCase->source))};
        if (!match.database) {
            // The server's catalogue: the same on every server, and nothing can be written into it.
            if (q.name.compare(QLatin1String("information_schema"), Qt::CaseInsensitive) == 0)
                continue;
            return {{}, QStringLiteral("in \"%1\", it names the database %2, which is not one this save wrote")
                            .arg(shown, IdentifierForLog(q.name))};
        }
        if (match.database->written == match.database->source)
            continue;
        out += QStringView(statement).mid(copied, q.start - copied);
        out += QuoteIdentifier(match.database->written);
        copied = q.end;
    }
    out += QStringView(statement).mid(copied);
    return {out, {}};
}

} // namespace qualifiers
