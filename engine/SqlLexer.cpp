#include "engine/SqlLexer.h"

#include <QSet>

#include <algorithm>

namespace sqllex {

namespace {

constexpr qint64 kAnsiQuotes = 1 << 2;
constexpr qint64 kNoBackslashEscapes = 1 << 20;

// More versions than this in one text: no server wrote it.
constexpr qsizetype kMaxVersions = 32;

bool IsWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
        || u == '$';
}

// The blanks of the server and of the client alike; any other character below 0x20 is not SQL.
bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\v' || u == '\f';
}

// An executable comment's opening at pos ("/*!" or "/*M!"): its length with the version digits,
// the version (0 when it has none) and whether only MariaDB runs it. False when text at pos is no
// such opening; *length -1 when the version is one no server writes.
bool ExecutableOpening(QStringView text, qsizetype pos, qsizetype* length, qint64* version, bool* mariaOnly)
{
    if (!text.mid(pos).startsWith(QLatin1String("/*")))
        return false;
    qsizetype i = pos + 2;
    *mariaOnly = i < text.size() && (text[i] == QLatin1Char('M') || text[i] == QLatin1Char('m'));
    if (*mariaOnly)
        ++i;
    if (i >= text.size() || text[i] != QLatin1Char('!'))
        return false;
    ++i;
    const qsizetype digitsStart = i;
    while (i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9')
        ++i;
    const qsizetype digits = i - digitsStart;
    *version = digits == 0 ? 0 : text.mid(digitsStart, digits).toLongLong();
    *length = (digits == 0 || digits == 5 || digits == 6) ? i - pos : -1;
    return true;
}

// The client's commands that a line may start with (its "help" list).
bool IsClientCommandWord(QStringView word)
{
    static const char* const kWords[] = {"?",      "charset", "clear",  "connect", "delimiter", "edit",      "ego",
                                         "exit",   "go",      "help",   "nopager", "notee",     "nowarning", "pager",
                                         "print",  "prompt",  "quit",   "rehash",  "resetconnection", "sandbox",
                                         "source", "status",  "system", "tee",     "use",       "warnings"};
    for (const char* w : kWords)
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

Mode ModeOfSqlMode(qint64 sqlMode)
{
    Mode mode;
    if (sqlMode >= 0) {
        mode.ansiQuotes = (sqlMode & kAnsiQuotes) != 0;
        mode.backslashEscapes = (sqlMode & kNoBackslashEscapes) == 0;
    }
    return mode;
}

QString SqlMode::Value() const
{
    return named ? QLatin1Char('\'') + names + QLatin1Char('\'') : QString::number(number);
}

Mode SqlMode::Lexing() const
{
    if (!named)
        return ModeOfSqlMode(number);
    Mode mode;
    for (QStringView name : QStringView(names).split(QLatin1Char(','))) {
        // ANSI sets ANSI_QUOTES as well; a stored mode names both, but a crafted one need not.
        if (name == QLatin1String("ANSI_QUOTES") || name == QLatin1String("ANSI"))
            mode.ansiQuotes = true;
        else if (name == QLatin1String("NO_BACKSLASH_ESCAPES"))
            mode.backslashEscapes = false;
    }
    return mode;
}

Lexer::Lexer(QStringView text, Mode mode, Reading reading) : m_text(text), m_mode(mode), m_reading(reading) {}

Token Lexer::Next()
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
    const bool nameQuote = c == QLatin1Char('`') || (c == QLatin1Char('"') && m_mode.ansiQuotes);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
        t.kind = ReadQuoted(c, !nameQuote && m_mode.backslashEscapes) ? (nameQuote ? Token::Identifier : Token::String)
                                                                       : Token::Broken;
    } else if (c == QLatin1Char('\\')) {
        // "\N" is NULL to the server and passes the client; any other backslash is a client command.
        const bool null = m_pos + 1 < n && m_text[m_pos + 1] == QLatin1Char('N');
        m_pos += 2;
        t.kind = null ? Token::Word : Token::Broken;
    } else if (IsWordChar(c)) {
        while (m_pos < n && IsWordChar(m_text[m_pos]))
            ++m_pos;
        t.kind = Token::Word;
    } else if (c.unicode() < 0x20) {
        t.kind = Token::Broken;
    } else {
        // ":=" is one symbol, so that a lone ":" can only end a label.
        m_pos += (c == QLatin1Char(':') && m_pos + 1 < n && m_text[m_pos + 1] == QLatin1Char('=')) ? 2 : 1;
        t.kind = Token::Symbol;
    }
    t.end = std::min(m_pos, n);
    return t;
}

Token Lexer::Peek()
{
    const qsizetype pos = m_pos;
    const bool executable = m_inExecutable;
    const qsizetype executableEnd = m_executableEnd;
    const Token t = Next();
    m_pos = pos;
    m_inExecutable = executable;
    m_executableEnd = executableEnd;
    return t;
}

bool Lexer::SkipBlanks()
{
    const qsizetype n = m_text.size();
    while (m_pos < n) {
        const QChar c = m_text[m_pos];
        const QChar next = m_pos + 1 < n ? m_text[m_pos + 1] : QChar();
        if (IsBlank(c)) {
            ++m_pos;
        } else if (c == QLatin1Char('#')
                   || (c == QLatin1Char('-') && next == QLatin1Char('-') && (m_pos + 2 >= n || IsBlank(m_text[m_pos + 2])))) {
            // A line comment inside an executable comment could run past its "*/" for one
            // reader and not for another.
            if (m_inExecutable)
                return false;
            m_lineComment = m_pos;
            // The client and the server end such a comment alike only where it holds no control
            // character.
            while (m_pos < n && m_text[m_pos] != QLatin1Char('\n')) {
                const char16_t u = m_text[m_pos].unicode();
                if (u < 0x20 && u != '\t' && u != '\r')
                    return false;
                ++m_pos;
            }
        } else if (c == QLatin1Char('*') && next == QLatin1Char('/') && m_inExecutable) {
            m_pos += 2;
            m_inExecutable = false;
            m_executableEnd = m_pos;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            if (m_inExecutable || !OpenComment())
                return false;
        } else {
            break;
        }
    }
    return true;
}

// At "/*": enters an executable comment the reading runs, or passes over any other comment.
bool Lexer::OpenComment()
{
    qsizetype length = 0;
    qint64 version = 0;
    bool mariaOnly = false;
    const bool executable = ExecutableOpening(m_text, m_pos, &length, &version, &mariaOnly);
    if (executable && length < 0)
        return false;
    if (executable && version <= m_reading.version && (m_reading.mariaDb || !mariaOnly)) {
        m_pos += length;
        m_inExecutable = true;
        return true;
    }
    const qsizetype close = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
    if (close < 0)
        return false;
    const QStringView inside = m_text.mid(m_pos + 2, close - m_pos - 2);
    // An executable comment with another comment inside ends at different places for different
    // readers; a NUL ends the client's line.
    if ((executable && inside.contains(QLatin1String("/*"))) || inside.contains(QChar(0)))
        return false;
    m_pos = close + 2;
    return true;
}

bool Lexer::ReadQuoted(QChar quote, bool escapes)
{
    const qsizetype n = m_text.size();
    ++m_pos;
    while (m_pos < n) {
        const QChar c = m_text[m_pos++];
        if (c.unicode() == 0)
            return false;
        if (c == QLatin1Char('\\') && escapes) {
            if (m_pos < n && m_text[m_pos].unicode() == 0)
                return false;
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

QList<Reading> ReadingsOf(QStringView text)
{
    QList<qint64> versions{-1, 0};
    for (qsizetype at = text.indexOf(QLatin1String("/*")); at >= 0; at = text.indexOf(QLatin1String("/*"), at + 2)) {
        qsizetype length = 0;
        qint64 version = 0;
        bool mariaOnly = false;
        if (ExecutableOpening(text, at, &length, &version, &mariaOnly) && !versions.contains(version)) {
            if (versions.size() >= kMaxVersions)
                return {};
            versions.append(version);
        }
    }
    QList<Reading> readings;
    for (const qint64 version : versions) {
        readings.append({false, version});
        readings.append({true, version});
    }
    return readings;
}

QString WhyClientCommand(QStringView text, Mode mode, const Reading& reading)
{
    Lexer lex(text, mode, reading);
    for (Token t = lex.Next(); t.kind != Token::End && t.kind != Token::Broken; t = lex.Next()) {
        const QStringView word = text.mid(t.start, t.end - t.start);
        if (t.kind == Token::Word && word.compare(QLatin1String("delimiter"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("holds the client command word %1").arg(word);
        if (t.kind != Token::Word && word != QLatin1String("?"))
            continue;
        qsizetype before = t.start;
        while (before > 0 && (text[before - 1] == QLatin1Char(' ') || text[before - 1] == QLatin1Char('\t')))
            --before;
        if (before > 0 && text[before - 1] == QLatin1Char('\n') && IsClientCommandWord(word))
            return QStringLiteral("has a line that starts with the client command word %1").arg(word);
    }
    return {};
}

QString WhyNotOneExpression(QStringView text, Mode mode)
{
    const QList<Reading> readings = ReadingsOf(text);
    if (readings.isEmpty())
        return QStringLiteral("names too many server versions");
    for (const Reading& reading : readings) {
        Lexer lex(text, mode, reading);
        qsizetype depth = 0;
        bool any = false;
        qsizetype lastEnd = 0;
        for (Token t = lex.Next(); t.kind != Token::End; t = lex.Next()) {
            if (t.kind == Token::Broken)
                return QStringLiteral("leaves a quote or comment open, nests a comment or holds a character no query holds");
            any = true;
            lastEnd = t.end;
            if (t.kind != Token::Symbol)
                continue;
            const QChar c = text[t.start];
            if (c == QLatin1Char(';'))
                return QStringLiteral("holds a \";\"");
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && --depth < 0)
                return QStringLiteral("closes a parenthesis it did not open");
        }
        if (!any)
            return QStringLiteral("is empty");
        if (depth != 0)
            return QStringLiteral("leaves a parenthesis open");
        if (lex.LastLineComment() >= lastEnd)
            return QStringLiteral("ends in a line comment");
        const QString client = WhyClientCommand(text, mode, reading);
        if (!client.isEmpty())
            return client;
    }
    return {};
}

} // namespace sqllex
