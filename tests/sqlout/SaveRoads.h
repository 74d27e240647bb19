#pragma once
// The roads a folder's database is saved on into a private server of either kind: as scripts that
// the mariadb client or the mysql client of MySQL 9.7.4 loads, plain or with --binary-mode, or
// straight into the running server. A test parameterised over them:
//
//     class T : public ::testing::TestWithParam<saveroads::Road> { ... };
//     INSTANTIATE_TEST_SUITE_P(Roads, T, ::testing::ValuesIn(saveroads::EveryRoad()), saveroads::RoadName);

#include "tests/support/MySqlClient.h"
#include "tests/support/SqlServer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace saveroads {

enum class Load { Mariadb, MariadbBinaryMode, Mysql, MysqlBinaryMode, IntoTheServer };

struct Road {
    testsupport::SqlServer::Kind target;
    Load load;

    bool Live() const { return load == Load::IntoTheServer; }
    // The client that loads the scripts, and its further options.
    testsupport::ScriptClient Client() const
    {
        return load == Load::Mysql || load == Load::MysqlBinaryMode ? testsupport::ScriptClient::Mysql : testsupport::ScriptClient::Mariadb;
    }
    QStringList Options() const
    {
        return load == Load::MariadbBinaryMode || load == Load::MysqlBinaryMode ? QStringList{QStringLiteral("--binary-mode")} : QStringList{};
    }
};

// Every load into each kind of server.
inline std::vector<Road> EveryRoad()
{
    std::vector<Road> roads;
    for (const auto target : {testsupport::SqlServer::Kind::MariaDb1011, testsupport::SqlServer::Kind::MySql97})
        for (const Load load : {Load::Mariadb, Load::MariadbBinaryMode, Load::Mysql, Load::MysqlBinaryMode, Load::IntoTheServer})
            roads.push_back({target, load});
    return roads;
}

// "IntoMariaDb1011ByMysqlBinaryMode", "IntoMySql97Live".
inline std::string RoadName(const ::testing::TestParamInfo<Road>& info)
{
    const char* load[] = {"ByMariadb", "ByMariadbBinaryMode", "ByMysql", "ByMysqlBinaryMode", "Live"};
    return "Into" + testsupport::SqlServer::KindTag(info.param.target).toStdString() + load[int(info.param.load)];
}

} // namespace saveroads

// Skips the test where the road's client is not installed, or is the mysql client of another MySQL
// than the one measured (how it reads a script is what that one was measured to do).
#define LUMIVAULT_REQUIRE_ROAD_CLIENT(road)                                                                            \
    do {                                                                                                               \
        QString whyClient_;                                                                                            \
        if (!(road).Live() && !testsupport::ScriptClientAvailable((road).Client(), &whyClient_))                       \
            GTEST_SKIP() << whyClient_.toStdString();                                                                  \
        if (!(road).Live() && (road).Client() == testsupport::ScriptClient::Mysql)                                     \
            LUMIVAULT_REQUIRE_MEASURED_MYSQL();                                                                        \
    } while (0)
