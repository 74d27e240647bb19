// No reading of a data folder touches a running server's files, whatever leads to them: its own
// path, a link to one of its files, a file below a link to one of its database folders. Every way a
// reader asks (is the file readable, why not, the open itself, can the folder be read) gives the
// same answer, and the reason names the server and where its folder is. The server's folder is
// the one its process uses, told by identity: a server in a mount namespace of its own that names
// another folder's path guards its own folder, not the other.
#include "core/LumivaultApp.h"
#include "platform/DataFile.h"
#include "platform/Paths.h"
#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

MYSQL_SERVICE RunningMariaDb(const QString& dataFolder, platform::FileIdentity seen = {})
{
    MYSQL_SERVICE server;
    server.nKind = 1;
    server.bRunning = 1;
    server.nProcessId = 4242;
    server.strPort = QStringLiteral("3306");
    server.strDataFolder = dataFolder;
    server.nFolderDevice = seen.device;
    server.nFolderInode = seen.inode;
    return server;
}

} // namespace

TEST(RunningServerFiles, NoReadingTouchesThemWhateverLeadsThere)
{
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString live = work + QStringLiteral("/live");
    const QString stopped = work + QStringLiteral("/stopped");
    const QString copy = work + QStringLiteral("/copy");
    for (const QString& folder : {live, stopped})
        for (const char* file : {"/shop/t.ibd", "/shop/m.MYD"})
            ASSERT_TRUE(testsupport::WriteFile(folder + QLatin1String(file), "rows"));
    ASSERT_TRUE(testsupport::WriteFile(copy + QStringLiteral("/own/t.ibd"), "rows"));
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/old")));
    ASSERT_TRUE(QFile::link(live + QStringLiteral("/shop"), copy + QStringLiteral("/shop")));
    ASSERT_TRUE(QFile::link(live + QStringLiteral("/shop/t.ibd"), copy + QStringLiteral("/own/live.ibd")));
    ASSERT_TRUE(QFile::link(stopped + QStringLiteral("/shop"), copy + QStringLiteral("/stopped")));
    ASSERT_TRUE(QFile::link(stopped + QStringLiteral("/shop/t.ibd"), copy + QStringLiteral("/old/t.ibd")));

    const QString server = QStringLiteral("used by the MariaDB server with process id 4242 (port 3306), which runs from ");
    const QString usedBy = server + live;
    // A server in a container, its folder (live) mounted where the container sees "stopped".
    const QString usedFromNamespace = usedBy + QStringLiteral(" (%1 as its own mount namespace names it)").arg(stopped);
    const struct {
        const char* name;
        MYSQL_SERVICE running;
        QString path;
        bool folder;
        QString why;  // empty: it may be read
    } cases[] = {
        {"a file of its folder", RunningMariaDb(live), live + QStringLiteral("/shop/t.ibd"), false, QStringLiteral("it is ") + usedBy},
        {"a link to one of its files", RunningMariaDb(live), copy + QStringLiteral("/own/live.ibd"), false,
         QStringLiteral("it leads into %1/shop/t.ibd, ").arg(live) + usedBy},
        {"a file below a link to its database folder", RunningMariaDb(live), copy + QStringLiteral("/shop/m.MYD"), false,
         QStringLiteral("it leads into %1/shop/m.MYD, ").arg(live) + usedBy},
        {"a link to its database folder", RunningMariaDb(live), copy + QStringLiteral("/shop/"), true,
         QStringLiteral("it leads into %1/shop, ").arg(live) + usedBy},
        {"a file of the chosen folder", RunningMariaDb(live), copy + QStringLiteral("/own/t.ibd"), false, {}},
        {"a link into a stopped copy", RunningMariaDb(live), copy + QStringLiteral("/old/t.ibd"), false, {}},
        {"a link to a stopped copy's database folder", RunningMariaDb(live), copy + QStringLiteral("/stopped/"), true, {}},
        {"the server stopped", [&] { MYSQL_SERVICE s = RunningMariaDb(live); s.bRunning = 0; return s; }(),
         copy + QStringLiteral("/own/live.ibd"), false, {}},
        {"its own namespace names another folder: its own", RunningMariaDb(stopped, platform::IdentityOf(live)),
         copy + QStringLiteral("/shop/t.ibd"), false, QStringLiteral("it leads into %1/shop/t.ibd, ").arg(live) + usedFromNamespace},
        {"its own namespace names another folder: that one", RunningMariaDb(stopped, platform::IdentityOf(live)),
         copy + QStringLiteral("/old/t.ibd"), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_arrServices = {c.running};
        if (c.folder) {
            EXPECT_EQ(platform::WhyFolderUnreadable(c.path), c.why);
            continue;
        }
        EXPECT_EQ(platform::WhyUnreadable(c.path), c.why);
        EXPECT_EQ(platform::IsReadableFile(c.path), c.why.isEmpty());
        platform::DataFile file;
        EXPECT_EQ(file.Open(c.path), c.why.isEmpty());
    }
    theApp.m_arrServices.clear();
}
