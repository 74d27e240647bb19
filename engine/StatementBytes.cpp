#include "engine/StatementBytes.h"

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
    const values::CharsetProperties* properties = values::FindCharset(QString::fromLatin1(set));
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
    const QString text = values::DecodeText(values::FindCharset(QString::fromLatin1(set)), bytes, &decoding);
    *valid = !decoding.noCharacter;
    return text;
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
    const values::CharsetProperties* properties = values::FindCharset(QString::fromLatin1(set));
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
            *why = QStringLiteral("does not read as statements");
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
        if (ascii(at)) {
            m_out += m_bytes[at] == '\r' ? QLatin1Char(' ') : QLatin1Char(m_bytes[at]);
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < to && !ascii(end))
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
    if (!valid || typed.contains(QLatin1Char('\r')) || typed.contains(QChar(0)))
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
    const bool raw = national ? m_client == "binary" || (IsUtf8Set(m_client) && m_client != "utf8mb4") : m_raw;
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
    if (joined)
        return cannot(QStringLiteral("holds a string that stands beside another string and cannot be written as its bytes"));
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
    // A plain string is of the connection's collation, which an introducer alone does not give
    // (binary has no other).
    if (place == Place::Expression && !national && !m_collation.isEmpty() && m_collation != "binary")
        m_out += QStringLiteral(" COLLATE ") + QString::fromLatin1(m_collation);
    return true;
}

} // namespace

QByteArray Utf8Statement(QByteArrayView statement, QByteArrayView charset, QByteArrayView collation, sqllex::Mode mode,
                         bool mariaDbSource, QString* why)
{
    why->clear();
    return Utf8Writer(statement, charset, collation, mode, mariaDbSource).Write(why);
}

} // namespace stmtbytes
