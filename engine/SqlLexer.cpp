#include "engine/SqlLexer.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace sqllex {

namespace {

// The characters of the piece of text a reason names: enough to find it by.
constexpr qsizetype kExcerptLength = 40;

// MariaDB's sql_mode bits by name, bit 0 first (a MySQL server numbers its modes otherwise).
const char* const kMariaDbModeBits[] = {
    "REAL_AS_FLOAT", "PIPES_AS_CONCAT", "ANSI_QUOTES", "IGNORE_SPACE", "IGNORE_BAD_TABLE_OPTIONS", "ONLY_FULL_GROUP_BY",
    "NO_UNSIGNED_SUBTRACTION", "NO_DIR_IN_CREATE", "POSTGRESQL", "ORACLE", "MSSQL", "DB2", "MAXDB", "NO_KEY_OPTIONS",
    "NO_TABLE_OPTIONS", "NO_FIELD_OPTIONS", "MYSQL323", "MYSQL40", "ANSI", "NO_AUTO_VALUE_ON_ZERO", "NO_BACKSLASH_ESCAPES",
    "STRICT_TRANS_TABLES", "STRICT_ALL_TABLES", "NO_ZERO_IN_DATE", "NO_ZERO_DATE", "ALLOW_INVALID_DATES",
    "ERROR_FOR_DIVISION_BY_ZERO", "TRADITIONAL", "NO_AUTO_CREATE_USER", "HIGH_NOT_PRECEDENCE", "NO_ENGINE_SUBSTITUTION",
    "PAD_CHAR_TO_FULL_LENGTH", "EMPTY_STRING_IS_NULL", "SIMULTANEOUS_ASSIGNMENT", "TIME_ROUND_FRACTIONAL"};
// The modes only a MySQL server has.
const char* const kMySqlOnlyModes[] = {"TIME_TRUNCATE_FRACTIONAL", "INTERPRET_UTF8_AS_UTF8MB4"};

// What a combination mode turns on, in either server: a server expands it whether the mode is set
// by number or by name, so a mode that names one has those modes too.
struct Combination {
    const char* name;
    const char* sets;  // comma-separated
};
const Combination kCombinations[] = {
    {"ANSI", "REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ONLY_FULL_GROUP_BY"},
    {"POSTGRESQL", "PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS"},
    {"ORACLE", "PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS,"
               "NO_AUTO_CREATE_USER,SIMULTANEOUS_ASSIGNMENT"},
    {"MSSQL", "PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS"},
    {"DB2", "PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS"},
    {"MAXDB", "PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS,"
              "NO_AUTO_CREATE_USER"},
    {"MYSQL323", "HIGH_NOT_PRECEDENCE"},
    {"MYSQL40", "HIGH_NOT_PRECEDENCE"},
    {"TRADITIONAL", "STRICT_TRANS_TABLES,STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,"
                    "NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION"},
};

bool IsKnownModeName(QStringView name)
{
    for (const char* known : kMariaDbModeBits)
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    for (const char* known : kMySqlOnlyModes)
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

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

// An executable comment's opening at pos ("/*!" or "/*M!"): its length with the version digits.
// False when text at pos is no such opening; *length -1 when the version is one no server writes.
bool ExecutableOpening(QStringView text, qsizetype pos, qsizetype* length)
{
    if (!text.mid(pos).startsWith(QLatin1String("/*")))
        return false;
    qsizetype i = pos + 2;
    if (i < text.size() && (text[i] == QLatin1Char('M') || text[i] == QLatin1Char('m')))
        ++i;
    if (i >= text.size() || text[i] != QLatin1Char('!'))
        return false;
    ++i;
    const qsizetype digitsStart = i;
    while (i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9')
        ++i;
    const qsizetype digits = i - digitsStart;
    *length = (digits == 0 || digits == 5 || digits == 6) ? i - pos : -1;
    return true;
}

// Where text's executable comments open, in text order, wherever they stand.
QList<qsizetype> OpeningsOf(QStringView text)
{
    QList<qsizetype> openings;
    for (qsizetype at = text.indexOf(QLatin1String("/*")); at >= 0; at = text.indexOf(QLatin1String("/*"), at + 1)) {
        qsizetype length = 0;
        if (ExecutableOpening(text, at, &length))
            openings.append(at);
    }
    return openings;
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

// A piece of text from at, as a reason may name it: on one line and cut short.
QString Excerpt(QStringView text, qsizetype at)
{
    QString piece = text.mid(at, kExcerptLength).toString();
    for (QChar& c : piece)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return text.size() - at > kExcerptLength ? piece + QStringLiteral("...") : piece;
}

} // namespace

Mode ModeOfSqlMode(qint64 sqlMode)
{
    SqlMode mode;
    mode.number = sqlMode;
    return mode.Lexing();
}

QString SqlMode::Value() const
{
    return named ? QLatin1Char('\'') + names + QLatin1Char('\'') : QString::number(number);
}

QStringList SqlMode::ExpandedNames() const
{
    QStringList declared;
    if (named) {
        for (QStringView name : QStringView(names).split(QLatin1Char(','), Qt::SkipEmptyParts))
            declared.append(name.trimmed().toString().toUpper());
    } else if (number > 0) {
        for (qsizetype bit = 0; bit < qsizetype(std::size(kMariaDbModeBits)); ++bit)
            if (number & (qint64(1) << bit))
                declared.append(QLatin1String(kMariaDbModeBits[bit]));
    }
    QStringList expanded = declared;
    for (const QString& name : std::as_const(declared))
        for (const Combination& combination : kCombinations)
            if (name == QLatin1String(combination.name))
                for (QStringView set : QLatin1String(combination.sets).toString().split(QLatin1Char(',')))
                    if (!expanded.contains(set))
                        expanded.append(set.toString());
    return expanded;
}

QString SqlMode::UnknownName() const
{
    if (!named) {
        const qint64 bits = number < 0 ? 0 : number >> std::size(kMariaDbModeBits);
        return bits == 0 ? QString() : QStringLiteral("bit %1").arg(std::countr_zero(quint64(bits)) + qsizetype(std::size(kMariaDbModeBits)));
    }
    for (QStringView name : QStringView(names).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!IsKnownModeName(name.trimmed()))
            return name.trimmed().toString();
    return {};
}

Mode SqlMode::Lexing() const
{
    const QStringList expanded = ExpandedNames();
    Mode mode;
    mode.ansiQuotes = expanded.contains(QLatin1String("ANSI_QUOTES"));
    mode.backslashEscapes = !expanded.contains(QLatin1String("NO_BACKSLASH_ESCAPES"));
    mode.oracle = expanded.contains(QLatin1String("ORACLE"));
    return mode;
}

Lexer::Lexer(QStringView text, Mode mode, Reading reading, CharacterBytes widths)
    : m_text(text), m_mode(mode), m_reading(reading), m_widths(std::move(widths))
{
    if (m_reading.run != kEveryCommentRuns.run && m_reading.run != 0)
        m_openings = OpeningsOf(text);
}

Token Lexer::Next()
{
    Token t;
    if (!SkipBlanks()) {
        t.kind = Token::Broken;
        t.start = t.end = m_pos;
        return t;
    }
    const qsizetype n = m_text.size();
    t.start = m_pos;
    if (m_pos >= n) {
        t.kind = m_inExecutable ? Token::Broken : Token::End;
        t.end = m_pos;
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
            m_pos += m_widths ? std::max(1, m_widths(m_pos)) : 1;
        t.kind = Token::Word;
    } else if (c.unicode() < 0x20) {
        t.kind = Token::Broken;
    } else if (c == QLatin1Char('@')) {
        // The server reads the word after "@" or "@@" (dots included) as a name, never a keyword:
        // @end is a variable, not the END of a block.
        qsizetype i = m_pos + 1;
        if (i < n && m_text[i] == QLatin1Char('@'))
            ++i;
        if (i < n && IsWordChar(m_text[i])) {
            while (i < n && (IsWordChar(m_text[i]) || m_text[i] == QLatin1Char('.')))
                ++i;
            m_pos = i;
            t.kind = Token::Variable;
        } else {
            ++m_pos;
            t.kind = Token::Symbol;
        }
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
    const qsizetype lineComment = m_lineComment;
    const Token t = Next();
    m_pos = pos;
    m_inExecutable = executable;
    m_executableEnd = executableEnd;
    m_lineComment = lineComment;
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

bool Lexer::Runs(qsizetype opening) const
{
    if (m_reading.run == kEveryCommentRuns.run)
        return true;
    const qsizetype index = std::lower_bound(m_openings.cbegin(), m_openings.cend(), opening) - m_openings.cbegin();
    return index < 32 && (m_reading.run >> index) & 1u;
}

// At "/*": enters an executable comment the reading runs, or passes over any other comment.
bool Lexer::OpenComment()
{
    qsizetype length = 0;
    const bool executable = ExecutableOpening(m_text, m_pos, &length);
    if (executable && length < 0)
        return false;
    if (executable && Runs(m_pos)) {
        m_pos += length;
        m_inExecutable = true;
        return true;
    }
    const qsizetype close = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
    if (close < 0)
        return false;
    const QStringView inside = m_text.mid(m_pos + 2, close - m_pos - 2);
    // An executable comment with another comment inside ends at different places for different
    // readers, and so does a comment with an executable comment's opening inside: the client
    // enters it there and reads on past the "*/" that ends the comment for the server. A NUL
    // ends the client's line.
    if ((executable && inside.contains(QLatin1String("/*"))) || !OpeningsOf(inside).isEmpty() || inside.contains(QChar(0)))
        return false;
    m_pos = close + 2;
    return true;
}

bool Lexer::ReadQuoted(QChar quote, bool escapes)
{
    const qsizetype n = m_text.size();
    ++m_pos;
    while (m_pos < n) {
        if (m_widths && m_widths(m_pos) > 1) {
            m_pos += m_widths(m_pos);
            continue;
        }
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
    const qsizetype count = OpeningsOf(text).size();
    if (count > kMaxExecutableComments)
        return {};
    if (count == 0)
        return {kEveryCommentRuns};
    QList<Reading> readings;
    for (quint32 run = 0; run < (1u << count); ++run)
        readings.append(Reading{run});
    return readings;
}

QString WhyModesDisagree(QStringView text, const Reading& reading)
{
    std::array<Lexer, kEveryMode.size()> lexers{Lexer(text, kEveryMode[0], reading), Lexer(text, kEveryMode[1], reading),
                                                Lexer(text, kEveryMode[2], reading), Lexer(text, kEveryMode[3], reading)};
    const auto same = [](const Token& a, const Token& b) {
        return (a.kind == Token::Broken) == (b.kind == Token::Broken) && (a.kind == Token::End) == (b.kind == Token::End)
            && a.start == b.start && a.end == b.end;
    };
    for (;;) {
        std::array<Token, kEveryMode.size()> t;
        for (size_t i = 0; i < lexers.size(); ++i)
            t[i] = lexers[i].Next();
        // kEveryMode: ANSI_QUOTES tells 0 from 1 and 2 from 3; NO_BACKSLASH_ESCAPES 0 from 2 and 1 from 3.
        const bool quotes = !same(t[0], t[1]) || !same(t[2], t[3]);
        const bool escapes = !same(t[0], t[2]) || !same(t[1], t[3]);
        if (quotes || escapes) {
            qsizetype at = t[0].start;
            for (const Token& token : t)
                at = std::min(at, token.start);
            const QString modes = quotes && escapes ? QStringLiteral("ANSI_QUOTES and NO_BACKSLASH_ESCAPES")
                : quotes                         ? QStringLiteral("ANSI_QUOTES")
                                                 : QStringLiteral("NO_BACKSLASH_ESCAPES");
            return QStringLiteral("holds the text %1, which ends elsewhere with %2 on than off").arg(Excerpt(text, at), modes);
        }
        if (t[0].kind == Token::End || t[0].kind == Token::Broken)
            return {};
    }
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

QString WhyNotOneExpression(QStringView text)
{
    const QList<Reading> readings = ReadingsOf(text);
    if (readings.isEmpty())
        return QStringLiteral("holds more than %1 executable comments").arg(kMaxExecutableComments);
    for (const Reading& reading : readings) {
        const QString modes = WhyModesDisagree(text, reading);
        if (!modes.isEmpty())
            return modes;
        // Every mode splits it alike: the default one stands for them all.
        Lexer lex(text, Mode(), reading);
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
        const QString client = WhyClientCommand(text, Mode(), reading);
        if (!client.isEmpty())
            return client;
    }
    return {};
}

QString WithDoubledQuotes(QStringView text, Mode mode)
{
    QString out = text.toString();
    if (!mode.backslashEscapes)
        return out;
    Lexer lex(text, mode);
    for (Token t = lex.Next(); t.kind != Token::End; t = lex.Next()) {
        if (t.kind == Token::Broken)
            return text.toString();
        if (t.kind != Token::String)
            continue;
        // Inside the quotes, as the lexer steps: a backslash and the character it escapes.
        const QChar quote = text[t.start];
        for (qsizetype i = t.start + 1; i + 1 < t.end - 1; ++i) {
            if (text[i] != QLatin1Char('\\'))
                continue;
            if (text[i + 1] == quote)
                out[i] = quote;
            ++i;
        }
    }
    return out;
}

QString WritableExpression(QStringView text, QString* why, Mode mode)
{
    QString written = WithDoubledQuotes(text, mode);
    *why = WhyNotOneExpression(written);
    return why->isEmpty() ? written : QString();
}

} // namespace sqllex
