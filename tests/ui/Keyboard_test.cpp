// The program driven from the keyboard alone: every ribbon command through its key tips and its
// shortcut, Ctrl+F and Enter in the find bar, Tab out of the preview grid, and Enter and Escape in
// every dialog of the program; a Stop question still open when the save ends is closed before
// the save's result shows.
#include "tests/support/Fixtures.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/AboutDlg.h"
#include "ui/LumivaultView.h"
#include "ui/MessageDialogs.h"
#include "ui/Ribbon.h"
#include "update/AutoUpdater.h"
#include "update/UpdateWizard.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

namespace {

// A picture to LUMIVAULT_SCREENSHOT_DIR, when it is set.
void Shoot(QWidget* w, const QString& name)
{
    if (const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR"); !folder.isEmpty() && QDir().mkpath(folder))
        EXPECT_TRUE(w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<testsupport::WindowRoad>(road);
        frame = window->frame.get();
        frame->resize(1100, 700);
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame, testsupport::kStepWaitMs))
            << "the main window was not made active within " << testsupport::kStepWaitSeconds << " s";
    }

    // Keys go where the user's keys go: to the focused widget.
    QWidget* Focus() const { return QApplication::focusWidget() ? QApplication::focusWidget() : frame; }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Focus(), Qt::Key(key), mods); }

    testsupport::ScriptedRoad road;
    std::unique_ptr<testsupport::WindowRoad> window;
    CMainFrame* frame = nullptr;
};

struct RibbonCommand {
    QAction* CMainFrame::*action;
    int tab;           // the tab's key
    const char* tip;   // the element's key tip as shown
    int element;       // the key that runs it from its tip
    int shortcut;      // with Ctrl, 0 for none
};

const RibbonCommand kRibbonCommands[] = {
    {&CMainFrame::m_actOpen, Qt::Key_F, "CTRL+O", Qt::Key_O, Qt::Key_O},
    {&CMainFrame::m_actSave, Qt::Key_F, "CTRL+R", Qt::Key_R, Qt::Key_R},
    {&CMainFrame::m_actStop, Qt::Key_F, "CTRL+T", Qt::Key_T, Qt::Key_T},
    {&CMainFrame::m_actSaveLog, Qt::Key_V, "CTRL+S", Qt::Key_S, Qt::Key_S},
    {&CMainFrame::m_actClearLog, Qt::Key_V, "CTRL+L", Qt::Key_L, Qt::Key_L},
    {&CMainFrame::m_actStatusBar, Qt::Key_V, "B", Qt::Key_B, 0},
    {&CMainFrame::m_actLogWindow, Qt::Key_V, "W", Qt::Key_W, 0},
    {&CMainFrame::m_actUpdate, Qt::Key_T, "CTRL+U", Qt::Key_U, Qt::Key_U},
    {&CMainFrame::m_actHelp, Qt::Key_H, "P", Qt::Key_P, 0},
    {&CMainFrame::m_actSupport, Qt::Key_H, "CTRL+E", Qt::Key_E, Qt::Key_E},
    {&CMainFrame::m_actKnowledgebase, Qt::Key_H, "K", Qt::Key_K, 0},
    {&CMainFrame::m_actAbout, Qt::Key_H, "A", Qt::Key_A, 0},
};

TEST_F(Keyboard, EveryRibbonCommandRunsFromItsKeyTipAndItsShortcut)
{
    CMYRibbonBar* ribbon = frame->Ribbon();
    // Alt alone shows the tabs' tips; Escape takes them away.
    Key(Qt::Key_Alt);
    EXPECT_EQ(ribbon->ShownKeyTips(), (QStringList{"F", "V", "T", "H"}));
    Shoot(frame, QStringLiteral("keytips-tabs"));
    Key(Qt::Key_Escape);
    EXPECT_TRUE(ribbon->ShownKeyTips().isEmpty());

    // Each command counts its runs instead of running: the test is how it is reached.
    QMap<QAction*, int> runs;
    for (const RibbonCommand& c : kRibbonCommands) {
        QAction* action = frame->*c.action;
        QObject::disconnect(action, &QAction::triggered, frame, nullptr);
        QObject::connect(action, &QAction::triggered, frame, [&runs, action] { ++runs[action]; });
    }
    for (const RibbonCommand& c : kRibbonCommands) {
        QAction* action = frame->*c.action;
        SCOPED_TRACE(action->text().toStdString());
        action->setEnabled(true);
        Key(Qt::Key_Alt);
        Key(c.tab);
        EXPECT_TRUE(ribbon->ShownKeyTips().contains(QString::fromLatin1(c.tip))) << ribbon->ShownKeyTips().join(' ').toStdString();
        if (c.tab == Qt::Key_H)
            Shoot(frame, QStringLiteral("keytips-help"));
        Key(c.element);
        EXPECT_EQ(runs.value(action), 1);
        EXPECT_TRUE(ribbon->ShownKeyTips().isEmpty());
        // Alt held with the tab's letter opens the tab at once.
        Key(c.tab, Qt::AltModifier);
        EXPECT_EQ(ribbon->KeyTipLevel(), CMYRibbonBar::KeyTips::Elements);
        Key(c.element);
        EXPECT_EQ(runs.value(action), 2);
        if (c.shortcut) {
            Key(c.shortcut, Qt::ControlModifier);
            EXPECT_EQ(runs.value(action), 3);
        }
        // A disabled command is shown but does not run.
        action->setEnabled(false);
        Key(c.tab, Qt::AltModifier);
        Key(c.element);
        EXPECT_EQ(runs.value(action), c.shortcut ? 3 : 2);
        action->setEnabled(true);
    }
}

TEST_F(Keyboard, CtrlFGoesToTheFindFieldWhoseEnterSearchesAndTabLeavesTheGrid)
{
    frame->OnEnableFind(1);  // as once a folder is read
    frame->Ribbon()->Tabs()->setCurrentIndex(3);
    Key(Qt::Key_F, Qt::ControlModifier);
    CSearch* bar = frame->FindBar();
    EXPECT_EQ(QApplication::focusWidget(), bar->m_editFind);
    EXPECT_EQ(frame->Ribbon()->ActiveCategoryName(), QStringLiteral("File"));
    int searches = 0;
    QObject::connect(bar->m_btnFind, &QPushButton::clicked, frame, [&searches] { ++searches; });
    QTest::keyClicks(bar->m_editFind, QStringLiteral("orders"));
    Key(Qt::Key_Return);
    EXPECT_EQ(searches, 1);

    frame->GetPreview()->CreateTableTabs();
    QTableWidget* grid = frame->GetPreview()->m_pDataGrid;
    ASSERT_TRUE(grid);
    QApplication::processEvents();
    grid->setColumnCount(3);
    grid->setRowCount(2);
    grid->setFocus();
    grid->setCurrentCell(0, 0);
    Key(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentColumn(), 0);
}

// Enter and Escape in a dialog shown as the program shows it; which button each pressed and the
// dialog's answer. A message a button opens in turn is closed.
struct Pressed {
    QString button;
    int result = -1;
};

Pressed Press(CProgramDialog& dialog, int key, bool tabFirst = false)
{
    Pressed out;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        QObject::connect(b, &QPushButton::clicked, &dialog, [&out, b] { out.button = b->text(); });
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&dialog] {
        if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()); other && other != &dialog)
            other->reject();
    });
    closer.start();
    dialog.setResult(-1);
    dialog.show();
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog, testsupport::kStepWaitMs))
        << "the dialog was not made active within " << testsupport::kStepWaitSeconds << " s";
    if (tabFirst)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key(key));
    out.result = dialog.isVisible() ? -1 : dialog.result();
    dialog.hide();
    return out;
}

TEST(DialogKeys, EnterPressesTheDefaultButtonAndEscapeCancelsInEveryDialog)
{
    testsupport::ScriptedRoad road;
    SetJobDialogs(&road);
    SetShellServices(&road);
    theApp.m_strMessage = theApp.m_strDialogText = theApp.m_strDialogText2 = QStringLiteral("\nA text.");
    CAutoUpdater updater;
    const struct {
        const char* name;
        std::function<CProgramDialog*()> make;
        Pressed enter, escape;
    } dialogs[] = {
        {"UserMessage", [] { return new UserMessage(nullptr, QStringLiteral("Error")); }, {"OK", IDOK}, {"OK", IDOK}},
        {"CMessageDialog", [] { return new CMessageDialog(nullptr, QStringLiteral("Save Complete")); }, {"OK", IDCANCEL}, {"OK", IDCANCEL}},
        {"CInstractionDlg", [] { return new CInstractionDlg(nullptr, 0); }, {"OK", IDOK}, {"OK", IDOK}},
        {"CMessageError", [] { return new CMessageError(nullptr); }, {"OK", 428}, {"OK", 428}},
        {"CMessageIbda1", [] { return new CMessageIbda1(nullptr); }, {"OK", IDOK}, {"OK", IDOK}},
        {"CVersionThreeMsg", [] { return new CVersionThreeMsg(nullptr); }, {"OK", IDOK}, {"OK", IDOK}},
        {"CMessage", [] { return new CMessage(nullptr); }, {"OK", 429}, {"OK", 429}},
        {"CconnectionMsg", [] { return new CconnectionMsg(nullptr, QStringLiteral("Connection Failed"), QString()); }, {"OK", IDOK}, {"OK", IDOK}},
        {"CMyExitStopDialog", [] { return new CMyExitStopDialog(nullptr, QStringLiteral("Stop")); }, {"Yes", IDOK}, {"No", IDCANCEL}},
        {"CAboutDlg", [] { return new CAboutDlg(nullptr); }, {"Close", IDOK}, {"Close", IDOK}},
        // OK waits for a folder: the focus, and Enter, are on Browse (whose browser is cancelled here).
        {"CMySQLVersion", [] { return new CMySQLVersion(nullptr); }, {"Browse", -1}, {"Cancel", IDCANCEL}},
        {"CDatabaseListDlg", [] { return new CDatabaseListDlg(nullptr); }, {"", -1}, {"Cancel", IDCANCEL}},  // nothing listed: Repair is disabled
        {"CSaveAsDlg", [] { return new CSaveAsDlg(nullptr); }, {"Save", -2}, {"Cancel", IDCANCEL}},
        {"CUpdateNewWizard", [&updater] { return new CUpdateNewWizard(nullptr, &updater, kUpdateCurrent); }, {"Close", IDCANCEL},
         {"Close", IDCANCEL}},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        for (const auto& [key, want] : {std::pair{int(Qt::Key_Return), d.enter}, std::pair{int(Qt::Key_Escape), d.escape}}) {
            std::unique_ptr<CProgramDialog> dialog(d.make());
            const Pressed got = Press(*dialog, key);
            EXPECT_EQ(got.button, want.button) << "key " << key;
            // -1: the dialog stays (what was entered is checked, or its button is disabled); -2: it
            // may close or stay.
            if (want.result != -2)
                EXPECT_EQ(got.result, want.result) << "key " << key;
        }
    }
    // Enter presses the button that has the focus: Tab from Yes to No, then Enter.
    std::unique_ptr<CProgramDialog> question(new CMyExitStopDialog(nullptr, QStringLiteral("Stop")));
    const Pressed no = Press(*question, Qt::Key_Return, true);
    EXPECT_EQ(no.button, QStringLiteral("No"));
    EXPECT_EQ(no.result, IDCANCEL);
    SetJobDialogs(nullptr);
    SetShellServices(nullptr);
}

TEST(DialogKeys, AFocusedButtonShowsItsFocus)
{
    theApp.m_strDialogText = QStringLiteral("\nStop?");
    CMyExitStopDialog question(nullptr, QStringLiteral("Stop"));
    question.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&question, testsupport::kStepWaitMs))
        << "the question was not shown within " << testsupport::kStepWaitSeconds << " s";
    for (QPushButton* button : question.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        button->clearFocus();
        QApplication::processEvents();
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage focused = button->grab().toImage();
        EXPECT_NE(plain, focused);
    }
    // The filled kind too.
    CSaveAsDlg save;
    save.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&save, testsupport::kStepWaitMs))
        << "the save dialog was not shown within " << testsupport::kStepWaitSeconds << " s";
    QPushButton* filled = save.DefaultButton();
    ASSERT_TRUE(filled);
    filled->clearFocus();
    QApplication::processEvents();
    const QImage plain = filled->grab().toImage();
    filled->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_NE(plain, filled->grab().toImage());
    Shoot(&save, QStringLiteral("save-focus"));
}

TEST(DialogKeys, AStopQuestionOpenWhenTheSaveEndsClosesBeforeItsResult)
{
    SetJobDialogs(nullptr);
    theApp.m_strDialogText = QStringLiteral("\nStop?");
    QStringList seen;
    QTimer::singleShot(0, [&seen] {
        seen << QApplication::activeModalWidget()->windowTitle();
        // The save ends while the question is open.
        QTimer::singleShot(0, [&seen] {
            seen << QApplication::activeModalWidget()->windowTitle();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowTitle() == QLatin1String("Stop"))
                    EXPECT_FALSE(w->isVisible()) << "the Stop question is still open under the result";
            static_cast<QDialog*>(QApplication::activeModalWidget())->reject();
        });
        OwnJobDialogs()->ShowSaveResult(QStringLiteral("\nSaving process completed."), true);
    });
    EXPECT_FALSE(OwnJobDialogs()->Confirm(QStringLiteral("Stop")));
    EXPECT_EQ(seen, (QStringList{"Stop", "Save Complete"}));
}

} // namespace
