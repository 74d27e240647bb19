#include "values/JsonBinary.h"

#include "platform/ByteOrder.h"
#include "values/Decimal.h"
#include "values/FloatText.h"
#include "values/Temporal.h"

#include <cstring>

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

class Reader {
  public:
    Reader(const QByteArray& doc)
        : m_p(reinterpret_cast<const quint8*>(doc.constData())), m_size(doc.size()),
          m_budget(doc.size() * kMaxTextPerByte + kTextAllowance)
    {
    }

    bool Document(QString* out)
    {
        if (m_size == 0) {
            *out = QStringLiteral("null");
            return true;
        }
        return Value(m_p[0], 1, m_size, 0, out);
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
    bool Value(quint8 type, qsizetype pos, qsizetype end, int depth, QString* out)
    {
        switch (type) {
        case JSONB_TYPE_SMALL_OBJECT:
        case JSONB_TYPE_LARGE_OBJECT:
        case JSONB_TYPE_SMALL_ARRAY:
        case JSONB_TYPE_LARGE_ARRAY:
            return Container(type, pos, end, depth, out);
        default:
            return Scalar(type, pos, end, out) && Spend(out->size(), pos);
        }
    }

    bool Scalar(quint8 type, qsizetype pos, qsizetype end, QString* out)
    {
        switch (type) {
        case JSONB_TYPE_LITERAL:
            if (!Has(pos, 1, end))
                return Fail(QStringLiteral("truncated literal"), pos);
            return Literal(m_p[pos], pos, out);
        case JSONB_TYPE_INT16:
            if (!Has(pos, 2, end))
                return Fail(QStringLiteral("truncated int16"), pos);
            *out = QString::number(qint16(platform::ReadLE16(m_p + pos)));
            return true;
        case JSONB_TYPE_UINT16:
            if (!Has(pos, 2, end))
                return Fail(QStringLiteral("truncated uint16"), pos);
            *out = QString::number(platform::ReadLE16(m_p + pos));
            return true;
        case JSONB_TYPE_INT32:
            if (!Has(pos, 4, end))
                return Fail(QStringLiteral("truncated int32"), pos);
            *out = QString::number(qint32(platform::ReadLE32(m_p + pos)));
            return true;
        case JSONB_TYPE_UINT32:
            if (!Has(pos, 4, end))
                return Fail(QStringLiteral("truncated uint32"), pos);
            *out = QString::number(platform::ReadLE32(m_p + pos));
            return true;
        case JSONB_TYPE_INT64:
            if (!Has(pos, 8, end))
                return Fail(QStringLiteral("truncated int64"), pos);
            *out = QString::number(qint64(platform::ReadLE64(m_p + pos)));
            return true;
        case JSONB_TYPE_UINT64:
            if (!Has(pos, 8, end))
                return Fail(QStringLiteral("truncated uint64"), pos);
            *out = QString::number(platform::ReadLE64(m_p + pos));
            return true;
        case JSONB_TYPE_DOUBLE: {
            if (!Has(pos, 8, end))
                return Fail(QStringLiteral("truncated double"), pos);
            const quint64 bits = platform::ReadLE64(m_p + pos);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            *out = JsonDoubleText(d);
            return true;
        }
        case JSONB_TYPE_STRING: {
            QByteArray bytes;
            if (!VarBytes(pos, end, &bytes))
                return false;
            *out = JsonQuote(QString::fromUtf8(bytes));
            return true;
        }
        case JSONB_TYPE_OPAQUE:
            return Opaque(pos, end, out);
        default:
            return Fail(QStringLiteral("unknown value type %1").arg(type), pos - 1);
        }
    }

    bool Literal(quint8 v, qsizetype pos, QString* out)
    {
        switch (v) {
        case JSONB_NULL_LITERAL:
            *out = QStringLiteral("null");
            return true;
        case JSONB_TRUE_LITERAL:
            *out = QStringLiteral("true");
            return true;
        case JSONB_FALSE_LITERAL:
            *out = QStringLiteral("false");
            return true;
        default:
            return Fail(QStringLiteral("unknown literal %1").arg(v), pos);
        }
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

    bool VarBytes(qsizetype pos, qsizetype end, QByteArray* bytes)
    {
        quint32 n = 0;
        if (!VarLength(&pos, end, &n))
            return false;
        if (!Has(pos, n, end))
            return Fail(QStringLiteral("string runs past its container"), pos);
        *bytes = QByteArray(reinterpret_cast<const char*>(m_p + pos), qsizetype(n));
        return true;
    }

    bool Opaque(qsizetype pos, qsizetype end, QString* out)
    {
        if (!Has(pos, 1, end))
            return Fail(QStringLiteral("truncated opaque value"), pos);
        const quint8 fieldType = m_p[pos];
        QByteArray data;
        if (!VarBytes(pos + 1, end, &data))
            return false;
        const auto* d = reinterpret_cast<const quint8*>(data.constData());
        switch (fieldType) {
        case MYSQL_TYPE_NEWDECIMAL:
            if (data.size() >= 2) {
                if (auto text = DecimalBinaryToText(d + 2, data.size() - 2, d[0], d[1])) {
                    *out = *text;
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
            if (data.size() < kPackedTemporalBytes)
                return Fail(QStringLiteral("damaged temporal value"), pos);
            const qint64 packed = qint64(platform::ReadLE64(d));
            QString text;
            if (fieldType == MYSQL_TYPE_DATE || fieldType == MYSQL_TYPE_NEWDATE)
                text = PackedDateText(packed);
            else if (fieldType == MYSQL_TYPE_TIME || fieldType == MYSQL_TYPE_TIME2)
                text = PackedTimeText(packed, kFractionDigits);
            else
                text = PackedDateTimeText(packed, kFractionDigits);
            *out = QLatin1Char('"') + text + QLatin1Char('"');
            return true;
        }
        default:
            *out = QStringLiteral("\"base64:type%1:%2\"").arg(fieldType).arg(QString::fromLatin1(data.toBase64()));
            return true;
        }
    }

    bool Container(quint8 type, qsizetype start, qsizetype end, int depth, QString* out)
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
        QString text = object ? QStringLiteral("{") : QStringLiteral("[");
        if (!Spend(2, start))  // the brackets
            return false;
        for (quint64 i = 0; i < count; ++i) {
            if (i) {
                text += QStringLiteral(", ");
                if (!Spend(2, start))
                    return false;
            }
            if (object) {
                const qsizetype ke = start + 2 * w + qsizetype(i) * keyEntry;
                const quint64 keyOff = platform::ReadLEN(m_p + ke, w);
                const quint16 keyLen = platform::ReadLE16(m_p + ke + w);
                if (keyOff > size || !Has(start + qsizetype(keyOff), keyLen, cend))
                    return Fail(QStringLiteral("key %1 outside its object").arg(i), ke);
                const qsizetype before = text.size();
                text += JsonQuote(QString::fromUtf8(reinterpret_cast<const char*>(m_p + start + keyOff), keyLen));
                text += QStringLiteral(": ");
                if (!Spend(text.size() - before, ke))
                    return false;
            }
            const qsizetype ve = valuesAt + qsizetype(i) * valueEntry;
            const quint8 vt = m_p[ve];
            QString value;
            if (IsInlined(vt, large)) {
                if (!InlinedValue(vt, ve + 1, w, &value) || !Spend(value.size(), ve))
                    return false;
            } else {
                const quint64 off = platform::ReadLEN(m_p + ve + 1, w);
                if (off >= size)
                    return Fail(QStringLiteral("value %1 outside its container").arg(i), ve);
                if (!Value(vt, start + qsizetype(off), cend, depth + 1, &value))
                    return false;
            }
            text += value;
        }
        text += object ? QLatin1Char('}') : QLatin1Char(']');
        *out = text;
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

    bool InlinedValue(quint8 type, qsizetype slot, int w, QString* out)
    {
        switch (type) {
        case JSONB_TYPE_LITERAL:
            return Literal(m_p[slot], slot, out);
        case JSONB_TYPE_INT16:
            *out = QString::number(qint16(platform::ReadLE16(m_p + slot)));
            return true;
        case JSONB_TYPE_UINT16:
            *out = QString::number(platform::ReadLE16(m_p + slot));
            return true;
        case JSONB_TYPE_INT32:
            *out = QString::number(qint32(platform::ReadLE32(m_p + slot)));
            return true;
        default: // JSONB_TYPE_UINT32, only inlined in large containers (w = 4)
            *out = QString::number(platform::ReadLE32(m_p + slot));
            return true;
        }
    }

    const quint8* m_p;
    qsizetype m_size;
    qsizetype m_budget;  // characters of text the rest of the document may still produce
};

} // namespace

QString JsonQuote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    // Characters that need no escape are copied a run at a time.
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(p + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
            break;
        }
    }
    out.append(p + run, n - run);
    out += QLatin1Char('"');
    return out;
}

bool BinaryJsonToText(const QByteArray& document, QString* text, QString* error)
{
    Reader reader(document);
    QString out;
    if (!reader.Document(&out)) {
        if (error)
            *error = reader.m_error;
        return false;
    }
    *text = out;
    return true;
}

} // namespace values
