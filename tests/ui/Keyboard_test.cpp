// The program driven from the keyboard alone: every ribbon command through its key tips and its
// shortcut, Ctrl+F and Enter in the find bar, Tab out of the preview grid, Enter and Escape in
// every dialog of the program, and where each dialog puts the focus; a Stop question still open
// when the save ends is closed before the save's result shows. On a folder a private server
// wrote: the focus stays in the tree while Down walks the tables, and in the find field while
// Enter walks the matches.
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/AboutDlg.h"
#include "ui/LeftView.h"
#include "jobs/RecoveryThread.h"
#include "core/Messages.h"
#include "ui/LumivaultView.h"
#include "ui/MessageDialogs.h"
#include "ui/Ribbon.h"
#include "update/AutoUpdater.h"
#include "update/UpdateWizard.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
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
    int shortcut;      // key and modifiers, 0 for none
};

// The tip shows the key that runs the element; a shortcut, where there is one, is named in the
// element's tooltip.
const RibbonCommand kRibbonCommands[] = {
    {&CMainFrame::m_actOpen, Qt::Key_F, "O", Qt::Key_O, Qt::CTRL | Qt::Key_O},
    {&CMainFrame::m_actSave, Qt::Key_F, "R", Qt::Key_R, Qt::CTRL | Qt::Key_R},
    {&CMainFrame::m_actStop, Qt::Key_F, "T", Qt::Key_T, Qt::CTRL | Qt::Key_T},
    {&CMainFrame::m_actSaveLog, Qt::Key_V, "S", Qt::Key_S, Qt::CTRL | Qt::Key_S},
    {&CMainFrame::m_actClearLog, Qt::Key_V, "L", Qt::Key_L, Qt::CTRL | Qt::Key_L},
    {&CMainFrame::m_actStatusBar, Qt::Key_V, "B", Qt::Key_B, 0},
    {&CMainFrame::m_actLogWindow, Qt::Key_V, "W", Qt::Key_W, 0},
    {&CMainFrame::m_actUpdate, Qt::Key_T, "U", Qt::Key_U, Qt::CTRL | Qt::Key_U},
    {&CMainFrame::m_actHelp, Qt::Key_H, "P", Qt::Key_P, Qt::Key_F1},
    {&CMainFrame::m_actSupport, Qt::Key_H, "E", Qt::Key_E, Qt::CTRL | Qt::Key_E},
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
        for (const QString& shown : ribbon->ShownKeyTips())
            EXPECT_EQ(shown.size(), 1) << "a tip is the one key to press: " << shown.toStdString();
        if (c.tab == Qt::Key_H)
            Shoot(frame, QStringLiteral("keytips-help"));
        if (c.tab == Qt::Key_F)
            Shoot(frame, QStringLiteral("keytips-file"));
        Key(c.element);
        EXPECT_EQ(runs.value(action), 1);
        EXPECT_TRUE(ribbon->ShownKeyTips().isEmpty());
        // Alt held with the tab's letter opens the tab at once.
        Key(c.tab, Qt::AltModifier);
        EXPECT_EQ(ribbon->KeyTipLevel(), CMYRibbonBar::KeyTips::Elements);
        Key(c.element);
        EXPECT_EQ(runs.value(action), 2);
        if (c.shortcut) {
            const QKeyCombination combination = QKeyCombination::fromCombined(c.shortcut);
            Key(combination.key(), combination.keyboardModifiers());
            EXPECT_EQ(runs.value(action), 3);
            const QString named = QKeySequence(combination).toString(QKeySequence::NativeText);
            EXPECT_TRUE(action->toolTip().endsWith(QStringLiteral(" (%1)").arg(named))) << action->toolTip().toStdString();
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
        OwnJobDialogs()->ShowSaveResult(QStringLiteral("\nSaving process completed."), SaveResultKind::Whole);
    });
    EXPECT_FALSE(OwnJobDialogs()->Confirm(QStringLiteral("Stop")));
    EXPECT_EQ(seen, (QStringList{"Stop", "Save Complete"}));
}

// The folder browser answers with one folder.
class OneFolderShell : public ShellServices {
public:
    QString BrowseForFolder(QWidget*, const QString&) override { return folder; }
    void Open(const QString&) override {}
    QString folder;
};

// Shows a dialog as the program does and waits until it has the keyboard.
void ShowActive(QDialog& dialog)
{
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, testsupport::kStepWaitMs))
        << "the dialog was not made active within " << testsupport::kStepWaitSeconds << " s";
}

TEST(DialogFocus, SelectDataFolderGoesFromBrowseToOkOnceAFolderIsChosen)
{
    const QString folder = testsupport::FreshWorkFolder(QStringLiteral("datafolder"));
    QFile ibdata(folder + QStringLiteral("/ibdata1"));
    ASSERT_TRUE(ibdata.open(QIODevice::WriteOnly));
    ASSERT_EQ(ibdata.write(QByteArray(16384, '\0')), 16384);
    ibdata.close();
    OneFolderShell shell;
    shell.folder = folder;
    SetShellServices(&shell);
    CMySQLVersion dialog;
    ShowActive(dialog);
    EXPECT_EQ(QApplication::focusWidget(), dialog.m_btnBrowse);
    // Enter on Browse opens the browser; the chosen folder moves the focus to OK, and Enter takes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog.m_editPath->text(), folder);
    EXPECT_EQ(QApplication::focusWidget(), dialog.m_btnOk);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDOK);
    SetShellServices(nullptr);
}

TEST(DialogFocus, SaveDialogOpensOnSaveOrThePasswordAndTabsIntoTheCheckedKind)
{
    testsupport::ScriptedRoad road;
    SetShellServices(&road);
    auto focus = [] { return QApplication::focusWidget(); };
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(focus(), Qt::Key(k), mods); };
    {
        theApp.m_bEnableServerTarget = 0;
        CSaveAsDlg dialog;
        ShowActive(dialog);
        EXPECT_EQ(focus(), dialog.m_btnSave);
        // Back through Cancel and Browse into the kinds: on the checked one, whichever is last.
        for (QWidget* expected : {static_cast<QWidget*>(dialog.m_btnCancel), static_cast<QWidget*>(dialog.m_btnBrowse),
                                  static_cast<QWidget*>(dialog.m_radCsv)}) {
            key(Qt::Key_Tab, Qt::ShiftModifier);
            EXPECT_EQ(focus(), expected) << (focus() ? focus()->metaObject()->className() : "none");
        }
        // The arrows choose within the group; Tab leaves it, Shift+Tab comes back to the choice.
        key(Qt::Key_Right);
        EXPECT_TRUE(dialog.m_radXls->isChecked());
        EXPECT_EQ(focus(), dialog.m_radXls);
        key(Qt::Key_Tab);
        EXPECT_EQ(focus(), dialog.m_btnBrowse);
        key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), dialog.m_radXls);
        key(Qt::Key_Up);
        EXPECT_TRUE(dialog.m_radHtml->isChecked());
        key(Qt::Key_Tab);
        key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), dialog.m_radHtml);
        Shoot(&dialog, QStringLiteral("save-keyboard"));
    }
    {
        // With a local server the login is filled in but for its password.
        theApp.m_bEnableServerTarget = 1;
        CSaveAsDlg dialog;
        ShowActive(dialog);
        EXPECT_EQ(focus(), dialog.m_editPassword);
        // The kinds are reached on the checked server kind, before the host field.
        key(Qt::Key_Tab, Qt::ShiftModifier);
        key(Qt::Key_Tab, Qt::ShiftModifier);
        key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), dialog.m_radMySql->isChecked() ? dialog.m_radMySql : dialog.m_radMariaDb);
        theApp.m_bEnableServerTarget = 0;
    }
    SetShellServices(nullptr);
}

// A folder of a few tables, one of several preview pages, written by a private server; the
// window opened on it, shown and active, so the keys go where the user's keys go.
class KeyboardOnAFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<testsupport::WrittenDataFolder>(QStringLiteral(
            "CREATE DATABASE shop; USE shop;"
            "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB;"
            "INSERT INTO customers VALUES (1, 'Ada'), (2, 'Grace');"
            "CREATE TABLE customer_notes (id INT PRIMARY KEY, note VARCHAR(40)) ENGINE=MyISAM;"
            "INSERT INTO customer_notes SELECT seq, CONCAT('note ', seq) FROM seq_1_to_250;"
            "CREATE TABLE orders (id INT PRIMARY KEY, customer INT, total DECIMAL(8,2)) ENGINE=InnoDB;"
            "INSERT INTO orders SELECT seq, seq % 2 + 1, seq * 1.5 FROM seq_1_to_20;"
            "CREATE TABLE products (id INT PRIMARY KEY, title VARCHAR(40)) ENGINE=InnoDB;"
            "INSERT INTO products VALUES (1, 'lamp');"
            "CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 10;"));
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        LUMIVAULT_REQUIRE_WRITTEN_FOLDER(*s_folder);
        road.dataFolder = s_folder->path;
        window = std::make_unique<testsupport::WindowRoad>(road);
        frame = window->frame.get();
        tree = frame->GetLeftView();
        frame->resize(1100, 700);
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame, testsupport::kStepWaitMs))
            << "the main window was not made active within " << testsupport::kStepWaitSeconds << " s";
        window->Open();
        ASSERT_EQ(tree->m_hRoot->childCount(), 1) << road.shown.join(QLatin1Char(';')).toStdString();
        tables = tree->m_hRoot->child(0)->child(0);
        ASSERT_EQ(CLeftView::Kind(tables), ItemKind::TablesGroup);
        ASSERT_EQ(tables->childCount(), 4);
    }

    QWidget* Focus() const { return QApplication::focusWidget(); }
    // A key to the focused widget; the job it starts is waited for.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(Focus() ? Focus() : frame, Qt::Key(key), mods);
        testsupport::WaitForJobs("the job of the key pressed");
    }
    QString LastSelectedTable() const
    {
        const QStringList said = window->Log().split(QStringLiteral("\r\n")).filter(QRegularExpression(QStringLiteral("^Selected table: ")));
        return said.isEmpty() ? QString() : said.last().mid(int(qstrlen("Selected table: ")));
    }
    // The page messages that filled the grid with rows.
    int RowPages() const
    {
        int n = 0;
        for (const auto& m : window->tap->messages)
            n += m.msg == WM_RECOVERY_SHOW_PAGE && m.lParam == 0 ? 1 : 0;
        return n;
    }
    QTreeWidgetItem* TableLabelled(const QString& label) const
    {
        for (int i = 0; i < tables->childCount(); ++i)
            if (tables->child(i)->text(0) == label)
                return tables->child(i);
        return nullptr;
    }

    static inline std::unique_ptr<testsupport::WrittenDataFolder> s_folder;
    testsupport::ScriptedRoad road;
    std::unique_ptr<testsupport::WindowRoad> window;
    CMainFrame* frame = nullptr;
    CLeftView* tree = nullptr;
    QTreeWidgetItem* tables = nullptr;
};

TEST_F(KeyboardOnAFolder, DownWalksEveryTableWithThePreviewAndTheLogFollowingAndTheFocusInTheTree)
{
    // After Repair the keyboard is on the first database.
    EXPECT_EQ(Focus(), tree);
    EXPECT_EQ(tree->currentItem(), tree->m_hRoot->child(0));
    Key(Qt::Key_Down);
    EXPECT_EQ(tree->currentItem(), tables);
    CLumivaultView* preview = frame->GetPreview();
    for (int i = 0; i < tables->childCount(); ++i) {
        QTreeWidgetItem* item = tables->child(i);
        SCOPED_TRACE(item->text(0).toStdString());
        const int pagesBefore = RowPages();
        Key(Qt::Key_Down);
        EXPECT_EQ(tree->currentItem(), item);
        EXPECT_EQ(theApp.m_pPreviewTable, CLeftView::TableOf(item));
        EXPECT_EQ(LastSelectedTable(), item->text(0));
        ASSERT_TRUE(preview->m_pDataGrid);
        EXPECT_GT(preview->m_pDataGrid->rowCount(), 0);
        EXPECT_EQ(RowPages(), pagesBefore + 1);
        EXPECT_EQ(Focus(), tree) << "the focus left the tree for " << (Focus() ? Focus()->metaObject()->className() : "nothing");
        if (i == 0)
            Shoot(frame, QStringLiteral("walk-first-table"));
    }
    // Space ticks as a click on the check box does: the group, database and root follow.
    Key(Qt::Key_Space);
    EXPECT_EQ(CLeftView::StateImage(tree->currentItem()), 1);
    for (const QTreeWidgetItem* up = tables; up; up = up->parent())
        EXPECT_EQ(CLeftView::StateImage(up), 3) << up->text(0).toStdString();
    Key(Qt::Key_Space);
    for (const QTreeWidgetItem* item = tree->currentItem(); item; item = item->parent())
        EXPECT_EQ(CLeftView::StateImage(item), 2) << item->text(0).toStdString();
    // The view after the tables shows its definition; Up returns to the last table.
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(CLeftView::Kind(tree->currentItem()), ItemKind::View);
    EXPECT_EQ(preview->m_bTextMode, 1);
    EXPECT_EQ(Focus(), tree);
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    EXPECT_EQ(tree->currentItem(), tables->child(tables->childCount() - 1));
    EXPECT_EQ(LastSelectedTable(), tables->child(tables->childCount() - 1)->text(0));
    EXPECT_EQ(Focus(), tree);
}

TEST_F(KeyboardOnAFolder, EnterInTheFindFieldWalksTheMatchesAndNeverPagesTheGrid)
{
    QTreeWidgetItem* notes = TableLabelled(QStringLiteral("customer_notes"));
    QTreeWidgetItem* customers = TableLabelled(QStringLiteral("customers"));
    ASSERT_TRUE(notes && customers);
    // The notes, listed first, fill several pages: their Next is there to be pressed by mistake.
    ASSERT_LT(tables->indexOfChild(notes), tables->indexOfChild(customers));
    CSearch* bar = frame->FindBar();
    Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(Focus(), bar->m_editFind);
    QTest::keyClicks(bar->m_editFind, QStringLiteral("customer"));
    const int pagesBefore = RowPages();

    Key(Qt::Key_Return);
    EXPECT_EQ(tree->currentItem(), notes);
    EXPECT_EQ(Focus(), bar->m_editFind);
    EXPECT_TRUE(frame->GetPreview()->m_btnNext->isEnabled());
    Key(Qt::Key_Return);
    EXPECT_EQ(tree->currentItem(), customers);
    EXPECT_EQ(Focus(), bar->m_editFind);
    EXPECT_EQ(LastSelectedTable(), QStringLiteral("customers"));
    // One page for each match shown, each its first: the notes were never paged.
    EXPECT_EQ(RowPages(), pagesBefore + 2);
    EXPECT_EQ(theApp.m_nPageIndex, 0);
    Shoot(frame, QStringLiteral("find-second-match"));

    // Shift+Enter goes back, and says it is at the first match.
    road.shown.clear();
    Key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(tree->currentItem(), notes);
    EXPECT_EQ(road.shown, QStringList{strings::kSearchCompleted + QLatin1Char('|') + strings::kNoMoreMatchFound});
    EXPECT_EQ(Focus(), bar->m_editFind);
    EXPECT_EQ(theApp.m_nPageIndex, 0);
}

TEST_F(KeyboardOnAFolder, TypingInTheFindFieldKeepsTheTableShownUntilAMatchIsChosen)
{
    QTreeWidgetItem* shown = TableLabelled(QStringLiteral("orders"));
    ASSERT_TRUE(shown);
    tree->setCurrentItem(shown);
    testsupport::WaitForJobs("the current table's preview");
    const TableInformation* table = theApp.m_pPreviewTable;
    ASSERT_TRUE(table);
    CLumivaultView* preview = frame->GetPreview();
    const QTableWidget* grid = preview->m_pDataGrid;
    const int rows = grid->rowCount();
    CSearch* bar = frame->FindBar();
    Key(Qt::Key_F, Qt::ControlModifier);
    for (const QChar c : QStringLiteral("prod")) {
        SCOPED_TRACE(QString(c).toStdString());
        QTest::keyClicks(Focus(), QString(c));
        testsupport::WaitForJobs("the job of the key pressed");
        EXPECT_EQ(tree->currentItem(), shown);
        EXPECT_EQ(theApp.m_pPreviewTable, table);
        EXPECT_EQ(preview->m_pDataGrid, grid);
        EXPECT_EQ(grid->rowCount(), rows);
        EXPECT_TRUE(bar->m_btnFind->isEnabled());
        EXPECT_EQ(Focus(), bar->m_editFind);
    }
    // The match is chosen: now the preview follows it.
    Key(Qt::Key_Return);
    EXPECT_EQ(tree->currentItem(), TableLabelled(QStringLiteral("products")));
    EXPECT_EQ(LastSelectedTable(), QStringLiteral("products"));
    EXPECT_EQ(Focus(), bar->m_editFind);
}

} // namespace
