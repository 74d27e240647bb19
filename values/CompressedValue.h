#pragma once
// Values of MariaDB's COMPRESSED columns (VARCHAR, VARBINARY, TEXT and BLOB declared COMPRESSED).
// The bytes a record keeps for such a value (after its length bytes, off-page parts gathered)
// start with a header byte, except for an empty value, which has none:
//
//   high nibble 0   the value follows as it is
//   high nibble 8   zlib data follows; the low 3 bits say how many bytes (1 to 4) of the original
//                   length come first, most significant first; bit 3 set means a raw deflate
//                   stream, clear a zlib-wrapped one
//
// Every reader turns the stored bytes into the value's own bytes with this one function before
// the value's type decodes them.

#include "values/RowValue.h"

#include <QByteArray>
#include <QtGlobal>

namespace values {

// The most bytes a value of a COMPRESSED column of this type code (.frm numbering, or the
// program's own codes of binary strings and blobs) may claim to hold: its type's maximum, and
// never more than one off-page value may take (kMaxExternalValueBytes).
quint64 CompressedValueLimit(quint8 typeCode);

// The value whose stored bytes are `stored`: true with its own bytes in *value (which may be
// `stored` itself). False when the header, the stated length (above limit) or the compressed
// data are damaged; *damaged is then the value to hand on: the stored bytes, with the reason.
// No more than the stated length is ever set aside, and only once it is checked against limit.
[[nodiscard]] bool UncompressStoredValue(const QByteArray& stored, quint64 limit, QByteArray* value, RowValue* damaged);

} // namespace values
