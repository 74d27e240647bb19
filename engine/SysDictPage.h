#pragma once
// Pages and records of the InnoDB system tables in ibdata1 (SYS_TABLES, SYS_INDEXES, SYS_FOREIGN,
// SYS_FOREIGN_COLS). The system tables are always stored in the REDUNDANT record format, whatever
// the row format of the user tables. A page is copied whole into a buffer and every link read
// from it (next-record offsets, field end offsets, child pages) is range-checked against the
// page or the file before it is followed, so a damaged ibdata1 costs records, never a crash or an
// endless walk. User tables of the REDUNDANT format are read with the same record parser.

#include "engine/MySqlRepair.h"

#include <QByteArray>
#include <QList>
#include <QVarLengthArray>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <functional>

namespace sysdict {

inline constexpr int kPageSize = int(kInnoDbPageSize);
inline constexpr int FIL_PAGE_DATA_END = 8;             // length of the page trailer
inline constexpr int PAGE_INDEX_ID = PAGE_HEADER + 28;  // id of the index the page belongs to
inline constexpr int PAGE_OLD_SUPREMUM = 116;           // origin of the REDUNDANT supremum
inline constexpr int PAGE_OLD_SUPREMUM_END = 125;       // first byte of the user-record heap
inline constexpr quint8 kRedundantInfimumEndOffset = 8; // byte 94 of a REDUNDANT index page

// Header bytes of a REDUNDANT record, counted back from its origin.
inline constexpr int REC_N_OLD_EXTRA_BYTES = 6;
inline constexpr int REC_OLD_INFO_BITS = 6; // info bits (high nibble) and n_owned
inline constexpr int REC_OLD_N_FIELDS = 4;  // 2 bytes: n_fields in bits 1-10, 1-byte-offsets flag in bit 0
inline constexpr int REC_NEXT = 2;          // 2 bytes: absolute origin of the next record
inline constexpr quint8 REC_INFO_DELETED_FLAG = 0x20;
inline constexpr quint8 REC_1BYTE_SQL_NULL_MASK = 0x80;
inline constexpr quint16 REC_2BYTE_SQL_NULL_MASK = 0x8000;
inline constexpr quint16 REC_2BYTE_OFFS_MASK = 0x3FFF;
inline constexpr quint16 REC_2BYTE_EXTERN_MASK = 0x4000; // the field is stored off-page

// The dictionary header on page 7 of the system tablespace: roots of the four basic system tables.
inline constexpr quint32 FSP_DICT_HDR_PAGE_NO = 7;
inline constexpr int DICT_HDR = 38;                    // FIL_PAGE_DATA
inline constexpr int DICT_HDR_TABLES = DICT_HDR + 32;  // root of SYS_TABLES
inline constexpr int DICT_HDR_COLUMNS = DICT_HDR + 40; // root of SYS_COLUMNS
inline constexpr int DICT_HDR_INDEXES = DICT_HDR + 44; // root of SYS_INDEXES
inline constexpr int DICT_HDR_FIELDS = DICT_HDR + 48;  // root of SYS_FIELDS
// Where every server creates these roots; used when the header page is unreadable.
inline constexpr quint32 kDefaultSysTablesRoot = 8;
inline constexpr quint32 kDefaultSysIndexesRoot = 11;

// Type bit of SYS_INDEXES.TYPE that marks the clustered index.
inline constexpr quint32 DICT_CLUSTERED = 1;

struct FieldSpan {
    int offset = 0; // within the page
    int length = 0;
    bool isNull = false;
    bool external = false; // the field keeps a prefix and a reference to the rest, stored off-page
};

// The REDUNDANT record at page[origin] (a whole page): its delete mark and where each field lies,
// from its field end offsets. False when they are inconsistent (offsets decreasing or beyond the
// page). extraBytes lie between the fixed header and the offsets (a row-version byte).
bool ParseRedundantRecord(const quint8* page, int origin, QVarLengthArray<FieldSpan, 12>* fields, bool* deleted,
                          int extraBytes = 0);

// Origins of the REDUNDANT records of page from the infimum's successor to the supremum, in chain
// order. The walk ends at the supremum, at a link outside the record heap or at a record seen
// before; then *brokenAfter (when given) is the origin whose link broke the chain (101, the
// infimum's, when the first one did) and *brokenLink that link, else *brokenAfter is -1.
QList<int> RedundantRecordOrigins(const quint8* page, int* brokenAfter = nullptr, int* brokenLink = nullptr);

// One REDUNDANT record of a page held in a DictPage.
class DictRecord {
  public:
    bool IsDeleted() const { return m_bDeleted; }
    int FieldCount() const { return int(m_fields.size()); }
    const FieldSpan& Field(int i) const { return m_fields[i]; }
    // Bytes of field i; empty for a NULL field or an index out of range.
    QByteArray Bytes(int i) const;
    // Big-endian value of field i when it is exactly width bytes long and not NULL.
    bool Unsigned(int i, int width, quint64* value) const;

  private:
    friend class DictPage;
    const quint8* m_page = nullptr;
    bool m_bDeleted = false;
    QVarLengthArray<FieldSpan, 12> m_fields;
};

// One 16 KiB page of a system table's B-tree.
class DictPage {
  public:
    // Copies page pageNo of file. False when the page lies (partly) past the end of the file, does
    // not carry its own number, or is not an index page of REDUNDANT records.
    bool Load(platform::DataFile& file, quint32 pageNo);
    quint32 PageNo() const { return m_nPageNo; }
    quint16 Level() const;
    // The page's checksum matches its bytes (in whichever form the file writes it).
    bool ChecksumValid() const;
    quint64 IndexId() const;
    // Origins of the records from the infimum's successor to the supremum, in chain order. The
    // walk ends at the supremum, at a link outside the record heap or at a record seen before.
    QList<int> RecordOrigins() const;
    // Decodes the header and field end offsets of the record at origin. False when they are
    // inconsistent (offsets decreasing or beyond the page).
    bool ParseRecord(int origin, DictRecord* record) const;

  private:
    std::array<quint8, kPageSize> m_bytes{};
    quint32 m_nPageNo = 0;
};

// Leaf pages of the B-tree rooted at root, left to right. Each level is descended through the
// node pointers of all its pages; a page that is damaged, already visited, of another index or at
// an unexpected level is left out together with what hangs below it. onLevelPage runs for each
// non-leaf page read; stop is polled before each page and ends the walk with an empty result.
// onBadChecksum, when set, is told of each page read whose checksum does not match; the page is
// read all the same. onLost, when set, is told of each page left out that way (for a node pointer
// that cannot be read, the page that holds it), with its kind of damage and why. Without
// readLeaves the leaves are taken as their node pointers name them, unread: a quick look at a
// table reads only the pages above them.
QList<quint64> CollectLeafPages(platform::DataFile& file, quint32 root, const std::atomic<int>& stop,
                                const std::function<void()>& onLevelPage = {},
                                const std::function<void(quint32)>& onBadChecksum = {},
                                const std::function<void(quint32, RepeatedDamage, const QString&)>& onLost = {},
                                bool readLeaves = true);

// Calls visit for every record of the given leaf pages that is not delete-marked, in page and
// chain order, until visit returns false. stop is polled before each page; returns false when a
// stop ended the walk.
bool ForEachLeafRecord(platform::DataFile& file, const QList<quint64>& leaves, const std::atomic<int>& stop,
                       const std::function<bool(const DictRecord&)>& visit,
                       const std::function<void(quint32)>& onBadChecksum = {});

// Names in the system tables are stored in UTF-8 (database and table parts in their file-name
// form, constraint and column names as typed).
QString DictText(const QByteArray& bytes);

} // namespace sysdict
