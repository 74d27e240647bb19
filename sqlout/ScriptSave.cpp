// The SQL script save of one database: one file per table (definition and rows), then the views,
// triggers and foreign-keys files, of which those that stayed empty are deleted. Every file lies
// in the database's folder under the destination folder, is UTF-8 and carries the SET lines that
// make it load faithfully.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "platform/Paths.h"
#include "sqlout/ScriptText.h"

#include <QDir>
#include <QFileInfo>

namespace {

// "refused" is the file of what the save did not make, which a table's file must not take either.
constexpr const char* kSideFiles[] = {"views", "trigger", "foreignkey", "refused"};

// folder: the database's folder name in the save (MySqlRepair::OutputFolderName).
QString SideFileName(const QString& folder, const char* kind)
{
    return scripttext::SqlFileName(folder + QLatin1Char('_') + QLatin1String(kind));
}

} // namespace

QString MySqlRepair::ScriptFolderPath()
{
    const QString folder = QDir(theApp.m_strDestFolder).filePath(OutputFolderName(m_strCurrentDatabase));
    if (!QDir().mkpath(folder)) {
        ++m_nScriptFailures;
        LogMessage(QStringLiteral("Cannot create folder %1").arg(folder));
        return {};
    }
    return folder;
}

QString MySqlRepair::ScriptTableFileName(TableInformation* table)
{
    // Names are compared without regard to case, so that the folder also stays whole when it is
    // copied to a file system that ignores case.
    const QString database = OutputFolderName(m_strCurrentDatabase);
    // A sequence's file says so: the stated load order takes every sequence file before any table
    // file, since a server refuses a table whose default takes from a sequence it does not hold.
    const QString kind = table->bSequence ? QString::fromLatin1(kSequenceFileEnd) : QString();
    auto form = [&](const QString& base) { return scripttext::SqlFileName(base, kind); };
    const QString decoded = MySqlNameForFile(table->strName);
    const QString plain = form(database + QLatin1Char('_') + decoded);
    // The name as the folder stores it serves where the decoded one is taken.
    const QString stored = form(database + QLatin1Char('_') + table->strName);
    if (m_scriptFileNames.Keep(plain))
        return plain;
    if (m_scriptFileNames.Keep(stored))
        return stored;
    const QString name = m_scriptFileNames.Take(database + QLatin1Char('_') + decoded, form);
    LogMessage(QStringLiteral("Table %1 of database %2 is saved in the file %3: the name %4 is another table's.")
                   .arg(QuoteIdentifier(MySqlNameForLog(table->strName)), QuoteIdentifier(MySqlNameForLog(m_strCurrentDatabase)), name, plain));
    return name;
}

bool MySqlRepair::OpenScriptFile(const QString& path)
{
    CloseScriptFile();
    theApp.m_fileScript.setFileName(path);
    m_bScriptFileFailed = false;
    m_bScriptFooterDue = false;
    m_strScriptFileError.clear();
    if (!theApp.m_fileScript.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        ++m_nScriptFailures;
        m_strScriptFileError = theApp.m_fileScript.errorString();
        LogMessage(QStringLiteral("Cannot create file %1: %2").arg(path, m_strScriptFileError));
        return false;
    }
    return true;
}

bool MySqlRepair::WriteScriptText(const QString& text)
{
    return WriteScriptBytes(text.toUtf8());
}

bool MySqlRepair::WriteScriptBytes(const QByteArray& bytes)
{
    if (!theApp.m_fileScript.isOpen())
        return false;
    if (theApp.m_fileScript.write(bytes) == bytes.size())
        return true;
    if (!m_bScriptFileFailed) {
        m_bScriptFileFailed = true;
        ++m_nScriptFailures;
        m_strScriptFileError = theApp.m_fileScript.errorString();
        LogMessage(QStringLiteral("Cannot write file %1: %2").arg(theApp.m_fileScript.fileName(), m_strScriptFileError));
    }
    return false;
}

bool MySqlRepair::CloseScriptFile()
{
    if (!theApp.m_fileScript.isOpen())
        return true;
    EndTableRows();
    if (m_bScriptFooterDue)
        WriteScriptText(scripttext::ClosingLines());
    m_bScriptFooterDue = false;
    // The row readers write to the file directly; a failure of theirs shows in the file's state.
    if (!theApp.m_fileScript.flush() || theApp.m_fileScript.error() != QFileDevice::NoError) {
        if (!m_bScriptFileFailed) {
            m_bScriptFileFailed = true;
            ++m_nScriptFailures;
            m_strScriptFileError = theApp.m_fileScript.errorString();
            LogMessage(QStringLiteral("Cannot write file %1: %2").arg(theApp.m_fileScript.fileName(), m_strScriptFileError));
        }
    }
    theApp.m_fileScript.close();
    const bool written = !m_bScriptFileFailed;
    m_bScriptFileFailed = false;
    return written;
}

bool MySqlRepair::WriteSideStatement(const QString& statement)
{
    return WriteSideStatement(statement.toUtf8());
}

bool MySqlRepair::WriteSideStatement(const QByteArray& statement)
{
    if (!theApp.m_fileScript.isOpen())
        return false;
    // A file of several databases' statements (the views that read another database) names each
    // statement's database before it.
    const QString database = ScriptSqlDatabaseName(m_strCurrentDatabase);
    if (!m_bScriptFooterDue) {
        if (!WriteScriptText(scripttext::OpeningLines(database)))
            return false;
        m_bScriptFooterDue = true;
    } else if (database != m_strSideFileDatabase && !WriteScriptText(scripttext::DatabaseLines(database))) {
        return false;
    }
    m_strSideFileDatabase = database;
    return WriteScriptBytes(statement);
}

void MySqlRepair::SaveDatabaseAsScript(MySqlInfo* database)
{
    if (!database)
        return;
    if (m_strCurrentDatabase.isEmpty())
        m_strCurrentDatabase = database->strName;
    m_pCurrentDatabase = database;
    // The side files' names are taken first, so that no table (one named "views", say) takes them.
    m_scriptFileNames = NameNumbering();
    for (const char* kind : kSideFiles)
        m_scriptFileNames.Keep(SideFileName(OutputFolderName(m_strCurrentDatabase), kind));
    LogScriptSqlRename();
    // What a save before this one made is no part of it: a view or trigger is written only for a
    // table this one writes.
    ResetViewTriggerTally(database);
    for (const auto& table : database->listTables) {
        table->bCreated = 0;
        table->bNameRefused = false;
    }

    for (const auto& table : database->listTables) {
        if (theApp.m_nSaveTarget != kSaveScript || theApp.m_bStopRequested)
            break;
        ResetTableOutcome(table.get());
        m_pScriptTable = table.get();
        m_strCurrentTable = DecodeMySqlFileName(table->strName);
        // Row statements name the table as this save writes it, which another save may not.
        m_pInsertPrefixTable = nullptr;
        WriteTableSchemaScript(database);
        WriteTableDataScript(database);
        m_strScriptText.clear();
    }
    m_pInsertPrefixTable = nullptr;
    m_pScriptTable = nullptr;
    WriteViewScript(database);
    WriteTriggerScript(database);
    WriteForeignKeyScript(database);
    DeleteEmptyScriptFiles(database);
}

bool MySqlRepair::DeleteEmptyScriptFiles(MySqlInfo* database)
{
    FinishSideFile();
    CloseScriptFile();
    const QString folder = ScriptFolderPath();
    if (folder.isEmpty())
        return true;
    for (const char* kind : {"trigger", "views", "foreignkey"}) {
        const QString path = folder + QLatin1Char('/') + SideFileName(OutputFolderName(m_strCurrentDatabase), kind);
        const QFileInfo info(path);
        if (info.exists() && info.isFile() && info.size() == 0)
            QFile::remove(path);
    }
    return true;
}
