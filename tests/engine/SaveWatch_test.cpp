// A save's watch of the chosen folder, with real processes beside it: a table whose file changes
// while its rows are read, or whose rows are read while another process holds a write lock on a
// file of the folder that it did not hold as the job began (one the save read or not), is not
// counted whole, and so is the table after it when the lock went while that one was read; a lock
// on a file elsewhere is nothing to the save. The save's end names each such process with its
// file, also one that locks a file after the last table's rows were read (no table is read while
// it holds it) and one that only holds a file open for writing (when it began cannot be told), and
// every file that changed after the save had read it.
#include "core/LumivaultApp.h"
#include "core/SaveWatch.h"
#include "platform/DataFile.h"
#include "platform/HeldFiles.h"
#include "platform/Paths.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LockingProcess.h"
#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <list>

namespace {

// A folder as a server leaves it, and beside it another server's folder.
struct Folders {
    Folders()
        : chosen(QDir(testsupport::FreshWorkFolder()).canonicalPath() + QStringLiteral("/copy")),
          elsewhere(QFileInfo(chosen).path() + QStringLiteral("/elsewhere"))
    {
        for (const char* file : {"/ibdata1", "/aria_log_control", "/shop/m.MYD", "/shop/m.MYI", "/shop/t.ibd"})
            EXPECT_TRUE(testsupport::WriteFile(chosen + QLatin1String(file), "rows"));
        EXPECT_TRUE(testsupport::WriteFile(elsewhere + QStringLiteral("/ibdata1"), "rows"));
    }
    const QString chosen;
    const QString elsewhere;
    std::list<testsupport::LockingProcess> processes;  // started by the case, ended with it

    // A process of its own that locks path (or holds it open for writing) from now on.
    qint64 Start(const QString& path, testsupport::LockingProcess::Kind kind = testsupport::LockingProcess::Kind::Fcntl)
    {
        processes.emplace_back(path, kind);
        EXPECT_TRUE(processes.back().Holding());
        return processes.back().Pid();
    }
};

bool Append(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write("more") == 4;
}

// How the messages name a process of this test.
QString Named(qint64 pid)
{
    return QStringLiteral("the process %1 with process id %2").arg(platform::CommandNameOf(pid)).arg(pid);
}

// What both tables' ends and the save's end say of a process that locks file (in the chosen folder)
// from now on, which it starts.
QStringList LockedWhileRead(Folders& f, const QString& file)
{
    const qint64 pid = f.Start(f.chosen + QLatin1Char('/') + file);
    const QString path = f.chosen + QLatin1Char('/') + file;
    const QString reason = QStringLiteral("its rows were read while %1 held a write lock on %2, which it did not as the save began: a "
                                          "server may have written to the chosen folder meanwhile")
                               .arg(Named(pid), path);
    return {QStringLiteral("first: ") + reason, QStringLiteral("second: ") + reason,
            QStringLiteral("end: While this save read the chosen folder, %1 began to hold a write lock on %2: the tables whose rows were "
                           "read while it held it are not counted whole.")
                .arg(Named(pid), path)};
}

} // namespace

TEST(SaveWatch, TablesReadWhileAnotherProcessWroteTheFolderAreNotWholeAndTheEndNamesItsProcessAndFile)
{
    using Kind = testsupport::LockingProcess::Kind;
    // Each case: what happens while the first table (shop.m) is read, between it and the second
    // (shop.t), and after the second; what each table's end says; what the save's end says.
    const struct {
        const char* name;
        std::function<QStringList(Folders&)> during, between, after;  // each gives the words it expects
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"a file of the table written while its rows are read",
         [](Folders& f) {
             EXPECT_TRUE(Append(f.chosen + QStringLiteral("/shop/m.MYD")));
             return QStringList{QStringLiteral("first: %1/shop/m.MYD changed while its rows were read: they may be of before and after "
                                               "the change")
                                    .arg(f.chosen)};
         },
         {}, {}},
        {"a file of the table removed while its rows are read: named for the table alone",
         [](Folders& f) {
             EXPECT_TRUE(QFile::remove(f.chosen + QStringLiteral("/shop/m.MYI")));
             return QStringList{QStringLiteral("first: %1/shop/m.MYI changed while its rows were read: they may be of before and after "
                                               "the change")
                                    .arg(f.chosen)};
         },
         {}, {}},
        {"a lock on the shared tablespace while the first table is read, gone while the second is",
         [](Folders& f) { return LockedWhileRead(f, QStringLiteral("ibdata1")); },
         [](Folders& f) {
             f.processes.clear();
             return QStringList();
         },
         {}},
        {"a lock on a server's file the save never opened, held to the end",
         [](Folders& f) { return LockedWhileRead(f, QStringLiteral("aria_log_control")); }, {}, {}},
        {"a lock on a file of another folder",
         [](Folders& f) {
             f.Start(f.elsewhere + QStringLiteral("/ibdata1"));
             return QStringList();
         },
         {}, {}},
        {"a lock taken after the last table's rows were read", {}, {},
         [](Folders& f) {
             const qint64 pid = f.Start(f.chosen + QStringLiteral("/ibdata1"));
             return QStringList{QStringLiteral("end: When this save ended, %1 held a write lock on %2/ibdata1, which it did not when any "
                                               "table's rows had been read.")
                                    .arg(Named(pid), f.chosen)};
         }},
        {"a file held open for writing and written after its rows were read", {}, {},
         [](Folders& f) {
             const qint64 pid = f.Start(f.chosen + QStringLiteral("/shop/t.ibd"), Kind::OpenForWriting);
             EXPECT_TRUE(Append(f.chosen + QStringLiteral("/shop/t.ibd")));
             return QStringList{QStringLiteral("end: When this save ended, %1 held %2/shop/t.ibd open for writing, which it did not as the "
                                               "save began; when it began to cannot be told, so only the tables whose files changed while "
                                               "their rows were read are not counted whole.")
                                    .arg(Named(pid), f.chosen),
                                QStringLiteral("end: These files of the chosen folder changed during this save, after what it took from "
                                               "them had been read: %1/shop/t.ibd.")
                                    .arg(f.chosen)};
         }},
    };
    theApp.m_arrServices.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        QStringList expected;
        QStringList said;
        {
            const platform::FolderListingScope job;
            QStringList logged;
            SaveWatch watch(folders.chosen, [&](const QString& line) { logged << line; });
            const auto read = [&](const char* table, const QStringList& files, const std::function<QStringList(Folders&)>& meanwhile) {
                watch.BeginTable();
                std::list<platform::DataFile> open;
                for (const QString& file : files)
                    EXPECT_TRUE(open.emplace_back().Open(folders.chosen + file));
                if (meanwhile)
                    expected << meanwhile(folders);
                for (const QString& reason : watch.EndTable())
                    said << QLatin1String(table) + QStringLiteral(": ") + reason;
            };
            read("first", {QStringLiteral("/shop/m.MYD"), QStringLiteral("/shop/m.MYI")}, c.during);
            if (c.between)
                expected << c.between(folders);
            read("second", {QStringLiteral("/shop/t.ibd")}, {});
            if (c.after)
                expected << c.after(folders);
            const SaveWatch::Outcome end = watch.Finish();
            QStringList lines = end.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The line on the processes this user could not look at is the last, when there are any
            // (their count may differ from the one taken before: processes come and go meanwhile).
            if (!lines.isEmpty() && lines.last().endsWith(QLatin1String(" is not known.")))
                lines.removeLast();
            for (const QString& line : lines)
                said << QStringLiteral("end: ") + line;
            EXPECT_EQ(end.warns, !lines.isEmpty());
            // The log names each process as it is first found, the end's findings too.
            for (const QString& line : std::as_const(lines))
                EXPECT_TRUE(logged.contains(line) || line.startsWith(QLatin1String("While this save read")))
                    << line.toStdString();
        }
        EXPECT_EQ(said, expected);
    }
}
