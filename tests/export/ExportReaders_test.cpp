// Saved tables read back by the programs their users open them with: every CSV file with Python's
// csv module, every HTML file with html.parser and LibreOffice's HTML import, every XLS file with
// xlrd and LibreOffice, for the MariaDB 10.11 fixture and a server-written table of edge cases
// (quotes, commas, line breaks, tabs, '?', non-ASCII and emoji text, texts past each length limit,
// NULLs, binary values, 0 rows, one row, more rows than one file holds, more than 256 columns).
// The save runs through the worker's save job, as the Save command starts it.

#include "core/LumivaultApp.h"
#include "export/biff/WorkbookFile.h"
#include "engine/MySqlRepair.h"
#include "platform/CodePage.h"
#include "tests/jobs/JobHarness.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/Waits.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
// The reader scripts have LibreOffice convert files, each conversion limited by the script itself.
constexpr int kReaderLimitMs = 1200000;

// Reads the definitions of the named databases of dataDir the way a repair does.

// Saves every database read to target under destination through the save job; the log lines.
QStringList SaveThroughTheJob(quint8 target, const QString& destination)
{
    jobtest::RecordingTarget window;
    jobtest::ScriptedDialogs dialogs;
    dialogs.saveTarget = target;
    SetJobDialogs(&dialogs);
    SetJobEngine(nullptr);
    theApp.m_pMainWnd = &window;
    theApp.m_pRepair->m_hWndMain = &window;
    theApp.m_strDestFolder = destination + QLatin1Char('/');
    QDir().mkpath(destination);
    theApp.m_bStopRequested = 0;
    theApp.m_bOpenFolderAfterSave = 0;
    theApp.m_bSaveRequested = 1;
    CRecoveryThread* thread = CRecoveryThread::Create();
    theApp.m_pRecoveryThread = thread;
    thread->m_hWndTarget = &window;
    theApp.m_bReady = 0;
    thread->Resume();
    testsupport::WaitForJobs("the save");
    SetJobDialogs(nullptr);
    theApp.m_pMainWnd = nullptr;
    theApp.m_pRepair->m_hWndMain = nullptr;
    return window.Logs();
}

// Runs the reader script over the three folders; its report, empty when all matched.
QString ReadBack(const QString& work, const QJsonObject& tables, bool libreOffice)
{
    QJsonObject folders{{"csv", work + "/csv"}, {"html", work + "/html"}, {"xls", work + "/xls"}};
    QJsonObject want{{"folders", folders}, {"tables", tables}, {"libreoffice", libreOffice}};
    const QString wantPath = work + QStringLiteral("/expected.json");
    testsupport::WriteFile(wantPath, QJsonDocument(want).toJson());
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(kPython, {QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/export/read_exports.py"), work, wantPath});
    // It has LibreOffice convert every file, which takes minutes on a busy machine.
    if (!reader.waitForFinished(kReaderLimitMs))
        return QStringLiteral("read_exports.py did not read the files back within %1 s").arg(kReaderLimitMs / 1000);
    const QString report = QString::fromUtf8(reader.readAll());
    return reader.exitCode() == 0 ? QString() : report;
}

// Skips unless Python with xlrd (and, when asked, LibreOffice) is installed by tools/setup.
QString MissingReaders()
{
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import xlrd, csv, html.parser")});
    // A probe still running after two minutes is a busy machine, not a missing module: the
    // reader then says what it found.
    const bool finished = probe.waitForFinished(120000);
    if ((!finished && probe.error() != QProcess::Timedout) || (finished && probe.exitCode() != 0))
        return QStringLiteral("python3-xlrd is not installed (tools/setup installs it)");
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        return QStringLiteral("LibreOffice Calc is not installed (tools/setup installs it)");
    return {};
}

struct EdgeTable {
    const char* name;
    const char* select;  // the values as the export writes them: "null" for NULL, 0x and hex for bytes
};

const char* kEdgeSql = R"SQL(
CREATE DATABASE edge CHARACTER SET utf8mb4;
USE edge;
CREATE TABLE t_values (id INT PRIMARY KEY, txt LONGTEXT, vc VARCHAR(200), bin VARBINARY(40), n INT) ENGINE=InnoDB;
INSERT INTO t_values VALUES
 (1, 'say "hi"', 'a,b,c', 0x00FF41, 1),
 (2, 'line1\nline2\r\nline3', 'tab\there', NULL, NULL),
 (3, 'question?', '??', '', -5),
 (4, 'café ünïcödé 中文', 'Ω≈ç√', 0x3F, 0),
 (5, '😀 emoji 🎉', '👍', NULL, 2147483647),
 (6, REPEAT('x', 32767), 'at the cell limit', NULL, NULL),
 (7, REPEAT('y', 40000), 'past the cell limit', NULL, NULL),
 (8, CONCAT(REPEAT('a', 32766), '😀tail'), 'cut before a pair', NULL, NULL),
 (9, '', '', NULL, NULL),
 (10, NULL, 'null', NULL, NULL),
 (11, '<b>&amp; "x"</b>', '=1+2', 0x0D0A, NULL),
 (12, CONCAT(REPEAT('é', 5000), REPEAT('😀', 3000)), '0123', NULL, -2147483648);
CREATE TABLE t_myisam ENGINE=MyISAM AS SELECT id, txt, vc, bin, n FROM t_values;
CREATE TABLE t_empty (id INT PRIMARY KEY, v VARCHAR(10));
CREATE TABLE t_one (id INT PRIMARY KEY, v VARCHAR(10));
INSERT INTO t_one VALUES (1, 'only');
CREATE TABLE t_many (id INT PRIMARY KEY, v VARCHAR(20));
INSERT INTO t_many SELECT seq, CONCAT('row ', seq) FROM seq_1_to_10001;
CREATE TABLE `t_names` (`a "quoted" name` VARCHAR(5), `comma,name` INT, `ünï` INT, `<tag>&` INT) ENGINE=MyISAM;
INSERT INTO t_names VALUES ('v', 1, 2, 3);
)SQL";

QString WideTableSql()
{
    QStringList columns, values;
    for (int c = 0; c < 300; ++c) {
        columns << QStringLiteral("c%1 INT").arg(c);
        values << QString::number(c * 7);
    }
    return QStringLiteral("CREATE TABLE edge.t_wide (%1) ENGINE=InnoDB; INSERT INTO edge.t_wide VALUES (%2), (%2);")
        .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
}

} // namespace

TEST(ExportReaders, EveryFileGivesBackTheRecoveredValuesAndNames)
{
    const QString missing = MissingReaders();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    platform::SetAnsiCodePageOverride(65001);
    struct Restore {
        ~Restore()
        {
            platform::SetAnsiCodePageOverride(0);
            theApp.m_pRepair->ResetRecoveredData();
            theApp.m_bReady = 1;
        }
    } restore;

    // The edge cases, written by a real server; what it returns is what each file must hold.
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    ASSERT_TRUE(server.Exec(QString::fromUtf8(kEdgeSql) + WideTableSql(), &why)) << why.toStdString();
    const QString text = QStringLiteral("IFNULL(%1, 'null')");
    const QString bytes = QStringLiteral("IF(%1 IS NULL, 'null', CONCAT('0x', HEX(%1)))");
    const QString values = QStringLiteral("id, %1, %2, %3, %4").arg(text.arg("txt"), text.arg("vc"), bytes.arg("bin"), text.arg("n"));
    QStringList wideColumns;
    for (int c = 0; c < 300; ++c)
        wideColumns << QStringLiteral("c%1").arg(c);
    const QList<QPair<QString, QString>> edgeTables = {
        {"t_values", values}, {"t_myisam", values}, {"t_empty", "id, v"}, {"t_one", "id, v"}, {"t_many", "id, v"},
        {"t_names", QStringLiteral("%1, `comma,name`, `ünï`, `<tag>&`").arg(text.arg("`a \"quoted\" name`"))},
        {"t_wide", wideColumns.join(QLatin1Char(','))}};
    QJsonObject expected;
    for (const auto& [table, select] : edgeTables) {
        QJsonArray rows;
        const QString out = server.Query(QStringLiteral("SELECT %1 FROM edge.%2").arg(select, table), &why);
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QJsonArray row;
            for (const QString& field : line.split(QLatin1Char('\t')))
                row.append(testsupport::MariaDbServer::UnescapeField(field));
            rows.append(row);
        }
        QJsonArray names;
        for (const QString& name : server.Query(QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                                               "TABLE_SCHEMA='edge' AND TABLE_NAME='%1' ORDER BY ORDINAL_POSITION")
                                                    .arg(table))
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names.append(name);
        expected[QStringLiteral("edge/") + table] = QJsonObject{{"columns", names}, {"rows", rows}};
    }
    ASSERT_EQ(expected["edge/t_many"].toObject()["rows"].toArray().size(), 10001);
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    // The MariaDB 10.11 fixture: its tables' row counts from the server's own output.
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");

    const QString work = testsupport::FreshWorkFolder();
    QStringList logs;
    for (const auto& [dataDir, database] :
         {QPair<QString, QString>{server.DataDir(), "edge"}, {fixture + QStringLiteral("/datadir"), "fixdb"}}) {
        ASSERT_TRUE(testsupport::ReadDefinitions(dataDir, {database})) << database.toStdString();
        logs << SaveThroughTheJob(kSaveCsv, work + QStringLiteral("/csv"));
        logs << SaveThroughTheJob(kSaveHtml, work + QStringLiteral("/html"));
        logs << SaveThroughTheJob(kSaveXls, work + QStringLiteral("/xls"));
    }
    testsupport::WriteFile(work + QStringLiteral("/save.log"), logs.join(QLatin1Char('\n')).toUtf8());
    // Say what the files lose, table by table.
    for (const QString& line : {QStringLiteral("Table t_values: 2 text(s) longer than 32,767 characters were cut to that length"),
                                QStringLiteral("Table t_wide: a sheet holds 256 columns; 44 column(s), c256 to c299, are not in the XLS file")})
        EXPECT_TRUE(logs.contains(line)) << line.toStdString();

    for (const QString& file : QDir(work + QStringLiteral("/csv/fixdb")).entryList({QStringLiteral("*_0.csv")})) {
        const QString table = file.chopped(6);
        QFile tsv(fixture + QStringLiteral("/expected/") + table + QStringLiteral(".tsv"));
        if (!tsv.open(QIODevice::ReadOnly))
            continue;
        // Tables whose rows the readers do not read yet (COMPRESSED row format, Aria) are reported
        // not saved, and left to the readers' own tests.
        if (!logs.filter(QStringLiteral("Table not saved: %1: ").arg(table)).isEmpty())
            continue;
        const qsizetype count = tsv.readAll().count('\n') - 1;  // the first line names the columns
        QFile header(work + QStringLiteral("/csv/fixdb/") + file);
        EXPECT_TRUE(header.open(QIODevice::ReadOnly));
        QJsonArray names;
        for (QString name : QString::fromUtf8(header.readLine()).trimmed().split(QStringLiteral(",")))
            if (!name.isEmpty())
                names.append(name.mid(1, name.size() - 2));
        expected[QStringLiteral("fixdb/") + table] = QJsonObject{{"columns", names}, {"count", count}};
    }
    EXPECT_GE(expected.size(), 7 + 15);
    EXPECT_TRUE(expected.contains(QStringLiteral("fixdb/t_types_redundant")));  // REDUNDANT records reach the exports too
    const QString report = ReadBack(work, expected, true);
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
}

namespace {

using FormulaRecord = YExcel::FormulaRecord;

// Tokens as a FORMULA, ARRAY or SHRFMLA record holds them: their 16-bit length, then the bytes.
QByteArray Expression(const char* hex)
{
    const QByteArray tokens = QByteArray::fromHex(hex);
    QByteArray out(2, '\0');
    YExcel::Put16(out.data(), quint16(tokens.size()));
    return out + tokens;
}

FormulaRecord NumberFormula(const char* tokens, double result)
{
    FormulaRecord f;
    f.m_expression = Expression(tokens);
    YExcel::PutDouble(reinterpret_cast<char*>(f.m_result.data()), result);
    return f;
}

} // namespace

// Formula cells of every kind the sheet writes (a plain one, a text result with its STRING, a
// boolean result, a formula shared by three cells, an array formula over two cells, a data table
// over three inputs) are read back with their results by xlrd and by LibreOffice, and LibreOffice
// reads the formulas themselves.
TEST(ExportReaders, FormulaCellsAreReadWithTheirResultsAndFormulas)
{
    const QString missing = MissingReaders();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    YExcel::WorkbookFile document;
    document.New();
    YExcel::SheetGrid& grid = *document.m_sheets.front();
    for (int r = 0; r < 3; ++r) {
        grid.Cell(r, 0)->SetInteger(2 * r + 1);
        grid.Cell(r, 1)->SetInteger(2 * r + 2);
    }
    // C1 =A1+B1
    grid.Cell(0, 2)->SetFormula(NumberFormula("240000 00c0 240000 01c0 03", 3));
    // C2 ="ab"&"cd", its text in the STRING record
    FormulaRecord text;
    text.m_expression = Expression("17 0200 6162 17 0200 6364 08");
    text.m_result = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    text.m_string.m_text = QStringLiteral("abcd");
    grid.Cell(1, 2)->SetFormula(text);
    // C3 =1<2
    FormulaRecord truth;
    truth.m_expression = Expression("1e0100 1e0200 09");
    truth.m_result = {1, 0, 1, 0, 0, 0, 0xFF, 0xFF};
    grid.Cell(2, 2)->SetFormula(truth);
    // D1:D3 =A+B of their own row, one shared formula that D1 carries
    for (int r = 0; r < 3; ++r) {
        FormulaRecord shared = NumberFormula("01 0000 0300", 4 * r + 3);
        shared.m_options = 0x0008;
        if (r == 0) {
            shared.m_companion = 0x04BC;
            shared.m_shrFmla1.m_range = {0, 2, 3, 3};
            shared.m_shrFmla1.m_flags = 0x0300;  // used by 3 cells
            shared.m_shrFmla1.m_expression = Expression("2c 0000 fdc0 2c 0000 fec0 03");
        }
        grid.Cell(r, 3)->SetFormula(shared);
    }
    // E1:F1 {=A1:B1*10}
    for (int c = 0; c < 2; ++c) {
        FormulaRecord array = NumberFormula("01 0000 0400", 10 * (c + 1));
        if (c == 0) {
            array.m_companion = 0x0221;
            array.m_array.m_range = {0, 0, 4, 5};
            array.m_array.m_expression = Expression("65 0000 0000 00c0 01c0 1e0a00 05");
        }
        grid.Cell(0, 4 + c)->SetFormula(array);
    }
    // G1 the input cell, H1 =G1*3; H2:H4 the data table of H1 with G2:G4 put into G1, each cell
    // naming the table's first cell, the first carrying the TABLE record.
    grid.Cell(0, 6)->SetInteger(1);
    grid.Cell(0, 7)->SetFormula(NumberFormula("240000 06c0 1e0300 05", 3));
    for (int r = 1; r <= 3; ++r) {
        grid.Cell(r, 6)->SetInteger(r);
        FormulaRecord table = NumberFormula("02 0100 0700", 3 * r);
        if (r == 1) {
            table.m_companion = 0x0236;
            table.m_table.m_range = {1, 3, 7, 7};
            table.m_table.m_inputRow = 0;  // a column of inputs put into G1
            table.m_table.m_inputColumn = 6;
        }
        grid.Cell(r, 7)->SetFormula(table);
    }
    const QString work = testsupport::FreshWorkFolder();
    const QString path = work + QStringLiteral("/formulas.xls");
    document.m_pStorage = std::make_unique<platform::CompoundFile>();
    ASSERT_TRUE(document.m_pStorage->Create(path) && document.CreateWorkbookStream() == 1 && document.SaveToStorage()
                && document.m_pStorage->Commit());

    QProcess reader;
    reader.start(kPython, {QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/export/read_formulas.py"), path, work,
                           QStringLiteral("libreoffice")});
    ASSERT_TRUE(reader.waitForFinished(kReaderLimitMs))
        << "read_formulas.py did not read the workbook within " << kReaderLimitMs / 1000 << " s";
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject found = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();

    const QString xlrd = QString::fromUtf8(QJsonDocument(found["xlrd"].toArray()).toJson(QJsonDocument::Compact));
    EXPECT_EQ(xlrd.toStdString(),
              R"([[["number",1],["number",2],["number",3],["number",3],["number",10],["number",20],["number",1],["number",3]],)"
              R"([["number",3],["number",4],["text","abcd"],["number",7],["empty",""],["empty",""],["number",1],["number",3]],)"
              R"([["number",5],["number",6],["boolean",1],["number",11],["empty",""],["empty",""],["number",2],["number",6]],)"
              R"([["empty",""],["empty",""],["empty",""],["empty",""],["empty",""],["empty",""],["number",3],["number",9]]])");
    const QJsonArray calc = found["calc"].toArray();
    const QList<QStringList> wantCalc = {{"1", "2", "3", "3", "10", "20", "1", "3"},
                                         {"3", "4", "abcd", "7", "", "", "1", "3"},
                                         {"5", "6", "1", "11", "", "", "2", "6"},
                                         {"", "", "", "", "", "", "3", "9"}};
    ASSERT_EQ(calc.size(), wantCalc.size());
    for (int r = 0; r < calc.size(); ++r) {
        QStringList row;
        for (const QJsonValue& v : calc[r].toArray())
            row << v.toString();
        EXPECT_EQ(row, wantCalc[r]) << "row " << r + 1;
    }
    const QJsonObject formulas = found["formulas"].toObject();
    const QList<QPair<QString, QString>> wantFormulas = {
        {"C1", "=[.A1]+[.B1]"}, {"C2", R"(="ab"&"cd")"}, {"C3", "=1<2"}, {"D1", "=[.A1]+[.B1]"},
        {"D2", "=[.A2]+[.B2]"}, {"D3", "=[.A3]+[.B3]"}, {"E1", "=[.A1:.B1]*10"}, {"H1", "=[.G1]*3"},
        {"H2", "=MULTIPLE.OPERATIONS([.H$1];[.$G$1];[.$G2])"}, {"H3", "=MULTIPLE.OPERATIONS([.H$1];[.$G$1];[.$G3])"},
        {"H4", "=MULTIPLE.OPERATIONS([.H$1];[.$G$1];[.$G4])"}};
    for (const auto& [cell, formula] : wantFormulas)
        EXPECT_EQ(formulas[cell].toString(), formula) << cell.toStdString();
    EXPECT_EQ(formulas.size(), wantFormulas.size()) << QJsonDocument(formulas).toJson().toStdString();
}
