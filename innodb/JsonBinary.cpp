/*
 * Turns the server's binary JSON form into JSON text, and gathers values stored across chains of
 * old-style BLOB pages. A Reader keeps only a pointer and size over one document. Document reads
 * the first byte as the root's type and passes the rest to Value. Value decodes scalars itself and
 * sends objects and arrays to Container, which calls Value again for each element with one more
 * level of depth and with its own end as the bound. Every step returns false up the chain once
 * Fail has recorded a message. ReadBlobPageChain works apart from the Reader, reading pages
 * straight from the file.
 */
#include "innodb/JsonBinary.h"

#include "myisam/ValueText.h"
#include "platform/ByteOrder.h"
#include "platform/DataFile.h"

#include <QSet>

#include <cstring>

namespace json {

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
// Values of the single byte that follows a JSONB_TYPE_LITERAL type byte, or that fills an inlined
// literal slot.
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

// A key entry is an offset w bytes wide plus this length, so it takes 4 bytes in small objects and
// 6 in large ones.
constexpr int kKeyLengthBytes = 2;
// Temporal opaque data must hold at least this many bytes, read as one little-endian signed packed
// number.
constexpr int kPackedTemporalBytes = 8;
constexpr int kFractionDigits = 6; // the server's JSON prints every datetime and time with six

// Old-style BLOB page: the part header at the reference's offset (first page) or here.
constexpr qint64 FIL_PAGE_DATA = 38;
// Header fields, both big-endian: the part's length at +0 and the next page number at +4; the
// part's bytes begin at +8.
constexpr int BTR_BLOB_HDR_PART_LEN = 0;
constexpr int BTR_BLOB_HDR_NEXT_PAGE_NO = 4;
constexpr int BTR_BLOB_HDR_SIZE = 8;
// Bytes at the end of each page that no part may reach into.
constexpr qint64 FIL_PAGE_DATA_END = 8; // page trailer

class Reader {
  public:
    // Only the pointer is kept, so doc must outlive the Reader.
    Reader(const QByteArray& doc) : m_p(reinterpret_cast<const quint8*>(doc.constData())), m_size(doc.size()) {}

    bool Document(QString* out)
    {
        if (m_size == 0) {
            *out = QStringLiteral("null");
            return true;
        }
        // The root's value starts right after its type byte and may run to the end of the
        // document.
        return Value(m_p[0], 1, m_size, 0, out);
    }

    // Holds the first failure only; it stays empty while decoding succeeds.
    QString m_error;

  private:
    // Returns false so that callers can end with return Fail(...). A later message never replaces
    // an earlier one.
    bool Fail(const QString& what, qsizetype at)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at byte %2").arg(what).arg(at);
        return false;
    }

    bool Has(qsizetype pos, qsizetype n, qsizetype end) const
    {
        // Tested as n <= end - pos rather than pos + n <= end, so a huge n cannot overflow.
        // Example: pos 10, n 4, end 12 gives 4 > 2, so false.
        return pos >= 0 && n >= 0 && pos <= end && n <= end - pos;
    }

    // A scalar or container whose bytes start at pos and may not pass end.
    bool Value(quint8 type, qsizetype pos, qsizetype end, int depth, QString* out)
    {
        // end is the end of the enclosing container (or of the document), so no scalar is read
        // past it.
        switch (type) {
        case JSONB_TYPE_SMALL_OBJECT:
        case JSONB_TYPE_LARGE_OBJECT:
        case JSONB_TYPE_SMALL_ARRAY:
        case JSONB_TYPE_LARGE_ARRAY:
            return Container(type, pos, end, depth, out);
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
            // Copies the little-endian bits into a double instead of casting the pointer.
            std::memcpy(&d, &bits, sizeof d);
            *out = valuetext::JsonDoubleText(d);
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
        // Example: the bytes 0x96 0x01 give 0x16 | (1 << 7) = 150. Five bytes carry 35 bits, so
        // anything above 32 bits is rejected on the last byte. *pos is left just past the length.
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

    // pos is a copy here: the string's bytes follow its length, and the caller's position does not
    // move.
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

    // An opaque value is one byte naming a field type, then a variable length and that many data
    // bytes.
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
            // The first two data bytes are passed as the last two arguments, and the bytes after
            // them as the value. Fewer than two bytes, or a conversion that yields nothing, is
            // damage.
            if (data.size() >= 2) {
                if (auto text = valuetext::DecimalBinaryToText(d + 2, data.size() - 2, d[0], d[1])) {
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
            // Dates are printed as dates, both TIME codes as times, and the remaining timestamp
            // and datetime codes as datetimes. All but dates carry six fraction digits, and each
            // is wrapped in quotes as a JSON string.
            if (fieldType == MYSQL_TYPE_DATE || fieldType == MYSQL_TYPE_NEWDATE)
                text = valuetext::PackedDateText(packed);
            else if (fieldType == MYSQL_TYPE_TIME || fieldType == MYSQL_TYPE_TIME2)
                text = valuetext::PackedTimeText(packed, kFractionDigits);
            else
                text = valuetext::PackedDateTimeText(packed, kFractionDigits);
            *out = QLatin1Char('"') + text + QLatin1Char('"');
            return true;
        }
        default:
            *out = QStringLiteral("\"base64:type%1:%2\"").arg(fieldType).arg(QString::fromLatin1(data.toBase64()));
            return true;
        }
    }

    // The header holds the element count and the total byte size, each w bytes wide (2 for small,
    // 4 for large). For objects, count key entries follow, then count value entries of one type
    // byte plus a w-byte slot. All offsets count from start.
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
        // The size must fit before end and must at least cover the two header fields.
        if (size > quint64(end - start) || size < quint64(2 * w))
            return Fail(QStringLiteral("container size %1 out of range").arg(size), start);
        const qsizetype cend = start + qsizetype(size);
        const qsizetype keyEntry = w + kKeyLengthBytes;
        const qsizetype valueEntry = 1 + w;
        // Example: a small object of 2 members needs 4 + 2*4 + 2*3 = 18 bytes. count is at most 32
        // bits, so the 64-bit product cannot overflow.
        const quint64 headerBytes = 2ULL * w + count * ((object ? keyEntry : 0) + valueEntry);
        if (headerBytes > size)
            return Fail(QStringLiteral("element count %1 too large").arg(count), start);

        const qsizetype valuesAt = start + 2 * w + (object ? qsizetype(count) * keyEntry : 0);
        QString text = object ? QStringLiteral("{") : QStringLiteral("[");
        for (quint64 i = 0; i < count; ++i) {
            if (i)
                text += QStringLiteral(", ");
            if (object) {
                const qsizetype ke = start + 2 * w + qsizetype(i) * keyEntry;
                const quint64 keyOff = platform::ReadLEN(m_p + ke, w);
                const quint16 keyLen = platform::ReadLE16(m_p + ke + w);
                // keyOff is checked against size before being added to start, then the key must
                // lie inside this container.
                if (keyOff > size || !Has(start + qsizetype(keyOff), keyLen, cend))
                    return Fail(QStringLiteral("key %1 outside its object").arg(i), ke);
                text += JsonQuote(QString::fromUtf8(reinterpret_cast<const char*>(m_p + start + keyOff), keyLen));
                text += QStringLiteral(": ");
            }
            const qsizetype ve = valuesAt + qsizetype(i) * valueEntry;
            // The check of headerBytes against size above keeps every key and value entry inside
            // the container, so they are read without further checks.
            const quint8 vt = m_p[ve];
            QString value;
            if (IsInlined(vt, large)) {
                if (!InlinedValue(vt, ve + 1, w, &value))
                    return false;
            } else {
                const quint64 off = platform::ReadLEN(m_p + ve + 1, w);
                // The value's type comes from its entry, and its bytes start at the offset and may
                // not pass this container's end.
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

    // A value stored in the entry's own w-byte slot instead of behind an offset: literals and
    // 16-bit integers always, 32-bit integers only in large containers, whose slots are 4 bytes
    // wide.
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

    // slot lies inside the value entries, which Container has already confirmed are within bounds.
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
};

} // namespace

QString JsonQuote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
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
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// *text is written only on success, and *error only on failure when a pointer is given.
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

bool ReadBlobPageChain(platform::DataFile& file, qint64 pageSize, quint32 firstPage, quint32 headerOffset,
                       quint64 length, QByteArray* out, QString* error)
{
    out->clear();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // A length larger than the whole file could never be gathered. A page size of zero or less is
    // rejected before it is used as a divisor.
    if (pageSize <= 0 || length > quint64(file.Size()))
        return fail(QStringLiteral("off-page length %1 larger than the file").arg(length));
    // Whole pages only: a partial page at the end of the file counts as beyond it.
    const qint64 pages = file.Size() / pageSize;
    QSet<quint32> visited;
    quint32 page = firstPage;
    qint64 offset = headerOffset;
    QByteArray pageBytes;
    while (quint64(out->size()) < length) {
        // The next-page value 0xFFFFFFFF ends the chain, which is damage while bytes are still
        // missing.
        if (page == 0xFFFFFFFF)
            return fail(QStringLiteral("off-page chain ends after %1 of %2 bytes").arg(out->size()).arg(length));
        if (qint64(page) >= pages)
            return fail(QStringLiteral("off-page chain points at page %1 beyond the file").arg(page));
        // Each page is visited at most once, so a chain that points back at itself stops here
        // instead of looping forever.
        if (visited.contains(page))
            return fail(QStringLiteral("off-page chain loops at page %1").arg(page));
        visited.insert(page);
        // The 8-byte header must end before the page trailer.
        if (offset < 0 || offset + BTR_BLOB_HDR_SIZE > pageSize - FIL_PAGE_DATA_END)
            return fail(QStringLiteral("off-page header offset %1 out of range on page %2").arg(offset).arg(page));
        pageBytes = file.ReadAt(qint64(page) * pageSize, pageSize);
        const auto* p = reinterpret_cast<const quint8*>(pageBytes.constData());
        const quint32 partLen = platform::ReadBE32(p + offset + BTR_BLOB_HDR_PART_LEN);
        const quint32 next = platform::ReadBE32(p + offset + BTR_BLOB_HDR_NEXT_PAGE_NO);
        const qint64 dataAt = offset + BTR_BLOB_HDR_SIZE;
        // Example: with a page size of 16384 and a first offset of 100, data start at 108, and a
        // part may be at most 16384 - 8 - 108 = 16268 bytes.
        if (qint64(partLen) > pageSize - FIL_PAGE_DATA_END - dataAt)
            return fail(QStringLiteral("off-page part of %1 bytes does not fit page %2").arg(partLen).arg(page));
        // Only the bytes still missing are taken, so a last part longer than needed is cut short
        // at length.
        const qint64 take = qMin<qint64>(partLen, qint64(length - quint64(out->size())));
        out->append(pageBytes.constData() + dataAt, take);
        page = next;
        // Pages after the first keep their header at FIL_PAGE_DATA.
        offset = FIL_PAGE_DATA;
    }
    return true;
}

} // namespace json
