/*
 * Gives the rest of the program single access points for dialogs, the recovery engine and shell
 * services, each returning an injected object if one was set or a built-in default otherwise.
 * Every JobEngine method forwards to the MySqlRepair object held by theApp. The dialog helpers put
 * their text in a shared field on theApp before showing a message dialog.
 */
#include "jobs/JobServices.h"

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "jobs/RecoveryThread.h"


namespace {

// Stays null until the matching Set function is called, and while null the accessor falls back to
// its default.
JobDialogs* g_dialogs = nullptr;
JobEngine* g_engine = nullptr;
ShellServices* g_shell = nullptr;

MySqlRepair& Repair()
{
    // Dereferences theApp.m_pRepair without a check, so it must be set before any JobEngine method
    // runs.
    return *theApp.m_pRepair;
}

} // namespace

JobDialogs* Dialogs()
{
    // The default dialogs come from OwnJobDialogs rather than from a local static as in the other
    // two accessors.
    return g_dialogs ? g_dialogs : OwnJobDialogs();
}

JobEngine* Engine()
{
    // A function-local static, built on the first call that finds no injected engine and kept
    // alive until program exit.
    static JobEngine own;
    return g_engine ? g_engine : &own;
}

ShellServices* Shell()
{
    static ShellServices own;
    return g_shell ? g_shell : &own;
}

void JobDialogs::ShowSaveResult(const QString& text, SaveResultKind kind)
{
    // The text goes to the shared field on theApp, not as an argument, and is set before the
    // dialog is shown.
    theApp.m_strDialogText2 = text;
    ShowMessageDialog(SaveResultCaption(kind));
}

QString SaveResultCaption(SaveResultKind kind)
{
    // Only Stopped gets the abort caption; every other kind gets "Save Complete".
    return kind == SaveResultKind::Stopped ? QStringLiteral("Process Aborted") : QStringLiteral("Save Complete");
}

void JobDialogs::ShowConnectionMessage(const QString& caption, const QString&)
{
    // The second argument is ignored; the body text comes from theApp.m_strMessage instead.
    theApp.m_strDialogText2 = theApp.m_strMessage;
    ShowMessageDialog(caption);
}

// Passing nullptr makes Dialogs() return the default again; the two setters below work the same
// way.
void SetJobDialogs(JobDialogs* dialogs) { g_dialogs = dialogs; }
void SetJobEngine(JobEngine* engine) { g_engine = engine; }
void SetShellServices(ShellServices* shell) { g_shell = shell; }

void JobEngine::ResetRecoveredData() { Repair().ResetRecoveredData(); }
void JobEngine::ListDatabaseFolders() { Repair().ListDatabaseFolders(); }
void JobEngine::ReadFrmDefinitions() { Repair().ReadFrmDefinitions(); }
void JobEngine::ReadMySql8Dictionary() { Repair().ReadMySql8Dictionary(); }
void JobEngine::ReadViewDefinition(const QString& path) { Repair().ReadViewDefinition(path); }
void JobEngine::ReadTriggerDefinition(const QString& path) { Repair().ReadTriggerDefinition(path); }
void JobEngine::PrepareInnoDbTable(TableInformation* table) { Repair().PrepareInnoDbTable(table); }
void JobEngine::PrepareInnoDbTableFiles(TableInformation* table) { Repair().PrepareInnoDbTableFiles(table); }
void JobEngine::ReadInnoDbPage(quint32 page, TableInformation* table) { Repair().ReadInnoDbPage(page, table); }
void JobEngine::ReadInnoDbPageFiles(quint32 page, TableInformation* table) { Repair().ReadInnoDbPageFiles(page, table); }
void JobEngine::RecoverMyIsamTable(TableInformation* table) { Repair().RecoverMyIsamTable(table); }
void JobEngine::ReadMyIsamRecords(qint64 count, TableInformation* table, qint64 position)
{
    Repair().ReadMyIsamRecords(count, table, position);
}
void JobEngine::CheckTableFiles(TableInformation* table)
{
    // The table's engine picks the checker: an InnoDB table goes to CheckInnoDbTable, and one that
    // is neither InnoDB nor MyISAM goes to NoteUnreadableEngine.
    if (IsEngine(table, "innodb"))
        Repair().CheckInnoDbTable(table);
    else if (IsEngine(table, "myisam"))
        Repair().CheckMyIsamTable(table);
    else
        NoteUnreadableEngine(table);
}
void JobEngine::CheckViewFiles(MySqlInfo* database) { Repair().CheckViewFiles(database); }
void JobEngine::SaveDatabaseAsScript(MySqlInfo* database) { Repair().SaveDatabaseAsScript(database); }
// Returns the repair object's result unchanged.
int JobEngine::SaveToServer() { return Repair().SaveToServer(); }
bool JobEngine::OpenExport(quint8 target, TableInformation* table) { return Repair().OpenExport(target, table); }
void JobEngine::CloseExport(quint8 target, TableInformation* table) { Repair().CloseExport(target, table); }
