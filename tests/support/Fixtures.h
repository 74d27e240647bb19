#pragma once
// Real data folders for tests: the archives in tests/fixtures/archives, unpacked once into the
// build tree. They belong to the repository, so a test whose archive is absent fails, naming it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// The folder an archive unpacks to (NAME/ with datadir/, expected/, ...), or an empty string with
// the reason in *why when it cannot be had; then the running test, if any, has failed.
QString UnpackFixture(const QString& archiveName, QString* why);

// The folder that holds the archives.
QString FixtureArchivesFolder();

// A fresh empty folder under the build tree's test-work folder, named after the running test.
// Where it cannot be made (a full disk), it throws, and the test fails there.
QString FreshWorkFolder(const QString& tag = {});

// The system's temporary folder (canonical), where other users may go; empty, with the reason in
// *why, where a folder on its path is closed to them (a TMPDIR in a private home).
QString TemporaryFolderForOthers(QString* why);

// A fresh empty folder every user may enter (mode 755), named after the running test, for what a
// test runs as another user: the build tree may lie where only its owner may go (a clone in root's
// home), so it lies under the system's temporary folder. It goes and stays as the build tree's
// work folders do. Empty, with the reason in *why, where other users cannot reach that folder.
QString FreshWorkFolderForOthers(const QString& tag, QString* why);

// From now on the work folders of a test that passed or skipped go when it ends, so that a whole
// run does not fill the disk with copies of data folders; a failed test's folders stay to be
// looked at, and so do the screenshots a test took. LUMIVAULT_KEEP_WORK_FOLDERS set keeps all.
void RemoveWorkFoldersOfPassedTests();

// Writes bytes to path, creating its folder.
bool WriteFile(const QString& path, const QByteArray& bytes);
// Writes bytes to the file whose name is path's bytes as they stand (a name need not be UTF-8);
// its folder must exist.
bool WriteRawFile(const QByteArray& path, const QByteArray& bytes);

// The rows the fixture's own server returned for a table (its expected/<table>.tsv, in the
// client's batch form), without the line of column names; a missing file gives no rows.
QStringList ExpectedRows(const QString& fixture, const QString& table);

// Copies the folder from and everything below it to the folder to, made as needed.
bool CopyFolder(const QString& from, const QString& to);
// The same of a MariaDB data folder, marked as a MySQL 5.x server's (its upgrade marker names
// 5.7.44): its definition and trigger files have the 5.x form, and the reader takes it for one.
bool CopyAsMySql5Folder(const QString& from, const QString& to);

// A copy of a MariaDB server's data folder, in a fresh work folder of tag, that reads as a MySQL
// 5.x server's (its upgrade marker names one): its path with a slash at the end, or empty with
// *why set.
QString CopyAsMySql5Folder(const QString& dataDir, const QString& tag, QString* why);

} // namespace testsupport

// Ends the current test as failed when the fixture cannot be had; otherwise sets var to its folder.
#define LUMIVAULT_REQUIRE_FIXTURE(var, archive)                                                    \
    QString var;                                                                                   \
    do {                                                                                           \
        QString why_;                                                                              \
        var = testsupport::UnpackFixture(QStringLiteral(archive), &why_);                          \
        if (var.isEmpty())                                                                         \
            return;                                                                                \
    } while (0)
