// Collation catalogue: collation ids of MySQL and MariaDB servers to collation names, character
// sets and the largest number of bytes one character takes.
//
// The two servers share ids 1 to 247 almost entirely; they part in the names of the utf8
// collations ("utf8_" in MySQL 5.x, "utf8mb3_" in MariaDB) and above 247, where MySQL has
// gb18030 and the utf8mb4 0900 collations and MariaDB its no-pad, extra Unicode and uca1400
// collations. The names and character sets are exactly those the servers report in
// information_schema.COLLATIONS; bytes per character are the character set's MAXLEN.

#include "engine/MySqlRepair.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace {

// One row of an id-to-name table; FindNamedId relies on the rows running in ascending id order.
struct NamedId {
    quint16 id;
    const char* name;
};

// Ids below 100. Entry by entry the same in both numberings except where kMariaDbLowNames
// overrides: 33 and 83 are "utf8mb3_" in MariaDB, 76 exists only in MySQL 8.0.
constexpr NamedId kLowNames[] = {
    {1, "big5_chinese_ci"},      {2, "latin2_czech_cs"},       {3, "dec8_swedish_ci"},
    {4, "cp850_general_ci"},     {5, "latin1_german1_ci"},     {6, "hp8_english_ci"},
    {7, "koi8r_general_ci"},     {8, "latin1_swedish_ci"},     {9, "latin2_general_ci"},
    {10, "swe7_swedish_ci"},     {11, "ascii_general_ci"},     {12, "ujis_japanese_ci"},
    {13, "sjis_japanese_ci"},    {14, "cp1251_bulgarian_ci"},  {15, "latin1_danish_ci"},
    {16, "hebrew_general_ci"},   {18, "tis620_thai_ci"},       {19, "euckr_korean_ci"},
    {20, "latin7_estonian_cs"},  {21, "latin2_hungarian_ci"},  {22, "koi8u_general_ci"},
    {23, "cp1251_ukrainian_ci"}, {24, "gb2312_chinese_ci"},    {25, "greek_general_ci"},
    {26, "cp1250_general_ci"},   {27, "latin2_croatian_ci"},   {28, "gbk_chinese_ci"},
    {29, "cp1257_lithuanian_ci"}, {30, "latin5_turkish_ci"},   {31, "latin1_german2_ci"},
    {32, "armscii8_general_ci"}, {33, "utf8_general_ci"},      {34, "cp1250_czech_cs"},
    {35, "ucs2_general_ci"},     {36, "cp866_general_ci"},     {37, "keybcs2_general_ci"},
    {38, "macce_general_ci"},    {39, "macroman_general_ci"},  {40, "cp852_general_ci"},
    {41, "latin7_general_ci"},   {42, "latin7_general_cs"},    {43, "macce_bin"},
    {44, "cp1250_croatian_ci"},  {45, "utf8mb4_general_ci"},   {46, "utf8mb4_bin"},
    {47, "latin1_bin"},          {48, "latin1_general_ci"},    {49, "latin1_general_cs"},
    {50, "cp1251_bin"},          {51, "cp1251_general_ci"},    {52, "cp1251_general_cs"},
    {53, "macroman_bin"},        {54, "utf16_general_ci"},     {55, "utf16_bin"},
    {56, "utf16le_general_ci"},  {57, "cp1256_general_ci"},    {58, "cp1257_bin"},
    {59, "cp1257_general_ci"},   {60, "utf32_general_ci"},     {61, "utf32_bin"},
    {62, "utf16le_bin"},         {63, "binary"},               {64, "armscii8_bin"},
    {65, "ascii_bin"},           {66, "cp1250_bin"},           {67, "cp1256_bin"},
    {68, "cp866_bin"},           {69, "dec8_bin"},             {70, "greek_bin"},
    {71, "hebrew_bin"},          {72, "hp8_bin"},              {73, "keybcs2_bin"},
    {74, "koi8r_bin"},           {75, "koi8u_bin"},            {76, "utf8_tolower_ci"},
    {77, "latin2_bin"},          {78, "latin5_bin"},           {79, "latin7_bin"},
    {80, "cp850_bin"},           {81, "cp852_bin"},            {82, "swe7_bin"},
    {83, "utf8_bin"},            {84, "big5_bin"},             {85, "euckr_bin"},
    {86, "gb2312_bin"},          {87, "gbk_bin"},              {88, "sjis_bin"},
    {89, "tis620_bin"},          {90, "ucs2_bin"},             {91, "ujis_bin"},
    {92, "geostd8_general_ci"},  {93, "geostd8_bin"},          {94, "latin1_spanish_ci"},
    {95, "cp932_japanese_ci"},   {96, "cp932_bin"},            {97, "eucjpms_japanese_ci"},
    {98, "eucjpms_bin"},         {99, "cp1250_polish_ci"},
};

// Single ids above 99 that MySQL knows (its own numbering only).
constexpr NamedId kMySqlHighNames[] = {
    {159, "ucs2_general_mysql500_ci"},  {223, "utf8_general_mysql500_ci"},
    {248, "gb18030_chinese_ci"},        {249, "gb18030_bin"},
    {250, "gb18030_unicode_520_ci"},    {255, "utf8mb4_0900_ai_ci"},
    {278, "utf8mb4_0900_as_cs"},        {303, "utf8mb4_ja_0900_as_cs"},
    {304, "utf8mb4_ja_0900_as_cs_ks"},  {305, "utf8mb4_0900_as_ci"},
    {306, "utf8mb4_ru_0900_ai_ci"},     {307, "utf8mb4_ru_0900_as_cs"},
    {308, "utf8mb4_zh_0900_as_cs"},     {309, "utf8mb4_0900_bin"},
    {310, "utf8mb4_nb_0900_ai_ci"},     {311, "utf8mb4_nb_0900_as_cs"},
    {312, "utf8mb4_nn_0900_ai_ci"},     {313, "utf8mb4_nn_0900_as_cs"},
    {314, "utf8mb4_sr_latn_0900_ai_ci"}, {315, "utf8mb4_sr_latn_0900_as_cs"},
    {316, "utf8mb4_bs_0900_ai_ci"},     {317, "utf8mb4_bs_0900_as_cs"},
    {318, "utf8mb4_bg_0900_ai_ci"},     {319, "utf8mb4_bg_0900_as_cs"},
    {320, "utf8mb4_gl_0900_ai_ci"},     {321, "utf8mb4_gl_0900_as_cs"},
    {322, "utf8mb4_mn_cyrl_0900_ai_ci"}, {323, "utf8mb4_mn_cyrl_0900_as_cs"},
};

// Single ids above 99 that MariaDB knows (its own numbering only).
constexpr NamedId kMariaDbHighNames[] = {
    {159, "ucs2_general_mysql500_ci"},   {223, "utf8mb3_general_mysql500_ci"},
    {576, "utf8mb3_croatian_ci"},        {577, "utf8mb3_myanmar_ci"},
    {578, "utf8mb3_thai_520_w2"},        {608, "utf8mb4_croatian_ci"},
    {609, "utf8mb4_myanmar_ci"},         {610, "utf8mb4_thai_520_w2"},
    {640, "ucs2_croatian_ci"},           {641, "ucs2_myanmar_ci"},
    {642, "ucs2_thai_520_w2"},           {672, "utf16_croatian_ci"},
    {673, "utf16_myanmar_ci"},           {674, "utf16_thai_520_w2"},
    {736, "utf32_croatian_ci"},          {737, "utf32_myanmar_ci"},
    {738, "utf32_thai_520_w2"},          {1025, "big5_chinese_nopad_ci"},
    {1027, "dec8_swedish_nopad_ci"},     {1028, "cp850_general_nopad_ci"},
    {1030, "hp8_english_nopad_ci"},      {1031, "koi8r_general_nopad_ci"},
    {1032, "latin1_swedish_nopad_ci"},   {1033, "latin2_general_nopad_ci"},
    {1034, "swe7_swedish_nopad_ci"},     {1035, "ascii_general_nopad_ci"},
    {1036, "ujis_japanese_nopad_ci"},    {1037, "sjis_japanese_nopad_ci"},
    {1040, "hebrew_general_nopad_ci"},   {1042, "tis620_thai_nopad_ci"},
    {1043, "euckr_korean_nopad_ci"},     {1046, "koi8u_general_nopad_ci"},
    {1048, "gb2312_chinese_nopad_ci"},   {1049, "greek_general_nopad_ci"},
    {1050, "cp1250_general_nopad_ci"},   {1052, "gbk_chinese_nopad_ci"},
    {1054, "latin5_turkish_nopad_ci"},   {1056, "armscii8_general_nopad_ci"},
    {1057, "utf8mb3_general_nopad_ci"},  {1059, "ucs2_general_nopad_ci"},
    {1060, "cp866_general_nopad_ci"},    {1061, "keybcs2_general_nopad_ci"},
    {1062, "macce_general_nopad_ci"},    {1063, "macroman_general_nopad_ci"},
    {1064, "cp852_general_nopad_ci"},    {1065, "latin7_general_nopad_ci"},
    {1067, "macce_nopad_bin"},           {1069, "utf8mb4_general_nopad_ci"},
    {1070, "utf8mb4_nopad_bin"},         {1071, "latin1_nopad_bin"},
    {1074, "cp1251_nopad_bin"},          {1075, "cp1251_general_nopad_ci"},
    {1077, "macroman_nopad_bin"},        {1078, "utf16_general_nopad_ci"},
    {1079, "utf16_nopad_bin"},           {1080, "utf16le_general_nopad_ci"},
    {1081, "cp1256_general_nopad_ci"},   {1082, "cp1257_nopad_bin"},
    {1083, "cp1257_general_nopad_ci"},   {1084, "utf32_general_nopad_ci"},
    {1085, "utf32_nopad_bin"},           {1086, "utf16le_nopad_bin"},
    {1088, "armscii8_nopad_bin"},        {1089, "ascii_nopad_bin"},
    {1090, "cp1250_nopad_bin"},          {1091, "cp1256_nopad_bin"},
    {1092, "cp866_nopad_bin"},           {1093, "dec8_nopad_bin"},
    {1094, "greek_nopad_bin"},           {1095, "hebrew_nopad_bin"},
    {1096, "hp8_nopad_bin"},             {1097, "keybcs2_nopad_bin"},
    {1098, "koi8r_nopad_bin"},           {1099, "koi8u_nopad_bin"},
    {1101, "latin2_nopad_bin"},          {1102, "latin5_nopad_bin"},
    {1103, "latin7_nopad_bin"},          {1104, "cp850_nopad_bin"},
    {1105, "cp852_nopad_bin"},           {1106, "swe7_nopad_bin"},
    {1107, "utf8mb3_nopad_bin"},         {1108, "big5_nopad_bin"},
    {1109, "euckr_nopad_bin"},           {1110, "gb2312_nopad_bin"},
    {1111, "gbk_nopad_bin"},             {1112, "sjis_nopad_bin"},
    {1113, "tis620_nopad_bin"},          {1114, "ucs2_nopad_bin"},
    {1115, "ujis_nopad_bin"},            {1116, "geostd8_general_nopad_ci"},
    {1117, "geostd8_nopad_bin"},         {1119, "cp932_japanese_nopad_ci"},
    {1120, "cp932_nopad_bin"},           {1121, "eucjpms_japanese_nopad_ci"},
    {1122, "eucjpms_nopad_bin"},         {1125, "utf16_unicode_nopad_ci"},
    {1147, "utf16_unicode_520_nopad_ci"}, {1152, "ucs2_unicode_nopad_ci"},
    {1174, "ucs2_unicode_520_nopad_ci"}, {1184, "utf32_unicode_nopad_ci"},
    {1206, "utf32_unicode_520_nopad_ci"}, {1216, "utf8mb3_unicode_nopad_ci"},
    {1238, "utf8mb3_unicode_520_nopad_ci"}, {1248, "utf8mb4_unicode_nopad_ci"},
    {1270, "utf8mb4_unicode_520_nopad_ci"},
};

// The Unicode language families: 24 consecutive ids per character set, one per tailoring.
// Position 21 is "croatian_ci" in MySQL and "croatian_mysql561_ci" in MariaDB.
constexpr const char* kUnicodeTailorings[24] = {
    "unicode_ci",   "icelandic_ci",  "latvian_ci",    "romanian_ci", "slovenian_ci",   "polish_ci",
    "estonian_ci",  "spanish_ci",    "swedish_ci",    "turkish_ci",  "czech_ci",       "danish_ci",
    "lithuanian_ci", "slovak_ci",    "spanish2_ci",   "roman_ci",    "persian_ci",     "esperanto_ci",
    "hungarian_ci", "sinhala_ci",    "german2_ci",    "croatian_ci", "unicode_520_ci", "vietnamese_ci",
};
// UnicodeFamilyName swaps in MariaDB's tailoring at this index only: in family 224 that is id 245,
// which MariaDB names "utf8mb4_croatian_mysql561_ci".
constexpr int kCroatianPosition = 21;

// A block of 24 consecutive ids starting at firstId, named by a prefix for each server's numbering
// followed by a tailoring.
struct Family {
    quint16 firstId;
    const char* mysqlPrefix;
    const char* mariaDbPrefix;
};
// The blocks 101 to 124, 128 to 151, 160 to 183, 192 to 215 and 224 to 247 do not overlap, so at
// most one family matches an id; id 192 is "utf8_unicode_ci" in MySQL and "utf8mb3_unicode_ci" in
// MariaDB.
constexpr Family kUnicodeFamilies[] = {
    {101, "utf16", "utf16"}, {128, "ucs2", "ucs2"},       {160, "utf32", "utf32"},
    {192, "utf8", "utf8mb3"}, {224, "utf8mb4", "utf8mb4"},
};

// MySQL 8.0's language-specific 0900 collations: 256 + i accent-insensitive, 279 + i accent-
// and case-sensitive; the holes are tailorings MySQL numbered but never shipped.
constexpr const char* kMySql0900Languages[22] = {
    "de_pb", "is", "lv", "ro", "sl", "pl", "et",      "es", "sv", "tr", "cs",
    "da",    "lt", "sk", "es_trad", "la", nullptr, "eo", "hu", "hr", nullptr, "vi",
};
// With 22 languages the ai range is 256 to 277 and the as_cs range 279 to 300; for example 259
// gives "utf8mb4_ro_0900_ai_ci".
constexpr quint64 kMySql0900AiFirst = 256;
constexpr quint64 kMySql0900AsCsFirst = 279;

// MariaDB 10.10+'s UCA 14.0 collations: 2048 + 256 * character set + 8 * tailoring + variant.
constexpr quint64 kUca1400First = 2048;
// Indexed by (id - 2048) / 256: 2048 to 2303 is utf8mb3, 2304 to 2559 utf8mb4, and so on up to
// utf32, which ends at 3327.
constexpr const char* kUca1400Charsets[5] = {"utf8mb3", "utf8mb4", "ucs2", "utf16", "utf32"};
// Indexed by (id - 2048) % 256 / 8, so only the first 200 ids of each 256 can be named. The empty
// first entry gives the untailored name; the null entries 21 and 22 give none.
constexpr const char* kUca1400Tailorings[25] = {
    "",          "icelandic_", "latvian_",  "romanian_",   "slovenian_", "polish_",    "estonian_",
    "spanish_",  "swedish_",   "turkish_",  "czech_",      "danish_",    "lithuanian_", "slovak_",
    "spanish2_", "roman_",     "persian_",  "esperanto_",  "hungarian_", "sinhala_",   "german2_",
    nullptr,     nullptr,      "vietnamese_", "croatian_",
};
// Indexed by the offset modulo 8; the four nopad variants follow the four padded ones.
constexpr const char* kUca1400Variants[8] = {
    "ai_ci", "ai_cs", "as_ci", "as_cs", "nopad_ai_ci", "nopad_ai_cs", "nopad_as_ci", "nopad_as_cs",
};

// Binary search over [first, last): lower_bound finds the first row whose id is not below id, and
// a name comes back only when that row's id is equal; otherwise, and for an empty range, nullptr.
const char* FindNamedId(const NamedId* first, const NamedId* last, quint64 id)
{
    const NamedId* it = std::lower_bound(first, last, id, [](const NamedId& e, quint64 v) { return e.id < v; });
    return it != last && it->id == id ? it->name : nullptr;
}

// Lets callers pass a whole table; N is taken from the array type, so the end pointer matches the
// table's size.
template <size_t N>
const char* FindNamedId(const NamedId (&table)[N], quint64 id)
{
    return FindNamedId(table, table + N, id);
}

// The name for an id inside one of the five 24-id blocks, in the chosen numbering, else an empty
// string.
QString UnicodeFamilyName(quint64 id, bool mariaDb)
{
    for (const Family& family : kUnicodeFamilies) {
        // Half-open test: firstId + 24 belongs to no block, so 125 falls in the gap between the
        // utf16 and ucs2 blocks.
        if (id < family.firstId || id >= family.firstId + 24u)
            continue;
        const int position = int(id - family.firstId);
        const char* tailoring = kUnicodeTailorings[position];
        if (mariaDb && position == kCroatianPosition)
            tailoring = "croatian_mysql561_ci";
        return QLatin1String(mariaDb ? family.mariaDbPrefix : family.mysqlPrefix) + QLatin1Char('_')
               + QLatin1String(tailoring);
    }
    return {};
}

// Tries the sources in order: the shared low table, MySQL's single high ids, the two 0900 ranges,
// then the Unicode families. The first one that knows the id wins, and an id that none knows
// yields an empty string.
QString MySqlName(quint64 id)
{
    if (const char* name = FindNamedId(kLowNames, id))
        return QLatin1String(name);
    if (const char* name = FindNamedId(kMySqlHighNames, id))
        return QLatin1String(name);
    // The 0900 ids 255 and 278 are in kMySqlHighNames, so they are named before this loop.
    for (quint64 first : {kMySql0900AiFirst, kMySql0900AsCsFirst}) {
        if (id < first || id >= first + std::size(kMySql0900Languages))
            continue;
        const char* language = kMySql0900Languages[id - first];
        // A hole in the language list leaves the id unnamed; returning here skips the families,
        // which cover no id of these ranges anyway.
        if (!language)
            return {};
        return QStringLiteral("utf8mb4_") + QLatin1String(language)
               + (first == kMySql0900AiFirst ? QStringLiteral("_0900_ai_ci") : QStringLiteral("_0900_as_cs"));
    }
    return UnicodeFamilyName(id, false);
}

// Same lookup for MariaDB's numbering: three low ids are answered first, then come the shared
// table, MariaDB's high table, the UCA 14.0 range and the families.
QString MariaDbName(quint64 id)
{
    // These override the shared table where it holds MySQL's names: 33 and 83 get the utf8mb3
    // prefix, and 76 returns empty before kLowNames could name it.
    switch (id) {
    case 33:
        return QStringLiteral("utf8mb3_general_ci");
    case 76:
        return {};
    case 83:
        return QStringLiteral("utf8mb3_bin");
    default:
        break;
    }
    if (const char* name = FindNamedId(kLowNames, id))
        return QLatin1String(name);
    if (const char* name = FindNamedId(kMariaDbHighNames, id))
        return QLatin1String(name);
    // Ids from 2048 up to, but not including, 2048 + 5 * 256 = 3328.
    if (id >= kUca1400First && id < kUca1400First + 256 * std::size(kUca1400Charsets)) {
        const quint64 offset = id - kUca1400First;
        // Worked: id 2380 gives offset 332. 332 / 256 = 1 picks utf8mb4; 332 % 256 = 76 and 76 / 8
        // = 9 picks turkish_; 332 % 8 = 4 picks nopad_ai_ci. The result is
        // "utf8mb4_uca1400_turkish_nopad_ai_ci".
        const quint64 tailoring = (offset % 256) / 8;
        // Tailoring indexes 25 to 31 lie past the table, and 21 and 22 are null: such ids have no
        // name.
        if (tailoring >= std::size(kUca1400Tailorings) || !kUca1400Tailorings[tailoring])
            return {};
        return QLatin1String(kUca1400Charsets[offset / 256]) + QStringLiteral("_uca1400_")
               + QLatin1String(kUca1400Tailorings[tailoring]) + QLatin1String(kUca1400Variants[offset % 8]);
    }
    return UnicodeFamilyName(id, true);
}

// Every collation name starts with its character set and an underscore; "binary" is both.
QString CharsetOfCollation(const QString& collation)
{
    // Cuts at the first underscore, so "utf8mb4_0900_ai_ci" gives "utf8mb4". A name without one,
    // such as "binary", is returned whole, and an empty name gives an empty character set.
    const qsizetype underscore = collation.indexOf(QLatin1Char('_'));
    return underscore < 0 ? collation : collation.left(underscore);
}

// 0 when values::FindCharset has no entry for the character set.
qint32 MaxBytesOfCharset(const QString& charset)
{
    const values::CharsetProperties* c = values::FindCharset(charset);
    return c ? c->maxBytes : 0;
}

// Leaves one lookup's result in the engine. The naming lookups also set the collation name; the
// character-set lookups leave it alone.
void SetCollationResult(MySqlRepair& engine, const QString& collation, bool naming)
{
    if (collation.isEmpty()) {
        // Keeping the previous lookup's result would give this table another table's character
        // set; an unknown id leaves nothing, and the callers write no collation for it.
        if (naming)
            engine.m_strCollation.clear();
        engine.m_strCharset.clear();
        engine.m_nMaxBytesPerChar = 0;
        // The writer of the table's definition says what an unknown id costs, through the table.
        return;
    }
    if (naming)
        engine.m_strCollation = collation;
    // The character set comes from the name's prefix, so the width is 0 whenever
    // values::FindCharset does not know that prefix.
    engine.m_strCharset = CharsetOfCollation(collation);
    engine.m_nMaxBytesPerChar = MaxBytesOfCharset(engine.m_strCharset);
}

} // namespace

// Built on the first call (a function-local static, whose initialisation C++ runs once even across
// threads) by asking MariaDbName for ids 0 to 4095 and keeping those that have a name, in
// ascending id order.
const QStringList& MySqlRepair::MariaDbCollationNames()
{
    // Past every id MariaDB numbers (its UCA 14.0 collations end below 3328).
    constexpr quint64 kIdsMariaDbNumbers = 4096;
    static const QStringList names = [] {
        QStringList all;
        // Ids with no name, such as 17 (absent from kLowNames) or 76, are skipped.
        for (quint64 id = 0; id < kIdsMariaDbNumbers; ++id)
            if (const QString name = MariaDbName(id); !name.isEmpty())
                all.append(name);
        return all;
    }();
    return names;
}

// Case-insensitive: the name is lowercased before the lookup, and the set is built once from
// MariaDbCollationNames.
bool MySqlRepair::MariaDbHasCollation(const QString& collation)
{
    static const QSet<QString> known = [] {
        const QStringList& names = MariaDbCollationNames();
        return QSet<QString>(names.cbegin(), names.cend());
    }();
    QString name = collation.toLower();
    // Maps the "utf8_" prefix to MariaDB's: replacing the first four characters turns
    // "utf8_general_ci" into "utf8mb3_general_ci", while "utf8mb4_..." does not start with "utf8_"
    // and is left as it is.
    if (name.startsWith(QLatin1String("utf8_")))
        name.replace(0, 4, QStringLiteral("utf8mb3"));
    return known.contains(name);
}

// MySQL numbering: sets m_strCollation, m_strCharset and m_nMaxBytesPerChar and returns the name.
// For an unknown id it clears all three and returns an empty string.
QString MySqlRepair::GetMySqlCollationName(quint64 collationId)
{
    SetCollationResult(*this, MySqlName(collationId), true);
    return m_strCollation;
}

// As GetMySqlCollationName, but in MariaDB's numbering, so id 33 names "utf8mb3_general_ci" rather
// than "utf8_general_ci".
QString MySqlRepair::GetMariaDbCollationName(quint64 collationId)
{
    SetCollationResult(*this, MariaDbName(collationId), true);
    return m_strCollation;
}

// MySQL numbering: updates the character set and its width but keeps m_strCollation from the last
// naming lookup, and returns the character set, which is empty for an unknown id.
QString MySqlRepair::GetCollationCharsetInfo(quint64 collationId)
{
    SetCollationResult(*this, MySqlName(collationId), false);
    return m_strCharset;
}

// The same in MariaDB's numbering, so id 83 gives "utf8mb3".
QString MySqlRepair::GetCollationCharset(quint64 collationId)
{
    SetCollationResult(*this, MariaDbName(collationId), false);
    return m_strCharset;
}
