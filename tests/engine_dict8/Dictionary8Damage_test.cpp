// A damaged or cut mysql.ibd costs the damaged pages and records, logged with the file, page and
// offset; it never crashes the reader or keeps it walking, and what a damaged record names never
// goes into a statement unless it is a plain word.

#include "Dict8Walk.h"

#include "platform/ByteOrder.h"
#include "tests/damage/DamageHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"
#include "tests/support/ScriptSave.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kPage = 16384;

using dict8test::DictionaryTable;

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first leaf page of an index: the lowest-numbered page of that index at level 0.
quint32 FirstLeaf(const QByteArray& bytes, quint64 indexId)
{
    for (qint64 page = 0; page < bytes.size() / kPage; ++page) {
        const auto* p = reinterpret_cast<const quint8*>(bytes.constData()) + page * kPage;
        if (platform::ReadBE16(p + 24) == 17855 && platform::ReadBE64(p + 66) == indexId && platform::ReadBE16(p + 64) == 0)
            return quint32(page);
    }
    return 0;
}

struct Pages {
    quint32 tablesRoot = 0;
    quint32 columnsLeaf = 0;
};

struct DamageCase {
    const char* name;
    std::function<void(QByteArray& bytes, const Pages& pages)> damage;
    const char* logged;  // a text the log must hold
    bool tablesFound;    // the tables of the database are still found, all with columns
};

std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

quint16 FirstRecord(const QByteArray& bytes, quint32 page)
{
    const auto* p = reinterpret_cast<const quint8*>(bytes.constData()) + page * kPage;
    return quint16(99 + qint16(platform::ReadBE16(p + 97)));
}

// Makes the first user record of a page point at itself: a record chain that never ends.
void FirstRecordPointsToItself(QByteArray& bytes, quint32 page)
{
    const quint16 first = FirstRecord(bytes, page);
    bytes[page * kPage + first - 2] = 0;
    bytes[page * kPage + first - 1] = 0;
}

class Dictionary8Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Dictionary8Damage, CostsTheDamagedRecordsAndSaysWhere)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString data = root + QStringLiteral("/datadir/");
    QFile original(data + QStringLiteral("mysql.ibd"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    Pages pages;
    pages.tablesRoot = DictionaryTable(original.fileName(), "tables").root;
    pages.columnsLeaf = FirstLeaf(bytes, DictionaryTable(original.fileName(), "columns").indexId);
    ASSERT_GT(pages.tablesRoot, 0u);
    ASSERT_GT(pages.columnsLeaf, 0u);
    GetParam().damage(bytes, pages);
    const QString copy = testsupport::FreshWorkFolder() + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(copy, bytes));

    dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")}, copy);
    const QString log = walk.window.logs.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QLatin1String(GetParam().logged))) << log.toStdString();
    const MySqlInfo* db = walk.Database(QStringLiteral("fixdb"));
    bool found = db && !db->listTables.empty();
    if (found)
        for (const auto& t : db->listTables)
            found = found && t->pFirstColumn;
    EXPECT_EQ(found, GetParam().tablesFound) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, Dictionary8Damage,
    ::testing::Values(
        // The tables the cut dictionary lost are taken from the definitions their own files keep.
        DamageCase{"CutInHalf", [](QByteArray& b, const Pages&) { b.truncate(b.size() / 2 / kPage * kPage + 100); },
                   "mysql.ibd, page ", true},
        DamageCase{"NoDefinitionsOfItsOwnTables",
                   [](QByteArray& b, const Pages&) { b.replace(10505, 8, QByteArray(8, '\0')); }, "could not be read", false},
        // The system schemas' columns come first: their loss costs no table of the user.
        DamageCase{"LeafRecordPointsToItself",
                   [](QByteArray& b, const Pages& p) { FirstRecordPointsToItself(b, p.columnsLeaf); },
                   "record chain broken", true},
        // Damage in the root of the tables costs the table definitions its broken node pointers
        // lead to; the page directory takes the root's chain up again after them.
        DamageCase{"RootRecordPointsToItself",
                   [](QByteArray& b, const Pages& p) { FirstRecordPointsToItself(b, p.tablesRoot); },
                   "record chain broken", true},
        DamageCase{"RootRecordsOverwritten",
                   [](QByteArray& b, const Pages& p) {
                       const quint16 first = FirstRecord(b, p.tablesRoot);
                       for (int at = first - 5; at < first + 64; ++at)
                           b[p.tablesRoot * kPage + at] = char(0xFF);
                   },
                   "mysql.ibd, page ", true},
        DamageCase{"ByteDamageOverTheDictionary",
                   [](QByteArray& b, const Pages&) {
                       // Every 97th byte of the dictionary tables' pages, headers included.
                       for (qint64 at = 4 * kPage; at < 120 * kPage; at += 97)
                           b[at] = char(b[at] ^ 0x5A);
                   },
                   "mysql.ibd, page ", false}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A record whose link points to itself costs the records up to the end of its group on the page;
// the page directory takes the chain up again after them.
TEST(Dictionary8Files, ABrokenRecordChainCostsOnlyItsGroup)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString path = root + QStringLiteral("/datadir/mysql.ibd");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    const dict8::TableLayout columns = DictionaryTable(path, "columns");
    const quint32 leaf = FirstLeaf(bytes, columns.indexId);
    const quint16 first = FirstRecord(bytes, leaf);
    bytes[leaf * kPage + first - 2] = 0;
    bytes[leaf * kPage + first - 1] = 0;
    const QString copy = testsupport::FreshWorkFolder() + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(copy, bytes));

    const auto count = [&](const QString& file) {
        dict8::DictFile dict;
        EXPECT_TRUE(dict.Open(file));
        std::atomic<int> stop{0};
        return dict8::ReadRows(dict, columns, stop, [](quint32, int, const QString&) {}).size();
    };
    const size_t whole = count(path);
    const size_t damaged = count(copy);
    EXPECT_LT(damaged, whole);
    EXPECT_GE(damaged + 8, whole);
}

const quint8* At(const QByteArray& bytes, qint64 offset) { return reinterpret_cast<const quint8*>(bytes.constData()) + offset; }

// Where the off-page reference of a value of length bytes lies in the record of row: the 20 bytes
// after the record's origin that name a large-object first page and that length.
qint64 ReferenceOf(const QByteArray& bytes, const dict8::Row& row, qsizetype length)
{
    constexpr quint16 kLobFirstPage = 24;
    const qint64 page = qint64(row.page) * kPage;
    for (qint64 at = page + row.origin; at + 20 <= page + kPage - 8; ++at) {
        const quint32 first = platform::ReadBE32(At(bytes, at + 4));
        if (platform::ReadBE64(At(bytes, at + 12)) == quint64(length) && qint64(first) < bytes.size() / kPage
            && platform::ReadBE16(At(bytes, qint64(first) * kPage + 24)) == kLobFirstPage)
            return at;
    }
    return -1;
}

// The data page of the second piece of a large object: the page the first page's second index
// entry names.
quint32 SecondPiecePage(const QByteArray& bytes, qint64 reference)
{
    const qint64 first = qint64(platform::ReadBE32(At(bytes, reference + 4))) * kPage;
    const qint64 list = first + 38 + 26;  // the index list's base node: length, first, last
    const qint64 entry = qint64(platform::ReadBE32(At(bytes, list + 4))) * kPage + platform::ReadBE16(At(bytes, list + 8));
    const qint64 next = qint64(platform::ReadBE32(At(bytes, entry + 6))) * kPage + platform::ReadBE16(At(bytes, entry + 10));
    return platform::ReadBE32(At(bytes, next + 48));
}

struct OffPageCase {
    const char* name;
    std::function<void(QByteArray& bytes, qint64 reference)> damage;
};

std::ostream& operator<<(std::ostream& os, const OffPageCase& c) { return os << c.name; }

class Dictionary8OffPage : public ::testing::TestWithParam<OffPageCase> {};

// A damaged reference or large-object page costs its value's rest, said with the record's page;
// what is read stays the true start of the value, never bytes from beyond the value's pieces.
TEST_P(Dictionary8OffPage, DamageCostsTheRestOfTheValueAndIsSaid)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString path = root + QStringLiteral("/datadir/mysql.ibd");
    QByteArray bytes = FileBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    const dict8::TableLayout routines = DictionaryTable(path, "routines");
    const dict8::RowReader r(routines);
    const QString field = QStringLiteral("definition_utf8");
    const auto read = [&](const QString& file, QStringList* damage) {
        dict8::DictFile dict;
        EXPECT_TRUE(dict.Open(file));
        std::atomic<int> stop{0};
        return dict8::ReadRows(dict, routines, stop, [&](quint32 page, int offset, const QString& why) {
            damage->append(QStringLiteral("page %1 offset %2: %3").arg(page).arg(offset).arg(why));
        });
    };
    // The longest stored routine: a large object of more than one page.
    QStringList damage;
    const std::vector<dict8::Row> whole = read(path, &damage);
    ASSERT_TRUE(damage.isEmpty()) << damage.join(QLatin1Char('\n')).toStdString();
    size_t longest = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        if (r.Bytes(whole[i], field).size() > r.Bytes(whole[longest], field).size())
            longest = i;
    const QByteArray value = r.Bytes(whole[longest], field);
    ASSERT_GT(value.size(), kPage);
    const qint64 reference = ReferenceOf(bytes, whole[longest], value.size());
    ASSERT_GE(reference, 0);

    GetParam().damage(bytes, reference);
    const QString copy = testsupport::FreshWorkFolder() + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(copy, bytes));
    const std::vector<dict8::Row> damaged = read(copy, &damage);
    ASSERT_EQ(damaged.size(), whole.size());
    const QByteArray got = r.Bytes(damaged[longest], field);
    EXPECT_LT(got.size(), value.size());
    EXPECT_TRUE(value.startsWith(got)) << got.size() << " bytes do not begin the value";
    const QString where =
        QStringLiteral("page %1 offset %2: field definition_utf8 of routines").arg(whole[longest].page).arg(whole[longest].origin);
    EXPECT_EQ(damage.filter(where).size(), 1) << damage.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Values, Dictionary8OffPage,
    ::testing::Values(
        // A length of 4 GiB and more: its low 32 bits alone would name the true length.
        OffPageCase{"LengthBeyondTheFile", [](QByteArray& b, qint64 ref) { b[ref + 15] = char(b[ref + 15] + 1); }},
        // A data page that claims all bytes there are: its piece would run into the page's trailer.
        OffPageCase{"PieceLongerThanItsPage",
                    [](QByteArray& b, qint64 ref) { b.replace(qint64(SecondPiecePage(b, ref)) * kPage + 38 + 1, 4, QByteArray(4, char(0xFF))); }}),
    [](const ::testing::TestParamInfo<OffPageCase>& info) { return std::string(info.param.name); });

// Where a field of a row lies in the file: the fields before it lie in the record in layout
// order, each as long as its value (none of them is stored off-page in the rows used here).
qint64 FieldAt(const dict8::TableLayout& layout, const dict8::Row& row, const char* field)
{
    qint64 at = qint64(row.page) * kPage + row.origin;
    for (qsizetype i = 0; i < layout.fields.size() && layout.fields[i].name != QLatin1String(field); ++i)
        at += row.values[i].size();
    return at;
}

// Overwrites a field of the row of a dictionary table that matches: a table row by its name, a
// column row by its name and its table's id.
struct FieldEdit {
    const char* table;  // "tables" or "columns"
    const char* field;
    QByteArray bytes;   // as long as the stored value
};

struct HostileCase {
    const char* name;
    QList<FieldEdit> edits;  // on the dictionary rows of table t_part_range and its column v
    std::function<void(const TableInformation& table, const ColumnInformation& column, const QStringList& log)> check;
};

std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }

class Dictionary8Hostile : public ::testing::TestWithParam<HostileCase> {};

// Names the dictionary stores go into CREATE TABLE only as plain words; anything else is left
// out, with a line in the log for a type.
TEST_P(Dictionary8Hostile, NamesThatAreNoPlainWordsStayOutOfTheDefinition)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString data = root + QStringLiteral("/datadir/");
    const QString path = data + QStringLiteral("mysql.ibd");
    QByteArray bytes = FileBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    const dict8::TableLayout tables = DictionaryTable(path, "tables");
    const dict8::TableLayout columns = DictionaryTable(path, "columns");
    dict8::DictFile file;
    ASSERT_TRUE(file.Open(path));
    std::atomic<int> stop{0};
    const auto none = [](quint32, int, const QString&) {};
    const dict8::RowReader t(tables);
    const dict8::RowReader c(columns);
    const std::vector<dict8::Row> tableRows = dict8::ReadRows(file, tables, stop, none);
    const std::vector<dict8::Row> columnRows = dict8::ReadRows(file, columns, stop, none);
    const auto table = std::find_if(tableRows.begin(), tableRows.end(),
                                    [&](const dict8::Row& row) { return t.Text(row, QStringLiteral("name")) == QLatin1String("t_part_range"); });
    ASSERT_NE(table, tableRows.end());
    const quint64 tableId = t.UInt(*table, QStringLiteral("id"));
    const auto column = std::find_if(columnRows.begin(), columnRows.end(), [&](const dict8::Row& row) {
        return c.UInt(row, QStringLiteral("table_id")) == tableId && c.Text(row, QStringLiteral("name")) == QLatin1String("v");
    });
    ASSERT_NE(column, columnRows.end());
    for (const FieldEdit& edit : GetParam().edits) {
        const bool isTable = qstrcmp(edit.table, "tables") == 0;
        const dict8::TableLayout& layout = isTable ? tables : columns;
        const dict8::Row& row = isTable ? *table : *column;
        const qint64 at = FieldAt(layout, row, edit.field);
        // The field is where the reader found it.
        ASSERT_EQ(bytes.mid(at, edit.bytes.size()), dict8::RowReader(layout).Bytes(row, QLatin1String(edit.field)));
        bytes.replace(at, edit.bytes.size(), edit.bytes);
    }
    const QString copy = testsupport::FreshWorkFolder() + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(copy, bytes));

    dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")}, copy);
    const TableInformation* partRange = walk.Table(walk.Database(QStringLiteral("fixdb")), QStringLiteral("t_part_range"));
    ASSERT_TRUE(partRange);
    const ColumnInformation* v = partRange->pFirstColumn.get();
    while (v && v->strName != QLatin1String("v"))
        v = v->pNext.get();
    ASSERT_TRUE(v);
    GetParam().check(*partRange, *v, walk.window.logs);
}

// Type 40 is none the dictionary numbers so far.
const QByteArray kUnknownType(1, char(40));

INSTANTIATE_TEST_SUITE_P(
    Definitions, Dictionary8Hostile,
    ::testing::Values(
        HostileCase{"UnknownTypeNamedByAWord",
                    {{"columns", "type", kUnknownType}, {"columns", "column_type_utf8", "vector(204)"}},
                    [](const TableInformation&, const ColumnInformation& v, const QStringList&) {
                        EXPECT_EQ(v.strTypeName, QStringLiteral("vector"));
                    }},
        HostileCase{"UnknownTypeNamedBySql",
                    {{"columns", "type", kUnknownType}, {"columns", "column_type_utf8", "x`,drop(20)"}},
                    [](const TableInformation&, const ColumnInformation& v, const QStringList& log) {
                        EXPECT_TRUE(v.strTypeName.isEmpty()) << v.strTypeName.toStdString();
                        EXPECT_EQ(log.filter(QStringLiteral("column `v` of table fixdb.t_part_range has type 40")).size(), 1)
                            << log.join(QLatin1Char('\n')).toStdString();
                    }},
        HostileCase{"EngineNamedBySql",
                    {{"tables", "engine", "Inno`B"}},
                    [](const TableInformation& t, const ColumnInformation&, const QStringList&) {
                        EXPECT_FALSE(t.strPartitionText.contains(QLatin1String("ENGINE"))) << t.strPartitionText.toStdString();
                        EXPECT_TRUE(t.strPartitionText.contains(QLatin1String("PARTITION pmax VALUES LESS THAN MAXVALUE")))
                            << t.strPartitionText.toStdString();
                    }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Pages of mysql.ibd the cases below make unreadable.
struct DictPages {
    quint32 enumMembers = 0;     // the leaf of column_type_elements with the members of t_types_compact.c_enum
    quint32 checksRoot = 0;      // the root of check_constraints
    quint32 partitionsRoot = 0;  // the root of table_partitions
    quint32 indexPartitionsRoot = 0;  // the root of index_partitions
    quint32 sdiRoot = 0;         // the root of the definitions mysql.ibd keeps of its own tables
    quint32 childTable = 0;      // the leaf of tables with the row of t_child
};

DictPages FindDictPages(const QString& path)
{
    dict8::DictFile file;
    EXPECT_TRUE(file.Open(path));
    std::atomic<int> stop{0};
    const auto none = [](quint32, int, const QString&) {};
    const auto rowsOf = [&](const dict8::TableLayout& layout) { return dict8::ReadRows(file, layout, stop, none); };
    const dict8::TableLayout tables = DictionaryTable(path, "tables");
    const dict8::TableLayout columns = DictionaryTable(path, "columns");
    const dict8::TableLayout elements = DictionaryTable(path, "column_type_elements");
    quint64 tableId = 0;
    DictPages pages;
    for (const dict8::Row& row : rowsOf(tables)) {
        if (dict8::RowReader(tables).Text(row, QStringLiteral("name")) == QLatin1String("t_types_compact"))
            tableId = dict8::RowReader(tables).UInt(row, QStringLiteral("id"));
        if (dict8::RowReader(tables).Text(row, QStringLiteral("name")) == QLatin1String("t_child"))
            pages.childTable = row.page;
    }
    quint64 columnId = 0;
    const dict8::RowReader c(columns);
    for (const dict8::Row& row : rowsOf(columns))
        if (c.UInt(row, QStringLiteral("table_id")) == tableId && c.Text(row, QStringLiteral("name")) == QLatin1String("c_enum"))
            columnId = c.UInt(row, QStringLiteral("id"));
    for (const dict8::Row& row : rowsOf(elements))
        if (dict8::RowReader(elements).UInt(row, QStringLiteral("column_id")) == columnId)
            pages.enumMembers = row.page;
    pages.checksRoot = DictionaryTable(path, "check_constraints").root;
    pages.partitionsRoot = DictionaryTable(path, "table_partitions").root;
    pages.indexPartitionsRoot = DictionaryTable(path, "index_partitions").root;
    pages.sdiRoot = file.SdiRoot();
    return pages;
}

void ZeroPage(QByteArray& bytes, quint32 page) { bytes.replace(qint64(page) * kPage, kPage, QByteArray(kPage, '\0')); }

struct DefinitionCase {
    const char* name;
    std::function<void(QByteArray& bytes, const DictPages& pages)> damage;
    const char* table;      // the fixdb table whose result the damage lowers
    TableOutcome outcome;   // its result
    const char* reason;     // a text its result and the log both hold
    bool unread;            // the dictionary lost the table: it is named as not saved
    const char* untouched;  // a table the damage leaves whole, if any
    std::function<void(const MySqlInfo& db)> check;
};

std::ostream& operator<<(std::ostream& os, const DefinitionCase& c) { return os << c.name; }

class Dictionary8DefinitionDamage : public ::testing::TestWithParam<DefinitionCase> {};

// Dictionary damage lowers the result of the tables whose definition it touched, with a reason
// that names what is missing, the same in the log and again at every save; tables it did not
// touch stay whole, and tables it lost are named as not saved.
TEST_P(Dictionary8DefinitionDamage, LowersTheResultOfTheTablesItTouched)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString data = root + QStringLiteral("/datadir/");
    const QString path = data + QStringLiteral("mysql.ibd");
    QByteArray bytes = FileBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    const DictPages pages = FindDictPages(path);
    ASSERT_TRUE(pages.enumMembers && pages.checksRoot && pages.partitionsRoot && pages.indexPartitionsRoot && pages.sdiRoot
                && pages.childTable);
    const DefinitionCase& c = GetParam();
    c.damage(bytes, pages);
    const QString copy = testsupport::FreshWorkFolder() + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(copy, bytes));

    dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")}, copy);
    const QString log = walk.window.logs.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QLatin1String(c.reason))) << log.toStdString();
    const MySqlInfo* db = walk.Database(QStringLiteral("fixdb"));
    ASSERT_TRUE(db) << log.toStdString();
    if (c.unread) {
        const auto unread = std::find_if(db->listUnreadTables.cbegin(), db->listUnreadTables.cend(),
                                         [&](const UnreadTable& u) { return u.strName == QLatin1String(c.table); });
        ASSERT_NE(unread, db->listUnreadTables.cend()) << log.toStdString();
        EXPECT_TRUE(unread->strReason.contains(QLatin1String(c.reason))) << unread->strReason.toStdString();
    } else {
        TableInformation* table = const_cast<TableInformation*>(walk.Table(db, QLatin1String(c.table)));
        ASSERT_TRUE(table);
        for (int save = 0; save < 2; ++save) {
            EXPECT_EQ(int(table->nSaveOutcome), int(c.outcome)) << "save " << save;
            EXPECT_TRUE(table->arrSaveProblems.join(QLatin1Char(' ')).contains(QLatin1String(c.reason)))
                << table->arrSaveProblems.join(QLatin1Char('|')).toStdString();
            // What a save starts from: a fresh result with the definition's problems noted again.
            ResetTableOutcome(table);
            NoteFileProblems(table);
        }
    }
    if (c.untouched) {
        const TableInformation* untouched = walk.Table(db, QLatin1String(c.untouched));
        ASSERT_TRUE(untouched);
        EXPECT_EQ(int(untouched->nSaveOutcome), int(TableOutcome::Whole)) << untouched->arrSaveProblems.join(QLatin1Char('|')).toStdString();
    }
    if (c.check)
        c.check(*db);
}

const ColumnInformation* Column(const TableInformation* table, const char* name)
{
    for (const ColumnInformation* col = table ? table->pFirstColumn.get() : nullptr; col; col = col->pNext.get())
        if (col->strName == QLatin1String(name))
            return col;
    return nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Dictionary, Dictionary8DefinitionDamage,
    ::testing::Values(
        // The members come from the column's declared type: the values read as the server wrote them.
        DefinitionCase{"ColumnTypeElementsLeaf", [](QByteArray& b, const DictPages& p) { ZeroPage(b, p.enumMembers); },
                       "t_types_compact", TableOutcome::Damaged, "lost members of column `c_enum`; the 3 members its declared type lists are used", false, "t_parent",
                       [](const MySqlInfo& db) {
                           const ColumnInformation* col = Column(dict8test::Dict8Walk::Table(&db, QStringLiteral("t_types_compact")), "c_enum");
                           ASSERT_TRUE(col);
                           EXPECT_EQ(col->arrValues, (QStringList{"red", "green", "blue"}));
                           EXPECT_EQ(col->nLength, 1);
                       }},
        // The CHECK comes back from the table's own file.
        DefinitionCase{"CheckConstraintsRoot", [](QByteArray& b, const DictPages& p) { ZeroPage(b, p.checksRoot); },
                       "t_child", TableOutcome::Damaged, "lost its CHECK constraints `chk_qty`", false, "t_parent",
                       [](const MySqlInfo& db) {
                           const TableInformation* t = dict8test::Dict8Walk::Table(&db, QStringLiteral("t_child"));
                           ASSERT_TRUE(t);
                           EXPECT_EQ(t->arrCheckNames, QStringList{"chk_qty"});
                           EXPECT_EQ(t->arrCheckExprs, QStringList{"(`qty` >= 0)"});
                       }},
        DefinitionCase{"TablePartitionsRoot", [](QByteArray& b, const DictPages& p) { ZeroPage(b, p.partitionsRoot); },
                       "t_part_range", TableOutcome::Failed, "its partitions could not be read from the data dictionary", false, "t_parent", {}},
        // The partitions are named, but not where their rows lie: no partition's rows can be read.
        DefinitionCase{"IndexPartitionsRoot", [](QByteArray& b, const DictPages& p) { ZeroPage(b, p.indexPartitionsRoot); },
                       "t_part_range", TableOutcome::Failed,
                       "the data dictionary lost where 3 of its 3 partitions (`p2019`, `p2020`, `pmax`) keep their rows", false,
                       "t_parent", {}},
        // Without the definitions of its own tables no dictionary record can be read: every table
        // of the folder is named, those of shared tablespaces too.
        DefinitionCase{"SdiRoot", [](QByteArray& b, const DictPages& p) { ZeroPage(b, p.sdiRoot); },
                       "t_child", TableOutcome::Failed, "the data dictionary could not be read", true, nullptr,
                       [](const MySqlInfo& db) {
                           QStringList names;
                           for (const UnreadTable& u : db.listUnreadTables)
                               names.append(u.strName);
                           for (const char* name : {"t_myisam", "t_csv", "t_part_range", "t_gen1", "t_in_ibdata1"})
                               EXPECT_TRUE(names.contains(QLatin1String(name))) << name << ": " << names.join(QLatin1Char(' ')).toStdString();
                           EXPECT_FALSE(names.contains(QStringLiteral("fts_000000000000043f_config")));
                       }},
        // The table comes back whole from the definition its own file keeps.
        DefinitionCase{"TablesLeaf", [](QByteArray& b, const DictPages& p) { ZeroPage(b, p.childTable); },
                       "t_child", TableOutcome::Damaged, "it is read from the definition its own file keeps", false, nullptr,
                       [](const MySqlInfo& db) {
                           const TableInformation* t = dict8test::Dict8Walk::Table(&db, QStringLiteral("t_child"));
                           ASSERT_TRUE(t);
                           QStringList columns;
                           for (const ColumnInformation* col = t->pFirstColumn.get(); col; col = col->pNext.get())
                               columns.append(col->strName + QLatin1Char(' ') + col->strTypeName + QLatin1Char(' ') + col->strNull);
                           EXPECT_EQ(columns, (QStringList{"id int not null", "parent_id int null", "code char null", "qty int null"}));
                           EXPECT_EQ(t->arrKeyNames, (QStringList{"PRIMARY", "fk_child_composite"}));
                           EXPECT_EQ(t->arrCheckNames, QStringList{"chk_qty"});
                           EXPECT_GT(t->nRootPage, 0u);
                           EXPECT_TRUE(t->strDataFile.endsWith(QLatin1String("/fixdb/t_child.ibd"))) << t->strDataFile.toStdString();
                       }},
        // Tables in shared tablespaces and partitioned ones cannot be taken from a file of their own.
        DefinitionCase{"CutInHalf", [](QByteArray& b, const DictPages&) { b.truncate(b.size() / 2 / kPage * kPage); },
                       "t_child", TableOutcome::Damaged, "it is read from the definition its own file keeps", false, nullptr,
                       [](const MySqlInfo& db) {
                           QStringList names;
                           for (const UnreadTable& u : db.listUnreadTables)
                               if (u.strReason == QLatin1String("the data dictionary lost its definition"))
                                   names.append(u.strName);
                           for (const char* name : {"t_gen1", "t_in_ibdata1", "t_part_range"})
                               EXPECT_TRUE(names.contains(QLatin1String(name))) << name << ": " << names.join(QLatin1Char(' ')).toStdString();
                       }}),
    [](const ::testing::TestParamInfo<DefinitionCase>& info) { return std::string(info.param.name); });

struct PageSizeCase {
    const char* name;
    quint32 pageSsize;  // the page-size field of the tablespace flags
    qint64 pageSize;
    qint64 sdiAt;       // where page 0 keeps the SDI version and root page
};

std::ostream& operator<<(std::ostream& os, const PageSizeCase& c) { return os << c.name; }

class Dictionary8PageSizes : public ::testing::TestWithParam<PageSizeCase> {};

// Page 0 describes its extents before the SDI root; how many and how large they are follows the
// page size, so the root moves with it.
TEST_P(Dictionary8PageSizes, TheSdiRootIsFoundForEveryPageSize)
{
    const PageSizeCase& c = GetParam();
    QByteArray bytes(c.pageSize * 2, '\0');
    const auto put32 = [&](qint64 at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(v >> (24 - 8 * i));
    };
    put32(38 + 16, c.pageSsize << 6);  // FSP_SPACE_FLAGS
    put32(c.sdiAt, 1);                 // SDI version
    put32(c.sdiAt + 4, 3);             // SDI root page
    const QString path = testsupport::FreshWorkFolder(QLatin1String(c.name)) + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(path, bytes));
    dict8::DictFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.PageSize(), c.pageSize);
    EXPECT_EQ(file.SdiRoot(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Dictionary8PageSizes,
                         ::testing::Values(PageSizeCase{"Default16K", 0, 16384, 10505}, PageSizeCase{"Page4K", 3, 4096, 1673},
                                           PageSizeCase{"Page8K", 4, 8192, 3849}, PageSizeCase{"Page16K", 5, 16384, 10505},
                                           PageSizeCase{"Page32K", 6, 32768, 20745}, PageSizeCase{"Page64K", 7, 65536, 41225}),
                         [](const ::testing::TestParamInfo<PageSizeCase>& info) { return std::string(info.param.name); });

// A file shorter than the header of page 0 has no page size to tell and no dictionary.
TEST(Dictionary8Files, AFileShorterThanItsHeaderHasNoDefinitions)
{
    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(path, QByteArray(20, char(0xFF))));
    dict8::DictFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.PageSize(), 16384);
    EXPECT_EQ(file.SdiRoot(), 0u);
}

// A table the dictionary cannot name is named from the definition its .sdi file keeps, whole: the
// file's own name keeps only the first 16 characters of the table's.
TEST(Dictionary8Files, ATableNamedFromItsSdiFileKeepsItsWholeName)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString data = root + QStringLiteral("/datadir/");
    QByteArray bytes = FileBytes(data + QStringLiteral("mysql.ibd"));
    bytes.replace(10505, 8, QByteArray(8, '\0'));  // the dictionary's own definitions: nothing can be read
    const QString copy = testsupport::FreshWorkFolder(QStringLiteral("copy")) + QLatin1Char('/');
    ASSERT_TRUE(testsupport::WriteFile(copy + QStringLiteral("mysql.ibd"), bytes));
    const QString longName = QStringLiteral("t_myisam_of_a_name_longer_than_16");
    QJsonObject sdi = QJsonDocument::fromJson(FileBytes(data + QStringLiteral("fixdb/t_myisam_393.sdi"))).object();
    QJsonObject table = sdi.value(QLatin1String("dd_object")).toObject();
    ASSERT_EQ(table.value(QLatin1String("name")).toString(), QStringLiteral("t_myisam"));
    table.insert(QStringLiteral("name"), longName);
    sdi.insert(QStringLiteral("dd_object"), table);
    ASSERT_TRUE(testsupport::WriteFile(copy + QStringLiteral("fixdb/t_myisam_of_a_na_393.sdi"), QJsonDocument(sdi).toJson()));

    dict8test::Dict8Walk walk(copy, {QStringLiteral("fixdb")}, copy + QStringLiteral("mysql.ibd"));
    const MySqlInfo* db = walk.Database(QStringLiteral("fixdb"));
    ASSERT_TRUE(db);
    QStringList unread;
    for (const UnreadTable& t : db->listUnreadTables)
        unread << t.strName;
    EXPECT_EQ(unread, QStringList{longName});
    EXPECT_TRUE(walk.window.logs.contains(QStringLiteral("Table fixdb.%1 is not saved: the data dictionary could not be read.").arg(longName)))
        << walk.window.logs.join(QLatin1Char('\n')).toStdString();
}

TEST(Dictionary8Files, MissingDictionaryIsSaid)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    dict8test::Dict8Walk walk(root + QStringLiteral("/datadir/"), {QStringLiteral("fixdb")},
                              testsupport::FreshWorkFolder() + QStringLiteral("/mysql.ibd"));
    EXPECT_TRUE(walk.repair->m_listDatabases.empty());
    ASSERT_FALSE(walk.window.logs.isEmpty());
    EXPECT_TRUE(walk.window.logs.last().contains(QLatin1String("could not be opened")));
}

} // namespace

namespace {

QStringList ScriptStatements(const QString& path)
{
    QStringList out;
    for (const QString& line : QString::fromUtf8(FileBytes(path)).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("--")) && !line.startsWith(QLatin1String("/*")))
            out.append(line);
    return out;
}

// A table the dictionary lost is saved from the definition its own file keeps: the same CREATE
// TABLE and the same rows as from the whole dictionary, counted as saved with a warning.
TEST(Dictionary8LostTables, SaveTheSameScriptFromTheirOwnDefinition)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString data = root + QStringLiteral("/datadir/");
    const QString path = data + QStringLiteral("mysql.ibd");
    QByteArray bytes = FileBytes(path);
    const DictPages pages = FindDictPages(path);
    ASSERT_GT(pages.childTable, 0u);
    ZeroPage(bytes, pages.childTable);
    const QString copy = testsupport::FreshWorkFolder(QStringLiteral("dictionary")) + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(copy, bytes));

    const QString whole = testsupport::FreshWorkFolder(QStringLiteral("whole"));
    {
        dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")});
        ASSERT_EQ(testsupport::SaveAllAsScripts(*walk.repair, whole), 0);
    }
    const QString damaged = testsupport::FreshWorkFolder(QStringLiteral("damaged"));
    dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")}, copy);
    ASSERT_EQ(testsupport::SaveAllAsScripts(*walk.repair, damaged), 0);
    const MySqlInfo* db = walk.Database(QStringLiteral("fixdb"));
    ASSERT_TRUE(db);
    // The leaf holds the rows of t_child, t_parent and t_myisam, not those of the others.
    for (const auto& [name, lost] : {std::pair{"t_child", true}, {"t_parent", true}, {"t_myisam", true},
                                     {"t_many_nopk", false}, {"t_types_dynamic", false}}) {
        SCOPED_TRACE(name);
        const TableInformation* table = walk.Table(db, QLatin1String(name));
        ASSERT_TRUE(table);
        EXPECT_EQ(int(table->nSaveOutcome), int(lost ? TableOutcome::Damaged : TableOutcome::Whole))
            << table->arrSaveProblems.join(QLatin1Char('|')).toStdString();
        const QString file = QStringLiteral("/fixdb/fixdb_") + QLatin1String(name) + QStringLiteral(".sql");
        const QStringList expected = ScriptStatements(whole + file);
        ASSERT_GT(expected.size(), 3);
        EXPECT_EQ(ScriptStatements(damaged + file), expected);
    }
}

// Flips a byte of a page's free space, where no record lies: the page reads as before, but its
// checksum fails.
void FlipFreeByte(QByteArray& bytes, quint32 page)
{
    const qint64 start = qint64(page) * kPage;
    const int heapTop = platform::ReadBE16(At(bytes, start + 38 + 2));
    const int directory = int(kPage) - 8 - 2 * platform::ReadBE16(At(bytes, start + 38));
    ASSERT_LT(heapTop, directory);
    const qint64 at = start + (heapTop + directory) / 2;
    bytes[at] = char(bytes[at] ^ 0x01);
}

struct ChecksumCase {
    const char* name;
    const char* dictTable;  // the dictionary table whose root page is flipped, if any
    bool nodePage;          // that root is a node page, not a leaf
    bool ownFile;           // t_child lost from the dictionary, and its own .ibd's definition flipped
    const char* lowered;    // a fixdb table saved with a warning naming the page, if any
    const char* whole;      // a fixdb table left whole, if any
};

std::ostream& operator<<(std::ostream& os, const ChecksumCase& c) { return os << c.name; }

class Dictionary8Checksums : public ::testing::TestWithParam<ChecksumCase> {};

// A page that fails its checksum is still read where it parses, named once in the log, and every
// table whose definition was read from it (through it, for a node page) is saved with a warning
// naming the page; sound files give no such line.
TEST_P(Dictionary8Checksums, APageThatFailsLowersTheTablesDefinedFromIt)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const ChecksumCase& c = GetParam();
    const QString data = c.ownFile ? damagetest::CopyFixture(root, QStringLiteral("folder")) : root + QStringLiteral("/datadir/");
    const QString path = root + QStringLiteral("/datadir/mysql.ibd");
    QByteArray bytes = FileBytes(path);
    QString named;  // "page N of file", as the warning names it
    if (c.dictTable) {
        const dict8::TableLayout layout = DictionaryTable(path, c.dictTable);
        ASSERT_GT(layout.root, 0u);
        EXPECT_EQ(platform::ReadBE16(At(bytes, qint64(layout.root) * kPage + 38 + 26)) > 0, c.nodePage);
        FlipFreeByte(bytes, layout.root);
        named = QStringLiteral("page %1 of mysql.ibd (the dictionary's %2)").arg(layout.root).arg(QLatin1String(c.dictTable));
    }
    if (c.ownFile) {
        ZeroPage(bytes, FindDictPages(path).childTable);
        const QString ibd = data + QStringLiteral("fixdb/t_child.ibd");
        QByteArray own = FileBytes(ibd);
        dict8::DictFile file;
        ASSERT_TRUE(file.Open(ibd));
        const quint32 sdiRoot = file.SdiRoot();
        ASSERT_GT(sdiRoot, 0u);
        FlipFreeByte(own, sdiRoot);
        ASSERT_TRUE(testsupport::WriteFile(ibd, own));
        named = QStringLiteral("page %1 of t_child.ibd").arg(sdiRoot);
    }
    const QString copy = testsupport::FreshWorkFolder() + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(copy, bytes));

    dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")}, copy);
    const QStringList& log = walk.window.logs;
    const MySqlInfo* db = walk.Database(QStringLiteral("fixdb"));
    ASSERT_TRUE(db);
    if (c.dictTable)
        EXPECT_EQ(log.filter(QStringLiteral("page %1: the page fails its checksum").arg(DictionaryTable(path, c.dictTable).root)).size(), 1)
            << log.join(QLatin1Char('\n')).toStdString();
    if (c.lowered) {
        const TableInformation* table = walk.Table(db, QLatin1String(c.lowered));
        ASSERT_TRUE(table);
        EXPECT_EQ(int(table->nSaveOutcome), int(TableOutcome::Damaged));
        const QString problems = table->arrSaveProblems.join(QLatin1Char('|'));
        EXPECT_TRUE(problems.contains(named + QStringLiteral(", which fails its checksum"))) << problems.toStdString();
        const QString line = QStringLiteral("table fixdb.%1: ").arg(QLatin1String(c.lowered));
        EXPECT_EQ(log.filter(named).filter(line).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    } else {
        EXPECT_TRUE(log.filter(QStringLiteral("checksum")).isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
        for (const auto& table : db->listTables)
            EXPECT_FALSE(table->arrSaveProblems.join(QLatin1Char('|')).contains(QLatin1String("checksum"))) << table->strName.toStdString();
    }
    if (!c.whole)
        return;
    const TableInformation* whole = walk.Table(db, QLatin1String(c.whole));
    ASSERT_TRUE(whole);
    EXPECT_EQ(int(whole->nSaveOutcome), int(TableOutcome::Whole)) << whole->arrSaveProblems.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Dictionary8Checksums,
    ::testing::Values(
        ChecksumCase{"SoundFiles", nullptr, false, false, nullptr, "t_child"},
        // The triggers of the folder fit on their root, a leaf: only t_child has one.
        ChecksumCase{"TriggersLeaf", "triggers", false, false, "t_child", "t_parent"},
        // Every column was reached through the root of the columns.
        ChecksumCase{"ColumnsNodePage", "columns", true, false, "t_parent", nullptr},
        ChecksumCase{"OwnFileDefinition", nullptr, false, true, "t_child", "t_many_nopk"}),
    [](const ::testing::TestParamInfo<ChecksumCase>& info) { return std::string(info.param.name); });

} // namespace
