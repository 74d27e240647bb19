// The update check and the installer download against a local HTTPS server with its own
// certificate authority: the result codes of each manifest, the refusals of an unsound manifest or
// installer, and that a failed or cancelled download leaves no file behind.
#include "platform/Http.h"
#include "platform/Settings.h"
#include "tests/support/Fixtures.h"
#include "update/AutoUpdater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QString kInstalled = QStringLiteral("10.0.0.3");
const QByteArray kInstaller = QByteArray("installer body ").repeated(20000);

bool Run(const QString& program, const QStringList& args, const QString& folder, QString* why)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// A certificate authority and a certificate for 127.0.0.1 signed by it.
bool MakeCertificates(const QString& folder, const QString& caName, QString* why)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *why = QStringLiteral("openssl is not installed");
        return false;
    }
    QFile ext(folder + QStringLiteral("/ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1\n") < 0)
        return false;
    ext.close();
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return Run(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                   + QStringList{QStringLiteral("-keyout"), caName + QStringLiteral(".key"), QStringLiteral("-out"), caName + QStringLiteral(".pem"),
                                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + caName},
               folder, why)
        && Run(openssl, QStringList{QStringLiteral("req")} + ec
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
               folder, why)
        && Run(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                         QStringLiteral("-CA"), caName + QStringLiteral(".pem"), QStringLiteral("-CAkey"), caName + QStringLiteral(".key"),
                         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")},
               folder, why);
}

QString ManifestLineFor(const QString& version, const QString& name, const QByteArray& body)
{
    return QStringLiteral("%1 %2 %3 %4").arg(version, name).arg(body.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
}

class UpdateServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = testsupport::FreshWorkFolder(QStringLiteral("update-server"));
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            s_why = QStringLiteral("python3 is not installed");
            return;
        }
        if (!MakeCertificates(s_folder, QStringLiteral("LumivaultTestCA"), &s_why))
            return;
        // A second authority that signed nothing the server shows.
        const QString other = s_folder + QStringLiteral("/other");
        QDir().mkpath(other);
        if (!MakeCertificates(other, QStringLiteral("OtherCA"), &s_why))
            return;
        QDir().mkpath(s_folder + QStringLiteral("/www/upgrade/Lumivault"));
        s_server = new QProcess;
        s_server->start(python, {QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/fixtures/https_server.py"), s_folder + QStringLiteral("/www"),
                                 s_folder + QStringLiteral("/server.pem"), s_folder + QStringLiteral("/server.key")});
        if (!s_server->waitForReadyRead(30000)) {
            s_why = QStringLiteral("the HTTPS server did not start: ") + QString::fromLocal8Bit(s_server->readAllStandardError());
            return;
        }
        s_port = QString::fromLatin1(s_server->readLine().trimmed()).toInt();
    }
    static void TearDownTestSuite()
    {
        if (s_server) {
            s_server->kill();
            s_server->waitForFinished();
            delete s_server;
            s_server = nullptr;
        }
        platform::Http::SetAuthorityFile(QString());
    }

    void SetUp() override
    {
        if (!s_why.isEmpty() && s_why.contains(QStringLiteral("not installed")))
            GTEST_SKIP() << s_why.toStdString();
        ASSERT_GT(s_port, 0) << s_why.toStdString();
        m_oldRegistry = qgetenv("LUMIVAULT_REGISTRY_DIR");
        qputenv("LUMIVAULT_REGISTRY_DIR", testsupport::FreshWorkFolder(QStringLiteral("registry")).toLocal8Bit());
        platform::ProductSettings::SetValue(platform::kSettingVersion, kInstalled);
        platform::ProductSettings::SetValue(platform::kSettingExeName, QStringLiteral("Lumivault"));
        platform::ProductSettings::SetValue(platform::kSettingUpdateServer, QStringLiteral("https://127.0.0.1:%1/").arg(s_port));
        platform::Http::SetAuthorityFile(s_folder + QStringLiteral("/LumivaultTestCA.pem"));
        QDir www(Www());
        for (const QString& name : www.entryList(QDir::Files))
            www.remove(name);
        Put(QStringLiteral("lumivault.txt"), "list\n");
    }
    void TearDown() override { qputenv("LUMIVAULT_REGISTRY_DIR", m_oldRegistry); }

    static QString Www() { return s_folder + QStringLiteral("/www/upgrade/Lumivault"); }
    static void Put(const QString& name, const QByteArray& body)
    {
        QFile f(Www() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(body), body.size());
    }
    static void Manifest(const QString& text) { Put(QStringLiteral("Lumivault.txt"), text.toUtf8()); }

    static inline QString s_folder;
    static inline QString s_why;
    static inline QProcess* s_server = nullptr;
    static inline int s_port = 0;

private:
    QByteArray m_oldRegistry;
};

TEST_F(UpdateServer, EachManifestGivesItsResultAndOffer)
{
    const QString a = ManifestLineFor(QStringLiteral("10.0.0.5"), QStringLiteral("A.exe"), kInstaller);
    auto line = [](const char* version, const char* name) {
        return ManifestLineFor(QString::fromLatin1(version), QString::fromLatin1(name), kInstaller);
    };
    const struct {
        QString manifest;
        int result;
        QString version;  // offered, for results 1 to 3
        QString installer;
    } cases[] = {
        {line("10.0.0.3", "A.exe"), kUpdateCurrent, {}, {}},
        {line("9.9.9.9", "A.exe"), kUpdateCurrent, {}, {}},
        {line("10.1.0.0", "A.exe").replace(QStringLiteral("10.1.0.0"), QStringLiteral("10.0")), kUpdateCurrent, {}, {}},
        {line("10.0.0.10", "A.exe"), kUpdateMinor, "10.0.0.10", "A.exe"},
        {QStringLiteral("  ") + line(" 10.0.0.5", "A.exe") + QStringLiteral("  \r\n"), kUpdateMinor, "10.0.0.5", "A.exe"},
        {line("11.0.0.0", "A.exe"), kUpdateMajor, "11.0.0.0", "A.exe"},
        {line("11.0.0.0", "A.exe") + '\n' + line("10.0.0.5", "B.exe"), kUpdateMinor, "10.0.0.5", "B.exe"},
        {line("10.0.0.5", "A.exe") + QStringLiteral("\r\n") + line("11.0.0.0", "B.exe") + QStringLiteral("\r\n"), kUpdateMinorAndMajor, "10.0.0.5", "A.exe"},
        {line("10.x", "A.exe"), kUpdateInvalidVersion, {}, {}},
        {line("10.0.0.0.1", "A.exe"), kUpdateInvalidVersion, {}, {}},
        {QString(), kUpdateCurrent, {}, {}},
        // A line that names no sound installer is no offer.
        {line("10.0.0.5", "../A.exe"), kUpdateCouldNotCheck, {}, {}},
        {line("10.0.0.5", "sub\\A.exe"), kUpdateCouldNotCheck, {}, {}},
        {line("10.0.0.5", ".."), kUpdateCouldNotCheck, {}, {}},
        {QStringLiteral("10.0.0.5 A.exe"), kUpdateCouldNotCheck, {}, {}},
        {QStringLiteral("10.0.0.5 A.exe 300000 abcd"), kUpdateCouldNotCheck, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest.toStdString());
        Manifest(c.manifest);
        CAutoUpdater updater;
        EXPECT_EQ(updater.CheckForUpdate(), c.result) << updater.m_strError.toStdString();
        if (!c.version.isEmpty()) {
            EXPECT_EQ(updater.m_szNewVersion, c.version);
            EXPECT_EQ(updater.m_szInstallerName, c.installer);
            EXPECT_EQ(updater.m_nDownloadSize, kInstaller.size());
        }
    }
    EXPECT_EQ(QDir::current().entryList({QStringLiteral("Lumivault")}, QDir::Files), QStringList()) << "no side file";
}

TEST_F(UpdateServer, ACheckThatCannotAskTheServerSaysSo)
{
    Manifest(ManifestLineFor(QStringLiteral("11.0.0.0"), QStringLiteral("A.exe"), kInstaller));
    {
        CAutoUpdater updater;
        ASSERT_EQ(updater.CheckForUpdate(), kUpdateMajor) << updater.m_strError.toStdString();
    }
    // The list file must be there.
    QFile::remove(Www() + QStringLiteral("/lumivault.txt"));
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateCouldNotCheck);
    Put(QStringLiteral("lumivault.txt"), "list\n");
    // A server whose certificate no trusted authority signed is not asked.
    platform::Http::SetAuthorityFile(s_folder + QStringLiteral("/other/OtherCA.pem"));
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateCouldNotCheck);
    platform::Http::SetAuthorityFile(s_folder + QStringLiteral("/LumivaultTestCA.pem"));
    // Plain HTTP is never spoken.
    platform::ProductSettings::SetValue(platform::kSettingUpdateServer, QStringLiteral("http://127.0.0.1:%1").arg(s_port));
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateCouldNotCheck);
    // No folder of that name on the server: its manifest is a 404 page.
    platform::ProductSettings::SetValue(platform::kSettingUpdateServer, QStringLiteral("https://127.0.0.1:%1").arg(s_port));
    platform::ProductSettings::SetValue(platform::kSettingExeName, QStringLiteral("Other"));
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateCouldNotCheck);
    // Nobody listens.
    platform::ProductSettings::SetValue(platform::kSettingExeName, QStringLiteral("Lumivault"));
    platform::ProductSettings::SetValue(platform::kSettingUpdateServer, QStringLiteral("https://127.0.0.1:1"));
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateNoConnection);
    // Without an installed version nothing is asked at all.
    platform::ProductSettings::SetValue(platform::kSettingVersion, QString());
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateNoInstalledVersion);
}

TEST_F(UpdateServer, OnlyAWholeVerifiedInstallerIsKept)
{
    const QByteArray other = QByteArray("something else ").repeated(20000).left(kInstaller.size());
    enum class Serve { Whole, Missing, Truncated, Other, Longer };
    const struct {
        const char* name;
        Serve serve;
        int result;
    } cases[] = {
        {"Whole", Serve::Whole, kDownloadDone},
        {"NotOnTheServer", Serve::Missing, kDownloadFailed},
        {"CutShort", Serve::Truncated, kDownloadFailed},
        {"WrongHash", Serve::Other, kDownloadFailed},
        {"LongerThanPublished", Serve::Longer, kDownloadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("Setup-%1.exe").arg(QString::fromLatin1(c.name));
        Manifest(ManifestLineFor(QStringLiteral("10.0.0.5"), name, kInstaller));
        if (c.serve == Serve::Whole || c.serve == Serve::Truncated)
            Put(name, kInstaller);
        if (c.serve == Serve::Truncated)
            Put(name + QStringLiteral(".truncate"), {});
        if (c.serve == Serve::Other)
            Put(name, other);
        if (c.serve == Serve::Longer)
            Put(name, kInstaller + "tail");
        CAutoUpdater updater;
        ASSERT_EQ(updater.CheckForUpdate(), kUpdateMinor) << updater.m_strError.toStdString();
        const QString into = testsupport::FreshWorkFolder(QStringLiteral("download"));
        qint64 seen = 0;
        std::atomic<bool> cancel = false;
        EXPECT_EQ(updater.DownloadUpdate(into, [&](qint64 received, qint64) { seen = received; }, cancel), c.result)
            << updater.m_strError.toStdString();
        const QStringList left = QDir(into).entryList(QDir::Files);
        if (c.result == kDownloadDone) {
            EXPECT_EQ(left, QStringList{name});
            EXPECT_EQ(updater.m_strInstallerPath, into + QLatin1Char('/') + name);
            QFile saved(updater.m_strInstallerPath);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), kInstaller);
            EXPECT_FALSE(QFileInfo(saved).isExecutable());
            EXPECT_EQ(seen, kInstaller.size());
        } else {
            EXPECT_EQ(left, QStringList()) << "a failed download leaves nothing";
            EXPECT_TRUE(updater.m_strInstallerPath.isEmpty());
            EXPECT_FALSE(updater.m_strError.isEmpty());
        }
    }
}

TEST_F(UpdateServer, CancelStopsAStalledDownloadAndRemovesItsPart)
{
    const QString name = QStringLiteral("Setup-Stalls.exe");
    Manifest(ManifestLineFor(QStringLiteral("10.0.0.5"), name, kInstaller));
    Put(name, kInstaller);
    Put(name + QStringLiteral(".stall"), {});
    CAutoUpdater updater;
    ASSERT_EQ(updater.CheckForUpdate(), kUpdateMinor) << updater.m_strError.toStdString();
    const QString into = testsupport::FreshWorkFolder(QStringLiteral("download"));
    std::atomic<bool> cancel = false;
    qint64 seen = 0;
    // The user cancels once the first half has come and the server has gone quiet.
    const int result = updater.DownloadUpdate(into, [&](qint64 received, qint64) {
        seen = received;
        if (received >= kInstaller.size() / 2)
            cancel = true;
    }, cancel);
    EXPECT_EQ(result, kDownloadCancelled);
    EXPECT_EQ(seen, kInstaller.size() / 2);
    EXPECT_EQ(QDir(into).entryList(QDir::Files), QStringList());
}

TEST(UpdateVersions, NumbersCompareOneByOne)
{
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"10.0.0.10", "10.0.0.3", 1}, {"10.0.0.3", "10.0.0.10", -1}, {"11.0", "10.9.9.9", 2},
        {"10.0", "10.0.0.0", 0},      {" 10.0.0.5 ", "10.0.0.5", 0}, {"10.0.9.9", "10.1.0.0", -1},
        {"10..0", "10.0", 0},         {"10.0.0.0.1", "10.0", -21},   {"10.a", "10.0", -21},
        {"", "10.0", -21},            {"10.0", "x", -22},            {"9", "10", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAutoUpdater::CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.result) << c.a << " vs " << c.b;
}

} // namespace
