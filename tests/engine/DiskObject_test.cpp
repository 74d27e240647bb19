// The file and folder helper of the engine and the data-folder dialog.
#include "engine/DiskObject.h"

#include "tests/support/FileRights.h"
#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text CDiskObject leaves in m_strError when it refuses a path; the tests below compare
// against it, and the feedback callback is handed the same text.
const QString kInternalError = QString::fromLatin1(CDiskObject::kInternalError);

TEST(DiskObject, NormalisesPathsAgainstTheCurrentFolderWithoutChangingIt)
{
    const QString cwd = QDir::currentPath();
    // The expected folder for "../up" is built from the cleaned parent. With a current folder of
    // /home/u/build, it becomes /home/u/up/.
    const QString parent = QDir::cleanPath(cwd + QStringLiteral("/.."));
    const struct {
        const char* path;
        // An empty folder marks a refused input: the call must return 0 and set kInternalError.
        QString folder; // as a folder path; empty when refused
    } cases[] = {
        {"/data", QStringLiteral("/data/")},
        {"/data/", QStringLiteral("/data/")},
        {"/data//x/./../y", QStringLiteral("/data/y/")},
        {"rel/x", cwd + QStringLiteral("/rel/x/")},
        {"../up", parent + QStringLiteral("/up/")},
        {"/a\\b:c", QStringLiteral("/a\\b:c/")}, // ordinary characters of Linux names
        {"/data/t*.frm", QString()},
        {"/data/t?.frm", QString()},
        {"", QString()},
    };
    for (const auto& c : cases) {
        CDiskObject disk;
        QString path = QString::fromUtf8(c.path);
        // Accepted paths come back absolute, with "//", "." and ".." resolved and one trailing
        // "/". Relative paths are resolved against the current folder, and backslash and colon are
        // kept as name characters.
        EXPECT_EQ(disk.NormaliseFolderPath(path), c.folder.isEmpty() ? 0 : 1) << c.path;
        if (!c.folder.isEmpty())
            EXPECT_EQ(path, c.folder) << c.path;
        else
            EXPECT_EQ(disk.m_strError, kInternalError) << c.path;
    }
    CDiskObject disk;
    QString file = QStringLiteral("../up/t1.frm");
    // File paths are resolved the same way but get no trailing "/". The next check shows that
    // resolving never changes the process's current folder.
    EXPECT_EQ(disk.NormaliseFilePath(file), 1);
    EXPECT_EQ(file, parent + QStringLiteral("/up/t1.frm"));
    EXPECT_EQ(QDir::currentPath(), cwd);
    EXPECT_EQ(CDiskObject::HasNoWildcards(QStringLiteral("t1.frm")), 1);
    // HasNoWildcards rejects a colon as well as "*" and "?", although NormaliseFolderPath accepted
    // "/a\\b:c" above.
    for (const char* text : {"c:", "*.frm", "t?"})
        EXPECT_EQ(CDiskObject::HasNoWildcards(QLatin1String(text)), 0) << text;
}

TEST(DiskObject, ChecksFoldersAndFiles)
{
    const QString folder = testsupport::FreshWorkFolder();
    ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("/db/t1.frm"), "x"));
    const QString cwd = QDir::currentPath();
    QStringList shown;
    CDiskObject disk;
    // Every text the object would show goes to this callback. The checks that follow pass or fail
    // quietly, so nothing may be shown.
    disk.m_pFeedbackWnd = [&](const QString& text) { shown << text; };

    EXPECT_EQ(disk.IsFolderPresent(folder + QStringLiteral("/db")), 1);
    EXPECT_EQ(disk.IsFolderPresent(folder + QStringLiteral("/db/")), 1);
    EXPECT_EQ(QDir::currentPath(), cwd) << "the current folder is never changed";
    // IsFolderPresent answers 0 for a file, and IsFilePresent answers 0 for a folder. Each type
    // check is strict.
    EXPECT_EQ(disk.IsFolderPresent(folder + QStringLiteral("/db/t1.frm")), 0);
    EXPECT_EQ(disk.IsFolderPresent(folder + QStringLiteral("/none")), 0);
    EXPECT_EQ(disk.IsFilePresent(folder + QStringLiteral("/db/t1.frm")), 1);
    EXPECT_EQ(disk.IsFilePresent(folder + QStringLiteral("/db")), 0);
    EXPECT_EQ(disk.IsFilePresent(folder + QStringLiteral("/db/t2.frm")), 0);
    EXPECT_TRUE(shown.isEmpty());

    // An empty path sets kInternalError and also shows it once per call, which is why two copies
    // are expected.
    EXPECT_EQ(disk.IsFolderPresent(QString()), 0);
    EXPECT_EQ(disk.m_strError, kInternalError);
    EXPECT_EQ(disk.IsFilePresent(QString()), 0);
    EXPECT_EQ(shown, (QStringList{kInternalError, kInternalError}));
    EXPECT_EQ(disk.IsFolderPresent(folder), 1);
    // After a failing call, a successful check clears m_strError.
    EXPECT_TRUE(disk.m_strError.isEmpty()) << "each check starts with no failure text";

    // Skipped when run as root, since root can read a file with mode 0 anyway.
    if (::geteuid() != 0) {
        const QString locked = folder + QStringLiteral("/db/locked.frm");
        ASSERT_TRUE(testsupport::WriteFile(locked, "x"));
        ::chmod(QFile::encodeName(locked).constData(), 0);
        EXPECT_EQ(disk.IsFilePresent(locked), 0) << "present but not readable";
    }
}

TEST(DiskObject, CollectsEveryFolderBelowDepthFirstInNameOrder)
{
    const QString folder = testsupport::FreshWorkFolder();
    for (const char* sub : {"b", "a/x", "a/x/deep", "C", "a/W"})
        ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(sub)));
    ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("/file.frm"), "x"));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/a"), folder + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("/a/x/loop"))); // would never end if followed

    CDiskObject disk;
    QStringList shown;
    disk.m_pFeedbackWnd = [&](const QString& text) { shown << text; };
    QStringList folders{QStringLiteral("kept")};
    // The list passed in is appended to: "kept" stays first. Each folder is added with its full
    // path and a trailing "/", depth-first, siblings in case-insensitive name order (a, b, C; W
    // before x). The callback gets each bare name in the same order.
    EXPECT_EQ(disk.CollectSubFolders(folder, folders), 1);
    // The link right below the folder leads to a folder, as a database folder kept elsewhere does:
    // it is listed, and nothing below its target. The loop below a folder is not followed.
    const QString f = folder + QLatin1Char('/');
    // "link" is listed but not walked, and "a/x/loop" is neither listed nor followed.
    EXPECT_EQ(folders, (QStringList{QStringLiteral("kept"), f + QStringLiteral("a/"), f + QStringLiteral("a/W/"),
                                    f + QStringLiteral("a/x/"), f + QStringLiteral("a/x/deep/"),
                                    f + QStringLiteral("b/"), f + QStringLiteral("C/"), f + QStringLiteral("link/")}));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("a"), QStringLiteral("W"), QStringLiteral("x"), QStringLiteral("deep"),
                                  QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("link")}));

    QStringList none;
    // A missing folder returns 0 and leaves the list untouched. The error is the system's message
    // followed by the path with its trailing "/".
    EXPECT_EQ(disk.CollectSubFolders(folder + QStringLiteral("/missing"), none), 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(disk.m_strError, QStringLiteral("No such file or directory ") + folder + QStringLiteral("/missing/"));
    // An empty start path is refused with kInternalError rather than read as the current folder.
    EXPECT_EQ(disk.CollectSubFolders(QString(), none), 0);
    EXPECT_EQ(disk.m_strError, kInternalError);
}

TEST(DiskObject, AFolderThatCannotBeSearchedIsPassedOverAndTheWalkGoesOn)
{
    const QString folder = testsupport::FreshWorkFolder();
    for (const char* sub : {"a", "b/inner", "c"})
        ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(sub)));
    // "b" gets mode 0 so it can be listed by its parent but not read; the mode is restored right
    // after the guarded block.
    ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/b")).constData(), 0), 0);
    CDiskObject disk;
    QStringList folders;
    int result = -1;
    {
        LUMIVAULT_DROP_FILE_RIGHTS(rights);
        result = disk.CollectSubFolders(folder, folders);
    }
    ::chmod(QFile::encodeName(folder + QStringLiteral("/b")).constData(), 0755);
    EXPECT_EQ(result, 0) << "the tree was not searched whole";
    // The unreadable folder itself is still listed, and the walk goes on to "c". Only what lies
    // below "b" is missing, and the result of 0 says so.
    EXPECT_EQ(folders, (QStringList{folder + QStringLiteral("/a/"), folder + QStringLiteral("/b/"), folder + QStringLiteral("/c/")}));
    EXPECT_EQ(disk.m_strError, QStringLiteral("Permission denied ") + folder + QStringLiteral("/b/"));
}

TEST(DiskObject, ACancelledWalkStopsAtOnce)
{
    const QString folder = testsupport::FreshWorkFolder();
    for (const char* sub : {"a/x", "b", "c"})
        ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(sub)));
    CDiskObject disk;
    QStringList folders;
    // The cancel check is consulted as the walk goes. Once a/ and a/x/ are collected it answers
    // true, and no later sibling (b, c) is added.
    disk.m_pCancelled = [&] { return folders.size() >= 2; };
    EXPECT_EQ(disk.CollectSubFolders(folder, folders), 0);
    EXPECT_EQ(folders, (QStringList{folder + QStringLiteral("/a/"), folder + QStringLiteral("/a/x/")}));
}

} // namespace
