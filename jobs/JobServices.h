#pragma once
// The seams of the job worker: the dialogs it shows, the engine calls it makes and the shell
// services of the dialogs. The program installs the real ones; tests install scripted dialogs,
// a fake engine and a shell that never opens a window, and drive the worker headless.

#include <QString>
#include <QtGlobal>

class QWidget;
struct MySqlInfo;
struct TableInformation;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// What the save dialog leaves for the worker when it closes with IDOK and the server target. Given
// back to the dialog when a save returns to it (a failed connection, a question answered No), so
// that what the user typed stays; the password lives only here and in the dialog's box.
struct SaveDialogResult {
    QString strHost;
    QString strUser;
    QString strPassword;
};

// How a save ended, which the result dialog's picture and caption show.
enum class SaveResultKind {
    Whole,     // every ticked table saved whole
    Warnings,  // every table saved, some with warnings
    Failed,    // some table not saved
    Stopped,   // the user's Stop ended it
};

// Every dialog of the jobs. Each method is called on the GUI thread (the worker reaches them
// through platform::RunOnGuiThread) and runs modally; texts come from theApp as their callers set.
class JobDialogs {
public:
    virtual ~JobDialogs() = default;
    // The application's message box: theApp.m_strMessage, caption theApp.m_dlgUserMessage.
    virtual void ShowUserMessage() = 0;
    // "File Already in Use": theApp.m_strMessage.
    virtual void ShowFileInUse() = 0;
    // Yes/No question: theApp.m_strDialogText; true for Yes.
    virtual bool Confirm(const QString& title) = 0;
    // The message dialog: theApp.m_strDialogText2 under caption.
    virtual void ShowMessageDialog(const QString& caption) = 0;
    // The instruction dialog: theApp.m_strDialogText; mode 0, 10 or any other (its caption). Its
    // picture is the warning when the text names something the user must look at (a Repair that
    // found damaged or unreadable tables), else the information.
    virtual void ShowInstruction(int mode, bool warning) = 0;
    // "Select Data Folder": IDOK or IDCANCEL; leaves the folder and road in theApp.
    virtual int RunDataFolderDialog() = 0;
    // "Select Database": IDOK or IDCANCEL; leaves the ticked folders in theApp.
    virtual int RunDatabaseListDialog() = 0;
    // "Save Database": IDOK or IDCANCEL; leaves the target in theApp, the server login in result.
    // A result with a host is what the user typed before: the dialog opens on the server target
    // chosen then (theApp.m_bTargetMariaDb) with host, user and password filled in.
    virtual int RunSaveDialog(SaveDialogResult& result) = 0;
    // The one dialog that ends a save, with text: "Save Complete", or "Process Aborted" after a
    // Stop; its picture follows kind. By default the message dialog with the text as
    // theApp.m_strDialogText2.
    virtual void ShowSaveResult(const QString& text, SaveResultKind kind);
    // True while the Stop question is open: a job's dialog waits until it is answered.
    virtual bool StopQuestionOpen() { return false; }
    // The connection dialog: theApp.m_strMessage under caption, with a "Know more" link to
    // knowMoreUrl. By default the message dialog with that text.
    virtual void ShowConnectionMessage(const QString& caption, const QString& knowMoreUrl);
};

// The engine calls of the jobs, forwarded to theApp.m_pRepair by default.
class JobEngine {
public:
    virtual ~JobEngine() = default;
    virtual void ResetRecoveredData();
    virtual void ListDatabaseFolders();
    virtual void ReadFrmDefinitions();
    virtual void ReadMySql8Dictionary();
    virtual void ReadViewDefinition(const QString& path);
    virtual void ReadTriggerDefinition(const QString& path);
    virtual void PrepareInnoDbTable(TableInformation* table);
    virtual void PrepareInnoDbTableFiles(TableInformation* table);
    virtual void ReadInnoDbPage(quint32 page, TableInformation* table);
    virtual void ReadInnoDbPageFiles(quint32 page, TableInformation* table);
    virtual void RecoverMyIsamTable(TableInformation* table);
    virtual void ReadMyIsamRecords(qint64 count, TableInformation* table, qint64 position);
    // The Repair's look at a table's files, without reading its rows: lowers the table's result
    // (nSaveOutcome) by what it finds, and says it in the log.
    virtual void CheckTableFiles(TableInformation* table);
    // The Repair's look at the database's view files: their checksums (MySqlRepair::CheckViewFiles).
    virtual void CheckViewFiles(MySqlInfo* database);
    virtual void SaveDatabaseAsScript(MySqlInfo* database);
    virtual int SaveToServer();
    // The tabular export's first file of a table (targets 2 to 4) and its close; false when no
    // file could be opened (the close still runs and reports the rows lost).
    virtual bool OpenExport(quint8 target, TableInformation* table);
    virtual void CloseExport(quint8 target, TableInformation* table);
};

// Shell services of the dialogs and the save job; the program's own are defined with the windows.
class ShellServices {
public:
    virtual ~ShellServices() = default;
    // The folder chosen in a folder browser, or an empty text when cancelled.
    virtual QString BrowseForFolder(QWidget* owner, const QString& title);
    // Opens a folder or address in the desktop's file manager or browser.
    virtual void Open(const QString& pathOrUrl);
};

// "Save Complete", or the Stop command's "Process Aborted" for a save the user stopped.
QString SaveResultCaption(SaveResultKind kind);

JobDialogs* Dialogs();
// The program's own dialogs, defined with the windows; the jobs reach them only through Dialogs().
JobDialogs* OwnJobDialogs();
JobEngine* Engine();
ShellServices* Shell();
// Replace a service; null restores the program's own. The caller keeps ownership.
void SetJobDialogs(JobDialogs* dialogs);
void SetJobEngine(JobEngine* engine);
void SetShellServices(ShellServices* shell);
