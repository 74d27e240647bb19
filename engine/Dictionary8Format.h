#pragma once
// Pages, records and tables of the MySQL 8.0 data dictionary in mysql.ibd. The dictionary tables
// are ordinary InnoDB tables in the COMPACT/DYNAMIC record format; mysql.ibd also keeps, in its
// serialized dictionary information (SDI), the definition of each of them with the root page of
// its clustered index. The reader takes the roots and the column layouts from there, so no page
// number or field position is assumed per server version. Every link read from the file (child
// pages, next-record offsets, LOB page chains) is range-checked and every walk is bounded by a
// visited set, so a damaged file costs records, never a crash or an endless walk.

#include "engine/Records.h"
#include "platform/DataFile.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace dict8 {

inline constexpr int FSP_HEADER = 38;                        // FIL_PAGE_DATA
inline constexpr int FSP_SPACE_FLAGS = FSP_HEADER + 16;      // page 0: the tablespace flags
inline constexpr int PAGE_LEVEL = 38 + 26;                   // PAGE_HEADER + PAGE_LEVEL
inline constexpr int PAGE_INDEX_ID = 38 + 28;                // PAGE_HEADER + PAGE_INDEX_ID

// One dictionary-table column as the clustered-index record stores it.
struct FieldLayout {
    QString name;
    quint8 type = 0;          // dictionary column type (MYSQL_TYPE_* numbering of the SDI)
    bool nullable = false;
    bool signedInt = false;   // stored with the sign bit inverted
    bool variable = false;    // length bytes in the record header
    bool longLength = false;  // a length above 127 takes two header bytes
    int fixedLength = 0;      // bytes of a fixed-width field
    QStringList members;      // of an ENUM or SET column, in their stored order
};

// One dictionary table: where its clustered index is and how its records are laid out.
struct TableLayout {
    QString name;
    quint32 root = 0;
    quint64 indexId = 0;
    QList<FieldLayout> fields;  // in clustered-index record order
    int keyFields = 0;          // leading fields that make up the clustered key
    int nullableFields = 0;
    int Field(const QString& fieldName) const;
};

// One record of a dictionary table: the bytes of each field, in layout order.
struct Row {
    QList<QByteArray> values;
    QList<bool> nulls;
    quint32 page = 0;
    int origin = 0;
};

// The file and the helpers every reader of mysql.ibd shares.
class DictFile {
public:
    bool Open(const QString& path);
    // Any page size a server can be set to, 4 KiB to 64 KiB, from the tablespace flags.
    int PageSize() const { return m_nPageSize; }
    qint64 PageCount() const { return m_file.Size() / m_nPageSize; }
    // Copies page pageNo; false when it lies past the end or does not carry its own number. A page
    // whose checksum fails is still copied (what of it parses is read) and noted, once, in
    // ChecksumFailures().
    bool LoadPage(quint32 pageNo, QByteArray* page);
    // The pages loaded so far whose checksum fails, in the order they were first loaded.
    const QList<quint32>& ChecksumFailures() const { return m_checksumFailures; }
    // Root page of the serialized dictionary information, 0 when the file has none.
    quint32 SdiRoot();
    // The file itself, for the readers of off-page values.
    platform::DataFile& File() { return m_file; }

private:
    platform::DataFile m_file;
    int m_nPageSize = 16384;
    QSet<quint32> m_checked;  // pages whose checksum was computed
    QList<quint32> m_checksumFailures;
};

// Called for each damaged page or record met: file, page, offset within the page and the reason.
using DamageReport = std::function<void(quint32 page, int offset, const QString& why)>;

// Pages of the leaf level of the B-tree rooted at root, left to right. Each level is descended
// through the node pointers of all its pages; a page that is damaged, seen before, of another
// index or at an unexpected level is reported and left out with what hangs below it.
QList<quint32> CollectLeaves(DictFile& file, const TableLayout& layout, const std::atomic<int>& stop,
                             const DamageReport& damage);

// Every record of the leaf pages that is not delete-marked, parsed by the layout. Records that do
// not parse are reported and skipped; stop is polled before each page.
std::vector<Row> ReadRows(DictFile& file, const TableLayout& layout, const std::atomic<int>& stop,
                          const DamageReport& damage);

// The index of a file's serialized definitions (its SDI records): type, id, the transaction
// fields, the uncompressed and compressed lengths and the zlib-compressed JSON.
TableLayout SdiLayout(DictFile& file);

// The SDI records of mysql.ibd: the JSON object of each serialized table, by table name.
// *serverVersion receives the highest server version that wrote one (90704 for 9.7.4).
QHash<QString, QJsonObject> ReadSdiTables(DictFile& file, const std::atomic<int>& stop, const DamageReport& damage,
                                          quint32* serverVersion);

// Layout of a dictionary table from its serialized definition; root 0 when it has none.
TableLayout LayoutFromSdi(const QJsonObject& table);

// An expression as the dictionary stores it, with its quotes and backslashes escaped, as the
// server shows it.
QString UnescapeExpression(const QString& stored);

// "ON DELETE CASCADE" and the like for action ("DELETE", "UPDATE") and a stored foreign-key rule;
// empty for NO ACTION, which the server does not show. *known is false for a value the
// dictionary's enumeration does not hold.
QString RuleClause(const char* action, quint64 rule, bool* known);

// The log line of damage the dictionary did to a table's definition: "Data dictionary: table
// db.t: reason."
inline QString DamageLine(const TableInformation& table, const QString& reason)
{
    return QStringLiteral("Data dictionary: table %1.%2: %3.").arg(table.strDatabase, table.strName, reason);
}

// "user@host" of the dictionary as `user`@`host`.
QString QuotedAccount(const QString& account);

// The members of a SET value, comma-separated as the server shows them: bit i is member i + 1.
// nullopt when a bit names no member or a member is not a plain word (a damaged value or
// definition).
std::optional<QString> SetMembers(quint64 value, const QStringList& members);

// Value of "key=value;" pairs (options, se_private_data); empty when absent.
QString OptionValue(const QString& options, const QString& key);

// Readers of one field of a row by name: a missing field, a NULL or a wrong width gives the
// fallback.
class RowReader {
public:
    explicit RowReader(const TableLayout& layout) : m_layout(layout) {}
    quint64 UInt(const Row& row, const QString& name, quint64 fallback = 0) const;
    bool Bool(const Row& row, const QString& name) const;
    // Text stored as UTF-8.
    QString Text(const Row& row, const QString& name) const;
    QByteArray Bytes(const Row& row, const QString& name) const;
    bool IsNull(const Row& row, const QString& name) const;

private:
    int Index(const QString& name) const;
    const TableLayout& m_layout;
    mutable QHash<QString, int> m_cache;
};

// What the readers of one run share: the open file, the dictionary tables' layouts, their rows
// (read once each) and the records made so far, by dictionary id.
struct Catalog {
    DictFile file;
    quint32 serverVersion = 0;
    QHash<QString, TableLayout> layouts;
    std::atomic<int>* stop = nullptr;
    DamageReport damage;
    qint32 damageCount = 0;
    // Dictionary tables that lost pages or records while their rows were read, or whose own
    // definition the damaged serialized information of mysql.ibd no longer holds: the table
    // definitions taken from them may be missing pieces.
    QSet<QString> damagedTables;
    bool Damaged(const QString& name) const { return damagedTables.contains(name); }
    // Rows of dictionary table name; empty when the table is unknown.
    const std::vector<Row>& Rows(const QString& name);
    // Adds rows to those read of dictionary table name; only before any reader holds its rows.
    void AddRows(const QString& name, std::vector<Row>&& rows);
    // Tables the dictionary lost whose rows were made from the definition their own file keeps.
    QSet<quint64> tablesFromFiles;
    // Of those, the ones whose definition was read from pages that fail their checksum: "page 3
    // of t.ibd", by table id.
    QHash<quint64, QString> ownFileChecksumFailures;
    const TableLayout& Layout(const QString& name);

    struct TableRef {
        MySqlInfo* database = nullptr;
        TableInformation* table = nullptr;
    };
    QHash<quint64, MySqlInfo*> schemata;   // schema id -> database
    QHash<quint64, TableRef> tables;                // table id -> base table
    QHash<quint64, ColumnInformation*> columns;  // column id -> column of a table taken
    QHash<quint64, int> columnPositions;            // column id -> 1-based place in its table's list
    QHash<quint64, QString> hiddenExpressions;      // column id -> expression of a functional key part
    QHash<quint64, quint64> tableSpaces;            // table id -> the tablespace the user named for it

    // The rows of table_partitions, each list in partition order: the partitions of each table by
    // table id, the subpartitions of each partition by partition id. Grouped on first use.
    struct PartitionTree {
        QHash<quint64, QList<const Row*>> partitions;
        QHash<quint64, QList<const Row*>> subpartitions;
    };
    const PartitionTree& Partitions();

private:
    QHash<QString, std::vector<Row>> m_rows;
    TableLayout m_empty;
    std::optional<PartitionTree> m_partitions;
};

// "page 3 of t.ibd", "pages 3, 5 of t.ibd": the pages of file (at path) loaded so far that fail
// their checksum; empty when none does.
QString ChecksumFailuresText(const DictFile& file, const QString& path);

// Where the dictionary table "tables" lost records: each InnoDB or MyISAM table of the selected
// databases (in c.schemata) whose file keeps its definition but the dictionary does not name it
// gets dictionary rows made from that definition, so the readers take it like any other; its id
// goes into c.tablesFromFiles. Partitioned tables are left to be named as lost.
void AddTablesFromOwnFiles(Catalog& c, const QString& dataFolder);

} // namespace dict8
