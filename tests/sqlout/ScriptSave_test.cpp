// The files of a database's script save: folder and names, opening and closing lines, side files
// and their deletion when empty, stop requests and files that cannot be created.

#include "ScriptTestSupport.h"

#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "sqlout/ScriptText.h"
#include "tests/support/Fixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace scripttest;

namespace {

class ScriptSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dest = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script_2026-12-12_19-00-00");
        QDir().mkpath(dest);
        theApp.m_strDestFolder = dest;
        theApp.m_nSaveTarget = kSaveScript;
        theApp.m_nServerKind = 5;
        theApp.m_bStopRequested = 0;
        theApp.m_arrPartitionedTables.clear();
        repair.m_hWndMain = &window;
        db.strName = QStringLiteral("my@002ddb");
    }
    void TearDown() override
    {
        theApp.m_bStopRequested = 0;
        if (theApp.m_fileScript.isOpen())
            theApp.m_fileScript.close();
    }
    TableInformation* SimpleTable(const QString& name, const char* engine = "none")
    {
        TableInformation* table = AddTable(db, name, engine);
        AddColumn(*table, {"id", "int", 11, 0, "", false, "0"});
        return table;
    }
    void Save()
    {
        repair.m_strCurrentDatabase = db.strName;
        repair.SaveDatabaseAsScript(&db);
    }
    QString Folder() const { return dest + QStringLiteral("/my-db"); }
    QStringList Files() const { return QDir(Folder()).entryList(QDir::Files, QDir::Name); }

    QString dest;
    RecordingWindow window;
    MySqlRepair repair;
    MySqlInfo db;
};

TEST_F(ScriptSaveTest, OneFilePerTableWithOpeningAndClosingLines)
{
    SimpleTable(QStringLiteral("a@0020b"));
    SimpleTable(QStringLiteral("c@002dd"));
    Save();
    // Database and table by their own names; no side file stays for a database without any.
    EXPECT_EQ(Files(), (QStringList{"my-db_a b.sql", "my-db_c-d.sql"}));
    QString text = ReadText(Folder() + QStringLiteral("/my-db_a b.sql"));
    // The table has no data file: no row of it was recovered, and the script says so first (after
    // the line that sets the client's character set) and takes nothing from a server that holds
    // the table.
    const QString clientLine = QLatin1String(scripttext::kClientCharsetLine);
    EXPECT_TRUE(text.startsWith(clientLine + QStringLiteral("-- NO ROWS: no row of table `a b` was recovered: "))) << text.left(300).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("DROP TABLE")));
    text.replace(QStringLiteral("CREATE TABLE IF NOT EXISTS `a b` ("), QStringLiteral("DROP TABLE IF EXISTS `a b`;\nCREATE TABLE `a b` ("));
    text = clientLine + text.mid(text.indexOf(QStringLiteral("\nSET @OLD_CHARACTER_SET_CLIENT")) + 1);
    EXPECT_TRUE(text.startsWith(scripttext::OpeningLines(QStringLiteral("my-db"))));
    EXPECT_TRUE(text.contains(QStringLiteral("SET NAMES utf8mb4;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("SET TIME_ZONE='+00:00';\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("CREATE  DATABASE IF NOT EXISTS\t`my-db` ;\n use\t`my-db` ;")));
    EXPECT_TRUE(text.contains(QStringLiteral("DROP TABLE IF EXISTS `a b`;\nCREATE TABLE `a b` (")));
    EXPECT_TRUE(text.endsWith(scripttext::ClosingLines()));
    EXPECT_EQ(repair.m_nScriptFailures, 0);
    EXPECT_TRUE(window.logs.contains(QStringLiteral("Saving Table: a b")));
    EXPECT_TRUE(window.logs.contains(QStringLiteral("Total records saved: 0")));
    EXPECT_TRUE(window.logs.contains(QString(62, QLatin1Char('-'))));
    EXPECT_EQ(window.saved, (QStringList{"a@0020b", "c@002dd"}));
    EXPECT_FALSE(theApp.m_fileScript.isOpen());
}

TEST_F(ScriptSaveTest, MessagesToTheWindowGrowWithTheTablesNotTheirSquare)
{
    constexpr int kTables = 60;
    for (int i = 0; i < kTables; ++i)
        SimpleTable(QStringLiteral("t%1").arg(i));
    Save();
    EXPECT_EQ(window.saved.size(), kTables);
    // A few messages per table (log lines, progress, saved); one per table for each table
    // saved would be 3,600.
    EXPECT_LT(window.messages.size(), 20 * kTables);
}

TEST_F(ScriptSaveTest, NamesStayInsideTheFolderAndApart)
{
    // "a/b" keeps the code of its "/", which no file name holds, and stays apart from "a_b";
    // "views" would take the views file's name; "..": never the parent folder.
    SimpleTable(QStringLiteral("a@002fb"));
    SimpleTable(QStringLiteral("a_b"));
    SimpleTable(QStringLiteral("views"));
    SimpleTable(QStringLiteral("@002e@002e"));
    SimpleTable(QString(60, QChar(0x65e5)));
    Save();
    const QStringList files = Files();
    EXPECT_EQ(files.size(), 5) << files.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("my-db_a@002fb.sql")));
    EXPECT_TRUE(files.contains(QStringLiteral("my-db_a_b.sql")));
    EXPECT_TRUE(files.contains(QStringLiteral("my-db_views_2.sql")) || files.contains(QStringLiteral("my-db_views.sql")));
    for (const QString& f : files) {
        EXPECT_LE(f.toUtf8().size(), 255);
        EXPECT_FALSE(f.contains(QLatin1Char('/')));
    }
    // Every table has its own file holding its own definition.
    int creates = 0;
    for (const QString& f : files)
        creates += ReadText(Folder() + QLatin1Char('/') + f).count(QStringLiteral("CREATE TABLE"));
    EXPECT_EQ(creates, 5);
    EXPECT_EQ(QDir(dest).entryList(QDir::Files).size(), 0);
}

TEST_F(ScriptSaveTest, TriggerWithoutViewKeepsOnlyTheTriggerFile)
{
    SimpleTable(QStringLiteral("t1"));
    const QString data = testsupport::FreshWorkFolder(QStringLiteral("data"));
    const QString trg = data + QStringLiteral("/t1.TRG");
    testsupport::WriteFile(trg, "TYPE=TRIGGERS\n"
                                "triggers='CREATE DEFINER=`root`@`localhost` TRIGGER tr1 BEFORE INSERT ON t1 FOR EACH ROW SET NEW.id = NEW.id + 1'\n"
                                "sql_modes=1411383296\n"
                                "definers='root@localhost'\n");
    db.arrTriggerFiles = {trg};
    theApp.m_bSourceMariaDb = 1;
    Save();
    EXPECT_EQ(Files(), (QStringList{"my-db_t1.sql", "my-db_trigger.sql"}));
    const QString text = ReadText(Folder() + QStringLiteral("/my-db_trigger.sql"));
    // A MariaDB folder's trigger, made by a block that shows a refusal and goes on.
    EXPECT_TRUE(text.contains(QStringLiteral("\ndelimiter $$\nBEGIN NOT ATOMIC DECLARE EXIT HANDLER FOR SQLEXCEPTION ")));
    // Its statement the hex of its client's bytes (a file that names no client's set holds UTF-8),
    // run under that set; the session is utf8mb4 again after it.
    EXPECT_TRUE(text.contains(QStringLiteral(" AS `trigger tr1 not created`; END;\nSET character_set_client = utf8, "
                                             "character_set_connection = utf8;\nSET SESSION SQL_MODE=1411383296;\nEXECUTE IMMEDIATE ")
                              + HexLiteral("CREATE DEFINER=`root`@`localhost` TRIGGER `tr1` BEFORE INSERT ON `t1` FOR EACH ROW SET NEW.id = NEW.id + 1")
                              + QStringLiteral(";\nEND $$\ndelimiter ;\nSET NAMES utf8mb4;")))
        << text.toStdString();
    EXPECT_TRUE(text.startsWith(scripttext::OpeningLines(QStringLiteral("my-db"))));
    EXPECT_TRUE(text.endsWith(scripttext::ClosingLines()));
}

TEST_F(ScriptSaveTest, TriggersOfTheDictionaryKeepOnlyTheirBodies)
{
    theApp.m_nServerKind = 8;
    TableInformation* t1 = SimpleTable(QStringLiteral("t1"));
    TRGVersion8Info tail;
    tail.strName = QStringLiteral("tr_tail");
    tail.strStatement = QStringLiteral(" BEFORE  INSERT ON t1 FOR EACH ROW SET NEW.id = 1; DROP TABLE t1");
    TRGVersion8Info open = tail;
    open.strName = QStringLiteral("tr_open");
    open.strStatement = QStringLiteral(" AFTER  INSERT ON t1 FOR EACH ROW BEGIN SET @a = 1; DROP TABLE t1;");
    db.listTriggers = {tail, open};
    Save();
    const QString text = ReadText(Folder() + QStringLiteral("/my-db_trigger.sql"));
    EXPECT_TRUE(text.contains(QStringLiteral("\ndelimiter $$\nCREATE TRIGGER `tr_tail` BEFORE INSERT ON `t1` FOR EACH ROW SET NEW.id = 1 $$\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("DROP"))) << text.toStdString();
    EXPECT_EQ(repair.m_nScriptFailures, 2);
    EXPECT_TRUE(window.logs.contains(QStringLiteral("Trigger of tr_tail: the text after its body left out")));
    EXPECT_TRUE(window.logs.contains(QStringLiteral("Trigger of tr_open left out: its body is not one statement (mysql.ibd)")))
        << window.logs.join(QLatin1Char('\n')).toStdString();
    // The table of the triggers is saved with a warning that names them.
    EXPECT_GE(t1->nSaveOutcome, TableOutcome::Damaged);
    EXPECT_TRUE(t1->arrSaveProblems.contains(QStringLiteral("the text after the body of trigger tr_tail left out")));
    EXPECT_TRUE(t1->arrSaveProblems.contains(QStringLiteral("trigger tr_open left out: its body is not one statement")));
}

// A name no server takes keeps the script from loading: the table is saved with a warning that
// says why, and the log names the file that holds it. A line break is a name a server takes.
TEST_F(ScriptSaveTest, NamesAServerRefusesAreWarningsWithTheirReason)
{
    const struct {
        QString name;
        const char* refused;  // nullptr: a name a server takes
    } cases[] = {
        {QString(64, QChar(0x65e5)), nullptr},
        {QString(65, QLatin1Char('a')), "is longer than 64 characters"},
        {QStringLiteral("trailing "), "ends in a space"},
        {QStringLiteral("line\nbreak"), nullptr},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), "holds a NUL"},
    };
    QList<TableInformation*> tables;
    for (const auto& c : cases)
        tables << SimpleTable(EncodeMySqlFileName(c.name));
    Save();
    const QStringList refused = window.logs.filter(QStringLiteral("a server cannot create a table of this name"));
    ASSERT_EQ(refused.size(), 3) << window.logs.join(QLatin1Char('\n')).toStdString();
    int line = 0;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(i);
        // The tables of no storage engine have no rows to read: that is their other reason.
        const QString problems = tables[i]->arrSaveProblems.join(QLatin1Char('\n'));
        if (!cases[i].refused) {
            EXPECT_FALSE(problems.contains(QStringLiteral("a server cannot"))) << problems.toStdString();
            continue;
        }
        const QString reason = QStringLiteral("a server cannot create a table of this name (it %1)").arg(QLatin1String(cases[i].refused));
        EXPECT_TRUE(tables[i]->arrSaveProblems.contains(reason)) << problems.toStdString();
        EXPECT_TRUE(refused[line].contains(reason)) << refused[line].toStdString();
        // The file named in the line is the one that holds the table.
        const QString file = refused[line++].section(QStringLiteral("; written to "), 1);
        EXPECT_TRUE(ReadText(file).contains(QStringLiteral("CREATE TABLE "))) << file.toStdString();
    }
    EXPECT_TRUE(refused[2].contains(QStringLiteral("`nul\\0x`")));
    EXPECT_EQ(repair.m_nScriptFailures, 0);
}

// A database name of 120 characters is no server's either: each of its tables says so.
TEST_F(ScriptSaveTest, ADatabaseNameAServerRefusesWarnsForEachTable)
{
    db.strName = QString(120, QLatin1Char('d'));
    TableInformation* first = SimpleTable(QStringLiteral("t1"), "innodb");
    TableInformation* second = SimpleTable(QStringLiteral("t2"), "innodb");
    Save();
    const QString reason = QStringLiteral("a server cannot create its database `%1` (the name is longer than 64 characters)")
                               .arg(QString(120, QLatin1Char('d')));
    for (TableInformation* table : {first, second})
        EXPECT_TRUE(table->arrSaveProblems.contains(reason)) << table->arrSaveProblems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window.logs.filter(reason).size(), 2) << window.logs.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ScriptSaveTest, ForeignKeysOfThisDatabaseOnlyQuotedWithTheirRules)
{
    SimpleTable(QStringLiteral("child"));
    FKeyTempInformation fk;
    fk.strConstraintName = QStringLiteral("fk_1");
    fk.strDatabaseName = db.strName;
    fk.strTableName = QStringLiteral("child");
    fk.strRefDatabaseName = QStringLiteral("other@0020db");
    fk.strRefTableName = QStringLiteral("par`ent");
    fk.strColumns = QStringLiteral("a,b");
    fk.strRefColumns = QStringLiteral("x,y");
    fk.arrColumns = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    fk.arrRefColumns = QStringList{QStringLiteral("x"), QStringLiteral("y")};
    fk.strOnDelete = QStringLiteral("ON DELETE CASCADE");
    fk.strOnUpdate = QStringLiteral("ON UPDATE SET NULL; DROP TABLE t");
    repair.m_arrForeignKeys.append(fk);
    FKeyTempInformation other = fk;
    other.strDatabaseName = QStringLiteral("elsewhere");
    other.strConstraintName = QStringLiteral("fk_other");
    repair.m_arrForeignKeys.append(other);
    Save();
    const QString text = ReadText(Folder() + QStringLiteral("/my-db_foreignkey.sql"));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\nALTER TABLE `my-db`.`child` ADD CONSTRAINT `fk_1` FOREIGN KEY (`a`, `b`) REFERENCES `other db`.`par``ent` (`x`, `y`) ON DELETE CASCADE;\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("fk_other")));
    EXPECT_FALSE(text.contains(QStringLiteral("DROP")));
}

TEST_F(ScriptSaveTest, StopBeforeATableLeavesItWithoutAFileButWritesTheSideFiles)
{
    SimpleTable(QStringLiteral("t1"));
    SimpleTable(QStringLiteral("t2"));
    // The window stops the save when the first table is reported saved.
    struct StoppingWindow : RecordingWindow {
        platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override
        {
            if (msg == WM_RECOVERY_ITEM_SAVED)
                theApp.m_bStopRequested = 1;
            return RecordingWindow::OnMessage(msg, w, l);
        }
    } stopping;
    repair.m_hWndMain = &stopping;
    const QString data = testsupport::FreshWorkFolder(QStringLiteral("data"));
    testsupport::WriteFile(data + QStringLiteral("/v.frm"), "TYPE=VIEW\nquery=select 1 AS `x`\nsource=select 1 AS `x`\ndefiner_user=root\ndefiner_host=localhost\nsuid=2\n");
    db.arrViewFiles = {data + QStringLiteral("/v.frm")};
    Save();
    EXPECT_EQ(Files(), (QStringList{"my-db_t1.sql", "my-db_views.sql"}));
}

TEST_F(ScriptSaveTest, AFileThatCannotBeCreatedIsLoggedCountedAndTheTableReportedCorrupted)
{
    SimpleTable(QStringLiteral("t1"));
    QDir().mkpath(Folder());
    // A folder in the way of the table's file.
    QDir().mkpath(Folder() + QStringLiteral("/my-db_t1.sql"));
    Save();
    EXPECT_GE(repair.m_nScriptFailures, 1);
    EXPECT_TRUE(window.logs.filter(QStringLiteral("Cannot create file ")).size() == 1) << window.logs.join('\n').toStdString();
    EXPECT_TRUE(window.logs.filter(QStringLiteral("my-db_t1.sql")).size() >= 1);
    EXPECT_TRUE(window.logs.contains(QStringLiteral("Corrupted Table")));
    EXPECT_TRUE(window.logs.filter(QStringLiteral("Total records saved")).isEmpty());
}

TEST_F(ScriptSaveTest, AWriteThatFailsIsLoggedCountedAndTheTableNotReportedSaved)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full to stand for a full disk";
    TableInformation* table = SimpleTable(QStringLiteral("t1"));
    QDir().mkpath(Folder());
    const QString path = Folder() + QStringLiteral("/my-db_t1.sql");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    Save();
    EXPECT_GE(repair.m_nScriptFailures, 1);
    EXPECT_EQ(window.logs.filter(QStringLiteral("Cannot write file ")).size(), 1) << window.logs.join('\n').toStdString();
    EXPECT_TRUE(window.logs.contains(QStringLiteral("Table t1 was not saved whole; file %1 was removed").arg(path)))
        << window.logs.join('\n').toStdString();
    EXPECT_TRUE(window.logs.filter(QStringLiteral("Total records saved")).isEmpty());
    // The system's own reason, and no part of the file left to empty a table on a load.
    EXPECT_EQ(table->nSaveOutcome, TableOutcome::Failed);
    EXPECT_TRUE(table->arrSaveProblems.join(' ').contains(QLatin1String("No space left on device")))
        << table->arrSaveProblems.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
}

TEST_F(ScriptSaveTest, ADefinitionThatCannotBeWrittenIsReportedWithTheSystemsReasonAndLeavesNoFile)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full to stand for a full disk";
    TableInformation* table = SimpleTable(QStringLiteral("t1"));
    // Longer than the file's buffer, so that its write fails at once rather than at the flush.
    table->pFirstColumn->strComment = QString(64 * 1024, QLatin1Char('c'));
    QDir().mkpath(Folder());
    const QString path = Folder() + QStringLiteral("/my-db_t1.sql");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    Save();
    EXPECT_EQ(table->bCreated, 0);
    EXPECT_EQ(window.logs.count(QStringLiteral("Corrupted Table")), 1) << window.logs.join('\n').toStdString();
    EXPECT_EQ(table->nSaveOutcome, TableOutcome::Failed);
    const QString problems = table->arrSaveProblems.join(' ');
    EXPECT_TRUE(problems.contains(QLatin1String("its definition could not be written"))) << problems.toStdString();
    EXPECT_TRUE(problems.contains(QLatin1String("No space left on device"))) << problems.toStdString();
    EXPECT_FALSE(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
}

TEST_F(ScriptSaveTest, ATableWithoutColumnsGetsNoFileAndIsReportedCorrupted)
{
    AddTable(db, QStringLiteral("empty"));
    SimpleTable(QStringLiteral("t1"));
    Save();
    EXPECT_EQ(Files(), (QStringList{"my-db_t1.sql"}));
    EXPECT_EQ(window.logs.count(QStringLiteral("Corrupted Table")), 1);
}

TEST_F(ScriptSaveTest, RowsAreReadOnlyForAWrittenDefinition)
{
    // With the row readers still absent from this build, a MyISAM table's file still holds its
    // definition and closing lines, and the log counts its rows.
    TableInformation* table = SimpleTable(QStringLiteral("m"), "myisam");
    Save();
    EXPECT_EQ(table->bCreated, 1);
    const QString text = ReadText(Folder() + QStringLiteral("/my-db_m.sql"));
    EXPECT_TRUE(text.contains(QStringLiteral(")ENGINE=MyISAM;\n")));
    EXPECT_TRUE(text.endsWith(scripttext::ClosingLines()));
}

} // namespace
