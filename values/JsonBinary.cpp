#include "values/JsonBinary.h"

#include "platform/ByteOrder.h"
#include "values/Decimal.h"
#include "values/FloatText.h"
#include "values/Temporal.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace values {

namespace {

// Type bytes of the binary form.
enum : quint8 {
    JSONB_TYPE_SMALL_OBJECT = 0x00,
    JSONB_TYPE_LARGE_OBJECT = 0x01,
    JSONB_TYPE_SMALL_ARRAY = 0x02,
    JSONB_TYPE_LARGE_ARRAY = 0x03,
    JSONB_TYPE_LITERAL = 0x04,
    JSONB_TYPE_INT16 = 0x05,
    JSONB_TYPE_UINT16 = 0x06,
    JSONB_TYPE_INT32 = 0x07,
    JSONB_TYPE_UINT32 = 0x08,
    JSONB_TYPE_INT64 = 0x09,
    JSONB_TYPE_UINT64 = 0x0a,
    JSONB_TYPE_DOUBLE = 0x0b,
    JSONB_TYPE_STRING = 0x0c,
    JSONB_TYPE_OPAQUE = 0x0f,
};
enum : quint8 { JSONB_NULL_LITERAL = 0, JSONB_TRUE_LITERAL = 1, JSONB_FALSE_LITERAL = 2 };

// Field types that opaque values name (the server's own type numbers).
enum : quint8 {
    MYSQL_TYPE_TIMESTAMP = 7,
    MYSQL_TYPE_DATE = 10,
    MYSQL_TYPE_TIME = 11,
    MYSQL_TYPE_DATETIME = 12,
    MYSQL_TYPE_NEWDATE = 14,
    MYSQL_TYPE_TIMESTAMP2 = 17,
    MYSQL_TYPE_DATETIME2 = 18,
    MYSQL_TYPE_TIME2 = 19,
    MYSQL_TYPE_NEWDECIMAL = 246,
};

constexpr int kKeyLengthBytes = 2;
constexpr int kPackedTemporalBytes = 8;
constexpr int kFractionDigits = 6; // the server's JSON prints every datetime and time with six

// The text of a document may be this many times its stored size (a control character of a
// string becomes six, an inlined literal in three bytes "false, "), plus a little for the smallest
// documents. Entries that share a sub-container would expand past it: that is damage, and
// stopping there keeps a few hundred bytes from becoming hundreds of megabytes.
constexpr qsizetype kMaxTextPerByte = 8;
constexpr qsizetype kTextAllowance = 64;

// True when one of the four UTF-16 units packed in word is a control character, '"' or '\\'.
// Exact for units below 0x8000; units of 0x8000 and above are never flagged.
inline bool WordNeedsEscape(quint64 word)
{
    using Ch = char16_t;
    constexpr quint64 kOnes = ~0ULL / ((1ULL << (8 * sizeof(Ch))) - 1);
    constexpr quint64 kHigh = kOnes << (8 * sizeof(Ch) - 1);
    const quint64 control = word - 0x20 * kOnes;
    const quint64 quote = (word ^ ('"' * kOnes)) - kOnes;
    const quint64 backslash = (word ^ ('\\' * kOnes)) - kOnes;
    return ((control | quote | backslash) & ~word & kHigh) != 0;
}

#if defined(__SSE2__)
// One bit for each of the sixteen bytes in v that cannot go into a JSON string as it stands: a
// control character, '"', '\\' or a byte of 0x80 and above (where a multi-byte character starts).
inline unsigned BytesNeedingCare(__m128i v)
{
    // Compared as signed bytes, 0x80 and above fall below the space with the controls.
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    return unsigned(_mm_movemask_epi8(special));
}
#endif

inline bool ByteNeedsCare(char b)
{
    const quint8 c = quint8(b);
    return c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
}

// Length of the longest start of p[0..n) that goes into a JSON string as it stands.
qsizetype PlainAsciiPrefix(const char* p, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; n - i >= 16; i += 16) {
        if (const unsigned care = BytesNeedingCare(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))))
            return i + __builtin_ctz(care);
    }
#endif
    while (i < n && !ByteNeedsCare(p[i]))
        ++i;
    return i;
}

#if defined(__x86_64__)
// The same as the loop below, thirty-two bytes at a time, on processors that have AVX2.
__attribute__((target("avx2"))) qsizetype WidenPlainAsciiAvx2(const char* p, qsizetype n, char16_t* d)
{
    const __m256i space = _mm256_set1_epi8(0x20);
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    qsizetype i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 16),
                            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16))));
        const __m256i special = _mm256_or_si256(_mm256_cmpgt_epi8(space, v),
                                                _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)));
        if (const unsigned care = unsigned(_mm256_movemask_epi8(special)))
            return i + __builtin_ctz(care);
    }
    return i;
}
#endif

// Copies the same start of p[0..n) widened to UTF-16 units into d, which has room for n units,
// and returns its length: one pass over the bytes instead of a search and then a copy.
qsizetype WidenPlainAsciiPrefix(const char* p, qsizetype n, char16_t* d)
{
    qsizetype i = 0;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        i = WidenPlainAsciiAvx2(p, n, d);  // the loops below go on from there, or stop at once

#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // All sixteen are stored; those past the first byte needing care are written over later.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
        if (const unsigned care = BytesNeedingCare(v))
            return i + __builtin_ctz(care);
    }
#endif
    for (; i < n && !ByteNeedsCare(p[i]); ++i)
        d[i] = char16_t(quint8(p[i]));
    return i;
}

// Appends the JSON-escaped form of n characters (ASCII bytes or UTF-16 units) to out, copying
// runs of characters that need no escape in one go.
template <typename Ch>
void AppendEscaped(QString* out, const Ch* p, qsizetype n)
{
    const auto appendRun = [out](const Ch* from, qsizetype count) {
        if (count <= 0)
            return;
        if constexpr (sizeof(Ch) == 1)
            out->append(QLatin1StringView(reinterpret_cast<const char*>(from), count));
        else
            out->append(from, count);
    };
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Plain text is passed over many characters at a time.
        if constexpr (sizeof(Ch) == 1) {
            i += PlainAsciiPrefix(p + i, n - i);
        } else {
            constexpr qsizetype kStride = sizeof(quint64) / sizeof(Ch);
            while (n - i >= kStride) {
                quint64 word;
                std::memcpy(&word, p + i, sizeof word);
                if (WordNeedsEscape(word))
                    break;
                i += kStride;
            }
        }
        if (i == n)
            break;
        char16_t c;
        if constexpr (sizeof(Ch) == 1)
            c = quint8(p[i]);
        else
            c = p[i].unicode();
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        appendRun(p + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out->append(QLatin1StringView("\\\""));
            break;
        case '\\':
            out->append(QLatin1StringView("\\\\"));
            break;
        case '\b':
            out->append(QLatin1StringView("\\b"));
            break;
        case '\f':
            out->append(QLatin1StringView("\\f"));
            break;
        case '\n':
            out->append(QLatin1StringView("\\n"));
            break;
        case '\r':
            out->append(QLatin1StringView("\\r"));
            break;
        case '\t':
            out->append(QLatin1StringView("\\t"));
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char u[6] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
            out->append(QLatin1StringView(u, 6));
            break;
        }
        }
    }
    appendRun(p + run, n - run);
}

// Appends the decimal digits of v (with a leading minus when negative) to out.
void AppendInteger(QString* out, quint64 magnitude, bool negative)
{
    char buf[24];
    char* e = buf + sizeof buf;
    char* b = e;
    do {
        *--b = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *--b = '-';
    out->append(QLatin1StringView(b, e - b));
}

void AppendSigned(QString* out, qint64 v)
{
    AppendInteger(out, v < 0 ? 0 - quint64(v) : quint64(v), v < 0);
}

void AppendUnsigned(QString* out, quint64 v)
{
    AppendInteger(out, v, false);
}

// The text is appended to one buffer as the document is walked; every piece is counted against
// the budget right after it is written.
class Reader {
  public:
    Reader(const QByteArray& doc, QString* out, JsonDoubles doubles)
        : m_p(reinterpret_cast<const quint8*>(doc.constData())), m_size(doc.size()),
          m_budget(doc.size() * kMaxTextPerByte + kTextAllowance), m_out(out), m_doubles(doubles)
    {
    }

    bool Document()
    {
        if (m_size == 0) {
            m_out->append(QLatin1StringView("null"));
            return true;
        }
        return Value(m_p[0], 1, m_size, 0);
    }

    QString m_error;

  private:
    bool Fail(const QString& what, qsizetype at)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at byte %2").arg(what).arg(at);
        return false;
    }

    // Counts n characters of text against the document's budget.
    bool Spend(qsizetype n, qsizetype at)
    {
        m_budget -= n;
        if (m_budget < 0)
            return Fail(QStringLiteral("text grows past %1 times the document's size").arg(kMaxTextPerByte), at);
        return true;
    }

    bool Has(qsizetype pos, qsizetype n, qsizetype end) const
    {
        return pos >= 0 && n >= 0 && pos <= end && n <= end - pos;
    }

    // A scalar or container whose bytes start at pos and may not pass end.
    bool Value(quint8 type, qsizetype pos, qsizetype end, int depth)
    {
        switch (type) {
        case JSONB_TYPE_SMALL_OBJECT:
        case JSONB_TYPE_LARGE_OBJECT:
        case JSONB_TYPE_SMALL_ARRAY:
        case JSONB_TYPE_LARGE_ARRAY:
            return Container(type, pos, end, depth);
        default: {
            const qsizetype before = m_out->size();
            if (!Scalar(type, pos, end))
                return false;
            return Spend(m_out->size() - before, pos);
        }
        }
    }

    bool Scalar(quint8 type, qsizetype pos, qsizetype end)
    {
        switch (type) {
        case JSONB_TYPE_LITERAL:
            if (!Has(pos, 1, end))
                return Fail(QStringLiteral("truncated literal"), pos);
            return Literal(m_p[pos], pos);
        case JSONB_TYPE_INT16:
            if (!Has(pos, 2, end))
                return Fail(QStringLiteral("truncated int16"), pos);
            AppendSigned(m_out, qint16(platform::ReadLE16(m_p + pos)));
            return true;
        case JSONB_TYPE_UINT16:
            if (!Has(pos, 2, end))
                return Fail(QStringLiteral("truncated uint16"), pos);
            AppendUnsigned(m_out, platform::ReadLE16(m_p + pos));
            return true;
        case JSONB_TYPE_INT32:
            if (!Has(pos, 4, end))
                return Fail(QStringLiteral("truncated int32"), pos);
            AppendSigned(m_out, qint32(platform::ReadLE32(m_p + pos)));
            return true;
        case JSONB_TYPE_UINT32:
            if (!Has(pos, 4, end))
                return Fail(QStringLiteral("truncated uint32"), pos);
            AppendUnsigned(m_out, platform::ReadLE32(m_p + pos));
            return true;
        case JSONB_TYPE_INT64:
            if (!Has(pos, 8, end))
                return Fail(QStringLiteral("truncated int64"), pos);
            AppendSigned(m_out, qint64(platform::ReadLE64(m_p + pos)));
            return true;
        case JSONB_TYPE_UINT64:
            if (!Has(pos, 8, end))
                return Fail(QStringLiteral("truncated uint64"), pos);
            AppendUnsigned(m_out, platform::ReadLE64(m_p + pos));
            return true;
        case JSONB_TYPE_DOUBLE: {
            if (!Has(pos, 8, end))
                return Fail(QStringLiteral("truncated double"), pos);
            const quint64 bits = platform::ReadLE64(m_p + pos);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            m_out->append(JsonDoubleText(d, m_doubles == JsonDoubles::MarkIntegral));
            return true;
        }
        case JSONB_TYPE_STRING: {
            const quint8* bytes = nullptr;
            qsizetype n = 0;
            if (!VarBytes(pos, end, &bytes, &n))
                return false;
            AppendQuotedUtf8(bytes, n);
            return true;
        }
        case JSONB_TYPE_OPAQUE:
            return Opaque(pos, end);
        default:
            return Fail(QStringLiteral("unknown value type %1").arg(type), pos - 1);
        }
    }

    bool Literal(quint8 v, qsizetype pos)
    {
        switch (v) {
        case JSONB_NULL_LITERAL:
            m_out->append(QLatin1StringView("null"));
            return true;
        case JSONB_TRUE_LITERAL:
            m_out->append(QLatin1StringView("true"));
            return true;
        case JSONB_FALSE_LITERAL:
            m_out->append(QLatin1StringView("false"));
            return true;
        default:
            return Fail(QStringLiteral("unknown literal %1").arg(v), pos);
        }
    }

    // A string or key of UTF-8 bytes, quoted and escaped. The plain ASCII text it starts with (in
    // most documents the whole string) is copied as it stands; the rest is escaped straight from
    // the document when it is ASCII, else decoded as a whole first, so that damaged sequences are
    // replaced exactly as a whole-string decode replaces them (no character spans the border, as
    // every byte before it is ASCII).
    void AppendQuotedUtf8(const quint8* bytes, qsizetype n)
    {
        const char* text = reinterpret_cast<const char*>(bytes);
        const qsizetype at = m_out->size();
        m_out->resize(at + 1 + n);  // the quote, then room for every byte as one unit
        char16_t* d = reinterpret_cast<char16_t*>(m_out->data()) + at;
        *d = u'"';
        const qsizetype plain = WidenPlainAsciiPrefix(text, n, d + 1);
        m_out->resize(at + 1 + plain);
        if (plain < n) {
            quint8 seen = 0;
            for (qsizetype i = plain; i < n; ++i)
                seen |= bytes[i];
            if (!(seen & 0x80)) {
                AppendEscaped(m_out, text + plain, n - plain);
            } else {
                const QString rest = QString::fromUtf8(text + plain, n - plain);
                AppendEscaped(m_out, rest.constData(), rest.size());
            }
        }
        m_out->append(QLatin1Char('"'));
    }

    // Variable-length count: seven bits a byte, low group first, high bit on all but the last.
    bool VarLength(qsizetype* pos, qsizetype end, quint32* length)
    {
        quint64 v = 0;
        for (int i = 0; i < 5; ++i) {
            if (!Has(*pos, 1, end))
                return Fail(QStringLiteral("truncated length"), *pos);
            const quint8 b = m_p[(*pos)++];
            v |= quint64(b & 0x7f) << (7 * i);
            if (!(b & 0x80)) {
                if (v > 0xFFFFFFFFULL)
                    return Fail(QStringLiteral("length out of range"), *pos);
                *length = quint32(v);
                return true;
            }
        }
        return Fail(QStringLiteral("length too long"), *pos);
    }

    // The bytes of a length-prefixed value, left in place in the document.
    bool VarBytes(qsizetype pos, qsizetype end, const quint8** bytes, qsizetype* size)
    {
        quint32 n = 0;
        if (!VarLength(&pos, end, &n))
            return false;
        if (!Has(pos, n, end))
            return Fail(QStringLiteral("string runs past its container"), pos);
        *bytes = m_p + pos;
        *size = qsizetype(n);
        return true;
    }

    bool Opaque(qsizetype pos, qsizetype end)
    {
        if (!Has(pos, 1, end))
            return Fail(QStringLiteral("truncated opaque value"), pos);
        const quint8 fieldType = m_p[pos];
        const quint8* d = nullptr;
        qsizetype n = 0;
        if (!VarBytes(pos + 1, end, &d, &n))
            return false;
        switch (fieldType) {
        case MYSQL_TYPE_NEWDECIMAL:
            if (n >= 2) {
                if (auto text = DecimalBinaryToText(d + 2, n - 2, d[0], d[1])) {
                    m_out->append(*text);
                    return true;
                }
            }
            return Fail(QStringLiteral("damaged decimal"), pos);
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_DATETIME2:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIMESTAMP2:
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_TIME2: {
            if (n < kPackedTemporalBytes)
                return Fail(QStringLiteral("damaged temporal value"), pos);
            const qint64 packed = qint64(platform::ReadLE64(d));
            m_out->append(QLatin1Char('"'));
            if (fieldType == MYSQL_TYPE_DATE || fieldType == MYSQL_TYPE_NEWDATE)
                m_out->append(PackedDateText(packed));
            else if (fieldType == MYSQL_TYPE_TIME || fieldType == MYSQL_TYPE_TIME2)
                m_out->append(PackedTimeText(packed, kFractionDigits));
            else
                m_out->append(PackedDateTimeText(packed, kFractionDigits));
            m_out->append(QLatin1Char('"'));
            return true;
        }
        default:
            m_out->append(QLatin1StringView("\"base64:type"));
            AppendUnsigned(m_out, fieldType);
            m_out->append(QLatin1Char(':'));
            m_out->append(QLatin1StringView(QByteArray::fromRawData(reinterpret_cast<const char*>(d), n).toBase64()));
            m_out->append(QLatin1Char('"'));
            return true;
        }
    }

    bool Container(quint8 type, qsizetype start, qsizetype end, int depth)
    {
        if (depth >= kMaxJsonDepth)
            return Fail(QStringLiteral("nesting deeper than %1").arg(kMaxJsonDepth), start);
        const bool large = type == JSONB_TYPE_LARGE_OBJECT || type == JSONB_TYPE_LARGE_ARRAY;
        const bool object = type == JSONB_TYPE_SMALL_OBJECT || type == JSONB_TYPE_LARGE_OBJECT;
        const int w = large ? 4 : 2;
        if (!Has(start, 2 * w, end))
            return Fail(QStringLiteral("truncated container header"), start);
        const quint64 count = platform::ReadLEN(m_p + start, w);
        const quint64 size = platform::ReadLEN(m_p + start + w, w);
        if (size > quint64(end - start) || size < quint64(2 * w))
            return Fail(QStringLiteral("container size %1 out of range").arg(size), start);
        const qsizetype cend = start + qsizetype(size);
        const qsizetype keyEntry = w + kKeyLengthBytes;
        const qsizetype valueEntry = 1 + w;
        const quint64 headerBytes = 2ULL * w + count * ((object ? keyEntry : 0) + valueEntry);
        if (headerBytes > size)
            return Fail(QStringLiteral("element count %1 too large").arg(count), start);

        const qsizetype valuesAt = start + 2 * w + (object ? qsizetype(count) * keyEntry : 0);
        m_out->append(object ? QLatin1Char('{') : QLatin1Char('['));
        if (!Spend(2, start))  // the brackets
            return false;
        for (quint64 i = 0; i < count; ++i) {
            if (i) {
                m_out->append(QLatin1StringView(", "));
                if (!Spend(2, start))
                    return false;
            }
            if (object) {
                const qsizetype ke = start + 2 * w + qsizetype(i) * keyEntry;
                const quint64 keyOff = platform::ReadLEN(m_p + ke, w);
                const quint16 keyLen = platform::ReadLE16(m_p + ke + w);
                if (keyOff > size || !Has(start + qsizetype(keyOff), keyLen, cend))
                    return Fail(QStringLiteral("key %1 outside its object").arg(i), ke);
                const qsizetype before = m_out->size();
                AppendQuotedUtf8(m_p + start + keyOff, keyLen);
                m_out->append(QLatin1StringView(": "));
                if (!Spend(m_out->size() - before, ke))
                    return false;
            }
            const qsizetype ve = valuesAt + qsizetype(i) * valueEntry;
            const quint8 vt = m_p[ve];
            if (IsInlined(vt, large)) {
                const qsizetype before = m_out->size();
                if (!InlinedValue(vt, ve + 1) || !Spend(m_out->size() - before, ve))
                    return false;
            } else {
                const quint64 off = platform::ReadLEN(m_p + ve + 1, w);
                if (off >= size)
                    return Fail(QStringLiteral("value %1 outside its container").arg(i), ve);
                if (!Value(vt, start + qsizetype(off), cend, depth + 1))
                    return false;
            }
        }
        m_out->append(object ? QLatin1Char('}') : QLatin1Char(']'));
        return true;
    }

    static bool IsInlined(quint8 type, bool large)
    {
        switch (type) {
        case JSONB_TYPE_LITERAL:
        case JSONB_TYPE_INT16:
        case JSONB_TYPE_UINT16:
            return true;
        case JSONB_TYPE_INT32:
        case JSONB_TYPE_UINT32:
            return large;
        default:
            return false;
        }
    }

    bool InlinedValue(quint8 type, qsizetype slot)
    {
        switch (type) {
        case JSONB_TYPE_LITERAL:
            return Literal(m_p[slot], slot);
        case JSONB_TYPE_INT16:
            AppendSigned(m_out, qint16(platform::ReadLE16(m_p + slot)));
            return true;
        case JSONB_TYPE_UINT16:
            AppendUnsigned(m_out, platform::ReadLE16(m_p + slot));
            return true;
        case JSONB_TYPE_INT32:
            AppendSigned(m_out, qint32(platform::ReadLE32(m_p + slot)));
            return true;
        default: // JSONB_TYPE_UINT32, only inlined in large containers (w = 4)
            AppendUnsigned(m_out, platform::ReadLE32(m_p + slot));
            return true;
        }
    }

    const quint8* m_p;
    qsizetype m_size;
    qsizetype m_budget;  // characters of text the rest of the document may still produce
    QString* m_out;
    JsonDoubles m_doubles;
};

} // namespace

bool BinaryJsonToText(const QByteArray& document, QString* text, QString* error, JsonDoubles doubles)
{
    // Most text is about as long as its document; the buffer grows past that only for heavy escaping.
    QString out;
    out.reserve(document.size() + kTextAllowance);
    Reader reader(document, &out, doubles);
    if (!reader.Document()) {
        if (error)
            *error = reader.m_error;
        return false;
    }
    *text = out;
    return true;
}

} // namespace values
