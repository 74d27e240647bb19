// Damaged InnoDB records and off-page values, one case per damaged field of a real fixture page:
// each costs the record it hits (or the rest of its page, for a broken record chain), says where in
// the log, and never reads outside the page or the value it belongs to.
//
// The pages are those of the MariaDB 10.11 fixture. In t_types_dynamic and t_types_compact, leaf
// page 3 holds rows 1 to 4; row 2 has its origin at byte 342 and keeps its TEXT, LONGBLOB and
// LONGTEXT off-page. In t_instant, page 3 holds the rows written before and after an instant ALTER.

#include "tests/innodb/InnoDbTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

using namespace innodbtest;

namespace {

// Row 2 of t_types_dynamic: its origin, its length bytes (read downwards below the 4-byte null
// bitmap) and the 20-byte external reference of its LONGBLOB.
constexpr int kRow2 = 342;
constexpr int kRow2CharLength = kRow2 - 10;
constexpr int kRow2VarcharLength = kRow2 - 11;   // two bytes: flags and high bits, then low bits
constexpr int kRow2TextLength = kRow2 - 14;      // 0xC0 (two bytes, off-page), then 0x14: 20 bytes
constexpr int kDynamicBlobRef = 767;
// The same reference in a COMPACT record, after the 768-byte local prefix.
constexpr int kCompactBlobRef = 2303;
// Fields of an external reference.
constexpr int kRefPageNo = 4;
constexpr int kRefOffset = 8;
constexpr int kRefLength = 12;  // 8 bytes; the low 4 hold the length of these values
// Row 1's length bytes fill the page down to the end of the supremum record (byte 120).
constexpr int kRow1 = 137;
constexpr int kRow1VarcharLength = kRow1 - 11;
constexpr int kRow4 = 865;  // the last record, whose next is the supremum
// The LONGBLOB of row 2 lives on BLOB pages 9, 10 and 11; each part starts at FIL_PAGE_DATA (38)
// with its length and the next page's number.
constexpr int kBlobPartLength = 38;
constexpr int kBlobNextPage = 42;
constexpr int kFilPageOffset = 4;   // FIL_PAGE_OFFSET: the page's own number
constexpr int kPageHeapTop = 40;    // PAGE_HEADER + PAGE_HEAP_TOP
constexpr int kPageLevel = 64;      // PAGE_HEADER + PAGE_LEVEL
// Row 3 of t_instant (written after the instant ALTER): the count of fields added since.
constexpr int kInstantRow3 = 242;
constexpr int kInstantRow3AddedFields = kInstantRow3 - 6;

struct Patch {
    qint64 page;
    int offset;
    const char* hex;
};

struct DamageCase {
    const char* name;
    const char* table;
    std::vector<Patch> patches;
    std::vector<QByteArray> ids;  // the rows still written, in page order
    const char* logged;           // what the log says, with the place
};

std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

std::unique_ptr<TableInformation> FixtureTable(const QString& table, const QString& file)
{
    if (table == QLatin1String("t_instant")) {
        auto t = MakeTable(table, file, 3, {{"c", 15, 10, 0, true, "", 45}, {"id", 3, 11, 0, false}, {"b", 3, 11, 0, false}});
        AddKey(t.get(), "Primary Key", {{2, 4}});
        return t;
    }
    auto t = MakeTable(table, file, 3, TypesColumns());
    AddKey(t.get(), "Primary Key", {{1, 4}});
    return t;
}

// A copy of the table's file, under its own name, with the patches applied.
QString DamagedCopy(const QString& source, const std::vector<Patch>& patches)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    for (const Patch& p : patches) {
        const QByteArray value = QByteArray::fromHex(p.hex);
        bytes.replace(p.page * kInnoDbPageSize + p.offset, value.size(), value);
    }
    const QString path = testsupport::FreshWorkFolder(QStringLiteral("damaged")) + QLatin1Char('/') + QFileInfo(source).fileName();
    return testsupport::WriteFile(path, bytes) ? path : QString();
}

std::vector<QByteArray> Ids(const std::vector<Row>& rows, int idColumn)
{
    std::vector<QByteArray> ids;
    for (const Row& r : rows)
        ids.push_back(int(r.size()) > idColumn ? r[size_t(idColumn)].value_or("NULL") : QByteArray("?"));
    return ids;
}

class RecordDamage : public MariaDbRowsTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(RecordDamage, CostsOnlyWhatItHitsAndIsLoggedWhereItIs)
{
    const DamageCase& c = GetParam();
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString table = QString::fromLatin1(c.table);
    const QString file = DamagedCopy(root + QStringLiteral("/datadir/fixdb/") + table + QStringLiteral(".ibd"), c.patches);
    ASSERT_FALSE(file.isEmpty());
    auto t = FixtureTable(table, file);
    const std::vector<Row> rows = SaveRowsAsScript(t.get());
    EXPECT_EQ(Ids(rows, int(VisibleColumns().indexOf(QStringLiteral("id")))), c.ids) << log.All().toStdString();
    EXPECT_TRUE(log.All().contains(QString::fromLatin1(c.logged))) << log.All().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RecordDamage,
    ::testing::Values(
        // Lengths.
        DamageCase{"CharLengthClaimsTheRestOfThePage", "t_types_dynamic", {{3, kRow2CharLength, "ff"}},
                   {"1", "3", "4"}, "t_types_dynamic.ibd page 3 offset 342: damaged record"},
        DamageCase{"LengthBytesRunIntoThePageHeader", "t_types_dynamic", {{3, kRow1VarcharLength, "81"}},
                   {"2", "3", "4"}, "page 3 offset 137: damaged record (length bytes outside the page)"},
        DamageCase{"LocalValueMarkedOffPage", "t_types_dynamic", {{3, kRow2VarcharLength, "c1"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 18: "},
        DamageCase{"OffPageReferenceTooShort", "t_types_dynamic", {{3, kRow2TextLength - 1, "10"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 23: off-page reference too short)"},
        // Record chains and pages.
        DamageCase{"NextRecordInsideThePageHeader", "t_types_dynamic", {{3, kRow1 - 2, "ffdb"}},
                   {"1"}, "page 3 offset 137: record chain broken (next record at 100)"},
        DamageCase{"NextRecordPastTheHeapTop", "t_types_dynamic", {{3, kRow1 - 2, "0700"}},
                   {"1"}, "page 3 offset 137: record chain broken (next record at 1929)"},
        DamageCase{"LastRecordAtThePageEndWithTheHeapTopBeyondIt", "t_types_dynamic",
                   {{3, kPageHeapTop, "ffff"}, {3, kRow4 - 2, "3c9b"}},
                   {"1", "2", "3", "4"}, "page 3 offset 865: record chain broken (next record at 16380)"},
        DamageCase{"RecordOfANodePointerOnALeaf", "t_types_dynamic", {{3, kRow2 - 3, "19"}},
                   {"1", "3", "4"}, "page 3 offset 342: record of status 1 on a leaf page"},
        DamageCase{"RootLeafClaimingAnUpperLevel", "t_types_dynamic", {{3, kPageLevel, "0001"}},
                   {}, "4 node pointers name pages that cannot be children, first at "},
        // Row 2 of t_instant (origin 210, heap number 4) made a node pointer in a table read by
        // the instant reader.
        DamageCase{"RecordOfANodePointerInAnInstantTable", "t_instant", {{3, 210 - 3, "21"}},
                   {"1", "3", "4"}, "t_instant.ibd page 3 offset 210: record of status 1 on a leaf page"},
        DamageCase{"InstantRecordClaimsMoreFieldsThanTheTable", "t_instant", {{3, kInstantRow3AddedFields, "7f"}},
                   {"1", "2", "4"}, "t_instant.ibd page 3 offset 242: damaged record (record claims"},
        // External references: the place and the field are checked; the wording of the reason
        // belongs to the reader of off-page values.
        DamageCase{"OffPageOffsetWrapsAround32Bits", "t_types_dynamic", {{3, kDynamicBlobRef + kRefOffset, "fffffff8"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"OffPageOffsetPastThePage", "t_types_dynamic", {{3, kDynamicBlobRef + kRefOffset, "00004000"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"OffPageOffsetInsideThePageHeader", "t_types_dynamic", {{3, kDynamicBlobRef + kRefOffset, "00000000"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"OffPageLengthOverTheLimit", "t_types_dynamic", {{3, kDynamicBlobRef + kRefLength, "0000000040000001"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"OffPageLengthLongerThanItsChain", "t_types_dynamic", {{3, kDynamicBlobRef + kRefLength, "0000000040000000"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"OffPageFirstPageBeyondTheFile", "t_types_dynamic", {{3, kDynamicBlobRef + kRefPageNo, "0000ffff"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"BlobPartLongerThanItsPage", "t_types_dynamic", {{9, kBlobPartLength, "0000ffff"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"BlobChainLoopsBack", "t_types_dynamic", {{10, kBlobNextPage, "00000009"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"BlobChainEndsEarly", "t_types_dynamic", {{10, kBlobPartLength, "00000000"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"BlobPageWithAnotherNumber", "t_types_dynamic", {{10, kFilPageOffset, "00000063"}},
                   {"1", "3", "4"}, "page 3 offset 342: damaged record (field 24: "},
        DamageCase{"CompactOffPageOffsetWrapsAround32Bits", "t_types_compact",
                   {{3, kCompactBlobRef + kRefOffset, "fffffff8"}},
                   {"1", "3", "4"}, "t_types_compact.ibd page 3 offset 342: damaged record (field 24: "},
        DamageCase{"CompactOffPageLengthOverTheLimit", "t_types_compact",
                   {{3, kCompactBlobRef + kRefLength, "00000000ffffffff"}},
                   {"1", "3", "4"}, "t_types_compact.ibd page 3 offset 342: damaged record (field 24: "}),
    testsupport::NameMember());

} // namespace
