// The record count a MyISAM table shows: the live records of its data file, counted from record
// flags and block headers without decoding a row, whatever the index's own count says; "at least
// N" with the reason where damage or a short file leaves records uncounted.
#include "MyIsamTestSupport.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RecordingWindow.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using myisamtest::Col;

namespace {

const QString kFixMy = QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/myisam/data/fixmy/");

const QList<Col> kFloatFixedColumns{
    {"id", "int", 3, 11, 0, false}, {"f", "float", 4, 7, 3}, {"d", "double", 5, 10, 2}, {"f0", "float", 4, 5, 0}};
const QList<Col> kIdVarcharColumns{{"id", "int", 3, 11, 0, false}, {"v", "varchar", 15, 40}};
const QList<Col> kZeroCountColumns{{"id", "int", 3, 11, 0, false}, {"v", "varchar", 15, 20}};

void Overwrite(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The ".MYI"'s record count (state.records, 8 bytes at 28) set to records.
void SetIndexCount(const QString& path, quint64 records) { Overwrite(path, 28, myisamtest::BE(records, 8)); }

// The ".MYI"'s count of deleted records (state.del, 8 bytes at 36) and the head of their chain
// (state.dellink, 8 bytes at 52).
void MarkDeletedInIndex(const QString& path, quint64 deleted, quint64 head)
{
    Overwrite(path, 36, myisamtest::BE(deleted, 8));
    Overwrite(path, 52, myisamtest::BE(head, 8));
}

// The first record's block (type 3: 12 bytes of data and 4 unused, 20 in all) made a deleted
// block of its own length that the index's chain does not reach.
void MarkFirstBlockDeleted(const QString& myd)
{
    QFile f(myd);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(f.read(4), QByteArray::fromHex("03000c04"));
    f.close();
    Overwrite(myd, 0, QByteArray::fromHex("00000014"));
}

struct CountCase {
    const char* name;
    const char* source; // a table of tests/myisam/data/fixmy, copied as t.MYD and t.MYI
    QList<Col> columns;
    std::function<void(const QString& myd, const QString& myi)> change;
    const char* shown; // after "Total records present: "
    qint64 judgedBy;   // the rows a save of the table is judged against
    TableOutcome outcome;
};

class MyIsamRecordCount : public ::testing::TestWithParam<CountCase> {
  protected:
    void SetUp() override
    {
        theApp.m_pRepair->m_hWndMain = &window;
        theApp.m_nServerKind = 5;
        theApp.m_bSourceMariaDb = 1;
        theApp.m_bSaveRequested = 0;
        theApp.m_bStopRequested = 0;
        theApp.m_nSaveTarget = kSaveNone;
    }
    void TearDown() override
    {
        theApp.m_pRepair->CloseDataFile();
        theApp.m_pRepair->m_hWndMain = nullptr;
    }
    testsupport::RecordingWindow window;
};

TEST_P(MyIsamRecordCount, IsTheDataFilesOwnCount)
{
    const CountCase& c = GetParam();
    const QString work = testsupport::FreshWorkFolder(QString::fromLatin1(c.name));
    const QString myd = work + QStringLiteral("/t.MYD");
    const QString myi = work + QStringLiteral("/t.MYI");
    for (const char* ext : {".MYD", ".MYI"})
        ASSERT_TRUE(QFile::copy(kFixMy + QLatin1String(c.source) + QLatin1String(ext), work + QStringLiteral("/t") + QLatin1String(ext)));
    QFile::setPermissions(myd, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(myi, QFile::ReadOwner | QFile::WriteOwner);
    if (c.change)
        c.change(myd, myi);
    auto table = myisamtest::MakeTable(QStringLiteral("t"), myd, c.columns);

    theApp.m_pRepair->RecoverMyIsamTable(table.get());
    const QString shown = QString::fromUtf8(c.shown);
    EXPECT_EQ(theApp.m_szRecordCount, shown);
    EXPECT_TRUE(window.logs.contains(QStringLiteral("Total records present: ") + shown)) << window.logs.join('\n').toStdString();
    EXPECT_EQ(theApp.m_nRecordTotal, c.judgedBy);
    EXPECT_EQ(table->nSaveOutcome, c.outcome) << table->arrSaveProblems.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, MyIsamRecordCount,
    ::testing::Values(
        CountCase{"Fixed", "t_float_fixed", kFloatFixedColumns, {}, "3", 3, TableOutcome::Whole},
        // Deleted as the server deletes a fixed-format record: a zero byte, then the link to the
        // deleted record before it (none), and the index's chain of deleted records begins there.
        CountCase{"FixedWithADeletedRecord", "t_float_fixed", kFloatFixedColumns,
                  [](const QString& myd, const QString& myi) {
                      Overwrite(myd, 21, QByteArray(1, '\0') + QByteArray(8, '\xFF'));
                      MarkDeletedInIndex(myi, 1, 21);
                  },
                  "2", 2, TableOutcome::Whole},
        // A record whose first byte is zeroed reads as deleted, but the index records no deleted
        // record: it is a row lost to damage, counted, and the table is not whole.
        CountCase{"FixedRecordZeroedWithNoDeletedRecordInTheIndex", "t_float_fixed", kFloatFixedColumns,
                  [](const QString& myd, const QString&) { Overwrite(myd, 21, QByteArray(1, '\0')); }, "3", 3,
                  TableOutcome::Damaged},
        // The index's chain names one deleted record; another one is marked too.
        CountCase{"FixedRecordMarkedDeletedOffTheIndexChain", "t_float_fixed", kFloatFixedColumns,
                  [](const QString& myd, const QString& myi) {
                      Overwrite(myd, 21, QByteArray(1, '\0') + QByteArray(8, '\xFF'));
                      Overwrite(myd, 0, QByteArray(1, '\0'));
                      MarkDeletedInIndex(myi, 1, 21);
                  },
                  "2", 2, TableOutcome::Damaged},
        // In dynamic records the same: a block marked deleted that the chain does not reach.
        CountCase{"DynamicRecordMarkedDeletedOffTheIndexChain", "t_many", kIdVarcharColumns,
                  [](const QString& myd, const QString&) { MarkFirstBlockDeleted(myd); }, "250", 250,
                  TableOutcome::Damaged},
        // Ten records deleted, rows grown into split records after others were written.
        CountCase{"DynamicWithDeletedAndSplitRecords", "t_many", kIdVarcharColumns, {}, "250", 250, TableOutcome::Whole},
        CountCase{"IndexCountHigherThanTheRecords", "t_many", kIdVarcharColumns,
                  [](const QString&, const QString& myi) { SetIndexCount(myi, 255); }, "250", 250, TableOutcome::Whole},
        CountCase{"IndexCountLowerThanTheRecords", "t_zero_count", kZeroCountColumns, {}, "3", 3, TableOutcome::Whole},
        CountCase{"FixedCutWithinARecord", "t_float_fixed", kFloatFixedColumns,
                  [](const QString& myd, const QString&) { QFile(myd).resize(50); },
                  "at least 2 (t.MYD: incomplete record of 8 bytes at offset 42; t.MYD holds 50 bytes where its index "
                  "says 63)",
                  3, TableOutcome::Damaged},
        CountCase{"FixedCutAtARecord", "t_float_fixed", kFloatFixedColumns,
                  [](const QString& myd, const QString&) { QFile(myd).resize(42); },
                  "at least 2 (t.MYD holds 42 bytes where its index says 63)", 3, TableOutcome::Damaged},
        CountCase{"DynamicCutAtABlock", "t_many", kIdVarcharColumns,
                  [](const QString& myd, const QString&) { QFile(myd).resize(3000); },
                  "at least 145 (t.MYD holds 3000 bytes where its index says 6828)", 250, TableOutcome::Damaged},
        CountCase{"DynamicCutWithinABlock", "t_many", kIdVarcharColumns,
                  [](const QString& myd, const QString&) { QFile(myd).resize(3010); },
                  "at least 145 (t.MYD: unreadable stretch of 10 bytes (first block type 3) at offset 3000; t.MYD holds "
                  "3010 bytes where its index says 6828)",
                  250, TableOutcome::Damaged},
        CountCase{"DynamicBlockHeadersOverwritten", "t_many", kIdVarcharColumns,
                  [](const QString& myd, const QString&) { Overwrite(myd, 3000, QByteArray(40, '\xEE')); },
                  "at least 248 (t.MYD: unreadable stretch of 40 bytes (first block type 238) at offset 3000)", 250,
                  TableOutcome::Damaged}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// Over every checked-in data file, the count is the number of records the walker yields.
TEST(MyIsamRecordCountOfFiles, EqualsTheRecordsTheWalkerReads)
{
    const QStringList tables = QDir(kFixMy).entryList({QStringLiteral("*.MYD")});
    ASSERT_GE(tables.size(), 10);
    for (const QString& name : tables) {
        SCOPED_TRACE(name.toStdString());
        const QString base = kFixMy + name.chopped(4);
        platform::DataFile index;
        ASSERT_TRUE(index.Open(base + QStringLiteral(".MYI")));
        myisam::IndexHeader header;
        QString error;
        ASSERT_TRUE(myisam::ParseIndexHeader(
            index.ReadAt(0, myisam::IndexHeaderLength(index.ReadAt(0, myisam::kIndexStateHeadBytes))), &header, &error))
            << error.toStdString();
        platform::DataFile data;
        ASSERT_TRUE(data.Open(base + QStringLiteral(".MYD")));
        myisam::RecordWalker walker(data, header);
        qint64 pos = 0;
        quint64 walked = 0;
        myisam::Record record;
        QString damage;
        for (myisam::RecordWalker::Step step; (step = walker.Next(&pos, &record, &damage)) != myisam::RecordWalker::Step::End;) {
            ASSERT_EQ(step, myisam::RecordWalker::Step::Record) << damage.toStdString();
            ++walked;
        }
        const std::atomic<int> stop{0};
        const myisam::RecordCount count = myisam::CountRecords(data, header, stop);
        EXPECT_EQ(count.records, walked);
        EXPECT_TRUE(count.damage.isEmpty()) << count.damage.toStdString();
        EXPECT_FALSE(count.stopped);
    }
}

} // namespace
