#include "myisam/MyIsamFormat.h"

#include "platform/ByteOrder.h"
#include "platform/DataFile.h"
#include "values/ColumnValue.h"
#include "values/CompressedValue.h"
#include "values/Decimal.h"
#include "values/EnumSet.h"
#include "values/FloatText.h"
#include "values/Integers.h"
#include "values/JsonBinary.h"
#include "values/Temporal.h"
#include "values/Text.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace myisam {

namespace {

// ".MYI" state header (MI_STATE_INFO), offsets from the file's start.
constexpr int MI_STATE_OPTIONS = 4;
constexpr int MI_STATE_HEADER_LENGTH = 6;
constexpr int MI_STATE_BASE_INFO_LENGTH = 10;
constexpr int MI_STATE_BASE_POS = 12;
constexpr int MI_STATE_RECORDS = 28;
constexpr int MI_STATE_DEL = 36;
constexpr int MI_STATE_DELLINK = 52;
constexpr int MI_STATE_DATA_FILE_LENGTH = 68;
// Base information (MI_BASE_INFO), offsets from the base position.
constexpr int MI_BASE_RECLENGTH = 44;
constexpr int MI_BASE_PACK_RECLENGTH = 48;
constexpr int MI_BASE_MIN_PACK_LENGTH = 52;
constexpr int MI_BASE_FIELDS = 64;
constexpr int MI_BASE_REC_REFLENGTH = 72;
constexpr int MI_BASE_PACK_BITS = 76;
constexpr int MI_BASE_INFO_MIN_SIZE = 78;
// One column definition (MI_COLUMNDEF).
constexpr int MI_COLUMNDEF_SIZE = 7;
constexpr quint8 kMyIsamMagic[4] = {0xFE, 0xFE, 0x07, 0x01};
// Generous bound on a record's columns (the server allows 4096) and its length.
constexpr quint32 kMaxDefs = 8192;
constexpr quint32 kMaxRecLength = 16 * 1024 * 1024;

// Dynamic-record block headers (_mi_get_block_info).
constexpr int MI_BLOCK_INFO_HEADER_LENGTH = 20;
constexpr quint32 MI_MIN_BLOCK_LENGTH = 20;
constexpr qint64 MI_DYN_ALIGN_SIZE = 4;
constexpr quint64 HA_OFFSET_ERROR = ~0ULL;

// Stored bytes of the temporal forms by fraction digits (0 to 6).
constexpr int kBytes56[7] = {0, 1, 1, 2, 2, 3, 3};        // fraction bytes of the 5.6 forms
constexpr int kTimeHires[7] = {3, 4, 4, 5, 5, 5, 6};      // the older high-resolution TIME
constexpr int kDateTimeHires[7] = {5, 6, 6, 7, 7, 7, 8};  // ... DATETIME
constexpr int kTimestampHires[7] = {4, 5, 5, 6, 6, 7, 7}; // ... TIMESTAMP
// Bytes of the whole part of the 5.6 forms, before their fraction.
constexpr int kTime2WholeBytes = 3;
constexpr int kDatetime2WholeBytes = 5;
constexpr int kTimestamp2WholeBytes = 4;
// The older forms without a fraction.
constexpr int kOldDateBytes = 4; // the YYYYMMDD number
constexpr int kNewDateBytes = 3; // day | month << 5 | year << 9
constexpr int kOldTimeBytes = 3;
constexpr int kOldTimestampBytes = 4;
constexpr int kOldDatetimeBytes = 8;
// The widest BIT column.
constexpr int kMaxBitWidth = 64;

struct BlockInfo {
    quint8 type = 0;
    quint64 recLen = 0;   // whole packed record (first blocks)
    quint64 dataLen = 0;  // record bytes in this block
    quint64 blockLen = 0; // data plus unused space
    qint64 dataStart = 0;
    quint64 next = HA_OFFSET_ERROR;
    bool first = false;
    bool last = false;
    bool deleted = false;
};

// Decodes the header of the block at pos; false for a byte that starts no block.
bool ReadBlockInfo(platform::DataFile& file, qint64 pos, BlockInfo* b)
{
    quint8 h[MI_BLOCK_INFO_HEADER_LENGTH] = {};
    file.ReadAt(pos, h, sizeof h);
    using platform::ReadBE16;
    using platform::ReadBE24;
    using platform::ReadBE32;
    using platform::ReadBE64;
    *b = BlockInfo{};
    b->type = h[0];
    switch (h[0]) {
    case 0:
        b->deleted = true;
        b->blockLen = ReadBE24(h + 1);
        b->dataStart = pos;
        return b->blockLen >= MI_MIN_BLOCK_LENGTH && b->blockLen % MI_DYN_ALIGN_SIZE == 0;
    case 1:
        b->recLen = b->dataLen = b->blockLen = ReadBE16(h + 1);
        b->dataStart = pos + 3;
        b->first = b->last = true;
        return true;
    case 2:
        b->recLen = b->dataLen = b->blockLen = ReadBE24(h + 1);
        b->dataStart = pos + 4;
        b->first = b->last = true;
        return true;
    case 3:
        b->recLen = b->dataLen = ReadBE16(h + 1);
        b->blockLen = b->dataLen + h[3];
        b->dataStart = pos + 4;
        b->first = b->last = true;
        return true;
    case 4:
        b->recLen = b->dataLen = ReadBE24(h + 1);
        b->blockLen = b->dataLen + h[4];
        b->dataStart = pos + 5;
        b->first = b->last = true;
        return true;
    case 5:
        b->recLen = ReadBE16(h + 1);
        b->dataLen = b->blockLen = ReadBE16(h + 3);
        b->next = ReadBE64(h + 5);
        b->dataStart = pos + 13;
        b->first = true;
        return true;
    case 6:
        b->recLen = ReadBE24(h + 1);
        b->dataLen = b->blockLen = ReadBE24(h + 4);
        b->next = ReadBE64(h + 7);
        b->dataStart = pos + 15;
        b->first = true;
        return true;
    case 7:
        b->dataLen = b->blockLen = ReadBE16(h + 1);
        b->dataStart = pos + 3;
        b->last = true;
        return true;
    case 8:
        b->dataLen = b->blockLen = ReadBE24(h + 1);
        b->dataStart = pos + 4;
        b->last = true;
        return true;
    case 9:
        b->dataLen = ReadBE16(h + 1);
        b->blockLen = b->dataLen + h[3];
        b->dataStart = pos + 4;
        b->last = true;
        return true;
    case 10:
        b->dataLen = ReadBE24(h + 1);
        b->blockLen = b->dataLen + h[4];
        b->dataStart = pos + 5;
        b->last = true;
        return true;
    case 11:
        b->dataLen = b->blockLen = ReadBE16(h + 1);
        b->next = ReadBE64(h + 3);
        b->dataStart = pos + 11;
        return true;
    case 12:
        b->dataLen = b->blockLen = ReadBE24(h + 1);
        b->next = ReadBE64(h + 4);
        b->dataStart = pos + 12;
        return true;
    case 13:
        b->recLen = ReadBE32(h + 1);
        b->dataLen = b->blockLen = ReadBE24(h + 5);
        b->next = ReadBE64(h + 8);
        b->dataStart = pos + 16;
        b->first = true;
        return true;
    default:
        return false;
    }
}

qint64 AlignUp(qint64 pos)
{
    return (pos + MI_DYN_ALIGN_SIZE - 1) / MI_DYN_ALIGN_SIZE * MI_DYN_ALIGN_SIZE;
}

QString At(qint64 pos)
{
    return QStringLiteral("offset %1").arg(pos);
}

// The position of the first byte at or after pos that is not zero, or the file's size. Damaged
// files often end in long zero-filled stretches (a disk that never wrote them): these are passed
// over a buffer at a time, not a record or a few bytes at a time.
qint64 FirstNonZeroByte(platform::DataFile& file, qint64 pos, qint64 fileSize)
{
    // The reads start small, as most zero runs (a deleted record's first byte) end at once.
    constexpr qint64 kMaxChunk = 64 * 1024;
    static const quint8 kZeros[kMaxChunk] = {};
    static thread_local quint8 buffer[kMaxChunk];
    qint64 chunk = 64;
    while (pos < fileSize) {
        const qint64 n = std::min(chunk, fileSize - pos);
        file.ReadAt(pos, buffer, n);
        if (memcmp(buffer, kZeros, size_t(n)) != 0)
            return pos + (std::find_if(buffer, buffer + n, [](quint8 b) { return b != 0; }) - buffer);
        pos += n;
        if (chunk == kMaxChunk)
            pos = file.NextDataFrom(pos);  // a hole of a sparse file is zeros throughout
        chunk = std::min(chunk * 2, kMaxChunk);
    }
    return fileSize;
}

bool ReadableBlockAt(platform::DataFile& file, qint64 pos, qint64 fileSize, BlockInfo* b)
{
    return ReadBlockInfo(file, pos, b) && b->dataStart <= fileSize && qint64(b->blockLen) <= fileSize - b->dataStart;
}

// The first aligned position after start where a readable block begins, or the file's size.
// Where four zero bytes stand, no block begins (a deleted block has a length), so a zero run is
// skipped whole.
qint64 NextReadableBlock(platform::DataFile& file, qint64 start, qint64 fileSize)
{
    qint64 pos = AlignUp(start + 1);
    BlockInfo b;
    while (pos < fileSize) {
        if (ReadableBlockAt(file, pos, fileSize, &b))
            return pos;
        const qint64 nonZero = b.type == 0 ? FirstNonZeroByte(file, pos, fileSize) : pos;
        pos = std::max(pos + MI_DYN_ALIGN_SIZE, nonZero / MI_DYN_ALIGN_SIZE * MI_DYN_ALIGN_SIZE);
    }
    return fileSize;
}

} // namespace

// ---- Header ------------------------------------------------------------------------------------

quint32 IndexHeaderLength(const QByteArray& head)
{
    if (head.size() < kIndexStateHeadBytes)
        return 0;
    return platform::ReadBE16(reinterpret_cast<const quint8*>(head.constData()) + MI_STATE_HEADER_LENGTH);
}

bool ParseIndexHeader(const QByteArray& header, IndexHeader* out, QString* error)
{
    const auto* p = reinterpret_cast<const quint8*>(header.constData());
    const qsizetype size = header.size();
    if (size < kIndexStateHeadBytes || std::memcmp(p, kMyIsamMagic, sizeof kMyIsamMagic) != 0) {
        *error = QStringLiteral("not a MyISAM index header");
        return false;
    }
    const quint32 headerLength = platform::ReadBE16(p + MI_STATE_HEADER_LENGTH);
    const quint32 baseLength = platform::ReadBE16(p + MI_STATE_BASE_INFO_LENGTH);
    const quint32 basePos = platform::ReadBE16(p + MI_STATE_BASE_POS);
    if (headerLength > size || baseLength < MI_BASE_INFO_MIN_SIZE || basePos < MI_STATE_DATA_FILE_LENGTH + 8 ||
        basePos + baseLength > headerLength) {
        *error = QStringLiteral("index header lengths out of range (header %1, base %2 at %3)")
                     .arg(headerLength)
                     .arg(baseLength)
                     .arg(basePos);
        return false;
    }
    IndexHeader h;
    h.options = platform::ReadBE16(p + MI_STATE_OPTIONS);
    h.records = platform::ReadBE64(p + MI_STATE_RECORDS);
    h.deleted = platform::ReadBE64(p + MI_STATE_DEL);
    h.deleteLink = platform::ReadBE64(p + MI_STATE_DELLINK);
    h.dataFileLength = platform::ReadBE64(p + MI_STATE_DATA_FILE_LENGTH);
    const quint8* base = p + basePos;
    h.reclength = platform::ReadBE32(base + MI_BASE_RECLENGTH);
    h.packReclength = platform::ReadBE32(base + MI_BASE_PACK_RECLENGTH);
    h.minPackLength = platform::ReadBE32(base + MI_BASE_MIN_PACK_LENGTH);
    const quint32 fields = platform::ReadBE32(base + MI_BASE_FIELDS);
    h.packBytes = platform::ReadBE16(base + MI_BASE_PACK_BITS);
    h.recRefLength = base[MI_BASE_REC_REFLENGTH];
    if (fields == 0 || fields > kMaxDefs || h.reclength == 0 || h.reclength > kMaxRecLength) {
        *error = QStringLiteral("index header gives %1 columns and records of %2 bytes").arg(fields).arg(h.reclength);
        return false;
    }
    // The column definitions close the header.
    const quint64 defsAt = quint64(headerLength) - quint64(fields) * MI_COLUMNDEF_SIZE;
    if (quint64(headerLength) < quint64(fields) * MI_COLUMNDEF_SIZE || defsAt < basePos + baseLength) {
        *error = QStringLiteral("column definitions do not fit the index header");
        return false;
    }
    quint64 total = 0;
    for (quint32 i = 0; i < fields; ++i) {
        const quint8* d = p + defsAt + quint64(i) * MI_COLUMNDEF_SIZE;
        ColumnDef def{platform::ReadBE16(d), platform::ReadBE16(d + 2), d[4], platform::ReadBE16(d + 5)};
        total += def.length;
        h.defs.append(def);
    }
    if (total != h.reclength) {
        *error = QStringLiteral("column definitions cover %1 bytes of a %2-byte record").arg(total).arg(h.reclength);
        return false;
    }
    *out = std::move(h);
    return true;
}

// ---- Column kinds and the record layout ----------------------------------------------------------

Kind KindOf(quint8 code, const QString& typeName, bool mysql8Codes)
{
    if (code >= 167 && code <= 174)
        return Kind::Spatial;
    if ((code == 161 || code == 254) && typeName == QLatin1String("inet6"))
        return Kind::Inet6;
    switch (mysql8Codes ? values::TypeCodeOfDictionaryType(code) : code) {
    case 0:
        return Kind::OldDecimal;
    case 1:
        return Kind::Tiny;
    case 2:
        return Kind::Short;
    case 3:
        return Kind::Long;
    case 4:
        return Kind::Float;
    case 5:
        return Kind::Double;
    case 7:
        return Kind::Timestamp;
    case 8:
        return Kind::LongLong;
    case 9:
        return Kind::Int24;
    case 10:
        return Kind::OldDate;
    case 11:
        return Kind::Time;
    case 12:
        return Kind::DateTime;
    case 13:
        return Kind::Year;
    case 14:
        return Kind::Date;
    case 15:
        return Kind::Varchar;
    case 16:
        return Kind::Bit;
    case 17:
        return Kind::Timestamp2;
    case 18:
        return Kind::DateTime2;
    case 19:
        return Kind::Time2;
    case 161:
        return Kind::Binary;
    case 162:
        return Kind::Varbinary;
    case 163:
    case 164:
    case 165:
    case 166:
        return Kind::Blob;
    case 175:
        return Kind::Uuid;
    case 245:
        return Kind::Json;
    case 246:
        return Kind::NewDecimal;
    case 247:
        return Kind::Enum;
    case 248:
        return Kind::Set;
    case 249:
    case 250:
    case 251:
    case 252:
        return Kind::Text;
    case 253:
        return Kind::Char; // the pre-5.0 VARCHAR, stored like CHAR
    case 254:
        return typeName.compare(QLatin1String("binary"), Qt::CaseInsensitive) == 0 ? Kind::Binary : Kind::Char;
    case 255:
        return Kind::Spatial;
    default:
        return Kind::Unknown;
    }
}

namespace {

bool IsNullable(const ColumnInformation* c)
{
    return c->strNull.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

// Bytes the column may take in the record image: one width, the range of its stored forms, or
// whatever the definition says where only the definition can tell.
struct Widths {
    int least = 0;
    int most = std::numeric_limits<int>::max();
};

Widths StoredWidths(Kind kind, const ColumnInformation* c)
{
    auto exactly = [](int n) { return Widths{n, n}; };
    switch (kind) {
    case Kind::Tiny:
    case Kind::Year:
        return exactly(1);
    case Kind::Short:
        return exactly(2);
    case Kind::Int24:
        return exactly(3);
    case Kind::Date:
        return exactly(kNewDateBytes);
    case Kind::Long:
    case Kind::Float:
        return exactly(4);
    case Kind::LongLong:
    case Kind::Double:
        return exactly(8);
    case Kind::Bit:
        return exactly(c->nLength / 8);
    case Kind::OldDate:
        return {kNewDateBytes, kOldDateBytes};
    // The 5.6 forms: the whole part, then 0 to 3 bytes of fraction.
    case Kind::Time2:
        return {kTime2WholeBytes + kBytes56[0], kTime2WholeBytes + kBytes56[6]};
    case Kind::DateTime2:
        return {kDatetime2WholeBytes + kBytes56[0], kDatetime2WholeBytes + kBytes56[6]};
    case Kind::Timestamp2:
        return {kTimestamp2WholeBytes + kBytes56[0], kTimestamp2WholeBytes + kBytes56[6]};
    // The older forms and their high-resolution successors, which take the same type codes.
    case Kind::Time:
        static_assert(kOldTimeBytes == kTimeHires[0]);
        return {kTimeHires[0], kTimeHires[6]};
    case Kind::DateTime:
        static_assert(kOldDatetimeBytes == kDateTimeHires[6]);
        return {kDateTimeHires[0], kDateTimeHires[6]};
    case Kind::Timestamp:
        static_assert(kOldTimestampBytes == kTimestampHires[0]);
        return {kTimestampHires[0], kTimestampHires[6]};
    case Kind::Varchar:
    case Kind::Varbinary:
        return {.least = 1}; // at least the length byte
    default:
        return {};
    }
}

bool IsBlobKind(Kind k)
{
    return k == Kind::Text || k == Kind::Blob || k == Kind::Spatial || k == Kind::Json;
}

} // namespace

bool BuildFieldPlans(const IndexHeader& header, const QList<const ColumnInformation*>& columns, bool mysql8Codes,
                     QList<FieldPlan>* plans, QString* error)
{
    plans->clear();
    // Null flags are numbered in column order; a record in fixed format keeps bit 0 of its first
    // byte as the mark of a live record. A BIT column keeps its odd high bits there too.
    int bit = header.Dynamic() ? 0 : 1;
    QList<FieldPlan> out;
    for (const ColumnInformation* c : columns) {
        FieldPlan plan;
        if (IsNullable(c)) {
            plan.nullByte = bit / 8;
            plan.nullMask = quint8(1u << (bit % 8));
            ++bit;
        }
        const Kind kind = KindOf(c->nTypeCode, c->strTypeName, mysql8Codes);
        if (kind == Kind::Bit && c->nLength > kMaxBitWidth) {
            *error =
                QStringLiteral("column %1 is a BIT of %2 bits, wider than any BIT").arg(c->strName).arg(c->nLength);
            return false;
        }
        if (kind == Kind::Bit && c->nLength % 8) {
            plan.bitPos = bit;
            plan.bitCount = c->nLength % 8;
            bit += plan.bitCount;
        }
        out.append(plan);
    }
    const int nullBytes = (bit + 7) / 8;

    qsizetype def = 0;
    qint32 offset = 0;
    if (nullBytes > 0) {
        if (header.defs.isEmpty() || header.defs[0].length != nullBytes) {
            *error = QStringLiteral("the index gives %1 null-flag bytes, the definition %2")
                         .arg(header.defs.isEmpty() ? 0 : header.defs[0].length)
                         .arg(nullBytes);
            return false;
        }
        offset = nullBytes;
        def = 1;
    }
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnInformation* c = columns[i];
        const Kind kind = KindOf(c->nTypeCode, c->strTypeName, mysql8Codes);
        // A VIRTUAL generated column (or a long key's hidden hash) has only its null flag in the record.
        if (c->IsComputedOnly()) {
            out[i].computed = true;
            continue;
        }
        // BIT(1) to BIT(7) live in the null area only; CHAR(0) has no bytes at all.
        const bool stored = !((kind == Kind::Bit && c->nLength < 8) ||
                              ((kind == Kind::Char || kind == Kind::Binary) && c->nLength == 0));
        if (!stored)
            continue;
        if (def >= header.defs.size()) {
            *error = QStringLiteral("the index describes fewer fields than the table has (column %1)").arg(c->strName);
            return false;
        }
        const ColumnDef& d = header.defs[def];
        const Widths widths = StoredWidths(kind, c);
        const bool blobDef = d.type == FIELD_BLOB;
        if (d.length < widths.least || d.length > widths.most || IsBlobKind(kind) != blobDef ||
            (blobDef && (d.length <= kBlobPointerBytes || d.length > kBlobPointerBytes + 4))) {
            *error = QStringLiteral("column %1 does not match its stored field (%2 bytes, kind %3)")
                         .arg(c->strName)
                         .arg(d.length)
                         .arg(d.type);
            return false;
        }
        out[i].def = int(def);
        out[i].offset = offset;
        out[i].length = d.length;
        offset += d.length;
        ++def;
    }
    *plans = out;
    return true;
}

// ---- Records -------------------------------------------------------------------------------------

RecordWalker::Step RecordWalker::Next(qint64* pos, Record* record, QString* damage)
{
    return m_header.Dynamic() ? NextDynamic(pos, record, damage) : NextFixed(pos, record, damage);
}

namespace {

// Each fixed-format record takes the stride the index names: the image, a checksum byte where the
// table keeps one, and at least the flag and link a deleted record leaves in its place. A damaged
// index cannot make it shorter than the image or absurdly long.
qint64 FixedStride(const IndexHeader& header)
{
    return header.packReclength >= header.reclength && header.packReclength <= header.reclength + 16
        ? qint64(header.packReclength)
        : qint64(header.reclength);
}

// Why records marked deleted are no deletion of the server's: n of them from first to last.
QString MarkedDeletedText(qint64 n, qint64 first, qint64 last, bool noneRecorded, const char* what)
{
    const QString why = noneRecorded ? QStringLiteral("the index records no deleted record")
                                     : QStringLiteral("the index's chain of deleted records does not reach %1")
                                           .arg(n == 1 ? QLatin1String("it") : QLatin1String("them"));
    if (n == 1)
        return QStringLiteral("%1 at %2 is marked deleted, but %3").arg(QLatin1String(what), At(first), why);
    return QStringLiteral("%1 %2s from %3 to %4 are marked deleted, but %5")
        .arg(n)
        .arg(QLatin1String(what), At(first))
        .arg(last)
        .arg(why);
}

// The next live fixed-format record at or after *pos: Record with *start at its first byte and
// *pos after it. Records marked deleted that the index's chain does not reach are Damaged, their
// number in *lost.
RecordWalker::Step NextLiveFixed(platform::DataFile& file, qint64 stride, const DeletedRecords& deleted, bool noneRecorded,
                                 qint64* pos, qint64* start, QString* damage, qint64* lost)
{
    const qint64 fileSize = file.Size();
    *lost = 0;
    while (*pos < fileSize) {
        *start = *pos;
        if (fileSize - *start < stride) {
            *pos = fileSize;
            *damage = QStringLiteral("incomplete record of %1 bytes at %2").arg(fileSize - *start).arg(At(*start));
            return RecordWalker::Step::Damaged;
        }
        // A deleted record starts with 0; a live one always has bit 0 of its first byte set. Deleted
        // records up to the next byte that is not zero are passed over at once, stopping short
        // of an incomplete last record.
        quint8 first = 0;
        file.ReadAt(*start, &first, 1);
        if (first == 0) {
            const qint64 nonZero = FirstNonZeroByte(file, *start, fileSize);
            const qint64 records = std::min(std::max<qint64>(1, (nonZero - *start + stride - 1) / stride),
                                            (fileSize - *start) / stride);
            *pos = *start + records * stride;
            const qint64 unrecorded = deleted.whole ? records - deleted.CountIn(*start, *pos) : 0;
            if (unrecorded > 0) {
                *lost = unrecorded;
                *damage = MarkedDeletedText(unrecorded, *start, *pos - stride, noneRecorded, "record");
                return RecordWalker::Step::Damaged;
            }
            continue;
        }
        *pos = *start + stride;
        return RecordWalker::Step::Record;
    }
    return RecordWalker::Step::End;
}

// The next first block of a live dynamic record at or after *pos whose lengths are sound: Record
// with *start at the block, its header in *b and *pos after it. Deleted blocks and the later
// blocks of split records are passed over; a block marked deleted that the index's chain does not
// reach is Damaged, one row in *lost.
RecordWalker::Step NextFirstBlock(platform::DataFile& file, const DeletedRecords& deleted, bool noneRecorded, qint64* pos,
                                  qint64* blockStart, BlockInfo* b, QString* damage, qint64* lost)
{
    const qint64 fileSize = file.Size();
    *lost = 0;
    while (*pos < fileSize) {
        const qint64 start = *blockStart = *pos;
        if (!ReadableBlockAt(file, start, fileSize, b)) {
            // One damage for the whole stretch up to the next block that can be read.
            *pos = NextReadableBlock(file, start, fileSize);
            *damage = QStringLiteral("unreadable stretch of %1 bytes (first block type %2) at %3")
                          .arg(*pos - start)
                          .arg(b->type)
                          .arg(At(start));
            return RecordWalker::Step::Damaged;
        }
        *pos = b->dataStart + qint64(b->blockLen);
        if (b->deleted && deleted.whole && !deleted.Holds(start)) {
            *lost = 1;
            *damage = MarkedDeletedText(1, start, start, noneRecorded, "block");
            return RecordWalker::Step::Damaged;
        }
        if (b->deleted || !b->first)
            continue;
        // A record with its blobs may be far longer than the record image, never longer than the file.
        if (b->recLen < b->dataLen || b->recLen > quint64(fileSize) || (b->last && b->recLen != b->dataLen)) {
            *damage = QStringLiteral("record of %1 bytes in a block of %2 at %3").arg(b->recLen).arg(b->dataLen).arg(At(start));
            return RecordWalker::Step::Damaged;
        }
        return RecordWalker::Step::Record;
    }
    return RecordWalker::Step::End;
}

// The packed bytes of the record whose first block starts at start. The chain of its blocks is
// followed through their headers first, so that the bytes are allocated once, at the length the
// blocks are found to hold (a record of nearly a gigabyte is never grown and copied), and then
// read into place.
bool GatherRecord(platform::DataFile& file, qint64 start, const BlockInfo& first, QByteArray* packed, QString* damage)
{
    struct Piece {
        qint64 at;
        qint64 length;
    };
    const quint64 recordLength = first.recLen;
    QVarLengthArray<Piece, 4> pieces{{first.dataStart, qint64(first.dataLen)}};
    quint64 found = first.dataLen;
    QSet<qint64> visited;  // of a split record only
    const qint64 fileSize = file.Size();
    qint64 next = qint64(first.next);
    while (found < recordLength) {
        if (quint64(next) == HA_OFFSET_ERROR || next < 0 || next >= fileSize) {
            *damage = QStringLiteral("split record at %1 breaks off after %2 of %3 bytes")
                          .arg(At(start))
                          .arg(found)
                          .arg(recordLength);
            return false;
        }
        if (visited.isEmpty())
            visited.insert(start);
        if (visited.contains(next)) {
            *damage = QStringLiteral("split record at %1 loops back to %2").arg(At(start)).arg(next);
            return false;
        }
        visited.insert(next);
        BlockInfo b;
        if (!ReadBlockInfo(file, next, &b) || b.first || b.deleted || b.dataStart > fileSize ||
            qint64(b.dataLen) > fileSize - b.dataStart || b.dataLen > recordLength - found) {
            *damage = QStringLiteral("split record at %1 continues in a damaged block at %2").arg(At(start)).arg(next);
            return false;
        }
        pieces.append({b.dataStart, qint64(b.dataLen)});
        found += b.dataLen;
        if (b.last && found < recordLength) {
            *damage = QStringLiteral("split record at %1 ends early at %2").arg(At(start)).arg(next);
            return false;
        }
        next = qint64(b.next);
    }
    *packed = QByteArray(qsizetype(recordLength), Qt::Uninitialized);
    char* to = packed->data();
    for (const Piece& piece : pieces) {
        file.ReadAt(piece.at, to, piece.length);
        to += piece.length;
    }
    return true;
}

} // namespace

const DeletedRecords& RecordWalker::Deleted()
{
    if (m_deleted)
        return *m_deleted;
    if (!m_ownDeletedRead) {
        m_ownDeleted = ReadDeletedRecords(m_file, m_header);
        m_ownDeletedRead = true;
    }
    return m_ownDeleted;
}

RecordWalker::Step RecordWalker::NextFixed(qint64* pos, Record* record, QString* damage)
{
    qint64 start = 0;
    qint64 lost = 0;
    const Step step = NextLiveFixed(m_file, FixedStride(m_header), Deleted(), m_header.deleted == 0, pos, &start, damage, &lost);
    if (step == Step::Record) {
        record->image.resize(m_header.reclength);  // the record before's room is kept
        m_file.ReadAt(start, record->image.data(), m_header.reclength);
        record->blobs.clear(); // a fixed-format table has no blobs
    }
    return step;
}

RecordWalker::Step RecordWalker::NextDynamic(qint64* pos, Record* record, QString* damage)
{
    qint64 start = 0;
    BlockInfo b;
    qint64 lost = 0;
    const Step step = NextFirstBlock(m_file, Deleted(), m_header.deleted == 0, pos, &start, &b, damage, &lost);
    if (step != Step::Record)
        return step;
    QByteArray packed;
    if (!GatherRecord(m_file, start, b, &packed, damage))
        return Step::Damaged;
    if (!Unpack(std::move(packed), record, damage)) {
        *damage += QStringLiteral(" (record at %1)").arg(At(start));
        return Step::Damaged;
    }
    return Step::Record;
}

bool DeletedRecords::Holds(qint64 pos) const { return std::binary_search(positions.begin(), positions.end(), pos); }

qint64 DeletedRecords::CountIn(qint64 from, qint64 to) const
{
    return std::lower_bound(positions.begin(), positions.end(), to) - std::lower_bound(positions.begin(), positions.end(), from);
}

DeletedRecords ReadDeletedRecords(platform::DataFile& file, const IndexHeader& header)
{
    DeletedRecords out;
    const qint64 fileSize = file.Size();
    const bool dynamic = header.Dynamic();
    const qint64 stride = FixedStride(header);
    // A record number of the link's width that is all ones ends the chain.
    const int width = header.recRefLength;
    const bool widthSound = width >= 2 && width <= 8;
    const quint64 noRecord = width >= 8 ? ~0ULL : (quint64(1) << (8 * width)) - 1;
    if (header.deleted == 0) {
        out.whole = true;
        return out;
    }
    // The chain is as long as the index counts: no longer than the file's records or blocks.
    if (header.deleted > quint64(fileSize) / quint64(dynamic ? MI_MIN_BLOCK_LENGTH : stride) || (!dynamic && !widthSound))
        return out;
    // A chain that loops never ends within the count, and so is not whole: the count bounds the walk.
    quint64 link = header.deleteLink;
    for (quint64 hop = 0; hop < header.deleted; ++hop) {
        const qint64 at = qint64(link);
        if (link >= quint64(fileSize) || at % (dynamic ? MI_DYN_ALIGN_SIZE : stride) != 0)
            return out;
        out.positions.push_back(at);
        if (dynamic) {
            BlockInfo b;
            if (!ReadBlockInfo(file, at, &b) || !b.deleted)
                return out;
            quint8 next[8] = {};
            file.ReadAt(at + 4, next, sizeof next);  // the block's link to the next deleted one
            link = platform::ReadBE64(next);
            continue;
        }
        quint8 head[1 + 8] = {};
        file.ReadAt(at, head, sizeof head);
        if (head[0] != 0)
            return out;
        quint64 number = 0;
        for (int i = 0; i < width; ++i)
            number = number << 8 | head[1 + i];
        if (number == noRecord)
            link = HA_OFFSET_ERROR;
        else if (number > quint64(fileSize / stride))
            link = quint64(fileSize);  // out of the file: the chain breaks at the next link
        else
            link = number * quint64(stride);
    }
    std::sort(out.positions.begin(), out.positions.end());
    out.whole = link == HA_OFFSET_ERROR;
    return out;
}

RecordCount CountRecords(platform::DataFile& file, const IndexHeader& header, const std::atomic<int>& stop,
                         const DeletedRecords* deleted)
{
    constexpr int kStopPollSteps = 4096;
    RecordCount count;
    const DeletedRecords own = deleted ? DeletedRecords() : ReadDeletedRecords(file, header);
    const DeletedRecords& chain = deleted ? *deleted : own;
    const bool noneRecorded = header.deleted == 0;
    const qint64 stride = FixedStride(header);
    qint64 pos = 0;
    qint64 start = 0;
    BlockInfo block;
    QString damage;
    qint64 lost = 0;
    for (int steps = 1;; ++steps) {
        if (steps % kStopPollSteps == 0 && stop.load(std::memory_order_relaxed)) {
            count.stopped = true;
            break;
        }
        const RecordWalker::Step step = header.Dynamic()
            ? NextFirstBlock(file, chain, noneRecorded, &pos, &start, &block, &damage, &lost)
            : NextLiveFixed(file, stride, chain, noneRecorded, &pos, &start, &damage, &lost);
        if (step == RecordWalker::Step::End)
            break;
        if (step == RecordWalker::Step::Record) {
            ++count.records;
        } else if (lost > 0) {
            count.lost += quint64(lost);
        } else if (count.damage.isEmpty()) {
            count.damage = damage;
        }
    }
    return count;
}

bool RecordWalker::Unpack(QByteArray packed, Record* record, QString* damage) const
{
    const auto* from = reinterpret_cast<const quint8*>(packed.constData());
    const qsizetype size = packed.size();
    qsizetype at = m_header.packBytes;
    if (size < at || size < qsizetype(m_header.minPackLength)) {
        *damage = QStringLiteral("record of %1 bytes is shorter than its least length").arg(size);
        return false;
    }
    // The image is built in the record's own, whose room the record before leaves.
    QByteArray image = std::move(record->image);
    image.resize(m_header.reclength);
    image.fill('\0');
    auto* to = reinterpret_cast<quint8*>(image.data());
    // Where each blob lies in the packed bytes: they are taken out once the whole record is known.
    struct BlobSpan {
        qsizetype def = -1;
        qsizetype start = 0;
        qsizetype length = 0;
    };
    QVarLengthArray<BlobSpan, 8> spans;
    int flagBit = 0; // next bit of the empty-field bitmap
    qint32 out = 0;
    auto fail = [&](const QString& why) {
        *damage = why + QStringLiteral(" at record byte %1").arg(at);
        return false;
    };
    auto flagged = [&]() {
        const bool set = from[flagBit / 8] & (1u << (flagBit % 8));
        ++flagBit;
        return set;
    };
    for (qsizetype i = 0; i < m_header.defs.size(); ++i) {
        const ColumnDef& d = m_header.defs[i];
        const qsizetype left = size - at;
        switch (d.type) {
        case FIELD_NORMAL:
        case FIELD_CHECK:
            if (left < d.length)
                return fail(QStringLiteral("field runs past the record"));
            std::memcpy(to + out, from + at, d.length);
            at += d.length;
            break;
        case FIELD_VARCHAR: {
            if (d.length == 0)
                return fail(QStringLiteral("VARCHAR field of no bytes"));
            const int prefix = d.length - 1 > 255 ? 2 : 1;
            quint32 len = 0;
            if (prefix == 1) {
                if (left < 1)
                    return fail(QStringLiteral("missing length"));
                len = from[at++];
            } else {
                if (left < 1)
                    return fail(QStringLiteral("missing length"));
                if (from[at] != 255) {
                    len = from[at++];
                } else {
                    if (left < 3)
                        return fail(QStringLiteral("missing length"));
                    len = platform::ReadBE16(from + at + 1);
                    at += 3;
                }
            }
            if (len > quint32(d.length - prefix) || qsizetype(len) > size - at)
                return fail(QStringLiteral("VARCHAR length %1 out of range").arg(len));
            if (prefix == 1)
                to[out] = quint8(len);
            else {
                to[out] = quint8(len);
                to[out + 1] = quint8(len >> 8);
            }
            std::memcpy(to + out + prefix, from + at, len);
            at += len;
            break;
        }
        case FIELD_SKIP_ZERO:
        case FIELD_BLOB:
        case FIELD_SKIP_ENDSPACE:
        case FIELD_SKIP_PRESPACE: {
            if (flagBit / 8 >= m_header.packBytes)
                return fail(QStringLiteral("more packed fields than flag bits"));
            const bool empty = flagged();
            if (d.type == FIELD_BLOB) {
                if (empty)
                    break; // an empty blob: length 0 in the image
                const int lenBytes = d.length - kBlobPointerBytes;
                if (lenBytes < 1 || lenBytes > 4)
                    return fail(QStringLiteral("blob field of %1 bytes").arg(d.length));
                if (left < lenBytes)
                    return fail(QStringLiteral("missing blob length"));
                const quint64 blen = platform::ReadLEN(from + at, lenBytes);
                if (blen > quint64(size - at - lenBytes))
                    return fail(QStringLiteral("blob of %1 bytes runs past the record").arg(blen));
                std::memcpy(to + out, from + at, lenBytes);
                at += lenBytes;
                spans.append({i, at, qsizetype(blen)});
                at += qsizetype(blen);
            } else if (d.type == FIELD_SKIP_ZERO) {
                if (empty)
                    break;
                if (left < d.length)
                    return fail(QStringLiteral("field runs past the record"));
                std::memcpy(to + out, from + at, d.length);
                at += d.length;
            } else if (!empty) {
                if (left < d.length)
                    return fail(QStringLiteral("field runs past the record"));
                std::memcpy(to + out, from + at, d.length);
                at += d.length;
            } else {
                // Spaces were cut: the length of what is left, two bytes when long.
                quint32 len = 0;
                if (left < 1)
                    return fail(QStringLiteral("missing length"));
                if (d.length > 255 && (from[at] & 128)) {
                    if (left < 2)
                        return fail(QStringLiteral("missing length"));
                    len = (from[at] & 127) + (quint32(from[at + 1]) << 7);
                    at += 2;
                } else {
                    len = from[at++];
                }
                if (len >= d.length || qsizetype(len) > size - at)
                    return fail(QStringLiteral("packed length %1 out of range").arg(len));
                if (d.type == FIELD_SKIP_ENDSPACE) {
                    std::memcpy(to + out, from + at, len);
                    std::memset(to + out + len, ' ', d.length - len);
                } else {
                    std::memset(to + out, ' ', d.length - len);
                    std::memcpy(to + out + d.length - len, from + at, len);
                }
                at += len;
            }
            break;
        }
        default:
            return fail(QStringLiteral("field kind %1 of a compressed table").arg(d.type));
        }
        out += d.length;
    }
    const qsizetype rest = size - at;
    if (rest != 0 && !(rest == 1 && m_header.Checksum()))
        return fail(QStringLiteral("%1 bytes left over").arg(rest));
    // The longest blob keeps the packed bytes themselves, cut down to its own: a value of nearly
    // a gigabyte is then held once, not once in the record and once beside it. The others are
    // copied out before that.
    QList<QByteArray> blobs = std::move(record->blobs);  // the list's room is kept, not its blobs
    blobs.clear();
    blobs.resize(m_header.defs.size());
    const auto longest = std::max_element(spans.cbegin(), spans.cend(),
                                          [](const BlobSpan& a, const BlobSpan& b) { return a.length < b.length; });
    for (auto span = spans.cbegin(); span != spans.cend(); ++span)
        if (span != longest)
            blobs[span->def] = QByteArray(packed.constData() + span->start, span->length);
    if (longest != spans.cend()) {
        QByteArray& kept = blobs[longest->def];
        kept = std::move(packed);
        kept.truncate(longest->start + longest->length);
        kept.remove(0, longest->start);
    }
    record->image = std::move(image);
    record->blobs = std::move(blobs);
    return true;
}

// ---- Values --------------------------------------------------------------------------------------

ColumnView MakeColumnView(const tempColInfo& info, const ColumnInformation* column, bool mysql8Codes,
                          const QString& charset)
{
    ColumnView view;
    view.info = info;
    view.column = column;
    view.kind = KindOf(info.nTypeCode, info.strType, mysql8Codes);
    // Text of an unknown character set is read as UTF-8, as the InnoDB reader reads it: bytes
    // that are not are then damage the save names, not characters of a page nobody chose.
    view.charset = values::FindCharset(charset.trimmed().toLower());
    view.mysql8 = mysql8Codes;
    view.isUnsigned = info.strSign.contains(QLatin1String("unsigned"), Qt::CaseInsensitive);
    view.zeroFill = info.strSign.contains(QLatin1String("zerofill"), Qt::CaseInsensitive);
    if (column && (view.kind == Kind::Enum || view.kind == Kind::Set))
        view.membersUtf8 = values::MembersAsUtf8(column->arrValues);
    if (column && column->bCompressed) {
        view.compressed = true;
        view.compressedLimit = values::CompressedValueLimit(info.nTypeCode);
    }
    return view;
}

namespace {

constexpr qsizetype kPreviewLongValue = 256;
constexpr int kUuidBytes = 16;
constexpr int kInet6Bytes = 16;

// Fraction digits of a temporal column: its declared precision (the scale, else what its display
// width tells) when the stored bytes agree with it, else the most those bytes hold.
int FractionDigits(const tempColInfo& info, int baseWidth, int storedBytes, const int (&bytesByDigits)[7])
{
    const int fromWidth = info.nLength > baseWidth ? info.nLength - baseWidth - 1 : 0;
    for (int declared : {int(info.nScale), fromWidth})
        if (declared >= 0 && declared <= 6 && bytesByDigits[declared] == storedBytes)
            return declared;
    for (int d = 6; d >= 0; --d)
        if (bytesByDigits[d] == storedBytes)
            return d;
    return 0;
}

// FLOAT(M,D) and DOUBLE(M,D) print D decimals; a plain FLOAT or DOUBLE carries the scale 31.
constexpr int NOT_FIXED_DEC = 31;
bool FixedDecimals(const tempColInfo& info)
{
    return info.nScale > 0 && info.nScale < NOT_FIXED_DEC;
}

// The bytes of a value where they lie in the record, without a copy: for text, which is decoded
// at once, while the record is alive.
QByteArray RawBytes(const quint8* p, qsizetype len)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(p), len);
}

QString LongValueMessage(int lengthBytes)
{
    return lengthBytes == 3 ? QStringLiteral("Large data of Medium Text") : QStringLiteral("Large data of longblob");
}

} // namespace

void DecodeFieldInto(const ColumnView& view, const FieldPlan& plan, const IndexHeader& header, const Record& record,
                     RowValue* out)
{
    const tempColInfo& info = view.info;
    const auto* img = reinterpret_cast<const quint8*>(record.image.constData());
    if ((plan.nullByte >= 0 && plan.nullByte < record.image.size() && (img[plan.nullByte] & plan.nullMask))
        || plan.computed || (plan.def >= 0 && qint64(plan.offset) + plan.length > record.image.size())) {
        out->SetNull();
        return;
    }
    const quint8* p = img + plan.offset;
    const int len = plan.length;
    using namespace values;
    auto stored = [&](const QString& shown) {
        *out = RowValue::MakeBytes(QByteArray(reinterpret_cast<const char*>(p), len), shown);
    };
    // Text in the column's code page, in place where that needs no QString.
    auto text = [&](const QByteArray& bytes, bool trimBlanks) { SetStoredText(out, view.charset, bytes, trimBlanks); };

    switch (view.kind) {
    case Kind::Tiny:
    case Kind::Short:
    case Kind::Int24:
    case Kind::Long:
    case Kind::LongLong:
        if (view.zeroFill)
            *out = RowValue::MakeNumber(ZeroFilled(IntegerText(platform::ReadLEN(p, len), len, view.isUnsigned),
                                                   view.info.nLength));
        else
            SetPrintedNumber(out, IntegerAscii(platform::ReadLEN(p, len), len, view.isUnsigned));
        return;
    case Kind::Float: {
        const quint32 bits = platform::ReadLE32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (FixedDecimals(info))
            *out = RowValue::MakeNumber(FixedDecimalsText(f, info.nScale));
        else
            SetPrintedNumber(out, FloatAscii(f), std::isfinite(f));
        return;
    }
    case Kind::Double: {
        const quint64 bits = platform::ReadLE64(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (FixedDecimals(info))
            *out = RowValue::MakeNumber(FixedDecimalsText(d, info.nScale));
        else
            SetPrintedNumber(out, DoubleAscii(d), std::isfinite(d));
        return;
    }
    case Kind::OldDecimal:
        *out = RowValue::MakeNumber(OldDecimalText(p, len));  // stored characters: the sinks check them
        return;
    case Kind::NewDecimal: {
        int precision = info.nLength;
        if (DecimalBinarySize(precision, info.nScale) != len)
            precision = DecimalPrecisionForSize(len, info.nScale);
        if (const auto t = DecimalBinaryToAscii(p, len, precision, info.nScale))
            SetPrintedNumber(out, *t);
        else
            stored(QStringLiteral("<damaged DECIMAL>"));
        return;
    }
    case Kind::Year:
        SetPrintedNumber(out, FormatYearAscii(p[0], info.nLength == 2 ? 2 : 4));
        return;
    case Kind::Date:
    case Kind::OldDate: // 3 bytes of packed fields, or the 4-byte YYYYMMDD number of old tables
        if (len == kNewDateBytes) {
            SetTemporalValue(out, Date3Ascii(platform::ReadLE24(p)));
        } else {
            const quint32 v = platform::ReadLE32(p);
            SetTemporalValue(out, DateAscii(int(v / 10000), int(v / 100 % 100), int(v % 100)));
        }
        return;
    case Kind::Timestamp:
        if (len == kOldTimestampBytes)
            SetTemporalValue(out, UtcTimestampAscii(platform::ReadLE32(p), 0, 0));
        else  // fractional TIMESTAMP of the older high-resolution form: seconds, then the fraction
            SetTemporalValue(out, HiresTimestampAscii(p, len, FractionDigits(info, 19, len, kTimestampHires)));
        return;
    case Kind::Time:
        if (len == kOldTimeBytes)
            SetTemporalValue(out, OldTimeAscii(qint32(platform::ReadLE24(p) << 8) >> 8));
        else
            SetTemporalValue(out, HiresTimeAscii(p, len, FractionDigits(info, 10, len, kTimeHires)));
        return;
    case Kind::DateTime:
        if (len == kOldDatetimeBytes && info.nLength <= 19)
            SetTemporalValue(out, OldDatetimeAscii(platform::ReadLE64(p)));
        else
            SetTemporalValue(out, HiresDatetimeAscii(p, len, FractionDigits(info, 19, len, kDateTimeHires)));
        return;
    case Kind::Timestamp2: {
        const int fb = len - kTimestamp2WholeBytes;
        const int digits = FractionDigits(info, 19, fb, kBytes56);
        SetTemporalValue(out,
                         UtcTimestampAscii(platform::ReadBE32(p), Timestamp2Micro(p + kTimestamp2WholeBytes, fb), digits));
        return;
    }
    case Kind::DateTime2: {
        const int fb = len - kDatetime2WholeBytes;
        SetTemporalValue(out, PackedDateTimeAscii(Datetime2Packed(p, fb), FractionDigits(info, 19, fb, kBytes56)));
        return;
    }
    case Kind::Time2: {
        const int fb = len - kTime2WholeBytes;
        SetTemporalValue(out, PackedTimeAscii(Time2Packed(p, fb), FractionDigits(info, 10, fb, kBytes56)));
        return;
    }
    case Kind::Bit: {
        quint64 v = platform::ReadBEN(p, qMin(len, 8));
        if (plan.bitCount > 0) {
            const int byte = plan.bitPos / 8, shift = plan.bitPos % 8;
            quint32 word = img[byte];
            if (byte + 1 < record.image.size())
                word |= quint32(img[byte + 1]) << 8;
            const quint64 high = (word >> shift) & ((1u << plan.bitCount) - 1);
            v |= high << (8 * len);
        }
        SetPrintedNumber(out, IntegerAscii(v, 8, true));
        return;
    }
    case Kind::Enum: {
        const quint64 index = platform::ReadLEN(p, qMin(len, 8));
        if (!SetEnumText(out, index, view.membersUtf8))
            *out = RowValue::MakeText(view.column ? EnumText(index, view.column->arrValues) : QString());
        if (view.column)
            KeepMemberBytes(out, index, false, view.column->valueBytes);
        return;
    }
    case Kind::Set: {
        const quint64 mask = platform::ReadLEN(p, qMin(len, 8));
        if (!SetSetText(out, mask, view.membersUtf8))
            *out = RowValue::MakeText(view.column ? SetText(mask, view.column->arrValues) : QString());
        if (view.column)
            KeepMemberBytes(out, mask, true, view.column->valueBytes);
        return;
    }
    case Kind::Char:
        text(RawBytes(p, len), true);
        return;
    case Kind::Binary:
        stored(QStringLiteral("<Binary Data>"));
        return;
    case Kind::Inet6:
        if (len != kInet6Bytes)
            stored(QStringLiteral("<damaged INET6>"));
        else
            *out = RowValue::MakeText(Inet6Text(p));
        return;
    case Kind::Uuid:
        if (len != kUuidBytes)
            stored(QStringLiteral("<damaged UUID>"));
        else
            *out = RowValue::MakeText(UuidText(p));
        return;
    case Kind::Varchar:
    case Kind::Varbinary: {
        // The bytes still lie in the record: a binary value takes a copy of its own.
        QByteArray bytes;
        if (len == info.nLength && len > 0) {
            bytes = RawBytes(p, len); // stored like CHAR
        } else {
            const int prefix = len - 1 > 255 ? 2 : 1;
            const quint32 n = prefix == 1 ? p[0] : platform::ReadLE16(p);
            if (n > quint32(len - prefix)) {
                stored(QStringLiteral("<damaged VARCHAR>"));
                return;
            }
            bytes = RawBytes(p + prefix, qsizetype(n));
        }
        if (view.compressed && !UncompressStoredValue(bytes, view.compressedLimit, &bytes, out))
            return;
        if (view.kind == Kind::Varbinary)
            *out = RowValue::MakeBytes(QByteArray(bytes.constData(), bytes.size()), QStringLiteral("<Varbinary Data>"));
        else
            text(bytes, false);
        return;
    }
    case Kind::Text:
    case Kind::Blob:
    case Kind::Spatial:
    case Kind::Json: {
        const int lenBytes = len - kBlobPointerBytes;
        const quint64 blen = platform::ReadLEN(p, qBound(0, lenBytes, 4));
        QByteArray bytes = plan.def >= 0 && plan.def < record.blobs.size() ? record.blobs[plan.def] : QByteArray();
        if (quint64(bytes.size()) != blen) {
            *out = RowValue::MakeBytes(bytes, QStringLiteral("<damaged value>"));
            return;
        }
        if (view.compressed && !UncompressStoredValue(bytes, view.compressedLimit, &bytes, out))
            return;
        const bool longMessage = view.preview && lenBytes >= 3 && bytes.size() > kPreviewLongValue;
        if (view.kind == Kind::Json) {
            QString shown, error;
            if (!BinaryJsonToText(bytes, &shown, &error, view.mysql8 ? JsonDoubles::MarkIntegral : JsonDoubles::AsMySql57))
                *out = RowValue::MakeBytes(bytes, QStringLiteral("<damaged JSON: %1>").arg(error));
            else
                *out = RowValue::MakeText(shown);
        } else if (view.kind == Kind::Spatial) {
            *out = RowValue::MakeBytes(bytes, QStringLiteral("<Spatial Data type>"));
        } else if (view.kind == Kind::Blob) {
            *out = RowValue::MakeBytes(bytes, longMessage ? LongValueMessage(lenBytes) : QStringLiteral("<Blob Data>"));
        } else if (longMessage) {
            *out = RowValue::MakeText(LongValueMessage(lenBytes));
        } else {
            text(bytes, false);
        }
        return;
    }
    case Kind::Unknown:
        break;
    }
    stored(QStringLiteral("<unknown type %1>").arg(info.nTypeCode));
}

} // namespace myisam
