// No reading of a data folder touches a running server's files, whatever leads to them: its own
// path, a link to one of its files, a file below a link to one of its database folders, another
// name of one (a hard link, a bind mount), the files of the other folders it keeps InnoDB's files
// in, the file its own link leads to. Every way a reader asks (is the file readable, why not, the
// open itself, can the folder be read) gives the same answer, and the reason names the server and
// where its folder is. The server's folder is the one its process uses, told by identity: a server
// in a mount namespace of its own that names another folder's path guards its own folder, not the
// other. What is judged is what each open reached, never what a name led to before. A process is
// also known by the files it holds open for writing and the write locks it holds, and a union mount
// by its layers.
#include "core/LumivaultApp.h"
#include "core/SaveWatch.h"
#include "platform/DataFile.h"
#include "platform/HeldFiles.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "tests/support/Fixtures.h"
#include "tests/support/HiddenProcesses.h"
#include "tests/support/LockingProcess.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <QThread>

#include <cstdio>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A running MariaDB server of dataFolder, as the process saw it (seen), keeping InnoDB's shared
// files in otherFolder too, when given.
MYSQL_SERVICE RunningMariaDb(const QString& dataFolder, platform::FileIdentity seen = {}, const QString& otherFolder = {})
{
    MYSQL_SERVICE server;
    server.nKind = 1;
    server.bRunning = 1;
    server.nProcessId = 4242;
    server.strPort = QStringLiteral("3306");
    server.strDataFolder = dataFolder;
    server.nFolderDevice = seen.device;
    server.nFolderInode = seen.inode;
    if (!otherFolder.isEmpty())
        server.arrOtherFolders = {{otherFolder, otherFolder, platform::IdentityOf(otherFolder)}};
    return server;
}

bool HardLink(const QString& target, const QString& path)
{
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// Every way a reader asks about path gives why: empty when it may be read.
void ExpectJudged(const QString& path, bool folder, const QString& why)
{
    if (folder) {
        EXPECT_EQ(platform::WhyFolderUnreadable(path), why);
        return;
    }
    EXPECT_EQ(platform::WhyUnreadable(path), why);
    EXPECT_EQ(platform::IsReadableFile(path), why.isEmpty());
    platform::DataFile file;
    EXPECT_EQ(file.Open(path), why.isEmpty());
}

const QString kUsedBy = QStringLiteral("used by the MariaDB server with process id 4242 (port 3306), which runs from ");

} // namespace

TEST(RunningServerFiles, NoReadingTouchesThemWhateverLeadsThere)
{
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString live = work + QStringLiteral("/live");
    const QString stopped = work + QStringLiteral("/stopped");
    const QString copy = work + QStringLiteral("/copy");
    // Where the server keeps ibdata1 (innodb_data_home_dir), and where a table's data lies that its
    // own link leads to (DATA DIRECTORY).
    const QString home = work + QStringLiteral("/ibhome");
    const QString elsewhere = work + QStringLiteral("/elsewhere");
    for (const QString& folder : {live, stopped})
        for (const char* file : {"/shop/t.ibd", "/shop/m.MYD"})
            ASSERT_TRUE(testsupport::WriteFile(folder + QLatin1String(file), "rows"));
    ASSERT_TRUE(testsupport::WriteFile(home + QStringLiteral("/ibdata1"), "rows"));
    ASSERT_TRUE(testsupport::WriteFile(elsewhere + QStringLiteral("/x.MYD"), "rows"));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/x.MYD"), live + QStringLiteral("/shop/x.MYD")));
    ASSERT_TRUE(testsupport::WriteFile(copy + QStringLiteral("/own/t.ibd"), "rows"));
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/old")));
    ASSERT_TRUE(QFile::link(live + QStringLiteral("/shop"), copy + QStringLiteral("/shop")));
    ASSERT_TRUE(QFile::link(live + QStringLiteral("/shop/t.ibd"), copy + QStringLiteral("/own/live.ibd")));
    ASSERT_TRUE(QFile::link(stopped + QStringLiteral("/shop"), copy + QStringLiteral("/stopped")));
    ASSERT_TRUE(QFile::link(stopped + QStringLiteral("/shop/t.ibd"), copy + QStringLiteral("/old/t.ibd")));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/ibdata1"), copy + QStringLiteral("/own/ibdata1")));
    ASSERT_TRUE(HardLink(home + QStringLiteral("/ibdata1"), copy + QStringLiteral("/own/ibdata2")));
    ASSERT_TRUE(QFile::link(home, copy + QStringLiteral("/home")));
    ASSERT_TRUE(HardLink(live + QStringLiteral("/shop/m.MYD"), copy + QStringLiteral("/own/m.MYD")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/x.MYD"), copy + QStringLiteral("/own/x.MYD")));

    const QString usedBy = kUsedBy + live;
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
        {"another name of one of its files", RunningMariaDb(live), copy + QStringLiteral("/own/m.MYD"), false,
         QStringLiteral("it is another name of %1/shop/m.MYD, ").arg(live) + usedBy},
        {"a link to the file its own link leads to", RunningMariaDb(live), copy + QStringLiteral("/own/x.MYD"), false,
         QStringLiteral("it is another name of %1/shop/x.MYD, ").arg(live) + usedBy},
        {"a link to a file of its InnoDB home", RunningMariaDb(live, {}, home), copy + QStringLiteral("/own/ibdata1"), false,
         QStringLiteral("it leads into %1/ibdata1, ").arg(home) + usedBy},
        {"another name of a file of its InnoDB home", RunningMariaDb(live, {}, home), copy + QStringLiteral("/own/ibdata2"), false,
         QStringLiteral("it is another name of %1/ibdata1, ").arg(home) + usedBy},
        {"a link to its InnoDB home", RunningMariaDb(live, {}, home), copy + QStringLiteral("/home/"), true,
         QStringLiteral("it leads into %1, ").arg(home) + usedBy},
        {"its InnoDB home's file with no such folder of its own", RunningMariaDb(live), copy + QStringLiteral("/own/ibdata1"), false, {}},
        {"a file of the chosen folder", RunningMariaDb(live, {}, home), copy + QStringLiteral("/own/t.ibd"), false, {}},
        {"a link into a stopped copy", RunningMariaDb(live, {}, home), copy + QStringLiteral("/old/t.ibd"), false, {}},
        {"a link to a stopped copy's database folder", RunningMariaDb(live), copy + QStringLiteral("/stopped/"), true, {}},
        {"the server stopped", [&] { MYSQL_SERVICE s = RunningMariaDb(live, {}, home); s.bRunning = 0; return s; }(),
         copy + QStringLiteral("/own/ibdata1"), false, {}},
        {"its own namespace names another folder: its own", RunningMariaDb(stopped, platform::IdentityOf(live)),
         copy + QStringLiteral("/shop/t.ibd"), false, QStringLiteral("it leads into %1/shop/t.ibd, ").arg(live) + usedFromNamespace},
        {"its own namespace names another folder: that one", RunningMariaDb(stopped, platform::IdentityOf(live)),
         copy + QStringLiteral("/old/t.ibd"), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_arrServices = {c.running};
        ExpectJudged(c.path, c.folder, c.why);
    }
    theApp.m_arrServices.clear();
}

// A database-folder link of the chosen folder swapped while a job reads (a new link renamed over
// it, leading into the running server's folder): each open judges where the link leads then, so
// the files opened after the swap are refused and those before it were the copy's.
TEST(RunningServerFiles, ALinkSwappedDuringAJobIsJudgedByWhereItLeadsAtEachOpen)
{
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString live = work + QStringLiteral("/live");
    const QString stopped = work + QStringLiteral("/stopped");
    for (const QString& folder : {live, stopped})
        ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("/shop/t.ibd"), "rows"));
    const QString link = work + QStringLiteral("/copy/shop");
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/copy")));
    ASSERT_TRUE(QFile::link(stopped + QStringLiteral("/shop"), link));
    const auto swapTo = [&](const QString& target) {
        const QString next = link + QStringLiteral(".next");
        return QFile::link(target, next) && std::rename(QFile::encodeName(next).constData(), QFile::encodeName(link).constData()) == 0;
    };
    theApp.m_arrServices = {RunningMariaDb(live)};
    {
        const platform::FolderListingScope job;
        ExpectJudged(link + QStringLiteral("/t.ibd"), false, {});
        ExpectJudged(link, true, {});
        ASSERT_TRUE(swapTo(live + QStringLiteral("/shop")));
        ExpectJudged(link + QStringLiteral("/t.ibd"), false, QStringLiteral("it leads into %1/shop/t.ibd, ").arg(live) + kUsedBy + live);
        ExpectJudged(link, true, QStringLiteral("it leads into %1/shop, ").arg(live) + kUsedBy + live);
        ASSERT_TRUE(swapTo(stopped + QStringLiteral("/shop")));
        ExpectJudged(link + QStringLiteral("/t.ibd"), false, {});
    }
    theApp.m_arrServices.clear();
}

// Bind mounts share the device and inode of what they show, with one name each: a database folder,
// a table's file or the server's ibdata1 mounted into the chosen folder is the server's own, and so
// is a file the server makes in that folder after the job first looked at it; a mount made while a
// job reads is seen at the next open.
TEST(RunningServerFiles, BindMountsOfItsFoldersAndFilesAreItsOwn)
{
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString live = work + QStringLiteral("/live");
    const QString home = work + QStringLiteral("/ibhome");
    const QString copy = work + QStringLiteral("/copy");
    for (const QString& folder : {live, copy})
        for (const char* file : {"/shop/t.ibd", "/shop/m.MYD"})
            ASSERT_TRUE(testsupport::WriteFile(folder + QLatin1String(file), "rows"));
    ASSERT_TRUE(testsupport::WriteFile(home + QStringLiteral("/ibdata1"), "rows"));
    for (const char* file : {"/ibdata1", "/own/t.ibd", "/late/t.ibd"})
        ASSERT_TRUE(testsupport::WriteFile(copy + QLatin1String(file), "rows"));

    QString why;
    testsupport::PrivateMounts mounts;
    if (!mounts.Bind(live + QStringLiteral("/shop"), copy + QStringLiteral("/shop"), &why))
        GTEST_SKIP() << "bind mounts cannot be made here: " << why.toStdString();
    ASSERT_TRUE(mounts.Bind(live + QStringLiteral("/shop/t.ibd"), copy + QStringLiteral("/own/t.ibd"), &why)) << why.toStdString();
    ASSERT_TRUE(mounts.Bind(home + QStringLiteral("/ibdata1"), copy + QStringLiteral("/ibdata1"), &why)) << why.toStdString();

    const QString usedBy = kUsedBy + live;
    theApp.m_arrServices = {RunningMariaDb(live, {}, home)};
    {
        const platform::FolderListingScope job;
        ExpectJudged(copy + QStringLiteral("/shop/"), true, QStringLiteral("it is another name of %1/shop, ").arg(live) + usedBy);
        ExpectJudged(copy + QStringLiteral("/shop/m.MYD"), false, QStringLiteral("it is another name of %1/shop/m.MYD, ").arg(live) + usedBy);
        ExpectJudged(copy + QStringLiteral("/own/t.ibd"), false, QStringLiteral("it is another name of %1/shop/t.ibd, ").arg(live) + usedBy);
        ExpectJudged(copy + QStringLiteral("/ibdata1"), false, QStringLiteral("it is another name of %1/ibdata1, ").arg(home) + usedBy);
        ExpectJudged(copy + QStringLiteral("/late/t.ibd"), false, {});
        // Made by the server after the job looked at its folders, reached through the mount.
        ASSERT_TRUE(testsupport::WriteFile(live + QStringLiteral("/shop/new.ibd"), "rows"));
        ExpectJudged(copy + QStringLiteral("/shop/new.ibd"), false,
                     QStringLiteral("it is another name of %1/shop/new.ibd, ").arg(live) + usedBy);
        // Mounted over a folder the job has read from already.
        ASSERT_TRUE(mounts.Bind(live + QStringLiteral("/shop"), copy + QStringLiteral("/late"), &why)) << why.toStdString();
        ASSERT_TRUE(testsupport::WriteFile(live + QStringLiteral("/shop/later.ibd"), "rows"));
        ExpectJudged(copy + QStringLiteral("/late/later.ibd"), false,
                     QStringLiteral("it is another name of %1/shop/later.ibd, ").arg(live) + usedBy);
        ASSERT_TRUE(mounts.Unbind(copy + QStringLiteral("/late"), &why)) << why.toStdString();
        ExpectJudged(copy + QStringLiteral("/late/t.ibd"), false, {});
    }
    theApp.m_arrServices.clear();
}

// A process is known by the files it holds open for writing, whatever its options and name say: a
// program that holds a server's data files (here one with no server's name, which no option
// describes) keeps the folders of those files and the data folder it works in as a server's, and
// is named by its command name, or as the server it is when the discovery found it; a program that
// writes other files guards those files alone.
TEST(RunningServerFiles, WhatAProcessHoldsForWritingIsInUseWhateverItsOptionsSay)
{
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString live = work + QStringLiteral("/live");
    const QString home = work + QStringLiteral("/ibhome");
    const QString elsewhere = work + QStringLiteral("/elsewhere");
    const QString logs = work + QStringLiteral("/logs");
    const QString copy = work + QStringLiteral("/copy");
    ASSERT_TRUE(testsupport::WriteFile(live + QStringLiteral("/shop/t.ibd"), "rows"));
    ASSERT_TRUE(QDir().mkpath(live + QStringLiteral("/mysql")));
    ASSERT_TRUE(testsupport::WriteFile(home + QStringLiteral("/ibdata1"), "rows"));
    ASSERT_TRUE(testsupport::WriteFile(elsewhere + QStringLiteral("/shop/x.MYD"), "rows"));
    ASSERT_TRUE(testsupport::WriteFile(logs + QStringLiteral("/other.ibd"), "rows"));
    ASSERT_TRUE(testsupport::WriteFile(copy + QStringLiteral("/own/t.ibd"), "rows"));
    // The server: ibdata1 and a DATA DIRECTORY tablespace written, working in its data folder.
    QProcess server;
    server.setWorkingDirectory(live);
    server.setStandardOutputFile(home + QStringLiteral("/ibdata1"), QIODevice::Append);
    server.setStandardErrorFile(elsewhere + QStringLiteral("/shop/d.ibd"), QIODevice::Append);
    server.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    // A logger, writing a file of no server's kind.
    QProcess logger;
    logger.setWorkingDirectory(logs);
    logger.setStandardOutputFile(logs + QStringLiteral("/app.log"), QIODevice::Append);
    logger.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(server.waitForStarted() && logger.waitForStarted());
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/shop/d.ibd"), copy + QStringLiteral("/own/d.ibd")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/shop/x.MYD"), copy + QStringLiteral("/own/x.MYD")));
    ASSERT_TRUE(HardLink(home + QStringLiteral("/ibdata1"), copy + QStringLiteral("/own/ibdata1")));
    ASSERT_TRUE(QFile::link(logs + QStringLiteral("/app.log"), copy + QStringLiteral("/own/app.ibd")));
    ASSERT_TRUE(QFile::link(logs + QStringLiteral("/other.ibd"), copy + QStringLiteral("/own/other.ibd")));

    const QString process = QStringLiteral("used by the process sleep with process id %1, which runs from ").arg(server.processId()) + live;
    const QString named = QStringLiteral("used by the MariaDB server with process id %1 (port 3306), which runs from ").arg(server.processId()) + live;
    MYSQL_SERVICE discovered = RunningMariaDb(live);
    discovered.nProcessId = server.processId();
    const struct {
        const char* name;
        QList<MYSQL_SERVICE> running;
        QString path;
        QString why;
    } cases[] = {
        {"a link to a tablespace it writes", {}, copy + QStringLiteral("/own/d.ibd"),
         QStringLiteral("it leads into %1/shop/d.ibd, ").arg(elsewhere) + process},
        {"a link to another file of that folder", {}, copy + QStringLiteral("/own/x.MYD"),
         QStringLiteral("it leads into %1/shop/x.MYD, ").arg(elsewhere) + process},
        {"another name of its ibdata1", {}, copy + QStringLiteral("/own/ibdata1"),
         QStringLiteral("it is another name of %1/ibdata1, ").arg(home) + process},
        {"a file of the data folder it works in", {}, live + QStringLiteral("/shop/t.ibd"), QStringLiteral("it is ") + process},
        {"the same, the discovery knowing it", {discovered}, copy + QStringLiteral("/own/d.ibd"),
         QStringLiteral("it leads into %1/shop/d.ibd, ").arg(elsewhere) + named},
        {"a link to the file a logger writes", {}, copy + QStringLiteral("/own/app.ibd"),
         QStringLiteral("it is another name of %1/app.log, used by the process sleep with process id %2, which runs from %1")
             .arg(logs)
             .arg(logger.processId())},
        {"a link to another file of the logger's folder", {}, copy + QStringLiteral("/own/other.ibd"), {}},
        {"a file of the chosen folder", {}, copy + QStringLiteral("/own/t.ibd"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_arrServices = c.running;
        const platform::FolderListingScope job;
        ExpectJudged(c.path, false, c.why);
    }
    theApp.m_arrServices.clear();
    // The logger alone looked at (a scripted process table): no folder is guarded, and the file
    // it writes is still known whatever name leads to it.
    const QList<platform::ServerProcess> loggerOnly = {{logger.processId(), {QStringLiteral("sleep")}, {}, {}, {}, {}, {}}};
    platform::Services::SetProcessSource([&] { return loggerOnly; });
    {
        const platform::FolderListingScope job;
        ExpectJudged(copy + QStringLiteral("/own/app.ibd"), false, cases[5].why);
        ExpectJudged(copy + QStringLiteral("/own/x.MYD"), false, {});
    }
    platform::Services::SetProcessSource(nullptr);
    server.kill();
    logger.kill();
    server.waitForFinished();
    logger.waitForFinished();
}

// A union mount (overlayfs) shows its layers' entries under its own device: what it shows of a
// layer in a running server's folder is that folder's, a file written through it (kept in the upper
// layer) lies in that folder too, and a union over a stopped copy is read.
TEST(RunningServerFiles, UnionMountsOverItsFoldersAreItsOwn)
{
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString live = work + QStringLiteral("/live");
    const QString stopped = work + QStringLiteral("/stopped");
    for (const QString& folder : {live, stopped})
        ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("/shop/t.ibd"), "rows"));
    QString why;
    testsupport::PrivateMounts mounts;
    const auto overlay = [&](const QString& lower, const QString& name) {
        const QString at = work + QLatin1Char('/') + name;
        return QDir().mkpath(at + QStringLiteral("/merged")) && QDir().mkpath(at + QStringLiteral("/upper"))
            && QDir().mkpath(at + QStringLiteral("/work"))
            && mounts.Overlay(lower, at + QStringLiteral("/upper"), at + QStringLiteral("/work"), at + QStringLiteral("/merged"), &why);
    };
    if (!overlay(live + QStringLiteral("/shop"), QStringLiteral("shop")))
        GTEST_SKIP() << "union mounts cannot be made here: " << why.toStdString();
    ASSERT_TRUE(overlay(live, QStringLiteral("whole"))) << why.toStdString();
    ASSERT_TRUE(overlay(stopped + QStringLiteral("/shop"), QStringLiteral("stopped"))) << why.toStdString();
    ASSERT_TRUE(testsupport::WriteFile(work + QStringLiteral("/shop/merged/new.ibd"), "rows"));

    const QString usedBy = kUsedBy + live;
    theApp.m_arrServices = {RunningMariaDb(live)};
    const struct {
        const char* path;
        bool folder;
        QString why;
    } cases[] = {
        {"/shop/merged/t.ibd", false, QStringLiteral("it is another name of %1/shop/t.ibd, ").arg(live) + usedBy},
        {"/shop/merged/", true, QStringLiteral("it is another name of %1/shop, ").arg(live) + usedBy},
        {"/shop/merged/new.ibd", false, QStringLiteral("it is another name of %1/shop, ").arg(live) + usedBy},
        {"/whole/merged/", true, QStringLiteral("it is another name of %1, ").arg(live) + usedBy},
        {"/whole/merged/shop/t.ibd", false, QStringLiteral("it is another name of %1/shop/t.ibd, ").arg(live) + usedBy},
        {"/stopped/merged/t.ibd", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const platform::FolderListingScope job;
        ExpectJudged(work + QLatin1String(c.path), c.folder, c.why);
    }
    theApp.m_arrServices.clear();
}

namespace {

// A process laid out in the process table at proc as the system lays one out: its command name,
// and each descriptor (number, target) open for reading and writing.
bool LayOutProcess(const QString& proc, qint64 pid, const QByteArray& name, const QList<QPair<int, QString>>& descriptors)
{
    const QString at = proc + QStringLiteral("/%1").arg(pid);
    bool made = testsupport::WriteFile(at + QStringLiteral("/comm"), name + '\n') && QDir().mkpath(at + QStringLiteral("/fd"));
    for (const auto& [n, target] : descriptors)
        made = made && QFile::link(target, at + QStringLiteral("/fd/%1").arg(n))
            && testsupport::WriteFile(at + QStringLiteral("/fdinfo/%1").arg(n), "pos:\t0\nflags:\t0100002\nmnt_id:\t30\n");
    return made;
}

} // namespace

// What the look at the processes found (shared between jobs, kept for a job) may have gone since,
// and the system may give its number at once to a running server's new file (ext4 does): a file
// another process held, let go of and removed; a file a link in that process's data folder led to,
// the link since removed. The server's file stays its own, whatever other name leads to it: each
// stale entry is asked on its own and drops only itself. Laid out as the process table gives it:
// process 101 held the number of the server's t.ibd under its own file's name, and process 102,
// working in a data folder of its own, had a link there to a file of the number of its m.ibd.
TEST(RunningServerFiles, AnotherProcesssStaleEntryNeverHidesAServersFileOfItsNumber)
{
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString live = work + QStringLiteral("/live");
    const QString other = work + QStringLiteral("/other");
    const QString copy = work + QStringLiteral("/copy");
    const QString proc = work + QStringLiteral("/proc");
    for (const char* file : {"/shop/t.ibd", "/shop/m.ibd"})
        ASSERT_TRUE(testsupport::WriteFile(live + QLatin1String(file), "rows"));
    ASSERT_TRUE(testsupport::WriteFile(other + QStringLiteral("/ibdata1"), "rows"));
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/own")));
    for (const char* file : {"t.ibd", "m.ibd"})
        ASSERT_TRUE(HardLink(live + QStringLiteral("/shop/") + QLatin1String(file), copy + QStringLiteral("/own/") + QLatin1String(file)));
    // The other processes' files, of the numbers the server's files have now.
    ASSERT_TRUE(HardLink(live + QStringLiteral("/shop/t.ibd"), work + QStringLiteral("/app.log")));
    ASSERT_TRUE(HardLink(live + QStringLiteral("/shop/m.ibd"), work + QStringLiteral("/old.ibd")));
    ASSERT_TRUE(QFile::link(work + QStringLiteral("/old.ibd"), other + QStringLiteral("/x.ibd")));
    ASSERT_TRUE(LayOutProcess(proc, 101, "logger", {{3, work + QStringLiteral("/app.log")}}));
    ASSERT_TRUE(LayOutProcess(proc, 102, "dbengine", {{3, other + QStringLiteral("/ibdata1")}}));
    ASSERT_TRUE(QFile::link(other, proc + QStringLiteral("/102/cwd")));

    platform::SetProcessTableRoot(proc);
    theApp.m_arrServices = {RunningMariaDb(live)};
    {
        const platform::FolderListingScope job;
        ExpectJudged(live + QStringLiteral("/shop/"), true, QStringLiteral("it is ") + kUsedBy + live);
        // Gone after the job looked.
        ASSERT_TRUE(QFile::remove(proc + QStringLiteral("/101/fd/3")) && QFile::remove(work + QStringLiteral("/app.log")));
        ASSERT_TRUE(QFile::remove(other + QStringLiteral("/x.ibd")) && QFile::remove(work + QStringLiteral("/old.ibd")));
        for (const char* file : {"t.ibd", "m.ibd"})
            ExpectJudged(copy + QStringLiteral("/own/") + QLatin1String(file), false,
                         QStringLiteral("it is another name of %1/shop/%2, ").arg(live, QLatin1String(file)) + kUsedBy + live);
    }
    platform::SetProcessTableRoot({});
    theApp.m_arrServices.clear();
}

// A server whose process this user may not look at (another user's: its descriptors, its working
// folder and its option file are closed to others) is known by the write lock it holds on its
// ibdata1, which the system shows every user with the process id: the folder of that file and all
// in it are its own, whatever name leads there, named with the process (its command name, which
// any user may read) or as the server the discovery found with that process id. A copy of the
// folder is read, and once the lock is let go the folder is free. Laid out as such a user's process
// table shows it: the lock list, the command name, descriptors that cannot be listed.
TEST(RunningServerFiles, AServerKnownOnlyByItsWriteLockGuardsTheFolderOfTheLockedFile)
{
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString live = work + QStringLiteral("/live");
    const QString copy = work + QStringLiteral("/copy");
    const QString proc = work + QStringLiteral("/proc");
    for (const QString& folder : {live, copy})
        for (const char* file : {"/ibdata1", "/shop/t.ibd"})
            ASSERT_TRUE(testsupport::WriteFile(folder + QLatin1String(file), "rows"));
    ASSERT_TRUE(QFile::link(live + QStringLiteral("/shop"), copy + QStringLiteral("/linked")));
    testsupport::LockingProcess server(live + QStringLiteral("/ibdata1"));
    ASSERT_TRUE(server.Holding());
    QFile locks(QStringLiteral("/proc/locks"));
    ASSERT_TRUE(locks.open(QIODevice::ReadOnly));
    QByteArray theirs;
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.simplified().split(' ').value(4) == QByteArray::number(server.Pid()))
            theirs += line + '\n';
    ASSERT_TRUE(testsupport::WriteFile(proc + QStringLiteral("/locks"), theirs));
    ASSERT_TRUE(testsupport::WriteFile(proc + QStringLiteral("/%1/comm").arg(server.Pid()), "mariadbd\n"));
    ASSERT_TRUE(testsupport::WriteFile(proc + QStringLiteral("/%1/fd").arg(server.Pid()), ""));
    ASSERT_TRUE(testsupport::WriteFile(proc + QStringLiteral("/4343/fd"), ""));  // a server of a known folder, below

    const QString process = QStringLiteral("used by the process mariadbd with process id %1, which holds a write lock on %2/ibdata1")
                                .arg(server.Pid())
                                .arg(live);
    MYSQL_SERVICE discovered = RunningMariaDb({});  // its folder named where it alone may read
    discovered.nProcessId = server.Pid();
    const QString named = QStringLiteral("used by the MariaDB server with process id %1 (port 3306), which holds a write lock on %2/ibdata1")
                              .arg(server.Pid())
                              .arg(live);
    const struct {
        const char* name;
        QList<MYSQL_SERVICE> running;
        QString path;
        bool folder;
        QString why;
    } cases[] = {
        {"its folder", {}, live + QStringLiteral("/"), true, QStringLiteral("it is ") + process},
        {"a file of a database folder in it", {}, live + QStringLiteral("/shop/t.ibd"), false, QStringLiteral("it is ") + process},
        {"a link to that database folder", {}, copy + QStringLiteral("/linked/t.ibd"), false,
         QStringLiteral("it leads into %1/shop/t.ibd, ").arg(live) + process},
        {"the server the discovery found", {discovered}, live + QStringLiteral("/shop/t.ibd"), false, QStringLiteral("it is ") + named},
        {"a copy of its ibdata1", {}, copy + QStringLiteral("/ibdata1"), false, {}},
        {"a copy's database folder", {discovered}, copy + QStringLiteral("/shop/"), true, {}},
    };
    platform::SetProcessTableRoot(proc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_arrServices = c.running;
        const platform::FolderListingScope job;
        ExpectJudged(c.path, c.folder, c.why);
    }
    // What could not be looked at: the log names every server among them; a save's end leaves out,
    // and does not count, a server whose folder is known and lies apart from the chosen one, and
    // says the rest in one line that does not warn and says what the lock list showed, until
    // another process locks a file the save read: then it names that file and process, and warns,
    // and the table whose rows were read meanwhile is not counted whole.
    const QString apartFolder = work + QStringLiteral("/apart");
    ASSERT_TRUE(testsupport::WriteFile(apartFolder + QStringLiteral("/ibdata1"), "rows"));
    MYSQL_SERVICE apart = RunningMariaDb(apartFolder);
    apart.nProcessId = 4343;
    apart.strPort = QStringLiteral("3307");
    theApp.m_arrServices = {discovered, apart};
    {
        const platform::FolderListingScope job;
        EXPECT_EQ(theApp.ProcessesUnseenText(),
                  QStringLiteral("2 process(es) could not be looked at (no right to read their entries in /proc), among them the MariaDB "
                                 "server with process id %1 (port 3306), the MariaDB server with process id 4343 (port 3307): whether "
                                 "they hold a file of the chosen folder open for writing is not known.")
                      .arg(server.Pid()));
        const QString unseen =
            QStringLiteral("1 process(es) could not be looked at, among them the MariaDB server with process id %1 (port 3306)").arg(server.Pid());
        EXPECT_EQ(theApp.UnseenProcessesOf(copy), unseen);
        EXPECT_EQ(theApp.UnseenProcessesOf(copy + QStringLiteral("/linked/none")), QString());
        EXPECT_EQ(theApp.UnseenProcessesOf(apartFolder),
                  QStringLiteral("2 process(es) could not be looked at, among them the MariaDB server with process id %1 (port 3306), "
                                 "the MariaDB server with process id 4343 (port 3307)")
                      .arg(server.Pid()));
        {
            SaveWatch clean(copy, {});
            const SaveWatch::Outcome said = clean.Finish();
            EXPECT_EQ(said.text, unseen + QStringLiteral(": none of them held a write lock on the chosen folder's files that a server "
                                                         "locks as it starts, nor on a table's files, when the table's rows had been "
                                                         "read, nor on any file of the folder as the save ended; whether one of them "
                                                         "writes to the chosen folder is not known."));
            EXPECT_FALSE(said.warns);
        }

        SaveWatch watch(copy, {});
        watch.BeginTable();
        platform::DataFile read;
        ASSERT_TRUE(read.Open(copy + QStringLiteral("/shop/t.ibd")));
        testsupport::LockingProcess since(copy + QStringLiteral("/shop/t.ibd"));
        ASSERT_TRUE(since.Holding());
        QFile list(QStringLiteral("/proc/locks"));
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        QByteArray now = theirs;
        for (const QByteArray& line : list.readAll().split('\n'))
            if (line.simplified().split(' ').value(4) == QByteArray::number(since.Pid()))
                now += line + '\n';
        ASSERT_TRUE(testsupport::WriteFile(proc + QStringLiteral("/locks"), now));
        const QString process = QStringLiteral("the process with process id %1").arg(since.Pid());
        EXPECT_EQ(watch.EndTable(), QStringList{QStringLiteral("its rows were read while %1 held a write lock on %2/shop/t.ibd, which it did "
                                                               "not as the save began: a server may have written to the chosen folder "
                                                               "meanwhile")
                                                    .arg(process, copy)});
        const SaveWatch::Outcome warned = watch.Finish();
        EXPECT_EQ(warned.text, QStringLiteral("While this save read the chosen folder, %1 began to hold a write lock on %2/shop/t.ibd: the "
                                              "tables whose rows were read while it held it are not counted whole.\n")
                                       .arg(process, copy)
                                   + unseen + QStringLiteral(": whether one of them writes to the chosen folder, beside what is named above, is not known."));
        EXPECT_TRUE(warned.warns);
        ASSERT_TRUE(testsupport::WriteFile(proc + QStringLiteral("/locks"), theirs));
    }
    // Its command name hidden too (hidepid): named by its process id alone, and known for a
    // MariaDB server by the Aria control file beside the file it locks.
    const QString hidden = work + QStringLiteral("/proc-hidden");
    ASSERT_TRUE(testsupport::WriteFile(hidden + QStringLiteral("/locks"), theirs));
    ASSERT_TRUE(testsupport::WriteFile(live + QStringLiteral("/aria_log_control"), "x"));
    platform::SetProcessTableRoot(hidden);
    theApp.m_arrServices.clear();
    {
        const platform::FolderListingScope job;
        QString used;
        const std::optional<MYSQL_SERVICE> found = theApp.FindServerUsingFolder(live, &used);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->nKind, 1);
        EXPECT_EQ(used, QStringLiteral("used by the process with process id %1, which holds a write lock on %2/ibdata1").arg(server.Pid()).arg(live));
    }
    server.Stop();
    {
        const platform::FolderListingScope job;
        ExpectJudged(live + QStringLiteral("/shop/t.ibd"), false, {});
    }
    platform::SetProcessTableRoot({});
    theApp.m_arrServices.clear();
}

// With the process table mounted to hide other users' processes (hidepid=2), a user knows a
// running server only by the write lock it holds on its ibdata1, which the lock list shows every
// user. A bind mount of one of its database folders holds no locked file and shows no folder above
// it, yet it is judged where the user's own mount table says the folder lies: refused, naming the
// server's process and its lock, as is each file read through it; a bind mount of a copy of that
// folder is read. Made beside a real server, in a child with a mount namespace of its own that has
// become a user with no rights.
TEST(RunningServerFiles, ABindMountOfItsDatabaseFolderIsItsOwnWhenItsProcessIsHidden)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may mount the process table anew and become another user";
    // The user with no rights looks at the mounts: they lie where it may go.
    QString why;
    const QString work = testsupport::FreshWorkFolderForOthers({}, &why);
    if (work.isEmpty())
        GTEST_SKIP() << why.toStdString();
    testsupport::MariaDbServer server;
    server.SetOpenToOthers();
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY) ENGINE=InnoDB;"), &why))
        << why.toStdString();
    const QString live = QDir(server.DataDir()).canonicalPath();
    ASSERT_TRUE(testsupport::WriteFile(work + QStringLiteral("/copy/shop/t.ibd"), "rows"));
    for (const char* point : {"/bound/shop", "/bound-copy/shop"})
        ASSERT_TRUE(QDir().mkpath(work + QLatin1String(point)));
    const QStringList judged{work + QStringLiteral("/bound/shop"), work + QStringLiteral("/bound/shop/t.ibd"),
                             work + QStringLiteral("/bound-copy/shop"), work + QStringLiteral("/bound-copy/shop/t.ibd")};
    const auto bind = [](const QString& from, const QString& to) {
        return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr, MS_BIND, nullptr) == 0;
    };
    const testsupport::HiddenLook look = testsupport::LookWithProcessesHidden(
        "hidepid=2", [&] { return bind(live + QStringLiteral("/shop"), judged[0]) && bind(work + QStringLiteral("/copy/shop"), judged[2]); },
        [&] {
            // The look at the processes made before the fork may still be taken for fresh.
            QThread::msleep(1100);
            theApp.m_arrServices.clear();  // hidden: no server is discovered
            const platform::FolderListingScope job;
            QStringList texts;
            for (const QString& path : judged)
                texts << theApp.FolderInUseText(path);
            return texts.join(QLatin1Char('\n')).toUtf8();
        });
    if (look.unavailable)
        GTEST_SKIP() << look.why.toStdString();
    ASSERT_TRUE(look.why.isEmpty()) << look.why.toStdString();
    const QString usedBy = QStringLiteral("used by the process with process id %1, which holds a write lock on %2/ibdata1")
                               .arg(server.ProcessId())
                               .arg(live);
    EXPECT_EQ(QString::fromUtf8(look.said).split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("it is another name of %1/shop, ").arg(live) + usedBy,
                           QStringLiteral("it is another name of %1/shop/t.ibd, ").arg(live) + usedBy, QString(), QString()}));
}
