#pragma once
// The layout of a .frm table definition as the servers write it, decoded from the file's bytes
// into plain values. Nothing here touches the engine: the readers of engine/Frm*.cpp turn an
// FrmImage into the engine's records. Every offset is checked against the bytes held, so a
// damaged or truncated file yields an error text, never a read outside the buffer.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace values {
struct CharsetProperties;
struct MemberBytes;
}

namespace frm {

// A bounded, non-owning view of a byte range. Reads outside it return 0 and mark the view as
// overrun, so a caller checks once after a group of reads instead of before each one.
class ByteView {
public:
    ByteView() = default;
    ByteView(const quint8* data, qint64 size) : m_data(data), m_size(size < 0 ? 0 : size) {}
    explicit ByteView(const QByteArray& bytes)
        : m_data(reinterpret_cast<const quint8*>(bytes.constData())), m_size(bytes.size())
    {
    }

    qint64 Size() const { return m_size; }
    bool Contains(qint64 pos, qint64 n) const { return pos >= 0 && n >= 0 && pos <= m_size && n <= m_size - pos; }
    bool Overrun() const { return m_overrun; }

    quint8 U8(qint64 pos) const;
    quint16 LE16(qint64 pos) const;
    quint32 LE24(qint64 pos) const;
    quint32 LE32(qint64 pos) const;
    quint64 LEN(qint64 pos, int n) const;   // little-endian, n 0 to 8
    quint64 BEN(qint64 pos, int n) const;   // big-endian, n 0 to 8
    QByteArray Bytes(qint64 pos, qint64 n) const;  // empty (and overrun) when out of range
    ByteView Sub(qint64 pos, qint64 n) const;      // empty (and overrun) when out of range

private:
    const quint8* m_data = nullptr;
    qint64 m_size = 0;
    mutable bool m_overrun = false;
};

// Values of the 16-bit pack flag of a field (the server's FIELDFLAG_* bits).
inline constexpr quint32 kPackDecimal = 1;       // numbers: signed; strings: binary
inline constexpr quint32 kPackNumber = 2;
inline constexpr quint32 kPackZerofill = 4;
inline constexpr quint32 kPackInterval = 256;    // ENUM
inline constexpr quint32 kPackBitfield = 512;    // SET
inline constexpr quint32 kPackBlob = 1024;
inline constexpr quint32 kPackGeom = 2048;
inline constexpr quint32 kPackBitAsChar = 4096;  // BIT stored in whole bytes (no bits in the null area)
inline constexpr quint32 kPackNoDefault = 16384;
inline constexpr quint32 kPackMaybeNull = 32768;
inline constexpr int kPackShift = 3;
inline constexpr int kPackDecShift = 8;

// unireg_check codes of a field entry.
inline constexpr quint8 kUniregNextNumber = 15;     // AUTO_INCREMENT
inline constexpr quint8 kUniregTimestampOld = 18;   // 4.0 TIMESTAMP: DEFAULT and ON UPDATE CURRENT_TIMESTAMP
inline constexpr quint8 kUniregTimestampDn = 21;    // DEFAULT CURRENT_TIMESTAMP
inline constexpr quint8 kUniregTimestampUn = 22;    // ON UPDATE CURRENT_TIMESTAMP
inline constexpr quint8 kUniregTimestampDnUn = 23;  // both
inline constexpr quint8 kUniregCompressed = 24;     // MariaDB COMPRESSED column (a header byte before the data)
inline constexpr quint8 kUniregGenerated = 128;     // MySQL 5.7 generated column

// Key flags as stored (the unique bit is inverted on disk).
inline constexpr quint16 kKeyNotUnique = 0x0001;
inline constexpr quint16 kKeyFulltext = 0x0080;
inline constexpr quint16 kKeySpatial = 0x0400;
inline constexpr quint16 kKeyUsesComment = 0x1000;
inline constexpr quint16 kKeyGenerated = 0x2000;
inline constexpr quint16 kKeyUsesParser = 0x4000;
inline constexpr quint16 kKeyUsesBlockSize = 0x8000;

// Kinds of an expression of the MariaDB expression section.
enum class ExprKind : quint8 { Virtual = 0, Stored = 1, Default = 2, CheckField = 3, CheckTable = 4, UsingHash = 5 };

struct FieldEntry {
    QByteArray name;        // raw bytes (the server's system charset, UTF-8)
    quint16 length = 0;     // field_length: bytes for strings, display width for numbers
    quint32 recPos = 0;     // offset of the field's data in the record, counted from 1
    quint32 packFlag = 0;
    quint8 unireg = 0;
    quint8 intervalNr = 0;  // 1-based ENUM/SET value list, 0 for none
    quint8 type = 0;        // the server's field type code
    quint16 charsetId = 0;  // collation id (geometry: 0)
    quint8 geomType = 0;    // geometry kind of a spatial field
    QByteArray comment;     // raw bytes (UTF-8)
    // Filled from the expression sections.
    QByteArray generated;   // expression of a generated column
    bool stored = false;    // generated column is stored
    QByteArray defaultExpr; // DEFAULT expression (MariaDB 10.2 and later)
    QByteArray check;       // column CHECK constraint (MariaDB)
    QByteArray dataTypeName;  // MariaDB data-type plugin name ("uuid", "inet6", ...)
    quint8 vcolType = 0;    // real type of a MariaDB 5.2-10.1 virtual column (field type 245)
    bool shortEntry = false;  // read from an 11-byte entry of the oldest files
    quint8 visibility = 0;    // MariaDB: 0 visible, 1 INVISIBLE, 2 system-invisible, 3 fully hidden
    bool withoutVersioning = false;  // MariaDB: WITHOUT SYSTEM VERSIONING in a versioned table
};

struct KeyPartEntry {
    quint16 fieldNr = 0;    // 1-based column number
    quint8 flags = 0;
    quint16 length = 0;     // bytes
};

struct KeyEntry {
    quint16 flags = 0;      // as stored (kKey*)
    quint8 algorithm = 0;   // 0 default, 1 BTREE, 2 RTREE, 3 HASH, 4 FULLTEXT, 5 long UNIQUE hash (MariaDB)
    quint16 blockSize = 0;
    QList<KeyPartEntry> parts;
    QByteArray name;
    QByteArray comment;
    QByteArray parser;      // fulltext parser name
    bool ignored = false;   // MariaDB IGNORED index
};

struct TableCheck {
    QByteArray name;
    QByteArray expr;
};

struct FrmImage {
    quint8 version = 0;         // format version byte: 7 to 11
    quint8 legacyDbType = 0;    // the engine's legacy code
    quint32 serverVersion = 0;  // e.g. 50737, 101119
    bool mariaDb = false;       // written by MariaDB 10 or later
    quint16 tableCollation = 0;
    quint8 rowType = 0;         // 0 default, 1 fixed, 2 dynamic, 3 compressed, 4 redundant, 5 compact, 6 page
    quint16 createOptions = 0;  // HA_OPTION_* bits
    quint16 keyBlockSize = 0;
    quint32 maxRows = 0;
    quint32 minRows = 0;
    quint32 avgRowLength = 0;
    quint8 defaultPartDbType = 0;
    qint64 recordOffset = 0;    // file offset of the default record
    quint32 recordLength = 0;
    QByteArray defaultRecord;   // recordLength bytes (zero-filled when the file is short)
    quint16 nullFields = 0;
    QList<FieldEntry> fields;
    QList<QList<QByteArray>> intervals;  // raw value bytes of each ENUM/SET list, in file order
    QList<KeyEntry> keys;
    QByteArray engineName;      // from the extra segment; empty when the file has none
    QByteArray partitionText;
    QByteArray partitionEngine;  // MariaDB: engine of the partitions (the table's own name is "partition")
    QByteArray comment;         // table comment
    QByteArray connectString;
    QList<TableCheck> checks;   // table CHECK constraints
    QByteArray indexFlags;      // MariaDB: one byte per key (bit 0: IGNORED)
    bool systemVersioned = false;  // MariaDB WITH SYSTEM VERSIONING
    bool sequence = false;         // MariaDB SEQUENCE=1: a sequence's one row of state
    int periodStart = -1;          // its ROW START and ROW END fields (0-based), -1 when none
    int periodEnd = -1;
};

// Decodes a .frm file's bytes. False with a reason in *error when the file is not a table
// definition or a section it needs lies outside the file; *out then holds what was read before.
bool ParseFrm(const QByteArray& bytes, FrmImage* out, QString* error);

// True when the bytes start a view definition file ("TYPE=VIEW").
bool IsViewFile(const QByteArray& head);

// The SQL text of a column's default value, decided from the default record and the field entry,
// as the server shows it (the DEFAULT clause without the keyword). kind: 0 no default, 1 NULL,
// 2 a literal (text holds the value, unquoted), 3 an SQL expression (text holds it as is).
struct DefaultValue {
    int kind = 0;
    QString text;
    QByteArray bytes;  // the literal's bytes for string columns (binary columns keep their pad bytes)
    // The column's set when text does not give bytes back: the server would write text's
    // characters back into the set as other bytes, so the default must be given as bytes.
    QString storedCharset;
};
struct FieldBits;
// members and memberBytes: an ENUM or SET column's (values/EnumSet.h).
DefaultValue DecodeDefault(const FrmImage& image, int fieldIndex, const FieldBits& bits,
                           const values::CharsetProperties* charset, const QStringList& members,
                           const values::MemberBytes& memberBytes);
// A string default from its stored bytes (d->bytes), in charset: its text, its bytes up to
// CHAR's trailing blanks with trimBlanks, and the set it is written in as bytes where its text
// would not give them back. The MySQL 8.0 dictionary's defaults are read the same way.
void SetTextDefault(const values::CharsetProperties* charset, bool trimBlanks, DefaultValue* d);
// An ENUM's or SET's default of index or mask: the members' text, and their bytes and set where
// one of them goes as bytes.
void SetMemberDefault(quint64 indexOrMask, bool isSet, const QStringList& members,
                      const values::MemberBytes& memberBytes, DefaultValue* d);

// Null-bit and uneven-bit positions of every field in the default record, as the server lays them.
struct FieldBits {
    qint64 nullByte = -1;  // -1: not nullable
    int nullBit = 0;
    qint64 bitByte = -1;   // MyISAM BIT: byte of the bits kept in the null area, else -1
    int bitOffset = 0;
    int bitCount = 0;
};
QList<FieldBits> LayOutFieldBits(const FrmImage& image);

// The server's field type of an entry, with ENUM, SET, BLOB and GEOMETRY told by the pack flag
// where the type byte does not tell them (the oldest files keep the type in the pack flag).
quint8 RealFieldType(const FieldEntry& field);
// Fractional-second digits of a TIME, DATETIME or TIMESTAMP field (from its display width).
int TemporalPrecision(const FieldEntry& field);
// Precision of a DECIMAL field (its display width less the sign and the point).
int DecimalPrecision(const FieldEntry& field);
// Decimals of a numeric field's pack flag.
int FieldDecimals(const FrmImage& image, const FieldEntry& field);

// Bytes per character of a character set ("utf8mb4" 4, "ucs2" 2, ...); 1 for unknown names.
int CharsetMaxBytes(const QString& charset);
// Character sets whose ENUM/SET values the server keeps hex-encoded in the .frm.
bool CharsetHasWideUnits(const QString& charset);

} // namespace frm

// Sign text of a numeric field from its type code and pack flag: "unsigned", "unsigned zerofill",
// "signed", or empty for a field that is not a number.
QString FrmSignText(quint8 typeCode, quint32 packFlag);
