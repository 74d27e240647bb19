#include "engine/SqlLexer.h"

#include "engine/StatementBytes.h"
#include "values/Charsets.h"

#include <QHash>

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
// The bit a MySQL 5.x server numbers NOT_USED, where MariaDB has IGNORE_BAD_TABLE_OPTIONS.
constexpr int kMySql5UnusedBit = 4;
// A MySQL 5.x server has no mode above PAD_CHAR_TO_FULL_LENGTH, bit 31.
constexpr int kMySql5ModeBits = 32;

// The modes some kind of server lacks, and which kinds have each; every other mode either
// server knows, every kind has. inert: it changes nothing a trigger or view does (it acts on
// accounts only), so a server that lacks it makes the object alike without it.
struct ModeKinds {
    const char* name;
    bool mariaDb, mySql5, mySql8;
    bool inert = false;
};
const ModeKinds kModesNotEverywhere[] = {
    {"IGNORE_BAD_TABLE_OPTIONS", true, false, false},
    {"POSTGRESQL", true, true, false},
    {"ORACLE", true, true, false},
    {"MSSQL", true, true, false},
    {"DB2", true, true, false},
    {"MAXDB", true, true, false},
    {"NO_KEY_OPTIONS", true, true, false},
    {"NO_TABLE_OPTIONS", true, true, false},
    {"NO_FIELD_OPTIONS", true, true, false},
    {"MYSQL323", true, true, false},
    {"MYSQL40", true, true, false},
    {"NO_AUTO_CREATE_USER", true, true, false, true},
    {"EMPTY_STRING_IS_NULL", true, false, false},
    {"SIMULTANEOUS_ASSIGNMENT", true, false, false},
    {"TIME_ROUND_FRACTIONAL", true, false, false},
    {"TIME_TRUNCATE_FRACTIONAL", false, false, true},
    {"INTERPRET_UTF8_AS_UTF8MB4", false, false, true},
};

QString ServerKindName(ModeServer kind)
{
    switch (kind) {
    case ModeServer::MariaDb: return QStringLiteral("MariaDB");
    case ModeServer::MySql5: return QStringLiteral("MySQL 5.x");
    case ModeServer::MySql8: break;
    }
    return QStringLiteral("MySQL 8.0 and later");
}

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

// ---- The servers' classes of each byte (engine/ByteClasses.inc, engine/ByteClassesMySql.inc) ----

struct ByteClassTable {
    const char* name;
    quint8 flags[256];
};

#include "engine/ByteClasses.inc"
#include "engine/ByteClassesMySql.inc"

using Flags = std::array<quint16, 256>;

// Each set's classes as both servers give them: where one lacks the set, the other's; where they
// class a byte otherwise, the flags both give and kNoClass with kServersDiffer.
const QHash<QByteArray, Flags>& ServerClasses()
{
    static const QHash<QByteArray, Flags> classes = [] {
        QHash<QByteArray, Flags> merged;
        for (const ByteClassTable& t : kByteClasses)
            std::copy(std::begin(t.flags), std::end(t.flags), merged[t.name].begin());
        for (const ByteClassTable& t : kMySqlByteClasses) {
            auto known = merged.find(t.name);
            if (known == merged.end()) {
                std::copy(std::begin(t.flags), std::end(t.flags), merged[t.name].begin());
                continue;
            }
            for (int b = 0; b < 256; ++b)
                if ((*known)[b] != t.flags[b])
                    (*known)[b] = quint16(((*known)[b] & t.flags[b]) | kNoClass | kServersDiffer);
        }
        return merged;
    }();
    return classes;
}

// The classes of a set nobody's tables hold: ASCII's, and no class for every other byte.
const Flags& UnknownSetClasses()
{
    static const Flags flags = [] {
        Flags f = ServerClasses().value("ascii");
        for (int b = 0x80; b < 0x100; ++b)
            f[b] = kNoClass;
        return f;
    }();
    return flags;
}

// ---- Text ----------------------------------------------------------------------------------------

constexpr char16_t kByteBase = 0xE000;  // byte text: every byte but ASCII's as U+E000 plus it

// The bytes of a code point's UTF-8, which the server classes.
int Utf8Bytes(char32_t cp, quint8 out[4])
{
    char bytes[4];
    char* end = bytes;
    values::PutUtf8(end, cp);
    std::copy(bytes, end, out);
    return int(end - bytes);
}

// An executable comment's opening at pos ("/*!" or "/*M!"): its length with the version digits the
// lexer takes, as MariaDB reads them: none of fewer than five digits (every server reads such digits
// as code), five of five, and six of six or more (the rest are code). "/*m!" is a plain comment to
// every server and client. False when text at pos is no such opening.
bool ExecutableOpening(QStringView text, qsizetype pos, qsizetype* length)
{
    if (!text.mid(pos).startsWith(QLatin1String("/*")))
        return false;
    qsizetype i = pos + 2;
    if (i < text.size() && text[i] == QLatin1Char('M'))
        ++i;
    if (i >= text.size() || text[i] != QLatin1Char('!'))
        return false;
    ++i;
    qsizetype digits = 0;
    while (i + digits < text.size() && digits < 6 && text[i + digits].unicode() >= '0' && text[i + digits].unicode() <= '9')
        ++digits;
    *length = i + (digits < 5 ? 0 : digits) - pos;
    return true;
}

// The opening at at, as a reason names it: "/*!50700", "/*M!".
QString OpeningText(QStringView text, qsizetype at)
{
    qsizetype length = 0;
    ExecutableOpening(text, at, &length);
    return text.mid(at, length).toString();
}

// The opening of the comment at at with every digit after its "!" ("/*m!100000", "/*!1000027"),
// as a reason names it.
QString OpeningShown(QStringView text, qsizetype at)
{
    qsizetype end = text.indexOf(QLatin1Char('!'), at) + 1;
    while (end < text.size() && end - at < kExcerptLength && text[end].unicode() >= '0' && text[end].unicode() <= '9')
        ++end;
    return text.mid(at, end - at).toString();
}

// Whether a comment's end "*/" stands inside quotes where what comes before it in the comment,
// inside, is read as code: a quote opened there and not closed.
bool EndsInQuotes(QStringView inside, bool escapes)
{
    QChar quote;
    for (qsizetype i = 0; i < inside.size(); ++i) {
        const QChar c = inside[i];
        if (quote.isNull()) {
            if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
                quote = c;
        } else if (c == QLatin1Char('\\') && escapes && quote != QLatin1Char('`')) {
            ++i;
        } else if (c == quote) {
            quote = QChar();  // a doubled quote opens again at once
        }
    }
    return !quote.isNull();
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

namespace {

// The modes a mode names, upper-case, as it names them: its names, or a number's bits by
// MariaDB's names.
QStringList DeclaredNames(const SqlMode& mode)
{
    QStringList declared;
    if (mode.named) {
        for (QStringView name : QStringView(mode.names).split(QLatin1Char(','), Qt::SkipEmptyParts))
            declared.append(name.trimmed().toString().toUpper());
    } else if (mode.number > 0) {
        for (qsizetype bit = 0; bit < qsizetype(std::size(kMariaDbModeBits)); ++bit)
            if (mode.number & (qint64(1) << bit))
                declared.append(QLatin1String(kMariaDbModeBits[bit]));
    }
    return declared;
}

} // namespace

QStringList SqlMode::ExpandedNames() const
{
    const QStringList declared = DeclaredNames(*this);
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

SqlMode SqlMode::OfMySql5Number(qint64 number)
{
    SqlMode mode;
    if (number < 0)
        return mode;
    QStringList names;
    for (int bit = 0; bit < 64; ++bit) {
        if (!(quint64(number) & (quint64(1) << bit)) || bit == kMySql5UnusedBit)
            continue;
        names.append(bit < kMySql5ModeBits ? QString::fromLatin1(kMariaDbModeBits[bit]) : QStringLiteral("bit %1").arg(bit));
    }
    mode.named = true;
    mode.names = names.join(QLatin1Char(','));
    return mode;
}

SqlMode SqlMode::On(ModeServer source, ModeServer target, QString* why) const
{
    if (!Known() || source == target)
        return *this;
    if (const QString unknown = UnknownName(); !unknown.isEmpty()) {
        *why = QStringLiteral("its SQL mode names %1, which no server knows").arg(unknown);
        return {};
    }
    QStringList kept;
    for (const QString& name : DeclaredNames(*this)) {
        // MariaDB reads a trigger under ORACLE in a grammar of its own, which MySQL has not.
        if (name == QLatin1String("ORACLE") && (source == ModeServer::MariaDb) != (target == ModeServer::MariaDb)) {
            *why = QStringLiteral("its SQL mode has ORACLE, under which %1 reads a trigger otherwise than %2 did")
                       .arg(ServerKindName(target), ServerKindName(source));
            return {};
        }
        const auto row = std::find_if(std::begin(kModesNotEverywhere), std::end(kModesNotEverywhere),
                                      [&](const ModeKinds& m) { return name == QLatin1String(m.name); });
        const bool has = row == std::end(kModesNotEverywhere)
            || (target == ModeServer::MariaDb ? row->mariaDb : target == ModeServer::MySql5 ? row->mySql5 : row->mySql8);
        if (!has && row->inert)
            continue;
        if (!has) {
            *why = QStringLiteral("its SQL mode has %1, which %2 lacks").arg(name, ServerKindName(target));
            return {};
        }
        kept.append(name);
    }
    SqlMode mode;
    mode.named = true;
    mode.names = kept.join(QLatin1Char(','));
    return mode;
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

Characters Characters::Unicode()
{
    static const Characters unicode = [] {
        Characters c = Bytes("utf8mb4");
        c.m_set = nullptr;
        c.m_unicode = true;
        return c;
    }();
    return unicode;
}

bool MariaDbHasCharset(QByteArrayView charset)
{
    QByteArray name = charset.trimmed().toByteArray().toLower();
    if (name.isEmpty() || name == "utf8")
        name = "utf8mb3";
    return std::any_of(std::begin(kByteClasses), std::end(kByteClasses), [&](const ByteClassTable& t) { return name == t.name; });
}

Characters Characters::Bytes(QByteArrayView charset)
{
    Characters c;
    c.m_name = charset.trimmed().toByteArray().toLower();
    if (c.m_name.isEmpty() || c.m_name == "utf8")
        c.m_name = "utf8mb3";
    const auto& classes = ServerClasses();
    const auto known = classes.constFind(c.m_name);
    c.m_flags = known != classes.constEnd() ? known->data() : UnknownSetClasses().data();
    if (const values::CharsetProperties* set = values::FindCharset(QString::fromLatin1(c.m_name)); set && set->maxBytes > 1)
        c.m_set = set;
    return c;
}

int Characters::ByteOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x100)
        return u;
    return u >= kByteBase && u <= kByteBase + 0xFF ? u - kByteBase : -1;
}

int Characters::BytesFrom(QStringView text, qsizetype at, quint8 bytes[4]) const
{
    int n = 0;
    for (; n < 4 && at + n < text.size(); ++n) {
        const int b = ByteOf(text[at + n]);
        if (b < 0)
            break;
        bytes[n] = quint8(b);
    }
    return n;
}

Characters::Character Characters::At(QStringView text, qsizetype at) const
{
    const QChar c = text[at];
    if (c.unicode() < 0x80)
        return {m_flags[c.unicode()], 1};
    if (m_unicode) {
        // The server reads the code point's UTF-8, whose first byte it classes.
        char32_t cp = c.unicode();
        int length = 1;
        if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[at + 1]);
            length = 2;
        } else if (c.isSurrogate()) {
            return {kNoClass, 1};
        }
        quint8 bytes[4];
        Utf8Bytes(cp, bytes);
        return {m_flags[bytes[0]], length};
    }
    const int b = ByteOf(c);
    if (b < 0)
        return {kNoClass, 1};
    const quint16 flags = m_flags[b];
    if (!m_set)
        return {flags, 1};
    quint8 bytes[4];
    const QByteArrayView from(bytes, BytesFrom(text, at, bytes));
    // Where a later byte may be ASCII, the server takes a character whole by the ranges of its
    // bytes, whether or not it has a character there: a quote or a backslash among them is none.
    if (stmtbytes::SplitsOnlyAsCharacters(m_name)) {
        if (const int whole = stmtbytes::CharacterBytesAt(m_name, from, 0); whole > 1)
            return (flags & kLead) && values::CharacterLength(m_set, from) == whole ? Character{flags, whole} : Character{kNoClass, whole};
    }
    if (!(flags & kLead))
        return {flags, 1};
    const int length = values::CharacterLength(m_set, from);
    return length > 1 ? Character{flags, length} : Character{kNoClass, 1};
}

int Characters::VariablePart(QStringView text, qsizetype at) const
{
    const Character c = At(text, at);
    quint8 bytes[4];
    int count = 0;
    if (m_unicode) {
        const char32_t cp = c.length == 2 ? QChar::surrogateToUcs4(text[at], text[at + 1]) : text[at].unicode();
        count = Utf8Bytes(cp, bytes);
    } else {
        count = BytesFrom(text, at, bytes);
        count = std::min(count, c.length);
    }
    if (count == 0)
        return -1;
    int taken = 0;
    while (taken < count && !(m_flags[bytes[taken]] & kServersDiffer) && (m_flags[bytes[taken]] & kVariable))
        ++taken;
    if (taken == 0 && !(m_flags[bytes[0]] & kServersDiffer))
        return 0;
    return taken == count ? c.length : -1;
}

Lexer::Lexer(QStringView text, const Characters& characters, Mode mode, Reading reading)
    : m_text(text), m_chars(characters), m_mode(mode), m_reading(reading)
{
    if ((m_reading.run != kEveryCommentRuns.run && m_reading.run != 0) || m_reading.doubt != 0 || m_reading.plain != 0)
        m_openings = OpeningsOf(text);
}

bool Lexer::IsBlankAt(qsizetype at) const
{
    return at < m_text.size() && m_chars.IsBlank(m_text, at);
}

bool Lexer::IsNameAt(qsizetype at) const
{
    return at < m_text.size() && (m_chars.At(m_text, at).flags & (kName | kNoClass)) == kName;
}

bool Lexer::IsDigitAt(qsizetype at) const
{
    return at < m_text.size() && m_text[at].unicode() >= '0' && m_text[at].unicode() <= '9';
}

// The end of the name from at: characters of names, each taken whole.
qsizetype Lexer::WordEnd(qsizetype at) const
{
    while (at < m_text.size()) {
        const Characters::Character c = m_chars.At(m_text, at);
        if ((c.flags & (kName | kNoClass)) != kName)
            break;
        at += c.length;
    }
    return at;
}

// After a number's digits and ".": its fraction and exponent, as the server reads a number with a
// fraction; -1 where an exponent has no digit, which no server reads as a number.
qsizetype Lexer::FractionEnd(qsizetype at) const
{
    while (IsDigitAt(at))
        ++at;
    if (at < m_text.size() && (m_text[at] == QLatin1Char('e') || m_text[at] == QLatin1Char('E'))) {
        ++at;
        if (at < m_text.size() && (m_text[at] == QLatin1Char('+') || m_text[at] == QLatin1Char('-')))
            ++at;
        if (!IsDigitAt(at))
            return -1;
        while (IsDigitAt(at))
            ++at;
    }
    return at;
}

// At a digit that begins a token: where the number the server reads ends, 0 where the word is a
// name (12e, 0x, 0X1F, 0b2, 1abc), -1 where no server reads it.
qsizetype Lexer::NumberEnd(qsizetype at) const
{
    const qsizetype n = m_text.size();
    // 0x and hex digits, 0b and binary digits (a lower-case x or b only), where no name's
    // character follows.
    const auto radix = [&](QChar marker, auto isDigitOfRadix) -> qsizetype {
        if (m_text[at] != QLatin1Char('0') || at + 1 >= n || m_text[at + 1] != marker)
            return -1;
        qsizetype i = at + 2;
        while (i < n && isDigitOfRadix(i))
            ++i;
        return i - at >= 3 && !IsNameAt(i) ? i : 0;
    };
    // A hex digit is what the set's classes say (keybcs2's 0x82 is one), byte by byte.
    const qsizetype hex = radix(QLatin1Char('x'), [&](qsizetype i) {
        const Characters::Character ch = m_chars.At(m_text, i);
        return ch.length == 1 && (ch.flags & (kHexDigit | kNoClass)) == kHexDigit;
    });
    if (hex >= 0)
        return hex;
    const qsizetype binary = radix(QLatin1Char('b'), [&](qsizetype i) { return m_text[i] == QLatin1Char('0') || m_text[i] == QLatin1Char('1'); });
    if (binary >= 0)
        return binary;
    qsizetype i = at;
    while (IsDigitAt(i))
        ++i;
    if (!IsNameAt(i)) {
        // A whole number, or one with a fraction: "1..10" is two numbers and "..".
        if (i < n && m_text[i] == QLatin1Char('.') && !(i + 1 < n && m_text[i + 1] == QLatin1Char('.')))
            return FractionEnd(i + 1);
        return i;
    }
    if (m_text[i] == QLatin1Char('e') || m_text[i] == QLatin1Char('E')) {
        qsizetype e = i + 1;
        if (e < n && (m_text[e] == QLatin1Char('+') || m_text[e] == QLatin1Char('-')) && IsDigitAt(e + 1))
            ++e;
        if (IsDigitAt(e)) {
            while (IsDigitAt(e))
                ++e;
            return e;
        }
    }
    return 0;
}

bool Lexer::Unclassed(qsizetype at, const QString& what)
{
    const char16_t u = m_text[at].unicode();
    const bool byte = u >= kByteBase && u <= kByteBase + 0xFF;
    const QString shown = byte || u < 0x100 ? QStringLiteral("the byte 0x%1").arg(QString::number(byte ? u - kByteBase : u, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                                            : QStringLiteral("the character U+%1").arg(QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    m_unclassed = QStringLiteral("holds %1 %2 (character set %3)").arg(shown, what, m_chars.SetName());
    return false;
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
    // After a name, the "." before a name the server reads whole (t.5 is t, ".", 5), and that name.
    const bool nameAfterDot = m_nameAfterDot == m_pos;
    const bool separator = m_nameAfterDot == m_pos + 1 && c == QLatin1Char('.');
    if (!separator)
        m_nameAfterDot = -1;
    const Characters::Character ch = m_chars.At(m_text, m_pos);
    const bool nameQuote = c == QLatin1Char('`') || (c == QLatin1Char('"') && m_mode.ansiQuotes);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
        t.kind = ReadQuoted(c, !nameQuote && m_mode.backslashEscapes) ? (nameQuote ? Token::Identifier : Token::String)
                                                                       : Token::Broken;
        if (t.kind == Token::Broken && m_unclassed.isEmpty())
            m_unclassed = m_quotedEnd;
    } else if (c == QLatin1Char('\\')) {
        // "\N" is NULL to the server and passes the client; any other backslash is a client command.
        const bool null = m_pos + 1 < n && m_text[m_pos + 1] == QLatin1Char('N');
        m_pos += 2;
        t.kind = null ? Token::Word : Token::Broken;
    } else if (ch.flags & kNoClass) {
        Unclassed(m_pos, (ch.flags & kServersDiffer) ? QStringLiteral("outside quotes, which MariaDB and MySQL read otherwise")
                                                     : QStringLiteral("outside quotes, which is no character the server reads there"));
        t.kind = Token::Broken;
    } else if (!nameAfterDot && (IsDigitAt(m_pos) || (c == QLatin1Char('.') && !separator && IsDigitAt(m_pos + 1)))) {
        // A number where the server reads one; a name where it does not (12e, 0x1G).
        const qsizetype end = c == QLatin1Char('.') ? FractionEnd(m_pos + 1) : NumberEnd(m_pos);
        if (end < 0) {
            t.kind = Token::Broken;
            m_pos += 1;
        } else if (end > 0) {
            t.kind = Token::Number;
            m_pos = end;
        } else {
            t.kind = Token::Word;
            m_pos = WordEnd(m_pos);
        }
    } else if (ch.flags & kName) {
        m_pos = WordEnd(m_pos);
        t.kind = Token::Word;
    } else if (c.unicode() < 0x20) {
        t.kind = Token::Broken;
    } else if (c == QLatin1Char('@')) {
        // The server reads the word after "@" (dots included) byte by byte as a user variable's
        // name, and after "@@" as a system variable's; never as a keyword: @end is a variable,
        // not the END of a block.
        qsizetype i = m_pos + 1;
        const bool system = i < n && m_text[i] == QLatin1Char('@');
        if (system)
            ++i;
        // A quote right after "@" opens a quoted name ('a'@'b', @`v`), whatever class the set
        // gives it (swe7's backquote is a letter).
        const bool quoted = !system && i < n && (m_text[i] == QLatin1Char('\'') || m_text[i] == QLatin1Char('"') || m_text[i] == QLatin1Char('`'));
        const qsizetype first = i;
        while (i < n && !quoted) {
            if (m_text[i] == QLatin1Char('.') && i > first) {
                ++i;
                continue;
            }
            const int part = system ? (IsNameAt(i) ? m_chars.At(m_text, i).length : 0) : m_chars.VariablePart(m_text, i);
            if (part < 0) {
                Unclassed(i, QStringLiteral("in a variable's name, which the server reads byte by byte to other ends"));
                m_pos = i;
                t.kind = Token::Broken;
                t.end = std::min(m_pos, n);
                return t;
            }
            if (part == 0)
                break;
            i += part;
        }
        if (i > first) {
            m_pos = i;
            t.kind = Token::Variable;
        } else {
            ++m_pos;
            t.kind = Token::Symbol;
        }
    } else {
        // ":=" is one symbol, so that a lone ":" can only end a label; ".." is one (1..10).
        const QChar next = m_pos + 1 < n ? m_text[m_pos + 1] : QChar();
        m_pos += ((c == QLatin1Char(':') && next == QLatin1Char('=')) || (c == QLatin1Char('.') && next == QLatin1Char('.'))) ? 2 : 1;
        t.kind = Token::Symbol;
    }
    t.end = std::min(m_pos, n);
    // A name and a "." and a name's character right after it: the server reads what follows the
    // "." as a name, whatever it begins with (t.1e1, db.2024).
    if (t.kind == Token::Word && t.end + 1 < n && m_text[t.end] == QLatin1Char('.') && IsNameAt(t.end + 1))
        m_nameAfterDot = t.end + 1;
    return t;
}

Token Lexer::Peek()
{
    const qsizetype pos = m_pos;
    const bool executable = m_inExecutable;
    const qsizetype executableEnd = m_executableEnd;
    const qsizetype lineComment = m_lineComment;
    const qsizetype nameAfterDot = m_nameAfterDot;
    const QString unclassed = m_unclassed;
    const QString quotedEnd = m_quotedEnd;
    const qsizetype executableOpening = m_executableOpening;
    const qsizetype doubtAt = m_doubtAt;
    const qsizetype comments = m_comments ? m_comments->size() : 0;
    const qsizetype lastClose = comments > 0 ? m_comments->last().close : -1;
    const Token t = Next();
    if (m_comments) {
        m_comments->resize(comments);
        if (comments > 0)
            m_comments->last().close = lastClose;
    }
    m_doubtAt = doubtAt;
    m_pos = pos;
    m_inExecutable = executable;
    m_executableEnd = executableEnd;
    m_lineComment = lineComment;
    m_nameAfterDot = nameAfterDot;
    m_unclassed = unclassed;
    m_quotedEnd = quotedEnd;
    m_executableOpening = executableOpening;
    return t;
}

// At "#" or "-": whether a line comment begins there for the server. After "--" the server takes
// a blank or a control character of the set (or the text's end) for a comment's start, the client
// only a blank; the caller refuses what they part on, and a character of no class.
bool Lexer::LineComment(qsizetype at) const
{
    if (m_text[at] == QLatin1Char('#'))
        return true;
    if (!(m_text[at] == QLatin1Char('-') && at + 1 < m_text.size() && m_text[at + 1] == QLatin1Char('-')))
        return false;
    return at + 2 >= m_text.size() || (m_chars.At(m_text, at + 2).flags & (kBlank | kEndsDashes | kNoClass));
}

bool Lexer::SkipBlanks()
{
    const qsizetype n = m_text.size();
    while (m_pos < n) {
        const QChar c = m_text[m_pos];
        const QChar next = m_pos + 1 < n ? m_text[m_pos + 1] : QChar();
        if (IsBlankAt(m_pos)) {
            m_pos += m_chars.At(m_text, m_pos).length;
        } else if (LineComment(m_pos)) {
            // Where the server reads a comment and the client a "-" (a control character of the
            // set after "--"), or the set gives the character no class, the readers part.
            if (c == QLatin1Char('-') && m_pos + 2 < n && !IsBlankAt(m_pos + 2))
                return Unclassed(m_pos + 2, QStringLiteral("after \"--\", where the server takes a comment to begin and the "
                                                           "client may not"));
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
            if (m_comments && !m_comments->isEmpty())
                m_comments->last().close = m_pos;
            m_pos += 2;
            m_inExecutable = false;
            m_executableEnd = m_pos;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            // The servers that run an executable comment end a comment inside it at its own "*/"
            // and read on in the executable one. The mariadb client without --comments and the
            // mysql client with --skip-comments send a "/*!" cut off where the comment inside
            // begins; MySQL and its client end MariaDB's "/*M!", a plain comment to them, at the
            // inner comment's "*/".
            if (m_inExecutable)
                return Broke(m_text[m_executableOpening + 2] == QLatin1Char('M')
                                 ? QStringLiteral("holds a comment inside %1, which MySQL and the mysql client read as a plain comment "
                                                  "that ends at the \"*/\" of the comment inside")
                                       .arg(OpeningShown(m_text, m_executableOpening))
                                 : QStringLiteral("holds a comment inside %1, where the mariadb client without --comments and the "
                                                  "mysql client with --skip-comments cut the statement off")
                                       .arg(OpeningShown(m_text, m_executableOpening)));
            if (!OpenComment())
                return false;
        } else {
            break;
        }
    }
    return true;
}

qsizetype Lexer::OpeningIndex(qsizetype opening) const
{
    return std::lower_bound(m_openings.cbegin(), m_openings.cend(), opening) - m_openings.cbegin();
}

bool Lexer::Runs(qsizetype opening) const
{
    if (m_reading.run == kEveryCommentRuns.run)
        return true;
    const qsizetype index = OpeningIndex(opening);
    return index < 32 && (m_reading.run >> index) & 1u;
}

bool Lexer::PassedAsPlain(qsizetype opening) const
{
    if (m_reading.plain == 0)
        return false;
    const qsizetype index = OpeningIndex(opening);
    return index < 32 && (m_reading.plain >> index) & 1u;
}

bool Lexer::Broke(const QString& why)
{
    m_unclassed = why;
    return false;
}

bool Lexer::InDoubt(qsizetype opening) const
{
    if (m_reading.doubt == 0)
        return false;
    const qsizetype index = OpeningIndex(opening);
    return index < 32 ? (m_reading.doubt >> index) & 1u : m_reading.doubt == ~0u;
}

// At "/*": enters an executable comment the reading runs, or passes over any other comment.
bool Lexer::OpenComment()
{
    qsizetype length = 0;
    const bool executable = ExecutableOpening(m_text, m_pos, &length);
    if (executable && InDoubt(m_pos)) {
        m_doubtAt = m_pos;
        return false;
    }
    if (executable && Runs(m_pos)) {
        if (m_comments)
            m_comments->append({m_pos, m_pos + length, true});
        m_executableOpening = m_pos;
        m_pos += length;
        m_inExecutable = true;
        return true;
    }
    const qsizetype close = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
    if (close < 0)
        return false;
    const QStringView inside = m_text.mid(m_pos + 2, close - m_pos - 2);
    // An executable comment, or a "/*m!" that reads as one, whose "*/" stands in quotes where its
    // inside is code: passed over it ends there, and a quote left open after it is named so.
    const bool lowerCase = !executable && inside.startsWith(QLatin1String("m!"));
    if ((executable || lowerCase) && EndsInQuotes(m_text.mid(m_pos + length, close - m_pos - length), m_mode.backslashEscapes)) {
        const QString opening = OpeningShown(m_text, m_pos);
        m_quotedEnd = lowerCase ? QStringLiteral("holds %1 with \"*/\" inside quotes, which every server and client reads as a plain "
                                                 "comment that ends at that \"*/\"")
                                      .arg(opening)
            : PassedAsPlain(m_pos) ? QStringLiteral("holds %1 with \"*/\" inside quotes, which MySQL and the mysql client read as a "
                                                    "plain comment that ends at that \"*/\"")
                                         .arg(opening)
                                   : QStringLiteral("holds %1 with \"*/\" inside quotes, which a server that passes that comment over "
                                                    "by its version ends at that \"*/\"")
                                         .arg(opening);
    }
    // A server that passes over a comment with a version reads a "/*" inside it, in quotes or not,
    // as the start of a comment within it, and ends it at the "*/" after that one's; as a plain
    // comment (MySQL's "/*M!") it ends at its first "*/", as the clients end it.
    if (executable && !PassedAsPlain(m_pos) && inside.contains(QLatin1String("/*")))
        return Broke(QStringLiteral("holds %1 with \"/*\" inside, which a server that passes that comment over reads as the "
                                    "start of a comment within it, ending it at a later \"*/\"")
                         .arg(m_text.mid(m_pos, length)));
    // A comment with an executable comment's opening inside: the client enters it there and reads
    // on past the "*/" that ends the comment for the server. A NUL ends the client's line.
    if (const QList<qsizetype> openings = OpeningsOf(inside); !openings.isEmpty())
        return Broke(QStringLiteral("holds a comment with %1 inside, where the clients enter an executable comment and read on "
                                    "past the comment's end")
                         .arg(OpeningText(inside, openings[0])));
    if (inside.contains(QChar(0)))
        return false;
    if (executable && m_comments)
        m_comments->append({m_pos, m_pos + length, false});
    m_pos = close + 2;
    return true;
}

bool Lexer::ReadQuoted(QChar quote, bool escapes)
{
    const qsizetype n = m_text.size();
    // The servers take a NUL in a string as any other byte (a trigger's file keeps it as \0); a
    // name holds none. Where a client would read it, its writer says so.
    const bool name = quote == QLatin1Char('`') || (quote == QLatin1Char('"') && m_mode.ansiQuotes);
    ++m_pos;
    while (m_pos < n) {
        // A character of several bytes is taken whole: a later byte of it is never a quote.
        if (const int length = m_chars.At(m_text, m_pos).length; length > 1) {
            m_pos += length;
            continue;
        }
        const QChar c = m_text[m_pos++];
        if (c.unicode() == 0 && name)
            return false;
        if (c == QLatin1Char('\\') && escapes) {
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

qsizetype ExecutableOpenings(QStringView text)
{
    return text.contains(QLatin1String("/*")) ? OpeningsOf(text).size() : 0;
}

namespace {

// MySQL reads a version of six digits from 8.1 on, where a blank follows them.
constexpr quint32 kFirstSixDigitMySql = 80100;
constexpr quint32 kLatestVersion = 999999;
// The versions MariaDB passes over in "/*!N" (MySQL's), though it is of a later one.
constexpr quint32 kFirstMySqlOnlyVersion = 50700;
constexpr quint32 kLastMySqlOnlyVersion = 99999;

// An executable comment's opening as the servers tell them apart.
struct Opening {
    bool mariaDbs = false;  // "/*M!"
    int digits = 0;         // after the "!", up to seven
    quint32 five = 0;       // the number of its first five digits, where it has five
    quint32 six = 0;        // of its first six, where it has six
    bool blankAfter = false;  // after six digits
    qsizetype length = 0;
};

Opening OpeningAt(QStringView text, qsizetype at)
{
    Opening o;
    ExecutableOpening(text, at, &o.length);
    qsizetype i = at + 2;
    o.mariaDbs = text[i] == QLatin1Char('M');
    i += o.mariaDbs ? 2 : 1;
    quint32 number = 0;
    for (; i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9' && o.digits < 7; ++i) {
        number = number * 10 + (text[i].unicode() - '0');
        if (++o.digits == 5)
            o.five = number;
        if (o.digits == 6)
            o.six = number;
    }
    o.blankAfter = o.digits == 6 && i < text.size() && QStringView(u" \t\n\r\v\f").contains(text[i]);
    return o;
}

// Runs: as the lexer reads it run. Other: run, with digits of its version read as code that the
// lexer reads as the version.
enum class Fate { Runs, PassedOver, Other };

// What a server of kind and version does with the comment o opens, as measured on MariaDB 10.11 and
// MySQL 9.7.4: fewer than five digits are no version but code to both, as in a comment without one.
// MariaDB reads five digits or six, of more the first six and the rest as code; MySQL reads five,
// six from 8.1 on where a blank follows them, else the first five and the rest as code.
Fate FateAt(CommentServer::Kind kind, quint32 version, const Opening& o)
{
    if (kind == CommentServer::Kind::MariaDb) {
        if (o.digits < 5)
            return Fate::Runs;
        const quint32 number = o.digits == 5 ? o.five : o.six;
        const bool mySqls = !o.mariaDbs && number >= kFirstMySqlOnlyVersion && number <= kLastMySqlOnlyVersion;
        return number <= version && !mySqls ? Fate::Runs : Fate::PassedOver;
    }
    if (o.mariaDbs)
        return Fate::PassedOver;
    if (o.digits < 5)
        return Fate::Runs;
    if (o.digits == 5 || (o.digits == 6 && version >= kFirstSixDigitMySql && o.blankAfter))
        return (o.digits == 5 ? o.five : o.six) <= version ? Fate::Runs : Fate::PassedOver;
    return o.five <= version ? Fate::Other : Fate::PassedOver;
}

// What the versions server may be of do with the comment o opens. plain: it passes it over as a
// plain comment, which ends at its first "*/" (MySQL's "/*M!"); nests: as a comment with a version,
// in which a "/*" opens a comment of its own.
struct Fates {
    bool runs = false;
    bool passedOver = false;
    bool other = false;
    bool plain = false;
    bool nests = false;
};
Fates FatesOf(const CommentServer& server, const Opening& o)
{
    const quint32 lowest = server.lowest;
    const quint32 highest = server.highest != 0 ? server.highest : kLatestVersion;
    Fates fates;
    // A fate changes only where a version passes one of these.
    for (const quint32 edge : {o.five, o.six, kFirstMySqlOnlyVersion, kLastMySqlOnlyVersion + 1, kFirstSixDigitMySql}) {
        for (const quint32 version : {edge - 1, edge, lowest, highest}) {
            if (version < lowest || version > highest)
                continue;
            const Fate fate = FateAt(server.kind, version, o);
            fates.runs = fates.runs || fate == Fate::Runs;
            fates.passedOver = fates.passedOver || fate == Fate::PassedOver;
            fates.other = fates.other || fate == Fate::Other;
        }
    }
    const bool plain = server.kind == CommentServer::Kind::MySql && o.mariaDbs;
    fates.plain = fates.passedOver && plain;
    fates.nests = fates.passedOver && !plain;
    return fates;
}

QString VersionText(quint32 version)
{
    return QStringLiteral("%1.%2.%3").arg(version / 10000).arg(version / 100 % 100).arg(version % 100);
}

// The tokens of text as server reads it; empty, else why it does not lex so.
QString TokensOf(QStringView text, const Characters& characters, Mode mode, const CommentServer& server, QList<Token>* tokens)
{
    Lexer lex(text, characters, mode, ReadingOf(text, server));
    for (Token t = lex.Next(); t.kind != Token::End; t = lex.Next()) {
        if (t.kind == Token::Broken)
            return WhyNotRead(text, lex.DoubtAt(), lex.WhyUnclassed(), server);
        tokens->append(t);
    }
    return {};
}

} // namespace

QString CommentServer::Name() const
{
    const QString kindName = kind == Kind::MariaDb ? QStringLiteral("MariaDB") : QStringLiteral("MySQL");
    if (kind == Kind::MariaDb && lowest <= kEveryMariaDb.lowest && highest == 0)
        return kindName;
    if (kind == Kind::MySql && lowest == kMySql8AndLater.lowest && highest == 0)
        return QStringLiteral("MySQL 8.0 and later");
    if (lowest != 0 && lowest == highest)
        return kindName + QLatin1Char(' ') + VersionText(lowest);
    if (kind == Kind::MySql && highest == kLastMySql5Version)
        return lowest == 0 ? QStringLiteral("MySQL 5.x") : QStringLiteral("MySQL %1 or a later 5.x").arg(VersionText(lowest));
    if (lowest == 0 && highest == 0)
        return kindName;
    if (highest == 0)
        return QStringLiteral("%1 %2 or later").arg(kindName, VersionText(lowest));
    return QStringLiteral("%1 %2 to %3").arg(kindName, VersionText(lowest), VersionText(highest));
}

QList<Reading> ReadingsOf(QStringView text)
{
    const QList<qsizetype> openings = OpeningsOf(text);
    const qsizetype count = openings.size();
    if (count > kMaxExecutableComments)
        return {};
    if (count == 0)
        return {kEveryCommentRuns};
    // Of the servers that read the program's texts (MariaDB of 10.0 and later, MySQL of 5.0, the
    // first with triggers and views, and later), none passes over a comment they all run in every
    // version ("/*!" without a version or with fewer than five digits, "/*!50000"), and neither
    // client does: the mysql client of MySQL 9.7.4 with and without --comments and the mariadb
    // client of 10.11 with and without --comments send it as it stands, reading its quotes as
    // quotes. Passed over, a comment is read as a plain one where none of those servers passes it
    // over as a comment with a version.
    quint32 plain = 0;
    quint32 always = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const Opening o = OpeningAt(text, openings[i]);
        const Fates mariaDb = FatesOf(kEveryMariaDb, o);
        const Fates mySql = FatesOf(kEveryMySql, o);
        if (!mariaDb.passedOver && !mariaDb.other && !mySql.passedOver && !mySql.other)
            always |= 1u << i;
        else if (!mariaDb.nests && !mySql.nests)
            plain |= 1u << i;
    }
    QList<Reading> readings;
    for (quint32 run = 0; run < (1u << count); ++run)
        if ((run & always) == always)
            readings.append(Reading{run, 0, plain & ~run});
    return readings;
}

Reading ReadingOf(QStringView text, const CommentServer& server)
{
    Reading reading{0, 0};
    const QList<qsizetype> openings = OpeningsOf(text);
    if (openings.size() > 32) {
        reading.doubt = ~0u;
        return reading;
    }
    for (qsizetype i = 0; i < openings.size(); ++i) {
        const Fates fates = FatesOf(server, OpeningAt(text, openings[i]));
        if (fates.other || (fates.runs && fates.passedOver))
            reading.doubt |= 1u << i;
        else if (fates.runs)
            reading.run |= 1u << i;
        else if (fates.plain)
            reading.plain |= 1u << i;
    }
    return reading;
}

QString WhyCommentInDoubt(QStringView text, qsizetype opening, const CommentServer& server)
{
    if (OpeningsOf(text).size() > 32)
        return QStringLiteral("holds more than 32 executable comments");
    const Opening o = OpeningAt(text, opening);
    qsizetype end = opening + o.length;
    while (end < text.size() && text[end].unicode() >= '0' && text[end].unicode() <= '9')
        ++end;
    const QString shown = text.mid(opening, std::min<qsizetype>(end - opening, kExcerptLength)).toString();
    if (FatesOf(server, o).other && o.digits > 6)
        return QStringLiteral("holds %1, a version the servers do not read as one: %2 reads its first five digits as the "
                              "version and the rest as code, MariaDB its first six")
            .arg(shown, server.Name());
    if (FatesOf(server, o).other)
        return QStringLiteral("holds %1, whose version %2 reads as five digits and the sixth as code").arg(shown, server.Name());
    return QStringLiteral("holds %1, which %2 runs in some of its versions and passes over in others").arg(shown, server.Name());
}

QString WhyNotRead(QStringView text, qsizetype doubtAt, const QString& broken, const CommentServer& server)
{
    return doubtAt >= 0 ? WhyCommentInDoubt(text, doubtAt, server) : !broken.isEmpty() ? broken : QStringLiteral("does not read as statements");
}

QString WithCommentsAsRun(QStringView text, const Characters& characters, Mode mode, const CommentServer& server, QString* why)
{
    why->clear();
    const Reading reading = ReadingOf(text, server);
    Lexer lex(text, characters, mode, reading);
    QList<Lexer::ExecutableComment> comments;
    lex.KeepExecutableComments(&comments);
    for (Token t = lex.Next(); t.kind != Token::End; t = lex.Next()) {
        if (t.kind != Token::Broken)
            continue;
        *why = WhyNotRead(text, lex.DoubtAt(), lex.WhyUnclassed(), server);
        return {};
    }
    QString out;
    out.reserve(text.size() + 8);
    qsizetype copied = 0;
    // In place of an opening or a "*/": blanks, which part the tokens as it did; after "--" an empty
    // comment, for there a blank would begin a comment.
    const auto parting = [&out](qsizetype length) {
        out += out.endsWith(QLatin1String("--")) ? QStringLiteral("/**/") : QString(length, QLatin1Char(' '));
    };
    for (const Lexer::ExecutableComment& c : std::as_const(comments)) {
        if (c.runs) {
            out += text.mid(copied, c.opening - copied);
            parting(c.openingEnd - c.opening);
            out += text.mid(c.openingEnd, c.close - c.openingEnd);
            parting(2);
            copied = c.close + 2;
        } else {
            const qsizetype bang = c.opening + (text[c.opening + 2] == QLatin1Char('!') ? 2 : 3);
            out += text.mid(copied, bang - copied);
            out += QLatin1Char(' ');
            copied = bang + 1;
        }
    }
    out += text.mid(copied);
    return out;
}

QString WhyCommentsRunOtherwise(QStringView text, QStringView written, const Characters& characters, Mode mode,
                                const CommentReaders& readers)
{
    QList<Token> source;
    if (const QString why = TokensOf(text, characters, mode, readers.source, &source); !why.isEmpty())
        return why;
    for (const CommentServer& target : readers.targets) {
        QList<Token> read;
        if (const QString why = TokensOf(written, characters, mode, target, &read); !why.isEmpty())
            return why;
        const auto same = [&](qsizetype i) {
            return read[i].kind == source[i].kind
                && written.mid(read[i].start, read[i].end - read[i].start) == text.mid(source[i].start, source[i].end - source[i].start);
        };
        qsizetype i = 0;
        while (i < read.size() && i < source.size() && same(i))
            ++i;
        if (i < read.size() || i < source.size())
            return QStringLiteral("holds executable comments that %1 reads otherwise than %2 ran them").arg(target.Name(), readers.source.Name());
    }
    return {};
}

QString AsSourceRanComments(const QString& text, const Characters& characters, Mode mode, const CommentReaders& readers,
                            QString* why)
{
    why->clear();
    if (ExecutableOpenings(text) == 0 || WhyCommentsRunOtherwise(text, text, characters, mode, readers).isEmpty())
        return text;
    const QString resolved = WithCommentsAsRun(text, characters, mode, readers.source, why);
    if (why->isEmpty())
        *why = WhyCommentsRunOtherwise(text, resolved, characters, mode, readers);
    return why->isEmpty() ? resolved : QString();
}

QString WhyModesDisagree(QStringView text, const Characters& characters, const Reading& reading)
{
    std::array<Lexer, kEveryMode.size()> lexers{Lexer(text, characters, kEveryMode[0], reading), Lexer(text, characters, kEveryMode[1], reading),
                                                Lexer(text, characters, kEveryMode[2], reading), Lexer(text, characters, kEveryMode[3], reading)};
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

QString WhyClientCommand(QStringView text, const Characters& characters, Mode mode, const Reading& reading)
{
    Lexer lex(text, characters, mode, reading);
    for (Token t = lex.Next(); t.kind != Token::End && t.kind != Token::Broken; t = lex.Next()) {
        const QStringView word = text.mid(t.start, t.end - t.start);
        if (t.kind == Token::Word && word.compare(QLatin1String("delimiter"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("holds the client command word %1").arg(word);
        if (t.kind != Token::Word && word != QLatin1String("?"))
            continue;
        // The client passes over the blanks of its set at a line's start.
        qsizetype before = t.start;
        while (before > 0 && text[before - 1] != QLatin1Char('\n') && characters.IsBlank(text, before - 1))
            --before;
        if (before > 0 && text[before - 1] == QLatin1Char('\n') && IsClientCommandWord(word))
            return QStringLiteral("has a line that starts with the client command word %1").arg(word);
    }
    return {};
}

QString WhyNotOneExpression(QStringView text, const Characters& characters)
{
    const QList<Reading> readings = ReadingsOf(text);
    if (readings.isEmpty())
        return QStringLiteral("holds more than %1 executable comments").arg(kMaxExecutableComments);
    for (const Reading& reading : readings) {
        const QString modes = WhyModesDisagree(text, characters, reading);
        if (!modes.isEmpty())
            return modes;
        // Every mode splits it alike: the default one stands for them all.
        Lexer lex(text, characters, Mode(), reading);
        qsizetype depth = 0;
        bool any = false;
        qsizetype lastEnd = 0;
        for (Token t = lex.Next(); t.kind != Token::End; t = lex.Next()) {
            if (t.kind == Token::Broken)
                return lex.WhyUnclassed().isEmpty()
                    ? QStringLiteral("leaves a quote or comment open, nests a comment or holds a character no query holds")
                    : lex.WhyUnclassed();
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
        if (text.contains(QChar(0)))
            return QStringLiteral("holds a NUL, which a client takes for the end of a statement");
        const QString client = WhyClientCommand(text, characters, Mode(), reading);
        if (!client.isEmpty())
            return client;
    }
    return {};
}

QString WithDoubledQuotes(QStringView text, const Characters& characters, Mode mode)
{
    QString out = text.toString();
    if (!mode.backslashEscapes)
        return out;
    Lexer lex(text, characters, mode);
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

QString WritableExpression(QStringView text, const Characters& characters, QString* why, Mode mode)
{
    QString written = WithDoubledQuotes(text, characters, mode);
    *why = WhyNotOneExpression(written, characters);
    return why->isEmpty() ? written : QString();
}

} // namespace sqllex
