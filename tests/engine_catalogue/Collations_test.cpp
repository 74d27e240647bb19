// The collation catalogue against what real servers report: every collation of a MariaDB 10.11
// server (its information_schema, saved in data/), and MySQL's own numbering.

#include "engine/MySqlRepair.h"

#include "tests/support/MariaDbServer.h"
#include "tests/support/RecordingWindow.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

struct ServerCollation {
    quint64 id;
    QString name;
    QString charset;
    qint32 maxBytes;
};

// Lines of "id, collation, character set, MAXLEN", tab-separated; '#' starts a comment.
QList<ServerCollation> ParseCollations(const QString& text)
{
    QList<ServerCollation> rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.trimmed().split(QLatin1Char('\t'));
        if (f.size() == 4)
            rows.append({f[0].toULongLong(), f[1], f[2], f[3].toInt()});
    }
    return rows;
}

QList<ServerCollation> LoadServerCollations()
{
    QFile file(QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/engine_catalogue/data/mariadb-10.11-collations.tsv"));
    return file.open(QIODevice::ReadOnly) ? ParseCollations(QString::fromUtf8(file.readAll())) : QList<ServerCollation>();
}

TEST(CollationCatalogue, MariaDbNumberingMatchesEveryCollationOfTheServer)
{
    const QList<ServerCollation> rows = LoadServerCollations();
    ASSERT_GT(rows.size(), 1200) << "data/mariadb-10.11-collations.tsv is missing or short";
    MySqlRepair engine;
    QSet<quint64> known;
    for (const ServerCollation& row : rows) {
        known.insert(row.id);
        EXPECT_EQ(engine.GetMariaDbCollationName(row.id), row.name) << row.id;
        EXPECT_EQ(engine.m_strCharset, row.charset) << row.id;
        EXPECT_EQ(engine.m_nMaxBytesPerChar, row.maxBytes) << row.id;
        EXPECT_EQ(engine.GetCollationCharset(row.id), row.charset) << row.id;
        EXPECT_EQ(engine.m_nMaxBytesPerChar, row.maxBytes) << row.id;
    }
    // And nothing the server does not have: a .frm id the server never wrote stays unknown.
    for (quint64 id = 0; id < 4096; ++id) {
        if (known.contains(id))
            continue;
        EXPECT_EQ(engine.GetMariaDbCollationName(id), QString()) << id;
        EXPECT_EQ(engine.GetCollationCharset(id), QString()) << id;
    }
}

TEST(CollationCatalogue, MariaDbNumberingMatchesTheInstalledServer)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    // Servers since 10.10 list each collation once per character set here, with its full name
    // (the uca1400 ones); older ones only in COLLATIONS.
    QList<ServerCollation> rows = ParseCollations(server.Query(QStringLiteral(
        "SELECT a.ID, a.FULL_COLLATION_NAME, a.CHARACTER_SET_NAME, s.MAXLEN "
        "FROM information_schema.COLLATION_CHARACTER_SET_APPLICABILITY a "
        "JOIN information_schema.CHARACTER_SETS s USING (CHARACTER_SET_NAME)")));
    if (rows.isEmpty())
        rows = ParseCollations(server.Query(QStringLiteral(
            "SELECT c.ID, c.COLLATION_NAME, c.CHARACTER_SET_NAME, s.MAXLEN FROM information_schema.COLLATIONS c "
            "JOIN information_schema.CHARACTER_SETS s USING (CHARACTER_SET_NAME)")));
    ASSERT_GT(rows.size(), 200);
    MySqlRepair engine;
    for (const ServerCollation& row : rows) {
        EXPECT_EQ(engine.GetMariaDbCollationName(row.id), row.name) << row.id;
        EXPECT_EQ(engine.m_nMaxBytesPerChar, row.maxBytes) << row.id;
        EXPECT_EQ(engine.GetCollationCharset(row.id), row.charset) << row.id;
    }
}

// MySQL 5.x and MariaDB number ids 1 to 247 alike; MySQL names the utf8 collations "utf8_" and
// calls the Croatian tailoring of its Unicode families plain "croatian_ci".
TEST(CollationCatalogue, MySqlNumberingAgreesWithTheServerBelow248)
{
    const QList<ServerCollation> rows = LoadServerCollations();
    ASSERT_FALSE(rows.isEmpty());
    MySqlRepair engine;
    int compared = 0;
    for (const ServerCollation& row : rows) {
        if (row.id >= 248)
            continue;
        QString name = row.name;
        QString charset = row.charset;
        if (charset == QLatin1String("utf8mb3")) {
            name.replace(QLatin1String("utf8mb3_"), QLatin1String("utf8_"));
            charset = QStringLiteral("utf8");
        }
        name.replace(QLatin1String("_croatian_mysql561_ci"), QLatin1String("_croatian_ci"));
        EXPECT_EQ(engine.GetMySqlCollationName(row.id), name) << row.id;
        EXPECT_EQ(engine.m_strCharset, charset) << row.id;
        EXPECT_EQ(engine.m_nMaxBytesPerChar, row.maxBytes) << row.id;
        EXPECT_EQ(engine.GetCollationCharsetInfo(row.id), charset) << row.id;
        EXPECT_EQ(engine.m_nMaxBytesPerChar, row.maxBytes) << row.id;
        ++compared;
    }
    EXPECT_EQ(compared, 219);
}

struct MySqlCase {
    quint64 id;
    const char* name;  // nullptr: unknown to MySQL
    const char* charset;
    qint32 maxBytes;
};

// MySQL's own ids (5.7 and 8.0 as their collations tables list them) and MariaDB's that MySQL
// does not have.
constexpr MySqlCase kMySqlCases[] = {
    {76, "utf8_tolower_ci", "utf8", 3},
    {248, "gb18030_chinese_ci", "gb18030", 4},
    {249, "gb18030_bin", "gb18030", 4},
    {250, "gb18030_unicode_520_ci", "gb18030", 4},
    {255, "utf8mb4_0900_ai_ci", "utf8mb4", 4},
    {256, "utf8mb4_de_pb_0900_ai_ci", "utf8mb4", 4},
    {270, "utf8mb4_es_trad_0900_ai_ci", "utf8mb4", 4},
    {271, "utf8mb4_la_0900_ai_ci", "utf8mb4", 4},
    {273, "utf8mb4_eo_0900_ai_ci", "utf8mb4", 4},
    {277, "utf8mb4_vi_0900_ai_ci", "utf8mb4", 4},
    {278, "utf8mb4_0900_as_cs", "utf8mb4", 4},
    {279, "utf8mb4_de_pb_0900_as_cs", "utf8mb4", 4},
    {298, "utf8mb4_hr_0900_as_cs", "utf8mb4", 4},
    {300, "utf8mb4_vi_0900_as_cs", "utf8mb4", 4},
    {303, "utf8mb4_ja_0900_as_cs", "utf8mb4", 4},
    {304, "utf8mb4_ja_0900_as_cs_ks", "utf8mb4", 4},
    {305, "utf8mb4_0900_as_ci", "utf8mb4", 4},
    {306, "utf8mb4_ru_0900_ai_ci", "utf8mb4", 4},
    {307, "utf8mb4_ru_0900_as_cs", "utf8mb4", 4},
    {308, "utf8mb4_zh_0900_as_cs", "utf8mb4", 4},
    {309, "utf8mb4_0900_bin", "utf8mb4", 4},
    {314, "utf8mb4_sr_latn_0900_ai_ci", "utf8mb4", 4},
    {322, "utf8mb4_mn_cyrl_0900_ai_ci", "utf8mb4", 4},
    {323, "utf8mb4_mn_cyrl_0900_as_cs", "utf8mb4", 4},
    {272, nullptr, nullptr, 0},
    {276, nullptr, nullptr, 0},
    {295, nullptr, nullptr, 0},
    {299, nullptr, nullptr, 0},
    {301, nullptr, nullptr, 0},
    {324, nullptr, nullptr, 0},
    {576, nullptr, nullptr, 0},
    {1032, nullptr, nullptr, 0},
    {2048, nullptr, nullptr, 0},
};

TEST(CollationCatalogue, MySqlOnlyIds)
{
    MySqlRepair engine;
    for (const MySqlCase& c : kMySqlCases) {
        const QString name = c.name ? QString::fromLatin1(c.name) : QString();
        const QString charset = c.charset ? QString::fromLatin1(c.charset) : QString();
        EXPECT_EQ(engine.GetMySqlCollationName(c.id), name) << c.id;
        EXPECT_EQ(engine.m_strCharset, charset) << c.id;
        EXPECT_EQ(engine.m_nMaxBytesPerChar, c.maxBytes) << c.id;
        EXPECT_EQ(engine.GetCollationCharsetInfo(c.id), charset) << c.id;
        EXPECT_EQ(engine.m_nMaxBytesPerChar, c.maxBytes) << c.id;
    }
}

// Which of MySQL's collations MariaDB lacks is what the installed MariaDB 10.11 answers: each one
// a MySQL folder may name, of a character set MariaDB has, as a table's collation, which it takes
// or refuses with ERROR 1273.
TEST(CollationCatalogue, TheCollationsMariaDbLacksAreThoseTheServerRefuses)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE probe")));
    MySqlRepair engine;
    int lacked = 0;
    for (quint64 id = 1; id < 1024; ++id) {
        const QString name = engine.GetMySqlCollationName(id);
        const QString charset = engine.m_strCharset;
        if (name.isEmpty() || charset == QLatin1String("gb18030"))
            continue;
        QString why;
        const bool taken = server.Exec(QStringLiteral("CREATE TEMPORARY TABLE probe.t (a INT) DEFAULT CHARSET=%1 COLLATE=%2").arg(charset, name), &why);
        EXPECT_TRUE(taken || why.contains(QLatin1String("ERROR 1273"))) << name.toStdString() << ": " << why.toStdString();
        EXPECT_EQ(MySqlRepair::MariaDbHasCollation(name), taken) << name.toStdString();
        lacked += taken ? 0 : 1;
    }
    // The 63 of MySQL 8.0's Unicode 9.0 collations (utf8mb4_0900_ai_ci ...) and utf8_tolower_ci.
    EXPECT_EQ(lacked, 64);
}

// An unknown id leaves no result of an earlier lookup behind. The lookups say nothing: what an
// unknown id costs is said by the writer of the table's definition, through the table's result.
TEST(CollationCatalogue, UnknownIdClearsThePreviousResultAndLogsNothing)
{
    testsupport::RecordingWindow log;
    MySqlRepair engine;
    engine.m_hWndMain = &log;

    ASSERT_EQ(engine.GetMySqlCollationName(8), QStringLiteral("latin1_swedish_ci"));
    EXPECT_EQ(engine.GetMySqlCollationName(100), QString());
    EXPECT_EQ(engine.m_strCollation, QString());
    EXPECT_EQ(engine.m_strCharset, QString());
    EXPECT_EQ(engine.m_nMaxBytesPerChar, 0);

    ASSERT_EQ(engine.GetMariaDbCollationName(224), QStringLiteral("utf8mb4_unicode_ci"));
    EXPECT_EQ(engine.GetMariaDbCollationName(76), QString());
    EXPECT_EQ(engine.m_strCharset, QString());

    // The row walkers ask for the character set of every page. Id 0 is no collation stored.
    engine.GetCollationCharset(45);
    EXPECT_EQ(engine.GetCollationCharset(5000), QString());
    EXPECT_EQ(engine.m_nMaxBytesPerChar, 0);
    engine.GetCollationCharsetInfo(45);
    EXPECT_EQ(engine.GetCollationCharsetInfo(17), QString());
    EXPECT_EQ(engine.GetMySqlCollationName(0), QString());
    EXPECT_EQ(engine.GetMariaDbCollationName(0), QString());
    EXPECT_TRUE(log.logs.isEmpty()) << log.logs.join(QLatin1Char('|')).toStdString();
}

TEST(CollationCatalogue, CharacterSetLookupsLeaveTheCollationName)
{
    MySqlRepair engine;
    engine.GetMySqlCollationName(8);
    EXPECT_EQ(engine.GetCollationCharsetInfo(33), QStringLiteral("utf8"));
    EXPECT_EQ(engine.m_nMaxBytesPerChar, 3);
    EXPECT_EQ(engine.GetCollationCharset(56), QStringLiteral("utf16le"));
    EXPECT_EQ(engine.m_strCollation, QStringLiteral("latin1_swedish_ci"));
}

} // namespace
