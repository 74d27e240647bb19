// Columns of a .frm table definition: one ColumnInformation per field entry, with its type,
// lengths, sign, null text, collation, comment, ENUM/SET values, default, ON UPDATE and
// generated-column expression.

#include "engine/FrmFormat.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"

namespace {

// The binary collation id; spatial columns are given it too.
constexpr quint16 kBinaryCollation = 63;

// Storage bytes of an ENUM (247) or SET (248), from the pack flag's size code. An ENUM takes 2
// bytes only for code 2, else 1. A SET maps codes 1, 2, 9, 3, 8 to 1, 2, 3, 4, 8 bytes, and any
// other code to 0. E.g. pack flag 0x48: (0x48 >> 3) & 15 = 9, so 3 bytes.
int EnumSetWidth(quint8 type, quint32 packFlag)
{
    const quint32 code = (packFlag >> frm::kPackShift) & 15;
    if (type == 247)
        return code == 2 ? 2 : 1;
    switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 9: return 3;
    case 3: return 4;
    case 8: return 8;
    default: return 0;
    }
}

// String type codes whose field length counts bytes, not characters.
bool IsCharType(quint8 type) { return type == 254 || type == 253 || type == 15; }

} // namespace

// Builds one ColumnInformation per field entry and refills the per-table working values (nullable
// count, variable-length and BIT flags, BIT lengths) that the row readers use afterwards. Those
// values are cleared first, so each call describes only this table. A stop request ends the loop,
// keeping the columns added so far.
void MySqlRepair::ReadFrmColumns(const frm::FrmImage& image, TableInformation* table)
{
    // Null-bit and MyISAM BIT positions, which DecodeDefault needs to tell a NULL default and a
    // BIT column's high bits.
    const QList<frm::FieldBits> bits = frm::LayOutFieldBits(image);
    m_nNullableColumns = 0;
    m_bVarLengthFields = 0;
    m_bBitFields = 0;
    m_arrBitLengths.clear();
    table->nColumnCount = quint16(image.fields.size());
    table->nNullableCount = image.nullFields;

    for (int i = 0; i < image.fields.size(); ++i) {
        if (theApp.m_bStopRequested)
            break;
        const frm::FieldEntry& f = image.fields[i];
        const quint8 type = frm::RealFieldType(f);
        table->AddColumn();
        ColumnInformation* c = table->pLastColumn;
        c->strName = QString::fromUtf8(f.name);
        c->nOrdinal = quint32(i + 1);
        c->strDatabase = table->strDatabase;
        c->strTable = table->strName;

        const bool geometry = type == 255;
        const quint16 collation = geometry ? kBinaryCollation : f.charsetId;
        // Keeps only the collation id's low byte, or the geometry kind for a spatial column.
        c->nCollation = geometry ? f.geomType : quint8(f.charsetId & 0xFF);
        c->nCollationId = collation;
        quint8 code = type;
        // The type naming tells binary strings by collation 63 and spatial kinds by their number.
        const quint8 nameKey = geometry ? f.geomType : (collation == kBinaryCollation ? quint8(kBinaryCollation) : quint8(0));
        c->strTypeName = FrmTypeName(&code, nameKey);
        if (!f.dataTypeName.isEmpty()) {
            // A MariaDB data-type plugin (uuid, inet6, inet4): the name the server shows.
            c->strTypeName = QString::fromUtf8(f.dataTypeName);
            if (c->strTypeName == QLatin1String("uuid"))
                code = 175;
        }
        c->nTypeCode = code;
        c->strSign = FrmSignText(type, f.packFlag);
        // Zerofill is shown only where FrmSignText gave a sign text, that is, for numeric fields.
        if (f.packFlag & frm::kPackZerofill && !c->strSign.isEmpty())
            c->strZerofill = QStringLiteral("zerofill");
        c->nPackFlagHigh = quint8(f.packFlag >> 8);
        const bool nullable = f.packFlag & frm::kPackMaybeNull;
        c->strNull = nullable ? QStringLiteral("null") : QStringLiteral("not null");
        c->bAutoIncrement = f.unireg == frm::kUniregNextNumber ? 1 : 0;
        c->strComment = QString::fromUtf8(f.comment);
        // Capped at 255 so it fits the byte.
        c->nCommentLength = quint8(qMin<qsizetype>(f.comment.size(), 255));

        // Lengths as the server shows them.
        c->nLength = f.length;
        if (type == 247 || type == 248) {
            c->nLength = quint16(EnumSetWidth(type, f.packFlag));
        } else if (IsCharType(type)) {
            // The byte length divided by the collation's widest character gives characters, e.g.
            // 400 bytes under a 4-byte collation shows as 100. qMax keeps a 0 from the lookup from
            // dividing.
            c->nLength = quint16(f.length / qMax(1, CollationMaxBytes(collation)));
        } else if (type == 246 || type == 0) {
            // Both DECIMAL forms keep the sign and the point in their display width.
            c->nLength = quint16(frm::DecimalPrecision(f));
            c->nDecimals = quint16(frm::FieldDecimals(image, f));
        } else if (type == 4 || type == 5) {
            c->nDecimals = quint16(frm::FieldDecimals(image, f));
        } else {
            c->nDecimals = quint16(frm::TemporalPrecision(f));
        }

        // A binary column gets no character set; its default bytes are taken as they are.
        const values::CharsetProperties* charset = collation == kBinaryCollation ? nullptr : CollationCharset(collation);
        // intervalNr is 1-based; 0 or a number past the lists leaves the column without values.
        if ((type == 247 || type == 248) && f.intervalNr > 0 && f.intervalNr <= image.intervals.size()) {
            // A MariaDB source looks up the set with GetCollationCharset, any other source with
            // GetCollationCharsetInfo.
            const bool hex = !geometry && frm::CharsetHasWideUnits(
                                             theApp.m_bSourceMariaDb ? GetCollationCharset(collation)
                                                                     : GetCollationCharsetInfo(collation));
            QList<QByteArray> members;
            for (const QByteArray& raw : image.intervals[f.intervalNr - 1])
                members.append(hex ? QByteArray::fromHex(raw) : raw);
            // Members of a binary column are its bytes too: the binary set keeps every byte.
            c->arrValues = values::DecodeMembers(CollationCharset(collation), members, &c->valueBytes);
        }

        // bits.value(i) yields a default FieldBits (not nullable, no BIT bits) when i is past the
        // list.
        const frm::DefaultValue d = frm::DecodeDefault(image, i, bits.value(i), charset, c->arrValues, c->valueBytes);
        c->nDefaultKind = d.kind;
        c->strDefault = d.text;
        c->abDefault = d.bytes;
        c->strDefaultCharset = d.storedCharset;
        if (f.unireg == frm::kUniregTimestampUn || f.unireg == frm::kUniregTimestampDnUn ||
            f.unireg == frm::kUniregTimestampOld) {
            const int fsp = frm::TemporalPrecision(f);
            // E.g. a precision of 3 gives CURRENT_TIMESTAMP(3); 0 gives it without parentheses.
            c->strOnUpdate = fsp > 0 ? QStringLiteral("CURRENT_TIMESTAMP(%1)").arg(fsp) : QStringLiteral("CURRENT_TIMESTAMP");
        }
        c->strGenerated = QString::fromUtf8(f.generated);
        c->bStoredGenerated = f.stored ? 1 : 0;
        c->strCheck = QString::fromUtf8(f.check);
        c->bCompressed = f.unireg == frm::kUniregCompressed ? 1 : 0;
        c->nInvisible = f.visibility;
        // 1 marks the period's start field, 2 its end field.
        c->nPeriod = i == image.periodStart ? 1 : i == image.periodEnd ? 2 : 0;
        c->bWithoutVersioning = f.withoutVersioning ? 1 : 0;

        // Working values the row readers of this table use.
        if (nullable)
            ++m_nNullableColumns;
        if (type == 15 || (type >= 249 && type <= 253) || type == 255)
            m_bVarLengthFields = 1;
        // One length per BIT column, in field order.
        if (type == 16) {
            m_bBitFields = 1;
            m_arrBitLengths.append(f.length);
        }
    }
}
