// .frm field types: the type name and program type code of a field, the sign text of numbers,
// and the widths and precisions the column and default readers derive from a field entry.

#include "engine/FrmFormat.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"

namespace frm {

namespace {
constexpr int kTimeWidth = 10;      // "-838:59:59"
constexpr int kDatetimeWidth = 19;  // "YYYY-MM-DD hh:mm:ss"
// RealFieldType treats a short entry whose pack flag has none of these bits as a fixed-length
// string (254).
constexpr quint32 kPackTypeMask = 120;
} // namespace

// The checks run in order and the first match wins. A number flag keeps the stored type, so a
// numeric field is never read as a blob or enum. A geometry flag only counts when the type is
// already 255 or the entry is short. Blob codes 249–252 and 245 are kept as stored.
quint8 RealFieldType(const FieldEntry& f)
{
    const quint32 pf = f.packFlag;
    if (pf & kPackNumber)
        return f.type;
    if ((pf & kPackGeom) && (f.type == 255 || f.shortEntry))
        return 255;
    if (pf & kPackBlob) {
        if ((f.type >= 249 && f.type <= 252) || f.type == 245)
            return f.type;
        // Otherwise the four bits at kPackShift pick the blob kind by its length bytes. For
        // example, 1 gives 249, 9 gives 250, 3 gives 251, and anything else gives 252.
        switch ((pf >> kPackShift) & 15) {  // the length bytes, named by an integer type
        case 1: return 249;
        case 9: return 250;
        case 3: return 251;
        default: return 252;
        }
    }
    // Both enum (247) and set (248) need a nonzero interval number. A field whose flag is set but
    // whose interval number is 0 falls through to the later checks.
    if (f.intervalNr > 0 && (pf & kPackInterval))
        return 247;
    if (f.intervalNr > 0 && (pf & kPackBitfield))
        return 248;
    if (f.shortEntry && (pf & kPackTypeMask) == 0)
        return 254;
    if (f.shortEntry && f.type == 15)
        return 253;  // the oldest files know no true VARCHAR: their VARCHAR is a space-padded string
    return f.type;
}

// The fractional-second digits are read from the display length beyond the plain width, less one
// for the point. A datetime of length 26 gives 26-19-1 = 6, length 21 gives 1, and length 19 gives
// 0. A time of length 15 gives 4. The result is capped at 6, and non-temporal types give 0.
int TemporalPrecision(const FieldEntry& f)
{
    int width = 0;
    switch (RealFieldType(f)) {
    case 11:
    case 19: width = kTimeWidth; break;
    case 7:
    case 12:
    case 17:
    case 18: width = kDatetimeWidth; break;
    default: return 0;
    }
    return f.length > width ? qMin(f.length - width - 1, 6) : 0;
}

// MariaDB files are read with six bits of decimals and other files with five, so the same pack
// flag can give a different count.
int FieldDecimals(const FrmImage& image, const FieldEntry& f)
{
    return int((f.packFlag >> kPackDecShift) & (image.mariaDb ? 63 : 31));
}

// The length counts one character for the point when the scale is above 0 and one for the sign
// when signed. A field without kPackDecimal counts as unsigned. For example, a signed field of
// length 12 with scale 2 gives 10. The result is never below 0.
int DecimalPrecision(const FieldEntry& f)
{
    const int scale = int((f.packFlag >> kPackDecShift) & 63);
    const bool isUnsigned = !(f.packFlag & kPackDecimal);
    return qMax(0, int(f.length) - (scale > 0 ? 1 : 0) - (isUnsigned ? 0 : 1));
}

// Names are matched in lower case, and an unknown charset counts as one byte per character.
int CharsetMaxBytes(const QString& charset)
{
    const values::CharsetProperties* c = values::FindCharset(charset.toLower());
    return c ? c->maxBytes : 1;
}

bool CharsetHasWideUnits(const QString& charset)
{
    const values::CharsetProperties* c = values::FindCharset(charset.toLower());
    return c && c->minBytes > 1;
}

} // namespace frm

// Only the numeric codes listed get a sign text; every other code gives an empty string. When
// kPackDecimal is set, the zerofill bit is not looked at.
QString FrmSignText(quint8 typeCode, quint32 packFlag)
{
    switch (typeCode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 246:
        break;
    default:
        return {};
    }
    if (packFlag & frm::kPackDecimal)
        return QStringLiteral("signed");
    return (packFlag & frm::kPackZerofill) ? QStringLiteral("unsigned zerofill") : QStringLiteral("unsigned");
}

QString MySqlRepair::FrmTypeName(quint8* typeCode, quint8 collationLow)
{
    // Collation 63 marks binary data. For string and blob codes, the name switches to the binary
    // form and *typeCode is rewritten to 161–166.
    const bool binary = collationLow == 63;
    const quint8 t = *typeCode;
    switch (t) {
    case 0:
    case 246: return QStringLiteral("decimal");
    case 1: return QStringLiteral("tinyint");
    case 2: return QStringLiteral("smallint");
    case 3: return QStringLiteral("int");
    case 4: return QStringLiteral("float");
    case 5: return QStringLiteral("double");
    case 7:
    case 17: return QStringLiteral("timestamp");
    case 8: return QStringLiteral("bigint");
    case 9: return QStringLiteral("mediumint");
    case 10:
    case 14: return QStringLiteral("date");
    case 11:
    case 19: return QStringLiteral("time");
    case 12:
    case 18: return QStringLiteral("datetime");
    case 13: return QStringLiteral("year");
    case 15:
    case 253:
        if (binary) {
            *typeCode = 162;
            return QStringLiteral("varbinary");
        }
        return QStringLiteral("varchar");
    case 16: return QStringLiteral("bit");
    case 245: return QStringLiteral("json");
    case 247: return QStringLiteral("enum");
    case 248: return QStringLiteral("set");
    case 249:
        if (binary) {
            *typeCode = 164;
            return QStringLiteral("tinyblob");
        }
        return QStringLiteral("tinytext");
    case 250:
        if (binary) {
            *typeCode = 165;
            return QStringLiteral("mediumblob");
        }
        return QStringLiteral("mediumtext");
    case 251:
        if (binary) {
            *typeCode = 166;
            return QStringLiteral("longblob");
        }
        return QStringLiteral("longtext");
    case 252:
        if (binary) {
            *typeCode = 163;
            return QStringLiteral("blob");
        }
        return QStringLiteral("text");
    case 254:
        if (binary) {
            *typeCode = 161;
            return QStringLiteral("binary");
        }
        return QStringLiteral("char");
    case 255: {
        static const char* const kKinds[] = {"geometry",   "point",           "linestring",   "polygon",
                                             "multipoint", "multilinestring", "multipolygon", "geometrycollection"};
        // For geometry, the collation byte picks the kind, and the code becomes 167 plus that
        // byte. A byte above 7 gives an empty name and leaves the code unchanged, as unknown codes
        // do.
        if (collationLow <= 7) {
            *typeCode = quint8(167 + collationLow);
            return QLatin1String(kKinds[collationLow]);
        }
        return {};
    }
    default: return {};
    }
}

// Collations 0 and 63 take one byte without a lookup. Other collations use the MariaDB or MySQL
// table according to theApp.m_bSourceMariaDb, which ReadFrmDefinitions sets before each table is
// read.
int MySqlRepair::CollationMaxBytes(quint16 collationId)
{
    if (collationId == 0 || collationId == 63)
        return 1;
    const QString charset = theApp.m_bSourceMariaDb ? GetCollationCharset(collationId) : GetCollationCharsetInfo(collationId);
    return frm::CharsetMaxBytes(charset);
}

const values::CharsetProperties* MySqlRepair::CollationCharset(quint16 collationId)
{
    // The charset name is trimmed before lookup, and the result is null when it is not found.
    const QString charset = theApp.m_bSourceMariaDb ? GetCollationCharset(collationId) : GetCollationCharsetInfo(collationId);
    return values::FindCharset(charset.trimmed().toLower());
}
