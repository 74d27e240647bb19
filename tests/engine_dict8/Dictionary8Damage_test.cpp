// A damaged or cut mysql.ibd costs the damaged pages and records, logged with the file, page and
// offset; it never crashes the reader or keeps it walking.

#include "Dict8Walk.h"

#include "platform/ByteOrder.h"
#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <QFile>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kPage = 16384;

// Layout of a dictionary table, from the definitions the file keeps of its own tables.
dict8::TableLayout DictionaryTable(const QString& mysqlIbd, const char* table)
{
    dict8::DictFile file;
    if (!file.Open(mysqlIbd))
        return {};
    std::atomic<int> stop{0};
    quint32 version = 0;
    const auto sdi = dict8::ReadSdiTables(file, stop, [](quint32, int, const QString&) {}, &version);
    return dict8::LayoutFromSdi(sdi.value(QLatin1String(table)));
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
        DamageCase{"CutInHalf", [](QByteArray& b, const Pages&) { b.truncate(b.size() / 2 / kPage * kPage + 100); },
                   "mysql.ibd, page ", false},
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
