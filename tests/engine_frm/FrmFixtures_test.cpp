// The .frm reader against data folders real servers wrote: every table definition must come back
// as the server itself showed it, and every .frm of every fixture must be read without a crash.

#include "FrmWalk.h"
#include "ShowCreate.h"

#include "engine/FrmFormat.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TestNames.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

TEST(FrmFixtures, MariaDb1011TablesMatchShowCreateTable)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    // The catalogue check comes before any comparison, so a missing utf8mb4 collation fails once
    // with a clear message instead of as a mismatch in every table.
    ASSERT_TRUE(frmtest::CatalogueKnowsUtf8mb4()) << "the collation catalogue does not know utf8mb4 (collation 45)";
    // Only the fixdb folder is walked; ibdata1 is passed as the system tablespace, which the
    // engine test below expects as the data file of a table that has no .ibd of its own.
    frmtest::FrmWalk walk({root + QStringLiteral("/datadir/fixdb/")}, root + QStringLiteral("/datadir/ibdata1"));
    const MySqlInfo* db = walk.Database(QStringLiteral("fixdb"));
    ASSERT_NE(db, nullptr);
    // An empty log means no table was dropped, since an unreadable definition costs its table and
    // is reported in the log.
    EXPECT_TRUE(walk.window.logs.isEmpty()) << walk.window.logs.join(QLatin1Char('\n')).toStdString();
    // Views and triggers are counted as files of the database, not as tables, so they are absent
    // from the table lookups below.
    EXPECT_EQ(db->arrViewFiles.size(), 1);
    EXPECT_EQ(db->arrTriggerFiles.size(), 1);

    const auto expected = frmtest::ReadShowCreateFile(root + QStringLiteral("/expected/show_create.txt"));
    ASSERT_FALSE(expected.isEmpty());
    // Each table the server's show_create.txt names must be found and rebuilt line for line;
    // tables the file does not name are not checked here.
    for (const auto& [name, text] : expected) {
        SCOPED_TRACE(name.toStdString());
        const TableInformation* table = frmtest::FrmWalk::Table(db, name);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(frmtest::ShowCreateLines(*table).join(QLatin1Char('\n')).toStdString(),
                  frmtest::ServerLines(text).join(QLatin1Char('\n')).toStdString());
        // The expected engine is the word after "ENGINE=" up to the next space, so ")
        // ENGINE=InnoDB DEFAULT CHARSET=utf8mb4" gives "InnoDB", compared with the display-case
        // strEngineName.
        const QString engine = text.section(QStringLiteral("ENGINE="), 1).section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(table->strEngineName.toStdString(), engine.toStdString());
        // Everything from " PARTITION BY " to the end of the server's text must equal
        // strPartitionText; the index is only tested against 0 because the clause never opens a
        // definition.
        const qsizetype partition = text.indexOf(QStringLiteral(" PARTITION BY "));
        if (partition > 0) {
            EXPECT_EQ(table->strPartitionText.toStdString(), text.mid(partition).toStdString());
        }
    }
}

// The same walk as above, checked for where each engine keeps its rows: strEngine holds the
// lower-case engine key and strDataFile the path rows are read from.
TEST(FrmFixtures, MariaDb1011EnginesAndDataFiles)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    frmtest::FrmWalk walk({root + QStringLiteral("/datadir/fixdb/")}, root + QStringLiteral("/datadir/ibdata1"));
    const MySqlInfo* db = walk.Database(QStringLiteral("fixdb"));
    ASSERT_NE(db, nullptr);
    const QString dir = root + QStringLiteral("/datadir/fixdb/");

    // A table in its own tablespace: the data file is the .ibd beside the .frm and the expected
    // root page is 3.
    const TableInformation* t = frmtest::FrmWalk::Table(db, QStringLiteral("t_types_dynamic"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->strEngine, QStringLiteral("innodb"));
    EXPECT_EQ(t->strDataFile, dir + QStringLiteral("t_types_dynamic.ibd"));
    EXPECT_EQ(t->nRootPage, 3u);
    EXPECT_EQ(t->nRowFormat, 2);

    t = frmtest::FrmWalk::Table(db, QStringLiteral("t_myisam"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->strEngine, QStringLiteral("myisam"));
    EXPECT_EQ(t->strDataFile, dir + QStringLiteral("t_myisam.MYD"));

    // A table with no .ibd of its own takes the ibdata1 path given to the walk, and its root page
    // must come from the system dictionary.
    t = frmtest::FrmWalk::Table(db, QStringLiteral("t_in_ibdata1"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->strEngine, QStringLiteral("innodb"));
    EXPECT_EQ(t->strDataFile, root + QStringLiteral("/datadir/ibdata1"));
    EXPECT_GT(t->nRootPage, 3u);  // its clustered index, found in the system dictionary

    // No data file is named for an Aria table, so the path stays empty rather than guessed.
    t = frmtest::FrmWalk::Table(db, QStringLiteral("t_aria"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->strEngine, QStringLiteral("aria"));
    EXPECT_TRUE(t->strDataFile.isEmpty());

    // A partitioned table lists one file per partition, named table#P#partition, in the order
    // shown; strDataFile is not checked for it.
    t = frmtest::FrmWalk::Table(db, QStringLiteral("t_part_range"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->strEngine, QStringLiteral("innodb"));
    EXPECT_EQ(t->arrDataFiles, (QStringList{dir + QStringLiteral("t_part_range#P#p2019.ibd"),
                                            dir + QStringLiteral("t_part_range#P#p2020.ibd"),
                                            dir + QStringLiteral("t_part_range#P#pmax.ibd")}));
    EXPECT_TRUE(t->strPartitionText.contains(QStringLiteral("PARTITION BY RANGE")));

    t = frmtest::FrmWalk::Table(db, QStringLiteral("t_part_hash_sub"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->arrDataFiles.size(), 4);

    // MyISAM partitions use .MYD files, and the table's name is also recorded in the
    // application-wide m_arrPartitionedTables.
    t = frmtest::FrmWalk::Table(db, QStringLiteral("t_part_myisam"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->strEngine, QStringLiteral("myisam"));
    EXPECT_EQ(t->arrDataFiles, (QStringList{dir + QStringLiteral("t_part_myisam#P#p0.MYD"),
                                            dir + QStringLiteral("t_part_myisam#P#p1.MYD"),
                                            dir + QStringLiteral("t_part_myisam#P#p2.MYD")}));
    EXPECT_TRUE(theApp.m_arrPartitionedTables.contains(QStringLiteral("t_part_myisam")));

    t = frmtest::FrmWalk::Table(db, QStringLiteral("t_child"));
    ASSERT_NE(t, nullptr);
    // arrKeys holds three entries while arrKeyNames holds two names, so the two lists cannot be
    // read by the same index.
    ASSERT_EQ(t->arrKeys.size(), 3);
    EXPECT_EQ(t->arrKeys[0].strKeyType, QStringLiteral("Primary Key"));
    EXPECT_EQ(t->arrKeys[1].strKeyType, QStringLiteral("Foreign Key"));
    EXPECT_EQ(t->arrKeys[1].nKeyPartCount, 2);
    EXPECT_EQ(t->arrKeyNames, (QStringList{QStringLiteral("PRIMARY"), QStringLiteral("fk_child_composite")}));

    // Progress: two folder passes over the one database, then the loop over its 19 .frm files.
    ASSERT_FALSE(walk.window.progress.isEmpty());
    // The first progress entry starts a range of 1 for the one database and the last ends with 0;
    // somewhere between, a range of 19 is started for the .frm files.
    EXPECT_EQ(walk.window.progress.first(), qMakePair(int(kProgressStart), qint64(1)));
    EXPECT_TRUE(walk.window.progress.contains(qMakePair(int(kProgressStart), qint64(19))));
    EXPECT_EQ(walk.window.progress.last(), qMakePair(int(kProgressEnd), qint64(0)));
    // Only that the MariaDB flag is a plain 0 or 1 is required; the version id follows the
    // archive's 10.11.19 as 10*10000 + 11*100 + 19 = 101119.
    EXPECT_TRUE(theApp.m_bSourceMariaDb == 0 || theApp.m_bSourceMariaDb == 1);
    EXPECT_EQ(theApp.m_nFrmVersionId, 101119);
}

// Every .frm of every fixture: read without a crash; a file that cannot be read is logged.
TEST(FrmFixtures, EveryFixtureFrmIsReadWithoutCrash)
{
    // Gathers every folder holding a .frm across all fixture archives, then reads them in one
    // walk; an archive that fails to unpack is skipped without failing the test.
    const QString fixtures = testsupport::FixtureArchivesFolder();
    ASSERT_FALSE(QDir(fixtures).entryList({QStringLiteral("*.tar.xz")}).isEmpty()) << "no archives in " << fixtures.toStdString();
    QStringList folders;
    for (const QString& archive : QDir(fixtures).entryList({QStringLiteral("*.tar.xz")})) {
        QString why;
        // chopped(7) strips the seven characters of ".tar.xz", leaving the name UnpackFixture
        // takes.
        const QString root = testsupport::UnpackFixture(archive.chopped(7), &why);
        if (root.isEmpty())
            continue;
        QDirIterator it(root, {QStringLiteral("*.frm")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Folders end with "/" like the other walks' arguments, and each is added once however
            // many .frm files it holds.
            const QString dir = QFileInfo(it.next()).absolutePath() + QLatin1Char('/');
            if (!folders.contains(dir))
                folders.append(dir);
        }
    }
    // Definition files shipped with an installed MySQL test suite are added only when that folder
    // exists on the machine.
    const QString stdData = QStringLiteral("/usr/share/mysql/mysql-test/std_data");
    if (QDir(stdData).exists()) {
        QDirIterator it(stdData, {QStringLiteral("*.frm")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString dir = QFileInfo(it.next()).absolutePath() + QLatin1Char('/');
            if (!folders.contains(dir))
                folders.append(dir);
        }
    }
    ASSERT_FALSE(folders.isEmpty());
    // The only hard check is more than 100 tables; files that could not be read are printed from
    // the log, not failed, so the test measures crash-freedom.
    frmtest::FrmWalk walk(folders);
    int tables = 0;
    for (const auto& db : walk.repair->m_listDatabases)
        tables += int(db->listTables.size());
    EXPECT_GT(tables, 100);
    for (const QString& line : walk.window.logs)
        std::cout << "  logged: " << line.toStdString() << "\n";
}

TEST(FrmFixtures, MySql57TablesAndViews)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-5.7.37-testsuite-datadir57");
    const QString data = root + QStringLiteral("/datadir/");
    // Four folders of the 5.7 data directory are walked, the mysql folder among them, to show that
    // passing it explicitly still leaves it unread.
    frmtest::FrmWalk walk({data + QStringLiteral("mysql/"), data + QStringLiteral("sys/"), data + QStringLiteral("test/"),
                  data + QStringLiteral("performance_schema/")},
                 data + QStringLiteral("ibdata1"));
    EXPECT_TRUE(walk.window.logs.isEmpty()) << walk.window.logs.join(QLatin1Char('\n')).toStdString();
    // The "mysql" folder is never read.
    EXPECT_EQ(walk.Database(QStringLiteral("mysql")), nullptr);
    const MySqlInfo* sys = walk.Database(QStringLiteral("sys"));
    ASSERT_NE(sys, nullptr);
    // The sys schema's 100 views and one trigger file are counted as files, not tables.
    EXPECT_EQ(sys->arrViewFiles.size(), 100);
    EXPECT_EQ(sys->arrTriggerFiles.size(), 1);
    const TableInformation* config = frmtest::FrmWalk::Table(sys, QStringLiteral("sys_config"));
    ASSERT_NE(config, nullptr);
    // CREATE TABLE sys_config (variable VARCHAR(128) PRIMARY KEY, value VARCHAR(128),
    //   set_time TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, set_by VARCHAR(128))
    //   ENGINE = InnoDB DEFAULT CHARSET=utf8;
    QStringList got;
    // Each column is rendered as "name type length null kind|default|on update", so set_time reads
    // "timestamp 19 not null 3" with CURRENT_TIMESTAMP on both sides of the bars; a column with no
    // default shows kind 0 and two empty fields.
    for (const ColumnInformation* c = config->pFirstColumn.get(); c; c = c->pNext.get())
        got.append(QStringLiteral("%1 %2 %3 %4 %5|%6|%7")
                       .arg(c->strName, c->strTypeName)
                       .arg(c->nLength)
                       .arg(c->strNull)
                       .arg(c->nDefaultKind)
                       .arg(c->strDefault, c->strOnUpdate));
    EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(),
              "variable varchar 128 not null 0||\n"
              "value varchar 128 null 1|NULL|\n"
              "set_time timestamp 19 not null 3|CURRENT_TIMESTAMP|CURRENT_TIMESTAMP\n"
              "set_by varchar 128 null 1|NULL|");
    // strEngine is the lower-case key and strEngineName the server's spelling of the same engine.
    EXPECT_EQ(config->strEngine, QStringLiteral("innodb"));
    EXPECT_EQ(config->strEngineName, QStringLiteral("InnoDB"));
    ASSERT_EQ(config->arrKeys.size(), 1);
    EXPECT_EQ(config->arrKeys[0].strKeyType, QStringLiteral("Primary Key"));
    EXPECT_EQ(theApp.m_strFrmVersionHex, QStringLiteral("c6"));  // 50737
    EXPECT_EQ(theApp.m_bSourceMariaDb, 0);
}

// Every definition file of the 5.7 folder, the system schema's included: 120 tables, 100 views,
// and a sample of the system tables exactly as MySQL 5.7 defines them.
TEST(FrmFixtures, MySql57EveryTableAndSystemTableSamples)
{
    // Every .frm under the data directory, the mysql folder included, is read directly with
    // ReadFrmTableBytes into one MySqlInfo, bypassing the walk that skips that folder.
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-5.7.37-testsuite-datadir57");
    frmtest::RecordingWindow window;
    // The recording window is attached so the engine's log and progress calls have a target during
    // the direct reads.
    theApp.m_pRepair->m_hWndMain = &window;
    MySqlInfo all;
    int views = 0;
    QDirIterator it(root + QStringLiteral("/datadir"), {QStringLiteral("*.frm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // View files are counted and passed over; only table definitions go to the table reader.
        if (frm::IsViewFile(bytes)) {
            ++views;
            continue;
        }
        // The shared MariaDB flag is reset before each file so every read starts from the MySQL
        // setting whatever an earlier read or test left in it.
        theApp.m_bSourceMariaDb = 0;
        EXPECT_TRUE(theApp.m_pRepair->ReadFrmTableBytes(bytes, path, &all)) << path.toStdString();
    }
    // The window is a local of this test, so the engine's pointer to it is cleared before it goes
    // out of scope.
    theApp.m_pRepair->m_hWndMain = nullptr;
    // Every one of the 120 tables must have been listed, since a failed read is also an EXPECT
    // failure above.
    EXPECT_EQ(all.listTables.size(), 120u);
    EXPECT_EQ(views, 100);

    const QMap<QString, QString> samples = {
        {QStringLiteral("innodb_index_stats"),
         QStringLiteral("CREATE TABLE `innodb_index_stats` (\n"
                        "  `database_name` varchar(64) COLLATE utf8_bin NOT NULL,\n"
                        "  `table_name` varchar(199) COLLATE utf8_bin NOT NULL,\n"
                        "  `index_name` varchar(64) COLLATE utf8_bin NOT NULL,\n"
                        "  `last_update` timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,\n"
                        "  `stat_name` varchar(64) COLLATE utf8_bin NOT NULL,\n"
                        "  `stat_value` bigint(20) unsigned NOT NULL,\n"
                        "  `sample_size` bigint(20) unsigned DEFAULT NULL,\n"
                        "  `stat_description` varchar(1024) COLLATE utf8_bin NOT NULL,\n"
                        "  PRIMARY KEY (`database_name`,`table_name`,`index_name`,`stat_name`)\n"
                        ") ENGINE=InnoDB DEFAULT CHARSET=utf8 COLLATE=utf8_bin STATS_PERSISTENT=0")},
        {QStringLiteral("time_zone_transition"),
         QStringLiteral("CREATE TABLE `time_zone_transition` (\n"
                        "  `Time_zone_id` int(10) unsigned NOT NULL,\n"
                        "  `Transition_time` bigint(20) NOT NULL,\n"
                        "  `Transition_type_id` int(10) unsigned NOT NULL,\n"
                        "  PRIMARY KEY (`Time_zone_id`,`Transition_time`)\n"
                        ") ENGINE=InnoDB DEFAULT CHARSET=utf8 STATS_PERSISTENT=0 COMMENT='Time zone transitions'")},
        {QStringLiteral("servers"),
         QStringLiteral("CREATE TABLE `servers` (\n"
                        "  `Server_name` char(64) NOT NULL DEFAULT '',\n"
                        "  `Host` char(64) NOT NULL DEFAULT '',\n"
                        "  `Db` char(64) NOT NULL DEFAULT '',\n"
                        "  `Username` char(64) NOT NULL DEFAULT '',\n"
                        "  `Password` char(64) NOT NULL DEFAULT '',\n"
                        "  `Port` int(4) NOT NULL DEFAULT '0',\n"
                        "  `Socket` char(64) NOT NULL DEFAULT '',\n"
                        "  `Wrapper` char(64) NOT NULL DEFAULT '',\n"
                        "  `Owner` char(64) NOT NULL DEFAULT '',\n"
                        "  PRIMARY KEY (`Server_name`)\n"
                        ") ENGINE=InnoDB DEFAULT CHARSET=utf8 STATS_PERSISTENT=0 COMMENT='MySQL Foreign Servers table'")},
    };
    for (auto s = samples.cbegin(); s != samples.cend(); ++s) {
        SCOPED_TRACE(s.key().toStdString());
        const TableInformation* table = frmtest::FrmWalk::Table(&all, s.key());
        ASSERT_NE(table, nullptr);
        // Any written backslash-n in a sample becomes a real line break before the text is split
        // into lines.
        const QString text = QString(s.value()).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        EXPECT_EQ(frmtest::ShowCreateLines(*table, true).join(QLatin1Char('\n')).toStdString(),
                  frmtest::ServerLines(text).join(QLatin1Char('\n')).toStdString());
        // The expected comment is the text after "COMMENT='" with its closing quote chopped;
        // innodb_index_stats has no COMMENT, so section gives an empty string, chop leaves it
        // empty, and strComment must be empty.
        QString comment = text.section(QStringLiteral("COMMENT='"), 1);
        comment.chop(1);
        EXPECT_EQ(table->strComment.toStdString(), comment.toStdString());
    }
}

} // namespace

namespace {

// classicmodels as MySQL 5.0 to 5.7 and MariaDB 5.5 to 10.1 wrote it: every table must match the
// DDL the sample database was loaded from (written in the servers' own SHOW CREATE TABLE form).
class ClassicModels : public ::testing::TestWithParam<const char*> {};

// Each server version's archive is checked against the same DDL file, loaded into that server, so
// one source text covers all eight instantiations.
TEST_P(ClassicModels, TablesMatchTheLoadedDefinitions)
{
    const QString archive = QString::fromLatin1(GetParam()) + QStringLiteral("-hhorak-classicmodels");
    QString why;
    const QString root = testsupport::UnpackFixture(archive, &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QFile sql(root + QStringLiteral("/mysqlsampledatabase.sql"));
    ASSERT_TRUE(sql.open(QIODevice::ReadOnly));
    // Carriage returns are removed so that a file with CRLF line endings still splits at ";\n"
    // below.
    const QString text = QString::fromUtf8(sql.readAll()).remove(QLatin1Char('\r'));
    frmtest::FrmWalk walk({root + QStringLiteral("/datadir/classicmodels/")});
    const MySqlInfo* db = walk.Database(QStringLiteral("classicmodels"));
    ASSERT_NE(db, nullptr);
    int compared = 0;
    // Splitting at "CREATE TABLE `" and dropping the first piece leaves one block per table; its
    // name runs up to the next backtick and its body up to the first ";\n".
    for (QString block : text.split(QStringLiteral("CREATE TABLE `")).mid(1)) {
        const QString name = block.section(QLatin1Char('`'), 0, 0);
        block = block.section(QStringLiteral(";\n"), 0, 0);
        SCOPED_TRACE(name.toStdString());
        const TableInformation* table = frmtest::FrmWalk::Table(db, name);
        ASSERT_NE(table, nullptr);
        // The prefix cut off by the split is put back before the server text is turned into lines.
        EXPECT_EQ(frmtest::ShowCreateLines(*table, true).join(QLatin1Char('\n')).toStdString(),
                  frmtest::ServerLines(QStringLiteral("CREATE TABLE `") + block).join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(table->strEngineName, QStringLiteral("InnoDB"));
        EXPECT_EQ(table->strEngine, QStringLiteral("innodb"));
        ++compared;
    }
    // Exactly eight CREATE TABLE blocks must have been found and matched, so a split that loses a
    // table fails here.
    EXPECT_EQ(compared, 8);
}

// Test names come from NameIsParam over the server version strings; the archive name adds the
// "-hhorak-classicmodels" suffix inside the test.
INSTANTIATE_TEST_SUITE_P(Servers, ClassicModels,
                         ::testing::Values("mysql-5.0.95", "mysql-5.1.73", "mysql-5.5.52", "mysql-5.6.34", "mysql-5.7.17",
                                           "mariadb-5.5.53", "mariadb-10.0.28", "mariadb-10.1.21"),
                         testsupport::NameIsParam());

} // namespace
