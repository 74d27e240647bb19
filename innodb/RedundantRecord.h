#pragma once
// One REDUNDANT clustered-index leaf record (the format of every InnoDB table of MySQL 4.1 to 5.0,
// and one later servers still create and keep) turned into typed values. The record's own field
// end offsets say where each field lies and how long it is; the column's type says what its bytes
// mean, through the same decoders as the other record formats.

#include "innodb/RecordDecoder.h"

namespace innodb {

// Decodes the record whose origin is at page[origin]; page is a whole page. A table with MySQL 8.0's
// instant columns (layout.versions.active) reads the fields of the record's row version, or of
// its field count when it has none, and gives the others their instant values. A field of a type no
// decoder knows is stepped over and gives NULL (the column list said so in the log). False with
// the reason when the field end offsets do not fit the page or the table, or an off-page value
// cannot be gathered.
bool DecodeRedundantRecord(const QByteArray& page, int origin, const TableLayout& layout, const ExternalFetch& fetch,
                           DecodedRecord* out);

// A REDUNDANT table changed by MariaDB's instant ALTER: the record order of its fields and their
// defaults for records written before a column was added, from the metadata record that opens
// firstLeaf. False when that record or its column map cannot be read.
bool PrepareRedundantInstantLayout(platform::DataFile& file, quint32 firstLeaf, TableLayout* layout);

} // namespace innodb
