// The update as the user meets it: Update on the ribbon asks the local HTTPS server, the wizard
// says what it found, Next downloads the installer with its progress, Finish shows the verified
// file's folder; a failed download says so and leaves nothing; the start-up box is the user's own
// setting. Pictures of each page go to LUMIVAULT_SCREENSHOT_DIR when it is set.
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "tests/update/UpdateServer.h"
#include "update/UpdateWizard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QThread>
#include <QTextDocument>
#include <QTimer>

namespace {

using namespace updatetest;

// Records each address the window asks to open instead of opening it. The tests expect each entry
// in road.shown to start with a title, "|" and a newline before the message text.
class OpenedAddresses : public testsupport::ScriptedRoad {
public:
    void Open(const QString& address) override { opened << address; }
    QStringList opened;
};

// Saves a picture of w as name.png in the screenshot folder variable, and does nothing when that
// variable is empty or unset. Pending events are processed first, so the page is drawn as it now
// stands.
void Shoot(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

class UpdateWizard : public UpdateServer {
protected:
    void SetUp() override
    {
        UpdateServer::SetUp();
        // If the base SetUp skipped or failed fatally, window stays null, which the reset in
        // TearDown allows.
        if (IsSkipped() || HasFatalFailure())
            return;
        window = std::make_unique<testsupport::WindowRoad>(road);
    }
    void TearDown() override
    {
        // The window goes before the registry variable is restored.
        window.reset();
        UpdateServer::TearDown();
    }

    // Clicks Update on the ribbon (or runs start) and hands the wizard to check while it is up.
    void WithWizard(const std::function<void(CUpdateNewWizard&)>& check, const std::function<void()>& start = {})
    {
        // Set once the timer has found the wizard and run check; both paths end by checking it.
        bool seen = false;
        // The wizard comes once the server has answered; until then the window waits for it.
        QTimer poll;
        poll.setInterval(10);
        // On each tick the timer looks for the wizard as the active modal widget. Once found, it
        // points the download folder at this test's folder before check runs, and cancels a wizard
        // still open after check so its modal loop returns.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* wizard = qobject_cast<CUpdateNewWizard*>(QApplication::activeModalWidget());
            if (!wizard || seen)
                return;
            seen = true;
            poll.stop();
            wizard->m_strDownloadFolder = downloads;
            check(*wizard);
            if (wizard->isVisible())
                wizard->m_btnCancel->click();
        });
        poll.start();
        // With start, the call returns at once, as the background check does, so events run here
        // until the timer has seen the wizard. Without start, triggering Update shows the wizard
        // modally inside the trigger call, and the timer still fires there.
        if (start) {
            start();
            EXPECT_TRUE(testsupport::RunEventsUntil([&] { return seen; }))
                << "the update wizard did not come within " << testsupport::kStepWaitSeconds << " s of the start";
        } else {
            window->frame->m_actUpdate->trigger();
        }
        EXPECT_TRUE(seen) << "Update on the ribbon ended without showing the wizard";
    }

    static void Download(CUpdateNewWizard& wizard)
    {
        // The spy listens before Next is clicked, so it catches the end of the download that the
        // click starts.
        QSignalSpy ended(&wizard, &CUpdateNewWizard::DownloadEnded);
        wizard.m_btnNext->click();
        ASSERT_TRUE(ended.wait(testsupport::kStepWaitMs))
            << "the download did not end within " << testsupport::kStepWaitSeconds << " s of Next";
    }

    OpenedAddresses road;
    std::unique_ptr<testsupport::WindowRoad> window;
    // A fresh folder per test, made when the fixture is built; a test may change it before
    // WithWizard hands it to the wizard.
    QString downloads = testsupport::FreshWorkFolder(QStringLiteral("downloads"));
};

TEST_F(UpdateWizard, AnOfferedUpdateIsDownloadedVerifiedAndShownNeverRun)
{
    Manifest(ManifestLineFor(QStringLiteral("10.0.0.5"), QStringLiteral("Setup.exe"), kInstaller));
    Put(QStringLiteral("Setup.exe"), kInstaller);
    WithWizard([&](CUpdateNewWizard& wizard) {
        EXPECT_EQ(wizard.m_pMessage->toPlainText(), QStringLiteral("A new update 10.0.0.5 is available. \nClick next to proceed further."));
        EXPECT_FALSE(wizard.m_pUpgradeLink->isVisibleTo(&wizard));
        EXPECT_TRUE(wizard.m_pWhatsNewLink->isVisibleTo(&wizard));
        EXPECT_TRUE(wizard.m_btnNext->isVisibleTo(&wizard));
        Shoot(&wizard, QStringLiteral("update-offer"));
        Download(wizard);
        EXPECT_EQ(wizard.m_btnCancel->text(), QStringLiteral("Finish"));
        EXPECT_EQ(wizard.m_pStatus->text(), QStringLiteral("Updates downloaded successfully."));
        EXPECT_EQ(wizard.m_pProgress->value(), wizard.m_pProgress->maximum());
        Shoot(&wizard, QStringLiteral("update-downloaded"));
        wizard.m_btnCancel->click();
    });
    // After Finish, the installer path is the downloaded file and the installer counts as ready.
    // The folder is the only address opened, only the finished file remains, and no message was
    // shown.
    EXPECT_EQ(theApp.m_strInstallerPath, downloads + QStringLiteral("/Setup.exe"));
    EXPECT_EQ(theApp.m_bNoInstallerReady, 0);
    EXPECT_EQ(road.opened, QStringList{downloads});
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files), QStringList{QStringLiteral("Setup.exe")});
    EXPECT_TRUE(road.shown.isEmpty()) << road.shown.join(QLatin1Char(';')).toStdString();
}

TEST_F(UpdateWizard, TheStartUpCheckAsksInTheBackgroundAndOffersTheWizard)
{
    Manifest(ManifestLineFor(QStringLiteral("11.0.0.0"), QStringLiteral("Setup.exe"), kInstaller));
    // Not asked for: no check.
    window->frame->StartUpdateCheck();
    // No QThread child on the frame means no background check began.
    EXPECT_TRUE(window->frame->findChildren<QThread*>().isEmpty());

    platform::ProductSettings::SetValue(platform::kSettingCheckUpdate, QStringLiteral("1"));
    WithWizard([](CUpdateNewWizard& wizard) {
        EXPECT_TRUE(wizard.m_pMessage->toPlainText().startsWith(QStringLiteral("A new major release is available.")));
        EXPECT_TRUE(wizard.m_chkCheckAtStartup->isChecked());
    }, [this] {
        window->frame->StartUpdateCheck();
        // The window is free while the server is asked: the call came back before any answer.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    });
    EXPECT_EQ(theApp.m_nUpdateResult, kUpdateMajor);
}

TEST_F(UpdateWizard, AFailedDownloadSaysSoAndLeavesNothing)
{
    // The manifest names an installer the server does not have.
    Manifest(ManifestLineFor(QStringLiteral("11.0.0.0"), QStringLiteral("Missing.exe"), kInstaller));
    WithWizard([&](CUpdateNewWizard& wizard) {
        EXPECT_TRUE(wizard.m_pMessage->toPlainText().startsWith(QStringLiteral("A new major release is available.")));
        // A major release also shows the upgrade link.
        EXPECT_TRUE(wizard.m_pUpgradeLink->isVisibleTo(&wizard));
        Download(wizard);
        // The button stays Cancel, unlike Finish after a success.
        EXPECT_EQ(wizard.m_btnCancel->text(), QStringLiteral("Cancel"));
        Shoot(&wizard, QStringLiteral("update-failed"));
    });
    // Exactly one message, carrying the server's 404, and no partial file left in the download
    // folder.
    ASSERT_EQ(road.shown.size(), 1);
    EXPECT_TRUE(road.shown.first().startsWith(QStringLiteral("Update|\nThe update could not be downloaded."))) << road.shown.first().toStdString();
    EXPECT_TRUE(road.shown.first().contains(QStringLiteral("404")));
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files), QStringList());
    EXPECT_EQ(theApp.m_bNoInstallerReady, 1);
}

TEST_F(UpdateWizard, ADownloadErrorIsShownAsTheTextItIs)
{
    // The installer's name is the server's choice and reaches the error text; the download folder
    // is not there, so the download cannot start.
    Manifest(ManifestLineFor(QStringLiteral("10.0.0.5"), QStringLiteral("<b>Setup.exe"), kInstaller));
    // A folder that does not exist inside the fresh one.
    downloads += QStringLiteral("/gone");
    WithWizard([&](CUpdateNewWizard& wizard) {
        Download(wizard);
        // The error names the partial file: the installer's name plus .part.
        const QString said = wizard.m_pState->text();
        EXPECT_TRUE(said.contains(QStringLiteral("<b>Setup.exe.part"))) << said.toStdString();
        // The text must look like rich text for the format check below to prove anything; shown as
        // PlainText, the tag stays visible.
        ASSERT_TRUE(Qt::mightBeRichText(said));
        EXPECT_EQ(wizard.m_pState->textFormat(), Qt::PlainText);
    });
    EXPECT_EQ(road.shown.size(), 1);
}

TEST_F(UpdateWizard, CancelStopsAStalledDownloadAndLeavesNothing)
{
    Manifest(ManifestLineFor(QStringLiteral("10.0.0.5"), QStringLiteral("Stalls.exe"), kInstaller));
    Put(QStringLiteral("Stalls.exe"), kInstaller);
    Put(QStringLiteral("Stalls.exe.stall"), {});
    WithWizard([&](CUpdateNewWizard& wizard) {
        wizard.m_btnNext->click();
        // Half has come and the server has gone quiet; Cancel stays usable.
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return wizard.m_pProgress->value() >= kInstaller.size() / 2; }))
            << "half of the installer did not come within " << testsupport::kStepWaitSeconds << " s of Next";
        EXPECT_TRUE(wizard.m_btnCancel->isEnabled());
        // Cancel closes the wizard during the download. Afterwards nothing was opened or shown, no
        // file remains and no installer is ready.
        wizard.m_btnCancel->click();
        EXPECT_FALSE(wizard.isVisible());
    });
    EXPECT_TRUE(road.shown.isEmpty()) << road.shown.join(QLatin1Char(';')).toStdString();
    EXPECT_TRUE(road.opened.isEmpty());
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files), QStringList());
    EXPECT_EQ(theApp.m_bNoInstallerReady, 1);
}

TEST_F(UpdateWizard, EachCheckResultHasItsOwnPage)
{
    // One check result: its manifest, the server setting to use, and how the message starts.
    const struct {
        const char* name;
        QString manifest;
        QString server;  // empty: the test's server
        QString said;    // start of the message
    } cases[] = {
        {"current", ManifestLineFor(QStringLiteral("10.0.0.3"), QStringLiteral("A.exe"), kInstaller), {},
         QStringLiteral("Application has all latest updates.")},
        {"down", ManifestLineFor(QStringLiteral("11.0.0.0"), QStringLiteral("A.exe"), kInstaller), QStringLiteral("https://127.0.0.1:1"),
         QStringLiteral("Connection to server could not be established.")},
        {"no-server", ManifestLineFor(QStringLiteral("11.0.0.0"), QStringLiteral("A.exe"), kInstaller), QStringLiteral(" "),
         QStringLiteral("No update server is set for this installation (product setting UpdateServer)")},
        {"hostile", ManifestLineFor(QStringLiteral("11.0.0.0"), QStringLiteral("../A.exe"), kInstaller), {},
         QStringLiteral("The update server could not be asked")},
        {"invalid", ManifestLineFor(QStringLiteral("11.x"), QStringLiteral("A.exe"), kInstaller), {},
         QStringLiteral("The update server could not be asked")},
    };
    // Each case rewrites the manifest and the server setting, then opens the wizard from the
    // ribbon. A single space is a blank server setting, kept apart from the empty default that
    // means this test's server. Both the name ../A.exe and the version 11.x give the
    // failed-request message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Manifest(c.manifest);
        platform::ProductSettings::SetValue(platform::kSettingUpdateServer,
                                            c.server.isEmpty() ? QStringLiteral("https://127.0.0.1:%1").arg(s_port) : c.server);
        WithWizard([&](CUpdateNewWizard& wizard) {
            EXPECT_TRUE(wizard.m_pMessage->toPlainText().startsWith(c.said)) << wizard.m_pMessage->toPlainText().toStdString();
            // No result here offers a download: Next and the upgrade link stay hidden, while the
            // start-up box remains.
            EXPECT_FALSE(wizard.m_btnNext->isVisibleTo(&wizard));
            EXPECT_FALSE(wizard.m_pUpgradeLink->isVisibleTo(&wizard));
            EXPECT_TRUE(wizard.m_chkCheckAtStartup->isVisibleTo(&wizard));
            Shoot(&wizard, QStringLiteral("update-") + QString::fromLatin1(c.name));
        });
    }
    // None of the cases downloaded anything.
    EXPECT_TRUE(QDir(downloads).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateWizard, TheStartUpBoxIsStoredInTheUsersSettingsOrSaysWhyNot)
{
    platform::ProductSettings::SetValue(platform::kSettingCheckUpdate, QStringLiteral("1"));
    Manifest(ManifestLineFor(QStringLiteral("10.0.0.3"), QStringLiteral("A.exe"), kInstaller));
    WithWizard([&](CUpdateNewWizard& wizard) {
        EXPECT_TRUE(wizard.m_chkCheckAtStartup->isChecked());
        // The installed version equals the manifest's, so nothing is offered and the button reads
        // Close.
        EXPECT_EQ(wizard.m_btnCancel->text(), QStringLiteral("Close"));
        wizard.m_chkCheckAtStartup->click();
        // Unchecking the box stores nothing while the wizard is open. After it closes, the user
        // value is "0" and the check answers false.
        EXPECT_TRUE(CheckUpdateAtStartup());  // stored when the wizard closes
    });
    EXPECT_FALSE(CheckUpdateAtStartup());
    EXPECT_EQ(platform::Registry::QueryString(platform::Hive::CurrentUser, QStringLiteral("Software\\Corvane Data Recovery\\Lumivault"),
                                              QStringLiteral("CheckUpdate")),
              std::optional<QString>(QStringLiteral("0")));
    EXPECT_TRUE(road.shown.isEmpty());

    // A settings folder that cannot be written: the box goes back and the user is told.
    const QString blocked = testsupport::FreshWorkFolder(QStringLiteral("blocked")) + QStringLiteral("/file");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    WithWizard([&](CUpdateNewWizard& wizard) {
        // Settings read before the folder went bad: the manifest check still needs them.
        qputenv("LUMIVAULT_REGISTRY_DIR", blocked.toLocal8Bit());
        wizard.m_chkCheckAtStartup->click();
    });
    // A single message, titled Error, tells the user.
    ASSERT_EQ(road.shown.size(), 1);
    EXPECT_TRUE(road.shown.first().startsWith(QStringLiteral("Error|\nThe choice to check for updates at startup could not be saved")))
        << road.shown.first().toStdString();
}

TEST_F(UpdateWizard, CancelLeavesTheStartUpChoiceAsItWas)
{
    platform::ProductSettings::SetValue(platform::kSettingCheckUpdate, QStringLiteral("1"));
    Manifest(ManifestLineFor(QStringLiteral("10.0.0.5"), QStringLiteral("A.exe"), kInstaller));
    WithWizard([&](CUpdateNewWizard& wizard) {
        // An update is offered, so the button is Cancel, not Close.
        ASSERT_EQ(wizard.m_btnCancel->text(), QStringLiteral("Cancel"));
        wizard.m_chkCheckAtStartup->click();
    });
    // Cancelling drops the box's change: the check still answers true and no user value was
    // written.
    EXPECT_TRUE(CheckUpdateAtStartup());
    EXPECT_EQ(platform::Registry::QueryString(platform::Hive::CurrentUser, QStringLiteral("Software\\Corvane Data Recovery\\Lumivault"),
                                              QStringLiteral("CheckUpdate")),
              std::nullopt);
}

} // namespace
