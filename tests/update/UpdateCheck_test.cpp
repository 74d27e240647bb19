// The update check and the installer download against a local HTTPS server with its own
// certificate authority: the result codes of each manifest, the refusals of an unsound manifest or
// installer, and that a failed or cancelled download leaves no file behind.
#include "tests/update/UpdateServer.h"

#include <QFileInfo>

namespace {

using namespace updatetest;

TEST_F(UpdateServer, EachManifestGivesItsResultAndOffer)
{
    // Each line built here uses kInstaller for its installer details, so an offered installer's
    // size always reads as kInstaller.size().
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
        // Only a line newer than the installed version is offered, and it is the one the result names.
        {line("10.0.0.5", "A.exe") + '\n' + line("10.0.0.1", "B.exe"), kUpdateMinor, "10.0.0.5", "A.exe"},
        {line("10.0.0.5", "A.exe") + '\n' + line("10.0.0.3", "B.exe"), kUpdateMinor, "10.0.0.5", "A.exe"},
        {line("10.0.0.5", "A.exe") + '\n' + line("10.x", "B.exe"), kUpdateMinor, "10.0.0.5", "A.exe"},
        {line("10.0.0.3", "A.exe") + '\n' + line("11.0", "B.exe"), kUpdateMajor, "11.0", "B.exe"},
        {line("11.0", "A.exe") + '\n' + line("10.0.0.1", "B.exe"), kUpdateMajor, "11.0", "A.exe"},
        {line("10.0.0.3", "A.exe") + '\n' + line("9.0", "B.exe"), kUpdateCurrent, {}, {}},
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
    // Each case serves its own manifest and builds a fresh updater, so no offer or error carries
    // over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest.toStdString());
        Manifest(c.manifest);
        CAutoUpdater updater;
        EXPECT_EQ(updater.CheckForUpdate(), c.result) << updater.m_strError.toStdString();
        // Only cases that expect an offer check its version, name and size; the rest require that
        // no installer name was set.
        if (!c.version.isEmpty()) {
            EXPECT_EQ(updater.m_szNewVersion, c.version);
            EXPECT_EQ(updater.m_szInstallerName, c.installer);
            EXPECT_EQ(updater.m_nDownloadSize, kInstaller.size());
        } else {
            EXPECT_TRUE(updater.m_szInstallerName.isEmpty()) << "nothing offered";
        }
    }
    // After every case has run, no file named Lumivault may appear in the working directory.
    EXPECT_EQ(QDir::current().entryList({QStringLiteral("Lumivault")}, QDir::Files), QStringList()) << "no side file";
}

TEST_F(UpdateServer, NamesWithAddressCharactersAreAskedForAsTheyAre)
{
    // '#', '%' and a space in the update folder's name, '#' and '%' in the installer's.
    const QString exe = QStringLiteral("Lumi#vault 10%");
    const QString installer = QStringLiteral("Set-up#1%.exe");
    // The manifest is looked up in a folder under www/upgrade named after the exe-name setting, so
    // the '#', '%' and space reach the request path.
    const QString folder = s_folder + QStringLiteral("/www/upgrade/") + exe;
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto put = [&](const QString& name, const QByteArray& body) {
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(body), body.size());
    };
    put(exe + QStringLiteral(".txt"), ManifestLineFor(QStringLiteral("10.0.0.5"), installer, kInstaller).toUtf8());
    // The list file is put beside the manifest because the check reports it could not check when
    // the list file is absent.
    put(QStringLiteral("lumivault.txt"), "list\n");
    put(installer, kInstaller);
    platform::ProductSettings::SetValue(platform::kSettingExeName, exe);
    CAutoUpdater updater;
    ASSERT_EQ(updater.CheckForUpdate(), kUpdateMinor) << updater.m_strError.toStdString();
    EXPECT_EQ(updater.m_szInstallerName, installer);
    const QString into = testsupport::FreshWorkFolder(QStringLiteral("download"));
    std::atomic<bool> cancel = false;
    // An empty callback passes no progress listener; the download must still finish and leave
    // exactly the installer's own name, with no side or part file.
    EXPECT_EQ(updater.DownloadUpdate(into, {}, cancel), kDownloadDone) << updater.m_strError.toStdString();
    EXPECT_EQ(QDir(into).entryList(QDir::Files), QStringList{installer});
}

TEST_F(UpdateServer, ACheckThatCannotAskTheServerSaysSo)
{
    // First a sound major offer, so each refusal below differs from a working check by one setting
    // only.
    Manifest(ManifestLineFor(QStringLiteral("11.0.0.0"), QStringLiteral("A.exe"), kInstaller));
    {
        CAutoUpdater updater;
        ASSERT_EQ(updater.CheckForUpdate(), kUpdateMajor) << updater.m_strError.toStdString();
    }
    // The list file must be there.
    QFile::remove(Www() + QStringLiteral("/lumivault.txt"));
    // Removing only the list file turns the same manifest into could-not-check.
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateCouldNotCheck);
    Put(QStringLiteral("lumivault.txt"), "list\n");
    // A server whose certificate no trusted authority signed is not asked.
    platform::Http::SetAuthorityFile(s_folder + QStringLiteral("/other/OtherCA.pem"));
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateCouldNotCheck);
    // The test authority is restored before the next step, so that step fails for its own reason
    // alone.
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
    // Port 1 on localhost has no listener, which gives no-connection rather than the
    // could-not-check a reachable server gives.
    platform::ProductSettings::SetValue(platform::kSettingUpdateServer, QStringLiteral("https://127.0.0.1:1"));
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateNoConnection);
    // Without an installed version nothing is asked at all.
    platform::ProductSettings::SetValue(platform::kSettingVersion, QString());
    // An empty installed version is refused with its own code even though the server setting still
    // points nowhere.
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), kUpdateNoInstalledVersion);
}

TEST_F(UpdateServer, OnlyAWholeVerifiedInstallerIsKept)
{
    // Filler text cut at kInstaller's length, so this installer's content differs from what the
    // manifest published.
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
        // Truncated serves the real installer too, plus an empty .truncate side file, so only the
        // server's cut reply separates it from Whole.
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
        // A fresh folder per case means any file found afterwards was left by this case's
        // download.
        const QString into = testsupport::FreshWorkFolder(QStringLiteral("download"));
        qint64 seen = 0;
        std::atomic<bool> cancel = false;
        // The callback keeps the last received count, which for a whole download must end at
        // kInstaller.size().
        EXPECT_EQ(updater.DownloadUpdate(into, [&](qint64 received, qint64) { seen = received; }, cancel), c.result)
            << updater.m_strError.toStdString();
        const QStringList left = QDir(into).entryList(QDir::Files);
        if (c.result == kDownloadDone) {
            EXPECT_EQ(left, QStringList{name});
            EXPECT_EQ(updater.m_strInstallerPath, into + QLatin1Char('/') + name);
            QFile saved(updater.m_strInstallerPath);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), kInstaller);
            // A kept installer has the right bytes and name but no executable permission.
            EXPECT_FALSE(QFileInfo(saved).isExecutable());
            EXPECT_EQ(seen, kInstaller.size());
        } else {
            // Every refused download must clean up its file, clear the installer path and give a
            // reason in m_strError.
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
    // The empty .stall side file goes with a download that stops partway, here at half of
    // kInstaller.
    Put(name + QStringLiteral(".stall"), {});
    CAutoUpdater updater;
    ASSERT_EQ(updater.CheckForUpdate(), kUpdateMinor) << updater.m_strError.toStdString();
    const QString into = testsupport::FreshWorkFolder(QStringLiteral("download"));
    std::atomic<bool> cancel = false;
    qint64 seen = 0;
    // The user cancels once the first half has come and the server has gone quiet.
    const int result = updater.DownloadUpdate(into, [&](qint64 received, qint64) {
        seen = received;
        // Cancel is raised from inside the progress callback, the same atomic that DownloadUpdate
        // was given, once half has arrived.
        if (received >= kInstaller.size() / 2)
            cancel = true;
    }, cancel);
    EXPECT_EQ(result, kDownloadCancelled);
    // Progress stops at exactly half: no bytes arrive after the stall, so only the cancel flag can
    // end the download.
    EXPECT_EQ(seen, kInstaller.size() / 2);
    // The partial file is removed on cancel, so the folder is empty.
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
    // "9" against "10" gives -1, so parts compare as numbers, not text, and a lower first part is
    // -1 rather than -2.
    for (const auto& c : cases)
        EXPECT_EQ(CAutoUpdater::CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.result) << c.a << " vs " << c.b;
}

} // namespace
