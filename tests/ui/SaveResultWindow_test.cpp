// The dialog that ends a save, through the real main window and worker: on the screen it opens on
// it fits, and every line of a long result can be reached; the tables not saved come first and a
// replacement made for many tables is one line; its picture says how the save went.
#include "core/LumivaultApp.h"
#include "jobs/SaveReport.h"
#include "tests/damage/DamageCases.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/MySqlServer.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/LogWindow.h"
#include "ui/MessageDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// What the user can do with the result dialog, checked as it is shown.
struct ResultSeen {
    QString caption;
    QString text;
    QString picture;
    bool fits = false;             // within the screen's free area, frame included
    bool scrolls = false;          // the text is taller than its area
    bool endReached = false;       // Ctrl+End shows the last line
    bool wheelMoves = false;       // the wheel scrolls the text
    bool homeReached = false;      // Ctrl+Home goes back to the first line
    int shown = 0;
};

void Press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

// The real result dialog, looked at and worked as a user would.
ResultSeen Look(const QString& text, SaveResultKind kind, const QString& name)
{
    ResultSeen seen;
    theApp.m_strDialogText2 = text;
    CMessageDialog dialog(nullptr, SaveResultCaption(kind), PictureOf(kind));
    dialog.show();
    QApplication::processEvents();
    seen.caption = dialog.windowTitle();
    seen.text = dialog.Text();
    seen.picture = dialog.findChild<QLabel*>(QStringLiteral("picture"))->accessibleName();
    seen.fits = dialog.screen()->availableGeometry().contains(dialog.frameGeometry());
    testsupport::Shoot(&dialog, QStringLiteral("result-") + name);
    CDialogText* area = dialog.TextArea();
    QScrollBar* bar = area->verticalScrollBar();
    const QLabel* label = area->Label();
    seen.scrolls = bar->maximum() > 0;
    area->setFocus();
    QWheelEvent wheel(QPointF(5, 5), area->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
    seen.wheelMoves = bar->value() > 0;
    Press(area, Qt::Key_End, Qt::ControlModifier);
    // The label's last line lies within the part of it the area shows.
    seen.endReached = bar->value() == bar->maximum() && label->height() <= bar->value() + area->viewport()->height();
    testsupport::Shoot(&dialog, QStringLiteral("result-") + name + QStringLiteral("-end"));
    Press(area, Qt::Key_Home, Qt::ControlModifier);
    seen.homeReached = bar->value() == 0;
    return seen;
}

// The scripted road, with only the named databases ticked in "Select Database" and the real result
// dialog looked at.
class ResultRoad : public testsupport::ScriptedRoad {
public:
    void ShowSaveResult(const QString& text, SaveResultKind kind) override
    {
        result = Look(text, kind, name);
        result.shown = ++results;
    }
    QString name;
    ResultSeen result;
    int results = 0;
};

// The completion's section of what one kind of server cannot make.
const QString kOneKindHeading = QStringLiteral(
    "Saved, but one kind of server cannot make them (a table's file makes nothing there; a view, trigger or foreign key is last in "
    "its file, after everything both kinds make, and a load into that kind stops at the first of them):");

void Untick(CMainFrame* frame, const QString& table)
{
    CLeftView* tree = frame->GetLeftView();
    for (QTreeWidgetItem* item : tree->findItems(table, Qt::MatchExactly | Qt::MatchRecursive))
        if (CLeftView::Kind(item) == ItemKind::Table)
            tree->OnCheckBoxClick(item);
}

class SaveResultWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::MariaDbServer::Installed(&m_why))
            GTEST_SKIP() << m_why.toStdString();
        ASSERT_TRUE(m_target.Start(&m_why)) << m_why.toStdString();
        ASSERT_TRUE(m_target.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';")));
    }
    void TearDown() override { theApp.m_bEnableServerTarget = 0; }
    // Opens folder with databases ticked, lets prepare untick what it will, and saves into the
    // private server.
    void SaveIntoServer(ResultRoad& road, const QString& folder, const std::function<void(CMainFrame*)>& prepare = {})
    {
        road.dataFolder = folder;
        road.target = &CSaveAsDlg::m_radMariaDb;
        road.host = QStringLiteral("127.0.0.1:%1").arg(m_target.Port());
        road.user = QStringLiteral("saver");
        road.password = QStringLiteral("pw");
        testsupport::WindowRoad window(road);
        window.Open();
        if (prepare)
            prepare(window.frame.get());
        theApp.m_bEnableServerTarget = 1;
        window.SaveAll();
        theApp.m_targetService = {};
    }
    // A folder a private server writes from sql, its database shop saved into the target as the
    // road named name; prepare unticks what it will. False when the folder could not be written.
    bool SaveShopFolder(ResultRoad& road, const QString& sql, const QString& name, const std::function<void(CMainFrame*)>& prepare = {})
    {
        testsupport::MariaDbServer source;
        if (!source.Start(&m_why) || !source.Exec(sql, &m_why) || !source.StopClean(&m_why))
            return false;
        road.databases = {QStringLiteral("shop")};
        road.name = name;
        SaveIntoServer(road, source.DataDir() + QLatin1Char('/'), prepare);
        return true;
    }
    // Opens folder with databases ticked and saves it as target chooses: into the private server,
    // or as files under destination.
    // The lines of the log pane after a save to files go to *log when given.
    void Save(ResultRoad& road, const QString& folder, QRadioButton* CSaveAsDlg::*target, const QString& destination,
              QStringList* log = nullptr)
    {
        if (target == &CSaveAsDlg::m_radMariaDb) {
            SaveIntoServer(road, folder);
            return;
        }
        road.dataFolder = folder;
        road.target = target;
        road.destination = destination;
        testsupport::WindowRoad window(road);
        window.Open();
        window.SaveAll();
        if (log) {
            const QListWidget& lines = window.frame->LogWindow()->m_wndList;
            for (int i = 0; i < lines.count(); ++i)
                *log << lines.item(i)->text();
        }
    }
    testsupport::MariaDbServer m_target;
    QString m_why;
};

// A MySQL 9.7 folder saved into MariaDB: two tables no reader reads, tables the server takes only
// without their keys, and a collation MariaDB lacks in nearly every table. The dialog fits the
// screen; what was not saved comes first; the collation is named once, with the tables it touched.
TEST_F(SaveResultWindow, ManyNotedTablesFitTheScreenWorstFirst)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-9.7.4-generated");
    ResultRoad road;
    road.databases = {QStringLiteral("fixdb")};
    road.name = QStringLiteral("many-noted");
    SaveIntoServer(road, fixture + QStringLiteral("/datadir/"));
    const ResultSeen& seen = road.result;
    ASSERT_EQ(seen.shown, 1);
    const QString& text = seen.text;
    EXPECT_GE(text.count(QStringLiteral("fixdb.")), 20) << text.toStdString();
    EXPECT_EQ(seen.caption, QStringLiteral("Save Complete"));
    EXPECT_EQ(seen.picture, QStringLiteral("error"));
    EXPECT_TRUE(seen.fits);
    EXPECT_TRUE(seen.endReached) << text.toStdString();
    EXPECT_TRUE(seen.homeReached);
    EXPECT_EQ(seen.wheelMoves, seen.scrolls);

    // The groups, worst first; the tables the server took without their keys are counted at the top.
    const QStringList headings = {QStringLiteral("Not saved:"), QStringLiteral("Created without their keys or under another engine:"),
                                  QStringLiteral("Replaced:")};
    qsizetype last = -1;
    for (const QString& heading : headings) {
        const qsizetype at = text.indexOf(QStringLiteral("\n\n") + heading + QLatin1Char('\n'));
        EXPECT_GT(at, last) << heading.toStdString() << "\n" << text.toStdString();
        last = at;
    }
    EXPECT_EQ(testsupport::NamedUnder(text, QStringLiteral("Not saved:")), (QStringList{"fixdb.t_types_compressed", "fixdb.t_csv"})) << text.toStdString();
    const QStringList lesser = testsupport::NamedUnder(text, QStringLiteral("Created without their keys or under another engine:"));
    EXPECT_FALSE(lesser.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral(", %1 created without their keys or under another engine, ").arg(lesser.size())))
        << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral(" created without their keys")), text.indexOf(QStringLiteral("\n\nNot saved:")));
    // One line for the collation, however many tables it touched.
    EXPECT_EQ(text.count(QStringLiteral("collation utf8mb4_0900_ai_ci replaced by")), 1) << text.toStdString();
    const QString replaced = text.section(QStringLiteral("\n\nReplaced:\n"), 1);
    EXPECT_GE(replaced.section(QLatin1Char(' '), 0, 0).toInt(), 19) << replaced.toStdString();
    EXPECT_TRUE(replaced.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral(" fixdb.t_parent,"))) << replaced.toStdString();
}

// The picture says how the save went: information when every table was saved whole, a warning
// when all were saved but some with warnings; an error only where a table was not saved (above).
TEST_F(SaveResultWindow, ThePictureFollowsTheResult)
{
    ResultRoad whole;
    ASSERT_TRUE(SaveShopFolder(whole,
                               QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (i INT PRIMARY KEY) ENGINE=InnoDB;"
                                              "INSERT INTO shop.t VALUES (1), (2);"),
                               QStringLiteral("whole")))
        << m_why.toStdString();
    EXPECT_EQ(whole.result.picture, QStringLiteral("information")) << whole.result.text.toStdString();
    EXPECT_EQ(whole.result.caption, QStringLiteral("Save Complete"));

    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-9.7.4-generated");
    ResultRoad warned;
    warned.databases = {QStringLiteral("fixdb")};
    warned.name = QStringLiteral("warnings");
    SaveIntoServer(warned, fixture + QStringLiteral("/datadir/"), [](CMainFrame* frame) {
        for (const char* unread : {"t_csv", "t_types_compressed"})
            Untick(frame, QString::fromLatin1(unread));
    });
    EXPECT_EQ(warned.result.picture, QStringLiteral("warning")) << warned.result.text.toStdString();
    EXPECT_TRUE(warned.result.text.contains(QStringLiteral(", 0 not saved.\n"))) << warned.result.text.toStdString();
    EXPECT_FALSE(warned.result.text.contains(QStringLiteral("\n\nNot saved:")));
}

// A view that reads a table the user left unticked is not made: the result counts the views and
// names that one with why, under the warning picture, as it names tables.
TEST_F(SaveResultWindow, AViewNotMadeIsNamedWithWhy)
{
    ResultRoad road;
    ASSERT_TRUE(SaveShopFolder(road,
                               QStringLiteral("CREATE DATABASE shop; USE shop; CREATE TABLE t1 (i INT PRIMARY KEY); CREATE TABLE t2 (i INT);"
                                              "INSERT INTO t1 VALUES (1); CREATE VIEW v1 AS SELECT i FROM t1; CREATE VIEW v2 AS SELECT i FROM t2;"),
                               QStringLiteral("view-not-saved"), [](CMainFrame* frame) { Untick(frame, QStringLiteral("t2")); }))
        << m_why.toStdString();
    const QString& text = road.result.text;
    EXPECT_TRUE(text.contains(QStringLiteral("\n1 table(s) saved whole, 0 not saved.\n1 view(s) saved, 1 not saved.\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nViews not saved:\nshop.v2: left out: it reads `shop`.`t2`, a table not ticked for this save")))
        << text.toStdString();
    EXPECT_EQ(road.result.picture, QStringLiteral("warning"));
    EXPECT_EQ(m_target.Query(QStringLiteral("SELECT * FROM shop.v1")), QStringLiteral("1\n"));
}

// A trigger and a view whose definer has no account on the server are made as the folder names
// them, and the result says what will fail; a trigger that reads a file is not made, and is named
// with the function that would.
TEST_F(SaveResultWindow, WhatCannotRunAsItsDefinerHereOrReadsBeyondTheRowsIsNamed)
{
    ResultRoad road;
    road.destination = testsupport::FreshWorkFolder(QStringLiteral("definer"));  // where the texts left out are kept
    ASSERT_TRUE(SaveShopFolder(road,
                               QStringLiteral("CREATE DATABASE shop; USE shop; CREATE USER 'app'@'%'; CREATE TABLE t (i INT); "
                                              "CREATE DEFINER='app'@'%' TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.i = NEW.i + 1; "
                                              "CREATE DEFINER='app'@'%' VIEW v AS SELECT i FROM t; CREATE TABLE f (i INT, n TEXT); "
                                              "CREATE TRIGGER tf BEFORE INSERT ON f FOR EACH ROW SET NEW.n = LOAD_FILE('/etc/hostname');"),
                               QStringLiteral("definer")))
        << m_why.toStdString();
    const QString& text = road.result.text;
    EXPECT_TRUE(text.contains(QStringLiteral("\n0 table(s) saved whole, 2 saved with warnings, 0 not saved.\n1 view(s) saved, 0 not saved.\n"
                                             "1 trigger(s) saved, 1 not saved.\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nSaved with warnings:\n"
                                             "shop.f: trigger tf left out: it calls LOAD_FILE(), which reads a file of the server's machine\n"
                                             "shop.t: trigger tr runs as `app`@`%`, who has no account here: inserts into it will fail\n\n"
                                             "Views saved with warnings:\n"
                                             "shop.v: it runs as `app`@`%`, who has no account here: reading it will fail\n\n")))
        << text.toStdString();
    EXPECT_EQ(road.result.picture, QStringLiteral("warning"));
}

// A MySQL 8.0 folder whose dictionary lost the records of every table's keys (one byte of the
// serialized definition of its index table, page checksum made anew): no table's rows can be
// found, so every road names every table as not saved, the partitioned ones included, and none as
// saved with warnings.
TEST_F(SaveResultWindow, TablesWhoseRowsCannotBeFoundAreNotSavedOnEveryRoad)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3");
    const QString folder = damagetest::CopyFixture(fixture, QStringLiteral("keys-lost"), QStringLiteral("test"));
    // Page 1096 of mysql.ibd holds the serialized definitions of seven dictionary tables; the
    // byte at 13500 lies in the compressed one of mysql.indexes.
    const QString dictionary = folder + QStringLiteral("mysql.ibd");
    ASSERT_EQ(damagetest::ReadBytes(dictionary, 1096 * damagetest::kPage + 24, 2), QByteArray("\x45\xbd"));
    damagetest::FlipByte(dictionary, 1096 * damagetest::kPage + 13500);
    damagetest::SealMySqlPage(dictionary, 1096);
    const QStringList partitioned = {"t1_part", "t2_part", "t3_part"};

    const struct {
        const char* name;
        QRadioButton* CSaveAsDlg::*target;
    } roads[] = {{"sql", &CSaveAsDlg::m_radScript},
                 {"server", &CSaveAsDlg::m_radMariaDb},
                 {"csv", &CSaveAsDlg::m_radCsv},
                 {"html", &CSaveAsDlg::m_radHtml},
                 {"xls", &CSaveAsDlg::m_radXls}};
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        ResultRoad road;
        road.databases = {QStringLiteral("test")};
        road.name = QStringLiteral("keys-lost-") + QLatin1String(r.name);
        QStringList log;
        Save(road, folder, r.target, testsupport::FreshWorkFolder(road.name), &log);
        ASSERT_EQ(road.result.shown, 1);
        const QString& text = road.result.text;
        EXPECT_TRUE(text.contains(QStringLiteral("\n0 table(s) saved whole, 12 not saved.\n"))) << text.toStdString();
        // In the server the database may be written under another name than test.
        QStringList notSaved;
        for (const QString& table : testsupport::NamedUnder(text, QStringLiteral("Not saved:")))
            notSaved << table.section(QLatin1Char('.'), 1);
        EXPECT_EQ(notSaved.size(), 12) << text.toStdString();
        for (const QString& table : partitioned)
            EXPECT_TRUE(notSaved.contains(table)) << table.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(".t1_part: the data dictionary lost records of its keys"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("; no data file of its partitions is known"))) << text.toStdString();
        for (const char* milder : {"Saved in part:", "Saved with warnings:"})
            EXPECT_FALSE(text.contains(QLatin1String(milder))) << text.toStdString();
        EXPECT_EQ(road.result.picture, QStringLiteral("error"));
        // The log gives no count of rows it could not look for: a 0 would read as an empty table.
        if (r.target != &CSaveAsDlg::m_radMariaDb) {
            EXPECT_FALSE(log.contains(QStringLiteral("Total records present: 0"))) << log.join('\n').toStdString();
            EXPECT_FALSE(log.filter(QStringLiteral("Total records present: unknown (none of its rows could be read)")).isEmpty()) << log.join('\n').toStdString();
        }
    }
}


// A MySQL 9.7.4 folder whose database kg holds only a table MariaDB cannot make (gb18030), with a
// trigger and a view of it, saved live into MariaDB beside a database MariaDB takes: kg is made and
// dropped again, and the completion counts every view and trigger of the folder, naming each one not
// made with why (tr_gb on its table); a view of kp that reads a view of kg is left out for that.
TEST_F(SaveResultWindow, EveryViewAndTriggerIsCountedADatabaseDroppedAgainIncluded)
{
    testsupport::MySqlServer source;
    LUMIVAULT_REQUIRE_MYSQL(source);
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE kg; USE kg; CREATE TABLE g (a INT, v VARCHAR(10) CHARACTER SET gb18030);\n"
                                           "CREATE TRIGGER tr_gb BEFORE INSERT ON g FOR EACH ROW SET NEW.a = NEW.a * 10;\n"
                                           "CREATE VIEW v_g AS SELECT a FROM g;\n"
                                           "CREATE DATABASE kp; USE kp; CREATE TABLE t (a INT);\n"
                                           "CREATE TRIGGER tr_ins BEFORE INSERT ON t FOR EACH ROW SET NEW.a = NEW.a + 1;\n"
                                           "CREATE TRIGGER tr_upd BEFORE UPDATE ON t FOR EACH ROW SET NEW.a = NEW.a + 1;\n"
                                           "CREATE VIEW v_t AS SELECT a FROM t; CREATE VIEW v_kg AS SELECT a FROM kg.v_g;"),
                            &m_why))
        << m_why.toStdString();
    ASSERT_TRUE(source.StopClean(&m_why)) << m_why.toStdString();

    ResultRoad road;
    road.databases = {QStringLiteral("kg"), QStringLiteral("kp")};
    road.name = QStringLiteral("every-trigger-counted");
    road.destination = testsupport::FreshWorkFolder(road.name);
    SaveIntoServer(road, source.DataDir() + QLatin1Char('/'));
    ASSERT_EQ(road.result.shown, 1);
    const QString& text = road.result.text;
    EXPECT_TRUE(text.contains(QStringLiteral(" 1 not saved.\n1 view(s) saved, 2 not saved.\n2 trigger(s) saved, 1 not saved.\n")))
        << text.toStdString();
    const QStringList notSaved = testsupport::NamedUnder(text, QStringLiteral("Not saved:"));
    EXPECT_EQ(notSaved, QStringList{QStringLiteral("kg.g")}) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\nkg\\.g: the server refused its definition: [^\n]*; trigger tr_gb left out: "
                                                                "its table was not created\n"))))
        << text.toStdString();
    EXPECT_EQ(testsupport::NamedUnder(text, QStringLiteral("Views not saved:")), (QStringList{"kg.v_g", "kp.v_kg"})) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nkp.v_kg: left out: it reads `kg`.`v_g`, a view left out"))) << text.toStdString();
    EXPECT_EQ(m_target.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'kg' UNION ALL "
                                            "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'kp'")),
              QStringLiteral("0\n2\n"));
}

// The tables and triggers of a MySQL 9.7.4 folder name utf8mb4_0900_ai_ci, which MariaDB lacks: the
// script completion names it, with what names it and the step the help gives before a load into
// MariaDB. Taken, the step makes every file load, and every table gives back the row its own server
// held; without it MariaDB answers ERROR 1273 at a table's file, once its DROP TABLE has taken the
// table of that name the server held.
TEST_F(SaveResultWindow, ACollationMariaDbLacksIsNamedWithTheStepBeforeALoadIntoMariaDb)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-9.7.4-trigger-escapes");
    ResultRoad road;
    road.databases = {QStringLiteral("mt")};
    road.name = QStringLiteral("collation-lacked");
    const QString destination = testsupport::FreshWorkFolder(road.name);
    Save(road, fixture + QStringLiteral("/datadir/"), &CSaveAsDlg::m_radScript, destination);
    ASSERT_EQ(road.result.shown, 1);
    const QString& text = road.result.text;
    EXPECT_EQ(testsupport::NamedUnder(text, kOneKindHeading).value(0).section(QLatin1Char(' '), 0, 1), QStringLiteral("collation utf8mb4_0900_ai_ci"))
        << text.toStdString();
    // Of the triggers, those of a latin1 and a sjis client (tr13, tr14) name their own collation.
    const QString step = CollationStep(QStringLiteral("utf8mb4_0900_ai_ci"), QStringLiteral("utf8mb4_uca1400_ai_ci"));
    const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("\ncollation utf8mb4_0900_ai_ci \\(17 tables: mt\\.t\\d+, [^;]* and 12 more; "
                                                                           "15 triggers: mt\\.tr\\d+, [^)]* and 10 more\\): MariaDB lacks it "
                                                                           "[^\n]*ERROR 1273[^\n]*; before such a load, run in the folder "
                                                                           "of the save: (.*)(?:\n|$)"))
                                             .match(text);
    ASSERT_TRUE(line.hasMatch()) << text.toStdString();
    EXPECT_EQ(line.captured(1), step);
    QFile help(QStringLiteral(LUMIVAULT_SOURCE_DIR "/help/index.html"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(help.readAll()).contains(QStringLiteral("<code>") + step + QStringLiteral("</code>")));
    const QStringList saves = QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(saves.size(), 1);
    const QString saved = destination + QLatin1Char('/') + saves.first();

    // A database of that name the target holds loses its table to a file loaded as it is.
    QString why;
    ASSERT_TRUE(m_target.Exec(QStringLiteral("CREATE DATABASE mt; CREATE TABLE mt.t1 (kept INT); INSERT INTO mt.t1 VALUES (1);"), &why))
        << why.toStdString();
    EXPECT_FALSE(m_target.LoadFile(saved + QStringLiteral("/mt/mt_t1.sql"), &why));
    EXPECT_TRUE(why.contains(QLatin1String("ERROR 1273"))) << why.toStdString();
    EXPECT_EQ(m_target.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'mt'")), QStringLiteral("0\n"));

    // The step as the completion gives it, then the files in the order it states.
    QProcess sh;
    sh.setWorkingDirectory(saved);
    sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), line.captured(1)});
    ASSERT_TRUE(sh.waitForFinished(60000) && sh.exitCode() == 0) << sh.readAllStandardError().toStdString();
    for (const QString& path : testsupport::ScriptLoadOrder(saved))
        EXPECT_TRUE(m_target.LoadFile(path, &why)) << path.toStdString() << ": " << why.toStdString();
    for (int n = 1; n <= 17; ++n) {
        SCOPED_TRACE(n);
        QFile expected(fixture + QStringLiteral("/expected/t%1.tsv").arg(n));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
        const QString row = QString::fromUtf8(expected.readAll()).section(QLatin1Char('\n'), 1, 1).section(QLatin1Char('\t'), 1);
        EXPECT_EQ(m_target.Query(QStringLiteral("SELECT HEX(a), HEX(b) FROM mt.t%1").arg(n)), row + QLatin1Char('\n'));
    }
    EXPECT_EQ(m_target.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'mt'")),
              QStringLiteral("17\n"));
}

// A MySQL 9.7.4 folder's scripts are for MariaDB too: the section of what one kind of server
// cannot make names the collation MariaDB lacks that the other tables name, then the gb18030
// tables, whose files make nothing in MariaDB, before the gb18030 trigger, each with why.
TEST_F(SaveResultWindow, WhatOneKindOfServerCannotMakeIsNamedTablesIncluded)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-9.7.4-texts");
    ResultRoad road;
    road.databases = {QStringLiteral("mt")};
    road.name = QStringLiteral("one-kind-sql");
    Save(road, fixture + QStringLiteral("/datadir/"), &CSaveAsDlg::m_radScript, testsupport::FreshWorkFolder(road.name));
    ASSERT_EQ(road.result.shown, 1);
    const QString& text = road.result.text;
    EXPECT_EQ(testsupport::NamedUnder(text, kOneKindHeading), (QStringList{"collation utf8mb4_0900_ai_ci (17 tables", "table mt.g2", "table mt.g4", "table mt.e_gb18030", "table mt.dflt",
                                                                   "table mt.tc_gb18030", "trigger mt.tr_gb18030"}))
        << text.toStdString();
    const QString column = QStringLiteral("\ntable mt.%1: MariaDB cannot make it: the character set gb18030 of its column `%2` is none MariaDB has\n");
    EXPECT_TRUE(text.contains(column.arg(QLatin1String("g2"), QLatin1String("v")))) << text.toStdString();
    EXPECT_TRUE(text.contains(column.arg(QLatin1String("tc_gb18030"), QLatin1String("g")))) << text.toStdString();
    EXPECT_TRUE(road.result.fits);
    EXPECT_TRUE(road.result.endReached) << text.toStdString();
}

} // namespace
