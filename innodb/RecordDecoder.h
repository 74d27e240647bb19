#pragma once
// One COMPACT/DYNAMIC clustered-index leaf record turned into typed values, read from an in-memory
// copy of its page. Every offset is checked against the page before it is used, so a damaged
// record is reported, never read past.

#include "engine/MySqlRepair.h"
#include "values/RowValue.h"
#include "innodb/InnoDbLayout.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace platform {
class DataFile;
}

namespace innodb {

// Record header fields of the COMPACT format, below the record's origin.
inline constexpr int REC_NEXT = 2;             // 2-byte relative offset of the next record
inline constexpr int REC_NEW_STATUS = 3;       // low 3 bits: record status
inline constexpr int REC_NEW_INFO_BITS = 5;    // high nibble: info bits; low nibble: n_owned
inline constexpr int REC_N_NEW_EXTRA_BYTES = 5;
inline constexpr quint8 REC_INFO_DELETED_FLAG = 0x20;
inline constexpr quint8 REC_INFO_MIN_REC_FLAG = 0x10;
inline constexpr quint8 REC_INFO_VERSION_FLAG = 0x40;  // MySQL 8.0: a row-version byte follows the header
inline constexpr quint8 REC_INFO_INSTANT_FLAG = 0x80;  // MySQL 8.0: a field count follows the header
inline constexpr int REC_STATUS_ORDINARY = 0;
inline constexpr int REC_STATUS_NODE_PTR = 1;
inline constexpr int REC_STATUS_INSTANT = 4;  // MariaDB: a record written after an instant ALTER

inline constexpr int PAGE_NEW_INFIMUM = 99;   // origin of the COMPACT infimum
inline constexpr int PAGE_NEW_SUPREMUM = 112; // origin of the COMPACT supremum
inline constexpr int PAGE_NEW_SUPREMUM_END = 120;
inline constexpr int FIL_PAGE_TYPE = 24;
inline constexpr int FIL_PAGE_DATA = 38;
inline constexpr int FIL_PAGE_DATA_END = 8;   // the page trailer
inline constexpr quint16 FIL_PAGE_INDEX = 17855;
inline constexpr quint16 FIL_PAGE_TYPE_BLOB = 10;
inline constexpr quint16 FIL_PAGE_TYPE_INSTANT = 18;  // MariaDB: root of a table altered instantly
inline constexpr int PAGE_N_DIR_SLOTS = PAGE_HEADER + 0;  // slots of the page directory, at the page end
inline constexpr int PAGE_N_HEAP = PAGE_HEADER + 4;  // heap record count; top bit set: COMPACT records
inline constexpr int PAGE_DIR_SLOT_SIZE = 2;

// Reads the whole value of an off-page column from its 20-byte external reference.
using ExternalFetch = std::function<QByteArray(const quint8* reference, QString* error)>;

struct DecodedRecord {
    QList<RowValue> values;
    bool deleteMarked = false;
    QString error;  // why the record could not be decoded; empty when it was
};

// Decodes the record whose origin is at page[origin]. columns is MySqlRepair::m_arrColumns.
bool DecodeCompactRecord(const QByteArray& page, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                         DecodedRecord* out);

// A record of a table changed by MariaDB's instant ALTER (layout.instant.active): fields it lacks
// take the metadata record's defaults, dropped fields are stepped over.
bool DecodeInstantRecord(const QByteArray& page, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                         DecodedRecord* out);
// The key values and the values of layout.instant.fields (record order) of such a record.
bool DecodeInstantFields(const QByteArray& page, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                         QList<RowValue>* keys, std::vector<RowValue>* others, QString* error);

// The whole stored bytes of a field kept off-page: its length local bytes end with the 20-byte
// reference to the rest. False with the reason (naming the 1-based fieldNo) when the reference or
// its chain is damaged.
bool GatherOffPage(const quint8* local, int length, const ExternalFetch& fetch, int fieldNo, QByteArray* bytes,
                   QString* error);
// A record of a table changed by MySQL 8.0's instant ADD or DROP (layout.versions.active): the
// fields of its row version, the instant values of the columns it lacks.
bool DecodeVersionedRecord(const QByteArray& page, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                           DecodedRecord* out);
// Which of layout.versions.fields a record holds: those of its row version when it has one
// (version >= 0), else its first ones by its field count, system fields included (fieldCount >= 0),
// else those the table had before its first instant change. False with the reason when the count
// does not fit the table.
bool VersionedFieldsPresent(const TableLayout& layout, int version, int fieldCount, std::vector<bool>* present,
                            QString* error);

// The value of one field from its complete stored bytes.
RowValue ValueFromBytes(const FieldLayout& field, const QByteArray& bytes);

// The off-page value whose 20-byte reference is at reference (values/ExternalValue.h); false with
// the reason when the reference or its page chain is damaged.
// onBadPage, when set, is told of each page of the value whose checksum does not match.
[[nodiscard]] bool ReadExternal(platform::DataFile& file, const quint8* reference, QByteArray* value, QString* error,
                                const std::function<void(quint32 page)>& onBadPage = {});
// The fetch of the decoders, reading from file; onBadPage as for ReadExternal.
ExternalFetch FetchFrom(platform::DataFile& file, std::function<void(quint32 page)> onBadPage = {});

} // namespace innodb
