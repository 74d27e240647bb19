#pragma once
// MySqlRepair: the one repair engine of the process. Every reader of table definitions, every row
// walker and decoder and every writer is a method of this class; they share its members instead of
// passing arguments. The class is declared here by method family; each family has its own source
// file, named in its banner.
//
// Threads: the worker of the current job runs every reader, walker and writer. The window thread
// reads the lists, records, preview cells and texts only while the worker waits in a synchronous
// SendMessage, or between jobs. Nothing here is locked; the job protocol keeps the two apart.

#include "core/ProgressPacer.h"
#include "engine/DiskObject.h"
#include "engine/NameNumbering.h"
#include "engine/Records.h"
#include "platform/Ado.h"
#include "platform/DataFile.h"
#include "platform/Window.h"
#include "values/Charsets.h"
#include "values/RowValue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace frm {
struct FrmImage;
}
struct MYSQL_SERVICE;
namespace qualifiers {
struct SavedDatabases;
}
namespace definerrights {
struct Grants;
}
namespace triggerbody {
struct Trigger;
}
namespace dict8 {
struct Catalog;
}
namespace innodb {
struct LeafRead;
struct LeafSource;
class LeafReaders;
}

// Upper bounds of the per-record flag arrays: InnoDB allows 1017 columns, MyISAM 4096.
inline constexpr int kMaxColumnsPerRecord = 4096;


// Sources of MySqlRepair::ReadBigEndian.
inline constexpr quint8 kReadText = 1;  // m_fileText
inline constexpr quint8 kReadData = 2;  // m_hDataFile

// InnoDB page size and the page fields every reader shares.
inline constexpr qint64 kInnoDbPageSize = 16384;
inline constexpr int FIL_PAGE_OFFSET = 4;     // the page's own number
inline constexpr int FIL_PAGE_NEXT = 12;      // next page of the level; 0xFFFFFFFF ends the chain
inline constexpr int PAGE_HEADER = 38;        // start of the index page header
inline constexpr int PAGE_HEAP_TOP = PAGE_HEADER + 2;   // end of the record heap
inline constexpr int PAGE_N_RECS = PAGE_HEADER + 16;    // number of user records
inline constexpr int PAGE_LEVEL = PAGE_HEADER + 26;     // 0 for a leaf
inline constexpr int PAGE_INFIMUM_REDUNDANT_FLAG = 94;  // 8 here: the page holds REDUNDANT records
inline constexpr int PAGE_INFIMUM_COMPACT_NEXT = 97;    // relative next-record field of the COMPACT infimum
inline constexpr int PAGE_INFIMUM_ORIGIN = 99;          // origin of the COMPACT infimum
inline constexpr int PAGE_INFIMUM_REDUNDANT_NEXT = 99;  // absolute next-record field of the REDUNDANT infimum
inline constexpr quint32 FIL_NULL = 0xFFFFFFFF;

class MySqlRepair {
public:
    MySqlRepair();
    virtual ~MySqlRepair();
    MySqlRepair(const MySqlRepair&) = delete;
    MySqlRepair& operator=(const MySqlRepair&) = delete;

    // ---- Engine object and per-run reset (engine/MySqlRepair.cpp) ------------------------------
    void ResetRecoveredData();

    // ---- Data-file access (engine/FileAccess.cpp) ----------------------------------------------
    // Next n (1 to 8) bytes of the chosen file, first byte most significant; bytes past the end
    // read as 0. source: kReadText, kReadData, or anything else for the text file when it is
    // open, else the data file.
    quint64 ReadBigEndian(int n, quint8 source);
    void SeekPage(quint64 page, qint64 offset);
    void SkipBytes(qint64 distance);
    // Opens path as the current data file (read-only), closing the one held before.
    bool OpenDataFile(const QString& path);
    void CloseDataFile();
    // Opens path as the current text file (read-only), closing the one held before.
    bool OpenTextFile(const QString& path);
    void CloseTextFile();
    // Verifies the checksum of an InnoDB page read from file. A page that fails is still read
    // (what it holds is the point of a recovery): the log names the file and page once per run,
    // and table, when given, is noted as saved with damage. Returns whether the page is sound.
    bool CheckPageChecksum(const QString& file, quint32 pageNo, const QByteArray& page, TableInformation* table);
    // The log line and the note of a page whose checksum does not match.
    void NoteBadChecksum(const QString& file, quint32 pageNo, TableInformation* table);
    // The same for the pages of the system dictionary in the open data file.
    std::function<void(quint32)> DictionaryChecksumReporter();
    QSet<QString> m_setBadChecksumPages;  // "file page" of the dictionary already logged in this run

    // ---- Database folder listing (engine/DatabaseListing.cpp) ---------------------------------
    void ListDatabaseFolders();
    // " (the folder /data/a/real/)" when another database read has database's name, so that the
    // log says which is which; else empty.
    QString NamesakeNote(const MySqlInfo* database);
    // How many databases of m_listDatabases have each name, counted again when the list's length
    // changes (it only grows between resets, which empty this).
    QHash<QString, int> m_mapDatabaseNameCounts;
    size_t m_nNameCountsOf = 0;
    // Database folders chosen for the repair that could not be read (folder name in file-name
    // form, and why); the save result names them. Filled by the definition readers.
    QList<UnreadTable> m_listUnreadDatabases;

    // ---- Names of the files a save writes, and of what a script save writes in SQL
    //      (engine/OutputNames.cpp) ------------------------------------------------------------
    // The folder under the destination that holds the files of database (file-name form) in the
    // save under way: its name made safe for a file name, numbered when another database of the
    // save took it (the log says so). The same database always gets the same folder; two of one
    // name are told apart by the folder they were read from, that of m_pCurrentDatabase.
    QString OutputFolderName(const QString& database);
    // The stem of the files of table in its database's folder, the same way.
    QString OutputTableName(const QString& database, const TableInformation* table);
    // The name a script save writes in SQL for database (file-name form): its decoded name, or,
    // where another database of the save has that name (a folder a server before 5.1 named with
    // the raw characters, beside the coded folder of the same name; or the same name in another
    // letter case, which a server that folds case takes for one), that name numbered as a server
    // numbers a database whose name it holds already (r\b, r\b1, r\b2, ...). Loaded in turn,
    // the scripts of two such databases then leave both whole. The databases of the save
    // (m_listSelected, else every one read) keep their own names first, in their order; a
    // database outside the save keeps its decoded name.
    QString ScriptSqlDatabaseName(const QString& database);
    // The same for a table of database (file-name form) among the tables of that database.
    QString ScriptSqlTableName(const QString& database, const TableInformation* table);
    // The SQL name of the table that database (file-name form) keeps as storedTable (file-name
    // form): found by its stored name, else by its decoded name (without regard to case, as a
    // server that folds case found it); the decoded name when the save holds no such table.
    QString ScriptSqlTableNameOf(const QString& database, const QString& storedTable);
    // The table's name in the statements being written: its script name in a script save, its
    // decoded name otherwise (a server save keeps table names as they are).
    QString WrittenTableName(const TableInformation* table);
    // Logs that the database being saved as scripts (m_strCurrentDatabase), or its table saved to
    // file, is written in SQL under a numbered name, and why. Nothing when it keeps its own.
    void LogScriptSqlRename(const TableInformation* table = nullptr, const QString& file = {});
    struct ScriptSqlTables {
        bool planned = false;
        NameNumbering numbering{QString(), 1};
        QHash<const TableInformation*, QString> names;        // table -> its SQL name
        QHash<QString, const TableInformation*> byStored;     // stored name -> table
        QHash<QString, const TableInformation*> byDecoded;    // decoded name -> the first table of it
        QHash<QString, const TableInformation*> byFolded;     // the same in lower case
    };
    struct OutputNames {
        QString destination;                           // the folder of the save they belong to
        QHash<QString, QString> folders;               // database (or the folder read) -> its folder
        NameNumbering takenFolders;
        QHash<const TableInformation*, QString> tables;  // table -> the stem of its files
        QHash<QString, NameNumbering> takenTables;     // its folder -> stems taken
        // SQL names of a script save.
        bool sqlDatabasesPlanned = false;
        NameNumbering sqlDatabaseNumbering{QString(), 1};
        QHash<QString, QString> sqlDatabases;          // database -> its SQL name
        QHash<QString, ScriptSqlTables> sqlTables;     // database -> the SQL names of its tables
    };
    OutputNames& OutputNamesOfSave();
    ScriptSqlTables& ScriptSqlTablesOf(const QString& database);
    // The record of database (file-name form) among the save's databases, and the key its names
    // are kept under.
    const MySqlInfo* SavedDatabaseRecord(const QString& database);
    QString SavedDatabaseKey(const MySqlInfo* database);
    OutputNames m_outputNames;

    // ---- Messages to the main window (engine/Messages.cpp) -------------------------------------
    // Sets theApp.m_strMessage to text and sends WM_RECOVERY_LOG to the main frame.
    void LogMessage(const QString& text);
    // Logs why the file at path, which table needs for its rows, cannot be read ("... is not
    // present" when it does not exist) and notes the table as not saved whole.
    void LogUnreadableFile(TableInformation* table, const QString& path);
    // True, with the table noted as not saved, when the data file (or, with what "index", the
    // index file) at path is a link to a file of another name (platform::ForeignLinkTarget): no
    // byte of it is read as the table's.
    bool RefuseForeignDataLink(TableInformation* table, const QString& path, const char* what = "data");
    // The one channel for damage that affects a table: a reader that meets a page or child it
    // cannot use, a checksum that fails, a definition piece it cannot read, a value it cannot
    // decode or that no server can hold, or a row count it cannot reach, calls this and nothing
    // else. It writes logLine (reason when logLine is empty) to the log and lowers the table's
    // result to at most outcome with reason, so the log, the preview and the completion message
    // are drawn from one record. table may be null (damage outside any table): then it only logs.
    void ReportTableDamage(TableInformation* table, TableOutcome outcome, const QString& reason,
                           const QString& logLine = QString());
    // ReportTableDamage for damage met while the table's definition is read, before any save: the
    // reason is also kept in table->arrFileProblems, so every later read of its rows notes it again.
    void ReportDefinitionDamage(TableInformation* table, TableOutcome outcome, const QString& reason,
                                const QString& logLine = QString());
    // Names the table whose rows a save is about to write in the status bar's text
    // (theApp.m_strStatus), which the window shows with the rows done as they are counted.
    void ShowSavingTable(const TableInformation* table);
    // Damage that can recur at many places of one table (engine/Records.h): a reading of the
    // table (the Repair's look at its files, a preview, a save) says each kind once, with its
    // count and its first places, however many places it hits.
    // One place of a kind of damage: the table's result is lowered at once, as ReportTableDamage
    // lowers it, and the place is kept for the kind's log line, which FlushTableDamage writes.
    // file and at name the place ("page 3 offset 718 (page 69, past the end of the file)"); line
    // is what the log says when the place is the only one of its kind.
    void ReportRepeatedDamage(TableInformation* table, TableOutcome outcome, const QString& reason, RepeatedDamage kind,
                              const QString& file, const QString& at, const QString& line);
    // Writes the log line of each kind of damage reported since the last flush, in the order
    // they were first met. Each reader calls it where its reading of a table ends.
    void FlushTableDamage();
    struct DamageTally {
        TableInformation* table = nullptr;
        RepeatedDamage kind = RepeatedDamage::DamagedRecord;
        QString line;                         // the first place's own line
        QList<std::pair<QString, QString>> first;  // the first places, file and where in it
        QSet<QString> places;                 // every place met, once
    };
    std::vector<DamageTally> m_arrDamageTallies;
    // The reading of a table under way, counted up by FlushTableDamage: a damage line is said again
    // within the reading that said it (two triggers may share one), never in a later one.
    quint64 m_nDamageReading = 1;

    // ---- Table definitions of .frm folders (engine/Frm*.cpp, engine/ViewTriggerText.cpp,
    //      engine/Collations.cpp) ----------------------------------------------------------------
    // Road 5 entry: reads the .frm, .par, .TRG and ibdata1 definitions of the selected databases.
    void ReadFrmDefinitions();
    // Fills m_strDefinitionText from a view's .frm file.
    void ReadViewDefinition(const QString& viewFilePath);
    // The Repair's look at the database's view files: each whose checksum fails is logged and
    // kept, with what was found, in database->mapViewDamage.
    void CheckViewFiles(MySqlInfo* database);
    // Fills m_strDefinitionText from a .TRG file and sends WM_RECOVERY_SHOW_TEXT.
    void ReadTriggerDefinition(const QString& triggerFilePath);
    // The triggers of a .TRG file one by one, each named by its own statement (the file's name
    // stands in where the statement names none). *unread (when given) says why the server could
    // not read the file ("its file t.TRG holds \t in triggers=, ..."), which each trigger's text
    // then says above it; empty when it could.
    QList<TRGVersion8Info> ReadTriggerFileEntries(const QString& triggerFilePath, QString* unread = nullptr);
    // What its table is told of a trigger file that cannot be read (why: platform::WhyUnreadable's
    // words), when the folder is read and again by a save, which counts it as one trigger not saved.
    static QString TriggerFileUnreadable(const QString& path, const QString& why);
    // Collation catalogue: the lookups leave m_strCollation, m_strCharset, m_nMaxBytesPerChar.
    QString GetMySqlCollationName(quint64 collationId);
    QString GetMariaDbCollationName(quint64 collationId);
    QString GetCollationCharsetInfo(quint64 collationId);
    QString GetCollationCharset(quint64 collationId);
    // Every collation MariaDB 10.11 has, by the full name a table takes ("utf8mb4_uca1400_ai_ci"),
    // as the catalogue numbers them.
    static const QStringList& MariaDbCollationNames();
    // Whether MariaDB 10.11 takes a table or session of the collation a folder names; MySQL 5.x's
    // "utf8_" names are its "utf8mb3_" ones.
    static bool MariaDbHasCollation(const QString& collation);
    // Reads one table .frm of database into a new TableInformation appended to database; false
    // (with the reason logged) when the file is not a readable table definition.
    bool ReadFrmTable(const QString& frmPath, MySqlInfo* database);
    // The same for the bytes of a .frm that lies at frmPath.
    bool ReadFrmTableBytes(const QByteArray& bytes, const QString& frmPath, MySqlInfo* database);
    // Fills table's columns from a decoded .frm (engine/FrmColumns.cpp).
    void ReadFrmColumns(const frm::FrmImage& image, TableInformation* table);
    // Fills table's keys, key names, engine, partitions and data files (engine/FrmKeys.cpp).
    void ReadFrmKeysAndEngine(const frm::FrmImage& image, const QString& frmPath, TableInformation* table);
    // Type name and program type code of a .frm field type; *typeCode may be rewritten to one of
    // the program's own codes 161 to 175 (engine/FrmTypes.cpp).
    QString FrmTypeName(quint8* typeCode, quint8 collationLow);
    // Bytes per character of a column's collation, from the catalogue (1 when unknown).
    int CollationMaxBytes(quint16 collationId);
    // Character set of a column's collation for its text; null when unknown (read as UTF-8).
    const values::CharsetProperties* CollationCharset(quint16 collationId);

    // ---- InnoDB system dictionary of ibdata1 (engine/SysDictionary*.cpp) -----------------------
    // Where ibdata1 is, for every reader of it on both roads: once a data folder is chosen, that
    // folder's own (theApp.m_strIbdataPath), whatever servers run on this machine; the ibdata1 of a
    // discovered server (m_strIbdataPath) only while that server's own databases are listed.
    QString SystemTablespacePath() const;
    // Clustered-index root of an InnoDB table of a .frm folder, looked up as "database/table"
    // (both in file-name form; the database is table->strDatabase, else m_pCurrentDatabase's
    // name) in SYS_TABLES and SYS_INDEXES of ibdata1. While no foreign key has been taken in this
    // run, also reads SYS_FOREIGN and SYS_FOREIGN_COLS (ReadSysForeign). Sets table->nRootPage
    // and returns it: the dictionary's root; when the table is not in the dictionary, 3 for a
    // table with its own .ibd or partition files and 0 for one of the system tablespace.
    quint64 FindClusteredIndexRoot(TableInformation* table);
    // Root page of the clustered index of "database/table", 0 when the table is not in the
    // dictionary or ibdata1 cannot be read. The name is matched exactly first, then without
    // regard to case. Opens ibdata1 as the data file and closes it again.
    quint32 FindTableInSysTables(const QString& name);
    // With ibdata1 open: reads the foreign keys of SYS_FOREIGN into m_arrPendingForeignKeys and,
    // completed with their columns, into m_arrForeignKeys. Table and database names stay in
    // file-name form; constraint and column names are identifiers; a key's columns are joined
    // with "," in key order. Sets m_bSysForeignRead once a key was taken.
    void ReadSysForeign();

    // One SYS_FOREIGN row waiting for its SYS_FOREIGN_COLS rows.
    struct SysForeignRow {
        QByteArray id;                // SYS_FOREIGN.ID as stored: the key of its column rows
        quint32 nColumns = 0;         // from SYS_FOREIGN.N_COLS
        qsizetype nPendingIndex = 0;  // its entry in m_arrPendingForeignKeys
    };

    // With ibdata1 open: builds the leaf lists of SYS_TABLES and SYS_INDEXES and the name and
    // root maps below from them, unless m_arrSysTablesPages already holds this run's list.
    bool LoadSysDictionary();
    void ReadSysForeignCols(const QList<SysForeignRow>& rows);

    // Per-run results of LoadSysDictionary; emptied with m_arrSysTablesPages.
    QHash<QString, quint64> m_mapSysTableIds;        // SYS_TABLES.NAME -> ID
    QHash<QString, quint64> m_mapSysTableIdsNoCase;  // lower-case NAME -> ID of its first holder
    QHash<quint64, quint32> m_mapClusteredRoots;     // table ID -> PAGE_NO of its clustered index
    QHash<quint64, quint32> m_mapClusteredSpaces;    // table ID -> SPACE of its clustered index
    qint32 m_bIbdataMissingLogged = 0;               // the log already says ibdata1 cannot be opened
    // Says once per run that ibdata1 cannot be read, and what is lost with it.
    void LogIbdataMissing();

    // ---- MySQL 8.0 dictionary of mysql.ibd (engine/Dictionary8*.cpp) ---------------------------
    // Road 8 entry (engine/Dictionary8.cpp): reads the definitions of the selected databases from
    // the dictionary tables of mysql.ibd into m_listDatabases and m_arrForeignKeys. The dictionary
    // tables are found and laid out by the definitions mysql.ibd keeps of them; their rows are
    // joined by their ids. A dictionary that cannot be read is said in the log; damaged pages and
    // records are logged with file, page and offset and cost only themselves.
    void ReadMySql8Dictionary();
    // The readers, in the order the entry runs them; each works on m_pDict8.
    void ReadDictSchemata();     // engine/Dictionary8Tables.cpp: databases, tables, views,
    void ReadDictTables();       //   partitions and data files
    void ReadDictColumns();      // engine/Dictionary8Columns.cpp
    void CheckDictMembers(TableInformation* table, ColumnInformation* col, const QString& declared, bool numbered);
    void ReadDictIndexRoots();   // engine/Dictionary8Indexes.cpp: clustered roots and key parts
    void ReadDictKeys();
    void ReadDictTriggers();     // engine/Dictionary8Triggers.cpp
    void ReadDictForeignKeys();  // engine/Dictionary8ForeignKeys.cpp
    // engine/Dictionary8Damage.cpp: where a dictionary table lost pages or records, each table
    // taken is checked against the definition its own file keeps (SDI), and what the dictionary
    // lost of it is named in its result; pieces the file gives back (CHECK constraints) are taken
    // from there.
    void CheckDictDamage();
    // Pages of mysql.ibd that fail their checksum are named once in the log; every table whose
    // definition records were read from one (through it, for a node page) is saved with a warning.
    void CheckDictChecksums();
    // Tables of the selected database folders that the dictionary does not name (it lost them):
    // each is named as not saved, with the reason. Runs when the dictionary's own tables lost
    // records, or when no definitions could be read at all.
    void NameLostDictTables(const QString& why);
    // What the readers of one run share (engine/Dictionary8Format.h); released by the entry.
    std::shared_ptr<dict8::Catalog> m_pDict8;
    // The version of the server that wrote the dictionary (90704 for 9.7.4), as far as it says; 0
    // where it does not. Kept after the entry for the writers, which read the triggers' executable
    // comments as that server ran them.
    quint32 m_nDictServerVersion = 0;

    // ---- InnoDB rows (innodb/*.cpp) -------------------------------------------------------------
    void PrepareInnoDbTable(TableInformation* table);
    void PrepareInnoDbTableFiles(TableInformation* table);
    void ReadInnoDbPage(quint32 page, TableInformation* table);
    void ReadInnoDbPageFiles(quint32 page, TableInformation* table);
    // Decoding plan of the table prepared last (innodb/InnoDbLayout.h): how each entry of
    // m_arrColumns is stored, and for partitioned tables which file each leaf page lies in (the
    // entries of m_arrLeafPages are then positions in that list). Defined in innodb/.
    struct InnoDbPlan;
    std::shared_ptr<InnoDbPlan> m_pInnoDbPlan;
    // Builds m_arrColumns, m_arrKeyColumns and the plan from the table's definition.
    void BuildInnoDbColumnList(TableInformation* table);
    // The file a table's rows are read from: ibdata1 for tables of the system tablespace.
    QString InnoDbDataFilePath(const TableInformation* table) const;
    // Collects the leaf pages below root in the open data file; false when the root is unusable.
    // Without readLeaves the leaves are taken as the node pointers name them, unread.
    bool CollectInnoDbLeaves(const QString& file, quint32 root, QList<quint32>* leaves,
                             TableInformation* table = nullptr, bool readLeaves = true);
    // The Repair's look at an InnoDB table: what its definition, its tablespace's header and the
    // pages of its index above the leaves tell, without reading its rows. Lowers the table's result.
    void CheckInnoDbTable(TableInformation* table);
    // Reads MariaDB's instant ALTER metadata of the open data file into the plan; false when the
    // table's records cannot be mapped to its definition.
    bool PrepareInstantLayout(const QString& file, quint32 root);
    // Walks one leaf page of the open data file and hands its rows to the sinks; returns the
    // number of records met (deleted ones included).
    int WalkInnoDbLeaf(const QString& file, quint32 page, TableInformation* table);
    // Hands on the rows of a leaf page read (innodb/LeafReaders.h) and reports what its reading
    // met, in page order; returns the number of records met, as WalkInnoDbLeaf.
    int HandOnLeafRead(const innodb::LeafSource& source, const QString& file, quint32 page, TableInformation* table,
                       innodb::LeafRead& read, bool previewing);
    // The rows and reports of read, in order; records, when given, counts the records met. False
    // when the walk of the table ends (a Stop, a table that cannot be read).
    bool HandOnLeafEvents(const innodb::LeafSource& source, const QString& file, quint32 page, TableInformation* table,
                          innodb::LeafRead& read, bool previewing, int* records);
    // While a table's rows are saved, threads read its leaf pages ahead of the one that writes
    // them (innodb/PageWalker.cpp), for the table they were started for (their source holds its
    // plan); m_nLeafReadersFirst is the entry of m_arrLeafPages their first spot is. They stop with
    // the table's walk.
    std::shared_ptr<innodb::LeafReaders> m_pLeafReaders;
    const TableInformation* m_pLeafReadersTable = nullptr;
    qsizetype m_nLeafReadersFirst = 0;
    size_t m_nLeafReadersNext = 0;  // the next spot to take
    // Stops the threads that read ahead, when any run.
    void StopLeafReaders();
    // (InnoDB family: further declarations here)

    // ---- Row hand-off (rows/RowSinks.cpp) ------------------------------------------------------
    // Hands one decoded record to the active sink: preview cells, export row values, the INSERT
    // statement of the script, or the live server. values line up with m_arrColumns (prefix
    // copies included; every sink ignores them). Shared by the InnoDB and MyISAM walkers.
    void HandRowToSinks(TableInformation* table, const QList<RowValue>& values, bool deleteMarked);
    // Notes the table, once per column, for a value v of column whose stored bytes are not valid
    // in its character set, unless the sink writes them as stored (statement: a script or server
    // sink, which does where the character set takes every byte).
    void NoteInvalidText(TableInformation* table, const RowValue& v, const tempColInfo& column, bool statement);
    // Hands the script a row's INSERT statement made where the row was read (notANumber as
    // WriteScriptStatement's, lasting too).
    void HandStatementToScript(TableInformation* table, QByteArrayView statement, qsizetype notANumber, bool lasting);

    // ---- MyISAM rows and binary JSON (myisam/*.cpp, innodb/Json*.cpp) --------------------------
    void RecoverMyIsamTable(TableInformation* table);
    void ReadMyIsamRecords(qint64 count, TableInformation* table, qint64 position);
    // The Repair's look at a MyISAM table: its index headers and the lengths of its data files,
    // without reading its rows. Lowers the table's result.
    void CheckMyIsamTable(TableInformation* table);
    // Layout of the MyISAM table last opened by RecoverMyIsamTable, kept for the preview's later
    // windows; m_nMyIsamPos is the start of the window being read.
    std::shared_ptr<struct MyIsamTableState> m_pMyIsam;
    qint64 m_nMyIsamPos = 0;

    // ---- SQL script save (sqlout/Script*.cpp) ---------------------------------------------------
    // Writes one row's INSERT statement to the open script (sqlout/ScriptInsert.cpp); count is the
    // number of entries of values that line up with m_arrColumns. False when the row could not be
    // written (named in the log, counted in m_nScriptRowsKeptOut).
    bool WriteScriptInsert(TableInformation* table, const QList<RowValue>& values, qsizetype count);
    // A row whose one INSERT would be longer than any server takes: the INSERT with the long
    // values (longColumns, entries of m_arrColumns) empty, then UPDATE ... SET c = CONCAT(c, piece)
    // on the row's key, each piece well within a packet; each UPDATE also sets the table's ON
    // UPDATE columns to their own values, so that the load changes nothing but the long value. The
    // row is refused (false) when a value is longer than any server holds, cannot be written in
    // pieces, or no key of the table finds the row.
    bool WriteScriptInsertInPieces(TableInformation* table, const QList<RowValue>& values, qsizetype count,
                                   const QList<qsizetype>& longColumns);
    // " where `k` = v and ..." on the primary key, else a unique key, whose values the row holds
    // whole (none null, none among longColumns, none floating-point); empty when there is none.
    QByteArray RowKeyCondition(TableInformation* table, const QList<RowValue>& values, qsizetype count,
                               const QList<qsizetype>& longColumns);
    qint64 m_nScriptRowsKeptOut = 0;  // rows of the table being saved that the script could not carry
    // "insert into `t` (`a`, ...) values" of the table whose rows a sink writes; made once per
    // table (the column list changes only with a new preparation), kept as UTF-8.
    const QByteArray& InsertPrefix(TableInformation* table);
    // "(v1 ,v2, ...)": the row's literals, by MySQL's rules, for the columns of InsertPrefix. With
    // write, a long value's literal is made a piece at a time, write called as the text grows. A
    // number whose text is no numeric literal goes in as null, and table is noted Damaged.
    void AppendInsertValues(QByteArray& out, TableInformation* table, const QList<RowValue>& values, qsizetype count,
                            const std::function<void()>* write = nullptr);
    // Notes the table Damaged and logs it, once per save, for a number written as null.
    void NoteNotANumber(TableInformation* table, const QString& column);
    // Writes a row's whole INSERT statement to the open script, in the row group it falls in;
    // notANumber, when not -1, is the entry of m_arrColumns of the first number that went in as
    // null. lasting: statement stays where it is until the rows held are written (ScriptOut).
    void WriteScriptStatement(TableInformation* table, QByteArrayView statement, qsizetype notANumber, bool lasting);
    // Every write of the rows' part of a script goes here. While rows are held (HoldScriptRows),
    // lasting bytes that follow the ones held in memory are written with them in one go, which
    // spares the system a call a row; anything else writes what is held first.
    void ScriptOut(QByteArrayView bytes, bool lasting = false);
    void WriteHeldScriptRows();
    void HoldScriptRows(bool hold);
    bool m_bHoldScriptRows = false;
    QByteArrayView m_viewHeldRows;
    // Counts written bytes of a row into its group, closing the group at its bound, and notes a
    // statement longer than a server takes by default.
    void FinishScriptRow(TableInformation* table, qint64 written);
    // Makes a row's INSERT statement from its values alone, so that any thread can: appends it to
    // out and returns true (*notANumber as for WriteScriptStatement), or false for a row only
    // WriteScriptInsert writes (a long value, a date no server can store).
    using RowStatementMaker = std::function<bool(const QList<RowValue>& values, QByteArray& out, qsizetype* notANumber)>;
    // The maker for the rows of table while a script is being saved; empty otherwise.
    RowStatementMaker ScriptStatementMaker(TableInformation* table);
    QByteArray m_bytesInsertPrefix;
    QByteArray m_bytesInsertRow;  // the statement being built; reused so rows allocate nothing
    const TableInformation* m_pInsertPrefixTable = nullptr;
    QString m_strInsertPrefixName;
    qsizetype m_nInsertPrefixColumns = -1;
    QList<bool> m_arrInsertSkips;  // per entry of m_arrColumns: not in the statement
    QList<quint8> m_arrInsertCodes;  // per entry of m_arrColumns: its type code
    // A table script's rows go in groups of bounded size: InnoDB rows in one transaction a group,
    // MyISAM rows under one write lock a group, so that a client loading the script commits or
    // flushes the table's keys once a group instead of once a row. Opened by the first row of a
    // group, closed by the group's bound or by CloseScriptFile (sqlout/ScriptInsert.cpp).
    void BeginRowGroup(const TableInformation* table);
    void EndRowGroup();
    void EndTableRows();  // ends the open group and builds the keys a MyISAM table's rows left disabled
    QByteArray m_bytesRowGroupEnd;  // what closes the open group ("COMMIT;\n"); empty when none is open
    QByteArray m_bytesKeysEnd;      // "ALTER TABLE ... ENABLE KEYS;\n" while a MyISAM table's keys are disabled
    qint64 m_nRowGroupRows = 0;
    qint64 m_nRowGroupBytes = 0;
    // A script save begins: nothing of it is made yet, and no view waits for the other databases.
    void BeginScriptSave();
    void SaveDatabaseAsScript(MySqlInfo* database);
    // A script save ends (also after a Stop): the views that read another database, held back by
    // WriteViewScript, go into kCrossDatabaseViewsFile at the top of the save folder, in an order
    // that creates each after what it reads, once every database's tables and views are written.
    void FinishScriptSave();
    // The file at the top of a script save's folder that holds the views that read another
    // database; loaded after every database's files. No database folder takes its name.
    static constexpr const char* kCrossDatabaseViewsFile = "views_across_databases.sql";
    // How the script file of a sequence ends ("shop_s1_sequence.sql").
    static constexpr const char* kSequenceFileEnd = "_sequence";
    // (script family: further declarations here)
    // Deletes the views, trigger and foreign-key files of the database that stayed empty.
    bool DeleteEmptyScriptFiles(MySqlInfo* database);
    // Opens the file of m_strCurrentTable and writes its header and CREATE TABLE; the file stays
    // open in theApp.m_fileScript for the rows.
    bool WriteTableSchemaScript(MySqlInfo* database);
    // Has the readers append the rows of m_strCurrentTable, then closes the table's file.
    bool WriteTableDataScript(MySqlInfo* database);
    // The closed script at path of a table not saved whole begins with a comment naming what it
    // lacks; with no row in it, its DROP TABLE goes and CREATE TABLE IF NOT EXISTS stands instead,
    // so that loading it never empties a table a server holds.
    void HeadIncompleteScript(TableInformation* table, const QString& path);
    // Has the table's reader hand every row to the active sink (MyISAM partitions in turn,
    // InnoDB leaf page by leaf page), until the stop flag is set.
    struct RowsRead {
        qint64 found = 0;       // rows the table's files say they hold (records marked deleted left out)
        bool unwalked = false;  // pages or partitions left when a Stop ended the walk
    };
    RowsRead ReadTableRows(TableInformation* table);
    // Judges the rows the sink took (m_nRecordCount) and those it kept out for a reason of its own
    // (keptOut: refused by a server, which names them itself) against those read; true when a Stop
    // cut the table short.
    bool JudgeTableRows(TableInformation* table, const RowsRead& read, qint64 keptOut = 0);
    // The table's first log lines and the save state the window reads (rows counted from 0).
    void BeginTableSave(MySqlInfo* database, TableInformation* table);
    void WriteViewScript(MySqlInfo* database);
    bool WriteTriggerScript(MySqlInfo* database);
    bool WriteForeignKeyScript(MySqlInfo* database);
    // DROP TABLE and CREATE TABLE statements of one recovered table, every name quoted; the table
    // is called sqlName (its decoded name when empty).
    QString BuildCreateTableText(TableInformation* table, const QString& sqlName = {});
    // Why MariaDB cannot make table as BuildCreateTableText writes it: the table's or a column's
    // character set is one MariaDB lacks (MySQL's gb18030). Empty where it can.
    QString WhyMariaDbCannotMakeTable(const TableInformation* table);
    // The collations of table, as BuildCreateTableText writes them, that MariaDB lacks (ERROR 1273),
    // of character sets MariaDB has, each once.
    QStringList TableCollationsMariaDbLacks(const TableInformation* table);
    // Notes in database, for a script save of a MySQL folder, each of collations MariaDB lacks
    // that the statement of what ("table t", "view v", "trigger tr") names, with the nearest
    // MariaDB 10.11 has.
    static void NoteCollationsMariaDbLacks(MySqlInfo* database, const QString& what, const QStringList& collations);
    // A default, generated column, check or partition clause of a table of m_pCurrentDatabase with
    // its databases named as the save writes them (a script: the database's numbered SQL name; a
    // save into a server: the names it wrote them under); empty, with *why, where a name cannot be
    // placed.
    QString TableExpressionQualifiers(const QString& text, QString* why);
    // Whether a MariaDB system-versioned table is made WITH SYSTEM VERSIONING, its rows (the
    // history ones too) inserted with their periods: not where its periods are transaction ids,
    // nor into a server that takes no history rows; *whyNot then says why.
    bool RebuildsVersioning(const TableInformation* table, QString* whyNot = nullptr) const;
    bool m_bScriptInsertsHistory = false;  // the open table file turned system_versioning_insert_history on
    // The folder of the current database under the destination, created when missing.
    QString ScriptFolderPath();
    // Opens path as theApp.m_fileScript, created new; logs and counts a failure.
    bool OpenScriptFile(const QString& path);
    // Writes text as UTF-8 to theApp.m_fileScript; logs and counts a failure.
    bool WriteScriptText(const QString& text);
    // Writes bytes as they are (a trigger's, in its client's character set).
    bool WriteScriptBytes(const QByteArray& bytes);
    // Closes theApp.m_fileScript; a side file that received statements first gets its closing lines.
    // False when a write to it failed (logged and counted).
    bool CloseScriptFile();
    qint32 m_nScriptFailures = 0;        // files of the save that could not be created or written
    QString m_strForeignKeyText;
    NameNumbering m_scriptFileNames;           // file names taken in the current database's folder
    // The table's file name in the current database's folder: safe for the file system and apart
    // from every name taken before in that folder.
    QString ScriptTableFileName(TableInformation* table);
    // A view's or trigger's text as a script of database writes it: where the script writes the
    // database under a numbered name, each name the grammar makes a database's that is its own
    // name is written as the numbered one; names of other databases stay. Empty, with *why, when
    // its own name stands where a table or alias may stand too. Unchanged for a save into a server
    // (m_pSideStatements set), which writes its databases' names on its own.
    // With charset, text is byte text of that set (stmtbytes) and the names are put in as such.
    QString ScriptSqlQualifiers(const MySqlInfo* database, const QString& text, sqllex::Mode mode, QString* why,
                                const QByteArray* charset = nullptr);
    // Writes a side-file statement, preceded by the file's opening lines when it is the first.
    bool WriteSideStatement(const QString& statement);
    bool WriteSideStatement(const QByteArray& statement);
    // Opens the database's side file of that suffix; with m_pSideStatements set, opens nothing.
    // The writer goes on when it cannot: what the file was to hold is then lost, and said.
    bool OpenSideFile(const QString& suffix);
    // One view or foreign-key statement: to m_pSideStatements when set, else to the side file
    // after a line break and followed by end, or as scriptText when that is given. tables are
    // those the statement belongs to; charset and collation those of a statement of byte text
    // (SideStatement).
    // view: the view a view statement makes, whose definer and SQL SECURITY it names.
    void EmitSideStatement(const QString& kind, const QString& label, const QString& sql,
                           const QString& end = QStringLiteral(";"), const QList<TableInformation*>& tables = {},
                           const QByteArray& scriptText = {}, const QByteArray& charset = {}, const QByteArray& collation = {},
                           const ViewVersion8Info* view = nullptr);
    // Why the save cannot make a view of database that reads `from`.`name` (its text names it
    // so): the save does not hold that database, or leaves out that table (unticked, unread, not
    // created) or view (left out, or in a script save not written before it); "it reads `d`.`t`,
    // a table ...". Empty when it holds it, or cannot tell (a database not saved, in a save into a
    // server: the rewrite of the names it wrote refuses that).
    QString WhyViewCannotRead(const MySqlInfo* database, const QString& from, const QString& name) const;
    // A view the save does not make: logged with file (where it came from) and named in the
    // save's result with why.
    void LeaveViewOut(MySqlInfo* database, const QString& name, const QString& why, const QString& file);
    // A view as the views writer takes it, from its file or from the dictionary.
    struct ViewToWrite {
        MySqlInfo* database = nullptr;
        ViewVersion8Info view;  // strDefinition: the text the script writes
        QString name;           // decoded
        QString refusal;        // why it cannot name its database as the script writes it
        QString serverText;     // as the server keeps it, naming the databases as the folder does
        QString file;           // where it came from, for the log
    };
    // Writes views (or hands them over, in a save into a server) in an order that creates each
    // after the views it reads; each that cannot be made is left out with why. guarded: each
    // stands in a block that turns a server's refusal into a result (a MariaDB folder's views).
    void WriteViews(const QList<ViewToWrite>& views, bool guarded);
    // The kind of server whose SQL modes the folder's objects were made under, and the kind a save
    // into a server writes into, as it answered.
    static sqllex::ModeServer SourceModeServer();
    static sqllex::ModeServer TargetModeServer();
    // The server that ran the folder's views and triggers, as the folder tells its kind and the
    // lowest version it may be of (a MySQL folder without a dictionary is of 5.x), and the servers
    // a written view or trigger is for: those a script may be loaded into (a MariaDB folder's: any
    // MariaDB; another's: any MariaDB and MySQL 8.0 and later), or the one a save writes into, of
    // the version it answered.
    sqllex::CommentServer SourceCommentServer() const;
    sqllex::CommentReaders ScriptCommentReaders() const;
    sqllex::CommentReaders ServerCommentReaders() const;
    // A view's or trigger's statement (in characters, made under mode) as the save into a server
    // makes it: its executable comments as its source ran them (sqllex::WithCommentsAsRun), read back
    // as the server reads it and compared; empty with *why ("holds ...") where it cannot be.
    QString AsSourceRan(const QString& statement, const sqllex::Characters& characters, sqllex::Mode mode, QString* why) const;
    QList<ViewToWrite> m_arrCrossDatabaseViews;  // a script save's views that read another database, until FinishScriptSave
    // The views a script save has written (database, case-folded name): what a view reads must be
    // among them or among the tables it made.
    QSet<QPair<const MySqlInfo*, QString>> m_setScriptViewsWritten;
    // Closes the open side file. One that could not be created or written whole is removed, every
    // table it held a statement of is saved with a warning that names the statement, and the views
    // and triggers it held are counted as not saved.
    void FinishSideFile();
    struct SideFileEntry {
        TableInformation* table;
        QString what;  // "trigger `tr`", "foreign key `fk`", "view `v` that reads it"
    };
    QList<SideFileEntry> m_arrSideFileHeld;  // what the side file being written holds
    QList<QPair<MySqlInfo*, QString>> m_arrSideFileViews;  // the views it holds (database, decoded name)
    QList<MySqlInfo*> m_arrSideFileTriggers;               // the database of each trigger it holds
    QString m_strSideFilePath;               // that file; empty when none is being written
    QString m_strSideFileDatabase;           // the database its last USE line names
    bool m_bScriptFooterDue = false;           // the open file has its opening lines, not yet its closing ones
    bool m_bScriptFileFailed = false;          // a write to the open file failed (logged once)
    QString m_strScriptFileError;              // the system's reason for the failure of the file opened last
    TableInformation* m_pScriptTable = nullptr;  // the table being saved, among equal decoded names

    // ---- Live server (sqlout/Server*.cpp) -------------------------------------------------------
    // The save into a running server: connects (driver chain), writes every selected database
    // and closes the connection; nonzero when it connected. Worker thread. The password in
    // theApp is read once and never copied into a log, an error text or a member.
    int SaveToServer();
    // The Stop command's call, on the window thread: cancels the statement that runs now. The
    // worker sees the stop flag and closes the connection itself.
    void CloseServerConnection();
    // Starts the target when the search ended on a stopped server unit (systemctl, no shell);
    // 1 when the target runs (or was not found stopped), else 0.
    int StartServerService();
    // The server the host field names becomes theApp.m_targetService (nothing of an earlier save
    // is kept). A host of this machine without port or socket is looked for among the local
    // servers of the chosen kind: exactly one that answers (waited for while it starts) is the
    // target, a stopped server unit is started by the save (theApp.m_bServiceNotRunning says
    // so). 0 when none or several qualify, with the refusal in m_serverFailure.
    int FindTargetServer();
    // Polls until service takes connections, for at most a few seconds of platform::Clock; sets
    // theApp.m_bServiceNotRunning and returns 1 when it does, 0 when not.
    int WaitForServiceRunning(const MYSQL_SERVICE& service);
    // Why the save into a server wrote nothing, for the worker to show in the connection dialog;
    // an empty text when the user declined (nothing to show) or the save connected.
    struct ServerFailure {
        QString caption;
        QString text;
        QString knowMoreUrl;
    };
    ServerFailure m_serverFailure;
    // Asked, with a title and its question, before anything is written: when the server that
    // answers is not of the kind the user chose, and when databases of the names saved are there
    // already (they are then written under numbered names). true goes on; unset, the save goes on.
    std::function<bool(const QString& title, const QString& question)> m_fnConfirmServerSave;
    // Asks, when the server holds databases of the names about to be saved, whether to write them
    // under the numbered names the save would give them; false when the user declines.
    bool ConfirmDatabaseNames();
    // Every database of m_listSelected: created (under a numbered name when the name is taken)
    // with its sequences, then, once every one is, the tables of each and their rows, then the
    // views, triggers and foreign keys.
    void SaveDatabasesToServer();
    // Creates database on the server under its own name or the first numbered one free, and makes
    // it the session's (m_strTargetDatabase, database->strSavedAs); false, with every table noted
    // as not saved, when the server refuses.
    bool CreateDatabaseOnServer(MySqlInfo* database);
    // Opens the save's session through the first of `drivers` that is installed (m_nDriverIndex is
    // its place, from 1). The chain ends at the first other error: false, with the message of the
    // Connection Failed dialog in m_serverFailure and the connection string cleared.
    bool ConnectToServer(const QStringList& drivers);
    // Asks the connected server what it is (SELECT VERSION(), @@version_comment) into
    // theApp.m_targetService and m_strServerWrittenInto; false when it is not the kind the user
    // chose and m_fnConfirmServerSave says not to write into it.
    bool IdentifyTargetServer();
    // Drops the save's connection, its command and the connection string.
    void CloseServerSession();
    QString m_strTargetHost;         // the host the connection goes to
    QString m_strServerWrittenInto;  // "the MariaDB server 10.11.6-MariaDB at 127.0.0.1, port 3306"
    // Opens m_pConnection with the driver of m_nDriverIndex and sets up the session (UTC, no
    // foreign-key checks, the target database). Throws platform::Ado::ComError.
    void OpenServerSession();
    // Runs one statement; a lost connection is reopened and the statement run once more. Throws
    // the refusal that is left. With resend false the statement is not sent again on the new session: the caller finds out
    // what the lost one left (m_bServerReconnected then tells the loss from a refusal).
    platform::Ado::Recordset RunServerStatement(const QByteArray& sql, bool resend = true);
    // The live sink of the row readers: rows gathered into multi-row INSERT statements.
    void WriteServerInsert(TableInformation* table, const QList<RowValue>& values, qsizetype count);
    // Sends the gathered rows; a refused statement is retried row by row, so that only refused
    // rows are lost and each is counted. Adds the accepted rows to m_nRecordCount.
    void FlushServerRows(TableInformation* table);
    // Creates one table on the server; false (logged, outcome noted) when refused.
    bool CreateTableOnServer(TableInformation* table);
    // The collation a table is created with on the target server: its own, or the nearest one
    // the server has (noted in m_arrCollationSwaps). Outside a save into a server, its own.
    QString ServerCollationFor(const QString& collation, const QString& charset);
    // Asks the target server for its collations (m_arrServerCollations).
    void LoadServerCollations();
    // Logs each replaced collation once per database and notes it on the table as a warning.
    void NoteCollationSwaps(TableInformation* table, const QStringList& swaps);
    // The row phase of one created table: its rows, their count and what was refused, logged.
    void SaveTableRowsToServer(MySqlInfo* database, TableInformation* table);
    // The views, triggers and foreign keys of the databases the save wrote, once every one of them
    // is on the server: a text of one database may name another. Each names the databases as they
    // were written, or is not created.
    void CreateSideObjectsOnServer(const QList<MySqlInfo*>& databases);
    // Every database's views; a view refused because a view it reads (of a database made later in
    // the list) is not there yet is tried again after the others, while any is created.
    void CreateViewsOnServer(const QList<MySqlInfo*>& databases);
    void CreateTriggersOnServer(MySqlInfo* database);
    // Counts every view and trigger of database not saved, naming each with why where its writer
    // did not leave it out for a reason of its own: a database the save did not write, or a
    // script save stopped before it.
    void CountSideObjectsNotMade(MySqlInfo* database, const QString& why);
    void AddForeignKeysOnServer(MySqlInfo* database);
    // The databases of the save into a server written so far (strSavedAs), as the texts of database
    // see them: its own name names itself, names compared as the server compares them.
    qualifiers::SavedDatabases SavedDatabasesFor(const MySqlInfo* database);
    // name as the target server compares database names where it folds letter case: lower case as
    // its character set of names makes it (asked once for a name beyond ASCII); null when the
    // server did not say.
    QString ServerFoldedName(const QString& name);
    // Makes the written database the session's and the one m_strCurrentDatabase names; false
    // (logged) when the server does not take it.
    bool EnterWrittenDatabase(MySqlInfo* database);
    bool m_bServerFoldsCase = false;  // the target compares database names without letter case
    // The databases the target held before the save, and whether it listed them.
    QStringList m_arrServerDatabases;
    bool m_bServerDatabasesListed = false;
    QString m_strServerNameCharset;  // its character set of names (@@character_set_system)
    QHash<QString, QString> m_mapServerFoldedNames;
    // A view, trigger or foreign-key statement a side-file writer hands over (see m_pSideStatements).
    struct SideStatement {
        QString kind;   // "view", "trigger", "foreign key"
        QString label;
        QString sql;    // one statement, no delimiter
        sqllex::SqlMode sqlMode;  // a trigger's, when known
        TableInformation* table = nullptr;  // the table a trigger's header names or a foreign key is of, when it is one of the database's
        QList<TableInformation*> reads;     // the save's tables a view reads
        // Where charset is set, sql is byte text (engine/StatementBytes.h) of that set, its client's,
        // to be run under that set and the connection's collation (empty where not kept).
        QByteArray charset;
        QByteArray collation;
        // A view's definer as its statement names it (`user`@`host`, `role`; empty for none, which
        // makes it run as the account that makes it), and whether it runs as its invoker.
        QString definer;
        bool invoker = false;
        // Where set, the statement goes as this UTF-8 text (stmtbytes::Utf8Statement), which the
        // session reads from a utf8mb4 client and converts into the connection's collation: the
        // form a server that would read the client's own bytes otherwise keeps as sent.
        QByteArray utf8Text;
    };
    // Counts the triggers of database handed over (CaptureSideStatements) not saved, each named
    // with why on its table, or on its own where it has none in the save.
    void CountTriggersNotMade(MySqlInfo* database, const QList<SideStatement>& triggers, const QString& why);
    // Runs sql, the view, trigger or foreign-key statement of s as the server is to take it; a
    // refusal is logged and the statement kept (KeepRefusedSideStatement). Returns the server's
    // reason for a refusal, empty when it took the statement.
    // *noDefiner, where given, takes what RunServerStatementAs returns.
    QString RunSideStatementOnServer(const SideStatement& s, const QString& sql, QString* noDefiner = nullptr);
    // Runs statement, the bytes of s's statement: under its client's character set and connection
    // collation where s names them, the session utf8mb4 again after it. A session lost while it
    // ran is opened again and the statement sent again under its own set, collation and SQL mode
    // (an object the server had made before the loss is there). Throws the server's refusal.
    // Returns, for a trigger it made, the server's note that its definer has no account of that
    // very host on the server; else empty.
    QString RunServerStatementAs(const SideStatement& s, const QByteArray& statement);
    // The note of the statement just run that its definer has no account on the server, or empty.
    QString DefinerNoteOfServer();
    // How the view of s, whose statement written for the server is sql, goes to it: as its client's
    // bytes, or, where the server would keep those in a form it reads otherwise (a view of a sjis,
    // cp932, big5, gbk, gb18030 or swe7 client into MySQL 8.0 or later, from a folder of any kind),
    // as UTF-8 text under its connection collation, which s->utf8Text then holds. Returns why
    // neither form reads back as sent (empty when one does).
    QString ViewFormForServer(const QString& sql, SideStatement* s);
    // Runs a view's statement, sql, as RunSideStatementOnServer does, counting it in database's
    // tally or naming it there as refused.
    void RunViewOnServer(MySqlInfo* database, const SideStatement& s, const QString& sql);
    // Counts the view of s made in database, and its definer; names it there where the server
    // will not read it (WhyMadeViewFails).
    void CountViewMade(MySqlInfo* database, const SideStatement& s);
    // Keeps sql, the statement of s the server refused, as a script would hold it, in the
    // database's file of refused statements in the program's own output folder.
    void KeepRefusedSideStatement(const SideStatement& s, const QString& sql);

    // ---- The definers of saved views and triggers (sqlout/Definers.cpp) --------------------------
    // Counts the account a saved view or trigger runs as, as its statement names it; empty or
    // CURRENT_USER where it names none (it then runs as whoever makes it).
    void NoteSavedDefiner(const QString& account);
    QStringList m_arrSavedDefiners;   // each account once, in the order met
    int m_nSavedWithoutDefiner = 0;

    // Why the definer of the trigger just made (t, read from s in database) cannot run it on the
    // server, after its account: surely "who has no account here", "who has no TRIGGER right on
    // `shop1`.`t` here"; maybe (*doubt set) "who holds INSERT on `shop1`.`log` only by ...",
    // "whose rights here could not be checked (...)" where the server's privilege tables could
    // not be read or the body is not read whole. note is the server's note that the definer has
    // no account of that very host (RunServerStatementAs). Empty where it surely runs, and for a
    // trigger that names no definer (made as the saving account, which the log says).
    QString WhyTriggerDefinerFails(const MySqlInfo* database, const SideStatement& s, const triggerbody::Trigger& t,
                                   const QString& note, bool* doubt);
    // Why the view just made of s (in the session's database) cannot be read, as the server
    // answers a read of it prepared and not run: "it runs as `app`@`%`, who has no account
    // here: reading it will fail", "... who lacks the rights here to read what it reads (the
    // server: ...)", or, where the server says nothing of rights, what it says; a session lost
    // while it is asked is opened again and asked once more, and where that is lost too, the view
    // "may fail". Empty where it can be read.
    QString WhyMadeViewFails(const SideStatement& s);
    // The target's privilege tables as the saving account reads them, read once a save; null with
    // *why where they could not be read.
    const definerrights::Grants* ServerGrants(QString* why);
    std::shared_ptr<const definerrights::Grants> m_pServerGrants;
    QString m_strServerGrantsUnread;  // why the privilege tables could not be read, once tried
    bool m_bServerGrantsTried = false;
    // A view, trigger or foreign key not created for why (named as name): logged, kept as comment
    // lines with its reason in the file of refused statements (loading the file runs nothing of
    // it), and said in the result of each of tables.
    void LeaveOutSideStatement(const SideStatement& s, const QString& name, const QString& why,
                               const QList<TableInformation*>& tables);

    // ---- The file of what a save did not create (sqlout/ServerSave.cpp) -------------------------
    // On either road, <database folder>/<database folder>_refused.sql under the save's destination,
    // for the database m_strCurrentDatabase names. A new file begins with a script's opening lines
    // for the database as the save writes it (the server's name, or the script's SQL name) and
    // says which databases the save wrote under other names; its path goes into m_arrKeptFiles and
    // the log, and the completion lists those files.
    //
    //     m_strCurrentDatabase = database->strName;
    //     KeepLeftOutText(QStringLiteral("trigger t_x not made: it sets a server variable"), sql,
    //                     KeptNames::AsWritten);
    //
    // How a kept text names the databases: as this save wrote them (a text it rewrote), or as the
    // data folder did (a text it could not write under its names).
    enum class KeptNames { AsWritten, AsInFolder };
    // Keeps sql, which the save did not create, as comment lines under reason and a line saying how
    // it names the databases: loading the file runs none of it.
    void KeepLeftOutText(const QString& reason, const QString& sql, KeptNames names);
    // Appends text, then bytes as they are (a statement in its own client's character set), to
    // the file: statements as a script holds them, their databases as written.
    void KeepRefusedStatement(const QString& text, const QByteArray& bytes = {});
    // The database as the save writes it, which the file's statements use.
    QString KeptFileDatabase();
    // The files of this save, in the order first written; emptied where a save begins.
    QStringList m_arrKeptFiles;

    // Guards the replacement of m_pConnection against the Stop command's cancel.
    std::mutex m_connectionLock;
    std::unique_ptr<platform::Ado::Connection> m_pConnection;  // worker replaces; Stop cancels
    std::unique_ptr<platform::Ado::Command> m_pCommand;         // worker only
    QString m_strTargetDatabase;     // the server's name of the database being saved
    QString m_strServerConnection;   // connection string of the save (holds the password); cleared after it
    // Rows of the current table not yet sent: one statement, each row's start within it.
    QByteArray m_bytesServerBatch;
    QList<qsizetype> m_arrServerBatchRows;
    qint64 m_nServerRowsRefused = 0;
    QString m_strServerRowRefusal;   // the server's text for the first refused row of the table
    bool m_bServerTableLost = false; // the connection could not be kept for this table: rows dropped
    bool m_bServerGone = false;      // a new session could not be opened: the save ends
    bool m_bServerReconnected = false;  // the last statement's session was lost and opened again, unsent
    qint64 m_nServerPacketBytes = 0; // the session's max_allowed_packet
    bool m_bServerInsertsHistory = false;  // the session takes history rows of system-versioned tables
    // The target server's collations: name, character set, "Yes" for its set's default. Empty
    // outside a save into a server, so scripts keep the collations the folder names.
    QList<QStringList> m_arrServerCollations;
    QHash<QString, QString> m_mapCollationStandIns;  // a collation the server lacks -> the one used
    QStringList m_arrCollationSwaps;                 // collations replaced in the table being created
    QSet<QString> m_setCollationSwapsLogged;         // replacements already logged for this database
    // When set, the view, trigger and foreign-key writers hand their statements here instead of
    // writing the side files of the script.
    QList<SideStatement>* m_pSideStatements = nullptr;
    // The statements that write() hands over while m_pSideStatements is set.
    QList<SideStatement> CaptureSideStatements(const std::function<void()>& write);

    // ---- Tabular export (export/*.cpp) ----------------------------------------------------------
    // Hands theApp.m_arrRowValues to the open CSV, HTML or XLS file and empties it; every 5,000
    // rows (4,000 for XLS) the table goes on in its next file. A stop drops the whole row.
    void ExportRow(TableInformation* table);
    // The first file of a table for target 2 to 4 (its header written), and its close after the
    // last row. A file that cannot be created or written is logged with the rows it lost and
    // marks the table failed; OpenExport is then false. The close always runs.
    bool OpenExport(quint8 target, TableInformation* table);
    void CloseExport(quint8 target, TableInformation* table);
    bool OpenCsvExport(TableInformation* table);
    void CloseCsvExport();
    bool OpenHtmlExport(TableInformation* table);
    void CloseHtmlExport();
    bool StartXlsExport();
    void SaveXlsExport(TableInformation* table);
    // (export family: further declarations here)
    struct ExportState& Export();
    QString ExportFilePath(TableInformation* table, const QString& database, const char* extension);
    bool OpenTextExportFile(const QString& path);
    void WriteExportRow(const QByteArray& bytes, bool isRow = true);
    void FlushExportRows();
    void CloseTextExportFile(const QByteArray& tail);
    void ExportFileFailed(const QString& reason);
    void ReportLostRows();
    QByteArray CsvLine(const QStringList& fields);
    void WriteCsvRow();
    void WriteHtmlRow();
    void WriteXlsRow(int sheetRow);
    std::shared_ptr<struct ExportState> m_pExport;  // files and workbook of the table being exported

    // ==== Members ================================================================================

    // 1. Dictionary working values
    qint32 m_bSysForeignRead = 0;

    // 2. Results of the character-set catalogue
    QString m_strCollation;
    QString m_strCharset;
    qint32 m_nMaxBytesPerChar = 0;

    // 3. Foreign keys
    QList<FKeyTempInformation> m_arrForeignKeys;
    QList<FKeyTempInformation> m_arrPendingForeignKeys;

    // 4. Per-table scalars of the readers and walkers
    quint16 m_nRootPageLevel = 0;
    qint32 m_nRecordCount = 0;
    // Records that are no rows (marked deleted, instant ALTER metadata) met since the save of a
    // table began: the record counts of the files include them, the rows written do not.
    qint64 m_nNonRowRecords = 0;
    quint32 m_dwBytesRead = 0;
    QList<quint16> m_arrBitLengths;
    qint32 m_bDatabasesFound = 0;
    qint32 m_bVarLengthFields = 0;
    qint32 m_bBitFields = 0;
    qint32 m_bRedundantFormat = 0;
    qint32 m_bPrimaryKeyFound = 0;

    // 5. Record flags, indexed by a column's null index (bounded by kMaxColumnsPerRecord)

    // 6. Strings
    QString m_strIbdataPath;
    QString m_strDataDir;
    QString m_strDefinitionText;
    QString m_strScriptText;
    QString m_strCurrentTable;
    QString m_strPort;
    QString m_strCurrentDatabase;

    // 7. Working values of the .frm reader, the walkers and the column decoders
    qint32 m_nInstantColumnCount = 0;
    qint32 m_nDefaultCursorState = 0;
    quint16 m_wNullFlagIndex = 0;
    QByteArray m_pWorkBuffer;
    qint32 m_nNullableColumns = 0;
    qint32 m_nDriverIndex = 0;

    // 8. Windows: the main frame receives every progress and log message; m_hWndNotify is the
    // .frm reader's progress target, set by the worker at its first repair.
    HWND m_hWndMain = nullptr;
    HWND m_hWndNotify = nullptr;
    // The rows of the range being read or saved, told to the window at a pace it can follow.
    ProgressPacer m_rowProgress;

    // 9. Export
    qint32 m_nExportPart = 0;

    // 10. Lists. m_listDatabases owns the databases; m_listSelected refers to some of them.
    std::vector<std::unique_ptr<MySqlInfo>> m_listDatabases;
    QList<MySqlInfo*> m_listSelected;
    QList<tempColInfo> m_arrColumns;
    QList<tempColInfo> m_arrKeyColumns;
    QList<quint64> m_arrLeafPages;
    QList<quint64> m_arrSysTablesPages;
    QList<quint64> m_arrDictPages;
    QList<quint64> m_arrLevelPages;
    QList<ColWithType> m_arrColWithType;
    QList<DataInformation> m_listPreviewCells;

    // 11. Helpers
    CDiskObject m_diskObject;
    platform::DataFile m_fileText;  // .frm, .TRG, view and option files, .MYI headers

    // 12. Current objects and file
    MySqlInfo* m_pCurrentDatabase = nullptr;
    TableInformation* m_pCurrentTable = nullptr;
    platform::DataFile m_hDataFile;  // .ibd, ibdata1, mysql.ibd or .MYD; closed when none
    qint64 m_liFilePos = 0;
};
