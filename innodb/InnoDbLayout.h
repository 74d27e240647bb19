#pragma once
// The decoding plan of one InnoDB table: for every stored field of a clustered-index record (in
// MySqlRepair::m_arrColumns order) how it is stored in a COMPACT/DYNAMIC record and how its bytes
// become a value. Built once by the table preparation, read by the page walker for every record.

#include "engine/Records.h"
#include "values/ColumnValue.h"
#include "values/RowValue.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

class MySqlRepair;

namespace innodb {

// What a field's bytes mean is the column's value type (values/ColumnValue.h); the layout adds
// where and how the record keeps them.
using FieldKind = values::ValueKind;
using CharsetInfo = values::CharsetInfo;

// Character set of a collation id (MariaDB numbering when mariaDb, else MySQL's). Asks the
// engine's collation catalogue first; knows the common ids itself when the catalogue cannot say.
CharsetInfo CharsetOfCollation(MySqlRepair& engine, quint64 collationId, bool mariaDb);

struct FieldLayout : values::ValueType {
    bool variable = false;       // COMPACT record holds length bytes for it
    bool twoByteLength = false;  // a first length byte of 128 or more starts a two-byte length
    int fixedWidth = 0;          // bytes of a fixed-width field (a key prefix's own width)
    bool nullable = false;
    int nullBit = -1;            // bit in the record's null bitmap
    bool hidden = false;         // a key prefix: stored but never handed to a sink
    bool dropped = false;        // a column dropped instantly: stored in older records, never shown
    int ordinal = 0;             // 1-based position of the column among the table's stored columns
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

// MySQL 8.0's instant ADD and DROP of columns: a record holds the fields of the row version it was
// written in (or, for the first form of instant ADD, a count of its fields); a field it lacks
// takes the value the column was added with.
struct VersionedField {
    FieldLayout field;
    int entry = -1;                    // its entry in m_arrColumns; -1 for a dropped column
    int versionAdded = 0;
    int versionDropped = 0;            // 0: not dropped
    bool addedByCount = false;         // added in the first form: records without a count lack it
    RowValue instantDefault = RowValue::MakeNull();
};

struct RowVersions {
    bool active = false;
    std::vector<VersionedField> fields;  // the fields after the system fields, in record order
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
    int unknownFields = 0;            // fields of a type no decoder knows
    QStringList files;                // data files of the table (one, or its partitions)
    std::vector<PartitionLeaf> partitionLeaves;
    InstantLayout instant;
    RowVersions versions;
};

// The fields of a table changed by MariaDB's instant ALTER, in record order, into layout->instant:
// from the column map the metadata record refers to after a drop or reorder (4-byte count, then
// per field 2 bytes: 0x8000 dropped, with 0x4000 NOT NULL and in the low bits 0 short variable, 1
// long variable, n fixed of n - 1 bytes; else the column's position in the table). False when the
// map does not fit the table.
bool ApplyInstantColumnMap(const QByteArray& map, TableLayout* layout);
// Without a map: the columns after the key in table order.
void ApplyTableOrder(TableLayout* layout);
// The .frm type code of a column's type code (the MySQL 8.0 dictionary numbers them otherwise).
quint8 StorageTypeCode(quint8 code);

// Type-code family tests (road 5 codes).
bool IsBlobOrTextCode(quint8 code);

// The plan of one column entry. column is the definition the entry came from.
FieldLayout BuildFieldLayout(MySqlRepair& engine, const tempColInfo& entry, const ColumnInformation& column,
                             quint64 tableCollationId, bool mariaDb);

} // namespace innodb
