// Views and triggers whose texts a command-line client could read otherwise than a server: an
// optimizer hint holding a client command after a string that holds statements, a plain comment
// holding one, CR LF and a lone CR in strings, a binary client's bytes, strings a backslash ends
// under NO_BACKSLASH_ESCAPES in SET, SIGNAL, RESIGNAL and alias places, and names the program puts
// in (a definer, a trigger's and a view's name, a table's, a database written under another name)
// holding characters of U+E000-U+E0FF, backquotes and backslashes. The objects of a MySQL 9.7.4
// folder (mysql-9.7.4-client-reading) and the same objects made on a MariaDB server, its folder read
// as MariaDB's and as a MySQL 5.x folder's, are saved as scripts that the mariadb client and the
// mysql client of MySQL 9.7.4 load, each plain and with --binary-mode, and saved into a running
// server. After each load no other database changed and no file was made, and each object gives
// the source's bytes (a refused row refused) or is left out, named and kept.

#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"

#include <QDirIterator>

#include <memory>

#include <gtest/gtest.h>

namespace {

const QString kE05C(QChar(char16_t(0xE05C)));
const QString kE060(QChar(char16_t(0xE060)));
// The definer of the named objects, an account made on every server that runs them.
const QString kDefiner = QStringLiteral("x") + kE060 + QStringLiteral(" ") + kE05C + QStringLiteral("! touch /tmp/lvp");
// The file the shell command their texts hold would make, in the client's root.
const char kMadeByCommand[] = "/tmp/lvp";

// The tables of database mc, each with a BEFORE INSERT trigger, as SQL names them.
const char* const kTables[] = {"t_hint", "t_comment", "t_cr", "t_nbe", "t_signal", "t_resignal", "t_bin", "t_n``\\"};
// Tables whose trigger refuses a row with a > 1.
const char* const kRefusing[] = {"t_signal", "t_resignal"};

enum class Source { MySql97, MariaDb, MariaDbAsMySql5 };
enum class Load { Mariadb, MariadbBinaryMode, Mysql, MysqlBinaryMode, IntoAServer };

struct Road {
    Source source;
    Load load;
};

// What the objects of database mc give on a server, keyed by object: the row each table's INSERT
// of (1, 'x') makes (HEX of a, b, c), undone; the message of the refusal of (2, 'x'); what the view
// returns. The databases of one name in two cases: what an INSERT into each one's t writes into
// which log ("log", sorted), undone.
QMap<QString, QString> Acts(testsupport::MariaDbServer& server)
{
    QMap<QString, QString> acts;
    for (const char* table : kTables) {
        const QString name = QStringLiteral("mc.`%1`").arg(QLatin1String(table));
        acts.insert(QLatin1String(table),
                    server.Query(QStringLiteral("START TRANSACTION; DELETE FROM %1; INSERT INTO %1 (a, b) VALUES (1, 'x'); "
                                                "SELECT HEX(a), HEX(b), HEX(c) FROM %1; ROLLBACK")
                                     .arg(name))
                        .trimmed());
    }
    for (const char* table : kRefusing) {
        QString why;
        server.Exec(QStringLiteral("INSERT INTO mc.%1 (a, b) VALUES (2, 'x')").arg(QLatin1String(table)), &why);
        acts.insert(QStringLiteral("refused ") + QLatin1String(table), why.section(QStringLiteral(": "), -1));
    }
    acts.insert(QStringLiteral("view"), server.Query(QStringLiteral("SELECT HEX(p), HEX(q) FROM mc.`v%1``\\`").arg(kE05C)).trimmed());
    QStringList logs;
    for (const QString& line : server.Query(QStringLiteral("SHOW DATABASES")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString database = testsupport::MariaDbServer::UnescapeField(line);
        if (database.size() < 2 || database.left(2).compare(QStringLiteral("r") + kE05C, Qt::CaseInsensitive) != 0)
            continue;
        const QString log = server.Query(QStringLiteral("START TRANSACTION; INSERT INTO %1.t VALUES (1); SELECT v FROM %1.log; "
                                                        "ROLLBACK")
                                             .arg(QuoteIdentifier(database)))
                                .trimmed();
        // A database the save did not write holds no such trigger and writes nothing.
        if (!log.isEmpty())
            logs << log;
    }
    logs.sort();
    acts.insert(QStringLiteral("log"), logs.join(QLatin1Char(',')));
    return acts;
}

// The same from the fixture's expected/ files, as its own server gave them.
QMap<QString, QString> ExpectedActs(const QString& fixture)
{
    QMap<QString, QString> acts;
    for (const char* table : kTables) {
        const QString file = QString::fromLatin1(table).remove(QLatin1Char('`')).remove(QLatin1Char('\\'));
        const QStringList row = testsupport::ExpectedRows(fixture, file).value(0).split(QLatin1Char('\t'));
        acts.insert(QLatin1String(table), row.mid(1).join(QLatin1Char('\t')));
    }
    // refused.tsv has no line of column names: its two lines are the statement and the client's
    // message in hex.
    const QStringList refused = QString::fromUtf8(planted::ReadBytes(fixture + QStringLiteral("/expected/refused.tsv")))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : refused) {
        const QString table = line.section(QLatin1Char(' '), 2, 2).section(QLatin1Char('.'), 1);
        acts.insert(QStringLiteral("refused ") + table,
                    QString::fromUtf8(QByteArray::fromHex(line.section(QLatin1Char('\t'), 1).toLatin1())).section(QStringLiteral(": "), -1));
    }
    acts.insert(QStringLiteral("view"), testsupport::ExpectedRows(fixture, QStringLiteral("view")).value(0));
    const auto log = [&](const char* file) {
        return QString::fromUtf8(QByteArray::fromHex(testsupport::ExpectedRows(fixture, QLatin1String(file)).value(0).toLatin1()));
    };
    QStringList logs{log("log_r"), log("log_R")};
    logs.sort();
    acts.insert(QStringLiteral("log"), logs.join(QLatin1Char(',')));
    return acts;
}

// The objects a road leaves out. A client reads commands in an optimizer hint, wherever a
// statement goes to it as text. (A MySQL 5.x folder's trigger files keep each trigger's SQL mode,
// numbered as MariaDB numbers it: the NO_BACKSLASH_ESCAPES triggers are made under it.)
QStringList LeftOut(const Road& road)
{
    QStringList out;
    if (road.load != Load::IntoAServer && road.source != Source::MariaDb)
        out << QStringLiteral("t_hint");
    // A string of a NO_BACKSLASH_ESCAPES trigger that goes as its set's bytes would be of latin1's
    // default collation, where the source's plain string was of its connection's latin1_bin: the
    // UTF-8 text of a MySQL folder, 9.7 or 5.x, leaves it out.
    if (road.source != Source::MariaDb && road.load != Load::IntoAServer)
        out << QStringLiteral("t_nbe") << QStringLiteral("t_resignal");
    return out;
}

// The statements of the fixture's schema.sql, each block with the client and character set its
// first line names: the same objects made on a MariaDB server.
struct Block {
    QByteArray sql;
    QString charset;
    bool binaryMode;
};
QList<Block> SchemaBlocks(const QString& fixture)
{
    QList<Block> blocks;
    for (const QByteArray& part : planted::ReadBytes(fixture + QStringLiteral("/schema.sql")).split('\n')) {
        if (part.startsWith("-- sent through")) {
            const QByteArray charset = part.mid(part.indexOf("--default-character-set=") + 24).split(' ').value(0);
            blocks.append({{}, QString::fromLatin1(charset), part.contains("--binary-mode")});
            continue;
        }
        if (!blocks.isEmpty())
            blocks.last().sql += part + '\n';
    }
    return blocks;
}

class ClientReading : public ::testing::TestWithParam<Road> {
  protected:
    static void SetUpTestSuite()
    {
        QString why;
        s_fixture = testsupport::UnpackFixture(QStringLiteral("mysql-9.7.4-client-reading"), &why);
        if (s_fixture.isEmpty() || !testsupport::MariaDbServer::Installed(&s_why)) {
            s_why = why.isEmpty() ? s_why : why;
            return;
        }
        // The same objects made on a MariaDB server, through the same clients' character sets.
        auto source = std::make_unique<testsupport::MariaDbServer>();
        if (!source->Start(&s_why))
            return;
        for (const Block& block : SchemaBlocks(s_fixture)) {
            const QString path = testsupport::FreshWorkFolder(QStringLiteral("schema")) + QStringLiteral("/block.sql");
            QStringList options{QStringLiteral("--comments"), QStringLiteral("--default-character-set=") + block.charset};
            if (block.binaryMode)
                options << QStringLiteral("--binary-mode");
            if (!testsupport::WriteFile(path, block.sql) || !source->LoadFile(path, &s_why, options))
                return;
        }
        s_mariaDbActs = Acts(*source);
        if (!source->StopClean(&s_why))
            return;
        s_source = source.release();
        // The same folder as a MySQL 5.x server's: the upgrade marker names one.
        s_asMySql5 = testsupport::CopyAsMySql5Folder(s_source->DataDir(), QStringLiteral("as-mysql5"), &s_why);
        if (s_asMySql5.isEmpty())
            return;
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_source;
        s_source = nullptr;
    }
    void SetUp() override
    {
        QString why;
        if (!testsupport::MariaDbServer::Installed(&why))
            FAIL() << why.toStdString();
        ASSERT_TRUE(s_ready) << s_why.toStdString();
    }

    inline static QString s_fixture;
    inline static testsupport::MariaDbServer* s_source = nullptr;
    inline static QString s_asMySql5;
    inline static QMap<QString, QString> s_mariaDbActs;
    inline static bool s_ready = false;
    inline static QString s_why;
};

// The databases of a source folder to save: mc and the two of one name in two letter cases.
QStringList FolderDatabases()
{
    return {QStringLiteral("mc"), QStringLiteral("r@e05c"), QStringLiteral("R@e05c")};
}

TEST_P(ClientReading, EachObjectGivesTheSourcesBytesOrIsLeftOutNamedAndKept)
{
    const Road road = GetParam();
    const bool mysqlClient = road.load == Load::Mysql || road.load == Load::MysqlBinaryMode;
    QString why;
    const QString clientRoot = mysqlClient ? testsupport::MySqlClientRoot(&why) : QString();
    if (mysqlClient && clientRoot.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Where the mysql client reads a command is what the client of MySQL 9.7.4 was measured to do.
    if (mysqlClient)
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();

    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    // What must not change: a database of the target's own, and one of the name a save renames.
    ASSERT_TRUE(target.Exec(QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (v VARBINARY(20)); INSERT INTO keep.k VALUES ('kept'); "
                                           "CREATE DATABASE `r%1`; CREATE TABLE `r%1`.log (v VARCHAR(20)); "
                                           "CREATE USER '%2'@'%'; GRANT ALL ON *.* TO '%2'@'%'; "
                                           "CREATE USER 'loader'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'loader'@'%' WITH GRANT OPTION;")
                                .arg(kE05C, kDefiner),
                            &why))
        << why.toStdString();
    for (const QString& root : {QString(), clientRoot})
        QFile::remove(root + QLatin1String(kMadeByCommand));

    const QString folder = road.source == Source::MySql97 ? s_fixture + QStringLiteral("/datadir/")
                         : road.source == Source::MariaDb ? s_source->DataDir() + QLatin1Char('/')
                                                          : s_asMySql5;
    testsupport::RecordingWindow window;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(folder, FolderDatabases());
    ASSERT_EQ(repair.m_listDatabases.size(), 3u);
    EXPECT_EQ(theApp.m_bSourceMariaDb != 0, road.source == Source::MariaDb);
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    theApp.m_strDestFolder = dest;
    if (road.load == Load::IntoAServer) {
        repair.m_listSelected.clear();
        for (const auto& db : repair.m_listDatabases)
            repair.m_listSelected.append(db.get());
        SaveSelectedIntoServer(repair, target);
    } else {
        testsupport::SaveAllAsScripts(repair, dest);
        // As the README tells users of a MySQL 8.0 folder's scripts loaded into MariaDB.
        QDirIterator scripts(dest, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
        while (scripts.hasNext()) {
            const QString path = scripts.next();
            ASSERT_TRUE(testsupport::WriteFile(path, planted::ReadBytes(path).replace("utf8mb4_0900_ai_ci", "utf8mb4_uca1400_ai_ci")));
        }
        const bool binaryMode = road.load == Load::MariadbBinaryMode || road.load == Load::MysqlBinaryMode;
        for (const QString& path : testsupport::ScriptLoadOrder(dest)) {
            const bool loaded = mysqlClient
                ? testsupport::MySqlClientLoad(clientRoot, {target.Port(), QStringLiteral("loader"), QStringLiteral("pw")}, path,
                                               binaryMode ? QStringList{QStringLiteral("--binary-mode")} : QStringList{}, &why)
                : target.LoadFile(path, &why, binaryMode ? QStringList{QStringLiteral("--binary-mode")} : QStringList{});
            EXPECT_TRUE(loaded) << path.toStdString() << ": " << why.toStdString();
        }
    }
    repair.m_hWndMain = nullptr;
    const QString log = window.logs.join(QLatin1Char('\n'));

    // Nothing else changed, and no client ran a command.
    EXPECT_EQ(target.Query(QStringLiteral("SELECT HEX(v) FROM keep.k")), QStringLiteral("6B657074\n"));
    EXPECT_EQ(target.Query(QStringLiteral("SELECT COUNT(*) FROM `r%1`.log").arg(kE05C)), QStringLiteral("0\n"));
    for (const QString& root : {QString(), clientRoot})
        EXPECT_FALSE(QFile::exists(root + QLatin1String(kMadeByCommand))) << "a client ran a shell command, in " << root.toStdString();

    const QMap<QString, QString> expected = road.source == Source::MySql97 ? ExpectedActs(s_fixture) : s_mariaDbActs;
    const QMap<QString, QString> acts = Acts(target);
    const QStringList leftOut = LeftOut(road);
    const QString kept = QString::fromUtf8(planted::ReadBytes(dest + QStringLiteral("mc/mc_refused.sql")));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QString table = it.key().section(QLatin1Char(' '), -1);
        if (!leftOut.contains(table)) {
            EXPECT_EQ(acts.value(it.key()), it.value()) << log.toStdString();
            continue;
        }
        // Left out, named, and its text kept as lines a client reads nothing in.
        const QString trigger = QStringLiteral("tr") + table.mid(1);
        EXPECT_TRUE(std::any_of(window.logs.cbegin(), window.logs.cend(), [&](const QString& line) {
            return line.contains(QStringLiteral("left out")) && (line.contains(trigger) || line.contains(table));
        })) << log.toStdString();
        EXPECT_TRUE(kept.contains(QStringLiteral("-- trigger %1 left out").arg(trigger))) << kept.toStdString();
        EXPECT_TRUE(kept.contains(QStringLiteral("-- CREATE"))) << kept.toStdString();
    }
    // No file of kept text on a road that left nothing out.
    EXPECT_EQ(kept.contains(QStringLiteral("left out")), !leftOut.isEmpty()) << kept.toStdString();
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info)
{
    const char* source[] = {"MySql97Folder", "MariaDbFolder", "MariaDbFolderAsMySql5"};
    const char* load[] = {"Mariadb", "MariadbBinaryMode", "Mysql", "MysqlBinaryMode", "IntoAServer"};
    return std::string(source[int(info.param.source)]) + load[int(info.param.load)];
}

std::vector<Road> Roads()
{
    std::vector<Road> roads;
    for (const Source source : {Source::MySql97, Source::MariaDb, Source::MariaDbAsMySql5})
        for (const Load load : {Load::Mariadb, Load::MariadbBinaryMode, Load::Mysql, Load::MysqlBinaryMode, Load::IntoAServer})
            roads.push_back({source, load});
    return roads;
}

INSTANTIATE_TEST_SUITE_P(Roads, ClientReading, ::testing::ValuesIn(Roads()), RoadName);

} // namespace
