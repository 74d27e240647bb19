// The table of damaged copies of the fixtures, each opened and saved as scripts through the real
// main window, with a private server running beside it: the completion dialog puts the damaged
// table where its damage leaves it (not named when whole, under "Saved with warnings:" or "Not
// saved:" with its reasons), the log says the same with the damage's own line, and every other
// table of the folder is counted as it was undamaged. Where a case asks, the scripts are loaded
// into that server with the client and the damaged table holds what the save says it holds.

#include "tests/damage/DamageCases.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "tests/support/FileRights.h"
#include "tests/support/QtPrint.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/LogWindow.h"
#include "ui/LumivaultView.h"
#include "ui/MessageDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QToolTip>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

using namespace damagetest;

// A picture of widget, named after the test, when LUMIVAULT_SCREENSHOT_DIR names a folder.
void Shoot(QWidget* widget, const QString& what)
{
    const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->name()).section(QLatin1Char('/'), -1);
    widget->grab().save(folder + QLatin1Char('/') + name + QLatin1Char('-') + what + QStringLiteral(".png"));
}

// The scripted road with the real completion dialog: what it shows is recorded.
class DialogRoad : public testsupport::ScriptedRoad {
public:
    void ShowSaveResult(const QString& text, SaveResultKind kind) override
    {
        theApp.m_strDialogText2 = text;
        CMessageDialog dialog(nullptr, SaveResultCaption(kind), PictureOf(kind));
        resultText = dialog.Text();
        resultPicture = dialog.findChild<QLabel*>(QStringLiteral("picture"))->accessibleName();
        ++results;
        if (!qEnvironmentVariableIsEmpty("LUMIVAULT_SCREENSHOT_DIR")) {
            // Laid out as the user sees it on a screen wider than the offscreen one.
            dialog.show();
            dialog.resize(dialog.sizeHint());
            QCoreApplication::processEvents();
            Shoot(&dialog, QStringLiteral("completion"));
        }
    }
    // The Select Database list as the user reads it, then Repair with every database ticked.
    int RunDatabaseListDialog() override
    {
        CDatabaseListDlg dialog;
        for (int i = 0; i < dialog.m_list->count(); ++i)
            listed << dialog.m_list->item(i)->text();
        if (!qEnvironmentVariableIsEmpty("LUMIVAULT_SCREENSHOT_DIR")) {
            dialog.show();
            dialog.resize(dialog.fontMetrics().horizontalAdvance(listed.value(0)) * 5 / 4, dialog.height());  // whole paths in sight
            QCoreApplication::processEvents();
            Shoot(&dialog, QStringLiteral("databases"));
        }
        dialog.OnRepair();
        return dialog.result();
    }
    QString resultText;
    QString resultPicture;
    int results = 0;
    QStringList listed;
};

// The tables a section of the completion text names ("Not saved:", "Saved in part:", ...), each
// "db.table" with its reasons.
QMap<QString, QString> NamedIn(const QString& result, const QString& heading)
{
    QMap<QString, QString> named;
    const QString section = result.section(QStringLiteral("\n\n") + heading + QLatin1Char('\n'), 1, 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString& line : section.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("...")))
            named.insert(line.section(QStringLiteral(": "), 0, 0), line.section(QStringLiteral(": "), 1));
    return named;
}

// The groups of tables not saved whole: the completion's heading and the log's.
const struct {
    const char* heading;
    const char* logged;
} kGroups[] = {{"Not saved:", "Table not saved: "},
               {"Saved in part:", "Table saved in part: "},
               {"Created without their keys or under another engine:", "Table created without its keys or under another engine: "},
               {"Saved with warnings:", "Table saved with warnings: "}};

// The tables saved, but not whole, whatever the group the completion text puts them in.
QMap<QString, QString> SavedNotWhole(const QString& result)
{
    QMap<QString, QString> named;
    for (const auto& group : kGroups)
        if (QLatin1String(group.heading) != QLatin1String("Not saved:"))
            named.insert(NamedIn(result, QLatin1String(group.heading)));
    return named;
}

// The completion's counting line ("5 table(s) saved whole, 2 saved in part, 0 not saved."), each
// count under the heading of the section that names its tables ("Saved whole:" for those it does
// not name); empty when the text has no such line.
QMap<QString, int> CountingLine(const QString& result)
{
    static const QRegularExpression line(QStringLiteral("\n(\\d+) table\\(s\\) saved whole((, \\d+ [a-z ]+)*)\\.\n"));
    const QRegularExpressionMatch m = line.match(result + QLatin1Char('\n'));
    QMap<QString, int> counts;
    if (!m.hasMatch())
        return counts;
    counts.insert(QStringLiteral("Saved whole:"), m.captured(1).toInt());
    for (const QString& count : m.captured(2).split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QString words = count.section(QLatin1Char(' '), 1);
        counts.insert(words.left(1).toUpper() + words.mid(1) + QLatin1Char(':'), count.section(QLatin1Char(' '), 0, 0).toInt());
    }
    return counts;
}

// The heading of the section that names the table ("db.table"), or empty.
QString GroupOf(const QString& result, const QString& table)
{
    for (const auto& group : kGroups)
        if (NamedIn(result, QLatin1String(group.heading)).contains(table))
            return QLatin1String(group.heading);
    return {};
}

// The private server of this program, started on first use on the tests' thread; nullptr, with
// the reason, when none can run.
testsupport::MariaDbServer* ServerBeside(QString* why)
{
    static std::unique_ptr<testsupport::MariaDbServer> server;
    static QString failed;
    if (!server && failed.isEmpty()) {
        auto started = std::make_unique<testsupport::MariaDbServer>();
        if (!testsupport::MariaDbServer::Installed(&failed) || !started->Start(&failed))
            failed = QStringLiteral("no private server beside the window: ") + failed;
        else
            server = std::move(started);
    }
    *why = failed;
    return server.get();
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

class DamagedFolderWindowTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFolderWindowTest, TheCompletionDialogAndTheLogGiveTheDamagedTablesResult)
{
    const DamageCase& c = GetParam();
    QString why;
    testsupport::MariaDbServer* server = ServerBeside(&why);
    if (!server)
        GTEST_SKIP() << why.toStdString();
    const QString fixture = CaseFixture(c.fixture, &why);
    if (fixture.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString db = QLatin1String(c.db);
    const Recovered& baseline = Baseline(fixture, db);

    DialogRoad road;
    road.dataFolder = CopyFixture(fixture, QStringLiteral("window-") + QLatin1String(c.name), db);
    road.destination = testsupport::FreshWorkFolder(QStringLiteral("window-saved"));
    c.damage(road.dataFolder + db + QLatin1Char('/'));
    QString log;
    QString saved;  // the folder of the save
    {
        // The worker threads of the window's jobs start under the guard and keep its rights.
        std::optional<testsupport::FileRightsDropped> rights;
        if (c.needsFileRights) {
            rights.emplace();
            if (!rights->Active())
                GTEST_SKIP() << "cannot run without root's file rights: " << rights->Why().toStdString();
        }
        const ScriptLimits limits = ScriptWriterLimits();
        ScriptWriterLimits() = c.limits;
        testsupport::WindowRoad window(road);
        window.Open();
        saved = window.SaveAll();
        window.frame->LogWindow()->GetLogText(log);
        Shoot(window.frame.get(), QStringLiteral("window"));
        ScriptWriterLimits() = limits;
    }
    for (const char* file : {"fixdb/t_child.TRG", "ibdata1"})
        ::chmod(QFile::encodeName(road.dataFolder + QLatin1String(file)).constData(), 0644);
    ASSERT_EQ(road.results, 1) << road.shown.join(QLatin1Char('\n')).toStdString() << log.toStdString();

    const QString& result = road.resultText;
    const QMap<QString, QString> notSaved = NamedIn(result, QStringLiteral("Not saved:"));
    const QMap<QString, QString> warned = SavedNotWhole(result);
    // A table left out of the tree is named by the definition file its log line names.
    const QString table = *c.table ? QLatin1String(c.table) : QString::fromLatin1(c.logLine).section(QLatin1Char('.'), 0, 0);
    const QString damaged = db + QLatin1Char('.') + table;
    EXPECT_TRUE(log.contains(QLatin1String(c.logLine))) << log.toStdString();
    switch (c.outcome) {
    case TableOutcome::Whole:
        EXPECT_FALSE(notSaved.contains(damaged) || warned.contains(damaged)) << result.toStdString();
        for (const auto& group : kGroups) {
            EXPECT_FALSE(log.contains(QLatin1String(group.logged) + table + QStringLiteral(": "))) << log.toStdString();
        }
        break;
    case TableOutcome::Damaged:
    case TableOutcome::Failed: {
        const bool failed = c.outcome == TableOutcome::Failed;
        // The group follows the rows: a table not saved whole that still wrote some is saved in part.
        const bool none = failed && !ScriptOf(saved + QLatin1Char('/'), db, table).contains("\ninsert into");
        const QString reasons = (none ? notSaved : warned).value(damaged);
        EXPECT_FALSE(reasons.isEmpty()) << result.toStdString();
        EXPECT_FALSE((none ? warned : notSaved).contains(damaged)) << result.toStdString();
        if (failed && !none) {
            EXPECT_TRUE(NamedIn(result, QStringLiteral("Saved in part:")).contains(damaged)) << result.toStdString();
        }
        if (c.problem) {
            EXPECT_TRUE(reasons.contains(QLatin1String(c.problem))) << result.toStdString();
        }
        // The log names it with the words of the group the completion puts it in.
        const QString group = GroupOf(result, damaged);
        for (const auto& g : kGroups) {
            if (group == QLatin1String(g.heading)) {
                const QString said = QLatin1String(g.logged) + table + QStringLiteral(": ") + reasons;
                EXPECT_TRUE(log.contains(said)) << said.toStdString() << "\n" << log.toStdString();
            }
        }
        // An error where a table was not saved, else a warning.
        EXPECT_EQ(road.resultPicture, notSaved.isEmpty() ? QStringLiteral("warning") : QStringLiteral("error"));
        break;
    }
    }
    // Every other table is counted as the undamaged folder's: named only when it was not whole.
    for (auto it = notSaved.begin(); it != notSaved.end(); ++it) {
        if (it.key() != damaged) {
            EXPECT_EQ(baseline.outcomes.value(it.key()), TableOutcome::Failed) << it.key().toStdString() << ": " << it.value().toStdString();
        }
    }
    for (auto it = warned.begin(); it != warned.end(); ++it) {
        if (it.key() != damaged) {
            EXPECT_EQ(baseline.outcomes.value(it.key()), TableOutcome::Damaged) << it.key().toStdString() << ": " << it.value().toStdString();
        }
    }
    int whole = 0;
    for (auto it = baseline.outcomes.begin(); it != baseline.outcomes.end(); ++it)
        whole += it.key() != damaged && it.value() == TableOutcome::Whole ? 1 : 0;
    // The counting line counts the tables each section names, and those saved whole.
    const QMap<QString, int> counts = CountingLine(result);
    ASSERT_FALSE(counts.isEmpty()) << result.toStdString();
    EXPECT_EQ(counts.value(QStringLiteral("Saved whole:")), whole + (c.outcome == TableOutcome::Whole ? 1 : 0)) << result.toStdString();
    for (const auto& group : kGroups) {
        EXPECT_EQ(counts.value(QLatin1String(group.heading)), NamedIn(result, QLatin1String(group.heading)).size())
            << group.heading << "\n" << result.toStdString();
    }
    if (c.scriptHolds) {
        EXPECT_TRUE(ScriptOf(saved + QLatin1Char('/'), db, table).contains(c.scriptHolds));
    }
    // What the scripts give the server beside the window, as a user's would.
    if (c.loadedAnswers || c.loaded)
        ASSERT_TRUE(server->Exec(QStringLiteral("DROP DATABASE IF EXISTS ") + QuoteIdentifier(db), &why)) << why.toStdString();
    if (c.loadedAnswers)
        ExpectLoadedAnswers(c, *server, saved + QLatin1Char('/') + db + QLatin1Char('/') + db + QLatin1Char('_') + table + QStringLiteral(".sql"));
    if (c.loaded) {
        // The rows the save says it kept, each one the server's.
        testsupport::LoadScripts(*server, saved);
        const QStringList want = Sorted(testsupport::ExpectedRows(fixture, table));
        const QStringList rows = Sorted(server->TableRows(db, table));
        ASSERT_FALSE(want.isEmpty());
        if (c.rows == Rows::Kept)
            EXPECT_EQ(rows, want);
        if (c.rows == Rows::Fewer) {
            EXPECT_LT(rows.size(), want.size());
            for (const QString& row : rows)
                EXPECT_TRUE(want.contains(row)) << row.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFolderWindowTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// The cells of the preview's grid, row by row.
QStringList GridCells(const CMainFrame& frame)
{
    QStringList cells;
    const QTableWidget* grid = frame.GetPreview()->m_pDataGrid;
    for (int row = 0; grid && row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column)
            cells << (grid->item(row, column) ? grid->item(row, column)->text() : QString());
    return cells;
}

// The folders of MakeRawNamedDatabases as the Select Database list and the tree show them: each on
// one line, a byte that is not UTF-8 and a control character written out, and a backslash doubled
// (r<TAB>b shows as r\tb, r\b as r\\b). A table of a name that is not UTF-8 shows the rows of the
// table it copies.
void ExpectRawNamesShownOnOneLine(const DialogRoad& road, CMainFrame& frame)
{
    const QStringList databases = {QStringLiteral("caf\\xe9db"), QStringLiteral("r\\\\b"), QStringLiteral("r\\nb"),
                                   QStringLiteral("r\\x01b"), QStringLiteral("r\\tb")};
    for (const QString& db : databases)
        EXPECT_TRUE(road.listed.contains(road.dataFolder + db + QLatin1Char('/'))) << db.toStdString() << " in\n"
                                                                                   << road.listed.join(QLatin1Char('\n')).toStdString();
    CLeftView* tree = frame.GetLeftView();
    QStringList shown;
    for (int i = 0; i < tree->m_hRoot->childCount(); ++i)
        shown << tree->m_hRoot->child(i)->text(0);
    EXPECT_EQ(Sorted(shown), Sorted(databases + QStringList{kDb}));
    const struct {
        const char* db;
        const char* table;
    } tables[] = {{"caf\\xe9db", "m\\xfcnchen"}, {"caf\\xe9db", "t_parent"}, {"r\\x01b", "a\\\\b"}, {"r\\x01b", "a\\nb"}};
    for (const auto& t : tables) {
        QTreeWidgetItem* db = testsupport::FindItem(tree->m_hRoot, ItemKind::Database, QLatin1String(t.db));
        ASSERT_TRUE(db) << t.db;
        EXPECT_TRUE(testsupport::FindItem(db, ItemKind::Table, QLatin1String(t.table))) << t.db << " " << t.table;
    }

    QTreeWidgetItem* source = testsupport::FindItem(testsupport::FindItem(tree->m_hRoot, ItemKind::Database, kDb), ItemKind::Table,
                                                    QStringLiteral("t_myisam"));
    ASSERT_TRUE(source);
    tree->OnLabelClick(source);
    testsupport::WaitForJobs("the clicked table's preview");
    const QStringList sourceRows = GridCells(frame);
    ASSERT_FALSE(sourceRows.isEmpty());
    QTreeWidgetItem* copy = testsupport::FindItem(testsupport::FindItem(tree->m_hRoot, ItemKind::Database, QStringLiteral("caf\\xe9db")),
                                                  ItemKind::Table, QStringLiteral("m\\xfcnchen"));
    ASSERT_TRUE(copy);
    tree->OnLabelClick(copy);
    testsupport::WaitForJobs("the clicked table's preview");
    EXPECT_EQ(GridCells(frame), sourceRows);
    if (!qEnvironmentVariableIsEmpty("LUMIVAULT_SCREENSHOT_DIR")) {
        // fixdb folded, so that every raw name is in sight.
        testsupport::FindItem(tree->m_hRoot, ItemKind::Database, kDb)->setExpanded(false);
        tree->setCurrentItem(copy);
        frame.resize(1100, 700);
        frame.show();
        QCoreApplication::processEvents();
        Shoot(&frame, QStringLiteral("tree"));
    }
}

// Names are bytes: databases and tables whose names are not UTF-8, or meet in an output name, are
// shown, read and saved whole by every kind of save, each to a folder and files of its own; the
// result names none of them, and the log names each output that was numbered.
TEST(DamagedFolderWindowNames, RawNamesAreSavedApartByEveryKindOfSave)
{
    QString why;
    testsupport::MariaDbServer* server = ServerBeside(&why);
    if (!server)
        GTEST_SKIP() << why.toStdString();
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    const QString dataFolder = CopyFixture(fixture, QStringLiteral("window-raw-names"));
    MakeRawNamedDatabases(dataFolder);
    // The window lists the folders in name order: caf<e9>db, fixdb, r<01>b (a<LF>b, then a\b),
    // r<TAB>b, r<LF>b, r\b; the saves number the names they share in that order.
    const struct {
        const char* folder;
        const char* stem;
        const char* source;
        bool sameName;  // the file holds the same name as its source's
    } made[] = {
        {"caf_xe9db", "m_xfcnchen", "t_myisam", false}, {"caf_xe9db", "t_parent", "t_parent", true},
        {"r_b", "a_b", "t_myisam", false},              {"r_b", "a_b_2", "t_myisam", false},
        {"r_b_2", "t_parent", "t_parent", true},        {"r_b_3", "t_myisam", "t_myisam", true},
        {"r_b_4", "t_myisam", "t_myisam", true},
    };
    QStringList shown;  // the databases as the result and the log name them
    for (const QString& db : RawNamedDatabases())
        shown << MySqlNameForLog(db);

    const struct {
        const char* kind;
        QRadioButton* CSaveAsDlg::*target;
    } saves[] = {{"sql", &CSaveAsDlg::m_radScript}, {"csv", &CSaveAsDlg::m_radCsv}, {"html", &CSaveAsDlg::m_radHtml},
                 {"xls", &CSaveAsDlg::m_radXls}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.kind);
        DialogRoad road;
        road.dataFolder = dataFolder;
        road.destination = testsupport::FreshWorkFolder(QStringLiteral("window-raw-names-") + QLatin1String(save.kind));
        road.target = save.target;
        const QString ext = QLatin1Char('.') + QLatin1String(save.kind);
        QString log;
        QString saved;
        {
            testsupport::WindowRoad window(road);
            window.Open();
            if (ext == QLatin1String(".sql"))
                ExpectRawNamesShownOnOneLine(road, *window.frame);
            saved = window.SaveAll();
            window.frame->LogWindow()->GetLogText(log);
        }
        ASSERT_EQ(road.results, 1) << road.shown.join(QLatin1Char('\n')).toStdString() << log.toStdString();
        for (const QString& heading : {QStringLiteral("Not saved:"), QStringLiteral("Saved with warnings:")})
            for (const QString& named : NamedIn(road.resultText, heading).keys())
                for (const QString& db : shown)
                    EXPECT_FALSE(named.startsWith(db + QLatin1Char('.'))) << named.toStdString() << "\n" << road.resultText.toStdString();
        EXPECT_EQ(log.count(QStringLiteral(" is saved in the folder r_b_")), 3) << log.toStdString();
        EXPECT_EQ(Sorted(QDir(saved).entryList(QDir::Dirs | QDir::NoDotAndDotDot)),
                  (QStringList{QStringLiteral("caf_xe9db"), QStringLiteral("fixdb"), QStringLiteral("r_b"), QStringLiteral("r_b_2"),
                               QStringLiteral("r_b_3"), QStringLiteral("r_b_4")}));
        if (ext == QLatin1String(".sql")) {
            // Loaded with the client, every copy holds the rows of the table it copies.
            for (const QString& db : RawNamedDatabases() + QStringList{kDb})
                ASSERT_TRUE(server->Exec(QStringLiteral("DROP DATABASE IF EXISTS ") + QuoteIdentifier(DecodeMySqlFileName(db)), &why))
                    << why.toStdString();
            testsupport::LoadScripts(*server, saved);
            for (const RawNamedTable& t : RawNamedTables()) {
                const QStringList rows = server->TableRows(DecodeMySqlFileName(platform::PathText(t.database)),
                                                           DecodeMySqlFileName(platform::PathText(t.table)));
                EXPECT_FALSE(rows.isEmpty()) << t.table.toHex().constData();
                EXPECT_EQ(rows, server->TableRows(kDb, QLatin1String(t.source))) << t.table.toHex().constData();
            }
            continue;
        }
        // Each copy's file holds its source's rows; a file of the same table name is the same file.
        const auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const auto rowsOf = [&](const QByteArray& bytes) -> QByteArray {
            if (ext == QLatin1String(".csv"))
                return bytes;
            if (ext == QLatin1String(".html")) {  // UTF-16LE; the rows follow the caption and header
                const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
                return text.mid(text.indexOf(QStringLiteral("<tr><td"))).toUtf8();
            }
            return {};
        };
        for (const auto& m : made) {
            SCOPED_TRACE(std::string(m.folder) + "/" + m.stem);
            const QByteArray file = read(saved + QLatin1Char('/') + QLatin1String(m.folder) + QLatin1Char('/') + QLatin1String(m.stem)
                                         + QStringLiteral("_0") + ext);
            const QByteArray source = read(saved + QStringLiteral("/fixdb/") + QLatin1String(m.source) + QStringLiteral("_0") + ext);
            ASSERT_FALSE(file.isEmpty());
            ASSERT_FALSE(source.isEmpty());
            if (m.sameName)
                EXPECT_EQ(file, source);
            else if (ext != QLatin1String(".xls"))
                EXPECT_EQ(rowsOf(file), rowsOf(source));
        }
    }
}

// A database folder that is a link leading nowhere, or back to the data folder, is listed, named in
// the log and counted in the result as a folder that could not be read; the rest is saved as ever.
TEST(DamagedFolderWindowLinks, DatabaseFolderLinksThatCannotBeFollowedAreNamedAndCounted)
{
    QString why;
    if (!ServerBeside(&why))
        GTEST_SKIP() << why.toStdString();
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    DialogRoad road;
    road.dataFolder = CopyFixture(fixture, QStringLiteral("window-folder-links"));
    road.destination = testsupport::FreshWorkFolder(QStringLiteral("window-folder-links-saved"));
    ASSERT_TRUE(QFile::link(road.dataFolder, road.dataFolder + QStringLiteral("back")));
    ASSERT_TRUE(QFile::link(road.dataFolder + QStringLiteral("gone"), road.dataFolder + QStringLiteral("nowhere")));
    QString log;
    {
        testsupport::WindowRoad window(road);
        window.Open();
        window.SaveAll();
        window.frame->LogWindow()->GetLogText(log);
    }
    ASSERT_EQ(road.results, 1) << road.shown.join(QLatin1Char('\n')).toStdString();
    const QString back = QStringLiteral("back: its folder could not be read (it is a symbolic link to the data folder or a folder that "
                                        "holds it)");
    const QString nowhere = QStringLiteral("nowhere: its folder could not be read (it is a symbolic link to nothing)");
    EXPECT_TRUE(road.resultText.contains(QStringLiteral("\n2 database folder(s) could not be read.\n")));
    EXPECT_TRUE(road.resultText.contains(QStringLiteral("\n\nDatabase folders not read:\n") + back + QLatin1Char('\n') + nowhere))
        << road.resultText.toStdString();
    EXPECT_EQ(road.resultPicture, QStringLiteral("error"));
    for (const QString& line : {QStringLiteral("Database not saved: ") + back, QStringLiteral("Database not saved: ") + nowhere,
                                QStringLiteral("Database folder %1back/ cannot be read: it is a symbolic link to the data folder or "
                                               "a folder that holds it; its tables are not recovered.").arg(road.dataFolder)})
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
    // fixdb is saved as ever: only the tables of a kind that cannot be read yet fail.
    EXPECT_TRUE(road.resultText.contains(QStringLiteral("\n16 table(s) saved whole, 2 not saved.\n"))) << road.resultText.toStdString();
    EXPECT_EQ(NamedIn(road.resultText, QStringLiteral("Not saved:")).keys(),
              (QStringList{QStringLiteral("fixdb.t_aria"), QStringLiteral("fixdb.t_types_compressed")}));
}

class DestinationFillsUpWindowTest : public ::testing::TestWithParam<DiskCase> {};

// The destination chosen in the Save dialog, a tmpfs of its own, fills up at a step of the save:
// the completion dialog names the table the filling hit with the reason of what its file holds,
// names every table whose file could not be written as not saved, counts what the files hold, and
// no file left drops or empties a table a server holds.
TEST_P(DestinationFillsUpWindowTest, TheCompletionCountsWhatTheFilesHold)
{
    const DiskCase& c = GetParam();
    SmallDisk disk;
    DialogRoad road;
    QString fixture;
    if (!disk.Active())
        GTEST_SKIP() << disk.Why().toStdString();
    if (const QString why = PrepareDiskCase(c, QStringLiteral("window-") + QLatin1String(c.name), &fixture, &road.dataFolder);
        !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    road.destination = disk.Path();
    const Recovered& baseline = Baseline(fixture, kDb);
    // The server the files are loaded into runs beside the window, as a user's would.
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString log;
    QString saved;
    {
        testsupport::WindowRoad window(road);
        window.Open();
        window.tap->onLog = FillAtStep(c, disk, LastTableSaved(baseline.log));
        saved = window.SaveAll();
        window.frame->LogWindow()->GetLogText(log);
        Shoot(window.frame.get(), QStringLiteral("window"));
    }
    ASSERT_EQ(road.results, 1) << road.shown.join(QLatin1Char('\n')).toStdString() << log.toStdString();
    ASSERT_FALSE(saved.isEmpty());

    const QString& result = road.resultText;
    const QMap<QString, QString> notSaved = NamedIn(result, QStringLiteral("Not saved:"));
    const QMap<QString, QString> warned = SavedNotWhole(result);
    const QString key = kDb + QLatin1Char('.') + QLatin1String(c.table);
    const QString reasons = (c.outcome == TableOutcome::Failed ? notSaved : warned).value(key);
    EXPECT_TRUE(reasons.contains(QLatin1String(c.problem))) << result.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("No space left on device"))) << log.toStdString();

    // Every table whose file could not be written is named as not saved, and has no file.
    const QMap<QString, QString> files = TableScripts(saved + QLatin1Char('/'), kDb);
    const QMap<QString, QString> baselineFiles = TableScripts(baseline.dest, kDb);
    // The log names every table the result lowers (the dialog the first dozen of each kind).
    QMap<QString, TableOutcome> outcomes;
    QMap<QString, QString> reasonsOf;
    QMap<QString, int> logged;  // the tables the log names under each group's heading
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        for (const auto& group : kGroups) {
            const QString heading = QLatin1String(group.logged);
            if (!line.startsWith(heading))
                continue;
            const QString table = line.mid(heading.size()).section(QStringLiteral(": "), 0, 0);
            const bool notSaved = heading == QLatin1String("Table not saved: ");
            outcomes.insert(table, notSaved ? TableOutcome::Failed : TableOutcome::Damaged);
            reasonsOf.insert(table, line.mid(heading.size()).section(QStringLiteral(": "), 1));
            ++logged[QLatin1String(group.heading)];
        }
    }
    ExpectResultsAgreeWithTheFiles(files, baselineFiles, outcomes, reasonsOf);
    const QMap<QString, int> counts = CountingLine(result);
    ASSERT_FALSE(counts.isEmpty()) << result.toStdString();
    int counted = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        counted += it.value();
        if (it.key() != QLatin1String("Saved whole:")) {
            EXPECT_EQ(it.value(), logged.value(it.key())) << it.key().toStdString() << "\n" << result.toStdString();
        }
    }
    EXPECT_EQ(counted, baseline.outcomes.size()) << result.toStdString();
    // The triggers of the file that was taken away are counted as not saved, each named.
    if (c.when == DiskFull::SideFiles) {
        const QStringList triggers = FolderTriggers(road.dataFolder + kDb + QLatin1Char('/'));
        EXPECT_TRUE(result.contains(QStringLiteral("\n0 trigger(s) saved, %1 not saved.\n").arg(triggers.size()))) << result.toStdString();
        for (const QString& trigger : triggers)
            EXPECT_TRUE(result.contains(trigger)) << trigger.toStdString() << "\n" << result.toStdString();
    }
    ExpectNoLeftoverFileDropsAnything(files, baselineFiles, kDb, server);
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationFillsUpWindowTest, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A grab of the tooltip the tree shows for item, as the user hovers it, when
// LUMIVAULT_SCREENSHOT_DIR names a folder.
void ShootToolTip(CLeftView* tree, QTreeWidgetItem* item, const QString& what)
{
    if (qEnvironmentVariableIsEmpty("LUMIVAULT_SCREENSHOT_DIR"))
        return;
    QToolTip::showText(tree->viewport()->mapToGlobal(tree->visualItemRect(item).center()), item->toolTip(0), tree->viewport());
    QCoreApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            Shoot(widget, what);
    QToolTip::hideText();
}

// A damaged MyISAM record, which the Repair's look at the table's headers cannot see: once a
// preview or a save reads it, the tree marks the table as damaged with the reasons in its tooltip,
// as the Repair's marks are made, and the table stays ticked.
TEST(DamagedFolderWindowMarks, ATableIsMarkedOnceAReadFindsDamageInIt)
{
    QString why;
    if (!ServerBeside(&why))
        GTEST_SKIP() << why.toStdString();
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    const auto damage = std::find_if(std::begin(kDamageCases), std::end(kDamageCases),
                                     [](const DamageCase& c) { return QLatin1String(c.name) == QLatin1String("MyIsamRecordHeaderZeroed"); });
    ASSERT_NE(damage, std::end(kDamageCases));
    const struct {
        const char* read;
        QStringList reasons;  // the tooltip names each
    } cases[] = {
        {"preview", {QString::fromLatin1(kDamagedRecordsSkipped)}},
        {"save", {QString::fromLatin1(kDamagedRecordsSkipped), QStringLiteral("only 1 of its 2 rows could be read")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        DialogRoad road;
        road.dataFolder = CopyFixture(fixture, QStringLiteral("window-marks-") + QLatin1String(c.read));
        road.destination = testsupport::FreshWorkFolder(QStringLiteral("window-marks-saved-") + QLatin1String(c.read));
        damage->damage(road.dataFolder + kDb + QLatin1Char('/'));
        testsupport::WindowRoad window(road);
        window.Open();
        CLeftView* tree = window.frame->GetLeftView();
        QTreeWidgetItem* item = testsupport::FindItem(testsupport::FindItem(tree->m_hRoot, ItemKind::Database, kDb), ItemKind::Table,
                                                      QLatin1String(damage->table));
        ASSERT_TRUE(item);
        const auto picture = [&](TableOutcome outcome) { return tree->TablePicture(outcome).pixmap(tree->iconSize()).toImage(); };
        const auto shown = [&] { return item->icon(0).pixmap(tree->iconSize()).toImage(); };
        ASSERT_EQ(shown(), picture(TableOutcome::Whole));
        ASSERT_TRUE(item->toolTip(0).isEmpty()) << item->toolTip(0).toStdString();
        QMap<QTreeWidgetItem*, QString> tips;  // of every table, as the Repair left them
        for (QTreeWidgetItem* table : tree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
            if (CLeftView::Kind(table) == ItemKind::Table)
                tips.insert(table, table->toolTip(0));

        if (QLatin1String(c.read) == QLatin1String("preview")) {
            tree->OnLabelClick(item);
            testsupport::WaitForJobs("the clicked table's preview");
            EXPECT_FALSE(GridCells(*window.frame).isEmpty());
        } else {
            window.SaveAll();
            ASSERT_EQ(road.results, 1);
            EXPECT_TRUE(NamedIn(road.resultText, QStringLiteral("Saved in part:")).contains(kDb + QLatin1Char('.') + QLatin1String(damage->table)))
                << road.resultText.toStdString();
        }
        EXPECT_EQ(shown(), picture(TableOutcome::Damaged));
        EXPECT_TRUE(item->toolTip(0).contains(QStringLiteral("Its files are damaged: "))) << item->toolTip(0).toStdString();
        for (const QString& reason : c.reasons)
            EXPECT_TRUE(item->toolTip(0).contains(reason.toHtmlEscaped())) << item->toolTip(0).toStdString();
        EXPECT_EQ(CLeftView::StateImage(item), 2);  // what can be read of it is still to be saved
        // No other table's mark changes: their files are as the Repair found them.
        for (auto it = tips.begin(); it != tips.end(); ++it)
            if (it.key() != item)
                EXPECT_EQ(it.key()->toolTip(0), it.value()) << it.key()->text(0).toStdString();
        if (!qEnvironmentVariableIsEmpty("LUMIVAULT_SCREENSHOT_DIR")) {
            window.frame->resize(1100, 700);
            window.frame->show();
            tree->scrollToItem(item);
            tree->setCurrentItem(item);
            testsupport::WaitForJobs("the current table's preview");
            QCoreApplication::processEvents();
            Shoot(window.frame.get(), QStringLiteral("tree-after-") + QLatin1String(c.read));
            ShootToolTip(tree, item, QStringLiteral("tooltip-after-") + QLatin1String(c.read));
        }
    }
}

} // namespace
