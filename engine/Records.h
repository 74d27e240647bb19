#pragma once
// The plain records a repair produces and the engine owns: databases, tables, columns, key parts,
// foreign keys, and the flat column list and preview cells of the table being read.

#include "engine/SqlLexer.h"
#include "values/EnumSet.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

// One column definition, a node of its table's singly linked column list.
struct ColumnInformation {
    QString strName;
    QString strDefault;
    QStringList arrValues;  // ENUM and SET members
    // The members' stored bytes where one member's text would not give them back: such members
    // are written as their bytes (values/EnumSet.h); empty otherwise.
    values::MemberBytes valueBytes;
    QString strTypeName;
    QString strNull;        // "null" for a nullable column, else the not-null text
    QString strSign;
    QString strComment;
    QString strDatabase;
    QString strTable;
    QString strZerofill;
    QString strKey;
    quint32 nOrdinal = 0;   // 1-based position in the table
    quint64 nDictId = 0;
    quint8 nTypeCode = 0;
    quint8 nCommentLength = 0;
    quint8 nCollation = 0;
    quint64 nCollationId = 0;
    QString strIndexName;
    quint16 nLength = 0;
    quint16 nDecimals = 0;
    quint8 nPackFlagHigh = 0;
    qint32 bAutoIncrement = 0;
    qint32 bInstantAdded = 0;
    // How strDefault reads: 0 no DEFAULT clause, 1 NULL ("NULL"), 2 a literal value (unquoted text;
    // abDefault holds its bytes for string columns), 3 an SQL expression to be written as it stands
    // (CURRENT_TIMESTAMP, b'101', a MariaDB DEFAULT expression).
    qint32 nDefaultKind = 0;
    QByteArray abDefault;
    // A literal default's character set where its text would not give abDefault back (the server
    // writes some characters back as other bytes): it is then written as those bytes.
    QString strDefaultCharset;
    QString strOnUpdate;      // "CURRENT_TIMESTAMP" or "CURRENT_TIMESTAMP(n)", else empty
    QString strGenerated;     // expression of a generated column
    qint32 bStoredGenerated = 0;
    QString strCheck;         // the column's CHECK constraint expression (MariaDB)
    qint32 bCompressed = 0;   // MariaDB COMPRESSED column: every stored value has a header byte
    // MariaDB: 1 INVISIBLE; 2 a system-versioning period column; 3 the hidden hash column of a long
    // UNIQUE key, which is virtual (never stored in a row).
    quint8 nInvisible = 0;
    // MariaDB system versioning: 1 the ROW START column, 2 the ROW END column; bWithoutVersioning:
    // a column declared WITHOUT SYSTEM VERSIONING.
    quint8 nPeriod = 0;
    qint32 bWithoutVersioning = 0;
    // MySQL 8.0 instant ALTER: the row version that added or dropped the column (0 for none), its
    // place in the stored record, and the value rows written before it was added read as.
    quint8 nVersionAdded = 0;
    quint8 nVersionDropped = 0;
    qint32 nPhysicalPos = -1;
    qint32 bInstantDefaultNull = 0;
    QByteArray abInstantDefault;
    quint32 nSrsId = 0;       // spatial reference system of a geometry column, 0 for none
    std::unique_ptr<ColumnInformation> pNext;

    // The server computes the column; a row keeps at most its null flag, and neither a CREATE
    // TABLE nor an INSERT may name it as a plain column.
    bool IsComputedOnly() const { return (!strGenerated.isEmpty() && !bStoredGenerated) || nInvisible == 3; }
};

// One key part.
struct KeysInformation {
    quint16 nColumnOrdinal = 0;  // ColumnInformation::nOrdinal of the part's column
    quint8 nKeyPartCount = 0;
    QString strKeyType;         // "Primary Key", "Unique Key", "Key", "FULLTEXT Key", ...
    QString strIndexName;
    quint16 nPrefixLength = 0;
    quint64 nColumnId = 0;
    qint32 bPrefixable = 0;
    QString strComment;         // the key's COMMENT (on every part of the key)
    quint8 nAlgorithm = 0;      // USING: 0 not given, 1 BTREE, 2 RTREE, 3 HASH, 4 FULLTEXT, 5 HASH of a long UNIQUE
    qint32 bIgnored = 0;        // MariaDB IGNORED index
    qint32 bDescending = 0;     // the part is ordered DESC
    qint32 bInvisibleIndex = 0; // MySQL INVISIBLE index (on every part of the key)
    QString strExpression;      // a functional key part: its expression (nColumnOrdinal 0)
};

// One foreign key.
struct FKeyTempInformation {
    QString strConstraintName;
    quint64 nDictId = 0;
    quint16 nColumnLength = 0;
    QString strTableName;
    QString strDatabaseName;
    QString strRefTableName;
    QString strRefDatabaseName;
    QString strRefColumns;
    QString strColumns;
    // The same columns one name each: a name may itself hold a comma.
    QStringList arrRefColumns;
    QStringList arrColumns;
    QString strOnUpdate;
    QString strOnDelete;
};

// A trigger of the MySQL 8.0 dictionary: strStatement is what follows its name in CREATE TRIGGER
// ("AFTER INSERT ON `t` FOR EACH ROW ..."), strDefiner the quoted account, sqlMode the mode it was
// made under (its body is read under it). A trigger of a .TRG file has its whole statement, as the
// file holds it, in strStatement and no strDefiner. strUnwritable says why its text cannot be
// written as its server keeps it (ClientStatementText); empty when it can.
struct TRGVersion8Info {
    QString strName;
    QString strStatement;
    QString strDefiner;
    sqllex::SqlMode sqlMode;
    QString strUnwritable;
    // A dictionary trigger's statement up to its body, the body as its client sent it, that
    // client's character set and the connection's collation: what the writers make it from.
    QString strHead;
    QByteArray bodyBytes;
    QByteArray charset;
    QByteArray collation;
};

// The whole CREATE TRIGGER statement of a dictionary trigger; a definer that is not a quoted
// account is left out, so that the server takes the current user.
QString CreateTriggerText(const TRGVersion8Info& trigger);

// A view of the MySQL 8.0 dictionary or of a .frm view file: the query and the clauses CREATE VIEW
// puts around it.
struct ViewVersion8Info {
    QString strName;         // as the file-name form keeps it
    QString strDefinition;
    QString strAlgorithm;    // UNDEFINED, TEMPTABLE or MERGE
    QString strDefiner;      // `user`@`host`, `role`, or empty where the view names none
    QString strSecurity;     // DEFINER or INVOKER
    QString strCheckOption;  // empty, LOCAL or CASCADED
    QString strUnwritable;   // why its query cannot be written as its server keeps it; empty when it can
    // The query as the server keeps it, as byte text (engine/StatementBytes.h) of the character set
    // of the client that made the view, and that client's connection collation: what the writers
    // make it from. Empty where only strDefinition is known.
    QString strText;
    QByteArray charset;
    QByteArray collation;
};

// True when account is a quoted `user`@`host`, or a quoted role alone (`role`).
bool IsQuotedAccount(const QString& account);

// The whole CREATE VIEW statement of a view, as the window shows it and the script holds it, on
// every road:
//   CREATE ALGORITHM=MERGE
//   DEFINER=`root`@`localhost` SQL SECURITY INVOKER
//   VIEW `name` AS select ...
//   WITH CASCADED CHECK OPTION
// The query stays on the line of its name, so that no line of it starts where the command-line
// client would look for a command of its own. An unknown algorithm is UNDEFINED; a definer that is
// not a quoted account is CURRENT_USER; the check option is left out when the query ends in one.
QString CreateViewText(const ViewVersion8Info& view);
// CreateViewText in its pieces: everything before the query, ending in " AS ", and what follows
// query (the check option, where query does not end in one).
QString CreateViewHead(const ViewVersion8Info& view);
QString CreateViewTail(const ViewVersion8Info& view, QStringView query);

// Which text of a view's query a .frm view file gives: the server's own, which names every table
// with its database and reads alike under any SQL mode (what a statement is built from), or the
// query as the user wrote it (what the preview shows), which needs the mode and the current
// database it was made under. Each stands in for the other where the file lacks it.
enum class ViewQuery { AsTheServerKeepsIt, AsWritten };

// What the checksum of a .frm view file (its md5= line, over the text of its query= line) finds
// of the server's text of the query.
enum class ViewTextCheck {
    Unchecked,     // the file keeps no checksum
    Passes,
    ReadFromCopy,  // the query fails it, the file's other copy of the text (view_body_utf8=) passes
    Fails,         // no text of the file passes: the file is damaged
};
// Checks file; *what says what the check found when it is ReadFromCopy or Fails ("its query text
// fails ..."), for the log, the Repair's summary and the tree.
ViewTextCheck CheckViewText(const QByteArray& file, QString* what = nullptr);

// The view a .frm view file (the server's key=value text) keeps, named storedName, with the text
// of its query that which asks for; false when the file holds none that can be read, with the
// reason in *why ("its text ...", "its file is damaged: ..."). The server's text is taken only
// where the file's checksum allows (CheckViewText).
bool ViewOfFile(const QByteArray& file, const QString& storedName, ViewVersion8Info* view,
                ViewQuery which = ViewQuery::AsTheServerKeepsIt, QString* why = nullptr);

// A statement or query as a client sent it (a trigger's statement, a view's query), in the
// character set charsetName names (UTF-8 where it names none: servers kept no name before 5.1),
// as text a statement of ours can carry: a string whose character-set introducer gives it bytes of
// another set (_latin1'...') becomes the hexadecimal literal of those bytes unless they read alike
// as text. mode is the SQL mode the text was made in, which decides where its strings end. Where
// that cannot be done exactly (bytes not valid in the set; such a string in a set whose characters
// may end in a quote or backslash byte) *why says so ("holds ...") and the text is only the bytes
// read whole, for naming and showing.
QString ClientStatementText(const QByteArray& bytes, const QByteArray& charsetName, sqllex::Mode mode, QString* why);

struct ColWithType {
    QString strColumn;
    QString strType;
};

// One preview cell.
struct DataInformation {
    QString strColumn;
    QString strValue;
};

// What became of a table in the save under way, worst first kept: readers and writers lower it
// when rows could not all be read or written; the save job counts and names tables by it.
enum class TableOutcome : quint8 {
    Whole,    // every row the files hold was read and written
    Damaged,  // saved, but something was skipped or repaired on the way (a warning)
    Failed,   // not saved, or saved without rows it has
};

// Damage that can recur at many places of one table; the log says each kind once a reading, with
// its count and its first places (MySqlRepair::ReportRepeatedDamage).
enum class RepeatedDamage {
    BadChild,              // a node pointer names a page that cannot be its child
    UnreadableNodePointer, // a node pointer whose child page number cannot be read
    NotAnIndexPage,        // a page a node pointer names is no page of the index at its level
    BrokenNodeChain,       // the record chain of a node page leaves the page
    LostNextLeaf,          // a leaf names a next leaf that cannot be read
    NotALeaf,              // a page of the leaf list is no leaf of the table
    DamagedRecord,
    WrongStatusRecord,     // a record of a node pointer's status on a leaf page
    BrokenRecordChain,
    DamagedStretch,        // MyISAM: records that cannot be told apart in a stretch of a data file
    BadChecksum,
};

// One table.
struct TableInformation {
    TableInformation() = default;
    ~TableInformation() { ClearColumns(); }
    TableInformation(const TableInformation&) = delete;
    TableInformation& operator=(const TableInformation&) = delete;

    // Appends a new column record with default values; fill it through pLastColumn.
    void AddColumn();
    // Frees the column records from the head on (iteratively: a table may have thousands).
    void ClearColumns();

    QString strName;  // file-name form
    std::unique_ptr<ColumnInformation> pFirstColumn;
    ColumnInformation* pLastColumn = nullptr;
    QList<KeysInformation> arrKeys;
    QStringList arrKeyNames;
    QStringList arrDataFiles;
    QList<quint64> arrPartitionRoots;  // MySQL 8.0: clustered-index root in each of arrDataFiles
    QString strEngine;  // "innodb" or "myisam" (road 5); "InnoDB" or "MyISAM" (road 8)
    QString strDataFile;
    QString strPartitionText;
    QString strDatabase;
    QString strForeignKeyName;
    quint32 nFrmVersion = 0;
    quint32 nMaxBytesPerChar = 0;
    quint64 nRootPage = 0;
    quint64 nSpaceId = 0;
    quint16 nColumnCount = 0;
    quint16 nNullableCount = 0;
    qint32 bDynamicRowFormat = 0;
    qint32 bHasInstantColumns = 0;
    quint64 nDictId = 0;
    std::array<quint8, 7> abRowTag{};
    quint64 nCollationId = 0;
    qint32 bCreated = 0;  // 1 once a save target has written or accepted the table's definition
    // Its script is written under a name no server creates: a load leaves no such table, so
    // nothing that reads it is written as saved.
    bool bNameRefused = false;
    QString strServerEngine;  // the engine a save into a server created the table with (its definition may have been refused)
    // Table options as the definition holds them.
    QString strComment;
    QString strEngineName;      // the engine as the server names it ("InnoDB", "MyISAM", "Aria", ...)
    quint8 nRowFormat = 0;      // 0 default, 1 FIXED, 2 DYNAMIC, 3 COMPRESSED, 4 REDUNDANT, 5 COMPACT, 6 PAGE
    quint32 nKeyBlockSize = 0;
    quint32 nCreateOptions = 0; // HA_OPTION_* bits (PACK_KEYS, CHECKSUM, DELAY_KEY_WRITE, ...)
    quint64 nMaxRows = 0;
    quint64 nMinRows = 0;
    quint64 nAvgRowLength = 0;
    qint32 bSystemVersioned = 0;  // MariaDB WITH SYSTEM VERSIONING
    qint32 bSequence = 0;         // MariaDB SEQUENCE=1: its one row is the sequence's state
    // MySQL 8.0 instant ALTER: columns the first instant ADD found (8.0.12 to 8.0.28, 0 for none)
    // and the dropped columns rows may still hold.
    quint32 nInstantColumns = 0;
    std::vector<std::unique_ptr<ColumnInformation>> listDroppedColumns;
    QString strTablespace;      // a general tablespace the table lies in
    QStringList arrCheckNames;  // table CHECK constraints, names and expressions in step
    QStringList arrCheckExprs;
    QList<bool> arrCheckNotEnforced;  // MySQL 8.0: checks the server keeps but does not apply, in step
    // The outcome of the save under way and why it is not Whole; reset by the save job before the
    // table is saved (and by the preview before it reads the table), lowered through NoteTableProblem.
    TableOutcome nSaveOutcome = TableOutcome::Whole;
    QStringList arrSaveProblems;
    // Rows of the table's files the save under way could not read or write (records or pages
    // skipped, files or partitions not read, rows kept out or refused): what sets its script apart
    // as INCOMPLETE from one that holds every row with damage of another kind, and what puts it
    // among the tables saved in part, or not saved when none was written. Reset with the outcome.
    qint32 bRowsLost = 0;
    // Rows the target of the save under way took (JudgeSavedRows). Reset with the outcome.
    qint64 nRowsSaved = 0;
    // The columns (quoted) whose values the preview read whole but shows otherwise than stored:
    // bytes their character set keeps without a character, shown as U+FFFD. No damage: a script or
    // a server gets the bytes. Reset with the outcome.
    QStringList arrPreviewNotes;
    // Files of the table that were missing, damaged or unreadable when its definition was read
    // (logged then); every read of its rows notes them again through NoteFileProblems.
    struct FileProblem {
        TableOutcome outcome = TableOutcome::Damaged;
        QString reason;
    };
    QList<FileProblem> arrFileProblems;
    // What the readings of the table's files found, its definition's damage included: the
    // Repair's look (which the Repair's summary names), then every preview and save, each adding
    // what it met while it read the files (FilesRead); nothing takes a finding back. The tree
    // marks the table by it. A preview or a save judges the table afresh, in nSaveOutcome.
    TableOutcome nRepairOutcome = TableOutcome::Whole;
    QStringList arrRepairProblems;
    // Readings of the table's files under way (FilesRead): what is noted meanwhile is found in them.
    qint32 nFilesRead = 0;
    // The damage lines the log has said of the table, each with the reading of the table that said
    // it (MySqlRepair::m_nDamageReading): a line is not said again at a later preview or save.
    QHash<QString, quint64> mapDamageSaid;
};

// Lowers the table's outcome to at most outcome and keeps the reason (once) for the completion
// result and the log; while the table's files are read (FilesRead), also among its findings.
void NoteTableProblem(TableInformation* table, TableOutcome outcome, const QString& reason);
// While it lives, the table's files are being read: what is noted on the table is damage found in
// them, and marks it (nRepairOutcome). With reading false it suspends that while a reader hands
// rows on to the save's target, whose troubles are the save's, not the files'.
class FilesRead {
public:
    explicit FilesRead(TableInformation* table, bool reading = true);
    ~FilesRead();
    FilesRead(const FilesRead&) = delete;
    FilesRead& operator=(const FilesRead&) = delete;

private:
    TableInformation* m_pTable;
    qint32 m_nOuter;
};
// Notes that the save under way lost rows of the table (NoteTableProblem gives the reason).
void NoteRowsLost(TableInformation* table);
// True when the table's save lacks rows its files hold: failed, or rows were lost.
bool TableLacksRows(const TableInformation* table);
// Notes that no reader reads the rows of the table's storage engine (Aria, MEMORY, CSV, ...) yet;
// returns the reason.
QString NoteUnreadableEngine(TableInformation* table);
// The reason both row readers give once for the damaged records they skip; the log says where.
inline constexpr char kDamagedRecordsSkipped[] = "damaged records were skipped (the log says where)";
// The reason every table of a save carries until its writer begins it: what a Stop leaves on the
// tables it kept the save from.
inline constexpr char kSaveEndedBefore[] = "the save ended before it reached this table";
// Why a view or trigger a stopped save did not come to make is not saved.
inline constexpr char kSaveEndedBeforeObject[] = "the save ended before it was made";
// Back to Whole with no reasons: called as the save of the table begins.
void ResetTableOutcome(TableInformation* table);
// Judges the rows a save wrote for a table: found is what its files say they hold (records
// marked deleted left out), written what the target took, keptOut rows read and handed on that
// the writer kept out or the target refused (their writer names them), stoppedEarly that the
// user's Stop cut the walk short. No rows of a table that has some is a failure; some missing is
// a warning; a table that lost rows, however its readers learnt it, and kept none is not saved.
// Rows read while the save's watch of the folder saw another process write to it are a warning.
void JudgeSavedRows(TableInformation* table, qint64 found, qint64 written, qint64 keptOut, bool stoppedEarly);
// Of the rows a table's files hold, those its save left out: none, some (others were written), or
// all of them. The completion groups the table by it.
enum class RowsLeftOut : quint8 { None, Some, All };
RowsLeftOut RowsLeftOutOf(const TableInformation* table);
// Notes every entry of table->arrFileProblems in the outcome of the save under way.
void NoteFileProblems(TableInformation* table);

// One recovered database.
// A table of a database folder whose definition file could not be read.
struct UnreadTable {
    QString strName;    // file-name form
    QString strReason;
};

struct MySqlInfo {
    QString strName;  // folder name, in file-name form
    // The folder it was read from: two folders of one name (one nested in another database's, or
    // a link beside a folder) are two databases, saved apart.
    QString strFolder;
    quint64 nDictId = 0;
    QStringList arrTableNames;
    QStringList arrTriggerFiles;
    QStringList arrViewFiles;
    std::vector<std::unique_ptr<TableInformation>> listTables;
    QList<TRGVersion8Info> listTriggers;
    QList<ViewVersion8Info> listViews;
    // Never in the tree and never written; a save of the whole database counts each one failed.
    QList<UnreadTable> listUnreadTables;
    bool bPartlySelected = false;  // set by the selection: some of its tables are unticked
    // The name a save into a server wrote it under, and why that is not its own ("because shop
    // exists"); both empty before the save reaches it and when nothing was written.
    QString strSavedAs;
    QString strSavedAsWhy;
    // The tables (file-name form) the user left unticked for the save under way: they are not in
    // listTables while it runs.
    QStringList arrUntickedTables;
    // What the save under way did with the database's views and triggers: how many it saved, and
    // each view it did not make, with why. A trigger not made is named on its table, or, when
    // its table is not in the save (unticked, unread), in listTriggersNotSaved.
    qint32 nViewsSaved = 0;
    qint32 nTriggersSaved = 0;
    qint32 nTriggersNotSaved = 0;
    QList<QPair<QString, QString>> listViewsNotSaved;     // decoded name, reason
    QList<QPair<QString, QString>> listViewsWarned;       // made, yet failing where read: decoded name, why
    QList<QPair<QString, QString>> listTriggersNotSaved;  // decoded name, reason
    // The tables, views, triggers and foreign keys a script save wrote that one kind of server cannot
    // make (a view, trigger or foreign key last in its file): "table t", "view v", "trigger tr" or
    // "foreign key fk", and which kind and why ("MariaDB cannot make it: ...").
    QList<QPair<QString, QString>> listMadeByOneKind;
    // Each collation MariaDB lacks that a script save of a MySQL folder names (ERROR 1273 there),
    // with the nearest MariaDB 10.11 has and the object whose statement names it ("table t",
    // "view v", "trigger tr").
    struct CollationLacked {
        QString collation;
        QString standIn;
        QString what;
    };
    QList<CollationLacked> listCollationsMariaDbLacks;
    // The view files (paths of arrViewFiles) the Repair's look found damaged, with what it found
    // (CheckViewText): the tree marks them and the Repair's summary names them.
    struct ViewDamage {
        ViewTextCheck check = ViewTextCheck::Fails;
        QString what;
    };
    QHash<QString, ViewDamage> mapViewDamage;
    // The number a save into a server tries the name with first (0: its own name) and the names it
    // found taken before it, as planned when the server listed its databases; -1 when not planned.
    int nPlannedNameNumber = -1;
    QStringList arrPlannedNamesTaken;
};

// Forgets what a save did with the database's views and triggers.
void ResetViewTriggerTally(MySqlInfo* database);

// One stored field of the table being read, in clustered-index record order.
struct tempColInfo {
    QString strName;
    QString strType;
    QString strNull;  // "null" or "not null"
    QString strSign;
    quint8 nTypeCode = 0;
    quint8 nCollation = 0;
    quint16 nLength = 0;
    quint16 nKeyLength = 0;
    quint16 nScale = 0;
    qint32 nNullIndex = 0;
    qint32 nInstantIndex = 0;
    qint32 nEmptyBitIndex = -1;  // MyISAM only
    qint32 bKeyColumn = 0;
    qint32 bPrefixCopy = 0;
    qint32 bHasEmptyBit = 0;     // MyISAM only
    qint32 bInstant = 0;
};
