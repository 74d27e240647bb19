// A folder with thousands of rows and very long values, saved and previewed through the real main
// window and worker: the worker tells the window its progress in a few messages per table, the
// exact count last, and the status bar names the table and its rows done of its total; a preview
// cell shows the start of a long value and its whole length, while the script holds the whole value.
#include "core/Messages.h"
#include "platform/Clock.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/LumivaultView.h"

#include <QDirIterator>
#include <QLabel>
#include <QFile>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

constexpr int kManyRows = 5000;
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units

// The clock never moves: only the end of a range tells the window its count.
qint64 StoppedClock() { return 0; }

QTreeWidgetItem* FindTable(QTreeWidgetItem* under, const QString& label)
{
    for (int i = 0; i < under->childCount(); ++i) {
        QTreeWidgetItem* child = under->child(i);
        if (CLeftView::Kind(child) == ItemKind::Table && child->text(0) == label)
            return child;
        if (QTreeWidgetItem* found = FindTable(child, label))
            return found;
    }
    return nullptr;
}

class WindowSaveAndPreview : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString fill = QStringLiteral(" SELECT seq, CONCAT('row ', seq) FROM seq_1_to_%1;").arg(kManyRows);
        // The long text puts a two-unit character across the cell's cut.
        s_folder = std::make_unique<testsupport::WrittenDataFolder>(
            QStringLiteral("CREATE DATABASE shop; USE shop;"
                           "CREATE TABLE many_inno (id INT PRIMARY KEY, s VARCHAR(20)) ENGINE=InnoDB;"
                           "CREATE TABLE many_isam (id INT PRIMARY KEY, s VARCHAR(20)) ENGINE=MyISAM;"
                           "INSERT INTO many_inno") + fill + QStringLiteral("INSERT INTO many_isam") + fill
            + QStringLiteral("CREATE TABLE wide (id INT PRIMARY KEY, t LONGTEXT, b LONGBLOB)"
                             " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 ROW_FORMAT=DYNAMIC;"
                             "INSERT INTO wide VALUES (1, CONCAT(REPEAT('a', 4095), '") + kEmoji
            + QStringLiteral("', REPEAT('b', 1048576)), REPEAT(X'AB', 100000)), (2, 'short', X'0102');"));
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        LUMIVAULT_REQUIRE_WRITTEN_FOLDER(*s_folder);
        road.dataFolder = s_folder->path;
        road.destination = testsupport::FreshWorkFolder() + QStringLiteral("/saved");
        platform::SetSteadyClock(&StoppedClock);
        window = std::make_unique<testsupport::WindowRoad>(road);
        window->Open();
        shop = window->frame->GetLeftView()->m_hRoot->child(0);
        ASSERT_TRUE(shop) << road.shown.join(QLatin1Char(';')).toStdString();
    }
    void TearDown() override
    {
        window.reset();
        platform::SetSteadyClock(nullptr);
    }

    // The progress messages the window received from the first index on.
    QList<testsupport::RecordingWindow::Message> Progress(qsizetype from = 0) const
    {
        QList<testsupport::RecordingWindow::Message> out;
        for (qsizetype i = from; i < window->tap->messages.size(); ++i)
            if (window->tap->messages[i].msg == WM_RECOVERY_PROGRESS)
                out << window->tap->messages[i];
        return out;
    }

    static inline std::unique_ptr<testsupport::WrittenDataFolder> s_folder;
    testsupport::ScriptedRoad road;
    std::unique_ptr<testsupport::WindowRoad> window;
    QTreeWidgetItem* shop = nullptr;
};

TEST_F(WindowSaveAndPreview, SaveTellsProgressInAFewMessagesPerTableWithTheExactCountLast)
{
    QStringList panes;  // what the status bar said at each count
    window->tap->handled = [this, &panes](platform::UINT msg, platform::WPARAM wParam, platform::LPARAM) {
        if (msg != WM_RECOVERY_PROGRESS || wParam != kProgressCount)
            return;
        panes << window->frame->StatusPane()->text();
        if (panes.size() == 1)
            testsupport::Shoot(window->frame.get(), QStringLiteral("status-bar"));
    };
    const qsizetype before = window->tap->messages.size();
    const QString scripts = window->SaveAll();
    ASSERT_FALSE(scripts.isEmpty()) << road.shown.join(QLatin1Char(';')).toStdString();
    ASSERT_FALSE(road.shown.isEmpty());
    EXPECT_TRUE(road.shown.last().startsWith(QStringLiteral("Save Complete|"))) << road.shown.last().toStdString();

    // Each table's rows: one start, the exact count, one end; never a message per row.
    const QList<testsupport::RecordingWindow::Message> progress = Progress(before);
    EXPECT_LT(progress.size(), 60);
    QList<qint64> counts;
    for (qsizetype i = 0; i < progress.size(); ++i)
        if (progress[i].wParam == kProgressCount) {
            counts << qint64(progress[i].lParam);
            ASSERT_LT(i + 1, progress.size());
            EXPECT_EQ(progress[i + 1].wParam, kProgressEnd) << "the count comes last in its range";
        }
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (QList<qint64>{2, kManyRows, kManyRows}));
    panes.sort();
    EXPECT_EQ(panes, (QStringList{QStringLiteral("Saving shop.many_inno: %1 of %1 rows").arg(kManyRows),
                                  QStringLiteral("Saving shop.many_isam: %1 of %1 rows").arg(kManyRows),
                                  QStringLiteral("Saving shop.wide: 2 of 2 rows")}));
    const QStringList logs = window->tap->logs;
    EXPECT_EQ(logs.filter(QStringLiteral("Total records saved: %1").arg(kManyRows)).size(), 2);
    EXPECT_EQ(window->frame->ProgressBar(), nullptr);

    // The script holds the whole long values, where the preview holds only their start.
    QDirIterator files(scripts, {QStringLiteral("*wide.sql")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(files.hasNext());
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wide = file.readAll();
    EXPECT_TRUE(wide.contains(QByteArray(4095, 'a') + kEmoji.toUtf8() + QByteArray(1048576, 'b')));
    EXPECT_TRUE(wide.toUpper().contains(QByteArray(100000, '\xAB').toHex().toUpper()));
}

TEST_F(WindowSaveAndPreview, PreviewCellShowsTheStartOfALongValueAndItsWholeLength)
{
    QTreeWidgetItem* wide = FindTable(shop, QStringLiteral("wide"));
    ASSERT_TRUE(wide);
    window->frame->GetLeftView()->OnLabelClick(wide);
    testsupport::WaitForJobs("the clicked table's preview");
    QTableWidget* grid = window->frame->GetPreview()->m_pDataGrid;
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->rowCount(), 2);
    struct Cell {
        int row, column;
        QString text;
    };
    const Cell cells[] = {
        {0, 1, QString(4095, QLatin1Char('a')) + QStringLiteral(" ... (1,052,672 characters in all)")},
        {0, 2, QStringLiteral("0x") + QString(2047 * 2, QLatin1Char('-')).replace(QStringLiteral("--"), QStringLiteral("AB"))
                   + QStringLiteral(" ... (100,000 bytes in all)")},
        {1, 1, QStringLiteral("short")},
        {1, 2, QStringLiteral("0x0102")},
    };
    for (const Cell& c : cells) {
        ASSERT_TRUE(grid->item(c.row, c.column)) << c.row << "," << c.column;
        EXPECT_EQ(grid->item(c.row, c.column)->text().toStdString(), c.text.toStdString()) << c.row << "," << c.column;
    }

    // A preview page of many rows: a handful of progress messages, not one per row.
    QTreeWidgetItem* many = FindTable(shop, QStringLiteral("many_inno"));
    ASSERT_TRUE(many);
    const qsizetype before = window->tap->messages.size();
    window->frame->GetLeftView()->OnLabelClick(many);
    testsupport::WaitForJobs("the clicked table's preview");
    ASSERT_TRUE(window->frame->GetPreview()->m_pDataGrid);
    EXPECT_GE(window->frame->GetPreview()->m_pDataGrid->rowCount(), 100);
    EXPECT_LT(Progress(before).size(), 40);
}

} // namespace
