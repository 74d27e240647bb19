// Saved tables read back by the programs their users open them with: every CSV file with Python's
// csv module, every HTML file with html.parser and LibreOffice's HTML import, every XLS file with
// xlrd and LibreOffice, for the MariaDB 10.11 fixture and a server-written table of edge cases
// (quotes, commas, line breaks, tabs, '?', non-ASCII and emoji text, texts past each length limit,
// NULLs, binary values, 0 rows, one row, more rows than one file holds, more than 256 columns).
// The save runs through the worker's save job, as the Save command starts it.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "platform/CodePage.h"
#include "tests/jobs/JobHarness.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"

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
    CRecoveryThread::WaitForAll();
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
    if (!reader.waitForFinished(600000))
        return QStringLiteral("the reader did not finish");
    const QString report = QString::fromUtf8(reader.readAll());
    return reader.exitCode() == 0 ? QString() : report;
}

// Skips unless Python with xlrd (and, when asked, LibreOffice) is installed by tools/setup.
QString MissingReaders()
{
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import xlrd, csv, html.parser")});
    if (!probe.waitForFinished() || probe.exitCode() != 0)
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
