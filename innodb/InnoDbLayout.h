#pragma once
// The decoding plan of one InnoDB table: for every stored field of a clustered-index record (in
// MySqlRepair::m_arrColumns order) how it is stored in a COMPACT/DYNAMIC record and how its bytes
// become a value. Built once by the table preparation, read by the page walker for every record.

#include "engine/Records.h"
#include "engine/RowValue.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

class MySqlRepair;

namespace innodb {

enum class FieldKind {
    Integer,
    Float,
    Double,
    Decimal,     // binary DECIMAL
    OldDecimal,  // digits as characters
    Date,
    OldTime,
    Time2,
    OldDatetime,
    Datetime2,
    OldTimestamp,
    Timestamp2,
    Year,
    Bit,
    Enum,
    Set,
    Char,
    Varchar,
    Text,
    Binary,
    Varbinary,
    Blob,
    Geometry,
    Json,  // MySQL's binary JSON: not decoded here
    Uuid,
    Unknown,
};

// What a collation id tells the decoder.
struct CharsetInfo {
    QString name;      // "utf8mb4", "latin1", ... ; empty when unknown
    int codePage = 0;  // Windows code page of the text; 0 when unknown or binary
    int minBytes = 1;  // bytes of the shortest character
    int maxBytes = 1;  // bytes of the longest character
};

// Character set of a collation id (MariaDB numbering when mariaDb, else MySQL's). Asks the
// engine's collation catalogue first; knows the common ids itself when the catalogue cannot say.
CharsetInfo CharsetOfCollation(MySqlRepair& engine, quint64 collationId, bool mariaDb);

struct FieldLayout {
    FieldKind kind = FieldKind::Unknown;
    bool variable = false;       // COMPACT record holds length bytes for it
    bool twoByteLength = false;  // a first length byte of 128 or more starts a two-byte length
    int fixedWidth = 0;          // bytes of a fixed-width field
    bool isUnsigned = false;
    bool nullable = false;
    int nullBit = -1;            // bit in the record's null bitmap
    int fsp = 0;                 // fractional-second digits
    int precision = 0;
    int scale = 0;
    int displayWidth = 0;        // YEAR(2) or YEAR(4)
    CharsetInfo charset;
    QStringList members;         // ENUM and SET
    bool hidden = false;         // a key prefix: stored but never handed to a sink
    bool dropped = false;        // a column dropped instantly: stored in older records, never shown
    int ordinal = 0;             // 1-based position of the column in its table
};

// MariaDB's instant ADD, DROP and reorder of columns: records hold only the fields that existed
// when they were written, in the order of the hidden metadata record.
struct InstantLayout {
    bool active = false;
    int coreFields = 0;                // index fields every record holds (key, system, first others)
    int coreNullBytes = 0;             // null bitmap of records written before the first change
    std::vector<FieldLayout> fields;   // the other fields, in record order (dropped ones included)
    std::vector<int> entryOf;          // for each of them: its entry in m_arrColumns, -1 when dropped
    std::vector<RowValue> defaults;    // for each of them: the value of records that lack it
};

struct PartitionLeaf {
    int file = 0;  // index into TableLayout::files
    quint32 page = 0;
};

struct TableLayout {
    std::vector<FieldLayout> fields;  // parallel to MySqlRepair::m_arrColumns
    int keyFields = 0;                // leading key entries; 0: clustered on the row id
    int nullBytes = 0;
    bool readable = false;            // the format is one this reader decodes
    QStringList files;                // data files of the table (one, or its partitions)
    std::vector<PartitionLeaf> partitionLeaves;
    bool jsonNoted = false;           // the "not decoded" note for binary JSON was logged
    InstantLayout instant;
};

// Type-code family tests (road 5 codes).
bool IsBlobOrTextCode(quint8 code);

// The plan of one column entry. column is the definition the entry came from.
FieldLayout BuildFieldLayout(MySqlRepair& engine, const tempColInfo& entry, const ColumnInformation& column,
                             quint64 tableCollationId, bool mariaDb);

} // namespace innodb
