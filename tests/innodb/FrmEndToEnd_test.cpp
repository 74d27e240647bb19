// End to end: the table definitions come from the folder's own .frm files and system dictionary,
// and every InnoDB table's rows equal the server's.

#include "tests/innodb/InnoDbTestSupport.h"

#include <gtest/gtest.h>

using namespace innodbtest;

namespace {

// Reads the fixture folder's own table definitions with ReadFrmDefinitions instead of building
// them by hand, then recovers each of twelve listed InnoDB tables and compares its rows with the
// server's TSV. Shared engine and theApp state is prepared step by step first: reset data, set
// server and mode flags, give the ibdata1 path and the one selected database folder, send
// notifications to the recorder, then read the definitions. BIT widths come from the read column
// definitions, and rows are matched on n, on id and k, or on id, depending on the table. The set
// of tables compared must equal the list, and the log must hold no damage message.
TEST(FrmEndToEnd, EveryInnoDbTableOfTheMariaDbFolderEqualsTheServersRows)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    // Built before any engine call so every log line of the run is kept; it makes itself the
    // engine's main window.
    LogRecorder log;
    MySqlRepair& engine = *theApp.m_pRepair;
    // Clears whatever earlier tests left in the shared engine before definitions are read.
    engine.ResetRecoveredData();
    theApp.m_nServerKind = 5;
    theApp.m_bFolderMode = 0;
    theApp.m_bStopRequested = 0;
    theApp.m_arrPartitionedTables.clear();
    // Needed for t_in_ibdata1, whose rows are in ibdata1.
    engine.m_strIbdataPath = root + QStringLiteral("/datadir/ibdata1");
    theApp.m_arrSelectedDatabases = {root + QStringLiteral("/datadir/fixdb/")};
    // Notifications go to the main window, which is the LogRecorder above.
    engine.m_hWndNotify = engine.m_hWndMain;
    engine.ReadFrmDefinitions();
    // With no database read, the loops below would compare nothing.
    ASSERT_FALSE(engine.m_listDatabases.empty());

    const QStringList expectedTables = {"t_types_dynamic", "t_types_compact", "t_many_nopk", "t_instant", "t_parent",
                                        "t_child",         "t_audit",         "t_fulltext",  "t_geo",     "t_part_range",
                                        "t_part_hash_sub", "t_in_ibdata1"};
    QStringList compared;
    for (const auto& db : engine.m_listDatabases) {
        for (const auto& t : db->listTables) {
            // Other tables of the folder are ignored.
            if (!expectedTables.contains(t->strName))
                continue;
            SCOPED_TRACE(t->strName.toStdString());
            // Each listed table must have been read with the InnoDB engine before its rows are
            // saved.
            ASSERT_EQ(t->strEngine.toLower(), QStringLiteral("innodb"));
            const std::vector<Row> mine = SaveRowsAsScript(t.get());
            QList<QByteArray> header;
            const std::vector<Row> server =
                ReadTsv(root + QStringLiteral("/expected/") + t->strName + QStringLiteral(".tsv"), &header);
            // BIT widths taken from the definition: type code 16 is the code c_bit carries in
            // TypesColumns, and its length is the bit width BitBytes needs.
            std::map<QString, int> bits;
            for (const ColumnInformation* c = t->pFirstColumn.get(); c; c = c->pNext.get())
                if (c->nTypeCode == 16)
                    bits[c->strName] = c->nLength;
            // t_many_nopk has no id column and t_part_hash_sub repeats id across its files, so
            // each gets its own key.
            const char* key = t->strName == QLatin1String("t_many_nopk") ? "n"
                              : t->strName == QLatin1String("t_part_hash_sub") ? "id,k"
                                                                               : "id";
            ExpectSameRows(mine, VisibleColumns(), server, header, key, bits);
            compared << t->strName;
        }
    }
    // Sorting both lists makes the check independent of read order; a table compared twice or
    // never makes them differ.
    compared.sort();
    QStringList wanted = expectedTables;
    wanted.sort();
    EXPECT_EQ(compared, wanted);
    EXPECT_FALSE(log.All().contains(QStringLiteral("damaged"))) << log.All().toStdString();
    // Leaves the shared engine without the ibdata1 path or the data read here.
    engine.m_strIbdataPath.clear();
    engine.ResetRecoveredData();
}

} // namespace
