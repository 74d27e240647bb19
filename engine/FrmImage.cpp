// Decoding of a .frm file's bytes into an FrmImage. The layout is the one every MySQL 5.x and
// MariaDB server writes; where the two differ (the MariaDB "extra2" block behind the header, the
// MariaDB expression section) both are read. Every section is located from the header and the
// form information and checked against the file's size before it is read.

#include "engine/FrmFormat.h"

#include "platform/ByteOrder.h"

#include <QHash>

namespace frm {

// ---- ByteView ----------------------------------------------------------------------------------

quint8 ByteView::U8(qint64 pos) const
{
    // Each failed read sets a sticky overrun flag and yields 0, so a parser can make a run of
    // reads and check Overrun() once afterwards instead of testing every read.
    if (!Contains(pos, 1)) {
        m_overrun = true;
        return 0;
    }
    return m_data[pos];
}

quint64 ByteView::LEN(qint64 pos, int n) const
{
    // A width of 0 returns 0 without setting the flag, and an earlier overrun is never cleared
    // here. A negative width, a width above 8, or a range past the end sets the flag.
    if (n <= 0 || n > 8 || !Contains(pos, n)) {
        m_overrun = m_overrun || n != 0;
        return 0;
    }
    return platform::ReadLEN(m_data + pos, n);
}

quint64 ByteView::BEN(qint64 pos, int n) const
{
    if (n <= 0 || n > 8 || !Contains(pos, n)) {
        m_overrun = m_overrun || n != 0;
        return 0;
    }
    return platform::ReadBEN(m_data + pos, n);
}

// These narrow the 64-bit result to the field's width. LE24 reads three bytes, so bytes 01 02 03
// give 0x030201.
quint16 ByteView::LE16(qint64 pos) const { return quint16(LEN(pos, 2)); }
quint32 ByteView::LE24(qint64 pos) const { return quint32(LEN(pos, 3)); }
quint32 ByteView::LE32(qint64 pos) const { return quint32(LEN(pos, 4)); }

// On a range past the end, this returns an empty array and sets the flag. Callers that do not test
// Overrun() simply get an empty value.
QByteArray ByteView::Bytes(qint64 pos, qint64 n) const
{
    if (!Contains(pos, n)) {
        m_overrun = true;
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(m_data + pos), n);
}

// A failed sub-view is empty (Size() is 0), which callers use as the failure test. The returned
// view is a separate object, so reads past its end mark its own flag, not this one.
ByteView ByteView::Sub(qint64 pos, qint64 n) const
{
    if (!Contains(pos, n)) {
        m_overrun = true;
        return {};
    }
    return ByteView(m_data + pos, n);
}

namespace {

// Header fields (offsets into the first 64 bytes).
constexpr int FRM_MAGIC = 0;              // FE 01
constexpr int FRM_VERSION = 2;            // format version byte
constexpr int FRM_LEGACY_DB_TYPE = 3;     // engine code
constexpr int FRM_EXTRA2_LENGTH = 4;      // bytes of the block behind the header (MariaDB "extra2")
constexpr int FRM_KEYINFO_POS = 6;        // file offset of the key information
constexpr int FRM_KEYINFO_LENGTH = 14;    // reserved key-information length; 0xFFFF: see FRM_KEYINFO_LENGTH_LONG
constexpr int FRM_RECORD_LENGTH = 16;     // length of the default record
constexpr int FRM_MAX_ROWS = 18;
constexpr int FRM_MIN_ROWS = 22;
constexpr int FRM_CREATE_OPTIONS = 30;    // HA_OPTION_* bits
constexpr int FRM_AVG_ROW_LENGTH = 34;
constexpr int FRM_CHARSET_LOW = 38;       // table collation, low byte
constexpr int FRM_TABLE_CHOICES = 39;     // MariaDB: TRANSACTIONAL (bits 0-1), PAGE_CHECKSUM (2-3), SEQUENCE (4-5)
constexpr int FRM_ROW_TYPE = 40;
constexpr int FRM_CHARSET_HIGH = 41;      // table collation, high byte
constexpr int FRM_KEYINFO_LENGTH_LONG = 47;
constexpr int FRM_SERVER_VERSION = 51;    // MYSQL_VERSION_ID of the writer
constexpr int FRM_EXTRA_SIZE = 55;        // length of the extra segment behind the default record
constexpr int FRM_DEFAULT_PART_DB_TYPE = 61;
constexpr int FRM_KEY_BLOCK_SIZE = 62;
constexpr int FRM_HEADER_SIZE = 64;

// Form information (288 bytes).
constexpr int FORMINFO_SIZE = 288;
constexpr int FORMINFO_COMMENT_LENGTH = 46;  // 255: the comment is in the extra segment
constexpr int FORMINFO_COMMENT = 47;
constexpr int FORMINFO_FIELDS = 258;
constexpr int FORMINFO_SCREENS_LENGTH = 260;
constexpr int FORMINFO_NAMES_LENGTH = 268;
constexpr int FORMINFO_INTERVAL_COUNT = 270;
constexpr int FORMINFO_INTERVALS_LENGTH = 274;
constexpr int FORMINFO_NULL_FIELDS = 282;
constexpr int FORMINFO_COMMENTS_LENGTH = 284;
constexpr int FORMINFO_VCOL_LENGTH = 286;

// Keeps the low 14 bits of a key part's field number.
constexpr quint16 kFieldNrMask = 0x3FFF;
constexpr quint8 kTypeVirtualOld = 245;     // MariaDB 5.2 to 10.1: virtual column, real type in its header
constexpr int kVcolBaseSize = 16;           // header of the MariaDB 10.2+ expression section
constexpr int kVcolEntryHeader = 6;         // kind, field number (2), expression length (2), name length
constexpr quint8 kExtra2DefaultPartEngine = 1;
constexpr quint8 kExtra2PeriodForSystemTime = 4;
constexpr quint8 kExtra2IndexFlags = 5;
constexpr quint8 kExtra2FieldFlags = 129;
constexpr quint8 kExtra2FieldDataTypeInfo = 130;
constexpr quint8 kFieldVisibilityMask = 3;
constexpr quint8 kFieldWithoutVersioning = 8;  // VERS_OPTIMIZED_UPDATE
constexpr quint8 kIndexIgnored = 1;
// A writer version at or above this counts as MariaDB, so 100311 is MariaDB and 50744 is not.
constexpr quint32 kFirstMariaDbVersion = 100000;

// Splits a list written as SEP v1 SEP v2 SEP 0 (the servers' name and value lists) starting at
// pos; stops at the end of view. Returns the position after the closing 0.
qint64 SplitTypeList(const ByteView& view, qint64 pos, QList<QByteArray>* out)
{
    // With no byte at pos, nothing is appended and the whole view counts as consumed.
    if (!view.Contains(pos, 1))
        return view.Size();
    const quint8 sep = view.U8(pos);
    if (sep == 0)
        return pos + 1;  // an empty list
    qint64 start = pos + 1;
    // Example with separator FF over FF 'a' FF 'b' FF 00: "a" is cut at index 2 and "b" at index
    // 4. The 0 at index 5 then ends the list, and 6 is returned.
    for (qint64 i = start; i < view.Size(); ++i) {
        const quint8 c = view.U8(i);
        if (c == sep) {
            out->append(view.Bytes(start, i - start));
            start = i + 1;
            if (start < view.Size() && view.U8(start) == 0)
                return start + 1;
        } else if (c == 0 && i == start) {
            return i + 1;
        }
    }
    // A list without its closing 0 keeps the values found so far and reports the whole view as
    // consumed.
    return view.Size();
}

// MySQL's length-encoded integer as MariaDB stores it in the extra2 block.
bool ReadNetLength(const ByteView& view, qint64* pos, quint64* value)
{
    if (!view.Contains(*pos, 1))
        return false;
    const quint8 first = view.U8(*pos);
    int width = 0;
    // Values below 251 are the byte itself. 251 and 255 are rejected, and 252, 253 and 254 are
    // followed by 2, 3 or 8 little-endian bytes, so FC 2C 01 reads as 300 and advances pos by 3.
    if (first < 251) {
        *value = first;
        *pos += 1;
        return true;
    }
    if (first == 252)
        width = 2;
    else if (first == 253)
        width = 3;
    else if (first == 254)
        width = 8;
    else
        return false;
    if (!view.Contains(*pos + 1, width))
        return false;
    *value = view.LEN(*pos + 1, width);
    *pos += 1 + width;
    return true;
}

void ParseExtra2(const ByteView& file, qint64 length, FrmImage* image, QByteArray* partEngine)
{
    // A block running past the file gives an empty view, so nothing is read.
    const ByteView block = file.Sub(FRM_HEADER_SIZE, length);
    if (block.Size() == 0 || block.U8(0) == '/')  // older files keep a "//" marker here
        return;
    qint64 pos = 0;
    // Each record is a type byte and a length byte. A length byte of 0 means a 2-byte length
    // follows, so 05 03 x y z gives three bytes of index flags. A record whose length runs past
    // the block ends the walk, and earlier records are kept.
    while (pos + 2 < block.Size()) {
        const quint8 type = block.U8(pos);
        qint64 len = block.U8(pos + 1);
        pos += 2;
        if (len == 0) {
            if (!block.Contains(pos, 2))
                return;
            len = block.LE16(pos);
            pos += 2;
        }
        if (!block.Contains(pos, len))
            return;
        const ByteView value = block.Sub(pos, len);
        if (type == kExtra2DefaultPartEngine) {
            *partEngine = value.Bytes(0, len);
        } else if (type == kExtra2PeriodForSystemTime) {
            // The field numbers of its ROW START and ROW END columns.
            image->systemVersioned = true;
            if (len >= 4) {
                image->periodStart = value.LE16(0);
                image->periodEnd = value.LE16(2);
            }
        } else if (type == kExtra2IndexFlags) {
            image->indexFlags = value.Bytes(0, len);
        } else if (type == kExtra2FieldFlags) {
            // One flag byte per column, in column order. This only works because ParseFrm calls
            // this after ParseFields has filled image->fields; extra bytes or extra columns are
            // ignored.
            for (qint64 i = 0; i < len && i < image->fields.size(); ++i) {
                image->fields[int(i)].visibility = value.U8(i) & kFieldVisibilityMask;
                image->fields[int(i)].withoutVersioning = (value.U8(i) & kFieldWithoutVersioning) != 0;
            }
        } else if (type == kExtra2FieldDataTypeInfo) {
            // Pairs of a column number and a type name, each length-encoded, until the value ends
            // or an entry is truncated.
            qint64 p = 0;
            while (p < value.Size()) {
                quint64 fieldNr = 0;
                quint64 nameLength = 0;
                if (!ReadNetLength(value, &p, &fieldNr) || !ReadNetLength(value, &p, &nameLength) ||
                    !value.Contains(p, qint64(nameLength)))
                    break;
                // An out-of-range column number is skipped, but its name is still stepped over so
                // the next pair stays aligned.
                if (fieldNr < quint64(image->fields.size()))
                    image->fields[int(fieldNr)].dataTypeName = value.Bytes(p, qint64(nameLength));
                p += qint64(nameLength);
            }
        }
        pos += len;
    }
}

bool ParseFields(const ByteView& file, qint64 formPos, FrmImage* image, bool* longComment, QString* error)
{
    const ByteView form = file.Sub(formPos, FORMINFO_SIZE);
    // Sub returns an empty view when the 288 bytes do not fit, so a size mismatch means the offset
    // is bad.
    if (form.Size() != FORMINFO_SIZE) {
        *error = QStringLiteral("form information at %1 lies past the end of the file").arg(formPos);
        return false;
    }
    const int fieldCount = form.LE16(FORMINFO_FIELDS);
    const qint64 screens = form.LE16(FORMINFO_SCREENS_LENGTH);
    const qint64 namesLength = form.LE16(FORMINFO_NAMES_LENGTH);
    const int intervalCount = form.LE16(FORMINFO_INTERVAL_COUNT);
    const qint64 intervalsLength = form.LE16(FORMINFO_INTERVALS_LENGTH);
    const qint64 commentsLength = form.LE16(FORMINFO_COMMENTS_LENGTH);
    const qint64 vcolLength = form.LE16(FORMINFO_VCOL_LENGTH);
    image->nullFields = form.LE16(FORMINFO_NULL_FIELDS);

    const quint8 commentLength = form.U8(FORMINFO_COMMENT_LENGTH);
    *longComment = commentLength == 255;  // kept in the extra segment
    // The inline comment is capped at the bytes left in the form information: 288 - 47 = 241.
    if (commentLength != 255)
        image->comment = form.Bytes(FORMINFO_COMMENT, qMin<int>(commentLength, FORMINFO_SIZE - FORMINFO_COMMENT));

    // Files of version 8 and later use 17-byte column entries, and older ones 11-byte entries.
    const int entrySize = image->version < 8 ? 11 : 17;
    // The sections follow one another: form information, screens, column entries, names,
    // intervals, column comments, expressions. With formPos 4096, no screens and 3 columns of 17
    // bytes, entries start at 4384 and names at 4435.
    const qint64 entriesPos = formPos + FORMINFO_SIZE + screens;
    const qint64 namesPos = entriesPos + qint64(fieldCount) * entrySize;
    const qint64 intervalsPos = namesPos + namesLength;
    const qint64 commentsPos = intervalsPos + intervalsLength;
    const qint64 vcolPos = commentsPos + commentsLength;
    // One check covers every section, so the Sub calls below for entries, names, intervals,
    // comments and expressions stay inside the file.
    if (!file.Contains(entriesPos, vcolPos + vcolLength - entriesPos)) {
        *error = QStringLiteral("column sections (%1 bytes from %2) run past the end of the file")
                     .arg(vcolPos + vcolLength - entriesPos)
                     .arg(entriesPos);
        return false;
    }

    QList<QByteArray> names;
    SplitTypeList(file.Sub(namesPos, namesLength), 0, &names);
    // Each column must have exactly one name; any other count rejects the file.
    if (names.size() != fieldCount) {
        *error = QStringLiteral("%1 column names for %2 columns").arg(names.size()).arg(fieldCount);
        return false;
    }

    const ByteView intervals = file.Sub(intervalsPos, intervalsLength);
    qint64 ip = 0;
    // The interval lists sit back to back, and ip carries the end of one to the start of the next.
    for (int i = 0; i < intervalCount; ++i) {
        QList<QByteArray> values;
        ip = SplitTypeList(intervals, ip, &values);
        image->intervals.append(values);
    }

    const ByteView comments = file.Sub(commentsPos, commentsLength);
    qint64 cp = 0;
    // Column comments are taken from the comment section in column order, with cp as the running
    // position.
    for (int i = 0; i < fieldCount; ++i) {
        const ByteView e = file.Sub(entriesPos + qint64(i) * entrySize, entrySize);
        FieldEntry f;
        f.name = names[i];
        if (entrySize == 17) {
            f.length = e.LE16(3);
            f.recPos = e.LE24(5);
            f.packFlag = e.LE16(8);
            f.unireg = e.U8(10);
            f.intervalNr = e.U8(12);
            f.type = e.U8(13);
            // For type 255 (geometry), byte 14 holds the geometry kind and the column keeps its
            // default character set. Otherwise bytes 11 and 14 are the high and low bytes of the
            // collation id, so 00 and 21 give 33.
            if (f.type == 255) {
                f.geomType = e.U8(14);
            } else {
                f.charsetId = quint16((e.U8(11) << 8) | e.U8(14));
            }
            const qint64 len = e.LE16(15);
            // A comment longer than what is left of the section is cut at the section's end.
            const qint64 take = qMin(len, comments.Size() - cp);
            f.comment = comments.Bytes(cp, take);
            cp += take;
        } else {
            // 11-byte entries of the oldest files: the type lives in the pack flag.
            f.length = e.U8(3);
            f.recPos = e.LE16(4);
            // The no-default bit is cleared before the type is taken from the 4 bits at
            // kPackShift.
            f.packFlag = e.LE16(6) & ~kPackNoDefault;
            f.unireg = e.U8(8);
            f.intervalNr = e.U8(10);
            f.type = quint8((f.packFlag >> kPackShift) & 15);
            f.shortEntry = true;
            // This depends on ParseFrm having set tableCollation before calling this function.
            f.charsetId = image->tableCollation;
        }
        image->fields.append(f);
    }

    // Expressions: generated columns, DEFAULT expressions and CHECK constraints.
    const ByteView vcol = file.Sub(vcolPos, vcolLength);
    // From version 11 the section has a 16-byte head, then entries of a 6-byte header, a name and
    // an expression, in any column order.
    if (vcolLength > 0 && image->version >= 11) {
        qint64 p = kVcolBaseSize;
        while (vcol.Contains(p, kVcolEntryHeader)) {
            const quint8 kind = vcol.U8(p);
            const int fieldNr = vcol.LE16(p + 1);
            const qint64 exprLength = vcol.LE16(p + 3);
            const qint64 nameLength = vcol.U8(p + 5);
            p += kVcolEntryHeader;
            // A truncated entry ends the walk, and the entries before it are kept.
            if (!vcol.Contains(p, nameLength + exprLength))
                break;
            const QByteArray name = vcol.Bytes(p, nameLength);
            const QByteArray expr = vcol.Bytes(p + nameLength, exprLength);
            p += nameLength + exprLength;
            // fieldNr is read from two unsigned bytes, so it is never negative, and only an upper
            // bound is needed.
            const bool hasField = fieldNr < image->fields.size();
            switch (ExprKind(kind)) {
            case ExprKind::Virtual:
            case ExprKind::Stored:
                if (hasField) {
                    image->fields[fieldNr].generated = expr;
                    image->fields[fieldNr].stored = kind == quint8(ExprKind::Stored);
                }
                break;
            case ExprKind::Default:
                if (hasField)
                    image->fields[fieldNr].defaultExpr = expr;
                break;
            case ExprKind::CheckField:
                if (hasField)
                    image->fields[fieldNr].check = expr;
                break;
            case ExprKind::CheckTable:
                // Table-level checks are kept whatever the column number holds.
                image->checks.append(TableCheck{name, expr});
                break;
            default:
                break;  // later kinds carry no column definition
            }
        }
    } else if (vcolLength > 0) {
        // One entry per generated column, in column order.
        qint64 p = 0;
        // Type 245 marks a virtual column in MariaDB (5.2 to 10.1) files; MySQL 5.7 uses it for JSON.
        const bool oldVirtualType = image->mariaDb || image->serverVersion < 50700;
        // Entries carry no column number. Each is matched to the next column that needs one, and p
        // only advances past consumed entries.
        for (FieldEntry& f : image->fields) {
            if (f.type == kTypeVirtualOld && oldVirtualType) {
                // MariaDB 5.2 to 10.1: 1 or 2, real type, stored flag, [interval], expression; the
                // entry's length is kept in the field's interval byte.
                const qint64 total = f.intervalNr;
                const bool withInterval = vcol.U8(p) == 2;
                const qint64 header = withInterval ? 4 : 3;
                if (!vcol.Contains(p, total) || total < header)
                    break;
                f.vcolType = vcol.U8(p + 1);
                f.stored = vcol.U8(p + 2) != 0;
                // The interval byte held the entry length and is reset here, so later code never
                // reads it as an interval number.
                f.intervalNr = withInterval ? vcol.U8(p + 3) : 0;
                f.generated = vcol.Bytes(p + header, total - header);
                // The placeholder type is replaced by the real one, so later type checks see the
                // column's true type, with vcolType holding a copy.
                f.type = f.vcolType;
                p += total;
            } else if (f.unireg & kUniregGenerated) {
                // MySQL 5.7: 1, expression length (2), stored flag, expression.
                if (!vcol.Contains(p, 4))
                    break;
                const qint64 exprLength = vcol.LE16(p + 1);
                if (!vcol.Contains(p + 4, exprLength))
                    break;
                f.stored = vcol.U8(p + 3) != 0;
                f.generated = vcol.Bytes(p + 4, exprLength);
                // Clearing the flag here marks the column's entry as consumed.
                f.unireg &= quint8(~kUniregGenerated);
                p += 4 + exprLength;
            }
        }
    }
    // The flag is cleared on every column, including ones with no expression entry, so it never
    // reaches the callers of ParseFrm.
    for (FieldEntry& f : image->fields)
        f.unireg &= quint8(~kUniregGenerated);
    return true;
}

bool ParseKeys(const ByteView& file, qint64 keyPos, qint64 keyEnd, FrmImage* image, QString* error)
{
    // An empty section with its end at or before its start means the table has no key information,
    // which is accepted. Any other section under 6 bytes is an error.
    const ByteView keys = file.Sub(keyPos, keyEnd - keyPos);
    if (keys.Size() < 6) {
        if (keys.Size() == 0 && keyEnd <= keyPos)
            return true;
        *error = QStringLiteral("key information at %1 lies past the end of the file").arg(keyPos);
        return false;
    }
    // More than 127 keys: the count takes 15 bits of the first two bytes.
    const int keyCount = (keys.U8(0) & 0x80) ? (keys.U8(1) << 7) | (keys.U8(0) & 0x7F) : keys.U8(0);
    // The key headers start after the section's 6-byte head.
    qint64 p = 6;
    // Version 9 and later use 8-byte key headers with a 2-byte flag field, algorithm and block
    // size. Older ones use 4 bytes.
    const bool longHeaders = image->version >= 9;
    for (int k = 0; k < keyCount; ++k) {
        KeyEntry key;
        int parts = 0;
        if (longHeaders) {
            key.flags = keys.LE16(p);
            parts = keys.U8(p + 4);
            key.algorithm = keys.U8(p + 5);
            key.blockSize = keys.LE16(p + 6);
            p += 8;
        } else {
            key.flags = keys.U8(p);
            parts = keys.U8(p + 3);
            p += 4;
        }
        // Key parts take 9 bytes from version 7 and 7 bytes before it.
        for (int i = 0; i < parts; ++i) {
            KeyPartEntry part;
            part.fieldNr = keys.LE16(p) & kFieldNrMask;
            if (image->version >= 7) {
                part.flags = keys.U8(p + 4);
                part.length = keys.LE16(p + 7);
                p += 9;
            } else {
                // The oldest files: a 1-byte length whose top bit marks a descending part.
                part.length = keys.U8(p + 4) & 0x7F;
                p += 7;
            }
            key.parts.append(part);
        }
        // Reads past the section return 0 and set the sticky flag, so one test after each key
        // catches any of its fields.
        if (keys.Overrun()) {
            *error = QStringLiteral("key %1 runs past the key information").arg(k + 1);
            return false;
        }
        image->keys.append(key);
    }

    QList<QByteArray> names;
    // The key names follow the last key part, in the same list form as the column names.
    p = SplitTypeList(keys, p, &names);
    for (int k = 0; k < image->keys.size() && k < names.size(); ++k)
        image->keys[k].name = names[k];
    // The names found are assigned before a short count is reported as an error.
    if (names.size() < image->keys.size()) {
        *error = QStringLiteral("%1 key names for %2 keys").arg(names.size()).arg(image->keys.size());
        return false;
    }
    // Only keys flagged with a comment have one: a 2-byte length then the text, in key order.
    for (KeyEntry& key : image->keys) {
        if (!(key.flags & kKeyUsesComment))
            continue;
        const qint64 len = keys.LE16(p);
        key.comment = keys.Bytes(p + 2, len);
        if (keys.Overrun()) {
            *error = QStringLiteral("key comment runs past the key information");
            return false;
        }
        p += 2 + len;
    }
    return true;
}

// The extra segment behind the default record: connect string, engine name, partition clause,
// fulltext parser names and a long table comment, each present only when the writer had it.
void ParseExtraSegment(const ByteView& seg, FrmImage* image, bool longComment)
{
    // Each item is read only if its length prefix fits. A text running past the end comes back
    // empty, and the position moves beyond end, which stops the later items.
    qint64 p = 0;
    const qint64 end = seg.Size();
    if (p + 2 <= end) {
        const qint64 len = seg.LE16(p);
        image->connectString = seg.Bytes(p + 2, len);
        p += 2 + len;
    }
    if (p + 2 <= end) {
        const qint64 len = seg.LE16(p);
        image->engineName = seg.Bytes(p + 2, len);
        p += 2 + len;
    }
    // The partition clause has a 4-byte length and is followed by one more byte, which is skipped.
    // If the clause does not fit, every item after it is given up.
    if (p + 5 <= end) {
        const qint64 len = seg.LE32(p);
        if (seg.Contains(p + 4, len)) {
            image->partitionText = seg.Bytes(p + 4, len);
            p += 5 + len;
        } else {
            p = end;
        }
    }
    if (image->serverVersion >= 50110 && p < end)
        ++p;  // auto-partitioned flag
    // Parser names are 0-terminated, one for each key that uses a parser, in key order.
    for (KeyEntry& key : image->keys) {
        if (!(key.flags & kKeyUsesParser))
            continue;
        qint64 q = p;
        while (q < end && seg.U8(q) != 0)
            ++q;
        key.parser = seg.Bytes(p, q - p);
        p = q + 1;
    }
    // The long comment comes last and replaces nothing when it is absent.
    if (longComment && p + 2 <= end) {
        const qint64 len = seg.LE16(p);
        image->comment = seg.Bytes(p + 2, len);
    }
}

} // namespace

bool IsViewFile(const QByteArray& head) { return head.startsWith("TYPE=VIEW"); }

bool ParseFrm(const QByteArray& bytes, FrmImage* out, QString* error)
{
    const ByteView file(bytes);
    // Every file must start with a 64-byte header and the bytes FE 01.
    if (file.Size() < FRM_HEADER_SIZE || file.U8(FRM_MAGIC) != 0xFE || file.U8(FRM_MAGIC + 1) != 0x01) {
        *error = QStringLiteral("not a table definition (no .frm header)");
        return false;
    }
    FrmImage& image = *out;
    image.version = file.U8(FRM_VERSION);
    // Only format versions 6 to 11 are read.
    if (image.version < 6 || image.version > 11) {
        *error = QStringLiteral("unknown .frm format version %1").arg(image.version);
        return false;
    }
    image.legacyDbType = file.U8(FRM_LEGACY_DB_TYPE);
    // Only the low 24 bits hold the version number.
    image.serverVersion = file.LE32(FRM_SERVER_VERSION) & 0xFFFFFF;
    image.mariaDb = image.serverVersion >= kFirstMariaDbVersion;
    image.tableCollation = quint16(file.U8(FRM_CHARSET_LOW) | (file.U8(FRM_CHARSET_HIGH) << 8));
    image.rowType = file.U8(FRM_ROW_TYPE);
    constexpr quint8 kChoiceYes = 2;  // the server's HA_CHOICE_YES
    // Bits 4-5 of the table choices must equal the server's yes value (2), and only MariaDB files
    // are checked.
    image.sequence = image.mariaDb && ((file.U8(FRM_TABLE_CHOICES) >> 4) & 3) == kChoiceYes;
    image.createOptions = file.LE16(FRM_CREATE_OPTIONS);
    image.keyBlockSize = file.LE16(FRM_KEY_BLOCK_SIZE);
    image.maxRows = file.LE32(FRM_MAX_ROWS);
    image.minRows = file.LE32(FRM_MIN_ROWS);
    image.avgRowLength = file.LE32(FRM_AVG_ROW_LENGTH);
    image.defaultPartDbType = file.U8(FRM_DEFAULT_PART_DB_TYPE);

    const qint64 extra2Length = file.LE16(FRM_EXTRA2_LENGTH);
    // The form information's offset is the 4 bytes straight after the extra2 block.
    const qint64 formPos = file.LE32(FRM_HEADER_SIZE + extra2Length);
    const qint64 keyPos = file.LE16(FRM_KEYINFO_POS);
    const quint16 shortKeyLength = file.LE16(FRM_KEYINFO_LENGTH);
    // A short length of 0xFFFF means the real length is in the 4-byte field at offset 47.
    const qint64 keyLength = shortKeyLength == 0xFFFF ? file.LE32(FRM_KEYINFO_LENGTH_LONG) : shortKeyLength;
    // The default record starts right after the reserved key information.
    image.recordOffset = keyPos + keyLength;
    image.recordLength = file.LE16(FRM_RECORD_LENGTH);
    const qint64 extraSize = file.LE32(FRM_EXTRA_SIZE);
    // Any header read past the end sets the flag, so this single test covers all reads above.
    if (file.Overrun() || formPos == 0) {
        *error = QStringLiteral("the header names no form information");
        return false;
    }

    bool longComment = false;
    // Columns are read before extra2 because extra2 writes its flags and type names into
    // image->fields.
    if (!ParseFields(file, formPos, &image, &longComment, error))
        return false;

    QByteArray partEngine;
    if (image.version >= 10 || image.mariaDb)
        ParseExtra2(file, extra2Length, &image, &partEngine);

    // The key section ends where the default record starts, capped at the file's end.
    if (!ParseKeys(file, keyPos, qMin<qint64>(image.recordOffset, file.Size()), &image, error))
        return false;

    // One flag byte per key, in key order; keys beyond the flags stay not ignored.
    for (int k = 0; k < image.keys.size() && k < image.indexFlags.size(); ++k)
        image.keys[k].ignored = quint8(image.indexFlags[k]) & kIndexIgnored;

    // The default record: zero-filled where the file is short, so a truncated file costs defaults,
    // not the table.
    image.defaultRecord = QByteArray(qint64(image.recordLength), '\0');
    // Example: a 100-byte record with only 40 bytes left in the file copies 40 bytes and leaves 60
    // zeros.
    if (file.Contains(image.recordOffset, 0)) {
        const qint64 have = qMin<qint64>(image.recordLength, file.Size() - image.recordOffset);
        if (have > 0)
            memcpy(image.defaultRecord.data(), bytes.constData() + image.recordOffset, size_t(have));
    }

    // The extra segment follows the default record and is cut at the file's end.
    const qint64 extraPos = image.recordOffset + image.recordLength;
    if (extraSize > 0 && extraPos < file.Size())
        ParseExtraSegment(file.Sub(extraPos, qMin<qint64>(extraSize, file.Size() - extraPos)), &image, longComment);
    // Set last, whatever ParseExtra2 found, including an empty value.
    image.partitionEngine = partEngine;
    return true;
}

} // namespace frm
