#include "engine/SqlText.h"

#include <cstring>

namespace {

// The escape written for a character of a quoted string, or nullptr when it stands as it is.
// Both the text and the byte forms read this, so they cannot drift apart.
const char* StringEscape(char16_t c)
{
    switch (c) {
    case 0: return "\\0";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case 0x1A: return "\\Z";
    case '\\': return "\\\\";
    case '\'': return "\\'";
    case '"': return "\\\"";
    default: return nullptr;
    }
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// UTF-8 of text, escaped by StringEscape when escape is set. Characters outside the basic plane
// and unpaired surrogates go through Qt's encoder so the bytes equal QString::toUtf8().
void AppendUtf8(QByteArray& out, QStringView text, bool escape)
{
    // No unit of UTF-16 grows past three bytes (an escape is two, a pair four for two units), so
    // one resize makes room and the bytes are written in place.
    const qsizetype start = out.size();
    out.resize(start + 3 * text.size());
    char* const base = out.data();
    char* d = base + start;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t c = *p;
        if (c < 0x80) {
            const char* esc = escape ? StringEscape(c) : nullptr;
            if (esc) {
                *d++ = esc[0];
                *d++ = esc[1];
            } else {
                *d++ = char(c);
            }
            ++p;
        } else if (c < 0x800) {
            *d++ = char(0xC0 | (c >> 6));
            *d++ = char(0x80 | (c & 0x3F));
            ++p;
        } else if (c < 0xD800 || c > 0xDFFF) {
            *d++ = char(0xE0 | (c >> 12));
            *d++ = char(0x80 | ((c >> 6) & 0x3F));
            *d++ = char(0x80 | (c & 0x3F));
            ++p;
        } else {
            // Surrogates: hand the whole run up to the next ASCII character to Qt (no escape
            // applies inside it, and pairs are never split at an ASCII character).
            const char16_t* q = p;
            while (q < end && *q >= 0x80)
                ++q;
            const QByteArray run = QStringView(p, q - p).toUtf8();
            Q_ASSERT(run.size() <= 3 * (q - p));
            memcpy(d, run.constData(), size_t(run.size()));
            d += run.size();
            p = q;
        }
    }
    out.truncate(d - base);
}

} // namespace

QString QuoteIdentifier(const QString& name)
{
    QString out;
    out.reserve(name.size() + 2);
    out += QLatin1Char('`');
    for (QChar c : name) {
        if (c == QLatin1Char('`'))
            out += QLatin1Char('`');
        out += c;
    }
    out += QLatin1Char('`');
    return out;
}

QString QuoteString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : text) {
        if (const char* esc = StringEscape(c.unicode()))
            out += QLatin1String(esc, 2);
        else
            out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QString HexLiteral(const QByteArray& bytes)
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex().toUpper()) + QLatin1Char('\'');
}

void AppendQuotedString(QByteArray& out, QStringView text)
{
    out.append('\'');
    AppendUtf8(out, text, true);
    out.append('\'');
}

void AppendHexLiteral(QByteArray& out, const QByteArray& bytes)
{
    out.append("X'", 2);
    const qsizetype start = out.size();
    out.resize(start + 2 * bytes.size());
    char* dst = out.data() + start;
    for (const char b : bytes) {
        *dst++ = kHexDigits[quint8(b) >> 4];
        *dst++ = kHexDigits[quint8(b) & 0x0F];
    }
    out.append('\'');
}

void AppendUtf8Text(QByteArray& out, QStringView text)
{
    AppendUtf8(out, text, false);
}
