// What processes hold, as the system tells it: the files each holds open for writing or has mapped
// shared or writable, known by identity whatever names led to them; a process whose descriptors
// may not be looked at is counted unseen, not taken to hold nothing; the write locks every process
// holds, which any user may see, and the process each names even when it is hidden. And the layers
// of a union mount, read from mountinfo as the system escapes them.
#include "platform/HeldFiles.h"
#include "tests/support/Fixtures.h"
#include "tests/support/HiddenProcesses.h"
#include "tests/support/LockingProcess.h"
#include "tests/support/QtPrint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const platform::HeldByProcess* Process(const platform::HeldFiles& held, qint64 pid)
{
    for (const platform::HeldByProcess& process : held.processes)
        if (process.pid == pid)
            return &process;
    return nullptr;
}

QStringList HeldPaths(const platform::HeldByProcess* process)
{
    QStringList paths;
    for (const platform::HeldFile& file : process ? process->files : QList<platform::HeldFile>())
        paths << file.path;
    paths.sort();
    return paths;
}

} // namespace

// A process table laid out as the system lays it out: descriptors open for writing, for reading,
// on sockets, and maps of libraries and of shared and written files.
TEST(HeldFiles, FilesOpenForWritingOrMappedSoAreHeldAndUnseenProcessesCounted)
{
    const QString dir = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString proc = dir + QStringLiteral("/proc");
    for (const char* file : {"/db/ibdata1", "/db/shop/t.ibd", "/db/shop/m.frm", "/log/error.log", "/lib/libc.so", "/db/ib_logfile0"})
        ASSERT_TRUE(testsupport::WriteFile(dir + QLatin1String(file), "x"));
    const auto fd = [&](int pid, int n, const QString& target, const char* flags) {
        const QString at = proc + QStringLiteral("/%1").arg(pid);
        return QDir().mkpath(at + QStringLiteral("/fd"))
            && ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at + QStringLiteral("/fd/%1").arg(n)).constData()) == 0
            && testsupport::WriteFile(at + QStringLiteral("/fdinfo/%1").arg(n), QByteArray("pos:\t0\nflags:\t") + flags + "\nmnt_id:\t30\n");
    };
    const auto mapLine = [&](const char* perms, const QString& file) {
        struct stat st {};
        ::stat(QFile::encodeName(file).constData(), &st);
        return QStringLiteral("7f00-7f10 %1 00000000 %2:%3 %4                 %5\n")
            .arg(QLatin1String(perms))
            .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
            .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
            .arg(st.st_ino)
            .arg(file)
            .toUtf8();
    };
    // A server: ibdata1 read and written, a tablespace written, a definition read, a socket.
    ASSERT_TRUE(fd(101, 3, dir + "/db/ibdata1", "0100002"));
    ASSERT_TRUE(fd(101, 4, dir + "/db/shop/t.ibd", "02100001"));
    ASSERT_TRUE(fd(101, 5, dir + "/db/shop/m.frm", "0100000"));
    ASSERT_TRUE(fd(101, 6, "socket:[4711]", "02"));
    ASSERT_TRUE(testsupport::WriteFile(proc + "/101/maps", mapLine("r-xp", dir + "/lib/libc.so") + mapLine("rw-s", dir + "/db/ib_logfile0")));
    ASSERT_TRUE(testsupport::WriteFile(proc + "/101/comm", "dbengine\n"));
    // A logger, writing, whose files are no server's.
    ASSERT_TRUE(fd(102, 1, dir + "/log/error.log", "0102001"));
    // A reader that writes nothing, and a process whose descriptors this user may not list.
    ASSERT_TRUE(fd(103, 3, dir + "/db/ibdata1", "0100000"));
    ASSERT_TRUE(testsupport::WriteFile(proc + "/103/maps", mapLine("r--p", dir + "/db/ib_logfile0")));
    ASSERT_TRUE(testsupport::WriteFile(proc + "/104/fd", ""));
    ASSERT_TRUE(QDir().mkpath(proc + "/self"));

    const platform::HeldFiles held = platform::FilesHeldByProcesses(proc);
    EXPECT_EQ(HeldPaths(Process(held, 101)), (QStringList{dir + "/db/ib_logfile0", dir + "/db/ibdata1", dir + "/db/shop/t.ibd"}));
    EXPECT_EQ(HeldPaths(Process(held, 102)), (QStringList{dir + "/log/error.log"}));
    EXPECT_EQ(Process(held, 103), nullptr);
    EXPECT_EQ(held.unseen, (QList<qint64>{104}));
    ASSERT_NE(Process(held, 101), nullptr);
    EXPECT_TRUE(Process(held, 101)->holdsServerData);
    EXPECT_EQ(Process(held, 101)->name, "dbengine");
    EXPECT_FALSE(Process(held, 102)->holdsServerData);
    for (const platform::HeldFile& file : Process(held, 101)->files)
        EXPECT_EQ(file.identity, platform::IdentityOf(file.path)) << file.path.toStdString();
}

// The system's own table: a child that holds a file open for writing (its output) is seen with it,
// and neither the file it only reads nor its program and libraries, mapped privately, are held;
// this process itself is never listed.
TEST(HeldFiles, AProcessOfThisMachineIsSeenWithWhatItWrites)
{
    const QString dir = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/read.ibd", "x"));
    QProcess child;
    child.setStandardInputFile(dir + "/read.ibd");
    child.setStandardOutputFile(dir + "/written.ibd");
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const platform::HeldFiles held = platform::FilesHeldByProcesses();
    const qint64 pid = child.processId();
    child.kill();
    child.waitForFinished();
    const platform::HeldByProcess* process = Process(held, pid);
    ASSERT_NE(process, nullptr);
    // Besides what it inherited from whoever started this test.
    EXPECT_TRUE(HeldPaths(process).contains(dir + "/written.ibd")) << HeldPaths(process).join('\n').toStdString();
    EXPECT_FALSE(HeldPaths(process).contains(dir + "/read.ibd"));
    EXPECT_FALSE(HeldPaths(process).contains(QStringLiteral("/usr/bin/sleep")));
    EXPECT_EQ(process->name, "sleep");
    EXPECT_EQ(Process(held, QCoreApplication::applicationPid()), nullptr);
}

TEST(HeldFiles, ServerDataFileNames)
{
    for (const char* name : {"ibdata1", "ibdata2", "ib_logfile0", "#ib_redo12", "ibtmp1", "undo001", "undo_002", "t.ibd", "mysql.ibd",
                             "t.MYD", "t.myi", "t.MAD", "t.MAI", "aria_log.00000001", "aria_log_control", "u.ibu"})
        EXPECT_TRUE(platform::IsServerDataFileName(QLatin1String(name))) << name;
    for (const char* name : {"t.frm", "t.TRG", "error.log", "mysqld.pid", "db.opt", "libc.so.6", "ibdata1.bak.gz", "t.ibd~"})
        EXPECT_FALSE(platform::IsServerDataFileName(QLatin1String(name))) << name;
}

// mountinfo writes a blank, a tab, a newline and a backslash of a name as octal escapes and a colon
// of a lower layer's name after a backslash; a folder of a union bound elsewhere has its own root.
TEST(HeldFiles, UnionMountLayersAreReadFromMountinfo)
{
    const QByteArray mountinfo =
        "22 1 259:1 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
        "40 22 0:40 / /srv/merged\\040one rw,relatime - overlay overlay "
        "rw,lowerdir=/srv/lower\\040a:/srv/b\\134:c,upperdir=/srv/up,workdir=/srv/work,uuid=on\n"
        "41 22 0:40 /shop /copy/shop rw,relatime master:3 - overlay overlay rw,lowerdir=/srv/l1::/srv/data,upperdir=/srv/up2,workdir=/w\n"
        "42 22 0:41 / /ro rw - overlay overlay ro,lowerdir=/a:/b\n"
        "43 22 259:1 /srv /bound rw - ext4 /dev/root rw\n";
    const QList<platform::UnionMount> mounts = platform::UnionMountsOf(mountinfo);
    ASSERT_EQ(mounts.size(), 3);
    EXPECT_EQ(mounts[0].id, 40u);
    EXPECT_EQ(mounts[0].mountPoint, "/srv/merged one");
    EXPECT_EQ(mounts[0].root, "/");
    EXPECT_EQ(mounts[0].layers, (QStringList{"/srv/up", "/srv/lower a", "/srv/b:c"}));
    EXPECT_EQ(mounts[1].root, "/shop");
    EXPECT_EQ(mounts[1].layers, (QStringList{"/srv/up2", "/srv/l1", "/srv/data"}));
    EXPECT_EQ(mounts[2].layers, (QStringList{"/a", "/b"}));
}

// A bind mount shows a folder of its file system (its root) with no way up to the folders above:
// the mount table says where that folder lies, through each other mount of the same file system
// (the same major:minor) that shows more of it, the one that shows most first. A mount of another
// file system, one showing a folder beside the bound one, and a mount of a whole file system have
// nothing to add.
TEST(HeldFiles, ABindMountsFolderIsFoundThroughTheMountsThatShowMoreOfItsFileSystem)
{
    const QByteArray mountinfo =
        "22 1 259:1 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
        "30 22 259:1 /var/lib /srv/lib rw,relatime - ext4 /dev/root rw\n"
        "31 22 259:1 /var/lib/mysql/shop /mnt/shop\\040copy rw,relatime - ext4 /dev/root rw\n"
        "32 22 259:1 /var/lib/mysql/shop/t.ibd /mnt/t.ibd rw - ext4 /dev/root rw\n"
        "33 22 259:1 /var/log /mnt/logs rw - ext4 /dev/root rw\n"
        "40 22 259:2 /data/mysql/shop /mnt/other rw - xfs /dev/sdb1 rw\n"
        "41 22 259:2 /data /data rw - xfs /dev/sdb1 rw\n"
        "50 22 0:45 /mysql/shop /mnt/lonely rw - tmpfs tmpfs rw\n";
    const QList<platform::MountEntry> mounts = platform::MountsOf(mountinfo);
    ASSERT_EQ(mounts.size(), 8);
    EXPECT_EQ(mounts[2].device, makedev(259, 1));
    EXPECT_EQ(mounts[2].root, "/var/lib/mysql/shop");
    EXPECT_EQ(mounts[2].mountPoint, "/mnt/shop copy");
    const struct {
        quint64 mount;
        const char* realPath;
        QStringList paths;
    } cases[] = {
        {31, "/mnt/shop copy", {"/var/lib/mysql/shop", "/srv/lib/mysql/shop"}},
        {31, "/mnt/shop copy/t.ibd", {"/var/lib/mysql/shop/t.ibd", "/srv/lib/mysql/shop/t.ibd"}},
        {32, "/mnt/t.ibd", {"/var/lib/mysql/shop/t.ibd", "/srv/lib/mysql/shop/t.ibd", "/mnt/shop copy/t.ibd"}},
        {40, "/mnt/other/t.ibd", {"/data/mysql/shop/t.ibd"}},
        {30, "/srv/lib/mysql", {"/var/lib/mysql"}},
        {33, "/mnt/logs/error.log", {"/var/log/error.log"}},
        {50, "/mnt/lonely/t.ibd", {}},
        {22, "/var/lib/mysql/shop", {}},
        {41, "/data/mysql", {}},
        {31, "/elsewhere/t.ibd", {}},
        {99, "/mnt/shop copy", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.realPath);
        EXPECT_EQ(platform::WiderMountPaths(mounts, c.mount, QString::fromUtf8(c.realPath)), c.paths);
    }
}

// Another user's processes may not be looked at: they are counted unseen, never taken to hold
// nothing. The machine's first process is root's; as root the look is made by a child that has
// become a user with no rights.
TEST(HeldFiles, ProcessesThisUserMayNotLookAtAreCountedUnseen)
{
    if (::geteuid() != 0) {
        EXPECT_TRUE(platform::FilesHeldByProcesses().unseen.contains(1));
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        ::_exit(platform::FilesHeldByProcesses().unseen.contains(1) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child could not become another user; 1: it saw no unseen process";
}

// The lock list names every lock with its kind, its holder and its file (the device's major and
// minor in hex, then the inode): the write locks held are taken, those waited for, read locks,
// leases and delegations are not. A lock of an open file description names no process.
TEST(HeldFiles, WriteLocksAreReadFromTheLockList)
{
    const QByteArray list = "1: POSIX  ADVISORY  WRITE 4242 fe:01:1234 0 EOF\n"
                            "1: -> POSIX  ADVISORY  WRITE 5151 fe:01:1234 0 EOF\n"
                            "2: FLOCK  ADVISORY  WRITE 77 103:02:99 0 EOF\n"
                            "3: OFDLCK ADVISORY  WRITE -1 00:2d:55 0 EOF\n"
                            "4: POSIX  ADVISORY  READ 6 fe:01:1 0 EOF\n"
                            "5: LEASE  ACTIVE    WRITE 7 fe:01:2 0 EOF\n"
                            "6: DELEG  ACTIVE    READ 8 fe:01:3 0 EOF\n"
                            "7: POSIX  ADVISORY  WRITE 9 fe:01 0 EOF\n";
    const QList<platform::WriteLock> locks = platform::WriteLocksOf(list);
    ASSERT_EQ(locks.size(), 3);
    const struct {
        qint64 pid;
        quint64 device;
        quint64 inode;
        bool flock;
    } expected[] = {{4242, makedev(0xfe, 1), 1234, false}, {77, makedev(0x103, 2), 99, true}, {0, makedev(0, 0x2d), 55, false}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(locks[i].pid, expected[i].pid);
        EXPECT_EQ(locks[i].identity, (platform::FileIdentity{expected[i].device, expected[i].inode}));
        EXPECT_EQ(locks[i].flock, expected[i].flock);
    }
}

// A process that holds a write lock on a server's data file, as a server does on its ibdata1 and
// Aria control file, is seen by that lock: in the system's lock list (with its process id and the
// file's device as stat gives it here), by the file itself (F_GETLK), and in the folder that holds
// the file. A locked file of no server's name makes no folder a server's, a copy of the file is not
// locked, and once the process ends the file says so, whatever the list read before said. A lock
// taken with flock(), which the file does not report, is known by the list.
TEST(HeldFiles, AProcessIsKnownByTheWriteLocksItHolds)
{
    const QString dir = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    for (const char* file : {"/live/ibdata1", "/live/shop/t.ibd", "/notes/notes.txt", "/copy/ibdata1", "/other/aria_log_control"})
        ASSERT_TRUE(testsupport::WriteFile(dir + QLatin1String(file), "x"));
    testsupport::LockingProcess server(dir + "/live/ibdata1");
    testsupport::LockingProcess notes(dir + "/notes/notes.txt");
    testsupport::LockingProcess reader(dir + "/other/aria_log_control", testsupport::LockingProcess::Kind::Flock);
    ASSERT_TRUE(server.Holding() && notes.Holding() && reader.Holding());

    const platform::HeldFiles held = platform::FilesHeldByProcesses();
    QList<platform::WriteLock> theirs;
    for (const platform::WriteLock& lock : held.locks)
        if (lock.pid == server.Pid() || lock.pid == notes.Pid() || lock.pid == reader.Pid())
            theirs << lock;
    ASSERT_EQ(theirs.size(), 3);
    QFile comm(QStringLiteral("/proc/%1/comm").arg(server.Pid()));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString name = QString::fromLocal8Bit(comm.readAll().trimmed());
    for (const platform::WriteLock& lock : theirs) {
        EXPECT_EQ(lock.flock, lock.pid == reader.Pid());
        if (lock.pid != server.Pid())
            continue;
        EXPECT_EQ(lock.identity, platform::IdentityOf(dir + "/live/ibdata1"));
        EXPECT_EQ(lock.holder, name);
    }

    EXPECT_EQ(platform::WriteLockHolder(dir + "/live/ibdata1"), server.Pid());
    EXPECT_EQ(platform::WriteLockHolder(dir + "/copy/ibdata1"), -1);
    EXPECT_EQ(platform::WriteLockHolder(dir + "/other/aria_log_control"), -1);
    EXPECT_EQ(platform::WriteLockHolder(dir + "/copy/none"), std::nullopt);

    const platform::LockedFiles locked(theirs);
    QString file;
    const std::optional<platform::WriteLock> live = locked.ServerFileIn(dir + "/live", &file);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->pid, server.Pid());
    EXPECT_EQ(file, dir + "/live/ibdata1");
    EXPECT_EQ(locked.ServerFileIn(dir + "/live/shop", &file), std::nullopt);
    EXPECT_EQ(locked.ServerFileIn(dir + "/copy", &file), std::nullopt);
    EXPECT_EQ(locked.ServerFileIn(dir + "/notes", &file), std::nullopt);
    ASSERT_TRUE(locked.On(dir + "/notes/notes.txt", platform::IdentityOf(dir + "/notes/notes.txt")).has_value());
    const std::optional<platform::WriteLock> flocked = locked.ServerFileIn(dir + "/other", &file);
    ASSERT_TRUE(flocked.has_value());
    EXPECT_EQ(flocked->pid, reader.Pid());

    server.Stop();
    EXPECT_EQ(locked.ServerFileIn(dir + "/live", &file), std::nullopt);
    EXPECT_EQ(locked.On(dir + "/live/ibdata1", platform::IdentityOf(dir + "/live/ibdata1")), std::nullopt);
}

// With the process table mounted to hide other users' processes (hidepid=invisible), a user sees
// none of them and cannot count them unseen: the program knows they are hidden, and a hidden
// process that holds a write lock is still known, and counted unseen, by the id the lock list
// gives. Made in a child with a mount namespace of its own that has become a user with no rights.
TEST(HeldFiles, ProcessesHiddenFromThisUserAreKnownHiddenAndByTheirLocks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may mount the process table anew and become another user";
    const QString dir = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/ibdata1", "x"));
    testsupport::LockingProcess server(dir + "/ibdata1");
    ASSERT_TRUE(server.Holding());
    const qint64 pid = server.Pid();
    const testsupport::HiddenLook look = testsupport::LookWithProcessesHidden("hidepid=invisible", {}, [&] {
        const platform::HeldFiles held = platform::FilesHeldByProcesses();
        const bool locked = std::any_of(held.locks.cbegin(), held.locks.cend(), [&](const platform::WriteLock& l) { return l.pid == pid; });
        return QByteArray(held.othersHidden && locked && held.unseen.contains(pid) ? "known" : "not known");
    });
    if (look.unavailable)
        GTEST_SKIP() << look.why.toStdString();
    ASSERT_TRUE(look.why.isEmpty()) << look.why.toStdString();
    EXPECT_EQ(look.said, "known") << "the hidden lock holder";
}
