// Every trigger and view of a folder is counted on every road, saved or not saved, and each not
// saved is named with why; what is counted saved is what the target then holds. A MariaDB 10.11
// server writes the folder: cnt with t, u and w, a trigger on each and a view of t and of u; the test
// leaves u unticked and plants a trigger file of a table whose definition is gone (t_gone.TRG, a
// copy of t's file for that table), which MariaDB started on the folder lists as no trigger. The
// folder, and the same folder read as a MySQL 5.x server's, is saved live into either kind and as
// scripts that each server's client loads; so is the folder MySQL 9.7.4 writes of the same
// database (no trigger file there to plant).

#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/sqlout/SaveRoads.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/MySqlServer.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/SqlServer.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using Kind = testsupport::SqlServer::Kind;
using saveroads::Load;

const QStringList kTriggers = {QStringLiteral("tr_gone"), QStringLiteral("tr_t"), QStringLiteral("tr_u"), QStringLiteral("tr_w")};
const QStringList kViews = {QStringLiteral("v_t"), QStringLiteral("v_u")};

// Why each trigger or view the save does not make is not made, as the save names it.
const struct {
    const char* name;
    const char* why;
} kNotMade[] = {
    {"tr_gone", "its table `t_gone` has no definition in the folder"},
    {"tr_u", "its table `u` is not ticked for this save"},
    {"v_u", "left out: it reads `cnt`.`u`, a table not ticked for this save"},
};

enum class Folder { MariaDb, MySql5, MySql8 };

struct Case {
    Folder folder;
    saveroads::Road road;
};

const char* const kFolderNames[] = {"MariaDbFolder", "MySql5Folder", "MySql8Folder"};

void PrintTo(const Case& c, std::ostream* os) { *os << kFolderNames[int(c.folder)]; }

const QString kSchema = QStringLiteral(
    "CREATE DATABASE cnt; USE cnt; CREATE TABLE t (a INT) ENGINE=InnoDB; INSERT INTO t VALUES (1);"
    "CREATE TABLE u (a INT) ENGINE=InnoDB; CREATE TABLE w (a INT) ENGINE=InnoDB;"
    "CREATE TRIGGER tr_t BEFORE INSERT ON t FOR EACH ROW SET NEW.a = NEW.a + 1;"
    "CREATE TRIGGER tr_u BEFORE INSERT ON u FOR EACH ROW SET NEW.a = NEW.a + 2;"
    "CREATE TRIGGER tr_w BEFORE INSERT ON w FOR EACH ROW SET NEW.a = NEW.a + 3;"
    "CREATE VIEW v_t AS SELECT a FROM t; CREATE VIEW v_u AS SELECT a FROM u;");

class TriggerCounts : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::ServerInstalled(Kind::MariaDb1011, &s_why))
            return;
        testsupport::MariaDbServer server;
        if (!server.Start(&s_why) || !server.Exec(kSchema, &s_why) || !server.StopClean(&s_why))
            return;
        s_mariaDb = testsupport::FreshWorkFolder(QStringLiteral("counts-mariadb")) + QLatin1Char('/');
        s_asMySql5 = testsupport::FreshWorkFolder(QStringLiteral("counts-as-mysql5")) + QLatin1Char('/');
        QByteArray gone = planted::ReadBytes(server.DataDir() + QStringLiteral("/cnt/t.TRG"));
        const QByteArray made = "TRIGGER tr_t BEFORE INSERT ON t FOR";
        if (!gone.contains(made)) {
            s_why = QStringLiteral("t.TRG is not as the server wrote it");
            return;
        }
        gone.replace(made, "TRIGGER tr_gone BEFORE INSERT ON t_gone FOR");
        if (!testsupport::CopyFolder(server.DataDir(), s_mariaDb) || !testsupport::WriteFile(s_mariaDb + QStringLiteral("cnt/t_gone.TRG"), gone)
            || !testsupport::CopyAsMySql5Folder(s_mariaDb, s_asMySql5)) {
            s_why = QStringLiteral("the folder could not be copied and planted");
            return;
        }
        // The server itself, started on the planted folder, makes nothing of the planted file.
        const QString oracleFolder = testsupport::FreshWorkFolder(QStringLiteral("counts-oracle")) + QLatin1Char('/');
        testsupport::MariaDbServer oracle;
        oracle.SetDataFolder(oracleFolder);
        if (!testsupport::CopyFolder(s_mariaDb, oracleFolder) || !oracle.Start(&s_why))
            return;
        s_sourceTriggers = oracle.Query(QStringLiteral("SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY TRIGGER_NAME) FROM information_schema.TRIGGERS "
                                                      "WHERE TRIGGER_SCHEMA = 'cnt'"))
                               .trimmed();
        s_ready = true;
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << s_why.toStdString(); }

    // The folder MySQL 9.7.4 writes, at the first call; empty with *why where it cannot be.
    static QString MySql8Folder(QString* why)
    {
        if (!s_mySql8) {
            s_mySql8 = testsupport::MakeServer(Kind::MySql97);
            if (!s_mySql8->Start(&s_mySql8Why) || !s_mySql8->Exec(kSchema, &s_mySql8Why) || !s_mySql8->StopClean(&s_mySql8Why))
                s_mySql8Why = QStringLiteral("MySQL 9.7.4 did not write the folder: ") + s_mySql8Why;
        }
        *why = s_mySql8Why;
        return s_mySql8Why.isEmpty() ? s_mySql8->DataDir() + QLatin1Char('/') : QString();
    }
    static void TearDownTestSuite() { s_mySql8.reset(); }

    inline static std::unique_ptr<testsupport::SqlServer> s_mySql8;
    inline static QString s_mySql8Why;
    inline static QString s_mariaDb;
    inline static QString s_asMySql5;
    inline static QString s_sourceTriggers;
    inline static bool s_ready = false;
    inline static QString s_why;
};

TEST_P(TriggerCounts, EveryTriggerAndViewIsCountedAndEachNotMadeIsNamedWithWhy)
{
    const Case c = GetParam();
    LUMIVAULT_REQUIRE_ROAD_CLIENT(c.road);
    EXPECT_EQ(s_sourceTriggers, QStringLiteral("tr_t,tr_u,tr_w"));
    QString why;
    QString folder = c.folder == Folder::MariaDb ? s_mariaDb : s_asMySql5;
    if (c.folder == Folder::MySql8) {
        // The folder is MySQL 9.7.4's as measured.
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();
        folder = MySql8Folder(&why);
        ASSERT_FALSE(folder.isEmpty()) << why.toStdString();
    }
    // A MySQL folder holds no trigger file to plant.
    QStringList triggers = kTriggers;
    if (c.folder == Folder::MySql8)
        triggers.removeOne(QStringLiteral("tr_gone"));
    const auto target = testsupport::MakeServer(c.road.target);
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();

    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::RecordingWindow window;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(folder, {QStringLiteral("cnt")});
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    MySqlInfo& db = *repair.m_listDatabases[0];
    // u is left unticked, as the tree leaves it out of the save.
    std::vector<std::unique_ptr<TableInformation>> ticked;
    for (auto& table : db.listTables)
        if (table->strName == QLatin1String("u"))
            db.arrUntickedTables.append(table->strName);
        else
            ticked.push_back(std::move(table));
    db.listTables = std::move(ticked);
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    theApp.m_strDestFolder = dest;
    if (c.road.Live()) {
        repair.m_listSelected = {&db};
        SaveSelectedIntoServer(repair, *target);
    } else {
        testsupport::SaveAllAsScripts(repair, dest);
        if (c.folder == Folder::MySql8 && c.road.target == Kind::MariaDb1011)
            ReplaceCollationForMariaDb(dest);
        testsupport::LoadScriptsWith(c.road.Client(), {target->Port(), QStringLiteral("loader"), QStringLiteral("pw")}, dest);
    }
    repair.m_hWndMain = nullptr;

    QStringList said;
    for (const auto& [name, reason] : db.listTriggersNotSaved)
        said << name + QStringLiteral(": ") + reason;
    for (const auto& [name, reason] : db.listViewsNotSaved)
        said << name + QStringLiteral(": ") + reason;
    for (const auto& table : db.listTables)
        said << table->arrSaveProblems;
    const std::string shown = (said + window.logs).join(QLatin1Char('\n')).toStdString();
    const QStringList triggersMade = target->Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'cnt'"))
                                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList viewsMade = target->Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'cnt'"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // Counted as the folder holds them, saved as the target holds them.
    EXPECT_EQ(db.nTriggersSaved + db.nTriggersNotSaved, triggers.size()) << shown;
    EXPECT_EQ(db.nTriggersSaved, triggersMade.size()) << shown;
    EXPECT_EQ(db.nViewsSaved + db.listViewsNotSaved.size(), kViews.size()) << shown;
    EXPECT_EQ(db.nViewsSaved, viewsMade.size()) << shown;
    for (const QString& object : triggers + kViews) {
        SCOPED_TRACE(object.toStdString());
        const auto notMade = std::find_if(std::begin(kNotMade), std::end(kNotMade), [&](const auto& n) { return object == QLatin1String(n.name); });
        EXPECT_EQ(triggersMade.contains(object) || viewsMade.contains(object), notMade == std::end(kNotMade)) << shown;
        if (notMade != std::end(kNotMade)) {
            const QString line = object + QStringLiteral(": ") + QLatin1String(notMade->why);
            EXPECT_TRUE(said.contains(line)) << shown;
        }
    }
    EXPECT_EQ(target->Query(QStringLiteral("INSERT INTO cnt.w VALUES (1); SELECT a FROM cnt.w")), QStringLiteral("4\n"));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return kFolderNames[int(info.param.folder)] + saveroads::RoadName(::testing::TestParamInfo<saveroads::Road>(info.param.road, info.index));
}

// A MariaDB folder's scripts are for MariaDB alone; a MySQL 5.x folder's for either kind; a MySQL
// 9.7.4 folder's into MariaDB after the collation step the help gives.
const Case kCases[] = {
    {Folder::MariaDb, {Kind::MariaDb1011, Load::Mariadb}},      {Folder::MariaDb, {Kind::MariaDb1011, Load::IntoTheServer}},
    {Folder::MariaDb, {Kind::MySql97, Load::IntoTheServer}},    {Folder::MySql5, {Kind::MySql97, Load::Mysql}},
    {Folder::MySql5, {Kind::MariaDb1011, Load::Mariadb}},       {Folder::MySql5, {Kind::MySql97, Load::IntoTheServer}},
    {Folder::MySql8, {Kind::MySql97, Load::Mysql}},             {Folder::MySql8, {Kind::MariaDb1011, Load::Mariadb}},
    {Folder::MySql8, {Kind::MariaDb1011, Load::IntoTheServer}}, {Folder::MySql8, {Kind::MySql97, Load::IntoTheServer}},
};

INSTANTIATE_TEST_SUITE_P(Roads, TriggerCounts, ::testing::ValuesIn(kCases), CaseName);

} // namespace
