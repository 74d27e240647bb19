// The table data script: has the row readers append the rows of the current table to its open
// file as INSERT statements, reports the table in the log, then closes the file.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "core/SaveWatch.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "sqlout/ScriptText.h"

#include <QFile>

#include <cstdio>

namespace {

// A script is copied behind its new first lines this much at a time.
constexpr qint64 kCopyBytes = 4 * 1024 * 1024;

// Writes the file at path as it stands with head after its first line (the client's character set)
// and the first from in its first chunk made to, into a new file beside it, which then takes its
// place. False with the system's reason when a step fails (a full disk: the copy needs as much room
// again); the file at path is then as it was.
bool RewriteWithHead(const QString& path, const QByteArray& head, const QByteArray& from, const QByteArray& to,
                     QString* error)
{
    QFile in(path);
    QFile out(path + QStringLiteral(".rewrite"));
    out.remove();
    // Unbuffered, so that a write that fails says why at once (a buffered one fails only at the
    // flush, where the reason is lost).
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    QFileDevice* failed = in.isOpen() ? static_cast<QFileDevice*>(&out) : &in;
    QByteArray chunk = ok ? in.read(kCopyBytes) : QByteArray();
    const QByteArray first(scripttext::kClientCharsetLine);
    if (chunk.startsWith(first)) {
        ok = out.write(first) == first.size();
        chunk.remove(0, first.size());
    }
    ok = ok && out.write(head) == head.size();
    if (ok && !from.isEmpty()) {
        const qsizetype at = chunk.indexOf(from);
        ok = at >= 0;
        if (ok)
            chunk.replace(at, from.size(), to);
        else
            *error = QStringLiteral("its definition is not where it was written");
    }
    while (ok && !chunk.isEmpty()) {
        ok = out.write(chunk) == chunk.size();
        chunk = in.read(kCopyBytes);
    }
    if (ok && in.error() != QFileDevice::NoError) {
        ok = false;
        failed = &in;
    }
    out.close();
    if (ok && std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = qt_error_string(errno);
        out.remove();
        return false;
    }
    if (ok)
        return true;
    if (error->isEmpty())
        *error = failed->errorString();
    out.remove();
    return false;
}

// Writes comment where the script at path holds drop, in place and of the same length (padded
// with blanks): the file needs no byte more, so this works on a full disk where a copy does not.
bool OverwriteInPlace(const QString& path, const QByteArray& drop, QByteArray comment, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    const qsizetype at = file.read(kCopyBytes).indexOf(drop);
    if (at < 0) {
        *error = QStringLiteral("its DROP TABLE is not where it was written");
        return false;
    }
    comment.truncate(drop.size());
    comment.append(QByteArray(drop.size() - comment.size(), ' '));
    if (!file.seek(at) || file.write(comment) != comment.size()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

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
    ShowSavingTable(table);
    SaveWatch::TableBegins();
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
        LogMessage(QStringLiteral("Table %1: %2; no rows saved.").arg(MySqlNameForLog(table->strName), NoteUnreadableEngine(table)));
    }
    FlushTableDamage();
    return {found - m_nNonRowRecords, unwalked};
}

bool MySqlRepair::JudgeTableRows(TableInformation* table, const RowsRead& read, qint64 keptOut)
{
    const qint64 handed = m_nRecordCount + keptOut;
    const bool stoppedEarly = theApp.m_bStopRequested && (read.unwalked || handed < read.found);
    JudgeSavedRows(table, read.found, m_nRecordCount, keptOut, stoppedEarly);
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
            // What a failed write left of its opening lines may hold the DROP TABLE: it goes.
            const bool opened = theApp.m_fileScript.isOpen();
            if (opened) {
                const QString path = theApp.m_fileScript.fileName();
                theApp.m_fileScript.close();
                QFile::remove(path);
            }
            LogMessage(QStringLiteral("Corrupted Table"));
            NoteTableProblem(table, TableOutcome::Failed,
                             opened ? QStringLiteral("its definition could not be written (%1)").arg(m_strScriptFileError)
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
                           .arg(MySqlNameForLog(table->strName))
                           .arg(m_nRecordCount));
        }
        if (m_bScriptInsertsHistory)
            WriteScriptText(QStringLiteral("SET SYSTEM_VERSIONING_INSERT_HISTORY=@OLD_SYSTEM_VERSIONING_INSERT_HISTORY;\n"));
        m_bScriptInsertsHistory = false;
        // The file is complete only once its closing lines are written and it is flushed.
        const QString path = theApp.m_fileScript.fileName();
        const qint32 failuresBefore = m_nScriptFailures;
        CloseScriptFile();
        if (m_nScriptFailures == failuresBefore) {
            LogMessage(QStringLiteral("Total records saved: %1").arg(m_nRecordCount));
            HeadIncompleteScript(table, path);
        } else {
            // Part of a table after its DROP TABLE would empty the table a server holds: the part
            // written does not stay, and the table is one the save did not write.
            QFile::remove(path);
            LogMessage(QStringLiteral("Table %1 was not saved whole; file %2 was removed").arg(MySqlNameForLog(table->strName), path));
            NoteTableProblem(table, TableOutcome::Failed,
                             QStringLiteral("its script file could not be written (%1); the file was removed").arg(m_strScriptFileError));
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
    const QString name = QuoteIdentifier(WrittenTableName(table));
    const QString reasons = table->arrSaveProblems.join(QStringLiteral("; "));
    // With no row recovered, the definition is all the file holds: its DROP TABLE goes, as the
    // text BuildCreateTableText wrote it, and the table is made only where there is none.
    const bool noRows = m_nRecordCount == 0;
    const bool lacksRows = TableLacksRows(table);
    const QByteArray drop = (QStringLiteral("DROP TABLE IF EXISTS ") + name + QLatin1Char(';')).toUtf8();
    QString head;
    QByteArray from;
    QByteArray to;
    if (noRows) {
        head = scripttext::CommentLine(QStringLiteral("NO ROWS: no row of table %1 was recovered: %2.").arg(name, reasons))
            + scripttext::CommentLine(QStringLiteral("The table is created only where it does not exist: loading this script keeps the "
                                         "rows of a table of this name that a server holds."));
        from = drop + (QStringLiteral("\nCREATE TABLE ") + name).toUtf8();
        to = (QStringLiteral("CREATE TABLE IF NOT EXISTS ") + name).toUtf8();
    } else if (lacksRows) {
        head = scripttext::CommentLine(QStringLiteral("INCOMPLETE: this script holds %1 row(s) of table %2, not the whole table: %3.")
                               .arg(m_nRecordCount)
                               .arg(name, reasons));
    } else {
        head = scripttext::CommentLine(QStringLiteral("WARNING: this script holds %1 row(s) of table %2, every row its files hold, with "
                                          "damage: %3.")
                               .arg(m_nRecordCount)
                               .arg(name, reasons));
    }
    QString error;
    if (RewriteWithHead(path, head.toUtf8(), from, to, &error))
        return;
    LogMessage(QStringLiteral("Cannot write the first lines of file %1: %2").arg(path, error));
    QString kept;
    if (noRows) {
        // A script that would drop the table and give back nothing does not stay.
        QFile::remove(path);
    } else if (!lacksRows) {
        // It holds every row: only the comment naming the damage is missing, and the log names it.
        return;
    } else if (OverwriteInPlace(path, drop, "-- INCOMPLETE, rows lost", &error)) {
        // It keeps the rows it holds but empties no table a server holds: without its DROP TABLE,
        // its CREATE TABLE stops a load where the table exists.
        LogMessage(QStringLiteral("File %1 holds %2 row(s) of table %3 and no DROP TABLE").arg(path).arg(m_nRecordCount).arg(name));
        return;
    } else {
        LogMessage(QStringLiteral("Cannot take the DROP TABLE out of file %1: %2").arg(path, error));
        QFile::remove(path);
    }
    ++m_nScriptFailures;
    NoteTableProblem(table, TableOutcome::Failed,
                     QStringLiteral("its script file could not be written (%1); the file was removed").arg(error));
}
