#include "engine/SqlText.h"

#include <QRegularExpression>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The escape written for a character of a quoted string, or nullptr when it stands as it is.
// Both the text and the byte forms read this, so they cannot drift apart. A quotation mark needs
// none between apostrophes; left bare, it puts no backslash after the text before it (JSON's
// strings end in one).
const char* StringEscape(char16_t c)
{
    switch (c) {
    case 0: return "\\0";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case 0x1A: return "\\Z";
    case '\\': return "\\\\";
    case '\'': return "\\'";
    default: return nullptr;
    }
}

// Writes the escape esc at d and returns where the next byte goes; nullptr, writing nothing, when
// the byte before it is of 0x80 and above (see QuoteString).
inline char* PutEscape(char* d, const char* esc)
{
    if (quint8(d[-1]) >= 0x80)
        return nullptr;
    d[0] = esc[0];
    d[1] = esc[1];
    return d + 2;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

#if defined(__SSE2__)
// Two bits for each of the eight UTF-16 units in v that cannot be copied as one byte: units of
// 0x80 and above and, when escaping, those below the space (most of which stand as they are, but
// the escapes are among them), the apostrophe and the backslash.
inline unsigned UnitsNeedingCare(__m128i v, bool escape)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i plain;
    if (escape) {
        // 0x20..0x7F: after taking 0x20 away (smaller units wrap round to large ones), at most 0x5F.
        const __m128i shifted = _mm_sub_epi16(v, _mm_set1_epi16(0x20));
        const __m128i inRange = _mm_cmpeq_epi16(_mm_subs_epu16(shifted, _mm_set1_epi16(0x5F)), zero);
        const __m128i quoting = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\'')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
        plain = _mm_andnot_si128(quoting, inRange);
    } else {
        plain = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7F)), zero);
    }
    return ~unsigned(_mm_movemask_epi8(plain)) & 0xFFFFu;
}
#endif

// UTF-8 of text, escaped by StringEscape when escape is set (after the opening apostrophe: an
// escape looks at the byte before it). Characters outside the basic plane and unpaired surrogates
// go through Qt's encoder so the bytes equal QString::toUtf8(). False, with out to be cut back by
// the caller, when an escape would follow a byte of 0x80 and above.
bool AppendUtf8(QByteArray& out, QStringView text, bool escape)
{
    // No unit of UTF-16 grows past three bytes (an escape is two, a pair four for two units), so
    // one resize makes room and the bytes are written in place.
    Q_ASSERT(!escape || !out.isEmpty());
    const qsizetype start = out.size();
    out.resize(start + 3 * text.size());
    char* const base = out.data();
    char* d = base + start;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
#if defined(__SSE2__)
        // Runs of ASCII that stand as they are go eight units at a time: the eight are narrowed
        // and stored whole (there is room, three bytes a unit), then the pointers move past the
        // ones that were plain; the first unit needing care, if any, is taken below.
        if (end - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
            const unsigned care = UnitsNeedingCare(v, escape);
            if (!care) {
                p += 8;
                d += 8;
                continue;
            }
            const int plain = __builtin_ctz(care) / 2;
            p += plain;
            d += plain;
        }
#endif
        const char16_t c = *p;
        if (c < 0x80) {
            const char* esc = escape ? StringEscape(c) : nullptr;
            if (!esc)
                *d++ = char(c);
            else if (!(d = PutEscape(d, esc)))
                return false;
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
    return true;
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

QString QuoteIdentifierList(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out.append(QuoteIdentifier(name));
    return out.join(QStringLiteral(", "));
}

namespace {

QString Quote(const QString& text)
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

} // namespace

QString QuoteString(const QString& text)
{
    return IsQuotedAsHex(text) ? QLatin1String(kUtf8Introducer) + HexLiteral(text.toUtf8()) : Quote(text);
}

QString QuoteStringToken(const QString& text)
{
    return Quote(text);
}

bool IsQuotedAsHex(QStringView text)
{
    bool afterHighByte = false;  // the UTF-8 of what stands before ends in a byte of 0x80 and above
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            if (afterHighByte && StringEscape(c))
                return true;
            afterHighByte = false;
        } else {
            // A character of 0x80 and above ends in such a byte; half of a surrogate pair without
            // the other is written "?" (QString::toUtf8).
            afterHighByte = !QChar::isSurrogate(c) || (QChar::isLowSurrogate(c) && i > 0 && text[i - 1].isHighSurrogate());
        }
    }
    return false;
}

QString HexLiteral(const QByteArray& bytes)
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex().toUpper()) + QLatin1Char('\'');
}

QString EngineName(const QString& engine)
{
    const QString e = engine.toLower();
    if (e == QLatin1String("innodb"))
        return QStringLiteral("InnoDB");
    if (e == QLatin1String("myisam"))
        return QStringLiteral("MyISAM");
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]+$"));
    return word.match(engine).hasMatch() ? engine : QString();
}

namespace {

void AppendUtf8HexLiteral(QByteArray& out, qsizetype start, const QByteArray& utf8)
{
    out.truncate(start);
    out.append(kUtf8Introducer);
    AppendHexLiteral(out, utf8);
}

} // namespace

void AppendQuotedString(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    out.append('\'');
    if (AppendUtf8(out, text, true))
        out.append('\'');
    else
        AppendUtf8HexLiteral(out, start, text.toUtf8());
}

void AppendIntroducedHex(QByteArray& out, const char* set, const QByteArray& bytes)
{
    out.append('_');
    out.append(set);
    out.append(' ');
    AppendHexLiteral(out, bytes);
}

void AppendHexLiteral(QByteArray& out, const QByteArray& bytes)
{
    out.append("X'", 2);
    const qsizetype start = out.size();
    out.resize(start + 2 * bytes.size());
    char* dst = out.data() + start;
    const char* src = bytes.constData();
    const char* const end = src + bytes.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time: each nibble becomes '0'..'9' or 'A'..'F' and the high and low
    // digits are interleaved into 32 characters.
    const __m128i lowNibble = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zeroChar = _mm_set1_epi8('0');
    const __m128i letterGap = _mm_set1_epi8('A' - '0' - 10);
    const auto digits = [&](__m128i nibbles) {
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterGap);
        return _mm_add_epi8(_mm_add_epi8(nibbles, zeroChar), letters);
    };
    for (; end - src >= 16; src += 16, dst += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), lowNibble));
        const __m128i low = digits(_mm_and_si128(v, lowNibble));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi8(high, low));
    }
#endif
    for (; src < end; ++src) {
        const char b = *src;
        *dst++ = kHexDigits[quint8(b) >> 4];
        *dst++ = kHexDigits[quint8(b) & 0x0F];
    }
    out.append('\'');
}

void AppendUtf8Text(QByteArray& out, QStringView text)
{
    (void)AppendUtf8(out, text, false);
}

void AppendQuotedUtf8(QByteArray& out, QByteArrayView utf8)
{
    // Every byte takes at most two (an escape), so one resize makes room.
    const qsizetype start = out.size();
    out.resize(start + 2 * utf8.size() + 2);
    char* const base = out.data();
    char* d = base + start;
    *d++ = '\'';
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time are stored whole, then the pointers move past the plain ones:
        // bytes of 0x20 and above but the apostrophe and the backslash (bytes of 0x80 and above
        // are parts of characters and stand as they are).
        if (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
            const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(char(0x80))), _mm_set1_epi8(char(0xA0)));
            const __m128i quoting = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
            const unsigned care = unsigned(_mm_movemask_epi8(_mm_or_si128(control, quoting)));
            if (!care) {
                p += 16;
                d += 16;
                continue;
            }
            const int plain = __builtin_ctz(care);
            p += plain;
            d += plain;
        }
#endif
        const char c = *p++;
        const char* esc = StringEscape(char16_t(quint8(c)));
        if (!esc) {
            *d++ = c;
        } else if (!(d = PutEscape(d, esc))) {
            AppendUtf8HexLiteral(out, start, utf8.toByteArray());
            return;
        }
    }
    *d++ = '\'';
    out.truncate(d - base);
}

namespace {

template <typename Char>
bool IsNumeric(const Char* p, const Char* const end)
{
    const auto sign = [&] {
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
    };
    const auto digits = [&] {
        const Char* const from = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        return p - from;
    };
    sign();
    qsizetype mantissa = digits();
    if (p < end && *p == '.') {
        ++p;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        sign();
        if (digits() == 0)
            return false;
    }
    return p == end;
}

} // namespace

bool IsNumericLiteral(QStringView text)
{
    return IsNumeric(text.utf16(), text.utf16() + text.size());
}

bool IsNumericLiteral(QByteArrayView text)
{
    return IsNumeric(text.data(), text.data() + text.size());
}
