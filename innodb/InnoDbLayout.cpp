#include "innodb/InnoDbLayout.h"

#include "engine/MySqlRepair.h"
#include "innodb/InnoDbValues.h"

namespace innodb {

namespace {

// Fields longer than this are stored like variable-length ones, even when their type has a fixed
// width (InnoDB's DICT_MAX_FIXED_COL_LEN).
constexpr int kMaxFixedFieldBytes = 768;
// utf8 (utf8mb3_general_ci) lengths of CHAR and VARCHAR come from the definitions in characters.
constexpr quint64 kUtf8GeneralCollation = 33;

struct CharsetRange {
    quint64 first;
    quint64 last;
    const char* name;
};

// The collation ids met most often, for when the collation catalogue cannot say. Both servers
// number these alike.
constexpr CharsetRange kCommonCollations[] = {
    {1, 1, "big5"},       {84, 84, "big5"},      {5, 5, "latin1"},     {8, 8, "latin1"},
    {15, 15, "latin1"},   {31, 31, "latin1"},    {47, 49, "latin1"},   {94, 94, "latin1"},
    {11, 11, "ascii"},    {65, 65, "ascii"},     {12, 12, "ujis"},     {91, 91, "ujis"},
    {13, 13, "sjis"},     {88, 88, "sjis"},      {19, 19, "euckr"},    {85, 85, "euckr"},
    {24, 24, "gb2312"},   {86, 86, "gb2312"},    {28, 28, "gbk"},      {87, 87, "gbk"},
    {33, 33, "utf8mb3"},  {76, 76, "utf8mb3"},   {83, 83, "utf8mb3"},  {192, 215, "utf8mb3"},
    {223, 223, "utf8mb3"}, {35, 35, "ucs2"},     {90, 90, "ucs2"},     {128, 151, "ucs2"},
    {159, 159, "ucs2"},   {45, 46, "utf8mb4"},   {224, 247, "utf8mb4"}, {255, 323, "utf8mb4"},
    {54, 55, "utf16"},    {101, 124, "utf16"},   {56, 56, "utf16le"},  {62, 62, "utf16le"},
    {60, 61, "utf32"},    {160, 183, "utf32"},   {63, 63, "binary"},   {95, 96, "cp932"},
    {97, 98, "eucjpms"},  {248, 250, "gb18030"}, {51, 51, "cp1251"},   {14, 14, "cp1251"},
    {23, 23, "cp1251"},   {50, 50, "cp1251"},    {52, 52, "cp1251"},   {26, 26, "cp1250"},
    {34, 34, "cp1250"},   {44, 44, "cp1250"},    {66, 66, "cp1250"},   {99, 99, "cp1250"},
    {9, 9, "latin2"},     {21, 21, "latin2"},    {27, 27, "latin2"},   {77, 77, "latin2"},
    {25, 25, "greek"},    {70, 70, "greek"},     {16, 16, "hebrew"},   {71, 71, "hebrew"},
    {30, 30, "latin5"},   {78, 78, "latin5"},    {7, 7, "koi8r"},      {74, 74, "koi8r"},
    {22, 22, "koi8u"},    {75, 75, "koi8u"},     {57, 57, "cp1256"},   {67, 67, "cp1256"},
    {29, 29, "cp1257"},   {58, 59, "cp1257"},    {4, 4, "cp850"},      {80, 80, "cp850"},
    {18, 18, "tis620"},   {89, 89, "tis620"},    {20, 20, "latin7"},   {41, 43, "latin7"},
    {79, 79, "latin7"},
};

struct CharsetProperties {
    const char* name;
    int codePage;
    int minBytes;
    int maxBytes;
};

constexpr CharsetProperties kCharsets[] = {
    {"utf8mb4", 65001, 1, 4}, {"utf8mb3", 65001, 1, 3}, {"utf8", 65001, 1, 3},   {"latin1", 1252, 1, 1},
    {"ascii", 20127, 1, 1},   {"binary", 0, 1, 1},      {"ucs2", 1201, 2, 2},    {"utf16", 1201, 2, 4},
    {"utf16le", 1200, 2, 4},  {"utf32", 12001, 4, 4},   {"big5", 950, 1, 2},     {"gbk", 936, 1, 2},
    {"gb2312", 936, 1, 2},    {"gb18030", 54936, 1, 4}, {"sjis", 932, 1, 2},     {"cp932", 932, 1, 2},
    {"ujis", 51932, 1, 3},    {"eucjpms", 20932, 1, 3}, {"euckr", 51949, 1, 2},  {"cp1251", 1251, 1, 1},
    {"cp1250", 1250, 1, 1},   {"cp1256", 1256, 1, 1},   {"cp1257", 1257, 1, 1},  {"latin2", 28592, 1, 1},
    {"greek", 28597, 1, 1},   {"hebrew", 28598, 1, 1},  {"latin5", 28599, 1, 1}, {"latin7", 28603, 1, 1},
    {"koi8r", 20866, 1, 1},   {"koi8u", 21866, 1, 1},   {"cp850", 850, 1, 1},    {"cp866", 866, 1, 1},
    {"tis620", 874, 1, 1},
};

const CharsetProperties* FindCharset(const QString& name)
{
    for (const CharsetProperties& c : kCharsets)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QString CommonCollationCharset(quint64 id)
{
    for (const CharsetRange& r : kCommonCollations)
        if (id >= r.first && id <= r.last)
            return QString::fromLatin1(r.name);
    // MariaDB's utf8mb4 UCA 14.0 collations (ids 2048 and up) are the default of newer servers.
    if (id >= 2048 && id < 4096)
        return QStringLiteral("utf8mb4");
    return {};
}

bool IsUnsignedSign(const QString& sign) { return sign.startsWith(QLatin1String("unsigned")); }

// fsp of a temporal column from its display width (base width, a point and the digits).
int FspFromWidth(int length, int baseWidth)
{
    const int fsp = length - baseWidth - 1;
    return fsp >= 1 && fsp <= 6 ? fsp : 0;
}

} // namespace

bool IsBlobOrTextCode(quint8 code) { return (code >= 163 && code <= 166) || (code >= 249 && code <= 252); }

CharsetInfo CharsetOfCollation(MySqlRepair& engine, quint64 collationId, bool mariaDb)
{
    CharsetInfo info;
    if (collationId == 0)
        return info;
    QString name = mariaDb ? engine.GetCollationCharset(collationId) : engine.GetCollationCharsetInfo(collationId);
    if (name.isEmpty())
        name = CommonCollationCharset(collationId);
    info.name = name.trimmed();
    if (const CharsetProperties* c = FindCharset(info.name)) {
        info.codePage = c->codePage;
        info.minBytes = c->minBytes;
        info.maxBytes = c->maxBytes;
    } else if (!info.name.isEmpty()) {
        info.codePage = CharsetToCodePage(info.name);
    }
    if (info.codePage == 0 && !info.name.isEmpty() && info.name != QLatin1String("binary"))
        info.codePage = CharsetToCodePage(info.name);
    return info;
}

FieldLayout BuildFieldLayout(MySqlRepair& engine, const tempColInfo& entry, const ColumnInformation& column,
                             quint64 tableCollationId, bool mariaDb)
{
    FieldLayout f;
    const quint8 code = entry.nTypeCode;
    const int length = entry.nLength;
    f.isUnsigned = IsUnsignedSign(entry.strSign);
    f.nullable = entry.strNull == QLatin1String("null");
    f.precision = length;
    f.scale = entry.nScale;
    f.members = column.arrValues;
    const quint64 collation = column.nCollationId ? column.nCollationId : entry.nCollation;
    auto fixed = [&](FieldKind kind, int width) {
        f.kind = kind;
        f.fixedWidth = width;
    };
    auto variable = [&](FieldKind kind, bool twoByte) {
        f.kind = kind;
        f.variable = true;
        f.twoByteLength = twoByte;
    };
    auto textCharset = [&]() {
        f.charset = CharsetOfCollation(engine, collation ? collation : tableCollationId, mariaDb);
        if (f.charset.name.isEmpty())
            f.charset = CharsetOfCollation(engine, tableCollationId, mariaDb);
    };
    const int maxBytes = (collation & 0xFF) == kUtf8GeneralCollation ? length * 3 : length;

    switch (code) {
    case 1: fixed(FieldKind::Integer, 1); break;
    case 2: fixed(FieldKind::Integer, 2); break;
    case 9: fixed(FieldKind::Integer, 3); break;
    case 3: fixed(FieldKind::Integer, 4); break;
    case 8: fixed(FieldKind::Integer, 8); break;
    case 4: fixed(FieldKind::Float, 4); break;
    case 5: fixed(FieldKind::Double, 8); break;
    case 246: fixed(FieldKind::Decimal, DecimalStorageBytes(length, entry.nScale)); break;
    case 0:
        variable(FieldKind::OldDecimal, length > 255);
        break;
    case 10:
    case 14: fixed(FieldKind::Date, 3); break;
    case 11: fixed(FieldKind::OldTime, 3); break;
    case 12: fixed(FieldKind::OldDatetime, 8); break;
    case 7: fixed(FieldKind::OldTimestamp, 4); break;
    case 19:
        f.fsp = FspFromWidth(length, 10);
        fixed(FieldKind::Time2, 3 + FractionBytes(f.fsp));
        break;
    case 18:
        f.fsp = FspFromWidth(length, 19);
        fixed(FieldKind::Datetime2, 5 + FractionBytes(f.fsp));
        break;
    case 17:
        f.fsp = FspFromWidth(length, 19);
        fixed(FieldKind::Timestamp2, 4 + FractionBytes(f.fsp));
        break;
    case 13:
        f.displayWidth = length == 2 ? 2 : 4;
        fixed(FieldKind::Year, 1);
        break;
    case 16: fixed(FieldKind::Bit, (length + 7) / 8); break;
    case 247: {
        int width = length;
        if (width != 1 && width != 2)
            width = f.members.size() > 255 ? 2 : 1;
        fixed(FieldKind::Enum, width);
        break;
    }
    case 248: {
        int width = length;
        if (width != 1 && width != 2 && width != 3 && width != 4 && width != 8) {
            const int bytes = (int(f.members.size()) + 7) / 8;
            width = bytes <= 4 ? qMax(bytes, 1) : 8;
        }
        fixed(FieldKind::Set, width);
        break;
    }
    case 175: fixed(FieldKind::Uuid, 16); break;
    case 161: fixed(FieldKind::Binary, length); break;
    case 162: variable(FieldKind::Varbinary, length > 255); break;
    case 163:
    case 164:
    case 165:
    case 166: variable(FieldKind::Blob, true); break;
    case 167:
    case 168:
    case 169:
    case 170:
    case 171:
    case 172:
    case 173:
    case 174:
    case 255: variable(FieldKind::Geometry, true); break;
    case 245: variable(FieldKind::Json, true); break;
    case 249:
    case 250:
    case 251:
    case 252:
        textCharset();
        variable(FieldKind::Text, true);
        break;
    case 15:
    case 253:
        textCharset();
        variable(FieldKind::Varchar, maxBytes > 255);
        break;
    case 254:
        textCharset();
        if (f.charset.minBytes != f.charset.maxBytes)
            variable(FieldKind::Char, maxBytes > 255);
        else
            fixed(FieldKind::Char, length);
        break;
    default: f.kind = FieldKind::Unknown; break;
    }
    // A key prefix of a fixed-width column is stored with the prefix's width.
    if (entry.bKeyColumn && entry.nKeyLength && !f.variable && f.fixedWidth > entry.nKeyLength
        && (f.kind == FieldKind::Char || f.kind == FieldKind::Binary))
        f.fixedWidth = entry.nKeyLength;
    if (!f.variable && f.fixedWidth > kMaxFixedFieldBytes) {
        f.variable = true;
        f.twoByteLength = true;
    }
    return f;
}

} // namespace innodb
