#pragma once
// CRecoveryThread: the worker of every job. One new thread per job: a repair, a save, the first
// page of a table's preview, another page of it, or the definition of a view or trigger. It
// reports each step to the main frame with synchronous messages, shows its dialogs on the GUI
// thread while it waits, marks the program ready at the end and then ends.

#include "core/Messages.h"
#include "jobs/SaveReport.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class SaveWatch;

struct MySqlInfo;
struct TableInformation;

class CRecoveryThread : public QThread {
    Q_OBJECT
public:
    // A new worker, suspended, owned by the GUI thread; it deletes itself after its job. Clears
    // the engine's m_bDatabasesFound, as every new worker does.
    static CRecoveryThread* Create();
    void Resume();

    // Workers created and not yet finished.
    static int RunningCount();
    // On the GUI thread: handles events until every worker has finished and been deleted.
    static void WaitForAll();
    // Called on the GUI thread after each worker has ended (the window refreshes its commands).
    static void SetFinishedHook(std::function<void()> hook);

    HWND m_hWndTarget = nullptr;
    qint32 m_bTableJob = 0;
    qint32 m_bViewJob = 0;
    qint32 m_bTriggerJob = 0;
    QString m_strObject;                    // road 5: the .frm or .TRG path; road 8: the text
    TableInformation* m_posTable = nullptr; // the table of a table job

protected:
    void run() override;

private:
    CRecoveryThread();
    // False when the repair refused the folder and handed over to a new data-folder dialog:
    // the thread then ends without marking anything.
    bool RunRepairJob();
    // The Repair's look at the files of every table read, before the tree is built: what it finds
    // stays on each table (nRepairOutcome) for the tree's marks and the summary.
    void CheckTables();
    void CompleteRepair();
    void RunSaveJob();
    // True when the save goes back to the Save dialog: nothing was written (the connection
    // failed, or a question before writing was answered No).
    bool RunServerSave();
    bool NothingWrittenIntoServer();
    // The end of a save stopped before it wrote anything: the stop line and the one result box.
    void ShowStoppedBeforeWriting();
    void RunFileSave();
    void RunScriptSave();
    // The end of a save to files: what watch found of other processes goes into the completion.
    void CompleteFileSave(SaveWatch& watch);
    void RunPageJob();
    void RunTableJob();
    void RunTextJob(bool view);
    // Forgets the preview of the last table or text before the next one is shown.
    void ResetPreview();
    // The opening of a file or script save; false, with the reason shown, when the target cannot
    // write: then nothing is saved and every ticked table counts as failed.
    bool BeginSave();
    // Why the chosen target cannot write at all, asked before anything is written; empty when it can.
    QString SaveTargetProblem();
    // Counts a table whose save ended by its outcome, names it in the log and the result when it
    // was not saved whole, and has the window untick it only when it was.
    void CountSavedTable(MySqlInfo* database, TableInformation* table);
    // Counts a table (file-name form) in the completion and names it in the log by its group.
    void CountTable(MySqlInfo* database, const QString& table, TableOutcome outcome, const QStringList& reasons,
                    RowsLeftOut leftOut = RowsLeftOut::None);
    void CountUnreadTables(MySqlInfo* database);
    // Counts what the save did with the database's views and triggers, and names each view it
    // did not make in the log and the result.
    void CountViewsAndTriggers(MySqlInfo* database);
    // The accounts the saved views and triggers run as, in the completion and the log (see
    // SaveReport::SetDefiners).
    void ReportDefiners(bool scripts);
    // Names each database folder the repair could not read in the log and the result.
    void LogUnreadDatabases();
    // What the save under way did, for the dialog that ends it.
    SaveReport m_report;

    void Refuse();  // ready again, then the data-folder dialog on the GUI thread
    platform::LRESULT Send(platform::UINT msg, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);
    void Log(const QString& text);
    void LogEmpty();

    static std::atomic<int> s_running;
};

// Runs show on the window's thread once no Stop question is open there, so that a job's dialog
// never opens over the question, whose answer may change what the job does next. The worker waits
// meanwhile; called on the window's thread, show runs at once.
void RunWhenNoStopQuestion(const std::function<void()>& show);

// When folder is the data folder of a running local server, as the last discovery found them, or
// lies inside it: says so in the log and in "File Already in Use", naming the server's kind, its
// process, port and socket and the folder it runs from, and returns true. Any thread; the dialog
// runs on the GUI thread.
bool RefuseFolderInUse(const QString& folder);
// The current local time as the log lines show it: "Saturday, December 12, 2026, 07:05:09 PM".
QString LogTimeStamp();
// "database.table" as the user knows them, from their file-name forms, on one line; after a save
// into a server that gave the database another name, under that name, where the user finds it.
QString TableLabel(const MySqlInfo* database, const QString& table);
// The database part of TableLabel.
QString DatabaseLabel(const MySqlInfo* database);
// Whether the table's engine text names InnoDB or MyISAM, in any letter case.
bool IsEngine(const TableInformation* table, const char* engine);
// Lists an InnoDB table's leaf pages, from its partition files when it is partitioned; true when
// it is, and ReadInnoDbLeafPage must then read from those files.
bool PrepareInnoDbLeafPages(TableInformation* table);
void ReadInnoDbLeafPage(quint32 page, TableInformation* table, bool partitioned);
