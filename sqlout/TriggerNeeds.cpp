// What a trigger body needs of its definer (definerrights::TriggerBodyNeeds), read statement by
// statement on the lexer's tokens. The reader knows the statements a made trigger may hold (the
// save refuses the others before it judges a definer) and what each needs where, as both kinds of
// server were seen to ask for it; anything else in a body leaves it unread, which the judge takes
// for doubt. A server checks a statement's rights when the statement runs, not when the trigger
// does, so what a branch, a loop or a handler holds is needed only maybe.

#include "sqlout/DefinerRights.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <tuple>

namespace definerrights {

namespace {

using sqllex::Token;

// Words that end a table list, or follow a table where an alias could, so are no alias.
const char* const kNoAlias[] = {"ON",     "USING",  "JOIN",      "INNER",     "LEFT",      "RIGHT",  "CROSS",     "NATURAL",
                                "STRAIGHT_JOIN",    "FULL",      "OUTER",     "WHERE",     "GROUP",  "HAVING",    "ORDER",
                                "LIMIT",  "WINDOW", "INTO",      "UNION",     "EXCEPT",    "INTERSECT", "FOR",    "LOCK",
                                "PROCEDURE",        "SET",       "USE",       "IGNORE",    "FORCE",  "PARTITION", "VALUES",
                                "VALUE",  "SELECT", "RETURNING", "AS",        "WITH",      "TABLE",  "OFFSET",    "FETCH"};

// Words of an expression that name no column.
const char* const kExpressionWords[] = {
    "NULL", "TRUE", "FALSE", "DEFAULT", "AND", "OR", "NOT", "XOR", "IS", "LIKE", "RLIKE", "REGEXP", "BETWEEN", "IN",
    "EXISTS", "CASE", "WHEN", "THEN", "ELSE", "END", "INTERVAL", "DIV", "MOD", "BINARY", "COLLATE", "ESCAPE", "SOUNDS",
    "UNKNOWN", "ANY", "SOME", "ALL", "DISTINCT", "AS", "ASC", "DESC", "SEPARATOR", "CURRENT_TIMESTAMP", "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_USER", "CURRENT_ROLE", "LOCALTIME", "LOCALTIMESTAMP", "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP",
    "MICROSECOND", "SECOND", "MINUTE", "HOUR", "DAY", "WEEK", "MONTH", "QUARTER", "YEAR", "SECOND_MICROSECOND",
    "MINUTE_MICROSECOND", "MINUTE_SECOND", "HOUR_MICROSECOND", "HOUR_SECOND", "HOUR_MINUTE", "DAY_MICROSECOND",
    "DAY_SECOND", "DAY_MINUTE", "DAY_HOUR", "YEAR_MONTH", "USING", "CHAR", "CHARACTER", "VARCHAR", "SIGNED", "UNSIGNED",
    "INTEGER", "INT", "DECIMAL", "DOUBLE", "FLOAT", "DATE", "DATETIME", "TIME", "JSON", "NCHAR", "BOTH", "LEADING",
    "TRAILING", "FROM", "FOR", "OVER", "PARTITION", "BY", "ORDER", "ROWS", "RANGE", "UNBOUNDED", "PRECEDING",
    "FOLLOWING", "CURRENT", "ROW", "SET", "UTF8MB4", "UTF8", "LATIN1", "ASCII"};

// How deep statements, queries and expressions may nest before the reader leaves a body unread:
// deeper than any body a server kept, and well within a thread's stack.
constexpr int kMaxDepth = 200;

// A table a statement names, as it names it.
struct Ref {
    QString db;     // empty: the statement's database
    QString table;
    QString alias;  // the name the statement gives it, else its own
};

class NeedsReader {
  public:
    NeedsReader(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode, sqllex::Reading reading)
        : m_text(body)
    {
        sqllex::Lexer lex(body, characters, mode, reading);
        for (Token t = lex.Next(); t.kind != Token::End; t = lex.Next()) {
            if (t.kind == Token::Broken) {
                m_unread = QStringLiteral("its body does not lex in every reading");
                return;
            }
            m_tokens.append(t);
        }
        // The names the body declares: a statement's name of one of them is the variable, not a column.
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (!Is(i, "DECLARE") || IsAny(i + 1, {"CONTINUE", "EXIT", "UNDO"}))
                continue;
            for (qsizetype j = i + 1; IsName(j); j += 2) {
                m_variables.insert(NameAt(j).toCaseFolded());
                if (!IsSymbol(j + 1, ","))
                    break;
            }
        }
    }

    // Reads the body; false with why where it is not read whole.
    bool Read(QString* why)
    {
        if (!m_unread.isEmpty()) {
            *why = m_unread;
            return false;
        }
        qsizetype i = 0;
        if (!Statement(i, true) || i != m_tokens.size()) {
            *why = m_unread.isEmpty() ? QStringLiteral("its body holds what this save does not read (%1)").arg(Piece(i)) : m_unread;
            return false;
        }
        return true;
    }

    // What the body needs, by [database, table]; an empty database is the body's own.
    struct Rights {
        quint8 sure = 0;
        quint8 possible = 0;
    };
    QHash<QPair<QString, QString>, Rights> m_needs;
    QHash<QPair<QString, QString>, QList<ColumnRead>> m_reads;  // what changing statements read of their tables
    QSet<QPair<QString, QString>> m_updated;                    // tables an UPDATE of one table sets
    quint8 m_own = 0;          // sure rights on the trigger's own table
    quint8 m_ownPossible = 0;  // maybe
    bool m_handler = false;    // the body declares a handler, which may catch any statement's failure

  private:
    // One level of nesting while it lives.
    class Deeper {
      public:
        explicit Deeper(NeedsReader* reader) : m_reader(reader) { ++m_reader->m_depth; }
        ~Deeper() { --m_reader->m_depth; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
        bool TooDeep() const { return m_reader->m_depth > kMaxDepth && !m_reader->Unread(QStringLiteral("its body nests too deep")); }

      private:
        NeedsReader* m_reader;
    };

    // ---- Tokens ---------------------------------------------------------------------------------
    QStringView Text(qsizetype i) const
    {
        return i >= 0 && i < m_tokens.size() ? m_text.mid(m_tokens[i].start, m_tokens[i].end - m_tokens[i].start) : QStringView();
    }
    bool Is(qsizetype i, const char* word) const
    {
        return i >= 0 && i < m_tokens.size() && m_tokens[i].kind == Token::Word && Text(i).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool IsAny(qsizetype i, std::initializer_list<const char*> words) const
    {
        for (const char* word : words)
            if (Is(i, word))
                return true;
        return false;
    }
    template <std::size_t N>
    bool IsAny(qsizetype i, const char* const (&words)[N]) const
    {
        for (const char* word : words)
            if (Is(i, word))
                return true;
        return false;
    }
    bool IsSymbol(qsizetype i, const char* symbol) const
    {
        return i >= 0 && i < m_tokens.size() && m_tokens[i].kind == Token::Symbol && Text(i) == QLatin1String(symbol);
    }
    bool IsName(qsizetype i) const
    {
        return i >= 0 && i < m_tokens.size() && (m_tokens[i].kind == Token::Word || m_tokens[i].kind == Token::Identifier);
    }
    // A name as the server compares it: without its quotes, a doubled quote single.
    QString NameAt(qsizetype i) const
    {
        const QStringView t = Text(i);
        if (m_tokens[i].kind != Token::Identifier || t.size() < 2)
            return t.toString();
        const QChar quote = t.front();
        return t.mid(1, t.size() - 2).toString().replace(QString(2, quote), QString(quote));
    }
    // A "." written against both its neighbours, as a qualified name's.
    bool DotAt(qsizetype i) const
    {
        return IsSymbol(i, ".") && i > 0 && i + 1 < m_tokens.size() && m_tokens[i].start == m_tokens[i - 1].end
            && m_tokens[i + 1].start == m_tokens[i].end;
    }
    // NEW.column or OLD.column at i, however the names are quoted and the dot spaced: the row's
    // name, NEW or OLD; else empty.
    QString RowAt(qsizetype i) const
    {
        if (!IsName(i) || !IsSymbol(i + 1, ".") || !IsName(i + 2) || IsSymbol(i - 1, "."))
            return {};
        const QString name = NameAt(i).toUpper();
        return name == QLatin1String("NEW") || name == QLatin1String("OLD") ? name : QString();
    }
    QString Piece(qsizetype i) const
    {
        if (i >= m_tokens.size())
            return QStringLiteral("at its end");
        const qsizetype end = std::min(m_tokens.size() - 1, i + 5);
        return QStringLiteral("\"%1\"").arg(m_text.mid(m_tokens[i].start, m_tokens[end].end - m_tokens[i].start).toString().simplified());
    }
    bool Unread(const QString& why)
    {
        if (m_unread.isEmpty())
            m_unread = why;
        return false;
    }
    // The token after the parenthesis that opens at i, or -1 where it is not closed before end.
    qsizetype AfterParenthesis(qsizetype i, qsizetype end) const
    {
        int depth = 0;
        for (qsizetype j = i; j < end; ++j) {
            if (IsSymbol(j, "("))
                ++depth;
            else if (IsSymbol(j, ")") && --depth == 0)
                return j + 1;
        }
        return -1;
    }
    // The first token from i before end, outside parentheses, that stop says ends a part; end
    // where none does.
    template <typename Stop>
    qsizetype Find(qsizetype i, qsizetype end, const Stop& stop) const
    {
        int depth = 0;
        for (qsizetype j = i; j < end; ++j) {
            if (depth == 0 && stop(j))
                return j;
            if (IsSymbol(j, "("))
                ++depth;
            else if (IsSymbol(j, ")"))
                --depth;
        }
        return end;
    }
    qsizetype FindWord(qsizetype i, qsizetype end, std::initializer_list<const char*> words) const
    {
        return Find(i, end, [&](qsizetype j) { return IsAny(j, words); });
    }
    // Where a query starts at i: SELECT, WITH, TABLE, VALUES, or a parenthesis around one.
    bool QueryAt(qsizetype i) const
    {
        while (IsSymbol(i, "("))
            ++i;
        return IsAny(i, {"SELECT", "WITH", "TABLE", "VALUES"});
    }

    // ---- Needs ----------------------------------------------------------------------------------
    void Need(const QString& db, const QString& table, quint8 rights, bool sure)
    {
        Rights& r = m_needs[{db, table}];
        (sure ? r.sure : r.possible) |= rights;
    }
    void Need(const Ref& ref, quint8 rights, bool sure) { Need(ref.db, ref.table, rights, sure); }
    void NeedOwn(quint8 rights, bool sure) { (sure ? m_own : m_ownPossible) |= rights; }

    // ---- Columns a change reads -----------------------------------------------------------------
    // A statement that changes tables, while it is read: which columns of its tables it reads. A
    // name qualified by one of its tables is surely that table's column; so, in a statement of one
    // table, is a name the statement itself takes for a column of it (one it sets or inserts into)
    // where the body declares no variable of that name. Any other name may be a column of any of
    // its tables. In a subquery a name is first its own tables': only a qualified one may be theirs.
    struct Change {
        const QList<Ref>* refs = nullptr;
        QStringList columns;     // names of columns of the first table, in a statement of one table
        int queries = 0;         // m_queries where the statement stands
        bool sure = false;       // the statement runs every time the trigger does
        QList<int> reads;        // by table of refs: 0 not read, 1 maybe, 2 surely
        bool anyColumn = false;  // a name that may be a column of any of its tables
    };
    // Reads with change (or no change) as the statement being read, while it lives.
    class Changing {
      public:
        Changing(NeedsReader* reader, Change* change) : m_reader(reader), m_outer(reader->m_change) { reader->m_change = change; }
        ~Changing() { m_reader->m_change = m_outer; }
        Changing(const Changing&) = delete;
        Changing& operator=(const Changing&) = delete;

      private:
        NeedsReader* m_reader;
        Change* m_outer;
    };
    static void Mark(Change& change, qsizetype ref, int how)
    {
        if (change.reads.size() <= ref)
            change.reads.resize(ref + 1);
        change.reads[ref] = std::max(change.reads[ref], how);
    }
    // The name at i, in an expression of the statement being read.
    void NoteRead(qsizetype i)
    {
        Change& change = *m_change;
        if (!IsName(i) || IsSymbol(i + 1, "(") || (i > 0 && DotAt(i - 1)) || IsAny(i, kExpressionWords)
            || IsAny(i, {"WHERE", "LIMIT", "OFFSET"}))
            return;
        const bool own = m_queries == change.queries;
        if (DotAt(i + 1) && IsName(i + 2)) {
            const Ref* ref = DotAt(i + 3) && IsName(i + 4) ? Target(*change.refs, NameAt(i), NameAt(i + 2))
                                                           : Target(*change.refs, QString(), NameAt(i));
            if (ref)
                Mark(change, ref - change.refs->constData(), own && change.sure ? 2 : 1);
            else
                change.anyColumn = change.anyColumn || own;
            return;
        }
        if (!own)
            return;
        const QString name = NameAt(i);
        if (change.columns.contains(name, Qt::CaseInsensitive) && !m_variables.contains(name.toCaseFolded())
            && !IsAny(i - 1, {"COLLATE", "USING"}))
            Mark(change, 0, change.sure ? 2 : 1);
        else
            change.anyColumn = true;
    }
    // What change read of its table ref (maybe also where maybe), while it asks for asks there: a
    // read needs SELECT there, on either kind at least maybe (MariaDB does not ask it of every
    // name of a column of the row an INSERT makes).
    void NoteReads(const Change& change, qsizetype ref, quint8 asks, bool maybe)
    {
        const int how = std::max(change.reads.value(ref), maybe || change.anyColumn ? 1 : 0);
        if (how == 0)
            return;
        Need((*change.refs)[ref], kSelect, false);
        QList<ColumnRead>& reads = m_reads[{(*change.refs)[ref].db, (*change.refs)[ref].table}];
        for (ColumnRead& read : reads)
            if (read.asks == asks) {
                read.sure = read.sure || how == 2;
                return;
            }
        reads.append({asks, how == 2});
    }
    // The columns "column = value, ..." from i before end sets (col, t.col or db.t.col).
    QStringList SetNames(qsizetype from, qsizetype end) const
    {
        QStringList names;
        for (qsizetype a = from; a < end;) {
            const qsizetype next = Find(a, end, [this](qsizetype j) { return IsSymbol(j, ","); });
            const qsizetype eq = Find(a, next, [this](qsizetype j) { return IsSymbol(j, "="); });
            if (eq > a && eq < next && (eq - a) % 2 == 1 && IsName(eq - 1))
                names << NameAt(eq - 1);
            a = next + 1;
        }
        return names;
    }

    // A table named at i ([db.]table); i moves past it.
    bool TableName(qsizetype& i, qsizetype end, Ref* ref)
    {
        if (i >= end || !IsName(i))
            return Unread(QStringLiteral("a table is named where this save does not read it (%1)").arg(Piece(i)));
        ref->table = NameAt(i++);
        if (i + 1 < end && DotAt(i) && IsName(i + 1)) {
            ref->db = ref->table;
            ref->table = NameAt(i + 1);
            i += 2;
        }
        ref->alias = ref->table;
        return true;
    }

    // ---- Statements -----------------------------------------------------------------------------
    // One statement from i; i moves to the token after it (its ";" not taken).
    bool Statement(qsizetype& i, bool sure)
    {
        const Deeper deeper(this);
        if (deeper.TooDeep())
            return false;
        sure = sure && !m_left;
        QString label;
        if (IsName(i) && IsSymbol(i + 1, ":")) {
            label = NameAt(i);
            i += 2;
            if (!IsAny(i, {"BEGIN", "LOOP", "WHILE", "REPEAT"}))
                return Unread(QStringLiteral("a label stands before %1").arg(Piece(i)));
        }
        if (Is(i, "BEGIN")) {
            ++i;
            if (Is(i, "NOT") && Is(i + 1, "ATOMIC"))
                i += 2;
            return Statements(i, sure, {"END"}) && End(i, nullptr, label);
        }
        if (Is(i, "IF"))
            return If(i, sure);
        if (Is(i, "CASE"))
            return Case(i, sure);
        if (Is(i, "WHILE")) {
            const qsizetype doAt = ExpressionTo(i + 1, "DO");
            if (doAt < 0 || !Expression(i + 1, doAt, sure))
                return false;
            i = doAt + 1;
            return Statements(i, false, {"END"}) && End(i, "WHILE", label);
        }
        if (Is(i, "REPEAT")) {
            ++i;
            if (!Statements(i, false, {"UNTIL"}) || !Is(i, "UNTIL"))
                return false;
            const qsizetype endAt = ExpressionTo(i + 1, "END");
            if (endAt < 0 || !Expression(i + 1, endAt, false))
                return false;
            i = endAt;
            return End(i, "REPEAT", label);
        }
        if (Is(i, "LOOP")) {
            ++i;
            return Statements(i, false, {"END"}) && End(i, "LOOP", label);
        }
        if (Is(i, "DECLARE"))
            return Declare(i, sure);
        // A statement that is not compound ends at its ";".
        const qsizetype end = Find(i, m_tokens.size(), [this](qsizetype j) { return IsSymbol(j, ";"); });
        const qsizetype from = i;
        i = end;
        if (Is(from, "SET"))
            return Set(from + 1, end, sure);
        if (IsAny(from, {"SELECT", "WITH"}) || IsSymbol(from, "("))
            return Query(from, end, sure);
        if (IsAny(from, {"INSERT", "REPLACE"}))
            return Insert(from, end, sure);
        if (Is(from, "UPDATE"))
            return Update(from, end, sure);
        if (Is(from, "DELETE") && Is(from + 1, "HISTORY"))
            return Unread(QStringLiteral("its body deletes a table's history (%1)").arg(Piece(from)));
        if (Is(from, "DELETE"))
            return Delete(from, end, sure);
        if (Is(from, "DO"))
            return Expression(from + 1, end, sure);
        if (IsAny(from, {"SIGNAL", "RESIGNAL"})) {
            const qsizetype set = FindWord(from, end, {"SET"});
            return set == end || Expression(set + 1, end, sure);
        }
        if (Is(from, "LEAVE")) {
            m_left = true;
            return true;
        }
        if (IsAny(from, {"ITERATE", "OPEN", "CLOSE", "FETCH", "GET"}))
            return true;
        return Unread(QStringLiteral("its body holds a statement this save does not read (%1)").arg(Piece(from)));
    }

    // Statements, each ended by ";", up to one of the words of stops at a statement's start.
    bool Statements(qsizetype& i, bool sure, std::initializer_list<const char*> stops)
    {
        for (;;) {
            if (i >= m_tokens.size())
                return Unread(QStringLiteral("a compound statement of its body is not closed"));
            if (IsAny(i, stops) && !IsSymbol(i + 1, ":"))
                return true;
            if (!Statement(i, sure))
                return false;
            if (!IsSymbol(i, ";"))
                return Unread(QStringLiteral("a statement of its body ends where this save does not read it (%1)").arg(Piece(i)));
            ++i;
        }
    }

    // END, the word of what it closes, and the label where it repeats it.
    bool End(qsizetype& i, const char* word, const QString& label)
    {
        if (!Is(i, "END"))
            return Unread(QStringLiteral("a compound statement of its body ends in %1").arg(Piece(i)));
        ++i;
        if (word) {
            if (!Is(i, word))
                return Unread(QStringLiteral("a compound statement of its body ends in %1").arg(Piece(i - 1)));
            ++i;
        }
        if (!label.isEmpty() && IsName(i) && NameAt(i).compare(label, Qt::CaseInsensitive) == 0)
            ++i;
        return true;
    }

    // Where the expression from i ends at word: outside parentheses and CASE ... END. -1 where
    // the statement ends first.
    qsizetype ExpressionTo(qsizetype i, const char* word) const
    {
        int depth = 0;
        int cases = 0;
        for (qsizetype j = i; j < m_tokens.size(); ++j) {
            if (depth == 0 && cases == 0 && Is(j, word))
                return j;
            if (IsSymbol(j, ";"))
                return -1;
            if (IsSymbol(j, "("))
                ++depth;
            else if (IsSymbol(j, ")"))
                --depth;
            else if (Is(j, "CASE"))
                ++cases;
            else if (Is(j, "END") && cases > 0)
                --cases;
        }
        return -1;
    }

    // IF condition THEN statements [ELSEIF condition THEN statements]... [ELSE statements] END IF.
    bool If(qsizetype& i, bool sure) { return Branches(i, sure, "ELSEIF", "IF"); }

    // CASE [value] WHEN value THEN statements ... [ELSE statements] END CASE.
    bool Case(qsizetype& i, bool sure)
    {
        ++i;
        if (!Is(i, "WHEN")) {
            const qsizetype whenAt = ExpressionTo(i, "WHEN");
            if (whenAt < 0 || !Expression(i, whenAt, sure))
                return Unread(QStringLiteral("a CASE of its body is not one this save reads"));
            i = whenAt;
        }
        return Branches(i, sure, "WHEN", "CASE");
    }

    // The branches of an IF or CASE from i, the word before the first condition: each "condition
    // THEN statements", the next opened by next, then [ELSE statements] END endWord. Only the
    // first condition is sure to be evaluated, and no branch sure to run.
    bool Branches(qsizetype& i, bool sure, const char* next, const char* endWord)
    {
        for (bool first = true;; first = false) {
            const qsizetype thenAt = ExpressionTo(i + 1, "THEN");
            if (thenAt < 0 || !Expression(i + 1, thenAt, sure && first))
                return Unread(QStringLiteral("its body's %1 is not one this save reads").arg(QLatin1String(endWord)));
            i = thenAt + 1;
            if (!Statements(i, false, {next, "ELSE", "END"}))
                return false;
            if (!Is(i, next))
                break;
        }
        if (Is(i, "ELSE")) {
            ++i;
            if (!Statements(i, false, {"END"}))
                return false;
        }
        return End(i, endWord, {});
    }

    // DECLARE of variables (with a DEFAULT), a condition, a cursor or a handler.
    bool Declare(qsizetype& i, bool sure)
    {
        const qsizetype from = i + 1;
        if (IsAny(from, {"CONTINUE", "EXIT", "UNDO"}) && Is(from + 1, "HANDLER") && Is(from + 2, "FOR")) {
            m_handler = true;
            i = from + 3;
            // Its conditions: SQLSTATE [VALUE] 'x', NOT FOUND, SQLWARNING, SQLEXCEPTION, names, numbers.
            for (;;) {
                if (Is(i, "SQLSTATE")) {
                    i += Is(i + 1, "VALUE") ? 3 : 2;
                } else if (Is(i, "NOT") && Is(i + 1, "FOUND")) {
                    i += 2;
                } else if (IsName(i) || (i < m_tokens.size() && m_tokens[i].kind == Token::Number)) {
                    ++i;
                } else {
                    return Unread(QStringLiteral("a handler of its body is not one this save reads"));
                }
                if (!IsSymbol(i, ","))
                    break;
                ++i;
            }
            return Statement(i, false);
        }
        const qsizetype end = Find(from, m_tokens.size(), [this](qsizetype j) { return IsSymbol(j, ";"); });
        i = end;
        if (Is(from + 1, "CONDITION"))
            return true;
        if (Is(from + 1, "CURSOR") && Is(from + 2, "FOR"))
            return Query(from + 3, end, false);
        const qsizetype defaultAt = FindWord(from, end, {"DEFAULT"});
        return defaultAt == end || Expression(defaultAt + 1, end, sure);
    }

    // SET assignments of NEW's columns, variables and user variables.
    bool Set(qsizetype from, qsizetype end, bool sure)
    {
        for (qsizetype i = from; i < end;) {
            const qsizetype next = Find(i, end, [this](qsizetype j) { return IsSymbol(j, ","); });
            const qsizetype eq = Find(i, next, [this](qsizetype j) { return IsSymbol(j, "=") || IsSymbol(j, ":="); });
            if (eq == next)
                return Unread(QStringLiteral("a SET of its body is not one this save reads"));
            if (eq == i + 3 && !RowAt(i).isEmpty()) {
                if (RowAt(i) == QLatin1String("OLD"))
                    return Unread(QStringLiteral("its body sets a column of OLD"));
                NeedOwn(kUpdate, sure);
            } else if (!((eq == i + 1 && (IsName(i) || m_tokens[i].kind == Token::Variable) && !Text(i).startsWith(QLatin1String("@@")))
                         || (eq == i + 2 && IsSymbol(i, "@")))) {
                return Unread(QStringLiteral("a SET of its body sets what this save does not read (%1)").arg(Piece(i)));
            }
            if (!Expression(eq + 1, next, sure))
                return false;
            i = next + (next < end ? 1 : 0);
        }
        return true;
    }

    // ---- Expressions ----------------------------------------------------------------------------
    // An expression from i to end: what its subqueries read, the columns of NEW and OLD it reads,
    // the sequences it moves. *readsColumns, where given, is set where it may read a column of the
    // statement's tables.
    bool Expression(qsizetype i, qsizetype end, bool sure, bool* readsColumns = nullptr)
    {
        const Deeper deeper(this);
        if (deeper.TooDeep())
            return false;
        while (i < end)
            if ((i = Step(i, end, sure, readsColumns)) < 0)
                return false;
        return true;
    }

    // The expression's part at i, before end; the token after it, or -1 where it is not read.
    qsizetype Step(qsizetype i, qsizetype end, bool sure, bool* readsColumns)
    {
        if (IsSymbol(i, "(")) {
            const qsizetype after = AfterParenthesis(i, end);
            if (after < 0) {
                Unread(QStringLiteral("a parenthesis of its body is not closed"));
                return -1;
            }
            if (QueryAt(i + 1) ? !Query(i + 1, after - 1, sure) : !Expression(i + 1, after - 1, sure, readsColumns))
                return -1;
            return after;
        }
        if (!RowAt(i).isEmpty()) {
            NeedOwn(kSelect, sure);
            return i + 3;
        }
        // A sequence: NEXTVAL(s), LASTVAL(s), SETVAL(s, ...), NEXT VALUE FOR s, PREVIOUS VALUE FOR s.
        // What it asks of it is not told apart.
        const bool call = IsAny(i, {"NEXTVAL", "LASTVAL", "SETVAL"}) && IsSymbol(i + 1, "(");
        if (call || (IsAny(i, {"NEXT", "PREVIOUS"}) && Is(i + 1, "VALUE") && Is(i + 2, "FOR"))) {
            qsizetype at = i + (call ? 2 : 3);
            Ref sequence;
            if (!TableName(at, end, &sequence))
                return -1;
            Need(sequence, kSelect | kInsert, false);
            return at;
        }
        if (m_change)
            NoteRead(i);
        if (readsColumns && IsName(i) && !IsSymbol(i + 1, "(") && !(i > 0 && DotAt(i - 1)) && !IsAny(i, kExpressionWords))
            *readsColumns = true;
        return i + 1;
    }

    // ---- Queries ---------------------------------------------------------------------------------
    // A query from i to end: SELECT on every table it and its subqueries read. CTE names are no
    // tables within it.
    bool Query(qsizetype i, qsizetype end, bool sure)
    {
        const Deeper deeper(this);
        if (deeper.TooDeep())
            return false;
        ++m_queries;
        const qsizetype scope = m_ctes.size();
        const auto done = [this, scope](bool ok) {
            m_ctes.resize(scope);
            --m_queries;
            return ok;
        };
        if (Is(i, "WITH")) {
            ++i;
            if (Is(i, "RECURSIVE"))
                ++i;
            for (;;) {
                if (!IsName(i))
                    return done(Unread(QStringLiteral("a WITH of its body is not one this save reads")));
                m_ctes.append(NameAt(i).toCaseFolded());
                ++i;
                if (IsSymbol(i, "(")) {
                    i = AfterParenthesis(i, end);
                    if (i < 0)
                        return done(Unread(QStringLiteral("a WITH of its body is not one this save reads")));
                }
                if (!Is(i, "AS") || !IsSymbol(i + 1, "("))
                    return done(Unread(QStringLiteral("a WITH of its body is not one this save reads")));
                const qsizetype after = AfterParenthesis(i + 1, end);
                if (after < 0 || !Query(i + 2, after - 1, sure))
                    return done(false);
                i = after;
                if (!IsSymbol(i, ","))
                    break;
                ++i;
            }
            // MySQL's WITH also leads an UPDATE or a DELETE, whose changes a query's reading
            // would miss.
            if (!QueryAt(i))
                return done(Unread(QStringLiteral("a WITH of its body leads what this save does not read (%1)").arg(Piece(i))));
        }
        QList<Ref> read;  // the tables its FROM lists read
        while (i < end) {
            if (Is(i, "FROM")) {
                const qsizetype listEnd = FindWord(i + 1, end, {"WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "WINDOW", "INTO", "UNION",
                                                                "EXCEPT", "INTERSECT", "FOR", "LOCK", "PROCEDURE"});
                QList<Ref> refs;
                if (!TableRefs(i + 1, listEnd, sure, &refs))
                    return done(false);
                for (const Ref& ref : std::as_const(refs))
                    Need(ref, kSelect, sure);
                read += refs;
                i = listEnd;
                continue;
            }
            if (Is(i, "TABLE")) {
                ++i;
                Ref ref;
                if (!TableName(i, end, &ref))
                    return done(false);
                if (!IsCte(ref))
                    Need(ref, kSelect, sure);
                continue;
            }
            // A locking read asks for more than SELECT on what it reads: UPDATE, DELETE or LOCK
            // TABLES, which the reader does not tell apart. What follows (NOWAIT, OF ...) names nothing new.
            if ((Is(i, "FOR") && IsAny(i + 1, {"UPDATE", "SHARE"})) || (Is(i, "LOCK") && Is(i + 1, "IN"))) {
                for (const Ref& ref : std::as_const(read))
                    Need(ref, kUpdate, false);
                break;
            }
            if (Is(i, "PROCEDURE"))
                return done(Unread(QStringLiteral("a query of its body runs a procedure (%1)").arg(Piece(i))));
            if ((i = Step(i, end, sure, nullptr)) < 0)
                return done(false);
        }
        return done(true);
    }

    // A join of the statement being read by the names of columns (NATURAL, USING) where byNames,
    // which reads columns of its tables.
    void JoinsByNames(bool byNames)
    {
        if (byNames && m_change && m_queries == m_change->queries)
            m_change->anyColumn = true;
    }

    bool IsCte(const Ref& ref) const { return ref.db.isEmpty() && m_ctes.contains(ref.table.toCaseFolded()); }

    // A table list from i to end: every table of it in refs (CTEs and derived tables left out; a
    // derived table's query read), each ON expression read.
    bool TableRefs(qsizetype i, qsizetype end, bool sure, QList<Ref>* refs)
    {
        const Deeper deeper(this);
        if (deeper.TooDeep())
            return false;
        bool factor = true;
        while (i < end) {
            if (factor) {
                if (!Factor(i, end, sure, refs))
                    return false;
                factor = false;
                continue;
            }
            if (IsSymbol(i, ",")) {
                ++i;
                factor = true;
                continue;
            }
            if (IsAny(i, {"JOIN", "STRAIGHT_JOIN", "INNER", "CROSS", "NATURAL", "LEFT", "RIGHT", "FULL", "OUTER"})) {
                while (IsAny(i, {"INNER", "CROSS", "NATURAL", "LEFT", "RIGHT", "FULL", "OUTER"}))
                    JoinsByNames(Is(i++, "NATURAL"));
                if (!IsAny(i, {"JOIN", "STRAIGHT_JOIN"}))
                    return Unread(QStringLiteral("a join of its body is not one this save reads (%1)").arg(Piece(i)));
                ++i;
                factor = true;
                continue;
            }
            if (Is(i, "ON")) {
                const qsizetype onEnd = Find(i + 1, end, [this](qsizetype j) {
                    return IsSymbol(j, ",") || IsAny(j, {"JOIN", "STRAIGHT_JOIN", "INNER", "CROSS", "NATURAL", "OUTER"})
                        || (IsAny(j, {"LEFT", "RIGHT", "FULL"}) && !IsSymbol(j + 1, "("));
                });
                if (!Expression(i + 1, onEnd, sure))
                    return false;
                i = onEnd;
                continue;
            }
            if (Is(i, "USING") && IsSymbol(i + 1, "(")) {
                JoinsByNames(true);
                i = AfterParenthesis(i + 1, end);
                if (i < 0)
                    return Unread(QStringLiteral("a join of its body is not one this save reads"));
                continue;
            }
            return Unread(QStringLiteral("a table list of its body holds what this save does not read (%1)").arg(Piece(i)));
        }
        return !factor || Unread(QStringLiteral("a table list of its body ends early"));
    }

    // One table of a list: [db.]table [PARTITION (...)] [[AS] alias] [index hints], a derived
    // table ((query) [AS] alias [(columns)]), a parenthesised list, or DUAL.
    bool Factor(qsizetype& i, qsizetype end, bool sure, QList<Ref>* refs)
    {
        ++m_factors;
        if (IsSymbol(i, "(")) {
            const qsizetype after = AfterParenthesis(i, end);
            if (after < 0)
                return Unread(QStringLiteral("a parenthesis of its body is not closed"));
            if (QueryAt(i + 1)) {
                if (!Query(i + 1, after - 1, sure))
                    return false;
                i = after;
                if (Is(i, "AS"))
                    ++i;
                if (!IsName(i) || IsAny(i, kNoAlias))
                    return Unread(QStringLiteral("a derived table of its body has no name"));
                ++i;
                if (IsSymbol(i, "(")) {
                    i = AfterParenthesis(i, end);
                    if (i < 0)
                        return Unread(QStringLiteral("a parenthesis of its body is not closed"));
                }
                return true;
            }
            const bool ok = TableRefs(i + 1, after - 1, sure, refs);
            i = after;
            return ok;
        }
        if (Is(i, "DUAL")) {
            ++i;
            return true;
        }
        if (IsAny(i, {"LATERAL", "JSON_TABLE"}) || IsSymbol(i, "{"))
            return Unread(QStringLiteral("a table list of its body holds what this save does not read (%1)").arg(Piece(i)));
        Ref ref;
        if (!TableName(i, end, &ref))
            return false;
        if (Is(i, "PARTITION") && IsSymbol(i + 1, "(")) {
            i = AfterParenthesis(i + 1, end);
            if (i < 0)
                return Unread(QStringLiteral("a parenthesis of its body is not closed"));
        }
        if (Is(i, "FOR") && Is(i + 1, "SYSTEM_TIME"))
            return Unread(QStringLiteral("a table of its body is read as of another time"));
        if (Is(i, "AS"))
            ++i;
        if (IsName(i) && !IsAny(i, kNoAlias))
            ref.alias = NameAt(i++);
        else if (Is(i - 1, "AS"))
            return Unread(QStringLiteral("a table of its body has no name after AS"));
        // Index hints: USE|IGNORE|FORCE INDEX|KEY [FOR JOIN|ORDER BY|GROUP BY] (names).
        while (IsAny(i, {"USE", "IGNORE", "FORCE"}) && IsAny(i + 1, {"INDEX", "KEY"})) {
            i += 2;
            if (Is(i, "FOR"))
                i += IsAny(i + 1, {"ORDER", "GROUP"}) ? 3 : 2;
            if (!IsSymbol(i, "("))
                return Unread(QStringLiteral("an index hint of its body is not one this save reads"));
            i = AfterParenthesis(i, end);
            if (i < 0)
                return Unread(QStringLiteral("a parenthesis of its body is not closed"));
        }
        if (!IsCte(ref))
            refs->append(ref);
        return true;
    }

    // The table of refs that name (a [db.]name of a target list) names: its alias, or the table
    // itself where it has none of its own. Null where none or several do.
    const Ref* Target(const QList<Ref>& refs, const QString& db, const QString& name) const
    {
        const Ref* found = nullptr;
        for (const Ref& ref : refs) {
            const bool byAlias = db.isEmpty() && ref.alias.compare(name, Qt::CaseInsensitive) == 0;
            const bool byTable = ref.alias == ref.table && ref.table == name && (db.isEmpty() || db == ref.db);
            if (byAlias || byTable) {
                if (found)
                    return nullptr;
                found = &ref;
            }
        }
        return found;
    }

    // ---- Changes ---------------------------------------------------------------------------------
    // "column = value, ..." of an INSERT: the values read.
    bool Assignments(qsizetype from, qsizetype end, bool sure, bool* readsColumns)
    {
        for (qsizetype a = from; a < end;) {
            const qsizetype next = Find(a, end, [this](qsizetype j) { return IsSymbol(j, ","); });
            const qsizetype eq = Find(a, next, [this](qsizetype j) { return IsSymbol(j, "="); });
            if (eq == next)
                return Unread(QStringLiteral("an insert of its body sets what this save does not read (%1)").arg(Piece(a)));
            if (!Expression(eq + 1, next, sure, readsColumns))
                return false;
            a = next + (next < end ? 1 : 0);
        }
        return true;
    }

    // INSERT or REPLACE [options] [INTO] table [PARTITION (...)] [(columns)] VALUES ... | SET ... |
    // query [AS alias [(columns)]] [ON DUPLICATE KEY UPDATE ...] [RETURNING ...].
    bool Insert(qsizetype from, qsizetype end, bool sure)
    {
        const bool replace = Is(from, "REPLACE");
        qsizetype i = from + 1;
        while (IsAny(i, {"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE"}))
            ++i;
        if (Is(i, "INTO"))
            ++i;
        QList<Ref> refs(1);
        Ref& target = refs.first();
        if (!TableName(i, end, &target))
            return false;
        if (Is(i, "PARTITION") && IsSymbol(i + 1, "("))
            i = AfterParenthesis(i + 1, end);
        // The values and ON DUPLICATE KEY UPDATE read the target's columns; the columns it lists
        // and sets are surely its own.
        Change change{&refs, {}, m_queries, sure, {}, false};
        if (i >= 0 && IsSymbol(i, "(") && !QueryAt(i + 1)) {
            const qsizetype after = AfterParenthesis(i, end);
            for (qsizetype j = i + 1; j < after; ++j)
                if (IsName(j))
                    change.columns << NameAt(j);
            i = after;
        }
        if (i < 0)
            return Unread(QStringLiteral("a parenthesis of its body is not closed"));
        Need(target, replace ? kInsert | kDelete : kInsert, sure);
        const qsizetype duplicate = Find(i, end, [this](qsizetype j) { return Is(j, "ON") && Is(j + 1, "DUPLICATE"); });
        const qsizetype returning = FindWord(i, end, {"RETURNING"});
        const qsizetype sourceEnd = std::min(duplicate, returning);
        const Changing changing(this, &change);
        bool readsColumns = false;
        if (IsAny(i, {"VALUES", "VALUE"}) && IsSymbol(i + 1, "(")) {
            // The rows, then a row alias of MySQL's: AS alias [(columns)].
            const qsizetype alias = FindWord(i + 1, sourceEnd, {"AS"});
            change.columns += SetNames(duplicate + 4, returning);
            if (!Expression(i + 1, alias, sure, &readsColumns))
                return false;
        } else if (Is(i, "SET")) {
            const qsizetype alias = Find(i + 1, sourceEnd, [this](qsizetype j) { return Is(j, "AS") && IsName(j + 1); });
            change.columns += SetNames(i + 1, alias) + SetNames(duplicate + 4, returning);
            if (!Assignments(i + 1, alias, sure, &readsColumns))
                return false;
        } else if (QueryAt(i)) {
            // Its query reads its own tables, the target's columns among them only as a query
            // does; a name of ON DUPLICATE KEY UPDATE may be one of theirs.
            change.columns.clear();
            const Changing query(this, nullptr);
            if (!Query(i, sourceEnd, sure))
                return false;
        } else {
            return Unread(QStringLiteral("an insert of its body is not one this save reads (%1)").arg(Piece(i)));
        }
        if (duplicate < end) {
            if (replace || !Is(duplicate + 2, "KEY") || !Is(duplicate + 3, "UPDATE"))
                return Unread(QStringLiteral("an insert of its body is not one this save reads (%1)").arg(Piece(duplicate)));
            // MariaDB asks for SELECT on the table here whatever the assignments read; MySQL's
            // VALUES(column) and row alias read its columns too.
            Need(target, kUpdate, sure);
            Need(target, kSelect, false);
            if (!Assignments(duplicate + 4, returning, sure, nullptr))
                return false;
        }
        if (returning < end && !Expression(returning + 1, end, sure, &readsColumns))
            return false;
        if (readsColumns)
            Need(target, kSelect, false);
        NoteReads(change, 0, quint8(kInsert | (replace ? kDelete : 0) | (duplicate < end ? kUpdate : 0)), duplicate < end);
        return true;
    }

    // UPDATE [options] tables SET assignments [WHERE ...] [ORDER BY ...] [LIMIT ...].
    bool Update(qsizetype from, qsizetype end, bool sure)
    {
        qsizetype i = from + 1;
        while (IsAny(i, {"LOW_PRIORITY", "IGNORE"}))
            ++i;
        const qsizetype setAt = FindWord(i, end, {"SET"});
        QList<Ref> refs;
        Change change{&refs, {}, m_queries, sure, {}, false};
        const Changing changing(this, &change);
        m_factors = 0;
        if (setAt == end || !TableRefs(i, setAt, sure, &refs) || refs.isEmpty())
            return Unread(QStringLiteral("an update of its body is not one this save reads (%1)").arg(Piece(from)));
        const bool single = refs.size() == 1 && m_factors == 1;
        const qsizetype tail = FindWord(setAt + 1, end, {"WHERE", "ORDER", "LIMIT"});
        if (single)
            change.columns = SetNames(setAt + 1, tail);
        bool readsColumns = tail < end && !Is(tail, "LIMIT");
        QList<const Ref*> targets;
        bool unqualified = false;
        for (qsizetype a = setAt + 1; a < tail;) {
            const qsizetype next = Find(a, tail, [this](qsizetype j) { return IsSymbol(j, ","); });
            const qsizetype eq = Find(a, next, [this](qsizetype j) { return IsSymbol(j, "="); });
            if (eq == next)
                return Unread(QStringLiteral("an update of its body is not one this save reads (%1)").arg(Piece(a)));
            // col, t.col or db.t.col.
            if (eq == a + 1 && IsName(a)) {
                unqualified = true;
            } else if (eq == a + 3 && DotAt(a + 1)) {
                const Ref* target = Target(refs, QString(), NameAt(a));
                if (!target)
                    return Unread(QStringLiteral("an update of its body sets a column of a table this save does not find (%1)").arg(Piece(a)));
                targets.append(target);
            } else if (eq == a + 5 && DotAt(a + 1) && DotAt(a + 3)) {
                const Ref* target = Target(refs, NameAt(a), NameAt(a + 2));
                if (!target)
                    return Unread(QStringLiteral("an update of its body sets a column of a table this save does not find (%1)").arg(Piece(a)));
                targets.append(target);
            } else {
                return Unread(QStringLiteral("an update of its body sets what this save does not read (%1)").arg(Piece(a)));
            }
            if (!Expression(eq + 1, next, sure, &readsColumns))
                return false;
            a = next + (next < tail ? 1 : 0);
        }
        if (tail < end && !Expression(tail, end, sure, &readsColumns))
            return false;
        if (single) {
            Need(refs.first(), kUpdate, sure);
            if (readsColumns)
                Need(refs.first(), kSelect, false);
            NoteReads(change, 0, kUpdate, false);
            m_updated.insert({refs.first().db, refs.first().table});
            return true;
        }
        // Every table of a join is read; a table the assignments surely set is written. MySQL asks
        // for UPDATE on each first, as it reads their columns.
        for (const Ref& ref : std::as_const(refs)) {
            NoteReads(change, &ref - refs.constData(), kUpdate, false);
            const bool target = targets.contains(&ref);
            if (unqualified) {
                Need(ref, kUpdate | kSelect, false);
            } else if (target) {
                Need(ref, kUpdate, sure);
                Need(ref, kSelect, false);
            } else {
                Need(ref, kSelect, sure);
            }
        }
        return true;
    }

    // DELETE [options] FROM table [[AS] alias] [PARTITION (...)] [WHERE ...] [ORDER BY ...] [LIMIT ...],
    // DELETE [options] targets FROM tables [WHERE ...], DELETE [options] FROM targets USING tables [WHERE ...].
    bool Delete(qsizetype from, qsizetype end, bool sure)
    {
        qsizetype i = from + 1;
        while (IsAny(i, {"LOW_PRIORITY", "QUICK", "IGNORE"}))
            ++i;
        const qsizetype tail = FindWord(i, end, {"WHERE", "ORDER", "LIMIT", "RETURNING"});
        bool readsColumns = tail < end && !Is(tail, "LIMIT");
        QList<Ref> refs;
        Change change{&refs, {}, m_queries, sure, {}, false};
        const Changing changing(this, &change);
        qsizetype targetsFrom = -1;
        qsizetype targetsEnd = -1;
        if (Is(i, "FROM")) {
            const qsizetype using_ = FindWord(i + 1, tail, {"USING"});
            if (using_ < tail) {
                targetsFrom = i + 1;
                targetsEnd = using_;
                if (!TableRefs(using_ + 1, tail, sure, &refs))
                    return false;
            } else {
                m_factors = 0;
                if (!TableRefs(i + 1, tail, sure, &refs))
                    return false;
                if (refs.size() != 1 || m_factors != 1)
                    return Unread(QStringLiteral("a delete of its body is not one this save reads (%1)").arg(Piece(from)));
            }
        } else {
            const qsizetype fromAt = FindWord(i, tail, {"FROM"});
            if (fromAt == tail)
                return Unread(QStringLiteral("a delete of its body is not one this save reads (%1)").arg(Piece(from)));
            targetsFrom = i;
            targetsEnd = fromAt;
            if (!TableRefs(fromAt + 1, tail, sure, &refs))
                return false;
        }
        if (tail < end && !Expression(tail, end, sure, &readsColumns))
            return false;
        if (targetsFrom < 0) {
            Need(refs.first(), kDelete, sure);
            if (readsColumns)
                Need(refs.first(), kSelect, false);
            NoteReads(change, 0, kDelete, false);
            return true;
        }
        // The targets: [db.]name[.*], each an alias or a table of the list.
        QList<const Ref*> targets;
        for (qsizetype t = targetsFrom; t < targetsEnd;) {
            Ref named;
            if (!TableName(t, targetsEnd, &named))
                return false;
            if (DotAt(t) && IsSymbol(t + 1, "*"))
                t += 2;
            const Ref* target = Target(refs, named.db, named.table);
            if (!target)
                return Unread(QStringLiteral("a delete of its body deletes from a table this save does not find (%1)").arg(Piece(targetsFrom)));
            targets.append(target);
            if (t < targetsEnd && !IsSymbol(t, ","))
                return Unread(QStringLiteral("a delete of its body is not one this save reads (%1)").arg(Piece(t)));
            ++t;
        }
        // A table it only reads is asked for SELECT alone, as a query's.
        for (const Ref& ref : std::as_const(refs)) {
            if (targets.contains(&ref)) {
                Need(ref, kDelete, sure);
                NoteReads(change, &ref - refs.constData(), kDelete, false);
            }
            Need(ref, kSelect, false);
        }
        return true;
    }

    QStringView m_text;
    QList<Token> m_tokens;
    QString m_unread;
    QStringList m_ctes;  // the CTE names of the queries being read, case folded
    bool m_left = false;  // a LEAVE came before: what follows may not run
    int m_factors = 0;    // the tables, derived tables and lists of the table list last read
    int m_depth = 0;      // how deep the reader stands in nested statements, queries and expressions
    int m_queries = 0;    // how many queries the reader stands in
    Change* m_change = nullptr;  // the changing statement being read, while its expressions are
    QSet<QString> m_variables;   // the names the body declares, case folded
};

// Whether body, read so, holds MariaDB's DELETE HISTORY, which asks for a right of its own; true
// where it does not lex, which leaves that unknown.
bool DeletesHistory(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode, sqllex::Reading reading)
{
    sqllex::Lexer lex(body, characters, mode, reading);
    bool afterDelete = false;
    for (Token t = lex.Next(); t.kind != Token::End; t = lex.Next()) {
        if (t.kind == Token::Broken)
            return true;
        const QStringView word = t.kind == Token::Word ? body.mid(t.start, t.end - t.start) : QStringView();
        if (afterDelete && word.compare(QLatin1String("HISTORY"), Qt::CaseInsensitive) == 0)
            return true;
        afterDelete = word.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

} // namespace

BodyNeeds TriggerBodyNeeds(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode, const QString& database,
                           const QString& table)
{
    BodyNeeds out;
    const QList<sqllex::Reading> readings = sqllex::ReadingsOf(body);
    out.beyondRights = readings.isEmpty() || std::any_of(readings.cbegin(), readings.cend(), [&](const sqllex::Reading& reading) {
                           return DeletesHistory(body, characters, mode, reading);
                       });
    if (mode.oracle) {
        out.needs.append({database, table, kTrigger, 0});
        out.unread = QStringLiteral("its body is of the grammar of sql_mode ORACLE");
        return out;
    }
    // Every reading of its executable comments: what one needs surely and another not at all, the
    // trigger needs maybe.
    QHash<QPair<QString, QString>, NeedsReader::Rights> sure;
    QHash<QPair<QString, QString>, NeedsReader::Rights> any;
    quint8 ownSure = 0xFF;
    quint8 ownAny = 0;
    QHash<QPair<QString, QString>, QList<ColumnRead>> reads;  // surely where every reading reads so
    QSet<QPair<QString, QString>> updated;                    // in any reading
    for (qsizetype r = 0; r < readings.size() && out.unread.isEmpty(); ++r) {
        NeedsReader reader(body, characters, mode, readings[r]);
        if (!reader.Read(&out.unread))
            break;
        quint8 own = reader.m_own;
        quint8 ownPossible = reader.m_ownPossible;
        QHash<QPair<QString, QString>, NeedsReader::Rights> needs = reader.m_needs;
        QHash<QPair<QString, QString>, QList<ColumnRead>> read = reader.m_reads;
        updated.unite(reader.m_updated);
        // A handler may catch a statement's failure: nothing the body does is sure to fail it.
        if (reader.m_handler) {
            ownPossible |= own;
            own = 0;
            for (NeedsReader::Rights& n : needs) {
                n.possible |= n.sure;
                n.sure = 0;
            }
            for (QList<ColumnRead>& columns : read)
                for (ColumnRead& column : columns)
                    column.sure = false;
        }
        if (r == 0)
            reads = read;
        for (auto it = reads.begin(); r > 0 && it != reads.end(); ++it)
            for (ColumnRead& column : *it)
                column.sure = column.sure && read.value(it.key()).contains(ColumnRead{column.asks, true});
        for (auto it = read.cbegin(); r > 0 && it != read.cend(); ++it)
            for (const ColumnRead& column : *it) {
                QList<ColumnRead>& known = reads[it.key()];
                if (std::none_of(known.cbegin(), known.cend(), [&](const ColumnRead& k) { return k.asks == column.asks; }))
                    known.append({column.asks, false});
            }
        ownSure &= own;
        ownAny |= own | ownPossible;
        for (auto it = needs.cbegin(); it != needs.cend(); ++it) {
            any[it.key()].possible |= it->sure | it->possible;
            if (r == 0)
                sure[it.key()].sure = it->sure;
        }
        for (auto it = sure.begin(); it != sure.end(); ++it)
            it->sure &= needs.value(it.key()).sure;
    }
    if (readings.isEmpty())
        out.unread = QStringLiteral("its body holds more than %1 executable comments").arg(sqllex::kMaxExecutableComments);
    if (!out.unread.isEmpty()) {
        out.needs.append({database, table, kTrigger, 0});
        return out;
    }
    out.needs.append({database, table, quint8(kTrigger | ownSure), quint8(ownAny & ~ownSure)});
    for (auto it = any.cbegin(); it != any.cend(); ++it) {
        const quint8 surely = sure.value(it.key()).sure;
        out.needs.append({it.key().first.isEmpty() ? database : it.key().first, it.key().second, surely,
                          quint8(it->possible & ~surely), reads.value(it.key()), updated.contains(it.key())});
    }
    // In the order of the tables, so that the first named is said first.
    std::sort(out.needs.begin() + 1, out.needs.end(),
              [](const Need& a, const Need& b) { return std::tie(a.db, a.table) < std::tie(b.db, b.table); });
    return out;
}

} // namespace definerrights
