#include "tests/support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMultiHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ftw.h>

namespace testsupport {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// Removes folder and all it holds by the entries' own bytes: names that are not UTF-8, which Qt
// cannot spell, go too.
void RemoveTree(const QString& folder)
{
    ::nftw(QFile::encodeName(folder).constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

QString Unpack(const QString& archiveName, QString* why)
{
    const QString archive = FixtureArchivesFolder() + QLatin1Char('/') + archiveName + QStringLiteral(".tar.xz");
    if (!QFileInfo::exists(archive)) {
        *why = QStringLiteral("fixture archive not found: ") + archive;
        return {};
    }
    const QString root = QStringLiteral(LUMIVAULT_TEST_WORK_DIR "/fixtures");
    QDir().mkpath(root);
    const QString folder = root + QLatin1Char('/') + archiveName;
    const QString done = folder + QStringLiteral(".unpacked");
    // Tests of several executables may ask at once; one unpacks, the others wait.
    QLockFile lock(folder + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.lock()) {
        *why = QStringLiteral("cannot lock ") + folder;
        return {};
    }
    if (QFileInfo::exists(done))
        return folder;
    QDir(folder).removeRecursively();
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xJf"), archive, QStringLiteral("-C"), root});
    // Seconds for the largest archive, even on a busy machine; another test process unpacking the
    // same one holds the lock meanwhile.
    if (!tar.waitForFinished(300000)) {
        tar.kill();
        tar.waitForFinished();
        *why = QStringLiteral("tar did not unpack ") + archive + QStringLiteral(" within 300 s");
        return {};
    }
    if (tar.exitCode() != 0) {
        *why = QStringLiteral("cannot unpack ") + archive + QStringLiteral(": ") + QString::fromLocal8Bit(tar.readAllStandardError());
        return {};
    }
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
    return folder;
}

} // namespace

QString UnpackFixture(const QString& archiveName, QString* why)
{
    QString folder = Unpack(archiveName, why);
    // The archives are part of the repository, so a test that cannot have its data folder fails:
    // a skip here would count a run that read no real data as passed.
    if (folder.isEmpty() && ::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        ADD_FAILURE() << "data folder " << archiveName.toStdString() << " not available: " << why->toStdString();
    return folder;
}

QString FixtureArchivesFolder()
{
    return QStringLiteral(LUMIVAULT_FIXTURES_DIR);
}

namespace {

QString WorkFolderName(const ::testing::TestInfo* info)
{
    // Outside a test (a suite's set-up), the folder is this process's own: ctest runs each test of
    // a suite, and so each set-up, in a process of its own at the same time.
    QString name = info ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name())
                        : QStringLiteral("work-%1").arg(qint64(::getpid()));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

// The folders FreshWorkFolderForOthers made, by the name of the test they were made for.
QMultiHash<QString, QString>& FoldersForOthers()
{
    static QMultiHash<QString, QString> folders;
    return folders;
}

class WorkFolderSweeper : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        const QString name = WorkFolderName(&info);
        const QStringList forOthers = FoldersForOthers().values(name);
        FoldersForOthers().remove(name);
        if (info.result()->Failed())
            return;
        for (const QString& folder : forOthers)
            RemoveTree(folder);
        QDir tmp(QStringLiteral(LUMIVAULT_TEST_WORK_DIR "/tmp"));
        const QStringList folders = tmp.entryList({name, name + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& folder : folders) {
            if (!folder.endsWith(QLatin1String("-screens")))
                RemoveTree(tmp.filePath(folder));
        }
    }

    // A suite's set-up makes its folders under this process's name, once in every process ctest
    // starts for a test of the suite; they go when every test this process ran has passed.
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        if (!unit.Passed())
            return;
        const QString name = WorkFolderName(nullptr);
        QDir tmp(QStringLiteral(LUMIVAULT_TEST_WORK_DIR "/tmp"));
        const QStringList folders = tmp.entryList({name, name + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& folder : folders)
            RemoveTree(tmp.filePath(folder));
    }
};

} // namespace

void RemoveWorkFoldersOfPassedTests()
{
    // LUMIVAULT_KEEP_WORK_FOLDERS=1 keeps them all, to read what a passing test wrote.
    if (!qEnvironmentVariableIsSet("LUMIVAULT_KEEP_WORK_FOLDERS"))
        ::testing::UnitTest::GetInstance()->listeners().Append(new WorkFolderSweeper);
}

QString FreshWorkFolder(const QString& tag)
{
    QString name = WorkFolderName(::testing::UnitTest::GetInstance()->current_test_info());
    if (!tag.isEmpty())
        name += QLatin1Char('-') + tag;
    const QString folder = QStringLiteral(LUMIVAULT_TEST_WORK_DIR "/tmp/") + name;
    RemoveTree(folder);
    // A test goes no further without it: the paths it would build from it name files elsewhere (a
    // folder that is not there has no canonical path, and "" + "/ibdata1" is the root's).
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make the work folder " + folder.toStdString() + " (is the disk full?)");
    return folder;
}

QString TemporaryFolderForOthers(QString* why)
{
    const QString temporary = QDir(QDir::tempPath()).canonicalPath();
    if (temporary.isEmpty()) {
        *why = QStringLiteral("the system's temporary folder %1 does not exist").arg(QDir::tempPath());
        return {};
    }
    for (QString folder = temporary;; folder = QFileInfo(folder).path()) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            *why = QStringLiteral("other users may not pass through %1, on the way to the system's temporary folder %2")
                       .arg(folder, temporary);
            return {};
        }
        if (folder == QLatin1String("/"))
            return temporary;
    }
}

QString FreshWorkFolderForOthers(const QString& tag, QString* why)
{
    const QString temporary = TemporaryFolderForOthers(why);
    if (temporary.isEmpty())
        return {};
    const QString test = WorkFolderName(::testing::UnitTest::GetInstance()->current_test_info());
    QByteArray folder = QFile::encodeName(temporary + QStringLiteral("/lumivault-") + test
                                          + (tag.isEmpty() ? QString() : QLatin1Char('-') + tag) + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(folder.data()) == nullptr || ::chmod(folder.constData(), 0755) != 0) {
        *why = QStringLiteral("cannot make a folder %1 of mode 755: %2").arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    FoldersForOthers().insert(test, QFile::decodeName(folder));
    return QFile::decodeName(folder);
}

QStringList ExpectedRows(const QString& fixture, const QString& table)
{
    QFile expected(fixture + QStringLiteral("/expected/") + table + QStringLiteral(".tsv"));
    if (!expected.open(QIODevice::ReadOnly))
        return {};
    QStringList rows = QString::fromUtf8(expected.readAll()).split(QLatin1Char('\n'));
    rows.removeFirst();  // the column names
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool WriteRawFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

bool CopyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !CopyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

bool CopyAsMySql5Folder(const QString& from, const QString& to)
{
    return CopyFolder(from, to) && WriteFile(to + QStringLiteral("/mysql_upgrade_info"), "5.7.44\n");
}

QString CopyAsMySql5Folder(const QString& dataDir, const QString& tag, QString* why)
{
    const QString folder = FreshWorkFolder(tag) + QLatin1Char('/');
    if (!CopyAsMySql5Folder(dataDir, folder)) {
        *why = QStringLiteral("the MariaDB folder could not be copied");
        return {};
    }
    return folder;
}

} // namespace testsupport
