// The collation a table takes on a server that lacks its own: chosen from what the server reports.
#include "sqlout/ServerCollations.h"

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

using servercollations::ServerCollation;

// How a server lists the collations of the Unicode Collation Algorithm 14.0: not at all, once per
// character set ("utf8mb4_uca1400_ai_ci"), or, as MariaDB 10.10 to 10.11 do, once for every
// Unicode character set, without one ("uca1400_ai_ci").
enum Uca1400 { kNone, kPerCharset, kShared };

// Servers of four generations, as their SHOW COLLATION lists them (the parts that matter here).
QList<ServerCollation> Server(Uca1400 uca1400, bool unicode520)
{
    QList<ServerCollation> server = {{"utf8mb4_general_ci", "utf8mb4", true}, {"utf8mb4_bin", "utf8mb4", false},
                                     {"utf8mb4_unicode_ci", "utf8mb4", false}, {"latin1_swedish_ci", "latin1", true},
                                     {"latin1_bin", "latin1", false}, {"utf8mb4_german2_ci", "utf8mb4", false}};
    if (unicode520)
        server.append({"utf8mb4_unicode_520_ci", "utf8mb4", false});
    for (const char* s : {"ai_ci", "as_ci", "as_cs", "ai_cs"}) {
        if (uca1400 == kPerCharset)
            server.append({QStringLiteral("utf8mb4_uca1400_") + QLatin1String(s), "utf8mb4", false});
        else if (uca1400 == kShared)
            server.append({QStringLiteral("uca1400_") + QLatin1String(s), QString(), false});
    }
    return server;
}

TEST(ServerCollations, TheNearestCollationTheServerHas)
{
    const struct {
        const char* wanted;
        Uca1400 uca1400;
        bool unicode520;
        const char* chosen;
    } cases[] = {
        {"utf8mb4_0900_ai_ci", kPerCharset, true, "utf8mb4_uca1400_ai_ci"},    // the newest algorithm
        {"utf8mb4_0900_ai_ci", kShared, true, "utf8mb4_uca1400_ai_ci"},        // under its full name
        {"utf8mb4_0900_ai_ci", kNone, true, "utf8mb4_unicode_520_ci"},
        {"utf8mb4_0900_ai_ci", kNone, false, "utf8mb4_unicode_ci"},
        {"utf8mb4_0900_as_cs", kPerCharset, true, "utf8mb4_uca1400_as_cs"},
        {"utf8mb4_0900_as_cs", kShared, true, "utf8mb4_uca1400_as_cs"},
        {"utf8mb4_0900_as_ci", kShared, true, "utf8mb4_uca1400_as_ci"},
        // No Unicode collation that tells case apart: binary, so that no two keys become equal.
        {"utf8mb4_0900_as_cs", kNone, true, "utf8mb4_bin"},
        {"utf8mb4_0900_as_ci", kNone, true, "utf8mb4_bin"},
        {"utf8mb4_0900_bin", kPerCharset, true, "utf8mb4_bin"},
        {"utf8mb4_de_pb_0900_ai_ci", kPerCharset, true, "utf8mb4_uca1400_ai_ci"},  // a language's: the root one
        {"utf8mb4_ja_0900_as_cs_ks", kShared, true, "utf8mb4_uca1400_as_cs"},
        {"utf8mb4_uca1400_ai_ci", kShared, false, "utf8mb4_uca1400_ai_ci"},  // the server has it, listed without its set
        {"utf8mb4_general_ci", kNone, false, "utf8mb4_general_ci"},      // the server has it
        {"latin1_spanish2_ci", kShared, true, "latin1_swedish_ci"},       // a shared one is no latin1 collation
        {"gb18030_chinese_ci", kPerCharset, true, ""},                    // the set is not there
    };
    for (const auto& c : cases) {
        const QString wanted = QString::fromLatin1(c.wanted);
        const QString charset = wanted.section(QLatin1Char('_'), 0, 0);
        EXPECT_EQ(servercollations::Nearest(wanted, charset, Server(c.uca1400, c.unicode520)), QString::fromLatin1(c.chosen))
            << c.wanted << " uca1400=" << int(c.uca1400) << " unicode_520=" << c.unicode520;
    }
}

TEST(ServerCollations, RowsOfShowCollationByTheirColumnNames)
{
    const QList<ServerCollation> read = servercollations::FromShowCollation(
        {"Collation", "Charset", "Id", "Default", "Compiled", "Sortlen"},
        {{"utf8mb4_general_ci", "utf8mb4", "45", "Yes", "Yes", "1"}, {"utf8mb4_bin", "utf8mb4", "46", "", "Yes", "1"}, {}});
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].name, QStringLiteral("utf8mb4_general_ci"));
    EXPECT_TRUE(read[0].isDefault);
    EXPECT_EQ(read[1].charset, QStringLiteral("utf8mb4"));
    EXPECT_FALSE(read[1].isDefault);
}

} // namespace
