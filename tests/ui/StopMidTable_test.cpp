// Stop pressed through the real main window while a big table is being saved, in every kind of
// save: the completion dialog names the table cut short with the rows written and every table the
// save never reached, and what was written holds just those rows.
#include "core/LumivaultApp.h"
#include "jobs/SaveReport.h"
#include "platform/Clock.h"
#include "sqlout/ScriptText.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WindowRoad.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

constexpr int kBigRows = 3000;

// Every look at the clock finds a tenth of a second gone, so the progress bar moves every few rows.
qint64 s_nowMs = 0;
qint64 RacingClock()
{
    return s_nowMs += 100;
}

// The user's hand on Stop: once the progress bar moves on while the named table is being saved
// (with no name: before any table is begun), it presses Stop, once; the road answers its question
// Yes. The worker waits for the window meanwhile, so no row is written after the bar showed it.
// Given a bar's maximum, it waits for a bar of that range (one step a database, say) to move.
class StopWhenRowsShow : public QObject {
public:
    StopWhenRowsShow(CMainFrame* frame, const QString& table, int barMaximum = 0)
        : m_frame(frame), m_table(table), m_barMaximum(barMaximum)
    {
        qApp->installEventFilter(this);
    }
    ~StopWhenRowsShow() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == m_frame->ProgressBar() && watched != m_bar) {
            m_bar = m_frame->ProgressBar();
            connect(m_bar, &QProgressBar::valueChanged, this, [this](int value) {
                if (!pressed && theApp.m_strSaveTable == m_table && value > m_bar->minimum()
                    && (!m_barMaximum || m_bar->maximum() == m_barMaximum)) {
                    pressed = true;
                    m_frame->OnStop();
                }
            });
        }
        return false;
    }
    bool pressed = false;

private:
    CMainFrame* m_frame;
    QString m_table;
    int m_barMaximum;
    QPointer<QProgressBar> m_bar;
};

// The one file of a table that a save wrote under folder.
QByteArray FileOf(const QString& folder, const QString& pattern)
{
    QDirIterator files(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return {};
    QFile file(files.next());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The scripted road with the real dialog that ends the save: its caption, text and picture.
class StopRoad : public testsupport::ScriptedRoad {
public:
    void ShowSaveResult(const QString& text, SaveResultKind kind) override
    {
        theApp.m_strDialogText2 = text;
        CMessageDialog dialog(nullptr, SaveResultCaption(kind), PictureOf(kind));
        dialog.show();
        testsupport::Shoot(&dialog, QStringLiteral("result-stopped"));
        picture = dialog.findChild<QLabel*>(QStringLiteral("picture"))->accessibleName();
        shown << dialog.windowTitle() + QLatin1Char('|') + dialog.Text();
    }
    QString picture;
};

// What the Save dialog is given, and where the rows of big go.
struct Target {
    const char* name;
    QRadioButton* CSaveAsDlg::*button;
    const char* bigFile;  // the file big's rows are written to; none for a server
    bool utf16;           // its texts are written as UTF-16
};

const Target kTargets[] = {
    {"CSV", &CSaveAsDlg::m_radCsv, "big_0.csv", false},
    {"HTML", &CSaveAsDlg::m_radHtml, "big_0.html", true},
    {"XLS", &CSaveAsDlg::m_radXls, "big_0.xls", true},
    {"script", &CSaveAsDlg::m_radScript, "shop_big.sql", false},
    {"server", &CSaveAsDlg::m_radMariaDb, nullptr, false},
};

class StopMidTable : public ::testing::Test {
protected:
    // A stopped server's folder: shop with a small table, a big one and one after it, and a
    // second database with a view and a trigger; and a running server to save into.
    static void SetUpTestSuite()
    {
        if (!testsupport::MariaDbServer::Installed(&s_why))
            return;
        s_source = std::make_unique<testsupport::MariaDbServer>();
        s_target = std::make_unique<testsupport::MariaDbServer>();
        const bool made = s_source->Start(&s_why)
            && s_source->Exec(QStringLiteral("CREATE DATABASE shop; USE shop;"
                                             "CREATE TABLE a_first (id INT PRIMARY KEY, s VARCHAR(20)) ENGINE=InnoDB;"
                                             "INSERT INTO a_first VALUES (1,'one'),(2,'two'),(3,'three');"
                                             "CREATE TABLE big (id INT PRIMARY KEY, s VARCHAR(20)) ENGINE=InnoDB;"
                                             "INSERT INTO big SELECT seq, CONCAT('big-', seq) FROM seq_1_to_%1;"
                                             "CREATE TABLE z_last (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                             "INSERT INTO z_last VALUES (1),(2);"
                                             "CREATE DATABASE zoo; CREATE TABLE zoo.t (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                             "INSERT INTO zoo.t VALUES (7); CREATE VIEW zoo.v_z AS SELECT id FROM zoo.t;"
                                             "CREATE TRIGGER zoo.tr_z BEFORE INSERT ON zoo.t FOR EACH ROW SET NEW.id = NEW.id + 1;")
                                  .arg(kBigRows),
                              &s_why)
            && s_source->StopClean(&s_why) && s_target->Start(&s_why)
            && s_target->Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';"
                                             "CREATE USER 'saver'@'localhost' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'localhost';"),
                              &s_why);
        if (made)
            s_dataFolder = s_source->DataDir() + QLatin1Char('/');
    }
    static void TearDownTestSuite()
    {
        s_source.reset();
        s_target.reset();
    }
    void SetUp() override
    {
        QString why;
        if (!testsupport::MariaDbServer::Installed(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_FALSE(s_dataFolder.isEmpty()) << s_why.toStdString();
        platform::SetSteadyClock(&RacingClock);
    }
    void TearDown() override
    {
        platform::SetSteadyClock(nullptr);
        theApp.m_bEnableServerTarget = 0;
    }

    struct Saved {
        bool pressed = false;
        QString completion;  // the last dialog: "caption|text"
        QString dialogs;     // every dialog shown, for a failure's message
        QStringList logs;
        QString folder;      // where the files went
        QString picture;     // of the dialog that ended the save
        bool scripts = false;  // saved as SQL scripts
    };
    // Opens the folder through the window, saves everything to target and presses Stop once the
    // progress bar shows rows of stopTable written (of a bar of barMaximum steps, when given).
    static Saved SaveAndStop(const Target& target, const QString& stopTable, int barMaximum = 0)
    {
        StopRoad road;
        road.dataFolder = s_dataFolder;
        road.destination = testsupport::FreshWorkFolder() + QStringLiteral("/saved");
        road.target = target.button;
        road.host = QStringLiteral("127.0.0.1:%1").arg(s_target->Port());
        road.user = QStringLiteral("saver");
        road.password = QStringLiteral("pw");
        testsupport::WindowRoad window(road);
        theApp.m_bEnableServerTarget = 1;
        window.Open();
        window.frame->show();
        StopWhenRowsShow hand(window.frame.get(), stopTable, barMaximum);
        theApp.m_strSaveTable.clear();
        Saved saved;
        saved.scripts = target.button == &CSaveAsDlg::m_radScript;
        saved.folder = window.SaveAll();
        saved.pressed = hand.pressed;
        saved.completion = road.shown.value(road.shown.size() - 1);
        saved.picture = road.picture;
        saved.dialogs = road.shown.join(QLatin1Char('\n'));
        saved.logs = window.tap->logs;
        return saved;
    }

    // The one dialog of a stopped save, which counted as told; on a server, shop is the database
    // written when shopWritten.
    static QString Completion(const Saved& saved, bool server, const QString& counted, bool shopWritten = true)
    {
        QString where = QLatin1Char('\n') + FilesWrittenWhere(saved.folder, saved.scripts);
        if (server)
            where = QStringLiteral("\nWritten into the MariaDB server %1 at 127.0.0.1, port %2")
                        .arg(s_target->Query(QStringLiteral("SELECT VERSION()")).trimmed())
                        .arg(s_target->Port())
                + (shopWritten ? QStringLiteral(":\nshop, written under its own name") : QStringLiteral("."));
        return QStringLiteral("Process Aborted|\nSaving process stopped by user.") + where + QLatin1Char('\n') + counted;
    }

    // What the completion of a save that makes views and triggers says of zoo's, never reached: the
    // counts that follow the tables' and the reason zoo.t is named with after its own.
    static QString ZooCounts(bool sideObjects) { return sideObjects ? QStringLiteral("\n0 view(s) saved, 1 not saved.\n0 trigger(s) saved, 1 not saved.") : QString(); }
    static QString ZooTrigger(bool sideObjects) { return sideObjects ? QStringLiteral("; trigger tr_z left out: its table was not created") : QString(); }
    static QString ZooView(bool sideObjects)
    {
        return sideObjects ? QStringLiteral("\n\nViews not saved:\nzoo.v_z: left out: it reads `zoo`.`t`, a table this save did not create") : QString();
    }

    static inline std::unique_ptr<testsupport::MariaDbServer> s_source;
    static inline std::unique_ptr<testsupport::MariaDbServer> s_target;
    static inline QString s_dataFolder;
    static inline QString s_why;
};

TEST_F(StopMidTable, TheCompletionNamesTheTableCutAndEveryTableNotReachedInEveryTarget)
{
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.name);
        const bool server = !t.bigFile;
        const Saved saved = SaveAndStop(t, QStringLiteral("big"));
        ASSERT_TRUE(saved.pressed) << saved.dialogs.toStdString();
        // One box: the result, which says the save was stopped, with the Stop's own picture.
        EXPECT_EQ(saved.dialogs.count(QStringLiteral("Process Aborted|")), 1) << saved.dialogs.toStdString();
        EXPECT_EQ(saved.picture, QStringLiteral("stopped"));
        const QRegularExpressionMatch cut
            = QRegularExpression(QStringLiteral("shop\\.big: the save was stopped after (\\d+) of its %1 rows").arg(kBigRows))
                  .match(saved.completion);
        ASSERT_TRUE(cut.hasMatch()) << saved.completion.toStdString();
        const int written = cut.captured(1).toInt();
        EXPECT_GT(written, 0);
        EXPECT_LT(written, kBigRows);
        // a_first whole; big cut; z_last and the whole of zoo never reached (on a server, z_last
        // was made before the rows began, and stays empty), its view and trigger counted and named.
        const bool sideObjects = server || saved.scripts;
        EXPECT_EQ(saved.completion,
                  Completion(saved, server,
                             QStringLiteral("1 table(s) saved whole, 1 saved in part, 2 not saved.%4\n\nNot saved:\nshop.z_last: the save ended before %3\n"
                                            "zoo.t: the save ended before it reached this table%5\n\n"
                                            "Saved in part:\nshop.big: the save was stopped after %1 of its %2 rows%6")
                                 .arg(written)
                                 .arg(kBigRows)
                                 .arg(server ? QStringLiteral("its rows; the server holds it empty") : QStringLiteral("it reached this table"),
                                      ZooCounts(sideObjects), ZooTrigger(sideObjects), ZooView(sideObjects))));
        EXPECT_TRUE(saved.logs.contains(QStringLiteral("Table saved in part: big: the save was stopped after %1 of its %2 rows")
                                            .arg(written)
                                            .arg(kBigRows)));
        EXPECT_TRUE(saved.logs.contains(QStringLiteral("Table not saved: t: the save ended before it reached this table") + ZooTrigger(sideObjects)));

        // What was written holds just the rows the dialog names.
        if (server) {
            EXPECT_EQ(s_target->Query(QStringLiteral("SELECT COUNT(*) FROM shop.big")).trimmed(), QString::number(written));
            EXPECT_EQ(s_target->Query(QStringLiteral("SELECT COUNT(*) FROM shop.a_first")).trimmed(), QStringLiteral("3"));
            EXPECT_EQ(s_target->Query(QStringLiteral("SELECT COUNT(*) FROM shop.z_last")).trimmed(), QStringLiteral("0"));
            EXPECT_FALSE(s_target->Databases().contains(QStringLiteral("zoo")));
            ASSERT_TRUE(s_target->Exec(QStringLiteral("DROP DATABASE shop;")));
            continue;
        }
        const auto text = [&t](const char* ascii) {
            const QString text = QString::fromLatin1(ascii);
            return t.utf16 ? QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) : text.toLatin1();
        };
        const QByteArray big = FileOf(saved.folder, QString::fromLatin1(t.bigFile));
        EXPECT_EQ(big.count(text("big-")), written);
        EXPECT_EQ(FileOf(saved.folder, QStringLiteral("*a_first*")).count(text("three")), 1);
        EXPECT_TRUE(FileOf(saved.folder, QStringLiteral("*z_last*")).isNull());
        EXPECT_FALSE(QDir(saved.folder + QStringLiteral("/zoo")).exists());
        if (QLatin1String(t.name) == QLatin1String("script")) {
            EXPECT_TRUE(big.startsWith(scripttext::kClientCharsetLine
                                       + QStringLiteral("-- INCOMPLETE: this script holds %1 row(s) of table `big`, not the whole "
                                                        "table: the save was stopped after %1 of its %2 rows.\n")
                                             .arg(written)
                                             .arg(kBigRows)
                                             .toUtf8()))
                << big.left(300).toStdString();
        }
    }
}

// A Stop before the first table's rows, where the script and the server writers begin a database:
// no table is counted saved, and nothing is left behind that the completion does not name. The
// first move of the bar is the script's first table, and on a server mostly the pulse while it
// connects; the step onto the first database comes first when the connection is made before the
// pulse begins, so that moment is taken on purpose too.
TEST_F(StopMidTable, AStopBeforeAnyRowsLeavesNoTableCountedSaved)
{
    constexpr int kDatabases = 2;  // shop and zoo: the server writer's bar has a step for each
    const struct {
        const char* name;
        const Target& target;
        int barMaximum;
    } moments[] = {
        {"script", kTargets[3], 0},
        {"server", kTargets[4], 0},
        {"server, at the first database", kTargets[4], kDatabases},
    };
    for (const auto& m : moments) {
        const bool server = !m.target.bigFile;
        SCOPED_TRACE(m.name);
        const Saved saved = SaveAndStop(m.target, QString(), m.barMaximum);
        ASSERT_TRUE(saved.pressed) << saved.dialogs.toStdString();
        EXPECT_EQ(saved.completion, Completion(saved, server,
                                               QStringLiteral("0 table(s) saved whole, 4 not saved.%1\n\nNot saved:"
                                                              "\nshop.a_first: the save ended before it reached this table"
                                                              "\nshop.big: the save ended before it reached this table"
                                                              "\nshop.z_last: the save ended before it reached this table"
                                                              "\nzoo.t: the save ended before it reached this table%2%3")
                                                   .arg(ZooCounts(true), ZooTrigger(true), ZooView(true)),
                                               false));
        EXPECT_EQ(saved.dialogs.count(QStringLiteral("Process Aborted|")), 1) << saved.dialogs.toStdString();
        if (server) {
            const QStringList databases = s_target->Databases();
            EXPECT_FALSE(databases.contains(QStringLiteral("shop")) || databases.contains(QStringLiteral("zoo")));
            // One left behind would fail every later case here as well.
            s_target->Exec(QStringLiteral("DROP DATABASE IF EXISTS shop; DROP DATABASE IF EXISTS zoo;"));
        } else {
            EXPECT_FALSE(QDirIterator(saved.folder, QDir::Files, QDirIterator::Subdirectories).hasNext());
        }
    }
}

} // namespace
