// The table data script: has the row readers append the rows of the current table to its open
// file as INSERT statements, reports the table in the log, then closes the file.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"

#include <QFile>
#include <QSaveFile>

namespace {

// One comment line of a script: names and reasons may hold line breaks, which would end the
// comment and let the rest run as a statement.
QString CommentLine(QString text)
{
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return QStringLiteral("-- ") + text + QLatin1Char('\n');
}

// A script is copied behind its new first lines this much at a time.
constexpr qint64 kCopyBytes = 4 * 1024 * 1024;

} // namespace

void MySqlRepair::BeginTableSave(MySqlInfo* database, TableInformation* table)
{
    LogMessage(QStringLiteral("Saving Table: ") + MySqlNameForLog(table->strName));
    LogMessage(QStringLiteral("Total columns present: %1").arg(table->nColumnCount));
    m_nRecordCount = 0;
    m_nScriptRowsKeptOut = 0;
    theApp.m_strSaveTable = table->strName;
    theApp.m_strSaveDatabase = database->strName;
    theApp.m_strSaveView.clear();
    theApp.m_strSaveTrigger.clear();
}

MySqlRepair::RowsRead MySqlRepair::ReadTableRows(TableInformation* table)
{
    const QString engine = table->strEngine.toLower();
    m_nNonRowRecords = 0;
    qint64 found = 0;
    bool unwalked = false;
    if (engine == QLatin1String("myisam")) {
        if (table->strDataFile.isEmpty() && !table->arrDataFiles.isEmpty()) {
            // A partitioned table: each partition's data file in turn, all rows in the one file.
            for (const QString& partition : table->arrDataFiles) {
                if (theApp.m_bStopRequested) {
                    unwalked = true;
                    break;
                }
                table->strDataFile = partition;
                RecoverMyIsamTable(table);
                found += theApp.m_nRecordTotal;
            }
            table->strDataFile.clear();
        } else {
            RecoverMyIsamTable(table);
            found = theApp.m_nRecordTotal;
        }
    } else if (engine == QLatin1String("innodb")) {
        m_arrLeafPages.clear();
        const bool multiFile = theApp.m_arrPartitionedTables.contains(table->strName);
        if (multiFile)
            PrepareInnoDbTableFiles(table);
        else
            PrepareInnoDbTable(table);
        qsizetype pages = m_arrLeafPages.size();
        if (multiFile && m_nRootPageLevel == 0 && pages > 1)
            pages = 1;
        m_rowProgress.Start(m_hWndMain, theApp.m_nRecordTotal);
        found = theApp.m_nRecordTotal;
        qsizetype i = 0;
        for (; i < pages && !theApp.m_bStopRequested; ++i) {
            if (multiFile)
                ReadInnoDbPageFiles(quint32(m_arrLeafPages.value(i)), table);
            else
                ReadInnoDbPage(quint32(m_arrLeafPages.value(i)), table);
        }
        unwalked = i < pages;
        StopLeafReaders();  // the threads and their reads go with the table
        m_rowProgress.End(m_hWndMain);
    } else {
        LogMessage(QStringLiteral("Table %1: %2; no rows saved.").arg(DecodeMySqlFileName(table->strName), NoteUnreadableEngine(table)));
    }
    return {found - m_nNonRowRecords, unwalked};
}

bool MySqlRepair::JudgeTableRows(TableInformation* table, const RowsRead& read, qint64 keptOut)
{
    const qint64 handed = m_nRecordCount + keptOut;
    const bool stoppedEarly = theApp.m_bStopRequested && (read.unwalked || handed < read.found);
    JudgeSavedRows(table, read.found, handed, stoppedEarly);
    return stoppedEarly;
}

bool MySqlRepair::WriteTableDataScript(MySqlInfo* database)
{
    theApp.m_strSaveTable.clear();
    theApp.m_strSaveDatabase.clear();
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart,
                          platform::LPARAM(database->listTables.size()));
    bool found = false;
    for (const auto& entry : database->listTables) {
        TableInformation* table = entry.get();
        // The table being saved; by its decoded name when the caller named it only so. The other
        // tables pass without a message: a step for each of them, for each table saved, would
        // cost the square of the table count in calls to the window.
        if (m_pScriptTable ? table != m_pScriptTable : DecodeMySqlFileName(table->strName) != m_strCurrentTable)
            continue;
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        if (theApp.m_bStopRequested) {
            // Its definition alone does not stay behind: loaded, it would empty the table a
            // server holds. With no file, the table is one the save did not reach.
            if (theApp.m_fileScript.isOpen()) {
                const QString path = theApp.m_fileScript.fileName();
                theApp.m_fileScript.close();
                QFile::remove(path);
            }
            NoteTableProblem(table, TableOutcome::Failed, QString::fromLatin1(kSaveEndedBefore));
            break;
        }
        found = true;
        BeginTableSave(database, table);
        if (!table->bCreated || !theApp.m_fileScript.isOpen()) {
            LogMessage(QStringLiteral("Corrupted Table"));
            NoteTableProblem(table, TableOutcome::Failed,
                             theApp.m_fileScript.isOpen() ? QStringLiteral("its definition could not be written")
                                                          : QStringLiteral("its script file could not be created"));
            platform::SendMessage(m_hWndMain, WM_RECOVERY_ITEM_SAVED, 0, 0);
            continue;
        }
        if (JudgeTableRows(table, ReadTableRows(table), m_nScriptRowsKeptOut)) {
            // Whoever loads the file must see that it does not hold the whole table.
            WriteScriptText(QStringLiteral("\n-- INCOMPLETE: the save was stopped after %1 row(s) of this table; "
                                           "the rows after them are missing.\n")
                                .arg(m_nRecordCount));
            LogMessage(QStringLiteral("Table %1 is incomplete: the save was stopped after %2 row(s)")
                           .arg(DecodeMySqlFileName(table->strName))
                           .arg(m_nRecordCount));
        }
        // The file is complete only once its closing lines are written and it is flushed.
        const QString path = theApp.m_fileScript.fileName();
        const qint32 failuresBefore = m_nScriptFailures;
        CloseScriptFile();
        if (m_nScriptFailures == failuresBefore) {
            LogMessage(QStringLiteral("Total records saved: %1").arg(m_nRecordCount));
            HeadIncompleteScript(table, path);
        }
        if (m_nScriptFailures != failuresBefore) {
            LogMessage(QStringLiteral("Table %1 was not saved whole").arg(DecodeMySqlFileName(table->strName)));
            NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("its script file could not be written"));
        }
        LogMessage(QString(62, QLatin1Char('-')));
        platform::SendMessage(m_hWndMain, WM_RECOVERY_ITEM_SAVED, 0, 0);
    }
    if (!found)
        CloseScriptFile();
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    return true;
}

void MySqlRepair::HeadIncompleteScript(TableInformation* table, const QString& path)
{
    if (table->nSaveOutcome == TableOutcome::Whole)
        return;
    const QString name = QuoteIdentifier(DecodeMySqlFileName(table->strName));
    const QString reasons = table->arrSaveProblems.join(QStringLiteral("; "));
    // With no row recovered, the definition is all the file holds: its DROP TABLE goes, as the
    // text BuildCreateTableText wrote it, and the table is made only where there is none.
    const bool noRows = m_nRecordCount == 0;
    QString head;
    QByteArray drop;
    QByteArray create;
    if (noRows) {
        head = CommentLine(QStringLiteral("NO ROWS: no row of table %1 was recovered: %2.").arg(name, reasons))
            + CommentLine(QStringLiteral("The table is created only where it does not exist: loading this script keeps the "
                                         "rows of a table of this name that a server holds."));
        drop = (QStringLiteral("DROP TABLE IF EXISTS ") + name + QStringLiteral(";\nCREATE TABLE ") + name).toUtf8();
        create = (QStringLiteral("CREATE TABLE IF NOT EXISTS ") + name).toUtf8();
    } else {
        head = CommentLine(QStringLiteral("INCOMPLETE: this script holds %1 row(s) of table %2, not the whole table: %3.")
                               .arg(m_nRecordCount)
                               .arg(name, reasons));
    }
    // The new first lines and then the file as it stands, through a copy that replaces it whole
    // or not at all.
    QFile in(path);
    QSaveFile out(path);
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    ok = ok && out.write(head.toUtf8()) >= 0;
    QByteArray chunk = ok ? in.read(kCopyBytes) : QByteArray();
    if (ok && noRows) {
        const qsizetype at = chunk.indexOf(drop);
        ok = at >= 0;
        if (ok)
            chunk.replace(at, drop.size(), create);
    }
    while (ok && !chunk.isEmpty()) {
        ok = out.write(chunk) == chunk.size();
        chunk = in.read(kCopyBytes);
    }
    ok = ok && in.error() == QFileDevice::NoError && out.commit();
    if (ok)
        return;
    ++m_nScriptFailures;
    LogMessage(QStringLiteral("Cannot write file %1: %2").arg(path, out.errorString()));
    if (noRows) {
        // A script that would drop the table and give back nothing does not stay.
        in.close();
        QFile::remove(path);
    }
}
