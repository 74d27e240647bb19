#include "sqlout/TriggerBody.h"

#include "engine/SqlText.h"

#include <QList>

namespace triggerbody {

namespace {

using sqllex::Token;

enum class Block { Begin, If, Case, Loop, Repeat, While, For };

struct OpenBlock {
    Block kind;
    bool statement;     // false for a CASE expression, which ends with a bare END
    QStringView label;  // "label: BEGIN ... END label"
};

// The word that follows END for a compound statement of this kind.
const char* EndWord(Block kind)
{
    switch (kind) {
    case Block::If: return "IF";
    case Block::Case: return "CASE";
    case Block::Loop: return "LOOP";
    case Block::Repeat: return "REPEAT";
    case Block::While: return "WHILE";
    case Block::For: return "FOR";
    case Block::Begin: break;
    }
    return nullptr;
}

class BodyScanner {
  public:
    BodyScanner(QStringView body, sqllex::Mode mode, sqllex::Reading reading)
        : m_text(body), m_lex(body, mode, reading) {}

    // The length of the body up to its last token (trailing blanks and comments are not counted),
    // or -1 when it has no end: a ";" before it, an empty body, a compound statement left open,
    // a ";" inside an expression, text that does not lex.
    qsizetype Run() { return ScanBody(); }

    // True when the whole text is one body: it ends, and nothing but blanks and comments follows.
    bool Whole()
    {
        if (ScanBody() < 0 || m_stoppedAtSemicolon)
            return false;
        return m_lex.Next().kind == Token::End;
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
            name = name.mid(1, name.size() - 2).replace(QStringLiteral("``"), QStringLiteral("`"));
        return name;
    }

    // The conditions of "DECLARE ... HANDLER FOR": SQLSTATE [VALUE] 'xxxxx', NOT FOUND, names and
    // numbers, separated by commas. The handler's statement follows them.
    bool SkipHandlerConditions()
    {
        for (;;) {
            const Token t = m_lex.Next();
            if (IsKeyword(t, "SQLSTATE")) {
                Token value = m_lex.Next();
                if (IsKeyword(value, "VALUE"))
                    value = m_lex.Next();
                if (value.kind != Token::String)
                    return false;
            } else if (IsKeyword(t, "NOT")) {
                if (!IsKeyword(m_lex.Next(), "FOUND"))
                    return false;
            } else if (!IsName(t)) {
                return false;
            }
            if (!IsSymbolText(m_lex.Peek(), ','))
                return true;
            m_lex.Next();
        }
    }

    // Consumes END's own words: the kind of the statement it closes and that statement's label.
    void ConsumeEndWords(const OpenBlock& closed)
    {
        if (!closed.statement)
            return;
        if (const char* word = EndWord(closed.kind)) {
            const Token t = m_lex.Peek();
            if (IsKeyword(t, word))
                Keep(m_lex.Next());
        }
        if (!closed.label.isEmpty()) {
            const Token t = m_lex.Peek();
            if (IsName(t) && NameOf(t).compare(closed.label, Qt::CaseInsensitive) == 0)
                Keep(m_lex.Next());
        }
    }

    void Keep(const Token& t)
    {
        m_lastEnd = t.end;
        m_lastInExecutable = m_lex.InExecutableComment();
    }

    // The body ends after the last token kept. When that token stands in an executable comment,
    // the comment's "*/" is kept too, provided only blanks come before it.
    qsizetype EndHere()
    {
        if (m_lastEnd < 0 || !m_lastInExecutable)
            return m_lastEnd;
        if (!m_lex.SkipBlanks() || m_lex.InExecutableComment())
            return -1;
        return m_lex.ExecutableCommentEnd();
    }

    bool OpensAtStatementStart(const Token& t, Block* kind) const
    {
        static const std::pair<const char*, Block> kOpeners[] = {
            {"BEGIN", Block::Begin}, {"IF", Block::If},         {"CASE", Block::Case}, {"LOOP", Block::Loop},
            {"REPEAT", Block::Repeat}, {"WHILE", Block::While}, {"FOR", Block::For},
        };
        for (const auto& [word, k] : kOpeners) {
            if (IsKeyword(t, word)) {
                *kind = k;
                return true;
            }
        }
        return false;
    }

    qsizetype ScanBody()
    {
        bool compound = false;   // the body is one compound statement, not a simple one
        bool atStart = true;     // the next token begins a statement
        QStringView label;
        for (;;) {
            const Token t = m_lex.Next();
            if (t.kind == Token::Broken)
                return -1;
            if (t.kind == Token::End)
                return m_open.isEmpty() ? EndHere() : -1;
            if (IsSymbolText(t, ';')) {
                if (m_open.isEmpty()) {
                    m_stoppedAtSemicolon = true;
                    return m_lex.InExecutableComment() ? -1 : EndHere();
                }
                // Inside a compound statement a ";" ends one of its statements; inside an
                // expression it would end the trigger's statement short.
                if (!m_open.last().statement)
                    return -1;
                atStart = true;
                continue;
            }
            Keep(t);
            Block kind;
            if (atStart && IsName(t) && IsSymbolText(m_lex.Peek(), ':')) {
                label = TextOf(t);
                if (t.kind == Token::Identifier)
                    label = label.mid(1, label.size() - 2);
                m_lex.Next();
                continue;
            }
            if (IsKeyword(t, "END")) {
                if (!m_open.isEmpty()) {
                    const OpenBlock closed = m_open.takeLast();
                    ConsumeEndWords(closed);
                    if (m_open.isEmpty() && compound)
                        return EndHere();
                }
                atStart = false;
            } else if (IsKeyword(t, "THEN") || IsKeyword(t, "ELSE")) {
                atStart = !m_open.isEmpty() && m_open.last().statement
                    && (m_open.last().kind == Block::If || m_open.last().kind == Block::Case);
            } else if (IsKeyword(t, "DO")) {
                atStart = atStart
                    || (!m_open.isEmpty() && (m_open.last().kind == Block::While || m_open.last().kind == Block::For));
            } else if (IsKeyword(t, "HANDLER") && IsKeyword(m_lex.Peek(), "FOR")) {
                m_lex.Next();
                if (!SkipHandlerConditions())
                    return -1;
                atStart = true;
            } else if (atStart && OpensAtStatementStart(t, &kind)) {
                if (m_open.isEmpty())
                    compound = true;
                m_open.append({kind, true, label});
                atStart = kind == Block::Begin || kind == Block::Loop || kind == Block::Repeat;
            } else if (IsKeyword(t, "CASE")) {
                m_open.append({Block::Case, false, {}});
                atStart = false;
            } else {
                atStart = false;
            }
            label = {};
        }
    }

    QStringView m_text;
    sqllex::Lexer m_lex;
    QList<OpenBlock> m_open;
    qsizetype m_lastEnd = -1;          // end of the last token of the body so far
    bool m_lastInExecutable = false;   // whether that token stands in an executable comment
    bool m_stoppedAtSemicolon = false; // the body ended at a ";" of its own
};

// The header of a trigger statement, read token by token in the reading that runs every
// executable comment; no part of it may stand in one.
class HeaderReader {
  public:
    HeaderReader(QStringView text, sqllex::Mode mode) : m_text(text), m_mode(mode), m_lex(text, mode) {}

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
        while (start < m_text.size() && m_text[start].isSpace())
            ++start;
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
        t->hasDefiner = NameOf(Take(), &t->definerUser, true) && Symbol('@') && NameOf(Take(), &t->definerHost, true);
        return t->hasDefiner;
    }

    QStringView m_text;
    sqllex::Mode m_mode;
    sqllex::Lexer m_lex;
    qsizetype m_lastEnd = 0;
};

} // namespace

QString Read(QStringView statement, sqllex::Mode mode, Trigger* trigger)
{
    *trigger = Trigger();
    qsizetype bodyStart = 0;
    if (!HeaderReader(statement, mode).Read(trigger, &bodyStart))
        return QStringLiteral("its header is not that of a trigger");
    QStringView body = statement.mid(bodyStart);
    // Where the server that runs every executable comment ends the body; what follows stays out.
    const qsizetype length = BodyScanner(body, mode, sqllex::kEveryCommentRuns).Run();
    if (length <= 0)
        return QStringLiteral("its body is not one statement");
    // Blanks and comments after the body are no statement.
    trigger->textAfterBody = sqllex::Lexer(body.mid(length), mode).Next().kind != Token::End;
    body = body.left(length);
    const QList<sqllex::Reading> readings = sqllex::ReadingsOf(body);
    if (readings.isEmpty())
        return QStringLiteral("its body names too many server versions");
    for (const sqllex::Reading& reading : readings) {
        if (!BodyScanner(body, mode, reading).Whole())
            return QStringLiteral("its body is not one statement for every server version");
        const QString client = sqllex::WhyClientCommand(body, mode, reading);
        if (!client.isEmpty())
            return QStringLiteral("its body ") + client;
    }
    trigger->body = body.toString();
    return {};
}

QString StatementOf(const Trigger& t)
{
    QString text = QStringLiteral("CREATE ");
    if (t.hasDefiner)
        text += QStringLiteral("DEFINER=") + QuoteIdentifier(t.definerUser) + QLatin1Char('@') + QuoteIdentifier(t.definerHost)
            + QLatin1Char(' ');
    text += QStringLiteral("TRIGGER ") + QuoteIdentifier(t.name) + QLatin1Char(' ') + t.timing + QLatin1Char(' ') + t.event
        + QStringLiteral(" ON ") + QuoteIdentifier(t.table) + QStringLiteral(" FOR EACH ROW ");
    if (!t.order.isEmpty())
        text += t.order + QLatin1Char(' ') + QuoteIdentifier(t.orderName) + QLatin1Char(' ');
    return text + t.body;
}

} // namespace triggerbody
