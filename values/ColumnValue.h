#pragma once
// One column's stored bytes to the value the sinks write: the entry point of every row reader
// that stores values in the InnoDB form (COMPACT, DYNAMIC and REDUNDANT records, MySQL 8.0
// records). A reader finds where a field's bytes are and how many; the column's type says what
// they mean. ValueTypeOf turns a column definition (type code and attributes) into that type.

#include "values/Charsets.h"
#include "values/EnumSet.h"
#include "values/JsonBinary.h"
#include "values/RowValue.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

namespace values {

enum class ValueKind {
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
    Json,  // MySQL's binary JSON
    Uuid,
    Inet6,
    Unknown,
};

struct ValueType {
    ValueKind kind = ValueKind::Unknown;
    int width = 0;            // bytes of a fixed-width value; 0 for a variable-length one
    bool isUnsigned = false;
    int fsp = 0;              // fractional-second digits
    int precision = 0;
    int scale = 0;
    int displayWidth = 0;     // YEAR(2) or YEAR(4)
    CharsetInfo charset;      // of text
    QStringList members;      // ENUM and SET
    QList<QByteArray> membersUtf8;  // the same as UTF-8 (values/EnumSet.h)
    MemberBytes memberBytes;        // ENUM and SET members that go as their bytes
    // MariaDB COMPRESSED column: its stored bytes are uncompressed before they are decoded, and a
    // stored value may claim no more than compressedLimit bytes (values/CompressedValue.h).
    bool compressed = false;
    quint64 compressedLimit = 0;
    JsonDoubles jsonDoubles = JsonDoubles::MarkIntegral;  // JSON: the text form of its source server
};

// What a column definition says about its values.
struct ColumnAttributes {
    quint8 typeCode = 0;      // the server's type code (MariaDB's and the program's own 161 to 175)
    int length = 0;           // declared length: digits, characters, bits or display width
    int scale = 0;
    bool isUnsigned = false;
    CharsetInfo charset;      // of a text column
    QStringList members;
    MemberBytes memberBytes;  // ENUM and SET (values/EnumSet.h)
    QString typeName;         // MariaDB data-type plugin name ("inet6"), when there is one
    bool compressed = false;  // declared COMPRESSED (MariaDB)
    JsonDoubles jsonDoubles = JsonDoubles::MarkIntegral;  // JSON: the text form of its source server
};

ValueType ValueTypeOf(const ColumnAttributes& column);

// The server type code (.frm numbering) of a MySQL 8.0 dictionary column type: the dictionary
// numbers the same types one higher, and the string and blob types apart. The program's own
// codes of binary strings, blobs and spatial types (161 to 174) stand for themselves.
quint8 TypeCodeOfDictionaryType(quint8 dictionaryType);

// The value of one field from its complete stored bytes (off-page parts already gathered). Too
// few bytes for a fixed-width type give NULL. A value of a COMPRESSED column is uncompressed
// first; when that fails it keeps its stored bytes, with the reason as its text.
RowValue DecodeValue(const ValueType& type, const QByteArray& bytes);
// The same into *out, keeping the buffers of the value it held before: a row reader that decodes
// record after record into the same values allocates nothing once they are large enough.
void DecodeValueInto(const ValueType& type, const QByteArray& bytes, RowValue* out);

} // namespace values
