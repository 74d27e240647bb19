#pragma once
// MyISAM files as read: the ".MYI" header (record layout, counts, the column definitions of the
// record), the ".MYD" records in fixed (static) and dynamic (packed, possibly split) format, and
// the mapping of a table's columns onto the record. No engine state: every piece takes bytes or
// a read-only file and returns values, so each is tested on its own.

#include "engine/Records.h"
#include "values/Charsets.h"
#include "values/RowValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <vector>

namespace platform {
class DataFile;
}

namespace myisam {

// Field kinds of a ".MYI" column definition (en_fieldtype).
enum FieldType : quint16 {
    FIELD_NORMAL = 0,
    FIELD_SKIP_ENDSPACE = 1,
    FIELD_SKIP_PRESPACE = 2,
    FIELD_SKIP_ZERO = 3,
    FIELD_BLOB = 4,
    FIELD_CONSTANT = 5,
    FIELD_INTERVALL = 6,
    FIELD_ZERO = 7,
    FIELD_VARCHAR = 8,
    FIELD_CHECK = 9,
};

// Table options of the ".MYI" header.
inline constexpr quint16 HA_OPTION_PACK_RECORD = 1;
inline constexpr quint16 HA_OPTION_COMPRESS_RECORD = 4;
inline constexpr quint16 HA_OPTION_CHECKSUM = 32;

// Bytes of a blob pointer in the unpacked record (portable_sizeof_char_ptr).
inline constexpr int kBlobPointerBytes = 8;

// One ".MYI" column definition (MI_COLUMNDEF): a piece of the record image.
struct ColumnDef {
    quint16 type = FIELD_NORMAL;
    quint16 length = 0;
    quint8 nullBit = 0;
    quint16 nullPos = 0;
};

// What the header tells about the records.
struct IndexHeader {
    quint16 options = 0;
    quint64 records = 0; // live records as last written; stale after a crash
    quint64 deleted = 0; // records (fixed format) or blocks (dynamic) on the chain of deleted ones
    quint64 deleteLink = ~0ULL; // the first of that chain, ~0 for none
    quint64 dataFileLength = 0;
    quint32 reclength = 0; // bytes of the unpacked record image
    quint32 packReclength = 0; // bytes a fixed-format record takes in the data file (never fewer than a deleted record's link)
    quint32 minPackLength = 0;
    quint16 packBytes = 0; // bytes of the empty-field bitmap of a dynamic record
    quint8 recRefLength = 0; // bytes of a record number in a deleted fixed-format record's link
    QList<ColumnDef> defs;

    bool Dynamic() const { return options & HA_OPTION_PACK_RECORD; }
    bool Compressed() const { return options & HA_OPTION_COMPRESS_RECORD; }
    bool Checksum() const { return options & HA_OPTION_CHECKSUM; }
};

// Header bytes needed before ParseIndexHeader can work: the header's own length field.
inline constexpr int kIndexStateHeadBytes = 24;
// The whole header's length from its first kIndexStateHeadBytes bytes.
quint32 IndexHeaderLength(const QByteArray& head);
// Decodes the header; false with *error when it is not a MyISAM header or is damaged.
[[nodiscard]] bool ParseIndexHeader(const QByteArray& header, IndexHeader* out, QString* error);

// Where one column of the table lies in the record image.
struct FieldPlan {
    int def = -1;         // index into IndexHeader::defs, -1 for a column stored only in the null area
    qint32 offset = 0;    // in the record image
    quint16 length = 0;   // bytes in the record image
    qint32 nullByte = -1; // -1: not nullable
    quint8 nullMask = 0;
    qint32 bitPos = -1; // BIT only: first bit number (from byte 0, bit 0) of its high bits in the null area
    int bitCount = 0;
    bool computed = false; // the server computes the column: the record has no field for it
};

// Maps the table's columns onto the header's column definitions. columns and defs must agree:
// false with *error when they do not (a definition from another table version).
[[nodiscard]] bool BuildFieldPlans(const IndexHeader& header, const QList<const ColumnInformation*>& columns,
                                   bool mysql8Codes, QList<FieldPlan>* plans, QString* error);

// The records (fixed format) or blocks (dynamic) the index's chain of deleted ones reaches, by
// their position. The server links each record it deletes in front of that chain, whose head and
// length the index keeps: a record marked deleted that the chain does not reach was not deleted
// by the server, and is a row lost to damage.
struct DeletedRecords {
    std::vector<qint64> positions; // in file order
    // The chain was followed to its end in as many links as the index counts. Where it breaks
    // off (a link out of the file or to a record that is not deleted, a file cut short), which
    // marks the server made cannot be told, and no mark is judged by it.
    bool whole = false;

    bool Holds(qint64 pos) const;
    // How many of the positions lie in [from, to).
    qint64 CountIn(qint64 from, qint64 to) const;
};
// Follows the chain from the index's head for as many links as the index counts, no further than
// the first link that does not lead to a deleted record or block of the file. An index that counts
// no deleted record has a whole, empty chain.
DeletedRecords ReadDeletedRecords(platform::DataFile& file, const IndexHeader& header);

// One record, unpacked: the record image as the server holds it in memory, with each blob's
// bytes beside it (by definition index) instead of a pointer.
struct Record {
    QByteArray image;
    QList<QByteArray> blobs;
};

// Walks the records of a ".MYD" in file order. Damage costs the damaged record only: it is
// reported and the walk goes on at the next block it can recognise.
class RecordWalker {
  public:
    // deleted: what ReadDeletedRecords gives for the file; read from it at the first step when
    // not given.
    RecordWalker(platform::DataFile& file, const IndexHeader& header, const DeletedRecords* deleted = nullptr)
        : m_file(file), m_header(header), m_deleted(deleted)
    {
    }

    enum class Step { Record, Damaged, End };
    // Reads the next live record at or after *pos; *pos then lies after the record's first block
    // (the start of the next record or block). Damaged: *damage says what and where, *pos lies
    // past the damage.
    Step Next(qint64* pos, Record* record, QString* damage);

    // Turns a dynamic record's packed bytes into the record image (exposed for tests and fuzzing).
    // The longest blob takes over the packed bytes' storage: pass them by move to save a copy.
    bool Unpack(QByteArray packed, Record* record, QString* damage) const;

  private:
    Step NextFixed(qint64* pos, Record* record, QString* damage);
    Step NextDynamic(qint64* pos, Record* record, QString* damage);
    const DeletedRecords& Deleted();

    platform::DataFile& m_file;
    const IndexHeader& m_header;
    const DeletedRecords* m_deleted;
    DeletedRecords m_ownDeleted;
    bool m_ownDeletedRead = false;
};

// What a count of a ".MYD"'s live records found.
struct RecordCount {
    quint64 records = 0;
    QString damage; // the first damage passed over (its records are not counted); empty when none
    // Records marked deleted that the index does not record as deleted: rows a walk cannot read,
    // counted here apart (the walk names them).
    quint64 lost = 0;
    bool stopped = false;
};
// Counts the live records of a ".MYD" in fixed or dynamic format from the first byte of each
// record or the header of each block, without decoding one: the records a RecordWalker yields when
// no record is damaged inside. Damage is passed over where the walker passes over it.
RecordCount CountRecords(platform::DataFile& file, const IndexHeader& header, const std::atomic<int>& stop,
                         const DeletedRecords* deleted = nullptr);

// Kinds of column value, one per stored form; both code sets map onto them.
enum class Kind {
    Unknown,
    Tiny,
    Short,
    Int24,
    Long,
    LongLong,
    Float,
    Double,
    OldDecimal,
    NewDecimal,
    Year,
    Timestamp,
    Date,
    OldDate,
    Time,
    DateTime,
    Timestamp2,
    DateTime2,
    Time2,
    Bit,
    Enum,
    Set,
    Char,
    Binary,
    Varchar,
    Varbinary,
    Text,
    Blob,
    Spatial,
    Json,
    Uuid,
    Inet6,  // MariaDB's INET6: 16 bytes shown as an address
};
Kind KindOf(quint8 typeCode, const QString& typeName, bool mysql8Codes);

// What a decoder needs of one column beside its place in the record, worked out once per table.
struct ColumnView {
    tempColInfo info;
    const ColumnInformation* column = nullptr; // ENUM and SET values
    QList<QByteArray> membersUtf8;  // ENUM and SET: column's members as UTF-8 (values/EnumSet.h)
    Kind kind = Kind::Unknown;
    const values::CharsetProperties* charset = nullptr;  // text columns; null when unknown (read as UTF-8)
    bool preview = false;    // long values show a message instead
    bool isUnsigned = false; // integer columns, from info.strSign
    bool zeroFill = false;
    bool compressed = false;      // MariaDB COMPRESSED column: values are uncompressed first
    quint64 compressedLimit = 0;  // the most bytes such a value may claim
    bool mysql8 = false;          // a MySQL 8.0 table: JSON doubles in that server's text form
};
// The view of a column: its kind from info's type code and name, its integer forms from info's
// sign, whether it is COMPRESSED from column.
ColumnView MakeColumnView(const tempColInfo& info, const ColumnInformation* column, bool mysql8Codes,
                          const QString& charset = QString());

// One column of an unpacked record as the row value *out, keeping the buffers of the value it
// held: a walk that decodes record after record into the same values allocates nothing for most
// of them once they are large enough.
void DecodeFieldInto(const ColumnView& view, const FieldPlan& plan, const IndexHeader& header, const Record& record,
                     RowValue* out);

} // namespace myisam
