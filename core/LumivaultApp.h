#pragma once
// CLumivaultApp: the application object. Exactly one exists, the global theApp, built before main
// runs; its constructor creates the one repair engine. Its members are the state that the jobs, the
// engine and the windows share. Nothing is locked: a job's creator writes the job's inputs before
// the worker starts; the worker writes results while m_bReady is 0 and reports through synchronous
// SendMessage; while a job runs the window thread writes only m_bStopRequested, which the loops
// poll. The three job flags are atomic because both threads touch them.
//
// This header and core/LumivaultApp.cpp hold the window-free half (engine/TheApp.cpp builds it with
// its engine); the methods that open windows (InitInstance, ExitInstance, StartRecovery, ...) are
// defined in the GUI library.

#include "platform/HeldFiles.h"
#include "platform/Services.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

class MySqlRepair;
struct TableInformation;
struct ColumnInformation;
struct MySqlInfo;
class CRecoveryThread;
class SaveWatch;
namespace platform { class WindowTarget; }

// One entry of the "Select Database" dialog's input: a data folder and the folders below it.
struct DatabaseEntry {
    QString strName;
    QStringList arrFolders;  // full paths ending in "/"
    std::unique_ptr<DatabaseEntry> pNext;
};

// One local server found among the installed services.
struct MYSQL_SERVICE {
    QString strCommandLine;
    QString strServiceName;
    QString strOptionFile;
    QString strPort;
    QString strIbdataPath;
    QString strDataFolder;
    QString strVersionText;
    QString strReserved;  // the server's socket
    qint32 nKind = 0;  // 0 MySQL, 1 MariaDB
    qint32 bRunning = 0;  // a process of it ran when it was found
    qint64 nProcessId = 0;  // that process, 0 when none is known
    // The data folder's device and inode as the process itself sees it (through its own mount
    // namespace); both 0 when unknown, and strDataFolder names it here.
    quint64 nFolderDevice = 0;
    quint64 nFolderInode = 0;
    // The other folders it keeps files in (InnoDB's shared files kept elsewhere), guarded as its
    // data folder is.
    QList<platform::ServerFolder> arrOtherFolders;
};

// "the MariaDB server with process id 4242 (port 3306, socket /run/mysqld/mysqld.sock)"
QString ServerNamed(const MYSQL_SERVICE& server);

// What the window-free code may set of the application's message box: its caption. The dialog
// itself belongs to the window.
struct UserMessageState {
    QString strCaption;
};

// Save targets of m_nSaveTarget.
inline constexpr quint8 kSaveNone = 0;
inline constexpr quint8 kSaveServer = 1;
inline constexpr quint8 kSaveCsv = 2;
inline constexpr quint8 kSaveHtml = 3;
inline constexpr quint8 kSaveXls = 4;
inline constexpr quint8 kSaveScript = 5;

class CLumivaultApp {
public:
    CLumivaultApp();
    ~CLumivaultApp();
    CLumivaultApp(const CLumivaultApp&) = delete;
    CLumivaultApp& operator=(const CLumivaultApp&) = delete;

    // Start-up and shutdown (GUI library).
    bool InitInstance();
    int ExitInstance();
    // The start-up values of the product settings into m_productSettings; a missing one is empty.
    void ReadProductSettings();

    // The servers of this machine (registry store, running server processes, systemd units) into
    // m_arrServices: the MySQL discovery empties the list and lists the MySQL servers, the MariaDB
    // discovery appends the MariaDB ones. Both set m_bLocalServerFound from the whole list.
    int DiscoverMySqlServices();
    int DiscoverMariaDbServices();
    // Gives a listed server whose data folder nothing named the data location the MySQL
    // installer's keys record for its product.
    void ReadInstalledDataLocations();
    // The running local server one of whose folders is folder or holds it, or whose database
    // folder folder is under another name (a bind mount), links resolved and folders told apart by
    // device and inode, or whose process holds a write lock on a server's data file in it; or
    // nothing. *usedBy, when given, says whose it is and why, as FolderInUseText does ("used by
    // <the server>, which runs from <its data folder>"). Reads m_arrServices as the last discovery
    // left it.
    std::optional<MYSQL_SERVICE> FindServerUsingFolder(const QString& folder, QString* usedBy = nullptr) const;
    // Why a reading may not touch what it opened, else empty: the check every reading of the data
    // folder makes. opened is what path named when it was opened (null: path is opened here to be
    // looked at), and it is judged, whatever name led there: a file or folder of a running server's
    // folders (its data folder, a database folder of it, the folders its options name for InnoDB's
    // files), or another name of one (a hard link, a bind mount). "it is used by <the server>,
    // which runs from <its data folder>", "it leads into <where it lies>, used by ...", or "it is
    // another name of <the server's file>, used by ...". A file another process holds a write lock
    // on, or that lies in a folder holding a server's data file so locked, is that process's: "it
    // is used by <the server or process>, which holds a write lock on <the locked file>".
    QString FolderInUseText(const QString& path, const platform::OpenedEntry* opened = nullptr) const;
    // What the check cannot see, said once a job: how many processes this user may not look at
    // (the files they hold open are not known), naming the servers among them, or that other
    // users' processes are hidden. Empty when every process was looked at.
    QString ProcessesUnseenText() const;
    // The same for the message that ends a save of folder, when folder holds a server's data
    // files, as the beginning of one line: the servers whose folders are all known and lie apart
    // from folder are left out (the check keeps every reading out of their folders, and they write
    // no file of folder). Empty otherwise.
    QString UnseenProcessesOf(const QString& folder) const;
    // What the job's look at the processes found as it began, which every reading of the job is
    // judged by: the write locks other processes held, and each file a process held open for
    // writing or mapped shared, with its process id.
    struct ProcessesAtJobStart {
        QList<platform::WriteLock> locks;
        QSet<QPair<qint64, platform::FileIdentity>> held;
    };
    ProcessesAtJobStart ProcessesWhenJobBegan() const;
    // How the messages name process pid whose command name is name: as the server of that process
    // the last discovery found ("the MariaDB server with process id 4242 (port 3306)"), else "the
    // process mariadbd with process id 4242", or by its id alone when its name cannot be read.
    QString ProcessNamed(qint64 pid, const QString& name) const;

    // Appends an empty entry at the end of the list and returns it; the caller fills it.
    DatabaseEntry* AddDatabaseEntry();
    void FreeDatabaseEntries();

    // ---- Owned objects ---------------------------------------------------------------------
    std::unique_ptr<MySqlRepair> m_repair;  // owner; made by the constructor, dropped by ExitInstance
    MySqlRepair* m_pRepair = nullptr;       // the engine, for every reader; null after ExitInstance
    float m_nDpiX = 96.0f;
    UserMessageState m_dlgUserMessage;

    // ---- Texts (written just before the message or dialog that shows them) ------------------
    QString m_strMessage;
    QString m_strStatus;
    // Written and read on the window thread only (Stop writes them while a job runs): a worker
    // sets them inside the call it runs there with platform::RunOnGuiThread.
    QString m_strDialogText;
    QString m_strDialogText2;

    // ---- Job flags: set by the window thread or the worker, polled by the other --------------
    std::atomic<int> m_bReady{0};          // no job runs; commands that start jobs wait for it
    std::atomic<int> m_bStopRequested{0};  // set by Stop, polled by every long loop
    std::atomic<int> m_bSaveRequested{0};  // a save job is wanted; rows go to the save writers
    // Set by the worker for the whole of a save job, which ends with one dialog of its own that
    // also tells of a Stop: the Stop command then shows no box of its own. Cleared after m_bReady
    // is set, so that Stop, reading this flag first, never misses both.
    std::atomic<int> m_bJobReportsStop{0};

    // ---- Scan state --------------------------------------------------------------------------
    qint32 m_bTreeEmpty = 0;
    qint32 m_bTablesFound = 0;
    qint32 m_bOldVersionTables = 0;
    qint32 m_bTableShown = 0;
    qint32 m_bServerConnected = 0;
    qint32 m_bFolderMode = 0;
    qint32 m_nServerKind = 0;  // 5: .frm folders (MySQL 5.x, MariaDB); 8: the MySQL 8.0 dictionary
    qint32 m_nFrmVersionId = 0;
    QString m_strFrmVersionHex;
    qint32 m_bSourceMariaDb = 0;
    qint32 m_bFirstTreeClick = 1;
    qint32 m_bSearchStarted = 0;

    // ---- Paths, selections and discovered servers --------------------------------------------
    QString m_strDataFolder;  // always ends in "/"
    QString m_strIbdataPath;
    QString m_strMysqlIbdPath;
    QString m_strTempFolder;  // ends in "/"
    QHash<QString, QString> m_productSettings;  // value name -> text, read at start-up
    QStringList m_arrSelectedDatabases;  // full paths ending in "/"
    QStringList m_arrPartitionedTables;
    QList<MYSQL_SERVICE> m_arrServices;
    MYSQL_SERVICE m_targetService;
    qint32 m_bEnableServerTarget = 0;
    qint32 m_bLocalServerFound = 0;
    qint32 m_bServiceNotRunning = 0;  // the target search's server does not run (yet): the save starts it

    // ---- Database-entry list (input of the Select Database dialog) ----------------------------
    std::unique_ptr<DatabaseEntry> m_pFirstDatabaseEntry;
    DatabaseEntry* m_pLastDatabaseEntry = nullptr;
    DatabaseEntry* m_pDatabaseEntryCursor = nullptr;

    // ---- Save job ------------------------------------------------------------------------------
    quint8 m_nSaveTarget = kSaveNone;
    QString m_strDestFolder;
    qint32 m_bOpenFolderAfterSave = 0;
    qint32 m_bTargetMariaDb = 0;
    QString m_strServerHost;
    QString m_strServerUser;
    QString m_strServerPassword;  // typed in the save dialog, never stored; cleared after the save
    QString m_strSaveDatabase;
    QString m_strSaveTable;
    QString m_strSaveView;
    QString m_strSaveTrigger;
    QStringList m_arrRowValues;
    QFile m_fileScript;  // the one open file of an SQL script save; the row sinks append to it
    // The watch of the chosen folder while a save reads it (SaveWatch registers itself), else
    // null: the check every reading makes hands it each file it lets open.
    std::atomic<SaveWatch*> m_pSaveWatch{nullptr};

    // ---- Preview paging ------------------------------------------------------------------------
    TableInformation* m_pPreviewTable = nullptr;
    ColumnInformation* m_pPreviewColumn = nullptr;
    qint32 m_bPageRequest = 0;
    qint32 m_nPageIndex = 0;
    qint32 m_nPageCount = 0;
    qint32 m_bPageSplit = 0;
    qint32 m_nPagePart = 0;
    QList<qint32> m_arrPageParts;
    qint64 m_nPreviewRows = 0;
    qint64 m_nPreviewRecordsLeft = 0;
    qint64 m_nMyIsamNextPos = 0;
    qint64 m_nRecordTotal = 0;
    QString m_szRecordCount;
    qint32 m_nNullableCount = 0;
    qint32 m_nPreviewRowsRead = 0;

    // ---- Online update -------------------------------------------------------------------------
    qint32 m_nUpdateResult = 0;
    qint32 m_bUpdateCancelled = 0;
    qint32 m_bNoInstallerReady = 0;
    QString m_strInstallerPath;

    // ==== Window half: jobs, main window, paging history (jobs, ui) ==========================
    // Asks before discarding earlier results, runs the data-folder dialog and starts a repair job.
    // Always runs its dialogs on the GUI thread; a worker that refuses a folder calls it there.
    void StartRecovery();
    platform::WindowTarget* m_pMainWnd = nullptr;  // the main frame: receiver of every job message
    CRecoveryThread* m_pRecoveryThread = nullptr;  // the latest worker; null once it has ended
    // Start index of every preview page shown before the current one, newest last: Previous
    // returns exactly to where the page before began, whatever number of leaf pages it merged.
    QList<qint32> m_arrPageStarts;
    // The records the save job is writing, so the tree unticks the very items that were saved.
    MySqlInfo* m_pSaveDatabaseRef = nullptr;
    TableInformation* m_pSaveTableRef = nullptr;
    qint32 m_nTablesSaved = 0;
    qint32 m_nTablesFailed = 0;
};

extern CLumivaultApp theApp;
