#include "engine/StatementBytes.h"

#include "engine/SqlText.h"
#include "values/Charsets.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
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

// True when collation is one of set's.
bool OfSet(const QByteArray& collation, const QByteArray& set)
{
    if (collation == set)
        return collation == "binary";
    const QByteArray family = collation.left(collation.indexOf('_'));
    return !family.isEmpty() && (family == set || (set == "utf8" && family == "utf8mb3") || (set == "utf8mb3" && family == "utf8"));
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
    const QByteArray set = ClientSetName(charset);
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80 || IsByte(c)) {
            out.append(char(c.unicode() < 0x80 ? c.unicode() : c.unicode() - kByteBase));
            continue;
        }
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text[++i]);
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

QString Shown(QStringView text, QByteArrayView charset)
{
    QString unused;
    return values::CharsetText(QString::fromLatin1(ClientSetName(charset)), ToBytes(text, charset, &unused));
}

QString NameIn(const QString& name, QByteArrayView charset, QString* why)
{
    const QByteArray bytes = ToBytes(name, charset, why);
    return bytes.isEmpty() && !name.isEmpty() ? QString() : FromBytes(bytes, charset, nullptr);
}

QString WithoutBackslashStrings(const QString& text, sqllex::Mode mode, QByteArrayView charset, QByteArrayView collation,
                                QString* why)
{
    why->clear();
    if (mode.backslashEscapes || !text.contains(QLatin1Char('\\')))
        return text;
    const QByteArray set = ClientSetName(charset);
    const QByteArray connection = collation.trimmed().toByteArray().toLower();
    QString out;
    qsizetype copied = 0;
    const sqllex::Characters characters = sqllex::Characters::Bytes(set);
    sqllex::Lexer lex(text, characters, mode);
    sqllex::Token before;
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; before = t, t = lex.Next()) {
        const QStringView token = QStringView(text).mid(t.start, t.end - t.start);
        if (t.kind != sqllex::Token::String || !token.contains(QLatin1Char('\\')))
            continue;
        // A string that ends where it ends with backslash escapes too ('a\\') reads alike as it is.
        sqllex::Mode escaping = mode;
        escaping.backslashEscapes = true;
        const sqllex::Token alone = sqllex::Lexer(token, characters, escaping).Next();
        if (alone.kind == sqllex::Token::String && alone.end == token.size())
            continue;
        const QStringView previous = QStringView(text).mid(before.start, before.end - before.start);
        const bool introduced = before.kind == sqllex::Token::Word && previous.startsWith(QLatin1Char('_'));
        const sqllex::Token next = lex.Peek();
        if ((before.kind == sqllex::Token::String && before.end <= t.start) || next.kind == sqllex::Token::String) {
            *why = QStringLiteral("holds a string with a backslash beside another string, under NO_BACKSLASH_ESCAPES");
            return {};
        }
        if (before.kind == sqllex::Token::Word && previous.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0
            && before.end == t.start) {
            *why = QStringLiteral("holds a national string with a backslash under NO_BACKSLASH_ESCAPES");
            return {};
        }
        // A plain string is of the connection's set and collation, which the introducer and
        // COLLATE give it only where the client's set is that set.
        if (!introduced && !OfSet(connection, set)) {
            *why = QStringLiteral("holds a string with a backslash under NO_BACKSLASH_ESCAPES, of a connection whose collation "
                                  "is not known to be of the client's character set");
            return {};
        }
        QString unused;
        const QByteArray value = ToBytes(token.mid(1, token.size() - 2).toString().replace(QString(2, token.front()), QString(token.front())),
                                         set, &unused);
        out += text.mid(copied, t.start - copied);
        out += introduced ? QString(QLatin1Char(' ') + HexLiteral(value))
                          : QStringLiteral(" _%1 %2 COLLATE %3 ").arg(QString::fromLatin1(set), HexLiteral(value),
                                                                      QString::fromLatin1(connection));
        copied = t.end;
    }
    return out + text.mid(copied);
}

} // namespace stmtbytes
