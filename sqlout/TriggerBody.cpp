#include "sqlout/TriggerBody.h"

#include <QList>

namespace triggerbody {

namespace {

struct Token {
    enum Kind { End, Broken, Word, Identifier, String, Symbol };
    Kind kind = End;
    qsizetype start = 0;
    qsizetype end = 0;
};

bool IsWordChar(QChar c)
{
    return c.unicode() >= 0x80 || c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Splits SQL text into tokens as the server's parser sees them: blanks and comments are passed
// over, the inside of an executable comment (/*! ... */, /*M! ... */) is read as text, since the
// server runs it.
class Lexer {
  public:
    Lexer(QStringView text, bool backslashEscapes) : m_text(text), m_escapes(backslashEscapes) {}

    Token Next()
    {
        Token t;
        if (!SkipBlanks()) {
            t.kind = Token::Broken;
            return t;
        }
        const qsizetype n = m_text.size();
        t.start = m_pos;
        if (m_pos >= n) {
            t.kind = m_inExecutable ? Token::Broken : Token::End;
            return t;
        }
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            t.kind = ReadQuoted(c) ? (c == QLatin1Char('`') ? Token::Identifier : Token::String) : Token::Broken;
        } else if (IsWordChar(c)) {
            while (m_pos < n && IsWordChar(m_text[m_pos]))
                ++m_pos;
            t.kind = Token::Word;
        } else {
            // ":=" is one symbol, so that a lone ":" can only end a label.
            m_pos += (c == QLatin1Char(':') && m_pos + 1 < n && m_text[m_pos + 1] == QLatin1Char('=')) ? 2 : 1;
            t.kind = Token::Symbol;
        }
        t.end = m_pos;
        return t;
    }

    Token Peek()
    {
        const qsizetype pos = m_pos;
        const bool executable = m_inExecutable;
        const Token t = Next();
        m_pos = pos;
        m_inExecutable = executable;
        return t;
    }

    // True while the last token read stands inside an executable comment: text cut there would
    // leave the comment open.
    bool InExecutableComment() const { return m_inExecutable; }
    // Where the last executable comment passed over ends (after its "*/").
    qsizetype ExecutableCommentEnd() const { return m_executableEnd; }

    // Passes over blanks and comments up to the next token; false in an unclosed comment.
    bool SkipBlanks()
    {
        const qsizetype n = m_text.size();
        while (m_pos < n) {
            const QChar c = m_text[m_pos];
            const QChar next = m_pos + 1 < n ? m_text[m_pos + 1] : QChar();
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == QLatin1Char('#')
                       || (c == QLatin1Char('-') && next == QLatin1Char('-')
                           && (m_pos + 2 >= n || m_text[m_pos + 2].isSpace() || m_text[m_pos + 2].unicode() < 0x20))) {
                while (m_pos < n && m_text[m_pos] != QLatin1Char('\n'))
                    ++m_pos;
            } else if (c == QLatin1Char('*') && next == QLatin1Char('/') && m_inExecutable) {
                m_pos += 2;
                m_inExecutable = false;
                m_executableEnd = m_pos;
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                const QStringView rest = m_text.mid(m_pos + 2);
                if (rest.startsWith(QLatin1Char('!')) || rest.startsWith(QLatin1String("M!"), Qt::CaseInsensitive)) {
                    if (m_inExecutable)
                        return false;
                    m_pos += rest.startsWith(QLatin1Char('!')) ? 3 : 4;
                    while (m_pos < n && m_text[m_pos].isDigit())
                        ++m_pos;
                    m_inExecutable = true;
                    continue;
                }
                const qsizetype close = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (close < 0)
                    return false;
                m_pos = close + 2;
            } else {
                break;
            }
        }
        return true;
    }

  private:
    bool ReadQuoted(QChar quote)
    {
        const qsizetype n = m_text.size();
        ++m_pos;
        while (m_pos < n) {
            const QChar c = m_text[m_pos++];
            if (c == QLatin1Char('\\') && quote != QLatin1Char('`') && m_escapes) {
                ++m_pos;
            } else if (c == quote) {
                if (m_pos < n && m_text[m_pos] == quote)
                    ++m_pos;  // a doubled quote stands for itself
                else
                    return true;
            }
        }
        return false;
    }

    QStringView m_text;
    bool m_escapes;
    qsizetype m_pos = 0;
    bool m_inExecutable = false;
    qsizetype m_executableEnd = -1;
};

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
    BodyScanner(QStringView text, bool backslashEscapes) : m_text(text), m_lex(text, backslashEscapes) {}

    qsizetype Run() { return SkipHeader() ? ScanBody() : -1; }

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

    // Up to and past "FOR EACH ROW" and an optional "FOLLOWS name" or "PRECEDES name".
    bool SkipHeader()
    {
        Token before2, before1;
        for (;;) {
            const Token t = m_lex.Next();
            if (t.kind == Token::End || t.kind == Token::Broken || IsSymbolText(t, ';'))
                return false;
            if (IsKeyword(t, "ROW") && IsKeyword(before1, "EACH") && IsKeyword(before2, "FOR"))
                break;
            before2 = before1;
            before1 = t;
        }
        const Token order = m_lex.Peek();
        if (IsKeyword(order, "FOLLOWS") || IsKeyword(order, "PRECEDES")) {
            m_lex.Next();
            if (!IsName(m_lex.Next()))
                return false;
        }
        return true;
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
                if (m_open.isEmpty())
                    return m_lex.InExecutableComment() ? -1 : EndHere();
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
    Lexer m_lex;
    QList<OpenBlock> m_open;
    qsizetype m_lastEnd = -1;          // end of the last token of the body so far
    bool m_lastInExecutable = false;   // whether that token stands in an executable comment
};

} // namespace

qsizetype StatementLength(QStringView statement, bool backslashEscapes)
{
    return BodyScanner(statement, backslashEscapes).Run();
}

} // namespace triggerbody
