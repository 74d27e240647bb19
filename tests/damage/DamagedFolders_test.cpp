// Damaged and odd copies of real data folders: each damage is named in the log, lowers its table's
// save outcome with its reason, and every other table of the folder still comes back as it did.

#include "DamageCases.h"

#include "engine/FileNameCodec.h"
#include "platform/PageChecksum.h"
#include "tests/support/FileRights.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/QtPrint.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

using namespace damagetest;

class DamagedFolderTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFolderTest, DamageIsNamedAndTheOtherTablesComeBackWhole)
{
    const DamageCase& c = GetParam();
    QString why;
    const QString fixture = CaseFixture(c.fixture, &why);
    if (fixture.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString db = QLatin1String(c.db);
    const Recovered& baseline = Baseline(fixture, db);
    const QString damaged = db + QLatin1Char('.') + QLatin1String(c.table);
    if (*c.table)
        ASSERT_FALSE(baseline.rows.value(damaged).isEmpty()) << baseline.log.toStdString();
    ASSERT_FALSE(baseline.log.contains(QLatin1String("checksum"))) << "every page of the fixture is sound";

    const QString dataDir = CopyFixture(fixture, QLatin1String(c.name), db);
    c.damage(dataDir + db + QLatin1Char('/'));
    Recovered got;
    {
        std::optional<testsupport::FileRightsDropped> rights;
        if (c.needsFileRights) {
            rights.emplace();
            if (!rights->Active())
                GTEST_SKIP() << "cannot run without root's file rights: " << rights->Why().toStdString();
        }
        const ScriptLimits limits = ScriptWriterLimits();
        ScriptWriterLimits() = c.limits;
        got = RecoverFolder(dataDir, {db});
        ScriptWriterLimits() = limits;
    }
    for (const char* file : {"fixdb/t_child.TRG", "ibdata1"})
        ::chmod(QFile::encodeName(dataDir + QLatin1String(file)).constData(), 0644);

    EXPECT_TRUE(got.log.contains(QLatin1String(c.logLine))) << got.log.toStdString();
    EXPECT_TRUE(got.listed.contains(dataDir + db + QLatin1Char('/'))) << got.listed.join(QLatin1Char(' ')).toStdString();
    // Every trigger is counted, saved or not.
    EXPECT_EQ(got.triggersSaved + got.triggersNotSaved,
              c.triggersCounted >= 0 ? c.triggersCounted : baseline.triggersSaved + baseline.triggersNotSaved)
        << got.log.toStdString();
    ExpectEveryDamageLineLowersItsTable(got);
    if (c.triggerGone) {
        EXPECT_FALSE(got.triggers.contains(QLatin1String(c.triggerGone))) << got.triggers.toStdString();
    }
    if (*c.table) {
        const QString problems = got.problems.value(damaged).join(QLatin1Char('\n'));
        EXPECT_EQ(got.outcomes.value(damaged), c.outcome) << problems.toStdString();
        EXPECT_EQ(problems.isEmpty(), c.outcome == TableOutcome::Whole);
        if (c.problem)
            EXPECT_TRUE(problems.contains(QLatin1String(c.problem))) << problems.toStdString();
        const QStringList held = baseline.rows.value(damaged);
        const QStringList rows = got.rows.value(damaged);
        if (c.rows == Rows::Kept)
            EXPECT_EQ(rows, held);
        if (c.rows == Rows::Fewer)
            EXPECT_LT(rows.size(), held.size());
        if (c.rows == Rows::Altered) {
            // The page is still read: as many rows, one of them no longer the server's.
            EXPECT_EQ(rows.size(), held.size());
            EXPECT_NE(rows, held);
        }
        if (c.scriptHolds) {
            EXPECT_TRUE(ScriptOf(got.dest, db, QLatin1String(c.table)).contains(c.scriptHolds))
                << ScriptOf(got.dest, db, QLatin1String(c.table)).left(3000).toStdString();
        }
        if (c.loadedAnswers) {
            testsupport::MariaDbServer server;
            LUMIVAULT_REQUIRE_MARIADB(server);
            ExpectLoadedAnswers(c, server, got.dest + db + QLatin1Char('/') + db + QLatin1Char('_') + QLatin1String(c.table)
                                               + QStringLiteral(".sql"));
        }
    }
    for (auto it = baseline.rows.begin(); it != baseline.rows.end(); ++it) {
        if (it.key() == damaged)
            continue;
        SCOPED_TRACE(it.key().toStdString());
        if (!got.rows.contains(it.key())) {
            EXPECT_FALSE(*c.table) << "only a table whose definition cannot be read may be left out";
            continue;
        }
        EXPECT_EQ(got.rows.value(it.key()), it.value());
        EXPECT_EQ(got.outcomes.value(it.key()), baseline.outcomes.value(it.key()));
    }
    EXPECT_LE(baseline.rows.size() - got.rows.size(), *c.table ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFolderTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

class DestinationFillsUpTest : public ::testing::TestWithParam<DiskCase> {};

// The destination fills up at a chosen step of the save, on a tmpfs of its own: the table the
// filling hits ends with the result and reason of what its file holds, the log gives the
// system's reason, no file left drops or empties a table a server holds, and every table's result
// agrees with the files.
TEST_P(DestinationFillsUpTest, NoLeftoverFileDropsAnythingAndTheResultsAgreeWithTheFiles)
{
    const DiskCase& c = GetParam();
    SmallDisk disk;
    if (!disk.Active())
        GTEST_SKIP() << disk.Why().toStdString();
    QString fixture;
    QString dataDir;
    if (const QString why = PrepareDiskCase(c, QLatin1String(c.name), &fixture, &dataDir); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const Recovered& baseline = Baseline(fixture, kDb);
    const Recovered got = RecoverFolder(dataDir, {kDb}, disk.Path() + QStringLiteral("/Recovered_Script/"),
                                        FillAtStep(c, disk, LastTableSaved(baseline.log)));

    const QString table = QLatin1String(c.table);
    const QString key = kDb + QLatin1Char('.') + table;
    const QString reasons = got.problems.value(key).join(QStringLiteral("; "));
    EXPECT_TRUE(got.log.contains(QLatin1String("No space left on device"))) << got.log.toStdString();
    EXPECT_EQ(got.outcomes.value(key), c.outcome) << reasons.toStdString();
    EXPECT_TRUE(reasons.contains(QLatin1String(c.problem))) << reasons.toStdString();
    const QByteArray script = ScriptOf(got.dest, kDb, table);
    const QByteArray drop = "DROP TABLE IF EXISTS `" + table.toUtf8() + "`;";
    switch (c.when) {
    case DiskFull::MidTable:
        EXPECT_TRUE(script.isEmpty());
        break;
    case DiskFull::HeaderRewrite:
        EXPECT_TRUE(got.log.contains(QLatin1String("Cannot write the first lines of file"))) << got.log.toStdString();
        if (c.outcome == TableOutcome::Damaged && reasons.contains(QLatin1String("not readable"))) {
            EXPECT_FALSE(script.contains(drop));
            EXPECT_TRUE(script.contains("\n-- INCOMPLETE, rows lost"));
            // It keeps every row that was read.
            EXPECT_GT(got.rows.value(key).size(), 0);
            EXPECT_TRUE(reasons.contains(QStringLiteral("%1 rows read").arg(got.rows.value(key).size()))) << reasons.toStdString();
        } else {
            EXPECT_TRUE(script.contains(drop));
            EXPECT_EQ(got.rows.value(key), baseline.rows.value(key));
        }
        break;
    case DiskFull::SideFiles:
        EXPECT_FALSE(QFileInfo::exists(got.dest + kDb + QStringLiteral("/fixdb_trigger.sql")));
        EXPECT_EQ(got.rows.value(key), baseline.rows.value(key));
    {
        // The triggers of the file that was taken away are counted as not saved, each named.
        EXPECT_GT(baseline.triggersSaved, 0);
        EXPECT_EQ(got.triggersSaved, 0);
        const QStringList triggers = FolderTriggers(dataDir + kDb + QLatin1Char('/'));
        EXPECT_EQ(got.triggersNotSaved, triggers.size());
        for (const QString& trigger : triggers)
            EXPECT_TRUE(got.triggersSaid.contains(trigger)) << trigger.toStdString() << "\n" << got.triggersSaid.toStdString();
        break;
    }
    }

    QMap<QString, QString> reasonsOf;
    for (auto it = got.problems.begin(); it != got.problems.end(); ++it)
        reasonsOf.insert(it.key().section(QLatin1Char('.'), 1), it.value().join(QStringLiteral("; ")));
    QMap<QString, TableOutcome> outcomes;
    for (auto it = got.outcomes.begin(); it != got.outcomes.end(); ++it)
        outcomes.insert(it.key().section(QLatin1Char('.'), 1), it.value());
    const QMap<QString, QString> files = TableScripts(got.dest, kDb);
    const QMap<QString, QString> baselineFiles = TableScripts(baseline.dest, kDb);
    ExpectResultsAgreeWithTheFiles(files, baselineFiles, outcomes, reasonsOf);
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ExpectNoLeftoverFileDropsAnything(files, baselineFiles, kDb, server);
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationFillsUpTest, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

// A record marked deleted and not yet purged is no row: the count from the page headers leaves it
// out as the walk does, so the table is saved whole with one row fewer and no false warning.
TEST(DeleteMarkedRecord, IsLeftOutOfTheCountAndTheRowsAlike)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    const QString dataDir = CopyFixture(fixture, QStringLiteral("delete-marked"));
    // Row 2 of t_types_dynamic (origin 342 on its root leaf, page 3): its info bits get the delete
    // mark, and the page its full_crc32 checksum again, as the server would write it.
    const QString file = dataDir + kDb + QStringLiteral("/t_types_dynamic.ibd");
    QByteArray page = ReadBytes(file, 3 * kPage, kPage);
    page[342 - 5] = char(page[342 - 5] | 0x20);
    const quint32 crc = platform::Crc32c(reinterpret_cast<const quint8*>(page.constData()), kPage - 4);
    for (int i = 0; i < 4; ++i)
        page[kPage - 4 + i] = char(crc >> (24 - 8 * i));
    ASSERT_TRUE(platform::PageChecksumValid(reinterpret_cast<const quint8*>(page.constData()), kPage));
    Overwrite(file, 3 * kPage, page);

    const Recovered got = RecoverFolder(dataDir, {kDb});
    const QString table = QStringLiteral("fixdb.t_types_dynamic");
    EXPECT_EQ(got.rows.value(table).size(), 3);
    EXPECT_EQ(got.outcomes.value(table), TableOutcome::Whole) << got.problems.value(table).join(QLatin1Char('\n')).toStdString();
    const QString block = got.log.section(QStringLiteral("Saving Table: t_types_dynamic\n"), 1);
    EXPECT_TRUE(block.contains(QStringLiteral("Total records present: 3\n"))) << block.toStdString();
    EXPECT_TRUE(block.contains(QStringLiteral("Total records saved: 3"))) << block.toStdString();
}

// A database folder that cannot be opened is named, and the walk goes on to the ones after it.
TEST(DamagedFolderDatabases, AnUnreadableDatabaseFolderIsNamedAndTheWalkGoesOn)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    const QString dataDir = CopyFixture(fixture, QStringLiteral("dbs"));
    // Three databases of the same two tables; the middle one is locked.
    for (const char* db : {"a_db", "b_db", "c_db"}) {
        const QString to = dataDir + QLatin1String(db) + QLatin1Char('/');
        QDir().mkpath(to);
        for (const char* file : {"t_myisam.frm", "t_myisam.MYD", "t_myisam.MYI", "t_parent.frm", "t_parent.ibd"})
            ASSERT_TRUE(QFile::copy(dataDir + kDb + QLatin1Char('/') + QLatin1String(file), to + QLatin1String(file)));
    }
    const QString locked = dataDir + QStringLiteral("b_db");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    Recovered got;
    {
        testsupport::FileRightsDropped rights;
        if (!rights.Active()) {
            ::chmod(QFile::encodeName(locked).constData(), 0755);
            GTEST_SKIP() << "cannot run without root's file rights: " << rights.Why().toStdString();
        }
        got = RecoverFolder(dataDir, {QStringLiteral("a_db"), QStringLiteral("b_db"), QStringLiteral("c_db")});
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);

    EXPECT_TRUE(got.listed.contains(dataDir + QStringLiteral("c_db/"))) << got.listed.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(got.log.contains(QStringLiteral("Database folder %1/ cannot be read: permission denied").arg(locked)))
        << got.log.toStdString();
    for (const char* db : {"a_db", "c_db"})
        for (const char* table : {"t_myisam", "t_parent"}) {
            const QString key = QLatin1String(db) + QLatin1Char('.') + QLatin1String(table);
            EXPECT_FALSE(got.rows.value(key).isEmpty()) << key.toStdString();
        }
}

// Names are bytes: folders and files whose names are not UTF-8, or differ only in a byte no output
// file name can hold, are each listed, read and saved to an output of their own, and the log names
// each output that had to be numbered. Loaded with the client, every copy holds its source's rows.
TEST(DamagedFolderNames, EveryDatabaseOfARawNameIsSavedWholeApart)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    const QString dataDir = CopyFixture(fixture, QStringLiteral("raw-names"));
    MakeRawNamedDatabases(dataDir);
    const Recovered got = RecoverFolder(dataDir, QStringList{kDb} + RawNamedDatabases());

    for (const QString& db : RawNamedDatabases())
        EXPECT_TRUE(got.listed.contains(dataDir + db + QLatin1Char('/'))) << platform::ShownPath(db).toStdString();
    for (const RawNamedTable& t : RawNamedTables()) {
        const QString key = platform::PathText(t.database) + QLatin1Char('.') + platform::PathText(t.table);
        EXPECT_EQ(got.outcomes.value(key, TableOutcome::Failed), TableOutcome::Whole)
            << platform::ShownPath(key).toStdString() << ": " << got.problems.value(key).join(QLatin1Char('\n')).toStdString();
    }
    ExpectEveryDamageLineLowersItsTable(got);

    // Six folders, one per database, and one script per table in each.
    const QStringList folders = QDir(got.dest).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(folders.size(), 1 + RawNamedDatabases().size()) << folders.join(QLatin1Char(' ')).toStdString();
    // In the order they were chosen: r\b, r<LF>b, r<01>b (with a<LF>b and then a\b), r<TAB>b.
    const struct {
        const char* folder;
        int scripts;
    } made[] = {{"caf_xe9db", 2}, {"r_b", 1}, {"r_b_2", 1}, {"r_b_3", 2}, {"r_b_4", 1}};
    for (const auto& m : made) {
        const QDir folder(got.dest + QLatin1String(m.folder));
        EXPECT_EQ(folder.entryList({QStringLiteral("*.sql")}, QDir::Files).size(), m.scripts)
            << m.folder << ": " << folder.entryList().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(got.log.count(QStringLiteral(" is saved in the folder r_b_")), 3) << got.log.toStdString();
    EXPECT_TRUE(got.log.contains(QStringLiteral("Database `r\\nb` is saved in the folder r_b_2: the name r_b is another database's.")))
        << got.log.toStdString();
    EXPECT_TRUE(got.log.contains(QStringLiteral("Table `a\\\\b` of database `r\\x01b` is saved in the file r_b_3_a_b_2.sql: the name "
                                                "r_b_3_a_b.sql is another table's.")))
        << got.log.toStdString();

    testsupport::LoadScripts(server, got.dest);
    for (const RawNamedTable& t : RawNamedTables()) {
        const QString db = DecodeMySqlFileName(platform::PathText(t.database));
        const QString table = DecodeMySqlFileName(platform::PathText(t.table));
        SCOPED_TRACE(platform::ShownPath(db + QLatin1Char('.') + table).toStdString());
        const QStringList source = server.TableRows(kDb, QLatin1String(t.source));
        ASSERT_FALSE(source.isEmpty());
        EXPECT_EQ(server.TableRows(db, table), source);
    }
}

// Two folders or two table files that are two forms of one name (the raw one a server before 5.1
// wrote, and a coded one) are one name in SQL: the scripts write the later ones under numbered
// names, and the log names each. Loaded in turn with the client, no script's DROP TABLE empties
// another's table; a view, trigger and foreign keys of the renamed ones name them as written.
TEST(DamagedFolderNames, TwinsOfOneNameAreWrittenApartInSqlAndLoadWholeInTurn)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    const QString dataDir = CopyFixture(fixture, QStringLiteral("sql-twins"));
    // In the order they are read: the first of each name keeps it.
    const struct {
        QByteArray database;
        QByteArray table;
        const char* source;
        const char* sqlDatabase;  // UTF-8
        const char* sqlTable;
    } twins[] = {
        {"r\\b", "t", "t_myisam", "r\\b", "t"},
        {"r@005cb", "t", "t_myisam_fixed", "r\\b1", "t"},
        {"caf\xc3\xa9", "t", "t_myisam", "caf\u00e9", "t"},
        {"caf@0p", "t", "t_myisam_fixed", "caf\u00e91", "t"},
        {"caf@00e9", "t", "t_parent", "caf\u00e92", "t"},
        {"twins", "a@005cb", "t_parent", "twins", "a\\b"},
        {"twins", "a\\b", "t_child", "twins", "a\\b1"},
        // A server that folds case takes these for one table: numbered as well.
        {"twins", "T", "t_myisam", "twins", "T"},
        {"twins", "t", "t_myisam_fixed", "twins", "t1"},
    };
    QStringList databases{kDb};
    for (const auto& t : twins) {
        CopyTableRaw(dataDir, t.database, t.table, t.source);
        if (!databases.contains(platform::PathText(t.database)))
            databases << platform::PathText(t.database);
    }
    // The raw-named table's triggers (they set NEW.qty, a column of its own), and a view of the
    // renamed r@005cb that names its own database.
    QByteArray triggers = ReadBytes(dataDir + kDb + QStringLiteral("/t_child.TRG"), 0, 1 << 20);
    triggers.replace(" ON t_child ", " ON `a\\\\b` ");
    ASSERT_TRUE(testsupport::WriteRawFile(QFile::encodeName(dataDir) + "twins/a\\b.TRG", triggers));
    ASSERT_TRUE(testsupport::WriteRawFile(QFile::encodeName(dataDir) + "r@005cb/v.frm",
                             "TYPE=VIEW\nquery=SELECT * FROM `r\\\\b`.`t`\nsource=SELECT * FROM `r\\\\b`.`t`\nclient_cs_name=utf8mb4\n"));

    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::RecordingWindow window;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(dataDir, databases);
    // Foreign keys each way between the twin tables, as the dictionary names them (stored names).
    FKeyTempInformation toCoded;
    toCoded.strConstraintName = QStringLiteral("fk_to_coded");
    toCoded.strDatabaseName = toCoded.strRefDatabaseName = QStringLiteral("twins");
    toCoded.strTableName = platform::PathText("a\\b");
    toCoded.strRefTableName = QStringLiteral("a@005cb");
    toCoded.arrColumns = {QStringLiteral("parent_id")};
    toCoded.arrRefColumns = {QStringLiteral("id")};
    FKeyTempInformation toRaw = toCoded;
    toRaw.strConstraintName = QStringLiteral("fk_to_raw");
    std::swap(toRaw.strTableName, toRaw.strRefTableName);
    toRaw.arrColumns = {QStringLiteral("id")};
    repair.m_arrForeignKeys << toCoded << toRaw;
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("sql-twins-out")) + QStringLiteral("/Recovered_Script/");
    QDir().mkpath(dest);
    testsupport::SaveAllAsScripts(repair, dest);
    repair.m_hWndMain = nullptr;
    Recovered got;
    got.log = window.logs.join(QLatin1Char('\n'));
    for (const auto& db : repair.m_listDatabases)
        for (const auto& table : db->listTables) {
            const QString key = db->strName + QLatin1Char('.') + table->strName;
            got.outcomes[key] = table->nSaveOutcome;
            got.problems[key] = table->arrSaveProblems;
            if (db->strName != kDb)
                EXPECT_EQ(table->nSaveOutcome, TableOutcome::Whole)
                    << MySqlNameForLog(key).toStdString() << ": " << table->arrSaveProblems.join(QLatin1Char('\n')).toStdString();
        }
    ExpectEveryDamageLineLowersItsTable(got);
    for (const char* line : {"Database `r\\\\b` in the folder r@005cb is written in SQL as `r\\\\b1`: the name `r\\\\b` is another "
                             "database's.",
                             "Database `caf\u00e9` in the folder caf\u00e9_2 is written in SQL as `caf\u00e91`: the name `caf\u00e9` "
                             "is another database's.",
                             "Table `a\\\\b` of database `twins` in the file twins_a_b.sql is written in SQL as `a\\\\b1`: the name "
                             "`a\\\\b` is another table's."})
        EXPECT_TRUE(got.log.contains(QString::fromUtf8(line))) << line << "\n" << got.log.toStdString();

    testsupport::LoadScripts(server, dest);
    for (const auto& t : twins) {
        const QString db = QString::fromUtf8(t.sqlDatabase);
        const QString table = QString::fromUtf8(t.sqlTable);
        SCOPED_TRACE((db + QLatin1Char('.') + table).toStdString());
        const QStringList source = server.TableRows(kDb, QLatin1String(t.source));
        ASSERT_FALSE(source.isEmpty());
        EXPECT_EQ(server.TableRows(db, table), source);
    }
    EXPECT_EQ(server.TableRows(QStringLiteral("r\\b1"), QStringLiteral("v")), server.TableRows(kDb, QStringLiteral("t_myisam_fixed")));
    const auto fields = [&server](const QString& sql) {
        QStringList rows;
        for (const QString& row : server.Query(sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QStringList cells;
            for (const QString& cell : row.split(QLatin1Char('\t')))
                cells << testsupport::MariaDbServer::UnescapeField(cell);
            rows << cells.join(QLatin1Char(' '));
        }
        return rows;
    };
    EXPECT_EQ(fields(QStringLiteral("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS "
                                    "WHERE TRIGGER_SCHEMA = 'twins' ORDER BY 1")),
              (QStringList{QStringLiteral("trg_child_ai a\\b1"), QStringLiteral("trg_child_bu a\\b1")}));
    EXPECT_EQ(fields(QStringLiteral("SELECT CONSTRAINT_NAME, TABLE_NAME, REFERENCED_TABLE_NAME FROM "
                                    "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = 'twins' ORDER BY 1")),
              (QStringList{QStringLiteral("fk_to_coded a\\b1 a\\b"), QStringLiteral("fk_to_raw a\\b a\\b1")}));
}

} // namespace

namespace {

// Every data folder of the fixtures, as its server left it.
struct SoundFolder {
    const char* fixture;
    const char* folder;  // the data folder inside the unpacked fixture
};

void PrintTo(const SoundFolder& f, std::ostream* os) { *os << f.fixture << '/' << f.folder; }

const SoundFolder kSoundFolders[] = {
    {"mariadb-10.11.19-generated-16k", "datadir"},
    {"mysql-9.7.4-generated", "datadir"},
    {"mysql-5.7.37-testsuite-datadir57", "datadir"},
    {"mysql-8.0.11-testsuite-data_80011", "datadir"},
    {"mysql-8.0.12-testsuite-data_80012_part", "datadir"},
    {"mysql-8.0.16-testsuite-80016_subpart", "datadir"},
    {"mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3", "datadir"},
    {"mysql-8.0.29-testsuite-wl131303_datadir", "datadir"},
    {"mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0", "datadir"},
    {"mysql-5.0.95-hhorak-classicmodels", "datadir"},
    {"mysql-5.1.73-hhorak-classicmodels", "datadir"},
    {"mysql-5.5.52-hhorak-classicmodels", "datadir"},
    {"mysql-5.6.34-hhorak-classicmodels", "datadir"},
    {"mysql-5.7.17-hhorak-classicmodels", "datadir"},
    {"mariadb-5.5.53-hhorak-classicmodels", "datadir"},
    {"mariadb-10.0.28-hhorak-classicmodels", "datadir"},
    {"mariadb-10.1.21-hhorak-classicmodels", "datadir"},
    {"innodb_ruby-sakila-data", "sakila/compact"},
    {"innodb_ruby-sakila-data", "sakila/redundant"},
    {"innodb_ruby-sakila-data", "sakila/5.0"},
};

class SoundFolderTest : public ::testing::TestWithParam<SoundFolder> {};

// No false alarms: a table of an undamaged folder is saved whole, unless what it lacks is a limit
// the program names (a row format or storage engine it cannot read yet) or a file the fixture
// never had (the system tablespace of the early sets).
TEST_P(SoundFolderTest, EveryTableIsSavedWholeUnlessAKnownLimitNamesWhy)
{
    QString why;
    const QString root = testsupport::UnpackFixture(QLatin1String(GetParam().fixture), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString dataDir = root + QLatin1Char('/') + QLatin1String(GetParam().folder) + QLatin1Char('/');
    QStringList databases;
    for (const QString& name : QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!name.startsWith(QLatin1Char('#')) && name != QLatin1String("mysql") && name != QLatin1String("sys")
            && name != QLatin1String("performance_schema"))
            databases << name;
    const Recovered got = RecoverFolder(dataDir, databases);
    ASSERT_FALSE(got.outcomes.isEmpty()) << got.log.toStdString();
    EXPECT_FALSE(got.log.contains(QLatin1String("checksum does not match"))) << got.log.toStdString();
    ExpectEveryDamageLineLowersItsTable(got);
    // The count a table's pages give without decoding a row is the number of rows its save wrote
    // (a MyISAM table of partitions gives one count for each).
    for (const QString& block : got.log.split(QStringLiteral("Saving Table: "))) {
        static const QRegularExpression present(QStringLiteral("Total records present: (\\d+)\n"));
        static const QRegularExpression saved(QStringLiteral("Total records saved: (\\d+)"));
        const QRegularExpressionMatch p = present.match(block);
        const QRegularExpressionMatch w = saved.match(block);
        if (p.hasMatch() && w.hasMatch() && block.count(QStringLiteral("Total records present")) == 1) {
            EXPECT_EQ(p.captured(1), w.captured(1)) << block.section(QLatin1Char('\n'), 0, 0).toStdString();
        }
    }
    // The test suites' own tables carry triggers that set server variables, which no save makes.
    const QStringList limits = {QStringLiteral("cannot be read yet"), QStringLiteral("ibdata1 is not present"),
                                QStringLiteral("beyond the rows of the databases this save wrote")};
    for (auto it = got.outcomes.begin(); it != got.outcomes.end(); ++it) {
        if (it.value() == TableOutcome::Whole)
            continue;
        for (const QString& problem : got.problems.value(it.key())) {
            const bool limit = std::any_of(limits.begin(), limits.end(), [&](const QString& l) { return problem.contains(l); });
            EXPECT_TRUE(limit) << it.key().toStdString() << ": " << problem.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SoundFolderTest, ::testing::ValuesIn(kSoundFolders),
                         [](const ::testing::TestParamInfo<SoundFolder>& info) {
                             std::string name = std::string(info.param.fixture) + "_" + info.param.folder;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
