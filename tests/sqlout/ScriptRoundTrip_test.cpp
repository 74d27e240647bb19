// The whole road of an SQL script save, as the save job drives it: a real MariaDB server writes a
// data folder from known SQL, the engine reads the folder and saves every database as script
// files, a second fresh server loads them, and every table, row, view, trigger and foreign key
// must be the same as on the first server.

#if __has_include("tests/support/MariaDbServer.h")

#include "RoundTripSchema.h"
#include "ScriptTestSupport.h"

#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/ScriptSave.h"
#include "tests/support/QtPrint.h"
#include "tests/support/MariaDbServer.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

using namespace scripttest;

namespace {

// The engine's main window while a test runs: it records the log and is let go at the end.
struct EngineWindow : RecordingWindow {
    EngineWindow() { theApp.m_pRepair->m_hWndMain = this; }
    ~EngineWindow() { theApp.m_pRepair->m_hWndMain = nullptr; }
};

// The repair job: list the data folder, tick the databases, read their definitions.
void ReadDataFolder(MySqlRepair& repair, const QString& dataDir, const QStringList& databases)
{
    theApp.m_bStopRequested = 0;
    theApp.m_bFolderMode = 1;
    theApp.m_strDataFolder = dataDir + QLatin1Char('/');
    theApp.m_strIbdataPath = dataDir + QStringLiteral("/ibdata1");
    theApp.m_nServerKind = 5;
    repair.ResetRecoveredData();
    repair.ListDatabaseFolders();
    theApp.m_arrSelectedDatabases.clear();
    for (const QString& db : databases)
        theApp.m_arrSelectedDatabases << theApp.m_strDataFolder + EncodeMySqlFileName(db) + QLatin1Char('/');
    repair.ReadFrmDefinitions();
}

TEST(ScriptRoundTripTest, SavedScriptsRebuildTheDatabases)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ServerState before;
    ASSERT_TRUE(WriteRoundTripSchema(original, before, why)) << why.toStdString();

    MySqlRepair& repair = *theApp.m_pRepair;
    EngineWindow window;
    ReadDataFolder(repair, original.DataDir(), kRoundTripDatabases);
    qsizetype tablesRead = 0;
    for (const auto& db : repair.m_listDatabases)
        tablesRead += qsizetype(db->listTables.size());
    ASSERT_GT(tablesRead, 0) << "the definitions reader found no table\n" << window.logs.join(QLatin1Char('\n')).toStdString();

    // The save job, target 5: one folder per database under "Recovered_Script" and the time stamp.
    const QDateTime now = QDateTime::currentDateTime();
    theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script")
        + now.toString(QStringLiteral("MM-dd-yyyy 'at' HH.mm.ss.zzz")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(theApp.m_strDestFolder));
    EXPECT_EQ(testsupport::SaveAllAsScripts(repair, theApp.m_strDestFolder), 0) << window.logs.join(QLatin1Char('\n')).toStdString();

    // Both row readers wrote rows: the databases hold rows in InnoDB and in MyISAM tables.
    QStringList tableFiles;
    QStringList sideFiles[3];
    const char* sideKinds[3] = {"_foreignkey.sql", "_views.sql", "_trigger.sql"};
    for (const QString& folder : QDir(theApp.m_strDestFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString dir = theApp.m_strDestFolder + folder + QLatin1Char('/');
        for (const QString& file : QDir(dir).entryList(QDir::Files, QDir::Name)) {
            bool side = false;
            for (int k = 0; k < 3; ++k)
                if (file == folder + QLatin1String(sideKinds[k])) {
                    sideFiles[k] << dir + file;
                    side = true;
                }
            if (!side)
                tableFiles << dir + file;
        }
    }
    bool innodbRows = false;
    bool myisamRows = false;
    for (const QString& file : tableFiles) {
        const QString text = ReadText(file);
        if (text.contains(QLatin1String("\ninsert into"), Qt::CaseInsensitive) || text.startsWith(QLatin1String("insert into"), Qt::CaseInsensitive)) {
            (text.contains(QLatin1String("ENGINE=MyISAM")) ? myisamRows : innodbRows) = true;
        }
    }
    ASSERT_TRUE(innodbRows && myisamRows) << "a row reader wrote no row: InnoDB " << (innodbRows ? "yes" : "no")
                                          << ", MyISAM " << (myisamRows ? "yes" : "no");

    // A fresh server loads the table files, then the foreign keys, views and triggers.
    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    for (const QString& file : tableFiles)
        ASSERT_TRUE(restored.LoadFile(file, &why)) << file.toStdString() << ": " << why.toStdString();
    for (const QStringList& files : sideFiles)
        for (const QString& file : files)
            ASSERT_TRUE(restored.LoadFile(file, &why)) << file.toStdString() << ": " << why.toStdString();

    const ServerState after = Record(restored);
    ExpectSameState(after, before);
}

// A script save of a MySQL 5.x or MariaDB folder into a fresh destination folder.
void PrepareSideFileSave(MySqlRepair& repair, RecordingWindow& window)
{
    repair.m_hWndMain = &window;
    theApp.m_nServerKind = 5;
    theApp.m_bStopRequested = 0;
    theApp.m_nSaveTarget = kSaveScript;
    theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script");
    QDir().mkpath(theApp.m_strDestFolder);
}

// The side files alone, from the view and trigger files a real server wrote and the foreign keys
// as the dictionary reader gives them: loaded into a server that holds the same tables, they give
// the same views, triggers and foreign keys.
TEST(ScriptRoundTripTest, SideFilesRebuildViewsTriggersAndForeignKeys)
{
    const char* tables = R"SQL(
CREATE DATABASE rt_ref;
CREATE TABLE rt_ref.country (code CHAR(2) NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE DATABASE `rt odd-db.x`;
USE `rt odd-db.x`;
CREATE TABLE `pa rent` (a INT NOT NULL, `b``q` VARCHAR(10) NOT NULL, country CHAR(2) DEFAULT NULL, PRIMARY KEY (a, `b``q`), KEY kc (country)) ENGINE=InnoDB;
CREATE TABLE child (id INT NOT NULL PRIMARY KEY, pa INT DEFAULT NULL, pb VARCHAR(10) DEFAULT NULL, note VARCHAR(50) DEFAULT NULL, KEY k_parent (pa, pb)) ENGINE=InnoDB;
)SQL";
    const char* objects = R"SQL(
USE `rt odd-db.x`;
ALTER TABLE `pa rent` ADD CONSTRAINT fk_country FOREIGN KEY (country) REFERENCES rt_ref.country (code) ON DELETE SET NULL ON UPDATE CASCADE;
ALTER TABLE child ADD CONSTRAINT `fk pa-rent` FOREIGN KEY (pa, pb) REFERENCES `pa rent` (a, `b``q`) ON DELETE CASCADE;
CREATE TRIGGER child_bi BEFORE INSERT ON child FOR EACH ROW SET NEW.note = CONCAT(IFNULL(NEW.note, ''), '\\n;''$$');
DELIMITER ;;
CREATE DEFINER=`app`@`%` TRIGGER child_au AFTER UPDATE ON child FOR EACH ROW
BEGIN
  -- a comment with CREATE and sql_mode in it
  IF NEW.note <> OLD.note THEN
    UPDATE `pa rent` SET `b``q` = `b``q` WHERE a = NEW.pa;
  END IF;
END;;
DELIMITER ;
CREATE TRIGGER child_bi2 BEFORE INSERT ON child FOR EACH ROW FOLLOWS child_bi SET NEW.id = NEW.id + 0;
DELIMITER //
CREATE TRIGGER child_ad AFTER DELETE ON child FOR EACH ROW outer_block: BEGIN
  DECLARE i INT DEFAULT 0;
  DECLARE CONTINUE HANDLER FOR SQLSTATE '23000', NOT FOUND BEGIN SET @h = 'END; END IF;'; END;
  inner_loop: LOOP
    SET i = i + 1, @s = CONCAT(@s, ';', "END;", CASE WHEN i > 1 THEN 'x' ELSE 'y' END);
    IF i > 3 THEN LEAVE inner_loop; ELSEIF i = 2 THEN BEGIN SET @e = OLD.note; END; END IF;
  END LOOP inner_loop;
  CASE i WHEN 4 THEN SET @c = /* ; */ 1; ELSE BEGIN END; END CASE;
END outer_block //
DELIMITER ;
CREATE DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v pa;rent` AS SELECT a, `b``q`, 'x;y\\z' AS lit FROM `pa rent` WHERE a > 1;
CREATE ALGORITHM=MERGE DEFINER=`app`@`%` SQL SECURITY INVOKER VIEW v_child AS SELECT id, note FROM child WHERE id < 100 WITH CASCADED CHECK OPTION;
CREATE ALGORITHM=TEMPTABLE VIEW `v_ü` AS SELECT 'ü' AS `ö`;
CREATE VIEW a_first AS SELECT lit FROM `v pa;rent`;
SET SESSION sql_mode='PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION';
CREATE TRIGGER child_bu BEFORE UPDATE ON child FOR EACH ROW SET NEW.note = NEW.note || 'x';
SET SESSION sql_mode=DEFAULT;
)SQL";
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QString::fromUtf8(tables) + QString::fromUtf8(objects), &why)) << why.toStdString();
    const ServerState before = Record(original);
    ASSERT_EQ(before.views.size(), 4);
    ASSERT_EQ(before.triggers.size(), 5);
    ASSERT_EQ(before.foreignKeys.size(), 2);
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    MySqlRepair repair;
    RecordingWindow window;
    PrepareSideFileSave(repair, window);
    MySqlInfo db;
    db.strName = EncodeMySqlFileName(QStringLiteral("rt odd-db.x"));
    const QString folder = original.DataDir() + QLatin1Char('/') + db.strName;
    // The save holds the database's tables, which the views and triggers are of; stand-ins, since
    // their own files are not what is loaded here.
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.frm")}, QDir::Files, QDir::Name)) {
        QFile f(folder + QLatin1Char('/') + file);
        if (f.open(QIODevice::ReadOnly) && f.read(9) == "TYPE=VIEW")
            db.arrViewFiles << f.fileName();
        else
            AddColumn(*AddTable(db, QFileInfo(file).completeBaseName(), "none"), {"a", "int", 11});
    }
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.TRG")}, QDir::Files, QDir::Name))
        db.arrTriggerFiles << folder + QLatin1Char('/') + file;
    ASSERT_EQ(db.arrViewFiles.size(), 4);
    theApp.m_bSourceMariaDb = 1;
    auto key = [&](const char* name, const char* table, const char* refDb, const char* refTable, const QStringList& cols,
                   const QStringList& refCols, const char* onDelete, const char* onUpdate) {
        FKeyTempInformation fk;
        fk.strConstraintName = QString::fromUtf8(name);
        fk.strDatabaseName = db.strName;
        fk.strTableName = EncodeMySqlFileName(QString::fromUtf8(table));
        fk.strRefDatabaseName = EncodeMySqlFileName(QString::fromUtf8(refDb));
        fk.strRefTableName = EncodeMySqlFileName(QString::fromUtf8(refTable));
        fk.strColumns = cols.join(QLatin1Char(','));
        fk.strRefColumns = refCols.join(QLatin1Char(','));
        fk.arrColumns = cols;
        fk.arrRefColumns = refCols;
        fk.strOnDelete = QString::fromUtf8(onDelete);
        fk.strOnUpdate = QString::fromUtf8(onUpdate);
        repair.m_arrForeignKeys.append(fk);
    };
    key("fk_country", "pa rent", "rt_ref", "country", {QStringLiteral("country")}, {QStringLiteral("code")},
        "ON DELETE SET NULL", "ON UPDATE CASCADE");
    key("fk pa-rent", "child", "rt odd-db.x", "pa rent", {QStringLiteral("pa"), QStringLiteral("pb")},
        {QStringLiteral("a"), QStringLiteral("b`q")}, "ON DELETE CASCADE", "");
    repair.m_strCurrentDatabase = db.strName;
    repair.SaveDatabaseAsScript(&db);
    EXPECT_EQ(repair.m_nScriptFailures, 0) << window.logs.join(QLatin1Char('\n')).toStdString();

    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    ASSERT_TRUE(restored.Exec(QString::fromUtf8(tables), &why)) << why.toStdString();
    // Folder and files are named by the database's own name.
    const QString out = theApp.m_strDestFolder + QStringLiteral("/rt odd-db.x/rt odd-db.x");
    for (const char* kind : {"_foreignkey.sql", "_views.sql", "_trigger.sql"})
        ASSERT_TRUE(restored.LoadFile(out + QLatin1String(kind), &why)) << kind << ": " << why.toStdString();
    const ServerState after = Record(restored);
    EXPECT_EQ(after.views, before.views);
    EXPECT_EQ(after.triggers, before.triggers);
    EXPECT_EQ(after.foreignKeys, before.foreignKeys);
    EXPECT_EQ(after.tables, before.tables);
}

// A trigger file whose statements run on past their bodies, as a damaged or crafted folder may
// hold: loading the saved script gives the triggers and nothing else.
TEST(ScriptRoundTripTest, TextAfterATriggersBodyNeverRuns)
{
    const QString data = testsupport::FreshWorkFolder(QStringLiteral("crafted"));
    const QString trg = data + QStringLiteral("/t.TRG");
    ASSERT_TRUE(testsupport::WriteFile(
        trg, "TYPE=TRIGGERS\n"
             "triggers='CREATE DEFINER=`root`@`localhost` TRIGGER tr_set BEFORE INSERT ON t FOR EACH ROW SET @x = 1; "
             "CREATE DATABASE x' 'CREATE DEFINER=`root`@`localhost` TRIGGER tr_block AFTER INSERT ON t FOR EACH ROW "
             "BEGIN IF NEW.a > 0 THEN SET @y = \\';\\'; END IF; END; DROP TABLE t'\n"
             "sql_modes=1411383296 1411383296\n"
             "definers='root@localhost' 'root@localhost'\n"));
    MySqlRepair repair;
    RecordingWindow window;
    PrepareSideFileSave(repair, window);
    theApp.m_bSourceMariaDb = 1;
    MySqlInfo db;
    db.strName = QStringLiteral("crafted");
    AddColumn(*AddTable(db, QStringLiteral("t"), "none"), {"a", "int", 11});
    db.arrTriggerFiles << trg;
    repair.m_strCurrentDatabase = db.strName;
    repair.SaveDatabaseAsScript(&db);
    EXPECT_EQ(repair.m_nScriptFailures, 2);
    EXPECT_EQ(window.logs.filter(QStringLiteral("the text after its body left out")).size(), 2)
        << window.logs.join(QLatin1Char('\n')).toStdString();

    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE crafted; CREATE TABLE crafted.t (a INT)"), &why)) << why.toStdString();
    const QStringList databases = server.Databases();
    ASSERT_TRUE(server.LoadFile(theApp.m_strDestFolder + QStringLiteral("/crafted/crafted_trigger.sql"), &why)) << why.toStdString();
    EXPECT_EQ(server.Databases(), databases);
    EXPECT_EQ(server.Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'crafted'")),
              QStringLiteral("t\n"));
    EXPECT_EQ(server.Query(QStringLiteral("SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS "
                                          "WHERE TRIGGER_SCHEMA = 'crafted' ORDER BY 1")),
              QStringLiteral("tr_block\tBEGIN IF NEW.a > 0 THEN SET @y = ';'; END IF; END\ntr_set\tSET @x = 1\n"));
}

// A server refuses a table whose default takes from a sequence it does not hold, and a table's file
// may sort before the sequence's (shop_orders, shop_s1) or lie in a database that loads first
// (ashop): loaded in the stated order, every sequence comes first, each table takes its rows, and
// a row given its default takes the value the source's sequence would have given next. A MyISAM
// table's rows go in under a lock of the table, which the server refuses for a table whose default
// opens a sequence: every such table, of either engine, in its sequence's database or another,
// holds all its rows.
TEST(ScriptRoundTripTest, SequencesLoadBeforeTheTablesWhoseDefaultsTakeFromThem)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    QString sql = QStringLiteral("CREATE DATABASE shop; CREATE DATABASE ashop; USE shop; CREATE SEQUENCE s1 START WITH 10 NOCACHE;");
    QStringList tables{QStringLiteral("shop.s1")};
    for (const char* engine : {"InnoDB", "MyISAM"}) {
        sql += QStringLiteral("CREATE TABLE shop.orders_%1 (id INT DEFAULT nextval(`shop`.`s1`), x INT, KEY (x)) ENGINE=%1;"
                              "INSERT INTO shop.orders_%1 (x) VALUES (1), (2);"
                              "CREATE TABLE ashop.t_%1 (id INT DEFAULT NEXT VALUE FOR shop.s1, x INT, KEY (x)) ENGINE=%1;"
                              "INSERT INTO ashop.t_%1 (x) VALUES (3), (4), (5);")
                   .arg(QLatin1String(engine));
        tables << QStringLiteral("shop.orders_%1").arg(QLatin1String(engine)) << QStringLiteral("ashop.t_%1").arg(QLatin1String(engine));
    }
    ASSERT_TRUE(original.Exec(sql, &why)) << why.toStdString();
    QStringList rows;
    for (const QString& table : tables)
        rows << original.Query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
    const QString next = original.Query(QStringLiteral("SELECT next_not_cached_value FROM shop.s1"));
    ASSERT_EQ(next, QStringLiteral("20\n"));
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    MySqlRepair& repair = *theApp.m_pRepair;
    EngineWindow window;
    ReadDataFolder(repair, original.DataDir(), {QStringLiteral("ashop"), QStringLiteral("shop")});
    const QString saved = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script/");
    ASSERT_TRUE(QDir().mkpath(saved));
    EXPECT_EQ(testsupport::SaveAllAsScripts(repair, saved), 0) << window.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(saved + QStringLiteral("shop")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("shop_orders_InnoDB.sql"), QStringLiteral("shop_orders_MyISAM.sql"),
                           QStringLiteral("shop_s1_sequence.sql")}));
    for (const MySqlInfo* database : std::as_const(repair.m_listSelected))
        for (const auto& table : database->listTables)
            EXPECT_EQ(table->nSaveOutcome, TableOutcome::Whole) << table->strName.toStdString();

    testsupport::MariaDbServer restored;
    ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
    testsupport::LoadScripts(restored, saved);
    for (qsizetype i = 0; i < tables.size(); ++i)
        EXPECT_EQ(restored.Query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(tables[i])), rows[i]) << tables[i].toStdString();
    ASSERT_TRUE(restored.Exec(QStringLiteral("INSERT INTO ashop.t_MyISAM (x) VALUES (6)"), &why)) << why.toStdString();
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT id FROM ashop.t_MyISAM WHERE x = 6")), next);
}

// A text default is a column's stored bytes: where the server would write its text back into the
// set as other bytes (sjis's backslash, cp932's NEC forms), the
// restored column still fills a new row with the bytes the source's did.
TEST(ScriptRoundTripTest, TextDefaultsFillNewRowsWithTheSourcesBytes)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE d; CREATE TABLE d.t (i INT,"
                                             " s VARCHAR(8) CHARACTER SET sjis DEFAULT _sjis X'5C835C',"
                                             " c CHAR(4) CHARACTER SET cp932 DEFAULT _cp932 X'8790',"
                                             " u VARCHAR(8) CHARACTER SET sjis DEFAULT _sjis X'835C');"
                                             "INSERT INTO d.t (i) VALUES (1);"),
                              &why))
        << why.toStdString();
    const QString select = QStringLiteral("SELECT i, HEX(s), HEX(c), HEX(u) FROM d.t ORDER BY i");
    ASSERT_EQ(original.Query(select), QStringLiteral("1\t5C835C\t8790\t835C\n"));
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    MySqlRepair& repair = *theApp.m_pRepair;
    EngineWindow window;
    ReadDataFolder(repair, original.DataDir(), {QStringLiteral("d")});
    const QString saved = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script/");
    ASSERT_TRUE(QDir().mkpath(saved));
    EXPECT_EQ(testsupport::SaveAllAsScripts(repair, saved), 0) << window.logs.join(QLatin1Char('\n')).toStdString();

    testsupport::MariaDbServer restored;
    ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
    testsupport::LoadScripts(restored, saved);
    ASSERT_TRUE(restored.Exec(QStringLiteral("INSERT INTO d.t (i) VALUES (2)"), &why)) << why.toStdString();
    EXPECT_EQ(restored.Query(select), QStringLiteral("1\t5C835C\t8790\t835C\n2\t5C835C\t8790\t835C\n"));
}

// A row whose statement is longer than a server takes by default: the statement is written whole
// and exact, a piece at a time, and the script and the log name the packet limit it needs.
TEST(ScriptRoundTripTest, ALongRowIsWrittenWholeAndNamesThePacketItNeeds)
{
    constexpr int kBlobPairs = 17 * 1024 * 1024;  // 34 MiB of 00 FF: a literal of 68 MiB
    constexpr int kTextChars = 300 * 1024;
    testsupport::MariaDbServer original({QStringLiteral("--max-allowed-packet=256M")});
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE big; CREATE TABLE big.t (id INT NOT NULL PRIMARY KEY, b LONGBLOB, "
                                             "c LONGTEXT) ENGINE=MyISAM; INSERT INTO big.t VALUES (1, X'01', 'a'), "
                                             "(2, REPEAT(X'00FF', %1), REPEAT('''\U0001F600\u00e9ab', %2)), (3, NULL, 'c');")
                                  .arg(kBlobPairs)
                                  .arg(kTextChars),
                              &why))
        << why.toStdString();
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    MySqlRepair& repair = *theApp.m_pRepair;
    EngineWindow window;
    ReadDataFolder(repair, original.DataDir(), {QStringLiteral("big")});
    const QString dest = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script/");
    ASSERT_TRUE(QDir().mkpath(dest));
    EXPECT_EQ(testsupport::SaveAllAsScripts(repair, dest), 0) << window.logs.join(QLatin1Char('\n')).toStdString();

    QFile file(dest + QStringLiteral("big/big_t.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> rows;
    QByteArray comment;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith("insert into"))
            rows.append(line);
        else if (line.startsWith("-- The statement above"))
            comment = line;
    }
    ASSERT_EQ(rows.size(), 3);
    QByteArray text;
    for (int i = 0; i < kTextChars; ++i)
        text += "\\'\xF0\x9F\x98\x80\xC3\xA9" "ab";  // six UTF-16 units: pieces end inside a pair too
    const QByteArray expected = "insert into `t` (`id`, `b`, `c`) values(2 ,X'" + QByteArray("00FF").repeated(kBlobPairs) + "' ,'"
        + text + "');\n";
    EXPECT_EQ(rows[1].size(), expected.size());
    EXPECT_TRUE(rows[1] == expected);
    EXPECT_EQ(rows[2], "insert into `t` (`id`, `b`, `c`) values(3 ,null ,'c');\n");
    const QString needed = QStringLiteral("%1 bytes long").arg(expected.size());
    EXPECT_TRUE(comment.contains(needed.toUtf8() + ": it loads with max_allowed_packet=")) << comment.constData();
    EXPECT_EQ(window.logs.filter(QStringLiteral("a row's statement is %1 bytes long; it loads with max_allowed_packet=").arg(expected.size())).size(),
              1)
        << window.logs.join(QLatin1Char('\n')).toStdString();
}

} // namespace

#endif
