// The About box and Help Topics as the user opens them from the ribbon: the product's version,
// the system's name and version, the help page that comes with the program, and the support and
// help addresses of the product settings.
#include "platform/Settings.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/AboutDlg.h"
#include "ui/MessageDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QLabel>
#include <QSysInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class OpenedAddresses : public testsupport::ScriptedRoad {
public:
    void Open(const QString& address) override { opened << address; }
    QStringList opened;
};

class AboutAndHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRegistry = qgetenv("LUMIVAULT_REGISTRY_DIR");
        qputenv("LUMIVAULT_REGISTRY_DIR", testsupport::FreshWorkFolder(QStringLiteral("registry")).toLocal8Bit());
        window = std::make_unique<testsupport::WindowRoad>(road);
    }
    void TearDown() override
    {
        window.reset();
        qputenv("LUMIVAULT_REGISTRY_DIR", m_oldRegistry);
    }

    // Runs the ribbon's About and hands the box to check while it is up; then clicks Close.
    void WithAboutBox(const std::function<void(CAboutDlg&)>& check)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            seen = true;
            check(*box);
            box->m_btnClose->click();
        });
        window->frame->m_actAbout->trigger();
        EXPECT_TRUE(seen);
    }

    OpenedAddresses road;
    std::unique_ptr<testsupport::WindowRoad> window;

private:
    QByteArray m_oldRegistry;
};

TEST_F(AboutAndHelp, AboutShowsTheVersionTheSystemAndOpensTheSupportLink)
{
    // The installed version of the settings, unlike the program's own, so that the box shows which.
    const QString installed = QStringLiteral("9.1.2.7");
    ASSERT_NE(installed, strings::kProductVersion);
    ASSERT_TRUE(platform::ProductSettings::SetValue(platform::kSettingVersion, installed));
    ASSERT_TRUE(platform::ProductSettings::SetValue(platform::kSettingSupportLink, QStringLiteral("https://support.example/lumivault")));
    WithAboutBox([&](CAboutDlg& box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
        EXPECT_EQ(box.m_pVersion->text(), QStringLiteral(": ") + installed);
        EXPECT_EQ(box.m_pOsName->text(), QStringLiteral(": ") + QSysInfo::prettyProductName());
        EXPECT_TRUE(box.m_pOsVersion->text().startsWith(QStringLiteral(": "))) << box.m_pOsVersion->text().toStdString();
        EXPECT_TRUE(box.m_pSupportLink->text().contains(QStringLiteral("#0000ff")));
        if (const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(box.grab().save(folder + QStringLiteral("/about.png")));
        }
        emit box.m_pSupportLink->linkActivated(QStringLiteral("support"));
        EXPECT_TRUE(box.m_pSupportLink->text().contains(QStringLiteral("#800080")));
        EXPECT_TRUE(box.m_pSupportLink->text().contains(QStringLiteral("underline")));
    });
    EXPECT_EQ(road.opened, QStringList{QStringLiteral("https://support.example/lumivault")});

    // Without a version setting the program's own version is shown; the texts are read at every showing.
    ASSERT_TRUE(platform::ProductSettings::SetValue(platform::kSettingVersion, QString()));
    WithAboutBox([](CAboutDlg& box) {
        EXPECT_EQ(box.m_pVersion->text(), QStringLiteral(": ") + strings::kProductVersion);
        EXPECT_TRUE(box.m_pSupportLink->text().contains(QStringLiteral("#0000ff")));
    });
}

TEST(AboutBox, SystemVersionIsTheKernelReleaseAsTheSystemNamesIt)
{
    const struct {
        const char* kernel;
        const char* shown;
    } cases[] = {
        {"6.18.44", ": 6.18.44"},
        {"6.8.0-45-generic", ": 6.8.0-45-generic"},
        {"", ": Error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAboutDlg::OsVersionText(QString::fromLatin1(c.kernel)), QString::fromLatin1(c.shown)) << c.kernel;
}

// F1 and Help Topics open the program's own page, installed beside the program, unless the product
// settings name another address.
TEST_F(AboutAndHelp, HelpTopicsAndF1OpenTheShippedPageUnlessASettingNamesAnother)
{
    CMainFrame* frame = window->frame.get();
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame, testsupport::kStepWaitMs))
        << "the main window was not made active within " << testsupport::kStepWaitSeconds << " s";
    frame->m_actHelp->trigger();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : frame, Qt::Key_F1);
    ASSERT_EQ(road.opened.size(), 2);
    EXPECT_EQ(road.opened[0], road.opened[1]);
    const QUrl page(road.opened[0]);
    ASSERT_TRUE(page.isLocalFile()) << road.opened[0].toStdString();
    EXPECT_EQ(QFileInfo(page.toLocalFile()).absolutePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/help"));
    QFile file(page.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toLocalFile().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    for (const char* command : {"Select Data Folder", "Select Database", "Repair", "Save", "Stop", "Find", "Save Log",
                                "Clear Log", "Help Topics", "Key tip", "F1"})
        EXPECT_TRUE(html.contains(QLatin1String(command), Qt::CaseInsensitive)) << command;
    // Every picture the page shows lies beside it.
    QRegularExpressionMatchIterator pictures = QRegularExpression(QStringLiteral("<img src=\"([^\"]+)\"")).globalMatch(html);
    int shown = 0;
    for (; pictures.hasNext(); ++shown) {
        const QString name = pictures.next().captured(1);
        EXPECT_FALSE(QImage(QFileInfo(file).absolutePath() + QLatin1Char('/') + name).isNull()) << name.toStdString();
    }
    EXPECT_GE(shown, 3);

    road.opened.clear();
    ASSERT_TRUE(platform::ProductSettings::SetValue(platform::kSettingHelpUrl, QStringLiteral("https://help.example/lumivault")));
    frame->m_actHelp->trigger();
    EXPECT_EQ(road.opened, QStringList{QStringLiteral("https://help.example/lumivault")});
}

// Where the desktop has no program to open an address or a folder (as under this test's platform),
// each command says so and names what to open by hand; a command without an address says that.
TEST_F(AboutAndHelp, CommandsThatOpenAnAddressSayWhereNothingOpensIt)
{
    SetShellServices(nullptr);
    const struct {
        const char* setting;
        QAction* CMainFrame::*command;
    } commands[] = {
        {platform::kSettingHelpUrl, &CMainFrame::m_actHelp},
        {platform::kSettingSupportUrl, &CMainFrame::m_actSupport},
        {platform::kSettingKnowledgebaseUrl, &CMainFrame::m_actKnowledgebase},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.setting);
        const QString address = QStringLiteral("https://example.invalid/") + QString::fromLatin1(c.setting);
        ASSERT_TRUE(platform::ProductSettings::SetValue(c.setting, address));
        road.shown.clear();
        (window->frame.get()->*c.command)->trigger();
        EXPECT_EQ(road.shown, QStringList{QStringLiteral("Open|\nNo program could be started to open this address:\n\n") + address});
        ASSERT_TRUE(platform::ProductSettings::SetValue(c.setting, QString()));
        road.shown.clear();
        (window->frame.get()->*c.command)->trigger();
        // Help Topics has its own page to fall back on; the others say that no address is set.
        if (c.command == &CMainFrame::m_actHelp) {
            ASSERT_EQ(road.shown.size(), 1);
            EXPECT_TRUE(road.shown[0].contains(QStringLiteral("file://"))) << road.shown[0].toStdString();
        } else {
            EXPECT_EQ(road.shown, QStringList{QStringLiteral("Open|\nNo address is set for this command in the product settings.")});
        }
    }
    // Contact Support of the About box, and the destination folder a save opens.
    ASSERT_TRUE(platform::ProductSettings::SetValue(platform::kSettingSupportLink, QStringLiteral("https://example.invalid/support")));
    road.shown.clear();
    WithAboutBox([](CAboutDlg& box) { emit box.m_pSupportLink->linkActivated(QStringLiteral("support")); });
    EXPECT_EQ(road.shown, QStringList{QStringLiteral("Open|\nNo program could be started to open this address:\n\nhttps://example.invalid/support")});
    road.shown.clear();
    const QString folder = testsupport::FreshWorkFolder(QStringLiteral("saved"));
    Shell()->Open(folder + QLatin1Char('/'));
    EXPECT_EQ(road.shown, QStringList{QStringLiteral("Open|\nNo program could be started to open this folder:\n\n") + folder + QLatin1Char('/')});
}

} // namespace
