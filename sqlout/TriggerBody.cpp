#include "sqlout/TriggerBody.h"

#include "engine/SqlText.h"

#include <QList>

namespace triggerbody {

namespace {

using sqllex::Token;

// The body of a trigger read the way the server's grammar reads it: one statement, which is a
// compound statement only where a statement begins with BEGIN, IF, CASE, LOOP, WHILE, REPEAT or
// FOR (or a label and one of those that take one). Any other statement (DO, SET, CALL, ...) ends
// at its first ";", whatever words it holds, since no expression holds a ";". Inside a compound
// statement only the words that close or divide it count, and only where the grammar looks for
// them: at a statement's start, or at the end of the condition that precedes them.
//
// Under sql_mode ORACLE the server reads stored programs in another grammar: a block may open with
// a DECLARE section and close with an EXCEPTION section of WHEN ... THEN handlers, labels stand in
// "<<" and ">>" before any statement, WHILE and FOR loops run LOOP ... END LOOP, and IF divides at
// ELSIF. Either grammar takes a word for a compound statement's opening only where its server
// does: one it took for a plain statement could only end the body before the server ends it,
// never after.
class BodyScanner {
  public:
    BodyScanner(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode, sqllex::Reading reading)
        : m_text(body), m_lex(body, characters, mode, reading), m_oracle(mode.oracle)
    {
    }

    // The length of the body up to its last token (trailing blanks and comments are not counted),
    // or -1 when it has no end: an empty body, a compound statement left open or not closed by its
    // own words, a statement the grammar begins nowhere, a ";" inside an expression, text that
    // does not lex.
    qsizetype Run()
    {
        if (!Statement())
            return -1;
        const qsizetype end = EndHere();
        if (end < 0)
            return -1;
        m_after = m_lex.Next();
        return end;
    }

    // True when the whole text is one body: it ends, and nothing but blanks and comments follows,
    // none of them a line comment at the end (which would take in what the writer puts after it).
    bool Whole() { return Run() >= 0 && m_after.kind == Token::End && m_lex.LastLineComment() < m_lastEnd; }

    // True when the body ends before the text does: a server that reads the text so takes a
    // shorter trigger and runs what follows as statements of their own.
    bool EndsEarly() { return Run() >= 0 && m_after.kind != Token::End; }

    // Why a statement of the body acts beyond the rows of the databases its trigger's save wrote,
    // naming the first such statement; empty when none does, or when the body does not end.
    QString BeyondRows()
    {
        m_judging = true;
        return Run() >= 0 ? m_beyond : QString();
    }

  private:
    QStringView TextOf(const Token& t) const { return m_text.mid(t.start, t.end - t.start); }

    // A word the parser can take as a keyword: not a part of a qualified name such as NEW.end.
    bool IsKeyword(const Token& t, const char* word) const
    {
        if (t.kind != Token::Word || TextOf(t).compare(QLatin1String(word), Qt::CaseInsensitive) != 0)
            return false;
        return !(t.start > 0 && m_text[t.start - 1] == QLatin1Char('.'))
            && !(t.end < m_text.size() && m_text[t.end] == QLatin1Char('.'));
    }

    bool IsAnyKeyword(const Token& t, std::initializer_list<const char*> words) const
    {
        for (const char* word : words)
            if (IsKeyword(t, word))
                return true;
        return false;
    }

    bool IsSymbolText(const Token& t, char symbol) const
    {
        return t.kind == Token::Symbol && t.end - t.start == 1 && m_text[t.start] == QLatin1Char(symbol);
    }

    static bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Identifier; }

    // A name as the parser compares it: without its backquotes, doubled backquotes single.
    QString NameOf(const Token& t) const
    {
        QString name = TextOf(t).toString();
        if (t.kind == Token::Identifier)
            name = name.mid(1, name.size() - 2).replace(QString(2, name.front()), QString(name.front()));
        return name;
    }

    // The next token, kept as a part of the body.
    Token Take()
    {
        const Token t = m_lex.Next();
        if (t.kind != Token::End && t.kind != Token::Broken) {
            m_lastEnd = t.end;
            m_lastInExecutable = m_lex.InExecutableComment();
        }
        return t;
    }

    bool TakeKeyword(const char* word) { return IsKeyword(Take(), word); }

    // The words that close or divide a compound statement begin no statement of their own (a
    // label aside), nor does a DECLARE anywhere but at a block's start in the default grammar, nor
    // "<" there. Under ORACLE, ELSEIF and UNTIL are names like any other.
    bool BeginsNoStatement(const Token& t) const
    {
        if (m_oracle)
            return IsAnyKeyword(t, {"END", "ELSE", "ELSIF", "WHEN", "THEN", "EXCEPTION"});
        return IsSymbolText(t, '<') || IsAnyKeyword(t, {"END", "ELSE", "ELSIF", "ELSEIF", "WHEN", "THEN", "UNTIL", "EXCEPTION", "DECLARE"});
    }

    // One statement from its first token to its last; the ";" after it is not taken.
    bool Statement()
    {
        Token first = Take();
        if (first.kind == Token::End || first.kind == Token::Broken || IsSymbolText(first, ';'))
            return false;
        QString label;
        if (m_oracle) {
            // "<<name>>" before any statement, several of them too; the last one is the label
            // its END may repeat. "name:" is no label in this grammar, and ":" opens a name
            // (IF :NEW.a ...).
            while (IsSymbolText(first, '<')) {
                if (!OracleLabel(first, &label))
                    return false;
                first = Take();
            }
        } else if (IsName(first) && IsSymbolText(m_lex.Peek(), ':')) {
            // A name and ":" is a label, whatever word it is; only a block or a loop takes one.
            label = NameOf(first);
            Take();
            first = Take();
            if (!IsAnyKeyword(first, {"BEGIN", "LOOP", "WHILE", "REPEAT", "FOR"}))
                return false;
        }
        // The words that end the loops of the two grammars.
        const char* const loopStart = m_oracle ? "LOOP" : "DO";
        const auto loopEnd = [this](const char* word) { return m_oracle ? "LOOP" : word; };
        if (IsKeyword(first, "BEGIN")) {
            if (label.isEmpty() && IsKeyword(m_lex.Peek(), "NOT")) {
                Take();
                if (!TakeKeyword("ATOMIC"))
                    return false;
            }
            const Scope scope(this);
            return Block(label);
        }
        if (m_oracle && IsKeyword(first, "DECLARE")) {
            const Scope scope(this);
            return DeclareSection() && Block(label);
        }
        if (IsKeyword(first, "IF"))
            return If();
        if (IsKeyword(first, "CASE"))
            return Case();
        if (IsKeyword(first, "LOOP"))
            return Statements({"END"}) && End("LOOP", label);
        if (IsKeyword(first, "WHILE"))
            return Expression({loopStart}) && TakeKeyword(loopStart) && Statements({"END"}) && End(loopEnd("WHILE"), label);
        if (IsKeyword(first, "REPEAT"))
            return Statements({"UNTIL"}) && TakeKeyword("UNTIL") && Expression({"END"}) && End("REPEAT", label);
        if (IsKeyword(first, "FOR")) {
            // FOR name IN ...: the loop's own variable.
            const Scope scope(this);
            if (IsName(m_lex.Peek()))
                m_scopes.last().append(NameOf(m_lex.Peek()));
            return Expression({loopStart}) && TakeKeyword(loopStart) && Statements({"END"}) && End(loopEnd("FOR"), label);
        }
        if (BeginsNoStatement(first))
            return false;
        return Simple(&first);
    }

    // "<<name>>" from its first "<": each pair of angles written together, as the server reads a
    // label's brackets.
    bool OracleLabel(const Token& open, QString* label)
    {
        const Token second = Take();
        const Token name = Take();
        const Token close = Take();
        const Token closeSecond = Take();
        if (!IsSymbolText(second, '<') || second.start != open.end || !IsName(name) || !IsSymbolText(close, '>')
            || !IsSymbolText(closeSecond, '>') || closeSecond.start != close.end)
            return false;
        *label = NameOf(name);
        return true;
    }

    // The rest of a statement that is not compound: up to the first ";" or the end of the text.
    // first, where given, is the statement's first token, and its kind is judged.
    bool Simple(const Token* first = nullptr)
    {
        QList<Token> tokens;
        if (first)
            tokens.append(*first);
        for (;;) {
            const Token t = m_lex.Peek();
            if (t.kind == Token::Broken)
                return false;
            if (t.kind == Token::End || IsSymbolText(t, ';')) {
                if (first && m_judging && m_beyond.isEmpty())
                    JudgeStatement(tokens);
                return true;
            }
            tokens.append(Take());
        }
    }

    // The variables a block, a DECLARE section or a FOR loop declares, innermost last: a SET of
    // such a name sets it, where the same name outside them sets the server's variable.
    class Scope {
      public:
        explicit Scope(BodyScanner* scanner) : m_scanner(scanner) { m_scanner->m_scopes.append(QStringList()); }
        ~Scope() { m_scanner->m_scopes.removeLast(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        BodyScanner* m_scanner;
    };

    bool IsLocal(const QString& name) const
    {
        for (const QStringList& scope : m_scopes)
            if (scope.contains(name, Qt::CaseInsensitive))
                return true;
        return false;
    }

    // A statement's kind, judged on its tokens: what acts only on rows (a query with INTO, INSERT,
    // UPDATE, DELETE, REPLACE, a SET of rows' columns and variables, DO, flow control, cursors,
    // SIGNAL) passes; anything else is refused on doubt, the first one named in m_beyond. The
    // databases its tables name are judged apart (qualifiers::AsWritten).
    void JudgeStatement(const QList<Token>& tokens)
    {
        const Token& first = tokens.first();
        const qsizetype n = tokens.size();
        const QString shown = Shown(first.start, tokens.last().end);
        const auto refuse = [&](const QString& what) {
            m_beyond = QStringLiteral("its body's statement \"%1\" %2, which is beyond the rows of the databases this save wrote")
                           .arg(shown, what);
        };
        for (qsizetype i = 0; i + 1 < n; ++i)
            if (IsKeyword(tokens[i], "INTO") && IsAnyKeyword(tokens[i + 1], {"OUTFILE", "DUMPFILE"}))
                return refuse(QStringLiteral("writes a file on the server's machine"));
        // DO evaluates what SET @v = ... may evaluate as well.
        if (IsAnyKeyword(first, {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "REPLACE", "SIGNAL", "RESIGNAL", "LEAVE",
                                 "ITERATE", "OPEN", "FETCH", "CLOSE", "GET", "DO"}))
            return;
        if (m_oracle && IsAnyKeyword(first, {"NULL", "EXIT", "CONTINUE", "GOTO", "RAISE"}))
            return;
        if (IsKeyword(first, "SET"))
            return JudgeAssignments(tokens.mid(1), refuse);
        // ORACLE's "name := value" and ":NEW.name := value".
        if (m_oracle) {
            const qsizetype from = IsSymbolText(first, ':') ? 1 : 0;
            for (qsizetype i = from; i < n; ++i)
                if (tokens[i].kind == Token::Symbol && TextOf(tokens[i]) == QLatin1String(":="))
                    return JudgeAssignments(tokens.mid(from), refuse);
        }
        if (IsKeyword(first, "CALL"))
            return refuse(QStringLiteral("calls a procedure, which this save does not make"));
        if (IsAnyKeyword(first, {"PREPARE", "EXECUTE", "DEALLOCATE"}))
            return refuse(QStringLiteral("runs a statement built from text, which cannot be judged before it runs"));
        if (IsKeyword(first, "LOAD"))
            return refuse(QStringLiteral("loads a file or an index"));
        if (IsAnyKeyword(first, {"GRANT", "REVOKE", "CREATE", "ALTER", "DROP", "RENAME"}))
            return refuse(QStringLiteral("changes the server's accounts or objects"));
        refuse(first.kind == Token::Word ? QStringLiteral("is a statement of the kind %1, which no save makes")
                                               .arg(TextOf(first).toString().toUpper())
                                         : QStringLiteral("is a statement this save cannot read"));
    }

    // The assignments of a SET (or ORACLE's ":="), separated by commas outside parentheses: each
    // must set a column of NEW or OLD, a declared variable or a user variable (@name); a server
    // variable of any scope, or any other SET (NAMES, PASSWORD, ROLE, TRANSACTION, STATEMENT ...),
    // is refused.
    template <typename Refuse>
    void JudgeAssignments(const QList<Token>& tokens, const Refuse& refuse)
    {
        qsizetype depth = 0;
        QList<Token> target;
        bool inValue = false;
        // A name; "..." too, which is one under ANSI_QUOTES (the trigger's mode decides, and in
        // another a string there is no SET the server takes).
        const auto isName = [&](const Token& t) { return IsName(t) || (t.kind == Token::String && m_text[t.start] == QLatin1Char('"')); };
        const auto nameOf = [&](const Token& t) {
            if (t.kind != Token::String)
                return NameOf(t);
            return TextOf(t).mid(1, t.end - t.start - 2).toString().replace(QStringLiteral("\"\""), QStringLiteral("\""));
        };
        const auto judge = [&]() {
            const qsizetype n = target.size();
            const QString shown = n ? Shown(target.first().start, target.last().end) : QString();
            const auto name = [&](const Token& t) { return isName(t) && !IsAnyKeyword(t, {"GLOBAL", "SESSION", "LOCAL", "PERSIST",
                                                                                        "PERSIST_ONLY", "NAMES", "CHARACTER",
                                                                                        "CHARSET", "PASSWORD", "ROLE", "DEFAULT",
                                                                                        "TRANSACTION", "STATEMENT"}); };
            if (n == 1 && target[0].kind == Token::Variable && !TextOf(target[0]).startsWith(QLatin1String("@@")))
                return true;  // @name
            if (n == 2 && IsSymbolText(target[0], '@') && (target[1].kind == Token::String || target[1].kind == Token::Identifier))
                return true;  // @'name'
            if (n == 1 && name(target[0]) && IsLocal(nameOf(target[0])))
                return true;
            if (n == 3 && isName(target[0]) && IsSymbolText(target[1], '.') && isName(target[2])
                && (nameOf(target[0]).compare(QLatin1String("NEW"), Qt::CaseInsensitive) == 0
                    || nameOf(target[0]).compare(QLatin1String("OLD"), Qt::CaseInsensitive) == 0))
                return true;
            refuse(shown.isEmpty() ? QStringLiteral("sets what it does not name")
                                   : QStringLiteral("sets %1, which is a server variable or a setting of the session or server")
                                         .arg(shown));
            return false;
        };
        for (const Token& t : tokens) {
            if (IsSymbolText(t, '('))
                ++depth;
            else if (IsSymbolText(t, ')'))
                --depth;
            if (depth == 0 && IsSymbolText(t, ',')) {
                if (!inValue)
                    break;  // a comma before any "=": no assignment of a row or variable
                if (!judge())
                    return;
                target.clear();
                inValue = false;
                continue;
            }
            if (inValue)
                continue;
            if (depth == 0 && (IsSymbolText(t, '=') || (t.kind == Token::Symbol && TextOf(t) == QLatin1String(":="))))
                inValue = true;
            else
                target.append(t);
        }
        if (!inValue)
            refuse(QStringLiteral("sets %1, which is a server variable or a setting of the session or server")
                       .arg(target.isEmpty() ? QStringLiteral("nothing it names") : Shown(target.first().start, target.last().end)));
        else
            judge();
    }

    // A piece of the body as a reason shows it: on one line and cut short.
    QString Shown(qsizetype start, qsizetype end) const
    {
        constexpr qsizetype kShownLength = 60;
        QString piece = m_text.mid(start, std::min(end - start, kShownLength)).toString();
        for (QChar& c : piece)
            if (c.unicode() < 0x20)
                c = QLatin1Char(' ');
        return end - start > kShownLength ? piece + QStringLiteral("...") : piece;
    }

    // Statements each followed by ";", up to one that begins with one of enders (not taken); at
    // least one unless none is needed (a block's).
    bool Statements(std::initializer_list<const char*> enders, bool noneNeeded = false)
    {
        for (bool any = noneNeeded;; any = true) {
            const Token next = m_lex.Peek();
            if (next.kind == Token::End || next.kind == Token::Broken)
                return false;
            if (IsAnyKeyword(next, enders))
                return any;
            if (!Statement() || !IsSymbolText(Take(), ';'))
                return false;
        }
    }

    // The rest of a block after its BEGIN: declarations first in the default grammar, then its
    // statements, under ORACLE an EXCEPTION section of handlers, and its END.
    bool Block(const QString& label)
    {
        if (!m_oracle) {
            while (IsKeyword(m_lex.Peek(), "DECLARE")) {
                Take();
                if (!Declaration() || !IsSymbolText(Take(), ';'))
                    return false;
            }
            return Statements({"END"}, true) && End(nullptr, label);
        }
        if (!Statements({"EXCEPTION", "END"}, true))
            return false;
        if (IsKeyword(m_lex.Peek(), "EXCEPTION")) {
            Take();
            // WHEN conditions THEN statements, one handler or more.
            do {
                if (!TakeKeyword("WHEN") || !HandlerConditions() || !TakeKeyword("THEN") || !Statements({"WHEN", "END"}))
                    return false;
            } while (!IsKeyword(m_lex.Peek(), "END"));
        }
        return End(nullptr, label);
    }

    // The declarations after an ORACLE DECLARE up to the BEGIN of its block, which is taken:
    // handlers after the rest, none named by a word that opens, divides or closes a statement. A
    // routine declared there is a form no server of this grammar writes into a trigger.
    bool DeclareSection()
    {
        bool handlers = false;
        for (;;) {
            const Token t = m_lex.Peek();
            if (IsKeyword(t, "BEGIN")) {
                Take();
                return true;
            }
            if (BeginsNoStatement(t) || IsAnyKeyword(t, {"DECLARE", "IF", "CASE", "LOOP", "WHILE", "REPEAT", "FOR", "PROCEDURE", "FUNCTION"}))
                return false;
            const bool handler = IsAnyKeyword(t, {"CONTINUE", "EXIT", "UNDO"});
            if ((handlers && !handler) || !Declaration() || !IsSymbolText(Take(), ';'))
                return false;
            handlers = handler;
        }
    }

    // One declaration after DECLARE or in a DECLARE section: a handler's own statement follows its
    // conditions and may be compound; any other declaration (a variable, condition, cursor or
    // exception) holds no ";".
    bool Declaration()
    {
        const Token first = Take();
        if (IsAnyKeyword(first, {"CONTINUE", "EXIT", "UNDO"})) {
            if (!TakeKeyword("HANDLER") || !TakeKeyword("FOR") || !HandlerConditions())
                return false;
            return Statement();
        }
        if (first.kind == Token::End || first.kind == Token::Broken || IsSymbolText(first, ';'))
            return false;
        // DECLARE name [, name ...] type: variables; a condition, cursor or exception is none.
        QStringList names;
        if (IsName(first))
            names.append(NameOf(first));
        while (IsSymbolText(m_lex.Peek(), ',')) {
            Take();
            const Token name = Take();
            if (!IsName(name))
                return false;
            names.append(NameOf(name));
        }
        if (!IsAnyKeyword(m_lex.Peek(), {"CONDITION", "CURSOR", "EXCEPTION"}) && !m_scopes.isEmpty())
            m_scopes.last().append(names);
        return Simple();
    }

    // A condition or a header up to one of stops outside parentheses and CASE expressions (not
    // taken). A ";" in it would end the trigger's statement early.
    bool Expression(std::initializer_list<const char*> stops)
    {
        qsizetype parentheses = 0;
        qsizetype cases = 0;
        for (;;) {
            const Token t = m_lex.Peek();
            if (t.kind == Token::End || t.kind == Token::Broken || IsSymbolText(t, ';'))
                return false;
            if (parentheses == 0 && cases == 0 && IsAnyKeyword(t, stops))
                return true;
            Take();
            if (IsSymbolText(t, '('))
                ++parentheses;
            else if (IsSymbolText(t, ')') && --parentheses < 0)
                return false;
            else if (IsKeyword(t, "CASE"))
                ++cases;
            else if (IsKeyword(t, "END") && --cases < 0)
                return false;
        }
    }

    // IF condition THEN statements [ELSEIF condition THEN statements]... [ELSE statements] END IF,
    // with ELSIF for ELSEIF under ORACLE.
    bool If()
    {
        const char* const branch = m_oracle ? "ELSIF" : "ELSEIF";
        return Expression({"THEN"}) && TakeKeyword("THEN") && Statements({branch, "ELSE", "END"}) && Branches(branch, "IF");
    }

    // CASE [value] WHEN condition THEN statements ... [ELSE statements] END CASE
    bool Case() { return (IsKeyword(m_lex.Peek(), "WHEN") || Expression({"WHEN"})) && Branches("WHEN", "CASE"); }

    // The rest of an IF or CASE statement: its branches, each opened by branch, its ELSE and END.
    bool Branches(const char* branch, const char* endWord)
    {
        for (;;) {
            const Token t = m_lex.Peek();
            if (IsKeyword(t, branch)) {
                Take();
                if (!Expression({"THEN"}) || !TakeKeyword("THEN") || !Statements({branch, "ELSE", "END"}))
                    return false;
            } else if (IsKeyword(t, "ELSE")) {
                Take();
                return Statements({"END"}) && End(endWord, {});
            } else {
                return End(endWord, {});
            }
        }
    }

    // The conditions of "DECLARE ... HANDLER FOR" and of an EXCEPTION section's WHEN: SQLSTATE
    // [VALUE] 'xxxxx', NOT FOUND, names and numbers, separated by commas.
    bool HandlerConditions()
    {
        for (;;) {
            const Token t = Take();
            if (IsKeyword(t, "SQLSTATE")) {
                Token value = Take();
                if (IsKeyword(value, "VALUE"))
                    value = Take();
                if (value.kind != Token::String)
                    return false;
            } else if (IsKeyword(t, "NOT")) {
                if (!TakeKeyword("FOUND"))
                    return false;
            } else if (!IsName(t) && t.kind != Token::Number) {
                return false;
            }
            if (!IsSymbolText(m_lex.Peek(), ','))
                return true;
            Take();
        }
    }

    // END, the word of the statement it closes (IF, CASE, LOOP, WHILE, REPEAT, FOR; none for a
    // block), and that statement's label when it has one and it follows.
    bool End(const char* word, const QString& label)
    {
        if (!TakeKeyword("END"))
            return false;
        if (word && !TakeKeyword(word))
            return false;
        if (!label.isEmpty()) {
            const Token t = m_lex.Peek();
            if (IsName(t) && NameOf(t).compare(label, Qt::CaseInsensitive) == 0)
                Take();
        }
        return true;
    }

    // The body ends after the last token taken. When that token stands in an executable comment,
    // the comment's "*/" is kept too, provided only blanks come before it.
    qsizetype EndHere()
    {
        if (m_lastEnd < 0 || !m_lastInExecutable)
            return m_lastEnd;
        if (!m_lex.SkipBlanks() || m_lex.InExecutableComment())
            return -1;
        return m_lex.ExecutableCommentEnd();
    }

    QStringView m_text;
    sqllex::Lexer m_lex;
    bool m_oracle;                     // the grammar of sql_mode ORACLE
    bool m_judging = false;            // statements' kinds are judged (BeyondRows)
    QString m_beyond;                  // why the first statement judged is refused
    QList<QStringList> m_scopes;       // the variables declared where the scanner stands
    qsizetype m_lastEnd = -1;          // end of the last token of the body so far
    bool m_lastInExecutable = false;   // whether that token stands in an executable comment
    Token m_after;                     // the first token after the body
};

// The header of a trigger statement, read token by token in the reading that runs every
// executable comment; no part of it may stand in one.
class HeaderReader {
  public:
    HeaderReader(QStringView text, const sqllex::Characters& characters, sqllex::Mode mode)
        : m_text(text), m_chars(characters), m_mode(mode), m_lex(text, characters, mode)
    {
    }

    // Fills every part but the body; *bodyStart is where the body's text begins.
    bool Read(Trigger* t, qsizetype* bodyStart)
    {
        if (!Keyword("CREATE"))
            return false;
        if (PeekKeyword("OR")) {
            Keyword("OR");
            if (!Keyword("REPLACE"))
                return false;
        }
        if (PeekKeyword("DEFINER")) {
            Keyword("DEFINER");
            if (!Symbol('=') || !Account(t))
                return false;
        }
        if (!Keyword("TRIGGER"))
            return false;
        if (PeekKeyword("IF") && !(Keyword("IF") && Keyword("NOT") && Keyword("EXISTS")))
            return false;
        if (!QualifiedName(&t->name) || !OneOf({"BEFORE", "AFTER"}, &t->timing)
            || !OneOf({"INSERT", "UPDATE", "DELETE"}, &t->event) || !Keyword("ON") || !QualifiedName(&t->table)
            || !Keyword("FOR") || !Keyword("EACH") || !Keyword("ROW"))
            return false;
        if (PeekKeyword("FOLLOWS") || PeekKeyword("PRECEDES")) {
            OneOf({"FOLLOWS", "PRECEDES"}, &t->order);
            if (!Name(&t->orderName))
                return false;
        }
        qsizetype start = m_lastEnd;
        while (start < m_text.size() && m_chars.IsBlank(m_text, start))
            start += m_chars.At(m_text, start).length;
        *bodyStart = start;
        return true;
    }

  private:
    Token Take()
    {
        const Token t = m_lex.Next();
        m_lastEnd = t.end;
        // A header piece inside an executable comment is one that some server never reads.
        return m_lex.InExecutableComment() ? Token{Token::Broken, t.start, t.end} : t;
    }
    QStringView TextOf(const Token& t) const { return m_text.mid(t.start, t.end - t.start); }
    bool IsWord(const Token& t, const char* word) const
    {
        return t.kind == Token::Word && TextOf(t).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool PeekKeyword(const char* word) { return IsWord(m_lex.Peek(), word); }
    bool Keyword(const char* word) { return IsWord(Take(), word); }
    bool Symbol(char symbol)
    {
        const Token t = Take();
        return t.kind == Token::Symbol && TextOf(t) == QLatin1Char(symbol);
    }
    bool OneOf(std::initializer_list<const char*> words, QString* out)
    {
        const Token t = Take();
        for (const char* word : words)
            if (IsWord(t, word)) {
                *out = QLatin1String(word);
                return true;
            }
        return false;
    }
    // A name as the server takes it: bare, or quoted with the quote doubled inside.
    bool NameOf(const Token& t, QString* out, bool strings) const
    {
        const QStringView text = TextOf(t);
        if (t.kind == Token::Word) {
            *out = text.toString();
            return !text.startsWith(QLatin1Char('\\'));
        }
        if (t.kind != Token::Identifier && !(strings && t.kind == Token::String))
            return false;
        const QChar quote = text.front();
        QString inner = text.mid(1, text.size() - 2).toString();
        // A quoted account part with a backslash escape is no part the server wrote.
        if (t.kind == Token::String && inner.contains(QLatin1Char('\\')) && m_mode.backslashEscapes)
            return false;
        *out = inner.replace(QString(2, quote), QString(quote));
        return true;
    }
    bool Name(QString* out) { return NameOf(Take(), out, false); }
    // [schema.]name: the schema is the one the script uses, so only the name is kept.
    bool QualifiedName(QString* out)
    {
        if (!Name(out))
            return false;
        const Token dot = m_lex.Peek();
        if (dot.kind == Token::Symbol && TextOf(dot) == QLatin1Char('.') && dot.start == m_lastEnd) {
            Take();
            return Name(out);
        }
        return true;
    }
    // user@host, each part bare or quoted, or CURRENT_USER [()].
    bool Account(Trigger* t)
    {
        if (PeekKeyword("CURRENT_USER")) {
            Take();
            const Token open = m_lex.Peek();
            if (open.kind == Token::Symbol && TextOf(open) == QLatin1Char('('))
                return Symbol('(') && Symbol(')');
            return true;
        }
        if (!NameOf(Take(), &t->definerUser, true))
            return false;
        // A MariaDB role is named alone: TRIGGER follows it.
        if (PeekKeyword("TRIGGER")) {
            t->hasDefiner = true;
            t->definerIsRole = true;
            return true;
        }
        // A bare host comes with its "@" as one variable token.
        const Token at = Take();
        const QStringView atText = TextOf(at);
        if (at.kind == Token::Variable && !atText.startsWith(QLatin1String("@@")))
            t->definerHost = atText.mid(1).toString();
        else if (!(at.kind == Token::Symbol && atText == QLatin1Char('@') && NameOf(Take(), &t->definerHost, true)))
            return false;
        t->hasDefiner = true;
        return true;
    }

    QStringView m_text;
    sqllex::Characters m_chars;
    sqllex::Mode m_mode;
    sqllex::Lexer m_lex;
    qsizetype m_lastEnd = 0;
};

} // namespace

QString Read(QStringView statement, const sqllex::Characters& characters, sqllex::Mode mode, const sqllex::CommentReaders& readers,
             Trigger* trigger)
{
    *trigger = Trigger();
    // A character the set gives no class, or a comment's start or end the readers part on, is named.
    const auto unclassed = [&](QStringView text, const sqllex::Reading& reading = sqllex::kEveryCommentRuns) {
        sqllex::Lexer lex(text, characters, mode, reading);
        for (Token t = lex.Next(); t.kind != Token::End; t = lex.Next())
            if (t.kind == Token::Broken)
                return lex.WhyUnclassed();
        return QString();
    };
    qsizetype bodyStart = 0;
    if (!HeaderReader(statement, characters, mode).Read(trigger, &bodyStart)) {
        const QString why = unclassed(statement);
        return why.isEmpty() ? QStringLiteral("its header is not that of a trigger") : QStringLiteral("its text ") + why;
    }
    const QStringView body = statement.mid(bodyStart);
    // Where the server ends the body under the trigger's mode with every executable comment run;
    // what follows stays out.
    const qsizetype length = BodyScanner(body, characters, mode, sqllex::kEveryCommentRuns).Run();
    if (length <= 0) {
        if (const QString why = unclassed(body); !why.isEmpty())
            return QStringLiteral("its body ") + why;
        return mode.oracle ? QStringLiteral("its body is not one statement of the grammar of sql_mode ORACLE")
                           : QStringLiteral("its body is not one statement");
    }
    // Blanks and comments after the body are no statement.
    trigger->textAfterBody = sqllex::Lexer(body.mid(length), characters, mode).Next().kind != Token::End;
    // A server writes no text after a body. Under ORACLE's grammar such text may be the rest of a
    // form this reader does not know, and a trigger is never written cut.
    if (mode.oracle && trigger->textAfterBody)
        return QStringLiteral("its text goes on after where its body ends in the grammar of sql_mode ORACLE");
    // Why text is not one statement to every reader, whatever mode it reads it in and whichever of
    // its executable comments it runs; the grammar is the trigger's own.
    const auto whyNotOne = [&](QStringView text) -> QString {
        const QList<sqllex::Reading> readings = sqllex::ReadingsOf(text);
        if (readings.isEmpty())
            return QStringLiteral("its body holds more than %1 executable comments").arg(sqllex::kMaxExecutableComments);
        for (const sqllex::Reading& reading : readings) {
            const QString modes = sqllex::WhyModesDisagree(text, characters, reading);
            if (!modes.isEmpty())
                return QStringLiteral("its body ") + modes;
            for (const sqllex::Mode& each : sqllex::kEveryMode) {
                sqllex::Mode grammar = each;
                grammar.oracle = mode.oracle;
                if (!BodyScanner(text, characters, grammar, reading).Whole()) {
                    if (const QString why = unclassed(text, reading); !why.isEmpty())
                        return QStringLiteral("its body ") + why;
                    return QStringLiteral("its body is not one statement for every server version");
                }
                // A server without that grammar (one that refuses the mode or knows no such mode)
                // may refuse the body, but must not end it early either.
                if (mode.oracle && BodyScanner(text, characters, each, reading).EndsEarly())
                    return QStringLiteral("its body ends early for a server that reads it without the grammar of sql_mode ORACLE");
            }
            const QString client = sqllex::WhyClientCommand(text, characters, mode, reading);
            if (!client.isEmpty())
                return QStringLiteral("its body ") + client;
        }
        return {};
    };
    // The same body with its strings' escaped quotes doubled, as every reader can take it, and its
    // executable comments as the writers write them for readers' targets: as they stand where each
    // target reads them as the source ran them, else as the source ran them.
    const QString doubled = sqllex::WithDoubledQuotes(body.left(length), characters, mode);
    QString why;
    QString written = sqllex::AsSourceRanComments(doubled, characters, mode, readers, &why);
    if (!why.isEmpty())
        return QStringLiteral("its body ") + why;
    why = whyNotOne(written);
    // Comments as they stand that some reader, target or not, would read as another statement are
    // written as the source ran them, which every reader reads alike.
    if (!why.isEmpty() && written == doubled && sqllex::ExecutableOpenings(doubled) > 0) {
        QString ranWhy;
        const QString ran = sqllex::WithCommentsAsRun(doubled, characters, mode, readers.source, &ranWhy);
        if (ranWhy.isEmpty())
            ranWhy = sqllex::WhyCommentsRunOtherwise(doubled, ran, characters, mode, readers);
        if (ranWhy.isEmpty() && whyNotOne(ran).isEmpty()) {
            written = ran;
            why.clear();
        } else if (!ranWhy.isEmpty() && sqllex::ReadingOf(doubled, readers.source).doubt != 0) {
            // Neither form serves for want of knowing what the source ran: that is the reason.
            why = QStringLiteral("its body ") + ranWhy;
        }
    }
    if (!why.isEmpty())
        return why;
    trigger->body = written;
    return {};
}

QString WhyBeyondRows(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode)
{
    // Every reader's reading: a statement some reader runs counts.
    for (const sqllex::Reading& reading : sqllex::ReadingsOf(body))
        for (const sqllex::Mode& each : sqllex::kEveryMode) {
            sqllex::Mode grammar = each;
            grammar.oracle = mode.oracle;
            const QString why = BodyScanner(body, characters, grammar, reading).BeyondRows();
            if (!why.isEmpty())
                return why;
        }
    return {};
}

QString DefinerOf(const Trigger& t)
{
    if (t.definerIsRole)
        return QuoteIdentifier(t.definerUser);
    return QuoteIdentifier(t.definerUser) + QLatin1Char('@') + QuoteIdentifier(t.definerHost);
}

QString StatementOf(const Trigger& t)
{
    QString text = QStringLiteral("CREATE ");
    if (t.hasDefiner)
        text += QStringLiteral("DEFINER=") + DefinerOf(t) + QLatin1Char(' ');
    text += QStringLiteral("TRIGGER ") + QuoteIdentifier(t.name) + QLatin1Char(' ') + t.timing + QLatin1Char(' ') + t.event
        + QStringLiteral(" ON ") + QuoteIdentifier(t.table) + QStringLiteral(" FOR EACH ROW ");
    if (!t.order.isEmpty())
        text += t.order + QLatin1Char(' ') + QuoteIdentifier(t.orderName) + QLatin1Char(' ');
    return text + t.body;
}

} // namespace triggerbody
