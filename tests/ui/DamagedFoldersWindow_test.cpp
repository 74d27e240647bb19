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

#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace {

using namespace damagetest;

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

    DialogRoad road;
    road.dataFolder = CopyFixture(fixture, QStringLiteral("window-") + QLatin1String(c.name), db);
    road.destination = testsupport::FreshWorkFolder(QStringLiteral("window-saved"));
    c.damage(road.dataFolder + db + QLatin1Char('/'));
    QString log;
    {
        // The worker threads of the window's jobs start under the guard and keep its rights.
        std::optional<testsupport::FileRightsDropped> rights;
        if (c.needsFileRights) {
            rights.emplace();
            if (!rights->Active())
                GTEST_SKIP() << "cannot run without root's file rights: " << rights->Why().toStdString();
        }
        testsupport::WindowRoad window(road);
        window.Open();
        window.SaveAll();
        window.frame->LogWindow()->GetLogText(log);
    }
    for (const char* file : {"fixdb/t_child.TRG", "ibdata1"})
        ::chmod(QFile::encodeName(road.dataFolder + QLatin1String(file)).constData(), 0644);
    ASSERT_EQ(road.results, 1) << road.shown.join(QLatin1Char('\n')).toStdString() << log.toStdString();

    const QString& result = road.resultText;
    const QMap<QString, QString> notSaved = NamedIn(result, QStringLiteral("Not saved:"));
    // Saved, but not whole: whatever the group.
    QMap<QString, QString> warned = NamedIn(result, QStringLiteral("Saved with warnings:"));
    for (const char* group : {"Saved in part:", "Created without their keys or under another engine:"})
        warned.insert(NamedIn(result, QLatin1String(group)));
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
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFolderWindowTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

} // namespace
