// The engine's records and its per-run reset: every repair starts from empty lists, and what a
// reset must keep (texts, counters, the open file) survives it.
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::unique_ptr<MySqlInfo> MakeDatabase(const QString& name, int tables, int columns)
{
    auto db = std::make_unique<MySqlInfo>();
    db->strName = name;
    db->arrTableNames << QStringLiteral("t");
    db->arrTriggerFiles << QStringLiteral("/x/t.TRG");
    for (int t = 0; t < tables; ++t) {
        auto table = std::make_unique<TableInformation>();
        for (int c = 0; c < columns; ++c) {
            table->AddColumn();
            table->pLastColumn->arrValues << QStringLiteral("a") << QStringLiteral("b");
        }
        table->arrKeys.append(KeysInformation{});
        db->listTables.push_back(std::move(table));
    }
    return db;
}

TEST(EngineRecords, AddColumnAppendsAtTheTail)
{
    TableInformation table;
    table.AddColumn();
    ColumnInformation* first = table.pFirstColumn.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(table.pLastColumn, first);
    EXPECT_EQ(first->pNext, nullptr);
    EXPECT_EQ(first->nLength, 0);
    EXPECT_EQ(first->bAutoIncrement, 0);
    table.AddColumn();
    EXPECT_EQ(table.pFirstColumn.get(), first);
    EXPECT_EQ(first->pNext.get(), table.pLastColumn);
    EXPECT_EQ(table.pLastColumn->pNext, nullptr);
}

TEST(EngineRecords, AVeryLongColumnListIsFreedWithoutDeepRecursion)
{
    // Column counts come from damaged files too; freeing them must not run the stack out.
    auto table = std::make_unique<TableInformation>();
    for (int i = 0; i < 300000; ++i)
        table->AddColumn();
    table->ClearColumns();
    EXPECT_EQ(table->pFirstColumn, nullptr);
    EXPECT_EQ(table->pLastColumn, nullptr);
    table->AddColumn();  // a cleared list starts again at its head
    EXPECT_EQ(table->pFirstColumn.get(), table->pLastColumn);
    for (int i = 0; i < 300000; ++i)
        table->AddColumn();
    table.reset();  // the destructor frees the same way
}

class ResetTest : public ::testing::Test {
  protected:
    void TearDown() override { theApp.FreeDatabaseEntries(); }
    MySqlRepair m_repair;
};

TEST_F(ResetTest, EmptiesTheRunsListsAndKeepsWhatTheNextRunNeeds)
{
    m_repair.m_listDatabases.push_back(MakeDatabase(QStringLiteral("db1"), 2, 3));
    m_repair.m_listDatabases.push_back(MakeDatabase(QStringLiteral("db2"), 1, 1));
    // The same database on both lists, as after a save selection.
    m_repair.m_listSelected << m_repair.m_listDatabases[0].get() << m_repair.m_listDatabases[1].get();
    m_repair.m_pCurrentDatabase = m_repair.m_listDatabases[0].get();
    m_repair.m_pCurrentTable = m_repair.m_listDatabases[0]->listTables[0].get();
    m_repair.m_pWorkBuffer = QByteArray(64, 'x');
    m_repair.m_arrColumns.append(tempColInfo{});
    m_repair.m_arrKeyColumns.append(tempColInfo{});
    m_repair.m_arrLeafPages << 3 << 4;
    m_repair.m_arrSysTablesPages << 8;
    m_repair.m_arrDictPages << 9;
    m_repair.m_arrLevelPages << 10;
    m_repair.m_arrColWithType.append(ColWithType{});
    m_repair.m_listPreviewCells.append(DataInformation{});
    m_repair.m_arrBitLengths << 5;
    FKeyTempInformation foreignKey;
    foreignKey.strConstraintName = QStringLiteral("fk1");
    m_repair.m_arrForeignKeys.append(foreignKey);
    m_repair.m_strDefinitionText = QStringLiteral("CREATE VIEW v");
    m_repair.m_nRecordCount = 12;
    theApp.AddDatabaseEntry()->arrFolders << QStringLiteral("/data/db1/");

    m_repair.ResetRecoveredData();

    EXPECT_TRUE(m_repair.m_listDatabases.empty());
    EXPECT_TRUE(m_repair.m_listSelected.isEmpty());
    EXPECT_EQ(m_repair.m_pCurrentDatabase, nullptr) << "nothing may point at a freed record";
    EXPECT_EQ(m_repair.m_pCurrentTable, nullptr);
    EXPECT_TRUE(m_repair.m_pWorkBuffer.isEmpty());
    EXPECT_TRUE(m_repair.m_arrColumns.isEmpty());
    EXPECT_TRUE(m_repair.m_arrKeyColumns.isEmpty());
    EXPECT_TRUE(m_repair.m_arrLeafPages.isEmpty());
    EXPECT_TRUE(m_repair.m_arrSysTablesPages.isEmpty());
    EXPECT_TRUE(m_repair.m_arrDictPages.isEmpty());
    EXPECT_TRUE(m_repair.m_arrLevelPages.isEmpty());
    EXPECT_TRUE(m_repair.m_arrColWithType.isEmpty());
    EXPECT_TRUE(m_repair.m_listPreviewCells.isEmpty());
    EXPECT_TRUE(m_repair.m_arrBitLengths.isEmpty());
    EXPECT_EQ(theApp.m_pFirstDatabaseEntry, nullptr);
    EXPECT_EQ(theApp.m_pLastDatabaseEntry, nullptr);

    // The foreign keys belong to the folder they were read from; the next run reads its own.
    EXPECT_TRUE(m_repair.m_arrForeignKeys.isEmpty());
    EXPECT_EQ(m_repair.m_strDefinitionText, QStringLiteral("CREATE VIEW v"));
    EXPECT_EQ(m_repair.m_nRecordCount, 12);
}

TEST_F(ResetTest, ANewEngineHasNothingOpenAndResetsQuietly)
{
    EXPECT_FALSE(m_repair.m_hDataFile.IsOpen());
    EXPECT_FALSE(m_repair.m_fileText.IsOpen());
    EXPECT_EQ(m_repair.m_hWndMain, nullptr);
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 0u);
    m_repair.ResetRecoveredData();
    m_repair.ResetRecoveredData();
    EXPECT_TRUE(m_repair.m_listDatabases.empty());
}

TEST_F(ResetTest, KeepsTheOpenDataFileAndItsPosition)
{
    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/t.ibd");
    ASSERT_TRUE(testsupport::WriteFile(path, QByteArray(2 * kInnoDbPageSize, '\x01')));
    ASSERT_TRUE(m_repair.OpenDataFile(path));
    m_repair.SeekPage(1, 10);
    m_repair.ResetRecoveredData();
    EXPECT_TRUE(m_repair.m_hDataFile.IsOpen());
    EXPECT_EQ(m_repair.m_liFilePos, kInnoDbPageSize + 10);
    EXPECT_EQ(m_repair.ReadBigEndian(2, kReadData), 0x0101u);
}

// Damage that repeats over a table's places: the table carries one reason per kind however many
// places there are, and a reading of it says each kind in one line, with the count and the first
// places (a place said twice counts once; a kind met once keeps its own line). A later reading
// that meets the same damage says nothing new; one that meets more says the new count.
TEST(EngineRecords, RepeatedDamageIsSaidOncePerKindWithItsCountAndFirstPlaces)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.ResetRecoveredData();
    testsupport::RecordingWindow window;
    repair.m_hWndMain = &window;
    TableInformation table;
    table.strName = QStringLiteral("my@002dt");
    const QString record = QStringLiteral("/d/t.ibd page 4 offset 99: damaged record (length bytes outside the page); "
                                          "skipped.");
    const auto read = [&](quint32 lastBadPage) {
        ResetTableOutcome(&table);
        for (quint32 page = 3; page <= lastBadPage; ++page)
            repair.NoteBadChecksum(QStringLiteral("/d/t.ibd"), page, &table);
        repair.NoteBadChecksum(QStringLiteral("/d/t.ibd"), 3, &table);
        repair.ReportRepeatedDamage(&table, TableOutcome::Damaged, QStringLiteral("damaged records were skipped"),
                                    RepeatedDamage::DamagedRecord, QStringLiteral("/d/t.ibd"),
                                    QStringLiteral("page 4 offset 99 (length bytes outside the page)"), record);
        repair.FlushTableDamage();
    };
    const QString checksums = QStringLiteral("Table my-t: %1 pages do not match their checksum, first at /d/t.ibd page "
                                             "3, page 4 and page 5; the pages are read as they stand and their rows may "
                                             "hold damaged values.");
    read(2999);
    EXPECT_EQ(window.logs, (QStringList{checksums.arg(2997), record}));
    EXPECT_EQ(table.nSaveOutcome, TableOutcome::Damaged);
    EXPECT_EQ(table.arrSaveProblems,
              (QStringList{"pages whose checksum does not match were read as they stand (the log says where)",
                           "damaged records were skipped"}));
    read(2999);
    EXPECT_EQ(window.logs.size(), 2) << window.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(table.arrSaveProblems.size(), 2);
    read(3000);
    EXPECT_EQ(window.logs.value(2), checksums.arg(2998));
    EXPECT_EQ(window.logs.size(), 3);
    repair.m_hWndMain = nullptr;
    repair.ResetRecoveredData();
}

// A save's rows decide its table's result: however the reading learnt that rows are missing
// (counted ones not given, files it could not read, rows a target refused), a table that kept
// none of them is not saved, and one that kept some is saved in part.
TEST(EngineRecords, TheResultOfASaveFollowsItsRows)
{
    // A reader or writer that lost rows, in its own words.
    const auto rowsLost = [](const char* reason) {
        return [reason](TableInformation* t) {
            NoteRowsLost(t);
            NoteTableProblem(t, TableOutcome::Damaged, QLatin1String(reason));
        };
    };
    const struct {
        const char* name;
        std::function<void(TableInformation*)> read;  // what the reading noted before the judgment
        qint64 found, written, keptOut;
        bool stopped;
        TableOutcome outcome;
        RowsLeftOut leftOut;
    } cases[] = {
        {"every row", {}, 20, 20, 0, false, TableOutcome::Whole, RowsLeftOut::None},
        {"damage, every row", [](TableInformation* t) { NoteTableProblem(t, TableOutcome::Damaged, QStringLiteral("bad bytes")); },
         2, 2, 0, false, TableOutcome::Damaged, RowsLeftOut::None},
        {"counted rows not read", {}, 20, 15, 0, false, TableOutcome::Damaged, RowsLeftOut::Some},
        {"no counted row read", {}, 20, 0, 0, false, TableOutcome::Failed, RowsLeftOut::All},
        // No file of the table read: nothing counted, nothing written.
        {"files not read", rowsLost("the dictionary lost its keys"), 0, 0, 0, false, TableOutcome::Failed, RowsLeftOut::All},
        {"one partition not read",
         [](TableInformation* t) { NoteTableProblem(t, TableOutcome::Failed, QStringLiteral("t#p#p1.ibd is not present")); }, 10, 10, 0,
         false, TableOutcome::Failed, RowsLeftOut::Some},
        // The writer names the refused rows itself; the reading is not blamed for them.
        {"rows the target refused", {}, 5, 2, 3, false, TableOutcome::Whole, RowsLeftOut::Some},
        {"every row kept out", rowsLost("rows that no statement can carry were not saved"), 3, 0, 3, false, TableOutcome::Failed,
         RowsLeftOut::All},
        {"stopped", {}, 20, 10, 0, true, TableOutcome::Failed, RowsLeftOut::Some},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableInformation table;
        ResetTableOutcome(&table);
        if (c.read)
            c.read(&table);
        JudgeSavedRows(&table, c.found, c.written, c.keptOut, c.stopped);
        EXPECT_EQ(table.nSaveOutcome, c.outcome) << table.arrSaveProblems.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(RowsLeftOutOf(&table), c.leftOut);
        EXPECT_EQ(table.arrSaveProblems.isEmpty(), c.outcome == TableOutcome::Whole);
        // Judging the rows reads no file: only the rows the reading could not give are found in them.
        const bool unread = !c.stopped && c.written + c.keptOut < c.found;
        EXPECT_EQ(table.nRepairOutcome != TableOutcome::Whole, unread) << table.arrRepairProblems.join(QLatin1Char('|')).toStdString();
    }
}

// What is noted while a table's files are read marks the table, and stays; what the save's
// target makes of the rows handed on (with the reading suspended) does not.
TEST(EngineRecords, OnlyWhatReadingTheFilesMeetsMarksTheTable)
{
    TableInformation table;
    NoteTableProblem(&table, TableOutcome::Damaged, QStringLiteral("collation replaced"));
    {
        const FilesRead reading(&table);
        NoteTableProblem(&table, TableOutcome::Damaged, QStringLiteral("page 4 skipped"));
        {
            const FilesRead writing(&table, false);
            NoteTableProblem(&table, TableOutcome::Failed, QStringLiteral("the file could not be written"));
        }
        NoteTableProblem(&table, TableOutcome::Damaged, QStringLiteral("record at 99 skipped"));
    }
    NoteTableProblem(&table, TableOutcome::Failed, QStringLiteral("the save was stopped"));
    ResetTableOutcome(&table);  // the next reading's judgment begins afresh; the marks stay
    EXPECT_EQ(table.nRepairOutcome, TableOutcome::Damaged);
    EXPECT_EQ(table.arrRepairProblems, (QStringList{"page 4 skipped", "record at 99 skipped"}));
    EXPECT_EQ(table.nFilesRead, 0);
}

TEST(ApplicationObject, DatabaseEntriesAppendAtTheEndAndFreeFromTheFirst)
{
    EXPECT_NE(theApp.m_pRepair, nullptr) << "the engine exists from the start";
    DatabaseEntry* first = theApp.AddDatabaseEntry();
    EXPECT_EQ(theApp.m_pFirstDatabaseEntry.get(), first);
    EXPECT_EQ(theApp.m_pLastDatabaseEntry, first);
    EXPECT_TRUE(first->strName.isEmpty());
    DatabaseEntry* second = theApp.AddDatabaseEntry();
    EXPECT_EQ(first->pNext.get(), second);
    EXPECT_EQ(theApp.m_pLastDatabaseEntry, second);
    for (int i = 0; i < 200000; ++i) // a long list frees without deep recursion
        theApp.AddDatabaseEntry();
    theApp.FreeDatabaseEntries();
    EXPECT_EQ(theApp.m_pFirstDatabaseEntry, nullptr);
    EXPECT_EQ(theApp.m_pLastDatabaseEntry, nullptr);
    DatabaseEntry* again = theApp.AddDatabaseEntry();
    EXPECT_EQ(theApp.m_pFirstDatabaseEntry.get(), again) << "a list emptied starts again";
    theApp.FreeDatabaseEntries();
}

} // namespace
