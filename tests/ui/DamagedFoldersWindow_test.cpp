// The table of damaged copies of the fixtures, each opened and saved as scripts through the real
// main window: the completion dialog puts the damaged table where its damage leaves it (not named
// when whole, under "Saved with warnings:" or "Not saved:" with its reasons), the log says the same
// with the damage's own line, and every other table of the folder is counted as it was undamaged.

#include "tests/damage/DamageCases.h"
#include "tests/support/FileRights.h"
#include "tests/support/QtPrint.h"
#include "tests/support/WindowRoad.h"
#include "ui/LogWindow.h"
#include "ui/MessageDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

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
    QString resultText;
    QString resultPicture;
    int results = 0;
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

// The tables saved, but not whole, whatever the group the completion text puts them in.
QMap<QString, QString> SavedNotWhole(const QString& result)
{
    QMap<QString, QString> named = NamedIn(result, QStringLiteral("Saved with warnings:"));
    for (const char* group : {"Saved in part:", "Created without their keys or under another engine:"})
        named.insert(NamedIn(result, QLatin1String(group)));
    return named;
}

class DamagedFolderWindowTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFolderWindowTest, TheCompletionDialogAndTheLogGiveTheDamagedTablesResult)
{
    const DamageCase& c = GetParam();
    QString why;
    const QString fixture = CaseFixture(c.fixture, &why);
    if (fixture.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString db = QLatin1String(c.db);
    const Recovered& baseline = Baseline(fixture, db);

    // The server the script is loaded into runs beside the window, as a user's would.
    std::optional<testsupport::MariaDbServer> server;
    if (c.loadedAnswers) {
        server.emplace();
        LUMIVAULT_REQUIRE_MARIADB(*server);
    }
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
        for (const char* counted : {"Table not saved: ", "Table saved with warnings: "}) {
            EXPECT_FALSE(log.contains(QLatin1String(counted) + table + QStringLiteral(": "))) << log.toStdString();
        }
        break;
    case TableOutcome::Damaged:
    case TableOutcome::Failed: {
        const bool failed = c.outcome == TableOutcome::Failed;
        const QString reasons = (failed ? notSaved : warned).value(damaged);
        EXPECT_FALSE(reasons.isEmpty()) << result.toStdString();
        EXPECT_FALSE((failed ? warned : notSaved).contains(damaged)) << result.toStdString();
        if (c.problem) {
            EXPECT_TRUE(reasons.contains(QLatin1String(c.problem))) << result.toStdString();
        }
        const QString said = (failed ? QStringLiteral("Table not saved: ") : QStringLiteral("Table saved with warnings: ")) + table
            + QStringLiteral(": ") + reasons;
        EXPECT_TRUE(log.contains(said)) << said.toStdString() << "\n" << log.toStdString();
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
    const QRegularExpression counted(QStringLiteral("\n(\\d+) table\\(s\\) saved, (\\d+) failed\\."));
    const QRegularExpressionMatch m = counted.match(result);
    ASSERT_TRUE(m.hasMatch()) << result.toStdString();
    EXPECT_EQ(m.captured(1).toInt() - warned.size(), whole + (c.outcome == TableOutcome::Whole ? 1 : 0)) << result.toStdString();
    EXPECT_EQ(m.captured(2).toInt(), notSaved.size()) << result.toStdString();
    if (c.scriptHolds) {
        EXPECT_TRUE(ScriptOf(saved + QLatin1Char('/'), db, table).contains(c.scriptHolds));
    }
    if (server)
        ExpectLoadedAnswers(c, *server, saved + QLatin1Char('/') + db + QLatin1Char('/') + db + QLatin1Char('_') + table + QStringLiteral(".sql"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFolderWindowTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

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
    int failed = 0;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        for (const auto& [heading, outcome] : {std::pair{QStringLiteral("Table not saved: "), TableOutcome::Failed},
                                               std::pair{QStringLiteral("Table saved with warnings: "), TableOutcome::Damaged}}) {
            if (!line.startsWith(heading))
                continue;
            const QString table = line.mid(heading.size()).section(QStringLiteral(": "), 0, 0);
            outcomes.insert(table, outcome);
            reasonsOf.insert(table, line.mid(heading.size()).section(QStringLiteral(": "), 1));
            failed += outcome == TableOutcome::Failed ? 1 : 0;
        }
    }
    ExpectResultsAgreeWithTheFiles(files, baselineFiles, outcomes, reasonsOf);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\n(\\d+) table\\(s\\) saved, (\\d+) failed\\.")).match(result);
    ASSERT_TRUE(m.hasMatch()) << result.toStdString();
    EXPECT_EQ(m.captured(2).toInt(), failed) << result.toStdString();
    EXPECT_EQ(m.captured(1).toInt() + m.captured(2).toInt(), baseline.outcomes.size()) << result.toStdString();
    ExpectNoLeftoverFileDropsAnything(files, baselineFiles, kDb, server);
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationFillsUpWindowTest, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

} // namespace
