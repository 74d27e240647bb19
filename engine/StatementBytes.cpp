#include "engine/StatementBytes.h"

#include "engine/ClientReading.h"
#include "engine/SqlText.h"
#include "values/Charsets.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace stmtbytes {

namespace {

constexpr char16_t kByteBase = 0xE000;

bool IsByte(QChar c) { return c.unicode() >= kByteBase && c.unicode() <= kByteBase + 0xFF; }

bool IsUtf8Set(QByteArrayView set) { return set == "utf8" || set == "utf8mb3" || set == "utf8mb4"; }

// The set of a name, the last one asked for kept at hand: a statement's pieces ask for one set
// again and again.
const values::CharsetProperties* SetNamed(QByteArrayView name)
{
    thread_local QByteArray lastName;
    thread_local const values::CharsetProperties* last = nullptr;
    if (name != lastName || !last) {
        lastName = name.toByteArray();
        last = values::FindCharset(QString::fromLatin1(name));
    }
    return last;
}

// The bytes by which the server writes each character of set it converts into it, for the names a
// writer puts into a client's text: the forms it converts to (never a second form), of one and
// two bytes, and of three for the EUC sets' 0x8F plane.
const QHash<char32_t, QByteArray>& FormsOf(const values::CharsetProperties* set)
{
    static QMutex mutex;
    static QHash<const values::CharsetProperties*, std::shared_ptr<QHash<char32_t, QByteArray>>> cache;
    QMutexLocker lock(&mutex);
    auto& forms = cache[set];
    if (forms)
        return *forms;
    forms = std::make_shared<QHash<char32_t, QByteArray>>();
    const auto take = [&](const QByteArray& bytes) {
        values::TextDecoding decoding;
        const QList<uint> text = values::DecodeText(set, bytes, &decoding).toUcs4();
        if (text.size() == 1 && text[0] != 0xFFFD && !decoding.noCharacter && !decoding.inexact && !forms->contains(text[0]))
            forms->insert(text[0], bytes);
    };
    for (int b = 0; b < 0x100; ++b)
        take(QByteArray(1, char(b)));
    if (set->maxBytes >= 2)
        for (int lead = 0x80; lead < 0x100; ++lead)
            for (int trail = 0x21; trail < 0x100; ++trail)
                take(QByteArray(1, char(lead)) + char(trail));
    if (set->maxBytes >= 3 && (qstrcmp(set->name, "ujis") == 0 || qstrcmp(set->name, "eucjpms") == 0))
        for (int second = 0xA1; second < 0xFF; ++second)
            for (int third = 0xA1; third < 0xFF; ++third)
                take(QByteArray(1, char(0x8F)) + char(second) + char(third));
    return *forms;
}

// The bytes of one character in set, or empty when it has none there.
QByteArray Encoded(char32_t c, QByteArrayView set)
{
    if (c < 0x80)
        return QByteArray(1, char(c));
    // A binary client sends a name's UTF-8 as it is.
    if (IsUtf8Set(set) || set == "binary") {
        if (set == "utf8mb3" || set == "utf8")
            if (c > 0xFFFF)
                return {};
        return QString::fromUcs4(&c, 1).toUtf8();
    }
    const values::CharsetProperties* properties = SetNamed(set);
    if (!properties || properties->minBytes > 1)
        return {};
    return FormsOf(properties).value(c);
}

} // namespace

QByteArray ClientSetName(QByteArrayView charset)
{
    const QByteArray name = charset.trimmed().toByteArray().toLower();
    return name.isEmpty() ? QByteArray("utf8") : name;
}

QString WhyNoClientSet(QByteArrayView charset)
{
    const QByteArray name = ClientSetName(charset);
    const values::CharsetProperties* set = values::FindCharset(QString::fromLatin1(name));
    if (!set)
        return QStringLiteral("names character set %1, which no server knows").arg(QString::fromLatin1(name));
    if (set->minBytes > 1)
        return QStringLiteral("names client character set %1, which no client takes").arg(QString::fromLatin1(name));
    return {};
}

bool SplitsOnlyAsCharacters(QByteArrayView charset)
{
    for (const char* name : {"big5", "cp932", "gbk", "gb18030", "sjis"})
        if (charset.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int CharacterBytesAt(QByteArrayView charset, QByteArrayView text, qsizetype at)
{
    const auto in = [&](qsizetype i, int low, int high) { return i < text.size() && uchar(text[i]) >= low && uchar(text[i]) <= high; };
    if (charset == "sjis" || charset == "cp932")
        return (in(at, 0x81, 0x9F) || in(at, 0xE0, 0xFC)) && (in(at + 1, 0x40, 0x7E) || in(at + 1, 0x80, 0xFC)) ? 2 : 1;
    if (charset == "big5")
        return in(at, 0xA1, 0xF9) && (in(at + 1, 0x40, 0x7E) || in(at + 1, 0xA1, 0xFE)) ? 2 : 1;
    if (!in(at, 0x81, 0xFE))
        return 1;
    if (in(at + 1, 0x40, 0x7E) || in(at + 1, 0x80, 0xFE))
        return 2;
    return charset == "gb18030" && in(at + 1, 0x30, 0x39) && in(at + 2, 0x81, 0xFE) && in(at + 3, 0x30, 0x39) ? 4 : 1;
}

QString FromBytes(QByteArrayView bytes, QByteArrayView charset, const sqllex::Mode* mode)
{
    const QByteArray set = ClientSetName(charset);
    const bool whole = SplitsOnlyAsCharacters(set);
    const auto width = [&](qsizetype at) { return whole ? CharacterBytesAt(set, bytes, at) : 1; };
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    const auto put = [&](qsizetype at, int count) {
        for (int k = 0; k < count; ++k) {
            const uchar b = uchar(bytes[at + k]);
            *out++ = QChar(char16_t(count == 1 && b < 0x80 ? b : kByteBase + b));
        }
    };
    // Inside a string the server takes the one byte after a backslash escape alone, whatever
    // character it begins; so the strings are found as the server finds them.
    QList<sqllex::Token> strings;
    if (mode && mode->backslashEscapes) {
        const QString latin = QString::fromLatin1(bytes.data(), bytes.size());
        sqllex::Lexer lex(latin, sqllex::Characters::Bytes(set), *mode);
        for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next())
            if (t.kind == sqllex::Token::String)
                strings.append(t);
    }
    qsizetype next = 0;  // the next string
    for (qsizetype i = 0; i < bytes.size();) {
        while (next < strings.size() && strings[next].end <= i)
            ++next;
        const bool inString = next < strings.size() && strings[next].start < i && i < strings[next].end - 1;
        if (inString && bytes[i] == '\\' && i + 1 < strings[next].end - 1) {
            put(i, 1);
            put(i + 1, 1);
            i += 2;
            continue;
        }
        const int count = int(std::min<qsizetype>(width(i), bytes.size() - i));
        put(i, count);
        i += count;
    }
    return text;
}

QByteArray ToBytes(QStringView text, QByteArrayView charset, QString* why)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 && !IsByte(c)) {
            *why = QStringLiteral("holds %1, a character put into its text as no byte of its client's character set %2")
                       .arg(QString(c), QString::fromLatin1(ClientSetName(charset)));
            return {};
        }
        out.append(char(c.unicode() < 0x80 ? c.unicode() : c.unicode() - kByteBase));
    }
    return out;
}

QString Shown(QStringView text, QByteArrayView charset)
{
    // Each run of byte text read in the set; any other character (a stand-in, in a reason) as it is.
    const QString set = QString::fromLatin1(ClientSetName(charset));
    QString shown;
    QByteArray run;
    for (const QChar c : text) {
        if (c.unicode() < 0x80 || IsByte(c)) {
            run.append(char(c.unicode() < 0x80 ? c.unicode() : c.unicode() - kByteBase));
            continue;
        }
        shown += values::CharsetText(set, run) + c;
        run.clear();
    }
    return shown + values::CharsetText(set, run);
}

QByteArray NameBytes(const QString& name, QByteArrayView charset, QString* why)
{
    const QByteArray set = ClientSetName(charset);
    QByteArray out;
    out.reserve(name.size());
    for (const char32_t code : name.toUcs4()) {
        const QByteArray form = Encoded(code, set);
        if (form.isEmpty()) {
            *why = QStringLiteral("names %1, which its client's character set %2 has no character for")
                       .arg(QString::fromUcs4(&code, 1), QString::fromLatin1(set));
            return {};
        }
        out.append(form);
    }
    return out;
}

QString NameIn(const QString& name, QByteArrayView charset, QString* why)
{
    const QByteArray bytes = NameBytes(name, charset, why);
    return bytes.isEmpty() && !name.isEmpty() ? QString() : FromBytes(bytes, charset, nullptr);
}

QByteArray LiteralValue(QByteArrayView text, qsizetype start, qsizetype end, bool backslashEscapes,
                        const CharacterWidths& widths)
{
    QByteArray out;
    const char quote = text[start];
    --end;
    for (qsizetype i = start + 1; i < end; ++i) {
        const int width = widths ? widths(i) : 1;
        const char c = text[i];
        if (width > 1) {
            out.append(text.sliced(i, width));
            i += width - 1;
        } else if (c == '\\' && backslashEscapes && i + 1 < end) {
            const char e = text[++i];
            switch (e) {
            case '0': out.append('\0'); break;
            case 'b': out.append('\b'); break;
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            case 'Z': out.append('\x1a'); break;
            case '%': case '_': out.append('\\').append(e); break;
            default: out.append(e); break;
            }
        } else if (c == quote && i + 1 < end && text[i + 1] == c) {
            out.append(c);
            ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

bool IsIntroducer(QStringView word)
{
    return word.startsWith(QLatin1Char('_')) && values::FindCharset(word.mid(1).toString().toLower()) != nullptr;
}

namespace {

// The stand-ins of masked strings are characters of their own, apart from ASCII and the bytes of
// byte text: the i-th masked string is made of U+F700 + i.
constexpr char16_t kMaskBase = 0xF700;
constexpr qsizetype kMaxMasked = 0x100;

// True where the string token of text, read as mode reads it, ends where a reading that takes the
// backslash for an escape ends it too.
bool EndsAlikeWithEscapes(QStringView token, const sqllex::Characters& characters, sqllex::Mode mode)
{
    mode.backslashEscapes = true;
    const sqllex::Token alone = sqllex::Lexer(token, characters, mode).Next();
    return alone.kind == sqllex::Token::String && alone.end == token.size();
}

} // namespace

MaskedText MaskBackslashStrings(const QString& text, const sqllex::Characters& characters, sqllex::Mode mode, QString* why)
{
    why->clear();
    MaskedText masked{text, {}};
    if (mode.backslashEscapes || !text.contains(QLatin1Char('\\')))
        return masked;
    sqllex::Lexer lex(text, characters, mode);
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next()) {
        const QStringView token = QStringView(text).mid(t.start, t.end - t.start);
        if (t.kind != sqllex::Token::String || !token.contains(QLatin1Char('\\')) || EndsAlikeWithEscapes(token, characters, mode))
            continue;
        if (masked.strings.size() == kMaxMasked) {
            *why = QStringLiteral("holds more than %1 strings with a backslash under NO_BACKSLASH_ESCAPES").arg(kMaxMasked);
            return {};
        }
        const QChar standIn(char16_t(kMaskBase + masked.strings.size()));
        masked.strings.append(token.toString());
        for (qsizetype i = t.start + 1; i < t.end - 1; ++i)
            masked.text[i] = standIn;
    }
    return masked;
}

QString Unmasked(QString text, const QStringList& strings)
{
    for (qsizetype i = 0; i < strings.size(); ++i) {
        const QString& string = strings[i];
        const QString standIn = string.front() + QString(string.size() - 2, QChar(char16_t(kMaskBase + i))) + string.back();
        text.replace(standIn, string);
    }
    return text;
}

namespace {

// ---- UTF-8 text of a client's statement -------------------------------------------------------

// The character set of a connection collation; empty for an empty collation.
QByteArray SetOfCollation(const QByteArray& collation)
{
    if (collation.isEmpty() || collation == "binary")
        return collation;
    return ClientSetName(collation.left(collation.indexOf('_')));
}

// The collation a set's strings take where nothing names one (the set's default), the same on
// MariaDB 10.11 and MySQL 8 and later; empty for utf8mb4, whose default the two servers differ on.
QByteArray DefaultCollation(const QByteArray& set)
{
    if (set == "binary")
        return set;
    if (set == "utf8mb4")
        return {};
    static const QHash<QByteArray, QByteArray> kSuffixes{
        {"big5", "chinese_ci"},   {"gb2312", "chinese_ci"},  {"gbk", "chinese_ci"},    {"gb18030", "chinese_ci"},
        {"dec8", "swedish_ci"},   {"swe7", "swedish_ci"},    {"latin1", "swedish_ci"}, {"hp8", "english_ci"},
        {"ujis", "japanese_ci"},  {"sjis", "japanese_ci"},   {"cp932", "japanese_ci"}, {"eucjpms", "japanese_ci"},
        {"tis620", "thai_ci"},    {"euckr", "korean_ci"},    {"latin5", "turkish_ci"},
    };
    const QByteArray name = IsUtf8Set(set) ? QByteArray("utf8mb3") : set;
    return name + '_' + kSuffixes.value(name, "general_ci");
}

// A collation's name as both servers take it: utf8_ is utf8mb3_.
QByteArray CollationName(QByteArray collation)
{
    collation = collation.trimmed().toLower();
    if (collation.startsWith("utf8_"))
        collation.insert(4, "mb3");
    return collation;
}

// bytes of set read as the server reads them; *valid false where a sequence has no character there.
// A binary client's names and comments are UTF-8 to the server.
QString Decoded(QByteArrayView set, QByteArrayView bytes, bool* valid)
{
    if (set == "binary") {
        const QString text = QString::fromUtf8(bytes);
        *valid = text.toUtf8() == bytes;
        return text;
    }
    values::TextDecoding decoding;
    const QString text = values::DecodeText(SetNamed(set), bytes, &decoding);
    *valid = !decoding.noCharacter;
    return text;
}

// True where bytes are a well-formed string of set, which a server takes as _set X'..' (it refuses
// any other with ERROR 1300), whether or not it has a character for each.
bool WellFormed(QByteArrayView set, QByteArrayView bytes)
{
    if (set == "binary")
        return true;
    values::TextDecoding decoding;
    values::DecodeText(SetNamed(set), bytes, &decoding);
    return !decoding.notKept;
}

// The bytes the server gives text (utf8mb4 from the client) in the connection's set: "?" for a
// character the set has none for, as its conversion writes. False for a set whose conversion is not
// known here (one of several bytes a character at least).
bool InConnectionSet(const QString& text, QByteArrayView set, QByteArray* out)
{
    out->clear();
    if (set == "binary" || set == "utf8mb4") {
        *out = text.toUtf8();
        return true;
    }
    if (IsUtf8Set(set)) {
        for (const char32_t code : text.toUcs4())
            out->append(code > 0xFFFF ? QByteArray("?") : QString::fromUcs4(&code, 1).toUtf8());
        return true;
    }
    // Every character by the server's own conversion, ASCII too: sjis writes U+005C as 0x815F.
    const values::CharsetProperties* properties = SetNamed(set);
    if (!properties || properties->minBytes > 1)
        return false;
    const QHash<char32_t, QByteArray>& forms = FormsOf(properties);
    for (const char32_t code : text.toUcs4())
        out->append(forms.value(code, QByteArray("?")));
    return true;
}

// A string as mode reads text in it, quoted anew: quotes doubled, and where mode takes escapes a
// backslash, a carriage return and a NUL escaped; empty where mode takes none and text holds one of
// them, which no quoted form then keeps from the client or from a reader of the other mode.
QString Requoted(const QString& text, sqllex::Mode mode)
{
    QString out(QLatin1Char('\''));
    for (const QChar c : text) {
        if (c == QLatin1Char('\'')) {
            out += QStringLiteral("''");
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('\r') || c.unicode() == 0) {
            if (!mode.backslashEscapes)
                return {};
            out += c == QLatin1Char('\\')   ? QStringLiteral("\\\\")
                   : c == QLatin1Char('\r') ? QStringLiteral("\\r")
                                            : QStringLiteral("\\0");
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('\'');
}

// Where a string stands in its statement, as far as what may stand in its place goes.
enum class Place {
    Expression,  // any expression: a literal of bytes with COLLATE too
    Literal,     // a literal only (SIGNAL's condition items): a literal of bytes without COLLATE
    Alias,       // AS 'name': the name it gives
    Unknown,     // only its own quoted form, or a place not known here
};

bool IsWord(QStringView word, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; });
}

class Utf8Writer {
  public:
    Utf8Writer(QByteArrayView bytes, QByteArrayView charset, QByteArrayView collation, sqllex::Mode mode, bool mariaDbSource)
        : m_bytes(bytes), m_client(ClientSetName(charset)), m_collation(collation.trimmed().toByteArray().toLower()),
          m_mode(mode), m_mariaDbSource(mariaDbSource), m_latin(QString::fromLatin1(bytes.data(), bytes.size())),
          m_chars(sqllex::Characters::Bytes(m_client))
    {
        m_connection = m_collation.isEmpty() ? m_client : SetOfCollation(m_collation);
        // The server takes such a string's bytes as they are, in the connection's set: of a client of
        // that set, of a binary client or into a binary connection.
        m_raw = m_client == m_connection || (IsUtf8Set(m_client) && IsUtf8Set(m_connection) && m_client != "utf8mb4"
                                             && m_connection != "utf8mb4")
            || m_client == "binary" || m_connection == "binary";
        // A string's and a comment's characters are the ones the lexer reads them in.
        m_widths = [this](qsizetype at) { return m_chars.At(m_latin, at).length; };
    }

    QByteArray Write(QString* why);

  private:
    QByteArrayView Piece(const sqllex::Token& t) const { return m_bytes.sliced(t.start, t.end - t.start); }
    QStringView Latin(const sqllex::Token& t) const { return QStringView(m_latin).mid(t.start, t.end - t.start); }
    bool Gap(qsizetype from, qsizetype to, QString* why);
    bool Name(qsizetype i, QString* why);
    bool String(qsizetype i, QString* why);
    Place PlaceOf(qsizetype i) const;
    bool Since(qsizetype i, std::initializer_list<const char*> words) const;
    // The typed string token i as UTF-8 text, where that text is the same one string in the writer's
    // text for every client and gives *value as its bytes; empty where it cannot.
    QString Typed(qsizetype i, QByteArray* value) const;
    // The collation of a plain string in the source's session.
    QByteArray PlainCollation() const { return m_collation.isEmpty() ? DefaultCollation(m_connection) : CollationName(m_collation); }

    QByteArrayView m_bytes;
    QByteArray m_client;
    QByteArray m_collation;
    QByteArray m_connection;
    bool m_raw = false;
    sqllex::Mode m_mode;
    bool m_mariaDbSource;
    QString m_latin;
    sqllex::Characters m_chars;
    CharacterWidths m_widths;
    QList<sqllex::Token> m_tokens;
    QString m_out;
};

QByteArray Utf8Writer::Write(QString* why)
{
    sqllex::Lexer lex(m_latin, m_chars, m_mode);
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next()) {
        if (t.kind == sqllex::Token::Broken) {
            *why = sqllex::WhyNotRead(m_latin, -1, lex.WhyUnclassed(), {});
            return {};
        }
        m_tokens.append(t);
    }
    qsizetype copied = 0;
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const sqllex::Token& t = m_tokens[i];
        if (!Gap(copied, t.start, why))
            return {};
        copied = t.end;
        const bool ok = t.kind == sqllex::Token::String ? String(i, why)
            : t.kind == sqllex::Token::Symbol          ? (m_out += Latin(t), true)
                                                       : Name(i, why);
        if (!ok)
            return {};
    }
    if (!Gap(copied, m_bytes.size(), why))
        return {};
    return m_out.toUtf8();
}

bool Utf8Writer::Gap(qsizetype from, qsizetype to, QString* why)
{
    // Blanks and comments: a carriage return is a blank to the server, and a blank keeps a line
    // comment going where a line end would end it. Characters above ASCII go as their characters; one
    // the set reads as an ASCII character would change where a comment ends, or put a backslash
    // where a client looks for its commands.
    const auto ascii = [&](qsizetype at) { return uchar(m_bytes[at]) < 0x80 && m_widths(at) == 1; };
    for (qsizetype at = from; at < to;) {
        // A blank of the set (latin1's 0xA0) is a blank to the server: as its character U+00A0 it
        // would be part of a name to a utf8mb4 reader, and a "--" before it no comment's start.
        if (!ascii(at) && m_chars.IsBlank(m_latin, at)) {
            m_out += QLatin1Char(' ');
            at += m_widths(at);
            continue;
        }
        if (ascii(at)) {
            m_out += m_bytes[at] == '\r' ? QLatin1Char(' ') : QLatin1Char(m_bytes[at]);
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < to && !ascii(end) && !m_chars.IsBlank(m_latin, end))
            end += m_widths(end);
        end = std::min(end, to);
        bool valid = false;
        const QString text = Decoded(m_client, m_bytes.sliced(at, end - at), &valid);
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
            *why = QStringLiteral("holds a comment with a character that its client's character set %1 reads as an ASCII one")
                       .arg(QString::fromLatin1(m_client));
            return false;
        }
        m_out += text;
        at = end;
    }
    return true;
}

bool Utf8Writer::Name(qsizetype i, QString* why)
{
    const sqllex::Token& t = m_tokens[i];
    bool valid = false;
    if (t.kind == sqllex::Token::Identifier) {
        const QByteArray quote(1, m_bytes[t.start]);
        const QString name = Decoded(m_client, Piece(t).sliced(1, t.end - t.start - 2), &valid)
                                 .replace(QString(2, QLatin1Char(quote[0])), QString(QLatin1Char(quote[0])));
        if (!valid || name.contains(QLatin1Char('\r')) || name.contains(QChar(0))) {
            *why = !valid ? QStringLiteral("holds a name whose bytes its client's character set %1 has no character for")
                                .arg(QString::fromLatin1(m_client))
                          : QStringLiteral("holds a name with a carriage return, which a client drops before a line end");
            return false;
        }
        // As typed where that reads as the one name, else quoted anew.
        const QString typed = Decoded(m_client, Piece(t), &valid);
        const sqllex::Token alone = sqllex::Lexer(typed, sqllex::Characters::Unicode(), m_mode).Next();
        m_out += alone.kind == sqllex::Token::Identifier && alone.end == typed.size() ? typed : QuoteIdentifier(name);
        return true;
    }
    // A word or a variable: a server never reads a keyword with a character above ASCII. "\N" is
    // NULL, which every client passes.
    if (Latin(t) == QLatin1String("\\N")) {
        m_out += Latin(t);
        return true;
    }
    const QString word = Decoded(m_client, Piece(t), &valid);
    const bool plain = std::all_of(word.cbegin(), word.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$'
            || u == '@' || u == '.';
    });
    if (!valid || !plain || word.contains(QChar(0xFFFD))) {
        *why = QStringLiteral("holds the name %1, whose bytes its client's character set %2 reads otherwise than as one name")
                   .arg(word, QString::fromLatin1(m_client));
        return false;
    }
    m_out += word;
    return true;
}

bool Utf8Writer::Since(qsizetype i, std::initializer_list<const char*> words) const
{
    // The statement a token stands in began at the nearest word of words before it, where no ";"
    // came between.
    for (qsizetype k = i - 1; k >= 0; --k) {
        const sqllex::Token& t = m_tokens[k];
        if (t.kind == sqllex::Token::Symbol && m_bytes[t.start] == ';')
            return false;
        if (t.kind == sqllex::Token::Word && IsWord(Latin(t), words))
            return true;
    }
    return false;
}

Place Utf8Writer::PlaceOf(qsizetype i) const
{
    if (i == 0)
        return Place::Unknown;
    const sqllex::Token& before = m_tokens[i - 1];
    const QStringView word = Latin(before);
    if (before.kind == sqllex::Token::Word) {
        if (IsWord(word, {"as"}))
            return Place::Alias;
        if (IsWord(word, {"default"}))
            return Since(i, {"declare"}) ? Place::Expression : Place::Unknown;
        if (IsWord(word, {"select", "when", "then", "else", "elseif", "if", "case", "and", "or", "xor", "not", "like", "regexp",
                          "rlike", "between", "div", "mod", "binary", "interval", "distinct", "return", "escape", "until", "while",
                          "where", "having", "on", "by", "do", "leading", "trailing", "both", "from"}))
            return Place::Expression;
        return Place::Unknown;
    }
    if (before.kind != sqllex::Token::Symbol)
        return Place::Unknown;
    const char symbol = m_bytes[before.start];
    if (symbol == '(' || symbol == ',') {
        // Inside the parenthesis of a type's members or of a table function's paths only a quoted
        // string stands.
        qsizetype depth = 0;
        for (qsizetype k = i - 1; k >= 0; --k) {
            const sqllex::Token& t = m_tokens[k];
            if (t.kind != sqllex::Token::Symbol)
                continue;
            const char c = m_bytes[t.start];
            if (c == ')')
                ++depth;
            else if (c == '(' && depth-- == 0)
                return k > 0 && m_tokens[k - 1].kind == sqllex::Token::Word
                        && IsWord(Latin(m_tokens[k - 1]), {"enum", "set", "json_table", "columns"})
                    ? Place::Unknown
                    : Place::Expression;
        }
        // A list outside parentheses: of a select or of SET.
        return Place::Expression;
    }
    if (QByteArrayView("=<>!+-*/%|&^~").contains(symbol) || (symbol == ':' && before.end - before.start == 2)) {
        const bool item = symbol == '=' && i > 1 && m_tokens[i - 2].kind == sqllex::Token::Word
            && IsWord(Latin(m_tokens[i - 2]), {"class_origin", "subclass_origin", "constraint_catalog", "constraint_schema",
                                               "constraint_name", "catalog_name", "schema_name", "table_name", "column_name",
                                               "cursor_name", "message_text", "mysql_errno"});
        return item && Since(i, {"signal", "resignal"}) ? Place::Literal : Place::Expression;
    }
    return Place::Unknown;
}

QString Utf8Writer::Typed(qsizetype i, QByteArray* value) const
{
    const sqllex::Token& t = m_tokens[i];
    bool valid = false;
    const QString typed = Decoded(m_client, Piece(t), &valid);
    // A backslash right before a line break is read otherwise by the mariadb client with
    // --binary-mode: the string is written anew, its backslash escaped.
    if (!valid || typed.contains(QLatin1Char('\r')) || typed.contains(QChar(0)) || typed.contains(QLatin1String("\\\n")))
        return {};
    // One string in the writer's text, in the mode it is read in, and, where that mode takes no
    // escape, in a reading that does (a client that has not followed the mode).
    const sqllex::Token alone = sqllex::Lexer(typed, sqllex::Characters::Unicode(), m_mode).Next();
    if (alone.kind != sqllex::Token::String || alone.end != typed.size())
        return {};
    if (!m_mode.backslashEscapes && !EndsAlikeWithEscapes(typed, sqllex::Characters::Unicode(), m_mode))
        return {};
    const QByteArray utf8 = typed.toUtf8();
    *value = LiteralValue(utf8, 0, utf8.size(), m_mode.backslashEscapes);
    return typed;
}

bool Utf8Writer::String(qsizetype i, QString* why)
{
    const sqllex::Token& t = m_tokens[i];
    const sqllex::Token* before = i > 0 ? &m_tokens[i - 1] : nullptr;
    const bool adjacent = before && before->end == t.start;
    const QStringView beforeWord = before && before->kind == sqllex::Token::Word ? Latin(*before) : QStringView();
    const bool joined = (before && before->kind == sqllex::Token::String)
        || (i + 1 < m_tokens.size() && m_tokens[i + 1].kind == sqllex::Token::String);
    const QByteArray value = LiteralValue(m_bytes, t.start, t.end, m_mode.backslashEscapes, m_widths);
    QByteArray typedValue;
    const QString typed = Typed(i, &typedValue);
    const auto cannot = [&](const QString& reason) {
        *why = reason;
        return false;
    };
    // X'..', B'..' and @'name' are no strings; a hex or bit literal is ASCII or nothing a server took.
    if (adjacent && ((before->kind == sqllex::Token::Word && IsWord(beforeWord, {"x", "b"}))
                     || (before->kind == sqllex::Token::Symbol && m_bytes[before->start] == '@'))) {
        if (!typed.isEmpty() && std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
            m_out += typed;
            return true;
        }
        return cannot(QStringLiteral("holds a quoted name or hexadecimal literal that cannot be written as its characters"));
    }
    // _set'...': its bytes as they are, in that set.
    if (!beforeWord.isEmpty() && IsIntroducer(beforeWord)) {
        if (!typed.isEmpty() && typedValue == value) {
            m_out += typed;
            return true;
        }
        const QByteArray set = beforeWord.mid(1).toLatin1().toLower();
        const QString text = QString::fromUtf8(value);
        // utf8mb3 has no character of four bytes.
        if (IsUtf8Set(set) && text.toUtf8() == value && (set == "utf8mb4" || text.size() == text.toUcs4().size())) {
            const QString requoted = Requoted(text, m_mode);
            if (!requoted.isEmpty()) {
                m_out += requoted;
                return true;
            }
        }
        if (joined)
            return cannot(QStringLiteral("holds a string of another character set that stands beside another string, "
                                         "which cannot be written as its bytes"));
        m_out += QLatin1Char(' ') + HexLiteral(value);
        return true;
    }
    // N'...': the client's text in the national set, utf8mb3.
    const bool national = adjacent && IsWord(beforeWord, {"n"});
    const QByteArray set = national ? QByteArray("utf8mb3") : m_connection;
    // Both servers take a national literal's bytes as they come, whatever the client's set.
    const bool raw = national || m_raw;
    const Place place = national ? Place::Literal : PlaceOf(i);
    bool valid = false;
    if (place == Place::Alias) {
        // The name it gives, in the server's UTF-8.
        const QString name = Decoded(m_client, value, &valid);
        if (!typed.isEmpty() && QString::fromUtf8(typedValue) == name) {
            m_out += typed;
            return true;
        }
        if (!valid || name.contains(QLatin1Char('\r')) || name.contains(QChar(0)))
            return cannot(QStringLiteral("holds a string alias that cannot be written as the name it gives"));
        m_out += QuoteIdentifier(name);
        return true;
    }
    // What the string was on the source: its bytes as they are, or its text in the connection's set.
    const QString natural = raw ? Decoded(set, value, &valid) : Decoded(m_client, value, &valid);
    // A MySQL server converts a plain string into the connection's set whatever it holds; a MariaDB
    // server takes one of ASCII alone as it is. Text of ASCII stands only where both give the bytes
    // (not sjis's backslash, which MySQL converts to 0x815F).
    const auto givesValue = [&](const QString& text) {
        QByteArray bytes;
        const bool converted = InConnectionSet(text, set, &bytes);
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii && converted && bytes != text.toLatin1())
            return false;
        return raw ? converted && bytes == value : valid && text == natural;
    };
    if (!typed.isEmpty() && givesValue(QString::fromUtf8(typedValue))) {
        m_out += typed;
        return true;
    }
    if (const QString requoted = Requoted(natural, m_mode); !requoted.isEmpty() && givesValue(natural)) {
        m_out += requoted;
        return true;
    }
    // Its bytes in its set: as the source's server converted them (a MariaDB server takes text of
    // ASCII alone as it is).
    QByteArray bytes = value;
    const bool asciiKept =
        m_mariaDbSource && std::all_of(natural.cbegin(), natural.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!raw && valid && asciiKept)
        bytes = natural.toLatin1();
    else if (!raw && (!valid || !InConnectionSet(natural, set, &bytes)))
        return cannot(QStringLiteral("holds a string whose bytes cannot be written in its connection's character set %1")
                          .arg(QString::fromLatin1(set)));
    if (!WellFormed(set, bytes))
        return cannot(QStringLiteral("holds a string whose bytes are no characters of %1, which a server refuses as such a "
                                     "literal")
                          .arg(QString::fromLatin1(set)));
    if (joined)
        return cannot(QStringLiteral("holds a string that stands beside another string and cannot be written as its bytes"));
    // A plain string is of the connection's collation and may take another operand's (coercible);
    // _set X'..' is of the set's default collation, as coercible, and with COLLATE it would not be.
    if (place == Place::Expression && !national && DefaultCollation(set) != PlainCollation())
        return cannot(QStringLiteral("holds a string that can be written only as its bytes, of %1's default collation, "
                                     "where the source's plain string was of its connection's collation %2")
                          .arg(QString::fromLatin1(set), QString::fromLatin1(PlainCollation())));
    if (place == Place::Unknown)
        return cannot(QStringLiteral("holds a string that would have to be written as its bytes where only a quoted string "
                                     "stands"));
    if (national)
        m_out.chop(before->end - before->start);
    const QString literal =
        QStringLiteral("_%1 %2").arg(QString::fromLatin1(set == "utf8" ? QByteArray("utf8mb3") : set), HexLiteral(bytes));
    if (!m_out.isEmpty() && !m_out.back().isSpace() && m_out.back() != QLatin1Char('('))
        m_out += QLatin1Char(' ');
    m_out += literal;
    return true;
}

} // namespace

namespace {

// ---- The written text read back ---------------------------------------------------------------

// One thing a server reads in a statement: a token, or a string with what makes it one value (an
// introducer before it, N, X or B right before its quote, COLLATE and a name after it), or a
// string alias or user variable's quoted name, read as the name it gives.
struct Item {
    sqllex::Token::Kind kind = sqllex::Token::End;
    QString text;           // a token's characters; a quoted name's name; a string's as typed, for a reason
    QByteArray charset;     // a string's: the set, collation, coercibility and bytes it has
    QByteArray collation;
    int coercibility = 4;
    QByteArray bytes;         // as a MySQL server gives them
    QByteArray bytesMariaDb;  // as a MariaDB server gives them (it takes a plain string of ASCII as it is)
    bool wellFormed = true;   // bytes a server takes in charset (else it refuses the literal)
    bool literalOnly = false; // a string where only a literal stands: a SIGNAL's condition item
};

// True where what follows items is a SIGNAL's or RESIGNAL's condition item's value.
bool ConditionItem(const QList<Item>& items)
{
    const qsizetype n = items.size();
    if (n < 2 || items[n - 1].kind != sqllex::Token::Symbol || items[n - 1].text != QLatin1String("=")
        || items[n - 2].kind != sqllex::Token::Word
        || !IsWord(items[n - 2].text, {"class_origin", "subclass_origin", "constraint_catalog", "constraint_schema",
                                       "constraint_name", "catalog_name", "schema_name", "table_name", "column_name",
                                       "cursor_name", "message_text", "mysql_errno"}))
        return false;
    for (qsizetype k = n - 3; k >= 0; --k) {
        if (items[k].kind == sqllex::Token::Symbol && items[k].text == QLatin1String(";"))
            return false;
        if (items[k].kind == sqllex::Token::Word && IsWord(items[k].text, {"signal", "resignal"}))
            return true;
    }
    return false;
}

// A statement as a server reads it: text (byte text of a client's set as Latin-1, or Unicode),
// its tokens, and the session it is read in.
class ItemReader {
  public:
    ItemReader(QStringView text, bool byteText, QByteArray readSet, const sqllex::Characters& chars, sqllex::Mode mode, QByteArray connection,
               QByteArray collation, sqllex::Reading reading)
        : m_text(text), m_unicodeText(!byteText),
          m_readSet(std::move(readSet)), m_chars(chars), m_mode(mode), m_connection(std::move(connection)),
          m_collation(std::move(collation)), m_reading(reading)
    {
    }

    // The items, or false where the text does not read as tokens (DoubtAt: where an executable
    // comment in doubt stopped it, else -1).
    bool Read(QList<Item>* items);
    qsizetype DoubtAt() const { return m_doubtAt; }
    // Why it does not read as reader reads it, where Read gave false.
    QString WhyNotRead(const sqllex::CommentServer& reader) const { return sqllex::WhyNotRead(m_text, m_doubtAt, m_broken, reader); }

  private:
    // The bytes of text[from, to) as the client sent them.
    QByteArray Bytes(qsizetype from, qsizetype to) const
    {
        const QStringView piece = m_text.mid(from, to - from);
        return m_unicodeText ? piece.toUtf8() : piece.toLatin1();
    }
    QString Unicode(qsizetype from, qsizetype to) const
    {
        const QStringView piece = m_text.mid(from, to - from);
        // A word of ASCII is its characters in every client's set.
        if (m_unicodeText || std::all_of(piece.cbegin(), piece.cend(), [](QChar c) { return c.unicode() < 0x80; }))
            return piece.toString();
        bool valid = false;
        return Decoded(m_readSet, Bytes(from, to), &valid);
    }
    QStringView Word(const sqllex::Token& t) const { return m_text.mid(t.start, t.end - t.start); }
    bool IsWordToken(qsizetype i, std::initializer_list<const char*> words) const
    {
        return i < m_tokens.size() && m_tokens[i].kind == sqllex::Token::Word && IsWord(Word(m_tokens[i]), words);
    }
    QByteArray Value(const sqllex::Token& t) const;
    QString Name(const sqllex::Token& t) const;
    Item StringItem(qsizetype* i);

    QStringView m_text;
    bool m_unicodeText;  // text of Unicode (read as utf8mb4), else byte text of m_readSet
    QByteArray m_readSet;
    sqllex::Characters m_chars;
    sqllex::Mode m_mode;
    QByteArray m_connection;
    QByteArray m_collation;
    sqllex::Reading m_reading;
    qsizetype m_doubtAt = -1;
    QString m_broken;
    QList<sqllex::Token> m_tokens;
};

QByteArray ItemReader::Value(const sqllex::Token& t) const
{
    const QByteArray bytes = Bytes(t.start, t.end);
    if (m_unicodeText)
        return LiteralValue(bytes, 0, bytes.size(), m_mode.backslashEscapes);
    // Byte text: one QChar a byte, each character of several bytes whole.
    const QString latin = QString::fromLatin1(bytes);
    return LiteralValue(bytes, 0, bytes.size(), m_mode.backslashEscapes,
                        [&](qsizetype at) { return m_chars.At(latin, at).length; });
}

QString ItemReader::Name(const sqllex::Token& t) const
{
    const QChar quote = m_text[t.start];
    QByteArray bytes = Bytes(t.start + 1, t.end - 1);
    bytes.replace(QByteArray(2, char(quote.unicode())), QByteArray(1, char(quote.unicode())));
    bool valid = false;
    return m_unicodeText ? QString::fromUtf8(bytes) : Decoded(m_readSet, bytes, &valid);
}

Item ItemReader::StringItem(qsizetype* i)
{
    Item item;
    item.kind = sqllex::Token::String;
    qsizetype at = *i;
    QByteArray introducer;
    if (m_tokens[at].kind == sqllex::Token::Word && IsIntroducer(Word(m_tokens[at]))) {
        introducer = ClientSetName(Word(m_tokens[at]).mid(1).toLatin1());
        if (introducer == "utf8")
            introducer = "utf8mb3";
        ++at;
    }
    char prefix = 0;
    if (m_tokens[at].kind == sqllex::Token::Word) {
        prefix = char(Word(m_tokens[at])[0].toLower().unicode());
        ++at;
    }
    const sqllex::Token& t = m_tokens[at];
    item.text = m_text.mid(m_tokens[*i].start, t.end - m_tokens[*i].start).toString();
    const QByteArray value = Value(t);
    if (prefix == 'x' || prefix == 'b') {
        // A hexadecimal or bit literal: of binary, or of its introducer's set.
        QByteArray bits = value;
        if (prefix == 'x')
            bits = QByteArray::fromHex(value);
        item.charset = introducer.isEmpty() ? QByteArray("binary") : introducer;
        item.bytes = bits;
    } else if (!introducer.isEmpty()) {
        item.charset = introducer;
        item.bytes = value;
    } else if (prefix == 'n') {
        item.charset = "utf8mb3";
        item.bytes = value;
    } else {
        // A plain string: in the connection's set, converted there from the client's unless the
        // server takes its bytes as they are.
        item.charset = m_connection;
        item.collation = m_collation.isEmpty() ? DefaultCollation(m_connection) : CollationName(m_collation);
        const bool raw = m_readSet == m_connection || m_readSet == "binary" || m_connection == "binary"
            || (IsUtf8Set(m_readSet) && IsUtf8Set(m_connection) && m_readSet != "utf8mb4" && m_connection != "utf8mb4");
        bool valid = true;
        const QString text = raw ? QString() : m_unicodeText ? QString::fromUtf8(value) : Decoded(m_readSet, value, &valid);
        if (raw) {
            item.bytes = value;
        } else if (!valid || !InConnectionSet(text, m_connection, &item.bytes)) {
            item.bytes = "?" + value;  // no conversion known here: alike to nothing
        }
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        item.bytesMariaDb = !raw && valid && ascii ? text.toLatin1() : item.bytes;
    }
    if (item.collation.isEmpty())
        item.collation = DefaultCollation(item.charset);
    if (item.bytesMariaDb.isNull())
        item.bytesMariaDb = item.bytes;
    item.wellFormed = WellFormed(item.charset, item.bytes);
    if (IsWordToken(at + 1, {"collate"}) && at + 2 < m_tokens.size()) {
        const sqllex::Token& name = m_tokens[at + 2];
        item.collation = CollationName(name.kind == sqllex::Token::Word ? Word(name).toLatin1() : Name(name).toLatin1());
        item.coercibility = 0;
        at += 2;
    }
    *i = at;
    return item;
}

bool ItemReader::Read(QList<Item>* items)
{
    sqllex::Lexer lex(m_text, m_chars, m_mode, m_reading);
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next()) {
        if (t.kind == sqllex::Token::Broken) {
            m_doubtAt = lex.DoubtAt();
            m_broken = lex.WhyUnclassed();
            return false;
        }
        m_tokens.append(t);
    }
    const auto isString = [&](qsizetype i) { return i < m_tokens.size() && m_tokens[i].kind == sqllex::Token::String; };
    const auto adjacent = [&](qsizetype i) { return m_tokens[i].end == m_tokens[i + 1].start; };
    const auto prefixed = [&](qsizetype i) { return IsWordToken(i, {"x", "b", "n"}) && isString(i + 1) && adjacent(i); };
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const sqllex::Token& t = m_tokens[i];
        const bool introduced = t.kind == sqllex::Token::Word && IsIntroducer(Word(t)) && (isString(i + 1) || prefixed(i + 1));
        if (introduced || prefixed(i) || (t.kind == sqllex::Token::String && !IsWordToken(i - 1, {"as"})
                                          && !(i > 0 && m_text[m_tokens[i - 1].start] == QLatin1Char('@') && adjacent(i - 1)))) {
            Item item = StringItem(&i);
            item.literalOnly = ConditionItem(*items);
            items->append(item);
            continue;
        }
        Item item;
        item.kind = t.kind;
        if (t.kind == sqllex::Token::String || t.kind == sqllex::Token::Identifier) {
            // A string alias or a user variable's quoted name: the name it gives.
            item.kind = sqllex::Token::Identifier;
            item.text = t.kind == sqllex::Token::String ? QString::fromUtf8(Value(t)) : Name(t);
            if (t.kind == sqllex::Token::String && !m_unicodeText) {
                bool valid = false;
                item.text = Decoded(m_readSet, Value(t), &valid);
            }
        } else {
            item.text = Unicode(t.start, t.end);
        }
        items->append(item);
    }
    return true;
}

QString Shown(const Item& item)
{
    if (item.kind != sqllex::Token::String)
        return item.text;
    return QStringLiteral("%1 (%2, %3, %4)")
        .arg(item.text, QString::fromLatin1(HexLiteral(item.bytes).toLatin1()), QString::fromLatin1(item.collation),
             item.coercibility == 0 ? QStringLiteral("explicit") : QStringLiteral("coercible"));
}

} // namespace

QString WhyWrittenReadsOtherwise(QByteArrayView statement, QByteArrayView charset, QByteArrayView collation, sqllex::Mode mode,
                                 bool mariaDbSource, const sqllex::CommentReaders& readers, QByteArrayView written)
{
    const QByteArray client = ClientSetName(charset);
    const QByteArray collationName = collation.trimmed().toByteArray().toLower();
    const QByteArray connection = collationName.isEmpty() ? client : SetOfCollation(collationName);
    const QString latin = QString::fromLatin1(statement.data(), statement.size());
    // The source as its server read it: the executable comments it ran are code, the others comments.
    QList<Item> source;
    ItemReader sourceReader(latin, true, client, sqllex::Characters::Bytes(client), mode, connection, collationName,
                            sqllex::ReadingOf(latin, readers.source));
    if (!sourceReader.Read(&source))
        return sourceReader.WhyNotRead(readers.source);
    const QString text = QString::fromUtf8(written);
    if (text.toUtf8() != written)
        return QStringLiteral("was written as no UTF-8 text");
    // The written text as each server it is for reads it: alike for all where it holds no
    // executable comment.
    const bool comments = sqllex::ExecutableOpenings(text) > 0;
    const QList<sqllex::CommentServer> targets = comments ? readers.targets : QList<sqllex::CommentServer>{sqllex::CommentServer()};
    for (const sqllex::CommentServer& target : targets) {
        const QString forTarget = comments ? QStringLiteral(" for ") + target.Name() : QString();
        QList<Item> read;
        ItemReader reader(text, false, "utf8mb4", sqllex::Characters::Unicode(), mode, connection, collationName,
                          comments ? sqllex::ReadingOf(text, target) : sqllex::kEveryCommentRuns);
        if (!reader.Read(&read))
            return reader.DoubtAt() >= 0 ? reader.WhyNotRead(target) : QStringLiteral("reads as no statement when written as UTF-8 text");
        for (qsizetype i = 0; i < std::max(source.size(), read.size()); ++i) {
            if (i >= source.size() || i >= read.size() || source[i].kind != read[i].kind
                || (source[i].text != read[i].text && source[i].kind != sqllex::Token::String)) {
                const QString was = i < source.size() ? Shown(source[i]) : QStringLiteral("its end");
                const QString is = i < read.size() ? Shown(read[i]) : QStringLiteral("its end");
                return QStringLiteral("reads otherwise%1 when written as UTF-8 text (the source's %2 reads as %3)").arg(forTarget, was, is);
            }
            if (source[i].kind != sqllex::Token::String)
                continue;
            const Item& was = source[i];
            const Item& is = read[i];
            const QByteArray wasBytes = mariaDbSource ? was.bytesMariaDb : was.bytes;
            if (!is.wellFormed)
                return QStringLiteral("holds a string whose bytes are no characters of %1, which a server refuses as such a literal")
                    .arg(QString::fromLatin1(is.charset));
            if (is.bytes != wasBytes || is.bytesMariaDb != wasBytes || is.charset != was.charset)
                return QStringLiteral("holds a string that written as UTF-8 text gives other bytes (%1 where the source's %2 gave %3)")
                    .arg(Shown(is), was.text, QString::fromLatin1(HexLiteral(wasBytes).toLatin1()));
            // Where only a literal stands (SIGNAL's condition items) a string is compared with nothing.
            if (!was.literalOnly && (is.collation != was.collation || is.coercibility != was.coercibility))
                return QStringLiteral("holds a string that no written form gives with the source's collation and coercibility "
                                      "(%1 where the source's was %2)")
                    .arg(Shown(is), Shown(was));
        }
    }
    // Every client splits the written text as the server does: its quotes where the server's
    // strings and quoted names are, no command of its own.
    QList<qsizetype> offsets(text.size() + 1, 0);
    for (qsizetype i = 0; i < text.size(); ++i)
        offsets[i + 1] = offsets[i] + (text[i].isHighSurrogate() ? 4 : text[i].isLowSurrogate() ? 0 : text[i].unicode() < 0x80 ? 1
                                                                                                   : text[i].unicode() < 0x800 ? 2 : 3);
    QList<std::pair<qsizetype, qsizetype>> quoted;
    sqllex::Lexer lex(text, sqllex::Characters::Unicode(), mode);
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next())
        if (t.kind == sqllex::Token::String || t.kind == sqllex::Token::Identifier)
            quoted.append({offsets[t.start], offsets[t.end]});
    for (const clientread::Reading& reading : clientread::ClientsReadings(mode.backslashEscapes, mode.ansiQuotes)) {
        const clientread::Split split = clientread::SplitAs(written, reading, true);
        if (split.lineBreakEscaped)
            return QStringLiteral("holds a backslash right before a line break in a string, which the mariadb client with "
                                  "--binary-mode reads otherwise than the server");
        if (split.command >= 0)
            return QStringLiteral("holds a backslash where a client reads its own command");
        for (const auto& span : split.quotes)
            if (!quoted.contains(span))
                return QStringLiteral("holds a quote a client reads where the server reads none (%1)")
                    .arg(QString::fromUtf8(written.sliced(span.first, std::min<qsizetype>(span.second - span.first, 20))));
        for (const auto& span : quoted)
            if (!split.quotes.contains(span) && !split.InComment(span.first))
                return QStringLiteral("holds a string or quoted name a client reads otherwise (%1)")
                    .arg(QString::fromUtf8(written.sliced(span.first, std::min<qsizetype>(span.second - span.first, 20))));
    }
    return {};
}

QByteArray Utf8Statement(QByteArrayView statement, QByteArrayView charset, QByteArrayView collation, sqllex::Mode mode,
                         bool mariaDbSource, const sqllex::CommentReaders& readers, QString* why)
{
    why->clear();
    QByteArray written = Utf8Writer(statement, charset, collation, mode, mariaDbSource).Write(why);
    if (why->isEmpty())
        *why = WhyWrittenReadsOtherwise(statement, charset, collation, mode, mariaDbSource, readers, written);
    const QString latin = QString::fromLatin1(statement.data(), statement.size());
    if (why->isEmpty() || sqllex::ExecutableOpenings(latin) == 0)
        return why->isEmpty() ? written : QByteArray();
    // Its executable comments as its source ran them, which every server then reads alike.
    const QString resolved = sqllex::WithCommentsAsRun(latin, sqllex::Characters::Bytes(ClientSetName(charset)), mode, readers.source, why);
    if (!why->isEmpty())
        return {};
    written = Utf8Writer(resolved.toLatin1(), charset, collation, mode, mariaDbSource).Write(why);
    if (why->isEmpty())
        *why = WhyWrittenReadsOtherwise(statement, charset, collation, mode, mariaDbSource, readers, written);
    return why->isEmpty() ? written : QByteArray();
}

QString WhyMySqlCannotMakeTrigger(QByteArrayView statement, QByteArrayView charset, sqllex::Mode mode,
                                  const sqllex::CommentServer& source, bool asUtf8Text)
{
    const QByteArray client = ClientSetName(charset);
    const QString latin = QString::fromLatin1(statement.data(), statement.size());
    // Written as its source ran its executable comments, what stands between its tokens for MySQL
    // is what stood there for its source.
    sqllex::Lexer lex(latin, sqllex::Characters::Bytes(client), mode, sqllex::ReadingOf(latin, source));
    qsizetype from = 0;
    for (;;) {
        const sqllex::Token t = lex.Next();
        const qsizetype to = t.kind == sqllex::Token::End ? latin.size() : t.start;
        const QByteArrayView sent = statement.sliced(from, to - from);
        const QString between = asUtf8Text ? Shown(FromBytes(sent, client, nullptr), client) : QString::fromUtf8(sent);
        if (!asUtf8Text && between.toUtf8() != sent)
            return QStringLiteral("its text, sent as %1, holds bytes outside its strings and names that are no UTF-8 (%2), "
                                  "which it keeps in no trigger")
                .arg(QString::fromLatin1(client), QString::fromLatin1(sent.toByteArray().simplified().toHex(' ').toUpper()));
        for (qsizetype i = 0; i + 1 < between.size(); ++i)
            if (between[i].isHighSurrogate())
                return QStringLiteral("a comment of its text holds %1 (U+%2), a character beyond U+FFFF, which it keeps in no trigger")
                    .arg(between.mid(i, 2), QString::number(QChar::surrogateToUcs4(between[i], between[i + 1]), 16).toUpper());
        if (t.kind == sqllex::Token::End || t.kind == sqllex::Token::Broken)
            return {};
        from = t.end;
    }
}

namespace {

// The bytes of the first character of several bytes whose last byte is 0x5C in text[start, end),
// read as charset; empty where none is.
QByteArrayView BackslashEndingCharacter(QByteArrayView charset, QByteArrayView text, qsizetype start, qsizetype end)
{
    for (qsizetype i = start; i < end;) {
        const int width = CharacterBytesAt(charset, text, i);
        if (width > 1 && i + width <= text.size() && text[i + width - 1] == '\\')
            return text.sliced(i, width);
        i += width;
    }
    return {};
}

QString HexOf(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper()); }

} // namespace

QString WhyMySqlCannotReadKeptView(QByteArrayView kept, QByteArrayView charset)
{
    const QByteArray client = ClientSetName(charset);
    if (!SplitsOnlyAsCharacters(client))
        return {};
    const QString latin = QString::fromLatin1(kept.data(), kept.size());
    sqllex::Lexer lex(latin, sqllex::Characters::Bytes(client), sqllex::Mode(), sqllex::ReadingOf(latin, sqllex::kMySql8AndLater));
    // The first string that holds such a character, up to where the text breaks (a string left
    // open runs to the text's end).
    qsizetype string = -1;
    QByteArrayView character;
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next()) {
        const bool quote = t.start < kept.size() && (kept[t.start] == '\'' || kept[t.start] == '"');
        if (string < 0 && quote && (t.kind == sqllex::Token::String || t.kind == sqllex::Token::Broken)) {
            character = BackslashEndingCharacter(client, kept, t.start, t.kind == sqllex::Token::String ? t.end : kept.size());
            if (!character.isEmpty())
                string = t.start;
        }
        if (t.kind != sqllex::Token::Broken)
            continue;
        if (string < 0)
            return {};
        const QByteArrayView from = kept.sliced(string, std::min<qsizetype>(kept.size() - string, 40));
        return QStringLiteral("keep it in a form they cannot read back, and its own server refused every read of it: they keep "
                              "the character %1 of its string with its last byte, a backslash's, doubled, and read that text "
                              "with backslash escapes, whatever the SQL mode, so that a string does not end where it was typed (%2)")
            .arg(HexOf(character), Shown(FromBytes(from, client, nullptr), client));
    }
    return {};
}

QString WhyMySqlReadsViewOtherwise(QByteArrayView statement, QByteArrayView charset)
{
    const QByteArray client = ClientSetName(charset);
    if (client == "swe7")
        return QStringLiteral("keep a view made through a swe7 client in swe7, which has no backquote for the names they quote, "
                              "and cannot read it back");
    if (!SplitsOnlyAsCharacters(client))
        return {};
    const QString latin = QString::fromLatin1(statement.data(), statement.size());
    sqllex::Lexer lex(latin, sqllex::Characters::Bytes(client), sqllex::Mode(), sqllex::ReadingOf(latin, sqllex::kMySql8AndLater));
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next()) {
        if (t.kind != sqllex::Token::String)
            continue;
        if (const QByteArrayView character = BackslashEndingCharacter(client, statement, t.start, t.end); !character.isEmpty())
            return QStringLiteral("keep a view made through a %1 client in a form that may read its string %2 otherwise: "
                                  "its character %3 ends in the byte of a backslash")
                .arg(QString::fromLatin1(client), Shown(FromBytes(statement.sliced(t.start, t.end - t.start), client, nullptr), client),
                     HexOf(character));
    }
    return {};
}

} // namespace stmtbytes
