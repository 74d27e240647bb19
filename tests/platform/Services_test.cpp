// The servers of this machine: option files read by sections and lines, services described in the
// registry store, and server processes found with their port and data folder.
#include "platform/Registry.h"
#include "platform/Services.h"
#include "tests/support/FileRights.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"

#include <QDir>

#include <QFile>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using platform::LocalServer;

namespace {

const LocalServer* ByPort(const QList<LocalServer>& servers, quint16 port)
{
    for (const LocalServer& s : servers)
        if (s.port == QString::number(port))
            return &s;
    return nullptr;
}

} // namespace

TEST(ServerOptionFile, SectionsIncludesCommentsAndWholePorts)
{
    const QString dir = testsupport::FreshWorkFolder();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/my.cnf",
                                       "# port=1111\n[client]\nport=2222\n[mysqld]\nport = 3307 # old\ndatadir=/var/lib/old\n"
                                       "!include extra.cnf\n!includedir conf.d\n[mysqldump]\nport=4444\n"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/extra.cnf", "[server]\n; datadir=/nowhere\ndatadir=\"/srv/my data\"\n"));
    // Files of the folder in name order; the last setting wins; a mariadb section counts.
    ASSERT_TRUE(testsupport::WriteFile(dir + "/conf.d/50-server.cnf", "[mariadb]\nport=33061\nsocket=/run/m.sock\n"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/conf.d/60-client.cnf", "[client-mariadb]\nport=5555\n"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/conf.d/70-bad.cnf", "[mysqld]\nport=99999\n!include 70-bad.cnf\n"));
    const platform::ServerOptions options = platform::ReadServerOptionFile(dir + "/my.cnf");
    // 99999 is no port: it leaves none rather than a cut one.
    EXPECT_EQ(options.port, QString());
    EXPECT_EQ(options.dataFolder, "/srv/my data");
    EXPECT_EQ(options.socket, "/run/m.sock");

    QFile::remove(dir + "/conf.d/70-bad.cnf");
    EXPECT_EQ(platform::ReadServerOptionFile(dir + "/my.cnf").port, "33061");
    // Nothing carries over from one file to the next.
    ASSERT_TRUE(testsupport::WriteFile(dir + "/empty.cnf", "[mysqld]\n"));
    const platform::ServerOptions none = platform::ReadServerOptionFile(dir + "/empty.cnf");
    EXPECT_TRUE(none.port.isEmpty() && none.dataFolder.isEmpty());
}

TEST(LocalServers, RegistryServicesAndProcessesGiveTheirPortAndDataFolder)
{
    const QString dir = testsupport::FreshWorkFolder();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/my.ini", "[mysqld]\nport=33065\ndatadir=" + dir.toUtf8() + "/data57\n"));
    const QString key = "SYSTEM\\CurrentControlSet\\Services\\MySQL57test";
    ASSERT_TRUE(platform::Registry::SetString(platform::Hive::LocalMachine, key, "ImagePath",
                                              "\"/opt/my sql/bin/mysqld\" --defaults-file=\"" + dir + "/my.ini\" MySQL57test"));
    ASSERT_TRUE(platform::Registry::SetString(platform::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Spooler",
                                              "ImagePath", "/usr/bin/spoolsv"));
    const QList<LocalServer> described = platform::Services::FromRegistry();
    platform::Registry::DeleteKey(platform::Hive::LocalMachine, key);
    platform::Registry::DeleteKey(platform::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Spooler");
    ASSERT_EQ(described.size(), 1);
    EXPECT_EQ(described[0].name, "MySQL57test");
    EXPECT_EQ(described[0].port, "33065");
    EXPECT_EQ(described[0].dataFolder, dir + "/data57");
    EXPECT_FALSE(described[0].mariaDb);

    // A process whose option file gives port and data folder, and a unit of the same server.
    ASSERT_TRUE(testsupport::WriteFile(dir + "/proc/4242/cmdline", QByteArray("/usr/sbin/mariadbd") + '\0' + "--defaults-file=" + dir.toUtf8() + "/my.ini" + '\0'));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/proc/self/cmdline", "/usr/sbin/mariadbd"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/units/mariadb.service", "[Service]\n"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/units/mariadb@.service", "[Service]\n"));
    // The aliases a distribution links to its one unit are that unit, not servers of their own.
    for (const char* alias : {"/units/mysql.service", "/units/mysqld.service"})
        ASSERT_TRUE(QFile::link(dir + "/units/mariadb.service", dir + alias));
    const QList<LocalServer> local = platform::Services::FromThisMachine(dir + "/proc", {dir + "/units"}, {dir + "/my.ini"});
    ASSERT_EQ(local.size(), 1);
    EXPECT_TRUE(local[0].running && local[0].mariaDb);
    EXPECT_EQ(local[0].port, "33065");
    EXPECT_EQ(local[0].dataFolder, dir + "/data57");
    const QList<LocalServer> stopped = platform::Services::FromThisMachine(dir + "/no-proc", {dir + "/units"}, {dir + "/my.ini"});
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0].name, "mariadb.service");
    EXPECT_TRUE(stopped[0].mariaDb && !stopped[0].running);

    // The registry's service runs when a server process listens on its port.
    EXPECT_FALSE(described[0].running);
    const QList<LocalServer> all = platform::Services::Merge(described, local);
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all[0].running);
    EXPECT_FALSE(platform::Services::Merge(described, {}).first().running);
}

TEST(LocalServers, ARunningMariaDbIsFoundWithItsPortAndDataFolder)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    const QList<LocalServer> found = platform::Services::FromThisMachine();
    const LocalServer* mine = ByPort(found, server.Port());
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->running);
    EXPECT_TRUE(mine->mariaDb);
    EXPECT_EQ(QDir(mine->dataFolder).canonicalPath(), QDir(server.DataDir()).canonicalPath());
    EXPECT_EQ(mine->socket, server.Socket());
}

TEST(ServerAddress, HostPortAndSocketAsTheUserTypesThem)
{
    const struct {
        const char* typed;
        bool valid;
        const char* host;
        quint16 port;
        const char* socket;
        bool thisMachineOnly;
    } cases[] = {
        {"localhost", true, "localhost", 0, "", true},
        {" 127.0.0.1 ", true, "127.0.0.1", 0, "", true},
        {"127.0.0.1:33091", true, "127.0.0.1", 33091, "", false},
        {"db.example.com", true, "db.example.com", 0, "", false},
        {"db.example.com:3307", true, "db.example.com", 3307, "", false},
        {"::1", true, "::1", 0, "", true},
        {"[::1]:3307", true, "::1", 3307, "", false},
        {"/run/mysqld/mysqld.sock", true, "localhost", 0, "/run/mysqld/mysqld.sock", false},
        {"", false, "", 0, "", false},
        {"host:", false, "", 0, "", false},
        {"host:0", false, "", 0, "", false},
        {"host:65536", false, "", 0, "", false},
        {"host:33a", false, "", 0, "", false},
        {":3306", false, "", 0, "", false},
        {"[::1", false, "", 0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const platform::ServerAddress a = platform::ParseServerAddress(QString::fromLatin1(c.typed));
        EXPECT_EQ(a.valid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(a.host, QLatin1String(c.host));
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.socket, QLatin1String(c.socket));
        EXPECT_EQ(a.IsThisMachineOnly(), c.thisMachineOnly);
    }
}

TEST(LocalServers, AServerAnswersWhenItListensOnItsPortOrHasItsSocket)
{
    const QString dir = testsupport::FreshWorkFolder();
    // Port 3306 (0CEA) listening (0A) over IPv6; 3307 (0CEB) only in an open connection (01).
    ASSERT_TRUE(testsupport::WriteFile(dir + "/net/tcp", "  sl  local_address rem_address   st\n"
                                                         "   0: 0100007F:0CEB 0100007F:9C40 01 00000000:00000000\n"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/net/tcp6", "  sl  local_address rem_address   st\n"
                                                          "   0: 00000000000000000000000000000000:0CEA 00000000000000000000000000000000:0000 0A 0\n"));
    EXPECT_TRUE(platform::Services::Answers("3306", {}, dir));
    EXPECT_FALSE(platform::Services::Answers("3307", {}, dir));
    EXPECT_FALSE(platform::Services::Answers("", {}, dir));
    // A socket is asked for by its file: a plain file there is no server.
    EXPECT_FALSE(platform::Services::Answers("3306", dir + "/net/tcp", dir));
    EXPECT_FALSE(platform::Services::Answers("3306", dir + "/no.sock", dir));

    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    EXPECT_TRUE(platform::Services::Answers(QString::number(server.Port()), {}));
    EXPECT_TRUE(platform::Services::Answers({}, server.Socket()));
}

// A running server's data folder is known from its process even when no option file names it:
// the folder it has moved into, else the one its command line names (a relative one from where
// it started), else the one it is built to use. A server in a mount namespace of its own (a
// container's) names its folders as they lie in there: each name is followed from here through
// the process's own working and root folders, never looked up by its text on this side.
TEST(LocalServers, ARunningServersDataFolderIsKnownWhenNoOptionFileNamesIt)
{
    const QString dir = testsupport::FreshWorkFolder();
    const QString data = dir + "/srv/data";
    ASSERT_TRUE(QDir().mkpath(data + "/mysql"));
    // What a container's server sees as / and as its working folder, reached from here.
    const QString root = dir + "/root";
    ASSERT_TRUE(QDir().mkpath(root + "/var/lib/mysql/mysql"));
    const QString compiledIn = QString::fromLatin1(platform::kCompiledInDataFolder);
    const struct {
        const char* name;
        QString workingFolder;
        QString workingFolderHere;
        QString rootHere;
        QString named;
        QString dataFolder;  // as the server names it
        QString here;        // how it is reached from here
    } cases[] = {
        {"moved into its data folder", data, {}, {}, {}, data, data},
        {"moved into it, another named", data, {}, {}, "/elsewhere", data, data},
        {"named, its working folder unseen", {}, {}, {}, "/srv/named", "/srv/named", "/srv/named"},
        {"named relative, not moved yet", dir + "/srv", {}, {}, "data", data, data},
        {"named relative with ./, not moved yet", dir + "/srv", {}, {}, "./data", data, dir + "/srv/./data"},
        {"named relative, moved into it", data, {}, {}, "data", data, data},
        {"named nowhere, its working folder unseen", {}, {}, {}, {}, compiledIn, compiledIn},
        {"named nowhere, not moved yet", "/", {}, {}, {}, compiledIn, compiledIn},
        {"named relative, its working folder unseen", {}, {}, {}, "data", {}, {}},
        {"own namespace, moved into its folder", "/var/lib/mysql", data, root, {}, "/var/lib/mysql", data},
        {"own namespace, named on its command line", "/", root, root, "/var/lib/mysql", "/var/lib/mysql", root + "/var/lib/mysql"},
        {"own namespace, named nowhere", "/", root, root, {}, compiledIn, root + compiledIn},
        {"own namespace, named relative", "/srv", dir + "/srv", root, "data", "/srv/data", dir + "/srv/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ServerProcess process{4242, {"/usr/sbin/mariadbd"}, c.workingFolder, c.workingFolderHere, c.rootHere};
        const platform::RunningDataFolder found = platform::RunningServerDataFolder(process, c.named);
        EXPECT_EQ(found.named, c.dataFolder);
        EXPECT_EQ(found.here, c.here);
    }
}

// A server in a mount namespace of its own reads its option files in its own tree: the folder
// they name, there, is the one it uses, whatever folder of that name lies on this side.
TEST(LocalServers, AContainersServerIsPlacedByItsOwnTree)
{
    const QString dir = testsupport::FreshWorkFolder();
    const QString root = dir + "/root";
    ASSERT_TRUE(testsupport::WriteFile(root + "/etc/mysql/my.cnf", "[mysqld]\nport=3310\n!include /etc/mysql/extra.cnf\n"));
    ASSERT_TRUE(testsupport::WriteFile(root + "/etc/mysql/extra.cnf", "[mariadbd]\ndatadir=/srv/db\n"));
    ASSERT_TRUE(QDir().mkpath(root + "/srv/db/mysql"));
    const QList<platform::ServerProcess> processes = {{99, {"/usr/sbin/mariadbd"}, "/", root, root}};
    platform::Services::SetProcessSource([&] { return processes; });
    const QList<LocalServer> found = platform::Services::FromThisMachine("/nowhere", {}, {"/etc/mysql/my.cnf"});
    platform::Services::SetProcessSource(nullptr);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].port, "3310");
    EXPECT_EQ(found[0].dataFolder, "/srv/db");
    EXPECT_EQ(found[0].optionFile, "/etc/mysql/my.cnf");
    EXPECT_EQ(found[0].dataFolderIdentity, platform::IdentityOf(root + "/srv/db"));
    EXPECT_NE(found[0].dataFolderIdentity, platform::IdentityOf("/"));
}

// A unit is the server that runs from the unit's data folder: a server of another folder on the
// unit's port leaves the unit listed, stopped; the unit's own running server takes its place.
TEST(LocalServers, AUnitIsItsOwnServerWhateverElseListensOnItsPort)
{
    const QString dir = testsupport::FreshWorkFolder();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/my.cnf", "[mysqld]\n#datadir = /var/lib/mysql\n[client-server]\nsocket = /run/m.sock\n"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/units/mariadb.service", "[Service]\n"));
    const QString other = dir + "/other";
    ASSERT_TRUE(QDir().mkpath(other + "/mysql"));
    const QString compiledIn = QString::fromLatin1(platform::kCompiledInDataFolder);
    const struct {
        const char* name;
        QList<platform::ServerProcess> processes;
        QStringList listed;  // name, running, data folder
    } cases[] = {
        {"nothing runs", {}, {"mariadb.service no " + compiledIn}},
        {"another server on port 3306", {{77, {"/usr/sbin/mariadbd", "--port=3306"}, other}},
         {"mariadbd 77 yes " + other, "mariadb.service no " + compiledIn}},
        {"the unit's own server, its working folder unseen", {{88, {"/usr/sbin/mariadbd"}, {}}},
         {"mariadbd 88 yes " + compiledIn}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Services::SetProcessSource([&c] { return c.processes; });
        const QList<LocalServer> found = platform::Services::FromThisMachine("/nowhere", {dir + "/units"}, {dir + "/my.cnf"});
        platform::Services::SetProcessSource(nullptr);
        QStringList listed;
        for (const LocalServer& s : found)
            listed << s.name + (s.running ? " yes " : " no ") + s.dataFolder;
        EXPECT_EQ(listed, c.listed);
        for (const LocalServer& s : found) {
            EXPECT_EQ(s.pid, s.running ? s.name.section(' ', 1).toLongLong() : 0);
            EXPECT_EQ(s.socket, "/run/m.sock");  // [client-server] is read by the server too
        }
    }
}

// A server program is mysqld or mariadbd, also under a name with a dash after it (a debug build, a
// version); the scripts and tools named alike are not servers.
TEST(LocalServers, ServerProgramsByTheirNames)
{
    const struct {
        const char* program;
        bool server;
    } cases[] = {
        {"/usr/sbin/mariadbd", true},           {"mysqld", true},
        {"/opt/mysql/bin/mysqld-debug", true},  {"/usr/local/bin/mariadbd-11.4", true},
        {"C:\\MySQL\\bin\\mysqld.exe", true},   {"MYSQLD-NT.EXE", true},
        {"/usr/bin/mysqld_safe", false},        {"mysqld_multi", false},
        {"/usr/bin/mariadb", false},            {"mysqldump", false},
        {"/usr/sbin/mariadbd.sh", false},       {"/opt/mysqld/bin/server", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::IsServerProgram(QString::fromLatin1(c.program)), c.server) << c.program;
}

// A server process is known by the name it was started under or, when that is another program's (a
// wrapper's, a link's), by the program file it runs, even one replaced since it started; its kind
// is its program file's (mysqld as a link to mariadbd runs MariaDB).
TEST(LocalServers, AServerProcessIsKnownByItsProgramFileWhateverNameItWasStartedUnder)
{
    const QString dir = testsupport::FreshWorkFolder();
    const struct {
        qint64 pid;
        const char* startedAs;
        const char* program;
    } processes[] = {
        {4301, "/usr/sbin/mariadbd", "/usr/sbin/mariadbd"},
        {4302, "/opt/mysql/bin/mysqld-debug", "/opt/mysql/bin/mysqld-debug"},
        {4303, "db-engine", "/usr/sbin/mariadbd"},
        {4304, "db-engine", "/usr/sbin/mysqld (deleted)"},
        {4305, "/usr/bin/mysqld_safe", "/usr/bin/bash"},
        {4306, "mariadb", "/usr/bin/mariadb"},
        {4307, "/usr/sbin/mysqld", "/usr/sbin/mariadbd"},
    };
    for (const auto& p : processes) {
        const QString proc = dir + QStringLiteral("/proc/%1").arg(p.pid);
        ASSERT_TRUE(testsupport::WriteFile(proc + "/cmdline", QByteArray(p.startedAs) + '\0' + "--port=" + QByteArray::number(p.pid) + '\0'));
        ASSERT_TRUE(QFile::link(QString::fromLatin1(p.program), proc + "/exe"));
    }
    QStringList listed;
    for (const LocalServer& s : platform::Services::FromThisMachine(dir + "/proc", {}, {dir + "/none.cnf"}))
        listed << s.name + (s.mariaDb ? " MariaDB " : " MySQL ") + s.port;
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"mariadbd 4301 MariaDB 4301", "mariadbd 4303 MariaDB 4303", "mysqld 4304 MySQL 4304",
                                   "mysqld 4307 MariaDB 4307", "mysqld-debug 4302 MySQL 4302"}));
}

// The folders a server keeps InnoDB's shared files in, when its options put them outside its data
// folder, are read from its option files and command line as its data folder is, and placed as it
// is: an absolute one in the server's own tree, a relative one below its data folder.
TEST(LocalServers, AServersOtherFoldersArePlacedAsItsDataFolderIs)
{
    const QString dir = testsupport::FreshWorkFolder();
    const QString root = dir + "/root";  // a container's tree, from here
    ASSERT_TRUE(testsupport::WriteFile(root + "/etc/mysql/my.cnf",
                                       "[mysqld]\ndatadir=/srv/db\ninnodb_data_home_dir = /srv/ibhome\ninnodb_undo_directory=undo\n"
                                       "innodb_log_group_home_dir=/srv/old-logs\n"
                                       "innodb_data_file_path = ibdata1:12M;/srv/more/ibdata2:10M:autoextend;/dev/sdb:10Gnewraw\n"));
    for (const char* folder : {"/srv/db/mysql", "/srv/db/undo", "/srv/ibhome", "/srv/logs", "/srv/more"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(folder)));

    const platform::ServerOptions options = platform::ReadServerOptionFile(root + "/etc/mysql/my.cnf", root);
    EXPECT_EQ(platform::OtherServerFolders(options), (QStringList{"/srv/ibhome", "undo", "/srv/old-logs", "/srv/more"}));
    platform::ServerOptions homeless;
    homeless.innodbDataFiles = "ibdata1:12M;../ib/ibdata2:1G";
    EXPECT_EQ(platform::OtherServerFolders(homeless), (QStringList{".", "../ib"}));

    // The command line wins over the option file, as it does for the data folder.
    const QList<platform::ServerProcess> processes = {
        {99, {"/usr/sbin/mariadbd", "--innodb-log-group-home-dir=/srv/logs"}, "/srv/db", root + "/srv/db", root}};
    platform::Services::SetProcessSource([&] { return processes; });
    const QList<LocalServer> found = platform::Services::FromThisMachine("/nowhere", {}, {"/etc/mysql/my.cnf"});
    platform::Services::SetProcessSource(nullptr);
    ASSERT_EQ(found.size(), 1);
    QStringList placed;
    for (const platform::ServerFolder& folder : found[0].otherFolders) {
        placed << folder.named + " " + folder.here;
        EXPECT_EQ(folder.identity, platform::IdentityOf(folder.here)) << folder.here.toStdString();
        EXPECT_TRUE(folder.identity.Known()) << folder.here.toStdString();
    }
    EXPECT_EQ(placed, (QStringList{"/srv/ibhome " + root + "/srv/ibhome", "/srv/db/undo " + root + "/srv/db/undo",
                                   "/srv/logs " + root + "/srv/logs", "/srv/more " + root + "/srv/more"}));
}

// A server takes an option's name in several forms and reads its options from several files and
// groups: each form and each file the server reads names the InnoDB home folder as the plain one
// does, the command line winning; a name that could be another option's, a group the server does
// not read and the files --defaults-file or --no-defaults leave out give nothing.
TEST(LocalServers, OptionsAreTakenInEveryFormAndFileTheServerReads)
{
    const QString dir = testsupport::FreshWorkFolder();
    const struct {
        const char* name;
        QStringList arguments;  // after the program
        const char* file;       // written below the process's root
        const char* text;
        QByteArray environment;
        QStringList folders;  // the other folders found, as named
    } cases[] = {
        {"plain", {"--innodb-data-home-dir=/srv/b"}, nullptr, nullptr, {}, {"/srv/b"}},
        {"loose-", {"--loose-innodb-data-home-dir=/srv/b"}, nullptr, nullptr, {}, {"/srv/b"}},
        {"abbreviated", {"--innodb-data-home=/srv/b"}, nullptr, nullptr, {}, {"/srv/b"}},
        {"underscores, value apart", {"--loose_innodb_undo_dir", "/srv/u"}, nullptr, nullptr, {}, {"/srv/u"}},
        {"abbreviation of two options", {"--innodb-data=/srv/b"}, nullptr, nullptr, {}, {}},
        {"another option's whole name", {"--innodb-log-file-size=/srv/b"}, nullptr, nullptr, {}, {}},
        {"[galera] of /etc/my.cnf", {}, "/etc/my.cnf", "[galera]\ninnodb_data_home_dir=/srv/b\n", {}, {"/srv/b"}},
        {"a version's group", {}, "/etc/mysql/my.cnf", "[mariadb-10.11]\nloose-innodb-log-group-home=/srv/l\n", {}, {"/srv/l"}},
        {"a group suffix", {"--defaults-group-suffix=.east"}, "/etc/mysql/my.cnf", "[mysqld.east]\ninnodb_data_home_dir=/srv/b\n", {}, {"/srv/b"}},
        {"a client's group", {}, "/etc/mysql/my.cnf", "[client]\ninnodb_data_home_dir=/srv/b\n", {}, {}},
        {"--defaults-extra-file", {"--defaults-extra-file=/srv/extra.cnf"}, "/srv/extra.cnf", "[mysqld]\ninnodb-data-home-dir=/srv/b\n", {}, {"/srv/b"}},
        {"~/.my.cnf", {}, "/home/db/.my.cnf", "[server]\ninnodb_data_home_dir=/srv/b\n", QByteArray("USER=db\0HOME=/home/db\0", 22), {"/srv/b"}},
        {"MYSQL_HOME's my.cnf", {}, "/opt/db/my.cnf", "[mysqld]\ninnodb_data_home_dir=/srv/b\n", QByteArray("MYSQL_HOME=/opt/db\0", 19), {"/srv/b"}},
        {"--defaults-file reads it alone", {"--defaults-file=/srv/only.cnf"}, "/etc/my.cnf", "[mysqld]\ninnodb_data_home_dir=/srv/b\n", {}, {}},
        {"--no-defaults", {"--no-defaults"}, "/etc/my.cnf", "[mysqld]\ninnodb_data_home_dir=/srv/b\n", {}, {}},
        {"the command line wins", {"--innodb-data-home=/srv/c"}, "/etc/my.cnf", "[mysqld]\ninnodb_data_home_dir=/srv/b\n", {}, {"/srv/c"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = dir + QStringLiteral("/root%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(root + "/srv/db"));
        if (c.file) {
            ASSERT_TRUE(testsupport::WriteFile(root + QLatin1String(c.file), c.text));
        }
        const QList<platform::ServerProcess> processes = {
            {99, QStringList{"/usr/sbin/mariadbd"} + c.arguments, "/srv/db", root + "/srv/db", root, {}, c.environment}};
        platform::Services::SetProcessSource([&] { return processes; });
        const QList<LocalServer> found = platform::Services::FromThisMachine("/nowhere", {});
        platform::Services::SetProcessSource(nullptr);
        ASSERT_EQ(found.size(), 1);
        QStringList folders;
        for (const platform::ServerFolder& folder : found[0].otherFolders)
            folders << folder.named;
        EXPECT_EQ(folders, c.folders);
    }
}

// A server whose option file only its own user may read (mode 600 and another user's) and whose
// working folder this user may not see has a data folder that is not known: that file may name any
// folder, so the one the server is built to use is not taken for it. The file read, its folder is
// the one it names; with no file named, the built-in one.
TEST(LocalServers, ADataFolderNamedInAnOptionFileThisUserMayNotReadIsNotKnown)
{
    const QString dir = testsupport::FreshWorkFolder();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/private.cnf", "[mysqld]\ndatadir=/srv/private\n"));
    const auto startedWith = [&](const QByteArray& options) {
        return testsupport::WriteFile(dir + "/proc/4401/cmdline", QByteArray("/usr/sbin/mariadbd") + '\0' + options + '\0');
    };
    ASSERT_TRUE(startedWith("--defaults-file=" + QFile::encodeName(dir) + "/private.cnf"));
    EXPECT_EQ(platform::Services::FromThisMachine(dir + "/proc", {}, {}).value(0).dataFolder, "/srv/private");
    ASSERT_TRUE(QFile::setPermissions(dir + "/private.cnf", {}));
    {
        LUMIVAULT_DROP_FILE_RIGHTS(rights);
        const LocalServer unread = platform::Services::FromThisMachine(dir + "/proc", {}, {}).value(0);
        EXPECT_TRUE(unread.running && unread.optionsUnread);
        EXPECT_EQ(unread.dataFolder, QString());
        EXPECT_FALSE(unread.dataFolderIdentity.Known());
    }
    ASSERT_TRUE(startedWith("--no-defaults"));
    EXPECT_EQ(platform::Services::FromThisMachine(dir + "/proc", {}, {}).value(0).dataFolder, QString::fromLatin1(platform::kCompiledInDataFolder));
}

// The environment of a server's process tells where it finds the option files of its home folders;
// that of any other program is none of this program's business and is never opened.
TEST(LocalServers, OnlyAServersOwnEnvironmentIsRead)
{
    const QString dir = testsupport::FreshWorkFolder();
    const struct {
        qint64 pid;
        const char* program;
    } processes[] = {{4501, "/usr/sbin/mariadbd"}, {4502, "/usr/bin/ssh-agent"}, {4503, "/usr/sbin/mysqld-debug"}};
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    QHash<int, qint64> watched;
    for (const auto& p : processes) {
        const QString proc = dir + QStringLiteral("/proc/%1").arg(p.pid);
        ASSERT_TRUE(testsupport::WriteFile(proc + "/cmdline", QByteArray(p.program) + '\0'));
        ASSERT_TRUE(testsupport::WriteFile(proc + "/environ", QByteArray("HOME=/home/someone") + '\0'));
        const int at = ::inotify_add_watch(watch, QFile::encodeName(proc + "/environ").constData(), IN_OPEN);
        ASSERT_GE(at, 0);
        watched.insert(at, p.pid);
    }
    EXPECT_EQ(platform::Services::ServerProcesses(dir + "/proc").size(), 2);
    QSet<qint64> opened;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n; at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<const inotify_event*>(events + at)->len)
            opened.insert(watched.value(reinterpret_cast<const inotify_event*>(events + at)->wd));
    ::close(watch);
    EXPECT_EQ(opened, (QSet<qint64>{4501, 4503}));
}
