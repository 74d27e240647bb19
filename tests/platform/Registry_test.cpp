// The file-backed registry store: product settings, services and installer locations are read
// from it with Windows' rules (keys and names without regard to case, typed values).
#include "platform/Registry.h"

#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using platform::Hive;
using platform::Registry;

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // FreshWorkFolder gives each test its own work folder, and the hives go in a subfolder of
        // it, so hive files written by one test are not read by the next.
        m_folder = testsupport::FreshWorkFolder() + QStringLiteral("/hives");
        // The store finds its folder through this variable. qputenv takes bytes, so the path is
        // encoded with QFile::encodeName, the file system's own encoding for names.
        qputenv("LUMIVAULT_REGISTRY_DIR", QFile::encodeName(m_folder));
    }
    QString m_folder;
};

const QString kServiceKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\MySQL80");

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndValuesKeepTheirType)
{
    EXPECT_EQ(Registry::Folder(), m_folder);
    ASSERT_TRUE(Registry::SetString(
        Hive::LocalMachine, kServiceKey, QStringLiteral("ImagePath"),
        QStringLiteral("\"C:\\Program Files\\MySQL\\bin\\mysqld.exe\" --defaults-file=\"x.ini\"\nline2")));
    // 0xFFFFFFFF is the largest DWORD, so this round trip checks that all 32 bits survive being
    // written and read back.
    ASSERT_TRUE(Registry::SetDword(Hive::LocalMachine, kServiceKey, QStringLiteral("Start"), 0xFFFFFFFFu));

    // The key is spelled with another case, with a forward slash as a separator and with a
    // trailing backslash. The store must still resolve it to the key written above.
    const QString otherCase = QStringLiteral("system/currentcontrolset\\SERVICES\\mysql80\\");
    EXPECT_TRUE(Registry::KeyExists(Hive::LocalMachine, otherCase));
    EXPECT_EQ(Registry::QueryString(Hive::LocalMachine, otherCase, QStringLiteral("IMAGEPATH")),
              QStringLiteral("\"C:\\Program Files\\MySQL\\bin\\mysqld.exe\" --defaults-file=\"x.ini\"\nline2"));
    EXPECT_EQ(Registry::QueryDword(Hive::LocalMachine, otherCase, QStringLiteral("start")), 0xFFFFFFFFu);
    EXPECT_EQ(Registry::QueryString(Hive::LocalMachine, kServiceKey, QStringLiteral("Start")),
              QStringLiteral("4294967295"))
        << "a DWORD read as a string is its decimal text";
    EXPECT_EQ(Registry::QueryDword(Hive::LocalMachine, kServiceKey, QStringLiteral("ImagePath")), std::nullopt)
        << "a string read as a DWORD is a type mismatch";
    EXPECT_EQ(Registry::QueryString(Hive::LocalMachine, kServiceKey, QStringLiteral("Missing")), std::nullopt);
    // The same key path under CurrentUser is a different key: each hive is kept in its own file.
    EXPECT_EQ(Registry::QueryString(Hive::CurrentUser, kServiceKey, QStringLiteral("Start")), std::nullopt)
        << "hives are apart";

    // A value written again under another spelling replaces the first and takes its new type.
    ASSERT_TRUE(Registry::SetString(Hive::LocalMachine, kServiceKey, QStringLiteral("START"), QStringLiteral("2")));
    // Writing "START" replaces "Start" in place rather than adding a second entry. The name list
    // then shows the spelling of the latest write.
    EXPECT_EQ(Registry::ValueNames(Hive::LocalMachine, kServiceKey),
              (QStringList{QStringLiteral("ImagePath"), QStringLiteral("START")}));
    // The value is now the string "2", and no conversion is made from it, so reading it as a DWORD
    // gives nullopt.
    EXPECT_EQ(Registry::QueryDword(Hive::LocalMachine, kServiceKey, QStringLiteral("Start")), std::nullopt);
}

TEST_F(RegistryTest, EnumeratesDirectSubKeysInNameOrder)
{
    const QString services = QStringLiteral("SYSTEM\\CurrentControlSet\\Services");
    // "MySQL80\\Parameters" is a grandchild of Services, so it must not appear among Services'
    // direct subkeys.
    for (const char* name : {"MySQL80", "mariadb", "Apache2", "MySQL80\\Parameters"})
        ASSERT_TRUE(Registry::CreateKey(Hive::LocalMachine, services + QLatin1Char('\\') + QLatin1String(name)));
    // The expected order ignores case. Plain code-point order would put 'M' (0x4D) before 'm'
    // (0x6D) and list MySQL80 ahead of mariadb.
    EXPECT_EQ(Registry::SubKeys(Hive::LocalMachine, services),
              (QStringList{QStringLiteral("Apache2"), QStringLiteral("mariadb"), QStringLiteral("MySQL80")}));
    EXPECT_EQ(Registry::SubKeys(Hive::LocalMachine, QStringLiteral("system")),
              QStringList{QStringLiteral("CurrentControlSet")})
        << "parents exist once a child is made";
    // An empty key path means the hive root. Its only child is SYSTEM, spelled as it was first
    // created.
    EXPECT_EQ(Registry::SubKeys(Hive::LocalMachine, QString()), QStringList{QStringLiteral("SYSTEM")});
    EXPECT_TRUE(Registry::SubKeys(Hive::LocalMachine, QStringLiteral("Nowhere")).isEmpty());

    // The key is deleted under a lowercase spelling, and the whole subtree goes with it. The next
    // line checks that Parameters is gone.
    EXPECT_TRUE(Registry::DeleteKey(Hive::LocalMachine, services + QStringLiteral("\\mysql80")));
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, services + QStringLiteral("\\MySQL80\\Parameters")));
    EXPECT_EQ(Registry::SubKeys(Hive::LocalMachine, services),
              (QStringList{QStringLiteral("Apache2"), QStringLiteral("mariadb")}));
    // DeleteKey returns false when there is nothing left to remove.
    EXPECT_FALSE(Registry::DeleteKey(Hive::LocalMachine, services + QStringLiteral("\\MySQL80")));
}

TEST_F(RegistryTest, ValuesOnTheHiveRootAndDeletedValues)
{
    ASSERT_TRUE(Registry::SetString(Hive::CurrentUser, QString(), QStringLiteral("RootValue"), QStringLiteral("r")));
    // Both an empty path and "\\" address the hive root.
    EXPECT_EQ(Registry::QueryString(Hive::CurrentUser, QStringLiteral("\\"), QStringLiteral("rootvalue")),
              QStringLiteral("r"));
    EXPECT_TRUE(Registry::DeleteValue(Hive::CurrentUser, QString(), QStringLiteral("ROOTVALUE")));
    // Deleting a value that no longer exists returns false.
    EXPECT_FALSE(Registry::DeleteValue(Hive::CurrentUser, QString(), QStringLiteral("RootValue")));
    EXPECT_EQ(Registry::QueryString(Hive::CurrentUser, QString(), QStringLiteral("RootValue")), std::nullopt);
}

// In the hive text, [key] lines open a section, "name"="text" lines carry backslash-escaped
// strings and dword: carries hexadecimal. The second section is the same key spelled differently,
// so its values join the first section's.
TEST_F(RegistryTest, ReadsAHiveWrittenByHandAndRewritesItWhole)
{
    // What a set-up script or an earlier run leaves: the store's own text form.
    ASSERT_TRUE(testsupport::WriteFile(Registry::HivePath(Hive::LocalMachine),
                                       "[SOFTWARE\\MySQL AB\\MySQL Server 5.7]\n"
                                       "\"DataLocation\"=\"C:\\\\ProgramData\\\\MySQL\\\\ \\\"5.7\\\"\\\\\"\n"
                                       "\"Port\"=dword:00000cea\n"
                                       "\n"
                                       "[software\\mysql ab\\MYSQL SERVER 5.7]\n"
                                       "\"Version\"=\"5.7.44\"\n"));
    const QString key = QStringLiteral("Software\\MySQL AB\\MySQL Server 5.7");
    // In the file, a doubled backslash stands for one backslash and \" stands for a quote. That
    // gives the path ending in "5.7" followed by a backslash.
    EXPECT_EQ(Registry::QueryString(Hive::LocalMachine, key, QStringLiteral("DataLocation")),
              QStringLiteral("C:\\ProgramData\\MySQL\\ \"5.7\"\\"));
    // dword:00000cea is read as hexadecimal, which gives 0x0CEA = 3306.
    EXPECT_EQ(Registry::QueryDword(Hive::LocalMachine, key, QStringLiteral("port")), 3306u);
    EXPECT_EQ(Registry::QueryString(Hive::LocalMachine, key, QStringLiteral("Version")), QStringLiteral("5.7.44"))
        << "two spellings of one key are one key";

    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(Registry::HivePath(Hive::LocalMachine)).constData(), &before), 0);
    ASSERT_TRUE(Registry::SetDword(Hive::LocalMachine, key, QStringLiteral("Port"), 3307));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(Registry::HivePath(Hive::LocalMachine)).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a change replaces the hive file by renaming a complete new one";
    // QDir::Hidden is included so that dot-named temporary or lock files would also be caught.
    const QStringList left = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("HKEY_LOCAL_MACHINE.reg")}) << "no temporary or lock file stays";

    // Everything survives the rewrite, read afresh from the file.
    EXPECT_EQ(Registry::QueryString(Hive::LocalMachine, key, QStringLiteral("DataLocation")),
              QStringLiteral("C:\\ProgramData\\MySQL\\ \"5.7\"\\"));
    EXPECT_EQ(Registry::QueryDword(Hive::LocalMachine, key, QStringLiteral("Port")), 3307u);
    EXPECT_EQ(Registry::QueryString(Hive::LocalMachine, key, QStringLiteral("Version")), QStringLiteral("5.7.44"));
}

// Two threads write 40 distinct names each into the same key. If one thread's whole-file rewrite
// could overwrite the other's, fewer than 80 names would remain.
TEST_F(RegistryTest, ConcurrentWritersLoseNoChange)
{
    constexpr int kWrites = 40;
    auto writer = [](const QString& prefix) {
        for (int i = 0; i < kWrites; ++i)
            Registry::SetDword(Hive::CurrentUser, QStringLiteral("Software\\Test"), prefix + QString::number(i),
                               quint32(i));
    };
    // Each thread runs writer with its own prefix, "a" or "b", so the two threads never write the
    // same name.
    QThread* a = QThread::create(writer, QStringLiteral("a"));
    QThread* b = QThread::create(writer, QStringLiteral("b"));
    a->start();
    b->start();
    // Both threads must finish before their QThread objects are deleted, since destroying a
    // running QThread is an error.
    a->wait();
    b->wait();
    delete a;
    delete b;
    EXPECT_EQ(Registry::ValueNames(Hive::CurrentUser, QStringLiteral("Software\\Test")).size(), 2 * kWrites);
}

TEST(RegistryFolder, DefaultsToTheUsersConfigFolder)
{
    // This test does not use the fixture, so the variable may still hold an earlier test's folder.
    // It is saved, cleared for the check and put back afterwards.
    const QByteArray saved = qgetenv("LUMIVAULT_REGISTRY_DIR");
    qunsetenv("LUMIVAULT_REGISTRY_DIR");
    EXPECT_EQ(Registry::Folder(), QDir::homePath() + QStringLiteral("/.config/lumivault/registry"));
    qputenv("LUMIVAULT_REGISTRY_DIR", saved);
}

} // namespace
