#include "sqlout/DatabaseQualifiers.h"

#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "sqlout/ServerText.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace qualifiers {

namespace {

using sqllex::Token;
using Written = SavedDatabases::Written;

// The characters of a qualified name a reason shows: enough to find it by.
constexpr qsizetype kShownLength = 60;

// Where a qualified name's first part stands in one reading of a text; bits, so that what the
// readings of one text say can be gathered.
enum Place : unsigned {
    kDatabase = 1,  // the grammar makes it a database's name
    kColumn = 2,    // an expression stands there: it is a table's, alias's or row's
    kLocal = 4,     // open, and the statement uses that name as it stands elsewhere (or NEW, OLD)
    kUnknown = 8,   // open, and the statement has no table, alias or row of that name: a database's
};

struct Qualifier {
    qsizetype start = 0;  // the first part's token
    qsizetype end = 0;
    qsizetype nameEnd = 0;  // the end of the whole qualified name
    QString name;
    unsigned places = 0;
    bool row = false;  // NEW or OLD of a trigger
    bool writes = false;  // where it is a database's, the statement writes into its table
    // The later parts that are bare words beginning with a digit: after a quoted name the server
    // reads ".2024" as a number, so where the first part is written quoted they are quoted too.
    QList<QPair<qsizetype, qsizetype>> digitParts;
};

QString TokenText(QStringView text, const Token& t)
{
    return text.mid(t.start, t.end - t.start).toString();
}

// The name a word, quoted identifier or part read as a number (x. 2024) stands for.
QString NameOf(QStringView text, const Token& t)
{
    if (t.kind == Token::Word || t.kind == Token::Number)
        return TokenText(text, t);
    const QString quote(text[t.start]);
    return text.mid(t.start + 1, t.end - t.start - 2).toString().replace(quote + quote, quote);
}

// A name: quoted, or a word; a number is none (the lexer reads numbers as the server does, so 1e.t
// names the database 1e and 1e1.t none).
bool IsName(const Token& t)
{
    return t.kind == Token::Identifier || t.kind == Token::Word;
}

// A part after a ".": the server reads any word there as a name (other.2024, t.1e1, x.0x1F), and
// so does the lexer; a number after a "." and a blank (x. 2024), which the server reads as a
// number, is taken for a part too, on doubt.
bool IsPart(const Token& t)
{
    return t.kind == Token::Identifier || t.kind == Token::Word || t.kind == Token::Number;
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

// An operator of an expression: no table stands before or after one.
bool IsOperator(QStringView text, const Token& t)
{
    if (t.kind != Token::Symbol)
        return false;
    const QStringView symbol = text.mid(t.start, t.end - t.start);
    return symbol == QLatin1String(":=") || (symbol.size() == 1 && QStringView(u"=<>!+-*/%&|^~").contains(symbol.front()));
}

// A word after which an expression stands, never a table.
bool BeginsExpression(QStringView text, const Token& t)
{
    return IsOperator(text, t)
        || IsWordOf(text, t, {"SELECT", "DISTINCT", "WHERE", "HAVING", "SET", "AND", "OR", "XOR", "WHEN", "BY", "RETURN",
                              "RETURNING", "BETWEEN", "CASE", "DIV", "MOD", "INTERVAL", "REGEXP", "RLIKE", "ESCAPE"});
}

QString Shown(QStringView text, qsizetype start, qsizetype end)
{
    return ShownPiece(text, start, end);
}

// The qualified names of text under mode and reading, each with where its first part stands.
// False, with the reason, where the text does not lex.
bool QualifiersOf(QStringView text, const sqllex::Characters& characters, sqllex::Mode mode, const sqllex::Reading& reading,
                  TextKind kind, QList<Qualifier>* found, QString* why)
{
    QList<Token> tokens;
    sqllex::Lexer lexer(text, characters, mode, reading);
    for (Token t = lexer.Next(); t.kind != Token::End; t = lexer.Next()) {
        if (t.kind == Token::Broken) {
            *why = lexer.WhyUnclassed().isEmpty()
                ? QStringLiteral("its text does not lex at \"%1\"").arg(Shown(text, t.start, t.start + kShownLength))
                : QStringLiteral("its text ") + lexer.WhyUnclassed();
            return false;
        }
        tokens.append(t);
    }
    const qsizetype n = tokens.size();
    const auto dot = [&](qsizetype i) { return i >= 0 && i < n && IsSymbol(text, tokens[i], '.'); };
    // The names the statement uses as they stand, without letter case: a table, alias, column or
    // variable, which a first part of that name may be.
    QSet<QString> bare;
    for (qsizetype i = 0; i < n; ++i)
        if (IsName(tokens[i]) && !dot(i - 1) && !dot(i + 1))
            bare.insert(NameOf(text, tokens[i]).toCaseFolded());

    // What a level of parentheses has read so far: a query or DELETE (whose FROM lists tables; a
    // FROM inside a call such as EXTRACT(... FROM x) does not), whether a "," there begins the
    // next table of a list or the next expression of a list (a select list, BY, a call's
    // arguments), whether an index hint's words (FOR ORDER BY ...) are being read, and whether the
    // tables of its list are written (UPDATE a, b; DELETE a, b FROM).
    struct Level {
        bool query = false;
        bool deleting = false;
        bool tableList = false;
        bool expressions = false;
        bool hint = false;
        bool writing = false;
    };
    QList<Level> levels(1);
    bool tableNext = false;  // the next name is a table's (or a routine's, view's, trigger's)
    bool writeNext = false;  // and the statement writes into it
    bool expressionNext = false;  // an expression begins at the next token
    // The tables the statement names, by the last part of their names: a first part of that name
    // in an open place is the table, as the server's own texts qualify a column (`v1`.`m` of a
    // view reading `db`.`v1`).
    QSet<QString> tables;
    const qsizetype foundBefore = found->size();
    // The qualified names that begin an expression of a list (a select list, a call's arguments):
    // there x.y is a column of the table or alias x wherever the statement has one of that name.
    QList<qsizetype> listed;
    for (qsizetype i = 0; i < n; ++i) {
        const Token& t = tokens[i];
        const Token* before = i > 0 ? &tokens[i - 1] : nullptr;
        Level& level = levels.last();
        // A qualified name: parts joined by "." (".*" may end it). One that begins with "." names
        // no database.
        if (IsName(t) && i + 2 < n && dot(i + 1) && !dot(i - 1)
            && (IsPart(tokens[i + 2]) || IsSymbol(text, tokens[i + 2], '*'))) {
            qsizetype last = i + 2;
            qsizetype parts = 2;
            while (last + 2 < n && IsPart(tokens[last]) && dot(last + 1)
                   && (IsPart(tokens[last + 2]) || IsSymbol(text, tokens[last + 2], '*'))) {
                last += 2;
                ++parts;
            }
            QList<QPair<qsizetype, qsizetype>> digitParts;
            for (qsizetype part = i + 2; part <= last; part += 2)
                if (tokens[part].kind != Token::Identifier && text[tokens[part].start].isDigit())
                    digitParts.append({tokens[part].start, tokens[part].end});
            const Token* after = last + 1 < n ? &tokens[last + 1] : nullptr;
            const bool call = after && IsSymbol(text, *after, '(');
            const QString name = NameOf(text, t);
            const bool row = kind == TextKind::Trigger
                && (name.compare(QLatin1String("NEW"), Qt::CaseInsensitive) == 0 || name.compare(QLatin1String("OLD"), Qt::CaseInsensitive) == 0);
            // seq.NEXTVAL and seq.CURRVAL name a sequence of the current database.
            const bool sequenceValue = parts == 2 && IsWordOf(text, tokens[last], {"NEXTVAL", "CURRVAL"});
            Place place = kUnknown;
            if (parts >= 3 || tableNext || call)
                place = kDatabase;
            else if (sequenceValue || (before && BeginsExpression(text, *before)) || (after && IsOperator(text, *after)))
                place = kColumn;
            else if (row || bare.contains(name.toCaseFolded()))
                place = kLocal;
            if (tableNext && parts == 2)
                tables.insert(NameOf(text, tokens[last]).toCaseFolded());
            if (place != kDatabase && place != kColumn && expressionNext)
                listed.append(found->size());
            found->append({t.start, t.end, tokens[last].end, name, unsigned(place), row, tableNext && writeNext, digitParts});
            tableNext = writeNext = expressionNext = false;
            i = last;
            continue;
        }
        if (tableNext && IsName(t) && !dot(i + 1))
            tables.insert(NameOf(text, t).toCaseFolded());
        expressionNext = false;
        if (t.kind == Token::Symbol) {
            if (IsSymbol(text, t, '(')) {
                // REPLACE(...) and INSERT(...) are the string functions.
                const bool function = before && IsWordOf(text, *before, {"INSERT", "REPLACE"});
                const bool sequence = before && IsWordOf(text, *before, {"NEXTVAL", "LASTVAL", "SETVAL"});
                Level inner;
                inner.tableList = tableNext && !function;  // FROM (a JOIN b)
                inner.writing = inner.tableList && writeNext;
                // A call's arguments, a column list, a list of values: expressions. An index
                // hint's list names indexes.
                inner.expressions = !inner.tableList && !sequence && !level.hint;
                levels.append(inner);
                tableNext = (tableNext && !function) || sequence;
                // A sequence's next value changes it.
                writeNext = inner.writing || (sequence && !IsWordOf(text, *before, {"LASTVAL"}));
                expressionNext = inner.expressions;
            } else if (IsSymbol(text, t, ')')) {
                if (levels.size() > 1)
                    levels.removeLast();
                levels.last().hint = false;  // an index hint ends with its list
                tableNext = writeNext = false;
            } else if (IsSymbol(text, t, ',')) {
                tableNext = level.tableList;
                writeNext = tableNext && level.writing;
                expressionNext = !tableNext && level.expressions;
            } else if (IsSymbol(text, t, ';')) {
                level = Level();
                tableNext = writeNext = false;
            } else {
                tableNext = writeNext = false;
            }
            continue;
        }
        if (t.kind != Token::Word) {
            tableNext = writeNext = false;
            continue;
        }
        if (level.hint && IsWordOf(text, t, {"FOR", "JOIN", "ORDER", "GROUP", "BY"}))
            continue;  // USE INDEX FOR ORDER BY (...): the table list goes on after it
        if (IsWordOf(text, t, {"INDEX", "KEY"}) && before && IsWordOf(text, *before, {"USE", "IGNORE", "FORCE"})) {
            level.hint = true;
            tableNext = false;
        } else if (IsWordOf(text, t, {"SELECT"})) {
            level.query = true;
            level.tableList = false;
            level.expressions = expressionNext = true;  // the select list
            tableNext = false;
        } else if (IsWordOf(text, t, {"FROM"})) {
            tableNext = level.tableList = level.query;
            writeNext = tableNext && level.deleting;
            // EXTRACT(YEAR FROM x), TRIM(... FROM x): an expression follows.
            expressionNext = !level.query && level.expressions;
            level.expressions = expressionNext;
        } else if (IsWordOf(text, t, {"JOIN", "STRAIGHT_JOIN"})) {
            tableNext = level.tableList = true;
            writeNext = level.writing;
            level.expressions = false;
        } else if (IsWordOf(text, t, {"UPDATE", "DELETE"})) {
            // Not the UPDATE of ON DUPLICATE KEY UPDATE, FOR UPDATE, ON UPDATE or a trigger's event.
            const bool statement = !(before && IsWordOf(text, *before, {"KEY", "FOR", "ON", "BEFORE", "AFTER"}));
            tableNext = writeNext = statement;
            if (statement) {
                level.tableList = level.writing = true;
                level.expressions = false;
                if (IsWordOf(text, t, {"DELETE"}))
                    level.query = level.deleting = true;
            }
        } else if (IsWordOf(text, t, {"INSERT", "REPLACE", "INTO", "TABLE", "REFERENCES", "CALL", "VIEW", "TRIGGER"})) {
            level.tableList = level.expressions = false;
            tableNext = true;
            writeNext = IsWordOf(text, t, {"INSERT", "REPLACE", "INTO"});
        } else if (IsWordOf(text, t, {"ON"})) {
            // A trigger's table follows its event; elsewhere ON begins a join's condition.
            tableNext = before && IsWordOf(text, *before, {"INSERT", "UPDATE", "DELETE"});
            writeNext = false;
        } else if (IsWordOf(text, t, {"FOR"})) {
            tableNext = before && IsWordOf(text, *before, {"VALUE"});  // NEXT VALUE FOR seq
            writeNext = tableNext;
            if (!tableNext)
                level.tableList = false;
        } else if (IsWordOf(text, t, {"USING"})) {
            // DELETE ... USING lists tables; a join's USING (...) lists columns, and its table list
            // goes on after it.
            tableNext = level.deleting;
            writeNext = false;
            if (level.deleting)
                level.tableList = true;
        } else if (IsWordOf(text, t, {"BY"}) && before && IsWordOf(text, *before, {"GROUP", "ORDER", "PARTITION"})) {
            level.tableList = false;
            level.expressions = expressionNext = true;
            tableNext = false;
        } else if (IsWordOf(text, t, {"WHERE", "SET", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION", "EXCEPT", "INTERSECT",
                                      "WINDOW", "VALUES", "VALUE", "RETURNING", "LOCK", "DUPLICATE", "PROCEDURE", "DO",
                                      "THEN", "ELSE", "ELSEIF", "ELSIF", "END", "WHEN", "BEGIN", "RETURN", "PARTITION"})) {
            level.tableList = level.expressions = false;
            tableNext = false;
        } else if (!(tableNext && IsWordOf(text, t, {"IGNORE", "LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "QUICK", "IF",
                                                       "NOT", "EXISTS"}))) {
            tableNext = writeNext = false;  // a name, alias or other word; the words above keep a table's place
        }
    }
    for (qsizetype q = foundBefore; q < found->size(); ++q)
        if ((*found)[q].places == kUnknown && tables.contains((*found)[q].name.toCaseFolded()))
            (*found)[q].places = kLocal;
    for (qsizetype q : std::as_const(listed))
        if ((*found)[q].places == kLocal && !(*found)[q].row)
            (*found)[q].places = kColumn;
    return true;
}

// Names compared as the server compares database names: as they stand, or folded as it folds them.
class Comparer {
  public:
    explicit Comparer(const SavedDatabases& saved) : m_saved(saved) {}

    // name as the server compares it; null where the server could not say.
    QString Key(const QString& name)
    {
        if (!m_saved.foldsCase)
            return name;
        auto known = m_keys.constFind(name);
        if (known == m_keys.constEnd())
            known = m_keys.insert(name, m_saved.fold ? m_saved.fold(name) : name.toLower());
        return *known;
    }

  private:
    const SavedDatabases& m_saved;
    QHash<QString, QString> m_keys;
};

// What a name is among the saved databases.
struct Match {
    const Written* database = nullptr;  // the one the server reads it as
    QList<const Written*> several;      // the saved databases it may be, where it may be more than one
    // One it matches only in letter case, on a server that tells case apart.
    const Written* onlyCase = nullptr;
    bool doubt = false;  // the server's folding of a name could not be learnt
};

Match Find(const QString& name, const SavedDatabases& saved, Comparer& names)
{
    Match match;
    const Written* own = saved.own >= 0 && saved.own < saved.databases.size() ? &saved.databases[saved.own] : nullptr;
    // The database whose text it is names itself by its own name, whatever its namesakes.
    const auto pick = [&](const QList<const Written*>& candidates) {
        bool namesakes = own && candidates.contains(own);
        for (const Written* d : candidates)
            namesakes = namesakes && d->source == own->source;
        if (namesakes)
            match.database = own;
        else if (candidates.size() == 1)
            match.database = candidates.first();
        else
            match.several = candidates;
        return !candidates.isEmpty();
    };
    QList<const Written*> exact;
    for (const Written& d : saved.databases)
        if (d.source == name)
            exact.append(&d);
    if (pick(exact))
        return match;
    if (saved.foldsCase) {
        const QString key = names.Key(name);
        QList<const Written*> folded;
        for (const Written& d : saved.databases) {
            const QString other = names.Key(d.source);
            match.doubt = match.doubt || key.isNull() || other.isNull();
            if (!key.isNull() && other == key)
                folded.append(&d);
        }
        if (!match.doubt)
            pick(folded);
        return match;
    }
    for (const Written& d : saved.databases)
        if (d.source.compare(name, Qt::CaseInsensitive) == 0)
            match.onlyCase = &d;
    return match;
}

QString WrittenList(const QList<const Written*>& several)
{
    QStringList names;
    for (const Written* d : several)
        names << IdentifierForLog(d->written);
    return names.join(QStringLiteral(", "));
}

// What becomes of one qualified name's first part.
struct Verdict {
    const Written* rewrite = nullptr;  // written as this database's name
    QString why;                       // refused
};

Verdict Judge(const Qualifier& q, const QString& shown, const SavedDatabases& saved, Comparer& names)
{
    const bool database = q.places & (kDatabase | kUnknown);
    const bool local = q.places & (kColumn | kLocal);
    if (!database && !(q.places & kLocal))
        return {};  // an expression's table, alias or row in every reading
    const Match match = Find(q.name, saved, names);
    const QString name = IdentifierForLog(q.name);
    if (match.doubt)
        return {nullptr, QStringLiteral("in \"%1\", the server did not say how it folds the letter case of %2, so the database "
                                        "it names is not known")
                             .arg(shown, name)};
    const bool renamed = match.database && match.database->written != match.database->source;
    if (match.database && renamed && local)
        return {nullptr, QStringLiteral("in \"%1\", %2 may name the database %3, written as %4, or a table or alias of that name")
                             .arg(shown, name, IdentifierForLog(match.database->source), IdentifierForLog(match.database->written))};
    if (match.database)
        return {renamed ? match.database : nullptr, {}};
    if (!match.several.isEmpty()) {
        bool namesakes = true;
        for (const Written* d : match.several)
            namesakes = namesakes && d->source == match.several.first()->source;
        return {nullptr, namesakes ? QStringLiteral("in \"%1\", it names the database %2, which this save wrote more than once (as "
                                                    "%3), and which of them it meant is not known")
                                         .arg(shown, name, WrittenList(match.several))
                                   : QStringLiteral("in \"%1\", it names the database %2, which is more than one saved database "
                                                    "in another letter case (written as %3)")
                                         .arg(shown, name, WrittenList(match.several))};
    }
    if (saved.othersStay)
        return {};
    if (database) {
        const QString act = q.writes ? QStringLiteral("write into") : QStringLiteral("read or use");
        if (match.onlyCase)
            return {nullptr, QStringLiteral("in \"%1\", it names the database %2, which is not %3 on a server that tells letter "
                                            "case apart: it would %4 %2, which this save did not make")
                                 .arg(shown, name, IdentifierForLog(match.onlyCase->source), act)};
        return {nullptr, QStringLiteral("in \"%1\", it names the database %2: it would %3 %2, which this save did not make")
                             .arg(shown, name, act)};
    }
    // A table, alias or row in an open place: where the grammar is other than read here, a database
    // the server had of that name would be written into.
    if (!saved.serverDatabasesKnown) {
        if (q.row)
            return {};
        return {nullptr, QStringLiteral("in \"%1\", %2 may name a database of the server, which did not list its databases, or "
                                        "a table or alias of that name")
                             .arg(shown, name)};
    }
    const QString key = names.Key(q.name);
    for (const QString& other : saved.serverDatabases) {
        const QString otherKey = names.Key(other);
        if (key.isNull() || otherKey.isNull() || otherKey == key)
            return {nullptr, QStringLiteral("in \"%1\", %2 may name the server's own database %3, which this save did not write, "
                                            "or a table or alias of that name")
                                 .arg(shown, name, IdentifierForLog(other))};
    }
    return {};
}

// Each qualified name of statement by where it starts, with where it stands in every reading that
// has it; false, with the reason, where a reading does not lex.
bool QualifiersOfEveryReading(const QString& statement, const sqllex::Characters& characters, sqllex::Mode mode, TextKind kind,
                              QMap<qsizetype, Qualifier>* qualifiers, QString* why)
{
    const QList<sqllex::Reading> readings = sqllex::ReadingsOf(statement);
    if (readings.isEmpty()) {
        *why = QStringLiteral("its text holds more than %1 executable comments").arg(sqllex::kMaxExecutableComments);
        return false;
    }
    for (const sqllex::Reading& reading : readings) {
        QList<Qualifier> found;
        if (!QualifiersOf(statement, characters, mode, reading, kind, &found, why))
            return false;
        for (const Qualifier& q : std::as_const(found)) {
            auto at = qualifiers->find(q.start);
            if (at == qualifiers->end())
                qualifiers->insert(q.start, q);
            else {
                at->places |= q.places;
                at->writes = at->writes || q.writes;
            }
        }
    }
    return true;
}

} // namespace

Rewritten AsWritten(const QString& statement, const sqllex::Characters& characters, const SavedDatabases& saved, sqllex::Mode mode,
                    TextKind kind)
{
    QMap<qsizetype, Qualifier> qualifiers;
    if (QString why; !QualifiersOfEveryReading(statement, characters, mode, kind, &qualifiers, &why))
        return {{}, why};
    Comparer names(saved);
    QString out;
    qsizetype copied = 0;
    const bool executable = sqllex::ExecutableOpenings(statement) > 0;
    for (const Qualifier& q : std::as_const(qualifiers)) {
        const Verdict verdict = Judge(q, Shown(statement, q.start, q.nameEnd), saved, names);
        if (!verdict.why.isEmpty())
            return {{}, verdict.why};
        if (!verdict.rewrite)
            continue;
        // Inside an executable comment a reader passes over, a name's "*/" would end the comment
        // there and its "/*" open another: the rest would be code.
        const QString& written = verdict.rewrite->written;
        if (executable && (written.contains(QLatin1String("*/")) || written.contains(QLatin1String("/*"))))
            return {{}, QStringLiteral("in \"%1\", the database's name %2 as written holds \"/*\" or \"*/\", which in its text's "
                                       "executable comments would end one or begin another")
                            .arg(Shown(statement, q.start, q.nameEnd), IdentifierForLog(written))};
        out += QStringView(statement).mid(copied, q.start - copied);
        out += QuoteIdentifier(verdict.rewrite->written);
        copied = q.end;
        for (const auto& [start, end] : q.digitParts) {
            out += QStringView(statement).mid(copied, start - copied);
            out += QuoteIdentifier(statement.mid(start, end - start));
            copied = end;
        }
    }
    out += QStringView(statement).mid(copied);
    return {out, {}};
}

QString WhyServersOwnDatabase(const QString& statement, const sqllex::Characters& characters, sqllex::Mode mode, TextKind kind)
{
    QMap<qsizetype, Qualifier> qualifiers;
    if (QString unused; !QualifiersOfEveryReading(statement, characters, mode, kind, &qualifiers, &unused))
        return {};
    for (const Qualifier& q : std::as_const(qualifiers))
        if ((q.places & (kDatabase | kUnknown | kLocal)) && !q.row && servertext::IsServersOwnDatabase(q.name))
            return QStringLiteral("it names %1 (in \"%2\"), the server's own database, which this save did not write")
                .arg(IdentifierForLog(q.name), Shown(statement, q.start, q.nameEnd));
    return {};
}

QString ShownPiece(QStringView text, qsizetype start, qsizetype end)
{
    QString piece = text.mid(start, std::min(end - start, kShownLength)).toString();
    for (QChar& c : piece)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return end - start > kShownLength ? piece + QStringLiteral("...") : piece;
}

} // namespace qualifiers
