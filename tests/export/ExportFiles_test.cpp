// The export driver on rows handed over the way the row walkers hand them: CSV and HTML bytes as
// written (quoting, code page, escaping), files that cannot be created or written, a stop between
// rows, key prefix copies left out of the header as out of the rows, and tables wider than a sheet.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "export/ExportState.h"
#include "platform/CodePage.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RecordingWindow.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The fixture drives the export on the single shared theApp and its repair object, so SetUp sets
// every global the export reads and TearDown puts them back for the next test.
class ExportFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Export log lines go to this window, and the tests compare them through window.logs.
        repair.m_hWndMain = &window;
        // Each test gets its own empty folder; the trailing slash is needed because Read appends
        // "shop/" straight after it.
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QLatin1Char('/');
        theApp.m_bSaveRequested = 1;
        theApp.m_bStopRequested = 0;
        repair.m_strCurrentDatabase = QStringLiteral("shop");
        theApp.m_strSaveDatabase = QStringLiteral("shop");
        table.strName = QStringLiteral("orders");
        // The quote in the second name checks that header names are quoted the same way values
        // are.
        Columns({"id", "na\"me", "note"});
    }
    void TearDown() override
    {
        // The window dies with the fixture while theApp lives on, so the pointer must not be left
        // behind.
        repair.m_hWndMain = nullptr;
        theApp.m_bSaveRequested = 0;
        theApp.m_bStopRequested = 0;
        theApp.m_nSaveTarget = kSaveNone;
        platform::SetAnsiCodePageOverride(0);
        repair.m_arrColumns.clear();
    }
    void Columns(const QStringList& names)
    {
        repair.m_arrColumns.clear();
        for (const QString& name : names) {
            tempColInfo column;
            column.strName = name;
            repair.m_arrColumns << column;
        }
    }
    // Saves rows to target as the save job does: open, one ExportRow per row, close.
    void Save(quint8 target, const QList<QStringList>& rows, const std::function<void(int)>& beforeRow = {})
    {
        theApp.m_nSaveTarget = target;
        table.nSaveOutcome = TableOutcome::Whole;
        table.arrSaveProblems.clear();
        repair.m_nRecordCount = 0;
        // Resetting the part number makes every Save start again at orders_0, so a second Save
        // overwrites the first one's files.
        repair.m_nExportPart = 0;
        repair.OpenExport(target, &table);
        for (int i = 0; i < rows.size(); ++i) {
            if (beforeRow)
                beforeRow(i);
            theApp.m_arrRowValues = rows[i];
            ++repair.m_nRecordCount;
            repair.ExportRow(&table);
            // Every ExportRow is expected to use up the row it was handed, including the one a
            // Stop keeps out.
            EXPECT_TRUE(theApp.m_arrRowValues.isEmpty());
        }
        repair.CloseExport(target, &table);
    }
    QByteArray Read(const QString& name)
    {
        QFile in(theApp.m_strDestFolder + QStringLiteral("shop/") + name);
        // The "<missing>" text makes an absent file fail the comparison with a readable value,
        // rather than match an expected empty file.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::RecordingWindow window;
    TableInformation table;
};

} // namespace

TEST_F(ExportFiles, CsvQuotesByRfc4180AndKeepsEveryCharacterTheCodePageHolds)
{
    platform::SetAnsiCodePageOverride(65001);
    // The empty third row must still give a bare CRLF line.
    Save(kSaveCsv, {{"1", "say \"hi\"", "a?b,c\nd\r\te"}, {"2", "null", "\U0001F600 \u00E9"}, {}});
    // Every field is quoted, inner quotes are doubled and each field ends with a comma. Raw \n, \r
    // and \t stay inside the quotes, and code page 65001 writes the emoji as the four UTF-8 bytes
    // F0 9F 98 80.
    EXPECT_EQ(Read("orders_0.csv"), QByteArray("\"id\",\"na\"\"me\",\"note\",\r\n"
                                               "\"1\",\"say \"\"hi\"\"\",\"a?b,c\nd\r\te\",\r\n"
                                               "\"2\",\"null\",\"\xF0\x9F\x98\x80 \xC3\xA9\",\r\n"
                                               "\r\n"));
    EXPECT_EQ(table.nSaveOutcome, TableOutcome::Whole);

    // Code page 1252: the header is in it too; characters it cannot hold are left out and counted,
    // a real "?" stays.
    platform::SetAnsiCodePageOverride(1252);
    Columns({"caf\u00E9", "\u4E2D"});
    window.logs.clear();
    Save(kSaveCsv, {{"\u00E9?\u4E2D\U0001F600", "x"}});
    EXPECT_EQ(Read("orders_0.csv"), QByteArray("\"caf\xE9\",\"\",\r\n\"\xE9?\",\"x\",\r\n"));
    // Dropped characters make the table Damaged rather than Whole.
    EXPECT_EQ(table.nSaveOutcome, TableOutcome::Damaged);
    EXPECT_TRUE(window.logs.contains(
        QStringLiteral("Table orders: 3 character(s) that code page 1252 cannot hold were left out")))
        << window.logs.join(QLatin1Char('|')).toStdString();
}

TEST_F(ExportFiles, HtmlEscapesNamesCaptionAndValuesAndDeclaresItsEncoding)
{
    table.strName = QStringLiteral("a@003cb");  // a<b in file-name form
    Save(kSaveHtml, {{"<Binary Data>", "a&b", "\"q\""}, {}});
    const QByteArray bytes = Read("a<b_0.html");
    // The file starts with the UTF-16LE byte order mark FF FE. The rest is decoded as (size − 2) /
    // 2 UTF-16 code units.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QLatin1String("charset=UTF-16\"")));
    EXPECT_TRUE(text.contains(QLatin1String("<font color=\"#000000\">a&lt;b</font>")));
    // The column name na"me is expected wrapped in quotes, with every quote written as &quot;.
    EXPECT_TRUE(text.contains(QLatin1String("<big>&quot;na&quot;me&quot;<br></big></th>")));
    // The empty last row still gives an empty <tr></tr> before the closing tags.
    EXPECT_TRUE(text.endsWith(QLatin1String(
        "<tr><td sdnum=\"1033;0;@\">&lt;Binary Data&gt;</td><td sdnum=\"1033;0;@\">a&amp;b</td>"
        "<td sdnum=\"1033;0;@\">&quot;q&quot;</td></tr><tr></tr></table></body></html>")));
}

TEST_F(ExportFiles, FilesThatCannotBeWrittenAreLoggedWithTheRowsLostAndFailTheTable)
{
    // A name longer than the file system takes, for each target; the export goes on quietly.
    table.strName = QString(300, QLatin1Char('n'));
    for (const quint8 target : {kSaveCsv, kSaveHtml, kSaveXls}) {
        SCOPED_TRACE(int(target));
        window.logs.clear();
        // Exactly two log lines are expected per target: one for the file and one summing up both
        // lost rows, not one line per row.
        Save(target, {{"1", "2", "3"}, {"4", "5", "6"}});
        EXPECT_EQ(table.nSaveOutcome, TableOutcome::Failed);
        ASSERT_EQ(window.logs.size(), 2) << window.logs.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(window.logs[0].startsWith(QStringLiteral("Cannot write file ") + theApp.m_strDestFolder));
        EXPECT_TRUE(window.logs[1].startsWith(QStringLiteral("2 row(s) of table ") + table.strName + " were not saved to "));
    }
    // A full disk: writes fail part way.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    table.strName = QStringLiteral("orders");
    QDir().mkpath(theApp.m_strDestFolder + QStringLiteral("shop"));
    // Through this link the file opens, but every write fails with ENOSPC, so the failure comes
    // after creation.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), theApp.m_strDestFolder + QStringLiteral("shop/orders_0.csv")));
    window.logs.clear();
    Save(kSaveCsv, {{"1", "2", "3"}});
    EXPECT_EQ(table.nSaveOutcome, TableOutcome::Failed);
    // value(1) returns an empty string when there are fewer than two lines, so the check fails
    // instead of reading out of range.
    EXPECT_TRUE(window.logs.value(1).startsWith(QStringLiteral("1 row(s) of table orders were not saved")))
        << window.logs.join(QLatin1Char('|')).toStdString();
}

TEST_F(ExportFiles, StopTakesEffectBetweenRowsAndPrefixCopiesAreInNeitherHeaderNorRows)
{
    platform::SetAnsiCodePageOverride(65001);
    Columns({"id", "name", "name"});
    // Rows carry only two values for these three columns.
    repair.m_arrColumns[2].bPrefixCopy = 1;  // the walkers hand over no value for it
    // The hook runs before row index 2's values are set, so that row's ExportRow sees the Stop.
    // The count of 2 expected below, after three increments, means the stopped row's count is
    // taken back.
    Save(kSaveCsv, {{"1", "a"}, {"2", "b"}, {"3", "c"}}, [](int row) {
        if (row == 2)
            theApp.m_bStopRequested = 1;
    });
    EXPECT_EQ(Read("orders_0.csv"), QByteArray("\"id\",\"name\",\r\n\"1\",\"a\",\r\n\"2\",\"b\",\r\n"));
    EXPECT_EQ(repair.m_nRecordCount, 2) << "the row the Stop kept out is not counted as saved";
}

TEST_F(ExportFiles, RowsGoOnInTheNextFileAtTheCountsUsersRelyOn)
{
    platform::SetAnsiCodePageOverride(65001);
    Columns({"n"});
    QList<QStringList> rows;
    for (int i = 1; i <= 5000; ++i)
        rows << QStringList{QString::number(i)};
    // 4999 rows fill orders_0 exactly: 1 header line plus 4999 rows gives 5000 CRLFs, and no
    // second file is made.
    Save(kSaveCsv, rows.mid(0, 4999));
    EXPECT_FALSE(QFile::exists(theApp.m_strDestFolder + QStringLiteral("shop/orders_1.csv")));
    EXPECT_EQ(Read("orders_0.csv").count("\r\n"), 1 + 4999);
    Save(kSaveCsv, rows);
    EXPECT_EQ(Read("orders_0.csv").count("\r\n"), 1 + 4999);
    // The 5000th row opens orders_1, which repeats the header.
    EXPECT_EQ(Read("orders_1.csv"), QByteArray("\"n\",\r\n\"5000\",\r\n"));
}

TEST_F(ExportFiles, ColumnsPastASheetsWidthAreLoggedAsLeftOut)
{
    QStringList names;
    // With 300 columns, c0 to c255 fit the 256 a sheet holds, which leaves 300 − 256 = 44 out.
    for (int i = 0; i < 300; ++i)
        names << QStringLiteral("c%1").arg(i);
    Columns(names);
    Save(kSaveXls, {names});
    EXPECT_TRUE(window.logs.contains(QStringLiteral(
        "Table orders: a sheet holds 256 columns; 44 column(s), c256 to c299, are not in the XLS file")))
        << window.logs.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(table.nSaveOutcome, TableOutcome::Damaged);
    QFile file(theApp.m_strDestFolder + QStringLiteral("shop/orders_0.xls"));
    // The workbook is still written when columns are lost.
    EXPECT_TRUE(file.exists());
}

TEST_F(ExportFiles, AnXlsWorkbookIsLetGoOnceItsTableIsSaved)
{
    Save(kSaveXls, {{"1", "a", "x"}, {"2", "b", "y"}});
    EXPECT_TRUE(QFile::exists(theApp.m_strDestFolder + QStringLiteral("shop/orders_0.xls")));
    // After CloseExport, the export's workbook is expected to hold no sheets, no shared strings
    // and no storage.
    const YExcel::WorkbookFile& workbook = repair.Export().workbook;
    EXPECT_TRUE(workbook.m_sheets.empty());
    EXPECT_TRUE(workbook.m_worksheets.empty());
    EXPECT_TRUE(workbook.m_workbook.m_sst.m_entries.empty());
    EXPECT_FALSE(workbook.m_pStorage);
}
