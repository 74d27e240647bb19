/*
 * Builds and runs the main window: a ribbon of commands with key tips and a find bar, a splitter
 * holding the database tree and the preview pane, a status bar with a progress bar, and a docked
 * log. Worker jobs reach it through MainFrameTarget, whose OnMessage sends each message code to a
 * handler and then refreshes the commands' states; a 150-millisecond timer also does this refresh.
 * Most state is shared through theApp, where m_bReady is cleared while a job runs and gates
 * opening, saving, paging, updating and closing. A search walks the tree in preorder from
 * m_hFindPos and records each match in m_findHistory, so Back can step through them.
 */
#include "ui/MainFrame.h"

#include "ui/JobDialogs.h"

#include "core/LumivaultApp.h"
#include "ui/AboutDlg.h"
#include "jobs/JobServices.h"
#include "ui/Look.h"
#include "ui/LumivaultView.h"
#include "ui/MessageDialogs.h"
#include "jobs/RecoveryThread.h"
#include "jobs/SaveSelection.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "platform/Settings.h"
#include "ui/LeftView.h"
#include "ui/LogWindow.h"
#include "ui/Ribbon.h"
#include "update/AutoUpdater.h"
#include "update/UpdateWizard.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QEventLoop>
#include <QThread>
#include <QToolButton>

namespace {

// The rule of 62 dashes that sets apart the log's sections.
const QString kSeparator(62, QLatin1Char('-'));

// Hands platform messages sent to the frame's target to CMainFrame::OnMessage; the frame makes it
// first and deletes it in its destructor.
class MainFrameTarget : public platform::WindowTarget {
public:
    explicit MainFrameTarget(CMainFrame* frame) : m_frame(frame) {}
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override
    {
        return m_frame->OnMessage(msg, w, l);
    }

private:
    CMainFrame* m_frame;
};

MySqlRepair& Repair()
{
    // The application's repair object, dereferenced as it stands.
    return *theApp.m_pRepair;
}

QString StripSuffix(const QString& name, const QString& suffix)
{
    // Case-insensitive: "t1.FRM" with ".frm" gives "t1", and a name without the suffix comes back
    // whole.
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name.left(name.size() - suffix.size()) : name;
}

QString FileNamePart(const QString& path)
{
    // The text after the last slash; a path without one comes back whole.
    return path.section(QLatin1Char('/'), -1);
}

// What the preview says above its rows: why rows are missing, or that the table holds none.
QString PreviewNotice(const TableInformation* table, int rowsShown)
{
    // No table gives empty text, which hides the notice.
    if (!table)
        return {};
    // The problems are joined with semicolons, so two problems "a" and "b" read "a; b".
    const QString reasons = table->arrSaveProblems.join(QStringLiteral("; "));
    // Values read whole but shown otherwise than stored are said apart from what could not be read.
    const QString notes = table->arrPreviewNotes.isEmpty()
        ? QString()
        : QStringLiteral("Values of %1 hold bytes their character set has no character for, shown as U+FFFD; a script or a "
                         "server gets their bytes.")
              .arg(table->arrPreviewNotes.join(QStringLiteral(", ")));
    // Notes about replaced characters follow the main sentence after a space.
    const auto withNotes = [&](const QString& text) { return notes.isEmpty() ? text : text + QLatin1Char(' ') + notes; };
    switch (table->nSaveOutcome) {
    case TableOutcome::Failed:
        // A failed read says whether some or none of the rows are shown, judged by the rows on
        // this page.
        return withNotes((rowsShown ? QStringLiteral("Not every row can be shown: ") : QStringLiteral("No rows can be shown: ")) + reasons
                         + QLatin1Char('.'));
    case TableOutcome::Damaged:
        return withNotes(QStringLiteral("Some records could not be read: ") + reasons + QLatin1Char('.'));
    case TableOutcome::Whole:
        break;
    }
    if (!notes.isEmpty())
        return QStringLiteral("Every record was read. ") + notes;
    // Only the first page may be called empty, so an empty later window is not taken for an empty
    // table.
    return rowsShown == 0 && theApp.m_nPageIndex == 0 ? QStringLiteral("The table holds no rows.") : QString();
}

} // namespace

// ---- Find bar --------------------------------------------------------------------------------------

CSearch::CSearch(QWidget* parent, platform::WindowTarget* owner) : QWidget(parent), m_pOwner(owner)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(fontMetrics().height(), 0, 0, 0);
    m_editFind = new QLineEdit(this);
    m_editFind->setMinimumWidth(fontMetrics().averageCharWidth() * 28);
    m_btnFind = new QPushButton(strings::kFind, this);
    m_btnBack = new QPushButton(QStringLiteral("<"), this);
    m_btnNext = new QPushButton(QStringLiteral(">"), this);
    m_btnBack->setToolTip(QStringLiteral("Back"));
    m_btnNext->setToolTip(QStringLiteral("Next"));
    for (QPushButton* button : {m_btnFind, m_btnBack, m_btnNext})
        look::StyleButton(button, look::ButtonKind::Filled);
    // Find and the pair "<" ">" take the same place; one of the two is shown.
    m_btnFind->setMinimumWidth(fontMetrics().horizontalAdvance(strings::kFindNext) + fontMetrics().height());
    // Find stays disabled until OnFindReset sees text in the field.
    m_btnFind->setEnabled(false);
    m_btnBack->hide();
    m_btnNext->hide();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(fontMetrics().averageCharWidth());
    // Each arrow takes half of Find's width less the gap between them, so the pair fills Find's
    // place: a 100-pixel Find with a 6-pixel gap gives two 47-pixel arrows.
    const int arrow = (m_btnFind->minimumWidth() - buttons->spacing()) / 2;
    m_btnBack->setFixedWidth(arrow);
    m_btnNext->setFixedWidth(arrow);
    buttons->addWidget(m_btnFind);
    buttons->addWidget(m_btnBack);
    buttons->addWidget(m_btnNext);
    m_chkMatchCase = new QCheckBox(QStringLiteral("Match Case"), this);
    m_chkWholeWord = new QCheckBox(QStringLiteral("Match Whole Word"), this);
    auto* options = new QHBoxLayout;
    options->addWidget(m_chkMatchCase);
    options->addWidget(m_chkWholeWord);
    options->addStretch(1);
    grid->addWidget(m_editFind, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addLayout(options, 1, 0, 1, 2);
    // The bar's caption under its controls, as the ribbon's panels have theirs.
    auto* caption = new QLabel(strings::kFind, this);
    caption->setAlignment(Qt::AlignCenter);
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, QColor(90, 90, 90));
    caption->setPalette(captionPalette);
    grid->addWidget(caption, 2, 0, 1, 2);

    // Each button and each edit of the text becomes a message to the owner target, which the
    // frame's OnMessage answers.
    connect(m_btnFind, &QPushButton::clicked, this, &CSearch::OnFind);
    connect(m_btnBack, &QPushButton::clicked, this, &CSearch::OnBack);
    connect(m_btnNext, &QPushButton::clicked, this, &CSearch::OnNext);
    connect(m_editFind, &QLineEdit::textChanged, this, &CSearch::OnFindTextChanged);
}

void CSearch::OnFind()
{
    // Find sends wParam 1, which makes OnFindNext repaint; its text turns to Find Next and the
    // arrows take its place until a reset brings Find back.
    if (m_btnFind->text().compare(strings::kFind, Qt::CaseInsensitive) == 0) {
        m_btnFind->setText(strings::kFindNext);
        ShowArrowButtons();
    }
    platform::SendMessage(m_pOwner, WM_FIND_NEXT, 1);
}

void CSearch::FindFromField(bool backwards)
{
    // With the arrows shown, Enter clicks Next and Shift+Enter clicks Back, each only when
    // enabled; with Find shown only Enter acts, since Find has no backward form.
    if (m_btnNext->isVisibleTo(this)) {
        QPushButton* arrow = backwards ? m_btnBack : m_btnNext;
        if (arrow->isEnabled())
            arrow->click();
    } else if (!backwards && m_btnFind->isEnabled()) {
        m_btnFind->click();
    }
}

// A button that goes away or is disabled while it has the focus hands the focus on within the
// bar, never to the next part of the window.
void CSearch::ShowFindButton()
{
    // Read before the arrows hide, since hiding the focused one would move the focus elsewhere
    // first.
    const bool arrowFocused = m_btnBack->hasFocus() || m_btnNext->hasFocus();
    m_btnFind->show();
    // The focus goes to Find when it is enabled, else to the text field.
    if (arrowFocused)
        (m_btnFind->isEnabled() ? static_cast<QWidget*>(m_btnFind) : m_editFind)->setFocus(Qt::OtherFocusReason);
    m_btnBack->hide();
    m_btnNext->hide();
}

void CSearch::ShowArrowButtons()
{
    m_btnBack->show();
    m_btnNext->show();
    EnableArrowButtons(true, true);
    if (m_btnFind->hasFocus())
        m_btnNext->setFocus(Qt::OtherFocusReason);
    m_btnFind->hide();
}

void CSearch::EnableArrowButtons(bool back, bool next)
{
    QWidget* focused = QApplication::focusWidget();
    // A focused arrow about to be disabled passes the focus to the other arrow if that one stays
    // enabled, else to the field. For example, with the focus on Next, next false and back true,
    // Back gets the focus.
    if ((focused == m_btnBack && !back) || (focused == m_btnNext && !next)) {
        QPushButton* other = focused == m_btnBack ? m_btnNext : m_btnBack;
        const bool otherStays = other == m_btnBack ? back : next;
        (otherStays ? static_cast<QWidget*>(other) : m_editFind)->setFocus(Qt::OtherFocusReason);
    }
    m_btnBack->setEnabled(back);
    m_btnNext->setEnabled(next);
}

void CSearch::OnBack()
{
    platform::SendMessage(m_pOwner, WM_FIND_PREVIOUS);
}

void CSearch::OnNext()
{
    platform::SendMessage(m_pOwner, WM_FIND_NEXT);
}

void CSearch::OnFindTextChanged()
{
    // Any change to the text, clearing included, restarts the search from the top.
    platform::SendMessage(m_pOwner, WM_FIND_RESET);
}

// ---- Creation ----------------------------------------------------------------------------------------

CMainFrame::CMainFrame()
{
    // The target comes first because CreateRibbon hands it to the find bar, which sends its
    // messages through it.
    m_pTarget = new MainFrameTarget(this);
    m_pUpdater = new CAutoUpdater;
    setWindowTitle(strings::kProductName);
    setWindowIcon(QIcon(look::Picture(QStringLiteral("main"), 64)));
    CreateRibbon();

    m_pSplitter = new QSplitter(Qt::Horizontal, this);
    m_pLeftView = new CLeftView(m_pSplitter);
    m_pPreview = new CLumivaultView(m_pSplitter);
    m_pLeftView->SetPreview(m_pPreview);
    // A search goes on below the item the user chose, however it was chosen.
    connect(m_pLeftView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current)
            m_hFindPos = current;
    });
    m_pSplitter->addWidget(m_pLeftView);
    m_pSplitter->addWidget(m_pPreview);
    // The preview gets any width the window gains; the tree keeps its own.
    m_pSplitter->setStretchFactor(1, 1);
    // The tree pane's width follows the font, as the screen's density does.
    m_pSplitter->setSizes({fontMetrics().averageCharWidth() * 44, fontMetrics().averageCharWidth() * 120});
    setCentralWidget(m_pSplitter);

    m_pStatusPane = new QLabel(this);
    m_pStatusPane->setMinimumWidth(fontMetrics().averageCharWidth() * 12);
    statusBar()->addWidget(m_pStatusPane);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar{background:%1;color:white;} QLabel{color:white;}")
                                   .arg(look::kDarkBlue.name()));

    // Ready with no stop pending, so the commands gated on m_bReady start enabled.
    theApp.m_bReady = 1;
    theApp.m_bStopRequested = 0;

    m_pLogWindow = new CLogWindow(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_pLogWindow);
    resizeDocks({m_pLogWindow}, {fontMetrics().height() * 9}, Qt::Vertical);
    // OnLogMessage reads m_strMessage, so the header is put there before it is called.
    theApp.m_strMessage = strings::kLogHeader;
    OnLogMessage();

    // Find stays disabled while no databases are selected, until a scan enables it.
    if (theApp.m_arrSelectedDatabases.isEmpty())
        OnEnableFind(0);

    // Kept as a function so OnSaveLog can ask again after a declined overwrite; the dialog's own
    // overwrite question is turned off because OnSaveLog asks its own.
    m_fnAskLogPath = [this] {
        return QFileDialog::getSaveFileName(this, QString(), QStringLiteral("Lumivault.log"),
                                            QStringLiteral("All Files(*.log) (*.log)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };

    m_pIdleTimer = new QTimer(this);
    connect(m_pIdleTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    // Polls the command states every 150 ms, besides the refresh after each message.
    m_pIdleTimer->start(150);
    // Runs when a recovery thread finishes: any open stop question is closed and the commands are
    // refreshed.
    CRecoveryThread::SetFinishedHook([this] {
        CloseStopQuestion();
        UpdateCommandUI();
        // An item made current while the job ran is shown now.
        if (m_pLeftView->m_bFollowPending)
            m_pLeftView->FollowCurrentItem();
    });
    UpdateCommandUI();
    // Sees every event of the application, for the ribbon's key tips and the window's Enter and
    // Escape; events of other windows pass through untouched.
    qApp->installEventFilter(this);
    // The window can shrink to half the primary screen's available size and no further.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setMinimumSize(screen->availableSize() / 2);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only widgets inside this window are handled, so dialogs and other windows keep their own
    // Enter and Escape.
    if (!widget || widget->window() != this || !widget->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    // Key events reach the filter once for every widget they travel through: only the first,
    // at the focus widget, counts.
    const bool atFocus = widget == QApplication::focusWidget() || (!QApplication::focusWidget() && widget == this);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A mouse press anywhere in the window hides shown key tips and still goes on to its
        // target.
        if (m_pRibbon->KeyTipLevel() != CMYRibbonBar::KeyTips::Hidden)
            m_pRibbon->ShowKeyTips(CMYRibbonBar::KeyTips::Hidden);
        break;
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt pressed and released at the focus with no other key between toggles the tab tips;
        // any other key pressed at the focus clears m_bAltAlone first.
        if (atFocus && key->key() == Qt::Key_Alt && !key->isAutoRepeat() && m_bAltAlone) {
            m_bAltAlone = false;
            m_pRibbon->ShowKeyTips(m_pRibbon->KeyTipLevel() == CMYRibbonBar::KeyTips::Hidden ? CMYRibbonBar::KeyTips::Tabs
                                                                                             : CMYRibbonBar::KeyTips::Hidden);
            return true;
        }
        break;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad keys count as the plain keys.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (event->type() == QEvent::KeyPress && atFocus)
            m_bAltAlone = key->key() == Qt::Key_Alt && !key->isAutoRepeat();
        const bool tipsShown = m_pRibbon->KeyTipLevel() != CMYRibbonBar::KeyTips::Hidden;
        // The ribbon handles plain or Shift keys while tips show, and keys with Alt as the only
        // modifier at any time.
        if ((tipsShown && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) || mods == Qt::AltModifier) {
            if (event->type() == QEvent::ShortcutOverride) {
                // The ribbon takes the key itself rather than any shortcut.
                if (tipsShown || (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)) {
                    event->accept();
                    return true;
                }
                break;
            }
            // KeyTipKey reports whether the ribbon used the key; the second argument tells it Alt
            // was held.
            if (atFocus && m_pRibbon->KeyTipKey(key->key(), mods == Qt::AltModifier))
                return true;
            // Any other key while tips show hides them and is swallowed.
            if (tipsShown && atFocus) {
                m_pRibbon->ShowKeyTips(CMYRibbonBar::KeyTips::Hidden);
                return true;
            }
        }
        const int code = key->key();
        if (code != Qt::Key_Return && code != Qt::Key_Enter && code != Qt::Key_Escape)
            break;
        // Enter runs the focused button or searches from the find field; otherwise Enter and
        // Escape do nothing in the main window.
        event->accept();
        // Accepting the ShortcutOverride keeps any shortcut from taking the key; returning false
        // there lets the KeyPress follow.
        if (event->type() != QEvent::KeyPress)
            return false;
        // Acting only at the focus runs the button or the search once per key press.
        if (atFocus && code != Qt::Key_Escape) {
            if (widget == m_pSearch->m_editFind) {
                // Enter finds the next match and Shift+Enter the one before; the focus stays here.
                m_pSearch->FindFromField(key->modifiers() & Qt::ShiftModifier);
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isEnabled()) {
                button->click();
            }
        }
        // Enter, Return and Escape stop here for every widget of the window, so no widget acts on
        // them by itself.
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

CMainFrame::~CMainFrame()
{
    // The hook is cleared first so a job that ends during teardown does not call into the frame.
    CRecoveryThread::SetFinishedHook({});
    // A check still running finishes before its agent goes.
    for (QThread* check : findChildren<QThread*>()) {
        // These children include the update checks that CheckInBackground parents here; those use
        // m_pUpdater, which is deleted only after they end.
        check->wait();
        delete check;
    }
    delete m_pUpdater;
    delete m_pTarget;
}

void CMainFrame::CreateRibbon()
{
    // Large buttons get pictures two font heights high, small ones one.
    const int large = fontMetrics().height() * 2;
    const int small = fontMetrics().height();
    auto make = [&](const QString& text, const QString& tip, const char* picture, int side, void (CMainFrame::*handler)()) {
        auto* action = new QAction(text, this);
        action->setToolTip(tip);
        // Status Bar and Log Window pass no picture and get no icon; they become checkable toggles
        // below.
        if (picture)
            action->setIcon(RibbonIcon(QString::fromLatin1(picture), side));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    m_actOpen = make(QStringLiteral("Select Database"), QStringLiteral("Select Database"), "cmd-open", large, &CMainFrame::OnOpen);
    m_actSave = make(QStringLiteral("Save"), QStringLiteral("Save"), "cmd-save", large, &CMainFrame::OnStartRepair);
    m_actStop = make(QStringLiteral("Stop"), QStringLiteral("Stop"), "cmd-stop", large, &CMainFrame::OnStop);
    m_actSaveLog = make(QStringLiteral("Save Log"), QStringLiteral("Save Log"), "cmd-savelog", large, &CMainFrame::OnSaveLog);
    m_actClearLog = make(QStringLiteral("Clear Log"), QStringLiteral("Clear Log"), "cmd-clearlog", large, &CMainFrame::OnClearLog);
    m_actStatusBar = make(QStringLiteral("Status Bar"), QStringLiteral("Status Bar"), nullptr, small, &CMainFrame::OnViewStatusBar);
    m_actLogWindow = make(QStringLiteral("Log Window"), QStringLiteral("Log Window"), nullptr, small, &CMainFrame::OnViewMessageWindow);
    m_actStatusBar->setCheckable(true);
    m_actLogWindow->setCheckable(true);
    m_actUpdate = make(QStringLiteral("Update"), QStringLiteral("Update"), "cmd-update", large, &CMainFrame::OnCheckUpdate);
    m_actHelp = make(QStringLiteral("Help Topics"), QStringLiteral("Help"), "cmd-help", small, &CMainFrame::OnHelpHelp);
    m_actSupport = make(QStringLiteral("Support"), QStringLiteral("Support"), "cmd-support", large, &CMainFrame::OnHelpEnquiry);
    m_actKnowledgebase = make(QStringLiteral("Knowledgebase"), QStringLiteral("Knowledgebase"), "cmd-knowledgebase", small, &CMainFrame::OnHelpKnowldge);
    m_actAbout = make(QStringLiteral("About"), QStringLiteral("About Lumivault"), "cmd-about", small, &CMainFrame::OnHelpAbout);

    // Each element with its key tip, the key that runs it once its tab's tips show; a shortcut,
    // where the element has one, works from anywhere in the window and shows in the tooltip.
    m_pRibbon = new CMYRibbonBar(this);
    auto tip = [this](QToolButton* button, const QString& keyTip, const QKeySequence& shortcut = {}) {
        m_pRibbon->SetKeyTip(button, keyTip);
        if (!shortcut.isEmpty()) {
            QAction* action = button->defaultAction();
            action->setShortcut(shortcut);
            action->setShortcutContext(Qt::WindowShortcut);
            // The shortcut joins the tooltip in the platform's own notation, as in "Save
            // (Ctrl+R)".
            action->setToolTip(action->toolTip() + QStringLiteral(" (%1)").arg(shortcut.toString(QKeySequence::NativeText)));
            // Added to the window so that its window-wide shortcut is registered with it.
            addAction(action);
        }
    };
    auto ctrl = [](char key) { return QKeySequence(QStringLiteral("Ctrl+") + QLatin1Char(key)); };
    const int file = m_pRibbon->AddCategory(QStringLiteral("File"));
    m_pRibbon->SetCategoryKeyTip(file, QStringLiteral("F"));
    QHBoxLayout* filePanel = m_pRibbon->AddPanel(file, QStringLiteral("File"));
    tip(m_pRibbon->AddLargeButton(filePanel, m_actOpen), QStringLiteral("O"), ctrl('O'));
    tip(m_pRibbon->AddLargeButton(filePanel, m_actSave), QStringLiteral("R"), ctrl('R'));
    tip(m_pRibbon->AddLargeButton(filePanel, m_actStop), QStringLiteral("T"), ctrl('T'));
    // The find bar sits at the end of the File tab and talks to the frame through m_pTarget, which
    // exists before this call.
    m_pSearch = new CSearch(m_pRibbon, m_pTarget);
    m_pRibbon->SetTrailingWidget(file, m_pSearch);

    const int view = m_pRibbon->AddCategory(QStringLiteral("View"));
    m_pRibbon->SetCategoryKeyTip(view, QStringLiteral("V"));
    QHBoxLayout* logPanel = m_pRibbon->AddPanel(view, QStringLiteral("Log"));
    tip(m_pRibbon->AddLargeButton(logPanel, m_actSaveLog), QStringLiteral("S"), ctrl('S'));
    tip(m_pRibbon->AddLargeButton(logPanel, m_actClearLog), QStringLiteral("L"), ctrl('L'));
    const QList<QToolButton*> viewButtons =
        m_pRibbon->AddSmallButtons(m_pRibbon->AddPanel(view, QStringLiteral("View")), {m_actStatusBar, m_actLogWindow});
    // The returned buttons follow the order of the actions given.
    tip(viewButtons[0], QStringLiteral("B"));
    tip(viewButtons[1], QStringLiteral("W"));

    const int tools = m_pRibbon->AddCategory(QStringLiteral("Tools"));
    m_pRibbon->SetCategoryKeyTip(tools, QStringLiteral("T"));
    tip(m_pRibbon->AddLargeButton(m_pRibbon->AddPanel(tools, QStringLiteral("Update")), m_actUpdate), QStringLiteral("U"), ctrl('U'));

    const int help = m_pRibbon->AddCategory(QStringLiteral("Help"));
    m_pRibbon->SetCategoryKeyTip(help, QStringLiteral("H"));
    QHBoxLayout* helpPanel = m_pRibbon->AddPanel(help, QStringLiteral("Help"));
    tip(m_pRibbon->AddSmallButtons(helpPanel, {m_actHelp}).value(0), QStringLiteral("P"), QKeySequence(QKeySequence::HelpContents));
    tip(m_pRibbon->AddLargeButton(helpPanel, m_actSupport), QStringLiteral("E"), ctrl('E'));
    const QList<QToolButton*> helpButtons = m_pRibbon->AddSmallButtons(helpPanel, {m_actKnowledgebase, m_actAbout});
    tip(helpButtons[0], QStringLiteral("K"));
    tip(helpButtons[1], QStringLiteral("A"));

    // Ctrl+F goes to the find field, on the File tab that holds it.
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        // Index 0 is the File tab, the first category added.
        m_pRibbon->Tabs()->setCurrentIndex(0);
        m_pSearch->m_editFind->setFocus(Qt::ShortcutFocusReason);
        m_pSearch->m_editFind->selectAll();
    });
    addAction(find);

    QMenu* menu = m_pRibbon->MainMenu();
    // The main menu repeats every command except the two view toggles.
    for (QAction* a : {m_actOpen, m_actSave, m_actStop, m_actSaveLog, m_actClearLog, m_actUpdate, m_actHelp,
                       m_actSupport, m_actKnowledgebase, m_actAbout})
        menu->addAction(a);

    setMenuWidget(m_pRibbon);
}

// ---- Messages -------------------------------------------------------------------------------------------

platform::LRESULT CMainFrame::OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam)
{
    // Unknown codes answer 0; every message, known or not, ends with the command states refreshed.
    platform::LRESULT result = 0;
    switch (msg) {
    case WM_RECOVERY_LOG: result = OnLogMessage(); break;
    case WM_RECOVERY_RESET: result = OnReset(); break;
    case WM_RECOVERY_COLLECT_SELECTION: result = OnCollectSelection(); break;
    case WM_RECOVERY_ITEM_SAVED: result = OnItemSaved(); break;
    case WM_RECOVERY_ENABLE_FIND: result = OnEnableFind(lParam); break;
    case WM_RECOVERY_SCAN_DONE: result = OnScanDone(); break;
    case WM_RECOVERY_PROGRESS: result = OnProgress(wParam, lParam); break;
    case WM_RECOVERY_CLEAR_PREVIEW: result = OnClearPreview(); break;
    case WM_RECOVERY_SHOW_PAGE: result = OnShowPage(lParam); break;
    case WM_RECOVERY_SHOW_TEXT: result = OnShowText(); break;
    case WM_FIND_NEXT: result = OnFindNext(wParam); break;
    case WM_FIND_RESET: result = OnFindReset(); break;
    case WM_FIND_PREVIOUS: result = OnFindPrevious(); break;
    case WM_UPDATE_AVAILABLE: result = OnUpdateAvailable(); break;
    default: break;
    }
    UpdateCommandUI();
    return result;
}

void CMainFrame::Log(const QString& line)
{
    // The line is kept as the shared message text too, then shown in the log.
    theApp.m_strMessage = line;
    m_pLogWindow->AddLine(line);
}

platform::LRESULT CMainFrame::OnLogMessage()
{
    // Shows the line a job left in m_strMessage before sending this message.
    m_pLogWindow->AddLine(theApp.m_strMessage);
    return 0;
}

void CMainFrame::SetRootItem(int mode)
{
    // Mode 1 shows the product name with state image 0, mode 2 the data folder with state image 2;
    // any other mode leaves the root as it is.
    QTreeWidgetItem* root = m_pLeftView->m_hRoot;
    if (mode == 1) {
        root->setText(0, strings::kProductName);
        CLeftView::SetStateImage(root, 0);
    } else if (mode == 2) {
        root->setText(0, theApp.m_strDataFolder);
        CLeftView::SetStateImage(root, 2);
    }
}

platform::LRESULT CMainFrame::OnReset()
{
    // A table shown with rows loses its grid contents before the tabs go; the tabs are taken down
    // again below in every case.
    if (theApp.m_bTableShown && m_pPreview->m_pDataGrid && m_pPreview->m_pDataGrid->rowCount() > 0) {
        m_pPreview->m_pDataGrid->setRowCount(0);
        m_pPreview->m_pDataGrid->setColumnCount(0);
        m_pPreview->DestroyTableTabs();
        m_pPreview->ShowIdlePicture();
    }
    m_pLeftView->ClearBelowRoot();
    // The search's items went with the tree.
    m_findHistory.clear();
    m_hFindPos = m_hFound = nullptr;
    // The records the preview pointed at are about to go.
    theApp.m_pPreviewTable = nullptr;
    SetRootItem(1);
    // Paging is off until a new table is previewed.
    m_pPreview->m_btnNext->setEnabled(false);
    m_pPreview->m_btnPrevious->setEnabled(false);
    m_pPreview->DestroyTableTabs();
    m_pPreview->ShowIdlePicture();
    return 1;
}

platform::LRESULT CMainFrame::OnCollectSelection()
{
    RestoreSelection();
    MySqlRepair& repair = Repair();
    repair.m_listSelected.clear();
    QTreeWidgetItem* root = m_pLeftView->m_hRoot;
    // Maps each database record to its top-level item, so a record finds its item without a
    // search; a record without an item counts as state 2.
    QHash<const MySqlInfo*, QTreeWidgetItem*> itemOf;
    for (int i = 0; i < root->childCount(); ++i)
        if (const MySqlInfo* db = CLeftView::DatabaseOf(root->child(i)))
            itemOf.insert(db, root->child(i));
    for (const auto& owned : repair.m_listDatabases) {
        MySqlInfo* database = owned.get();
        repair.m_pCurrentDatabase = database;
        QTreeWidgetItem* item = itemOf.value(database);
        const int state = item ? CLeftView::StateImage(item) : 2;
        // State 1 leaves the database out; state 3 marks it partly selected and detaches its
        // unticked tables.
        if (state == 1)
            continue;
        database->bPartlySelected = state == 3;
        if (state == 3) {
            QSet<const TableInformation*> unticked;
            // Only the Tables groups are walked; the views and triggers groups are skipped.
            for (int g = 0; g < item->childCount(); ++g) {
                QTreeWidgetItem* group = item->child(g);
                if (CLeftView::Kind(group) != ItemKind::TablesGroup)
                    continue;
                for (int t = 0; t < group->childCount(); ++t) {
                    QTreeWidgetItem* tableItem = group->child(t);
                    // m_pCurrentTable is left on the last table visited, as m_pCurrentDatabase is
                    // left on the last database.
                    repair.m_pCurrentTable = CLeftView::TableOf(tableItem);
                    if (CLeftView::StateImage(tableItem) == 1 && repair.m_pCurrentTable)
                        unticked.insert(repair.m_pCurrentTable);
                }
            }
            DetachTables(database, unticked);
        }
        // The selection keeps the order of m_listDatabases.
        repair.m_listSelected.append(database);
    }
    return 1;
}

platform::LRESULT CMainFrame::OnItemSaved()
{
    // Only the table the save job names, by its record. It is marked by what reading its files
    // found, and unticked only when every row of it was written: a table cut short or not saved
    // stays ticked for another try.
    TableInformation* saved = theApp.m_pSaveTableRef;
    QTreeWidgetItem* tableItem = m_pLeftView->TableItem(saved, theApp.m_pSaveDatabaseRef);
    if (!tableItem)
        return 0;
    m_pLeftView->MarkTable(tableItem, saved);
    if (saved->nSaveOutcome == TableOutcome::Whole) {
        CLeftView::SetStateImage(tableItem, 1);
        // Unticking the table changes its parents' states, which are recomputed from it.
        m_pLeftView->UpdateParentCheckStates(tableItem);
    }
    return 0;
}

platform::LRESULT CMainFrame::OnEnableFind(platform::LPARAM lParam)
{
    m_pSearch->m_btnFind->setText(strings::kFind);
    // Only lParam 1 enables; any other value disables the field, Find and both options, and the
    // button reads Find again either way.
    const bool enable = lParam == 1;
    m_pSearch->m_editFind->setEnabled(enable);
    m_pSearch->m_btnFind->setEnabled(enable);
    m_pSearch->m_chkMatchCase->setEnabled(enable);
    m_pSearch->m_chkWholeWord->setEnabled(enable);
    return 0;
}

QTreeWidgetItem* CMainFrame::AddItem(QTreeWidgetItem* parent, const QString& label, int kind, int state)
{
    // The item's kind picks its icon, and the state image is set as given.
    auto* item = new QTreeWidgetItem(parent, QStringList{label});
    CLeftView::SetKind(item, ItemKind(kind));
    item->setIcon(0, m_pLeftView->PictureFor(ItemKind(kind)));
    CLeftView::SetStateImage(item, state);
    return item;
}

platform::LRESULT CMainFrame::OnScanDone()
{
    // Clearing the field emits textChanged, which sends the find reset; OnReset then clears the
    // tree and preview of an earlier scan.
    m_pSearch->m_editFind->clear();
    OnEnableFind(1);
    OnReset();
    SetRootItem(1);

    MySqlRepair& repair = Repair();
    const auto n = repair.m_listDatabases.size();
    int version = theApp.m_nServerKind;
    // qMax keeps 10 as the floor, so any id below 110000 gives 10.
    if (theApp.m_bSourceMariaDb)
        version = qMax(10, theApp.m_nFrmVersionId / 10000);  // 10 for 10.x, 11 for 11.x, ...
    Log(QStringLiteral("Selected database version: %1.x").arg(version));
    Log(QStringLiteral("Database type:") + (theApp.m_bSourceMariaDb ? QStringLiteral("MariaDB") : QStringLiteral("MySQL")));

    QTreeWidgetItem* root = m_pLeftView->m_hRoot;
    // With no databases the tree stays empty with its root expanded, and the user is told before
    // the function returns.
    if (n == 0) {
        theApp.m_bTreeEmpty = 1;
        root->setExpanded(true);
        theApp.FreeDatabaseEntries();
        theApp.m_strMessage.clear();
        // An empty result is said, not left as an empty tree.
        Log(QStringLiteral("Either incorrect path or no tables in the databases."));
        theApp.m_strMessage = QStringLiteral("\n\nEither incorrect path or no tables in the databases.");
        theApp.m_dlgUserMessage.strCaption = QStringLiteral("Incorrect Path");
        Dialogs()->ShowUserMessage();
        Log(kSeparator);
        return 0;
    }
    SetRootItem(2);
    theApp.m_bTreeEmpty = 0;
    // For server kind 5 the counts come from the name and file lists; otherwise they come from the
    // lists of records.
    const bool road5 = theApp.m_nServerKind == 5;
    for (const auto& owned : repair.m_listDatabases) {
        MySqlInfo* database = owned.get();
        // The tree shows the decoded name, each on one line; the record keeps its file-name form,
        // by which the save names its folder and matches the foreign keys of the dictionary.
        const QString shownName = MySqlNameForLog(database->strName);
        // A database whose decoded name is empty gets no item and no log lines.
        if (shownName.isEmpty())
            continue;
        Log(kSeparator);
        QTreeWidgetItem* dbItem = AddItem(root, shownName, int(ItemKind::Database), 0);
        CLeftView::SetRecord(dbItem, database);
        Log(QStringLiteral("Database: ") + shownName);
        const qsizetype tables = road5 ? database->arrTableNames.size() : qsizetype(database->listTables.size());
        const qsizetype views = road5 ? database->arrViewFiles.size() : database->listViews.size();
        const qsizetype triggers = database->listTriggers.size();
        Log(QStringLiteral("Total tables present: %1").arg(tables));
        Log(QStringLiteral("Total views present: %1").arg(views));
        Log(QStringLiteral("Total triggers present: %1").arg(triggers));
        // The database gets state 2 once it is made, and so do its tables, while its views and
        // triggers keep state 0.
        CLeftView::SetStateImage(dbItem, 2);
        // Items are made from the table records themselves, so each refers to its own table.
        if (!database->listTables.empty()) {
            QTreeWidgetItem* group = AddItem(dbItem, QStringLiteral("Tables"), int(ItemKind::TablesGroup), 2);
            dbItem->setExpanded(true);
            for (const auto& table : database->listTables) {
                QTreeWidgetItem* item = AddItem(group, MySqlNameForLog(table->strName), int(ItemKind::Table), 2);
                CLeftView::SetRecord(item, table.get());
                m_pLeftView->MarkTable(item, table.get());
            }
            group->setExpanded(true);
        }
        if (views) {
            QTreeWidgetItem* group = AddItem(dbItem, QStringLiteral("Views"), int(ItemKind::ViewsGroup), 0);
            dbItem->setExpanded(true);
            // For server kind 5 a view item is named after its file without .frm and holds the
            // file's path.
            if (road5) {
                for (const QString& path : database->arrViewFiles) {
                    QTreeWidgetItem* item = AddItem(group, MySqlNameForLog(StripSuffix(FileNamePart(path), QStringLiteral(".frm"))),
                                                    int(ItemKind::View), 0);
                    CLeftView::SetObject(item, path);
                    m_pLeftView->MarkView(item, database, path);
                }
            } else {
                // The statement the script writes, as a view file's item shows it when it is read.
                for (const ViewVersion8Info& view : database->listViews) {
                    QTreeWidgetItem* item = AddItem(group, MySqlNameForLog(view.strName), int(ItemKind::View), 0);
                    CLeftView::SetObject(item, CreateViewText(view));
                }
            }
            group->setExpanded(true);
        }
        if (triggers) {
            QTreeWidgetItem* group = AddItem(dbItem, QStringLiteral("Triggers"), int(ItemKind::TriggersGroup), 0);
            dbItem->setExpanded(true);
            // Each trigger by its own name, with its whole CREATE TRIGGER statement.
            for (const TRGVersion8Info& trigger : database->listTriggers) {
                QTreeWidgetItem* item = AddItem(group, trigger.strName, int(ItemKind::Trigger), 0);
                // For server kind 5 the trigger's stored statement is used as it is; otherwise the
                // statement is built from the record.
                CLeftView::SetObject(item, road5 ? trigger.strStatement : CreateTriggerText(trigger));
            }
            group->setExpanded(true);
        }
    }
    root->setExpanded(true);
    // The keyboard starts on the first database, where Down walks on to its tables. Nothing is
    // chosen yet: the preview keeps its picture and a search still starts at the top.
    if (root->childCount() > 0) {
        // Blocking the tree's signals keeps currentItemChanged from reaching the frame's handler,
        // so m_hFindPos is not moved.
        const QSignalBlocker quiet(m_pLeftView);
        m_pLeftView->setCurrentItem(root->child(0));
    }
    m_pLeftView->setFocus(Qt::OtherFocusReason);
    if (theApp.m_bOldVersionTables) {
        // The note about old table versions shows once for a scan that found them.
        CVersionThreeMsg(this).exec();
        theApp.m_bOldVersionTables = 0;
    }
    // The options are reset only while no search has been made.
    if (!theApp.m_bSearchStarted) {
        m_pSearch->m_chkMatchCase->setChecked(false);
        m_pSearch->m_chkWholeWord->setChecked(false);
    }
    Log(kSeparator);
    return 0;
}

// ---- Find ------------------------------------------------------------------------------------------

namespace {

// The item after item in the tree's order: its first child, else its next sibling, else the next
// sibling of its nearest ancestor that has one.
QTreeWidgetItem* Successor(QTreeWidgetItem* item)
{
    if (item->childCount() > 0)
        return item->child(0);
    // Climbs until an ancestor has a next sibling. Reaching the root, which has no parent, ends
    // the walk, so the last item of the last database has no successor.
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        QTreeWidgetItem* parent = at->parent();
        if (!parent)
            return nullptr;
        const int index = parent->indexOfChild(at);
        if (index + 1 < parent->childCount())
            return parent->child(index + 1);
    }
    return nullptr;
}

bool IsWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    // Only ASCII letters, digits and the underscore count, so any other character, accented
    // letters included, marks a word's edge.
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool LabelMatches(const QString& label, const QString& pattern, bool wholeWord)
{
    if (!wholeWord)
        return label.contains(pattern);
    // Each occurrence is tried until one stands alone: "id" in "user_id id" fails at 5, after the
    // underscore, and matches at 8.
    for (qsizetype at = label.indexOf(pattern); at >= 0; at = label.indexOf(pattern, at + pattern.size())) {
        const qsizetype end = at + pattern.size();
        // A match needs a non-word character or the label's edge on each side.
        if ((at == 0 || !IsWordCharacter(label.at(at - 1))) && (end == label.size() || !IsWordCharacter(label.at(end))))
            return true;
    }
    return false;
}

} // namespace

QTreeWidgetItem* CMainFrame::FindTreeItem(const QString& text, int matchCase, int wholeWord)
{
    QString pattern = text;
    // Trailing blanks are dropped; leading ones are kept.
    while (pattern.endsWith(QLatin1Char(' ')))
        pattern.chop(1);
    // A text of blanks alone holds nothing to look for.
    if (pattern.isEmpty())
        return nullptr;
    // Without Match Case both the pattern and each label are lowercased, so the comparison ignores
    // case.
    if (!matchCase)
        pattern = pattern.toLower();
    QTreeWidgetItem* root = m_pLeftView->m_hRoot;
    // Where the last match was, or the item the user chose since; the root after a new text.
    QTreeWidgetItem* from = m_hFindPos;
    QTreeWidgetItem* item = nullptr;
    // The walk starts after the last position. With none, or at the root, it starts at the first
    // database if the root is expanded, and otherwise finds nothing.
    if (from && from != root)
        item = Successor(from);
    else if (root->isExpanded() && root->childCount() > 0)
        item = root->child(0);
    // The search does not wrap: at the tree's end it returns null and leaves m_hFindPos as it was.
    for (; item; item = Successor(item)) {
        const QString label = matchCase ? item->text(0) : item->text(0).toLower();
        if (LabelMatches(label, pattern, wholeWord != 0)) {
            m_hFindPos = item;
            return item;
        }
    }
    return nullptr;
}

namespace {

void SelectFound(CLeftView* tree, QTreeWidgetItem* item)
{
    // Making the item current fires currentItemChanged, which also moves m_hFindPos to it.
    tree->setCurrentItem(item);
    tree->scrollToItem(item);
}

} // namespace

platform::LRESULT CMainFrame::OnFindReset()
{
    const QString text = m_pSearch->m_editFind->text();
    m_pSearch->m_btnFind->setText(strings::kFind);
    // The next search starts again at the top; the tree and the preview keep what the user
    // looks at while the text is typed, until a match is chosen.
    m_hFindPos = m_pLeftView->m_hRoot;
    // Find is enabled for any non-empty text, blanks alone included; the history is cleared so
    // Back has nothing to go to.
    m_pSearch->m_btnFind->setEnabled(!text.isEmpty());
    m_findHistory.clear();
    m_pSearch->ShowFindButton();
    update();
    return 0;
}

platform::LRESULT CMainFrame::OnFindNext(platform::WPARAM wParam)
{
    // Once this is set, a later scan leaves the search options as they are.
    theApp.m_bSearchStarted = 1;
    const QString text = m_pSearch->m_editFind->text();
    m_pSearch->ShowArrowButtons();
    // wParam 1 comes from the Find button.
    if (wParam == 1)
        update();
    if (!text.isEmpty())
        m_pSearch->m_btnFind->setText(strings::kFindNext);
    m_bMatchCase = m_pSearch->m_chkMatchCase->isChecked() ? 1 : 0;
    m_bWholeWord = m_pSearch->m_chkWholeWord->isChecked() ? 1 : 0;
    m_hFound = FindTreeItem(text, m_bMatchCase, m_bWholeWord);
    if (m_hFound) {
        if (m_hFound != m_pLeftView->m_hRoot) {
            SelectFound(m_pLeftView, m_hFound);
            // Each match goes onto the history in the order found, for Back.
            m_findHistory.append(m_hFindPos);
        }
        return 0;
    }
    // Both dialog texts are cleared before the second is set, so no earlier text shows.
    theApp.m_strDialogText2.clear();
    theApp.m_strDialogText.clear();
    // With no match ever found both arrows are disabled; after earlier matches only Next is, and
    // Back keeps its state.
    if (m_findHistory.isEmpty()) {
        theApp.m_strDialogText2 = strings::kNoMatchFound;
        m_pSearch->EnableArrowButtons(false, false);
    } else {
        theApp.m_strDialogText2 = strings::kNoMoreMatchFound;
        m_pSearch->EnableArrowButtons(m_pSearch->m_btnBack->isEnabled(), false);
    }
    Dialogs()->ShowMessageDialog(strings::kSearchCompleted);
    // After the dialog the last position is selected again and recorded. Right after a reset that
    // position is the root, which is recorded but not selected.
    if (m_hFindPos) {
        // The root stands for "from the top": nothing was chosen, so the preview stays.
        if (m_hFindPos != m_pLeftView->m_hRoot)
            SelectFound(m_pLeftView, m_hFindPos);
        m_findHistory.append(m_hFindPos);
    }
    return 0;
}

platform::LRESULT CMainFrame::OnFindPrevious()
{
    const qsizetype n = m_findHistory.size();
    // Back selects the entry before the last, drops the last and enables Next again: with [A, B],
    // Back selects A and leaves [A].
    if (n > 1) {
        SelectFound(m_pLeftView, m_findHistory.at(n - 2));
        m_findHistory.removeLast();
        m_pSearch->EnableArrowButtons(m_pSearch->m_btnBack->isEnabled(), true);
    }
    // With one entry left, the end is said at once, including right after the step that reached
    // it.
    if (m_findHistory.size() == 1) {
        theApp.m_strDialogText.clear();
        theApp.m_strDialogText2 = strings::kNoMoreMatchFound;
        Dialogs()->ShowMessageDialog(strings::kSearchCompleted);
    }
    return 0;
}

// ---- Progress and preview -----------------------------------------------------------------------------

platform::LRESULT CMainFrame::OnProgress(platform::WPARAM wParam, platform::LPARAM lParam)
{
    auto step = [this] {
        m_pProgressBar->show();
        // A value below the minimum means the bar has not moved yet, so the first step lands on
        // the minimum; later steps add one, capped at the maximum.
        const int value = m_pProgressBar->value() < m_pProgressBar->minimum() ? m_pProgressBar->minimum()
                                                                               : m_pProgressBar->value() + 1;
        m_pProgressBar->setValue(qMin(value, m_pProgressBar->maximum()));
    };
    if (wParam == kProgressStart) {
        // Any bar left from an earlier start is replaced.
        delete m_pProgressBar;
        m_pProgressBar = new QProgressBar(statusBar());
        m_pProgressBar->setTextVisible(false);
        m_pProgressBar->setStyleSheet(QStringLiteral(
            "QProgressBar{background:white;border:1px solid #9a9a9a;}QProgressBar::chunk{background:rgb(0,255,0);}"));
        // The bar is no taller than one line of text.
        m_pProgressBar->setMaximumHeight(fontMetrics().height());
        m_pStatusPane->setText(theApp.m_strStatus);
        m_nProgressRange = lParam;
        statusBar()->addWidget(m_pProgressBar, 1);
        // The range runs from 1 to lParam held between 1 and INT_MAX, so a start with 0 gives the
        // range 1 to 1.
        m_pProgressBar->setRange(1, int(qBound<platform::LPARAM>(platform::LPARAM(1), lParam, platform::LPARAM(INT_MAX))));
        step();
    } else if (wParam == kProgressStep) {
        // Steps sent with no bar shown are dropped, as are counts below.
        if (m_pProgressBar)
            step();
    } else if (wParam == kProgressCount) {
        if (m_pProgressBar) {
            // Only the rows of a table are counted so: the pane says how many of how many.
            const QString done = lParam <= m_nProgressRange && m_nProgressRange > 0
                ? QStringLiteral("%1: %2 of %3 rows").arg(theApp.m_strStatus).arg(lParam).arg(m_nProgressRange)
                : QStringLiteral("%1: %2 rows").arg(theApp.m_strStatus).arg(lParam);
            m_pStatusPane->setText(done);
            m_pProgressBar->show();
            // The bar stands at the minimum plus the count, held within the range: with range 1 to
            // 500, a count of 120 puts it at 121.
            const qint64 room = qint64(m_pProgressBar->maximum()) - m_pProgressBar->minimum();
            m_pProgressBar->setValue(m_pProgressBar->minimum() + int(qBound<qint64>(0, qint64(lParam), room)));
        }
    } else if (wParam == kProgressEnd) {
        if (m_pProgressBar) {
            m_pProgressBar->hide();
            m_pStatusPane->setText(strings::kReady);
            delete m_pProgressBar;
            m_pProgressBar = nullptr;
        }
    }
    return 0;
}

platform::LRESULT CMainFrame::OnClearPreview()
{
    // The buttons are turned off only at the first page; a later page keeps the states that paging
    // gave them.
    if (theApp.m_nPageIndex == 0) {
        m_pPreview->m_btnNext->setEnabled(false);
        m_pPreview->m_btnPrevious->setEnabled(false);
    }
    QTableWidget* grid = m_pPreview->m_pDataGrid;
    if (!grid)
        return 0;
    grid->setRowCount(0);
    grid->setColumnCount(0);
    const QList<tempColInfo>& columns = Repair().m_arrColumns;
    const int n = int(columns.size());
    const int w = width();
    // One to 14 columns share three quarters of the window's width, and more columns get 80 pixels
    // each. The last column takes what the full width leaves, or 50 if nothing is left, so 1200
    // pixels and 4 columns give 225, 225, 225 and 525.
    const int share = (n >= 1 && n <= 14) ? (w - w / 4) / n : 80;
    int sum = 0;
    QStringList headers;
    QList<int> widths;
    for (int i = 0; i < n; ++i) {
        int cw = share;
        if (i == n - 1) {
            cw = w - sum;
            if (cw <= 0)
                cw = 50;
        }
        // Hidden prefix copies still count in the sum, so the shown columns keep the widths they
        // would have with them.
        sum += cw;
        // A prefix copy of a key column is decoded but never shown.
        if (!columns.at(i).bPrefixCopy) {
            headers << columns.at(i).strName;
            widths << cw;
        }
    }
    // The grid gets only the shown columns, and OnShowPage lays out rows by this count.
    grid->setColumnCount(int(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    for (int i = 0; i < widths.size(); ++i)
        grid->setColumnWidth(i, widths.at(i));
    return 0;
}

platform::LRESULT CMainFrame::OnShowPage(platform::LPARAM lParam)
{
    // lParam 1 asks for the column properties instead of rows.
    if (lParam == 1) {
        FillColumnProperties();
        return 0;
    }
    QTableWidget* grid = m_pPreview->m_pDataGrid;
    QList<DataInformation>& cells = Repair().m_listPreviewCells;
    if (grid) {
        grid->setRowCount(0);
        const int c = grid->columnCount();
        if (c > 0) {
            // Cells come flat, row after row: cell i goes to row i / c and column i % c, so 23
            // cells of 5 columns make 5 rows, the last with 3 cells.
            const int rows = int((cells.size() + c - 1) / c);
            grid->setRowCount(rows);
            for (qsizetype i = 0; i < cells.size(); ++i)
                grid->setItem(int(i / c), int(i % c), new QTableWidgetItem(cells.at(i).strValue));
        }
        // Every page is shown from its first row, whatever row the previous page was scrolled to.
        grid->setCurrentItem(nullptr);
        grid->scrollToTop();
        grid->verticalScrollBar()->setValue(0);
    }
    // The cells are cleared even without a grid, so the next page starts from none.
    cells.clear();
    m_pPreview->ShowNotice(PreviewNotice(theApp.m_pPreviewTable, grid ? grid->rowCount() : 0));
    // What the preview's reading found in the table's files marks it in the tree.
    m_pLeftView->MarkTable(m_pLeftView->TableItem(theApp.m_pPreviewTable), theApp.m_pPreviewTable);
    // The same test as UpdateNextButton, since at least 101 records left is more than 100.
    const bool further = qint64(theApp.m_nPageIndex) + theApp.m_bPageSplit + 1 < theApp.m_nPageCount
        || theApp.m_nPreviewRecordsLeft >= 101;
    const bool next = theApp.m_bPageRequest == 0 && further;
    // The keyboard stays where the user works: in the tree walking the tables, or in the find field.
    m_pPreview->m_btnNext->setEnabled(next);
    // A requested stop turns off both paging buttons, whatever the test gave.
    if (theApp.m_bStopRequested) {
        m_pPreview->m_btnNext->setEnabled(false);
        m_pPreview->m_btnPrevious->setEnabled(false);
    }
    return 0;
}

void CMainFrame::FillColumnProperties()
{
    TableInformation* table = theApp.m_pPreviewTable;
    QTableWidget* grid = m_pPreview->m_pPropertiesGrid;
    // With no preview table there are no rows and no log lines.
    if (!table)
        return;
    if (grid)
        grid->setRowCount(0);
    Log(kSeparator);
    Log(QStringLiteral("Selected database: ") + MySqlNameForLog(table->strDatabase));
    Log(QStringLiteral("Selected table: ") + MySqlNameForLog(table->strName));
    int k = 0;
    for (const ColumnInformation* column = table->pFirstColumn.get(); column; column = column->pNext.get()) {
        // m_pPreviewColumn names each column while its row is built and is cleared after the walk.
        theApp.m_pPreviewColumn = const_cast<ColumnInformation*>(column);
        QString type = column->strTypeName;
        // Enum and set types list their values: an enum of a and b reads enum(a,b).
        if (type == QLatin1String("enum") || type == QLatin1String("set"))
            type += QLatin1Char('(') + column->arrValues.join(QLatin1Char(',')) + QLatin1Char(')');
        QString size = QString::number(column->nLength);
        // Float, double and decimal sizes add the decimals: length 10 with 2 decimals reads 10,2.
        for (const char* decimal : {"float", "double", "decimal"})
            if (column->strTypeName.compare(QLatin1String(decimal), Qt::CaseInsensitive) == 0)
                size += QStringLiteral(",%1").arg(column->nDecimals);
        // Allow Nulls reads Yes only when strNull is "null" in any case.
        const QString nulls = column->strNull.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("Yes") : QStringLiteral("No");
        ++k;
        QString key;
        // For server kind 5 the key comes from the first key part whose 1-based column ordinal
        // equals k; a column without one gets an empty key.
        if (theApp.m_nServerKind == 5) {
            for (const KeysInformation& part : table->arrKeys)
                if (part.nColumnOrdinal == k) {
                    key = part.strKeyType;
                    break;
                }
        } else {
            key = column->strKey;
        }
        if (grid) {
            const int row = grid->rowCount();
            grid->insertRow(row);
            const QStringList texts{column->strName, type, size, nulls, key};
            for (int c = 0; c < texts.size(); ++c)
                grid->setItem(row, c, new QTableWidgetItem(texts.at(c)));
        }
    }
    theApp.m_pPreviewColumn = nullptr;
    Log(QStringLiteral("Total columns present: %1").arg(k));
    // The record count is logged only for InnoDB tables when no save target is set, and the stored
    // count text is cleared afterwards.
    if (table->strEngine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) == 0 && theApp.m_nSaveTarget == kSaveNone) {
        // A table whose rows cannot be read has no count to give: its 0 would read as an empty table.
        const bool unknown = table->nSaveOutcome == TableOutcome::Failed && theApp.m_nRecordTotal == 0;
        // A failed read with no records counted logs unknown and its problems in place of the
        // count.
        Log(QStringLiteral("Total records present: ")
            + (unknown ? QStringLiteral("unknown (") + table->arrSaveProblems.join(QStringLiteral("; ")) + QLatin1Char(')')
                       : theApp.m_szRecordCount));
        theApp.m_szRecordCount.clear();
    }
}

platform::LRESULT CMainFrame::OnShowText()
{
    // Shown as it is: a backslash and an "n" inside a string of the text are the text's own.
    m_pPreview->AppendText(Repair().m_strDefinitionText);
    return 0;
}

// ---- Commands -----------------------------------------------------------------------------------------

void CMainFrame::UpdateCommandUI()
{
    const bool ready = theApp.m_bReady != 0;
    m_actOpen->setEnabled(ready);
    QTreeWidgetItem* root = m_pLeftView ? m_pLeftView->m_hRoot : nullptr;
    // Save needs a root not in state 1, at least one database and no job running.
    m_actSave->setEnabled(root && CLeftView::StateImage(root) != 1 && root->childCount() > 0 && ready);
    // Stop is enabled exactly while m_bReady is cleared.
    m_actStop->setEnabled(!ready);
    m_actStatusBar->setChecked(m_bStatusBarVisible != 0);
    m_actLogWindow->setEnabled(m_pLogWindow != nullptr);
    m_actLogWindow->setChecked(m_pLogWindow && m_pLogWindow->isVisible());
    qsizetype length = 0;
    // Each line counts its length plus 2, and the sum stops at 100 so long logs are not walked
    // whole. Three 40-character lines give 126, which enables Save Log and Clear Log.
    for (int i = 0; m_pLogWindow && i < m_pLogWindow->m_wndList.count() && length < 100; ++i)
        length += m_pLogWindow->m_wndList.item(i)->text().size() + 2;
    m_actSaveLog->setEnabled(length >= 100);
    m_actClearLog->setEnabled(length >= 100);
    m_actUpdate->setEnabled(ready);
}

void CMainFrame::OnOpen()
{
    if (!theApp.m_bReady)
        return;
    // The save flag and the MariaDB flag are cleared before a new recovery starts.
    theApp.m_bSaveRequested = 0;
    theApp.m_bSourceMariaDb = 0;
    theApp.StartRecovery();
    m_pSearch->m_chkMatchCase->setChecked(false);
    m_pSearch->m_chkWholeWord->setChecked(false);
    // Clearing the field sends the find reset.
    m_pSearch->m_editFind->clear();
}

void CMainFrame::OnStartRepair()
{
    QTreeWidgetItem* root = m_pLeftView->m_hRoot;
    // With no databases in the tree the command does nothing.
    if (!theApp.m_bReady || root->childCount() == 0)
        return;
    auto nothingTicked = [] {
        theApp.m_strMessage = QStringLiteral("\nPlease select at least one table from left view.");
        theApp.m_dlgUserMessage.strCaption = strings::kError;
        Dialogs()->ShowUserMessage();
    };
    if (CLeftView::StateImage(root) == 1) {
        nothingTicked();
        return;
    }
    // The local servers as they are now: the save dialog and the target search see this list.
    theApp.m_arrServices.clear();
    theApp.DiscoverMySqlServices();
    theApp.DiscoverMariaDbServices();
    m_pSearch->m_chkMatchCase->setChecked(false);
    m_pSearch->m_chkWholeWord->setChecked(false);
    theApp.m_bSaveRequested = 1;
    // The root's state is read again after the discovery, and only states 2 and 3 go on to the
    // save.
    const int state = CLeftView::StateImage(root);
    if (state == 1) {
        nothingTicked();
        return;
    }
    if (state != 2 && state != 3)
        return;
    theApp.m_bTablesFound = 0;
    CRecoveryThread* thread = CRecoveryThread::Create();
    theApp.m_pRecoveryThread = thread;
    // The thread sends its messages to the frame's target, which passes them to OnMessage.
    thread->m_hWndTarget = m_pTarget;
    // Cleared before the thread resumes, as paging does, so commands gated on m_bReady refuse
    // while it runs.
    theApp.m_bReady = 0;
    theApp.m_bStopRequested = 0;
    thread->Resume();
    UpdateCommandUI();
}

void CMainFrame::OnStop()
{
    theApp.m_strDialogText = QStringLiteral(
        "\nThis process can not be resumed from the current stage.\n\n Do you want to stop the current process?");
    if (!Dialogs()->Confirm(QStringLiteral("Stop")))
        return;
    // The stop flag is set even when the job ended while the question was open; in that case
    // nothing more is done.
    theApp.m_bStopRequested = 1;
    // Read before m_bReady: a save clears it only once it is ready, so a job still running is
    // never taken for one that ends without a word.
    const bool jobReports = theApp.m_bJobReportsStop;
    if (theApp.m_bReady)
        return;
    // A save ends with its own result, which says it was stopped: one box, not two.
    if (!jobReports) {
        theApp.m_strDialogText2 = QStringLiteral("\nCurrent process stopped by user. ");
        Dialogs()->ShowMessageDialog(QStringLiteral("Process Aborted"));
    }
    // The worker may be writing its own log text right now: this line goes to the pane directly.
    m_pLogWindow->AddLine(QStringLiteral("\nCurrent process stopped by user. ")
                          + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dddd, MMMM dd, yyyy  hh:mm:ss  AP")));
    // An open server connection is closed as part of the stop.
    if (theApp.m_bServerConnected)
        Repair().CloseServerConnection();
}

void CMainFrame::OnViewStatusBar()
{
    m_bStatusBarVisible = !m_bStatusBarVisible;
    statusBar()->setVisible(m_bStatusBarVisible != 0);
    UpdateCommandUI();
}

void CMainFrame::OnViewMessageWindow()
{
    m_pLogWindow->setVisible(!m_pLogWindow->isVisible());
    UpdateCommandUI();
}

void CMainFrame::OnSaveLog()
{
    for (;;) {
        // With no asker, or a cancelled dialog, the path is empty and the loop ends.
        QString target = m_fnAskLogPath ? m_fnAskLogPath() : QString();
        if (target.isEmpty())
            return;
        // A path not ending in .log, in any case, gets it: "run" becomes "run.log", while
        // "RUN.LOG" stays as it is.
        if (target.right(4).compare(QLatin1String(".log"), Qt::CaseInsensitive) != 0)
            target += QStringLiteral(".log");
        if (QFileInfo::exists(target)) {
            theApp.m_strDialogText = QStringLiteral("\nFile already exists. Do you want to overwrite ?");
            // Declining the overwrite asks for another path.
            if (!Dialogs()->Confirm(QStringLiteral("Overwrite File")))
                continue;
        }
        QString why;
        if (!m_pLogWindow->SaveLog(target, &why)) {
            // Shown with its own text: a running job may be using the shared message text.
            CFamilyDialog failed(this, strings::kError, QStringLiteral("\nThe log could not be saved to %1: %2").arg(target, why),
                                 CFamilyDialog::Picture::Error, 300, 83);
            failed.AddButton(QStringLiteral("OK"), IDOK);
            failed.exec();
        }
        // One attempt is made per chosen path; success or failure, the loop ends.
        return;
    }
}

void CMainFrame::OnClearLog()
{
    theApp.m_strDialogText = QStringLiteral("\nAre you sure you want to clear log?");
    theApp.m_strDialogText2.clear();
    if (Dialogs()->Confirm(QStringLiteral("Clear Log")))
        m_pLogWindow->ClearLog();
}

void CMainFrame::CheckInBackground(const std::function<void(int)>& done)
{
    // The result lives on the heap; the thread writes it, and the finish handler reads and frees
    // it.
    auto* result = new int(0);
    CAutoUpdater* updater = m_pUpdater;
    // The thread's lambda holds the updater and result pointers, not the frame.
    QThread* check = QThread::create([updater, result] { *result = updater->CheckForUpdate(); });
    // Parented to the frame so that its destructor can find the thread and wait for it.
    check->setParent(this);
    connect(check, &QThread::finished, this, [check, result, done] {
        const int code = *result;
        delete result;
        check->deleteLater();
        done(code);
    }, Qt::QueuedConnection);
    check->start();
}

void CMainFrame::StartUpdateCheck()
{
    if (!CheckUpdateAtStartup())
        return;
    CheckInBackground([this](int code) {
        theApp.m_nUpdateResult = code;
        // Any of the three update codes asks for the wizard; any other code logs the updater's
        // error, if it has one.
        if (code == kUpdateMinor || code == kUpdateMajor || code == kUpdateMinorAndMajor)
            platform::SendMessage(m_pTarget, WM_UPDATE_AVAILABLE);
        else if (!m_pUpdater->m_strError.isEmpty())
            Log(QStringLiteral("Update check: ") + m_pUpdater->m_strError);
    });
}

platform::LRESULT CMainFrame::OnUpdateAvailable()
{
    // While a job runs, the news is dropped and no wizard shows.
    if (theApp.m_bReady)
        RunUpdateWizard();
    return 0;
}

void CMainFrame::RunUpdateWizard()
{
    theApp.m_bUpdateCancelled = 0;
    CUpdateNewWizard wizard(this, m_pUpdater, theApp.m_nUpdateResult);
    wizard.exec();
}

void CMainFrame::OnCheckUpdate()
{
    if (!theApp.m_bReady)
        return;
    theApp.m_bUpdateCancelled = 0;
    // The window keeps answering while the server is asked.
    m_actUpdate->setEnabled(false);
    QEventLoop wait;
    CheckInBackground([&wait](int code) {
        theApp.m_nUpdateResult = code;
        wait.quit();
    });
    // The local loop keeps painting and timers running but holds user input until the check ends;
    // wait stays alive because exec returns only after the handler quits it.
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    UpdateCommandUI();
    // The wizard runs with whatever code the check gave.
    RunUpdateWizard();
}

void CMainFrame::OnHelpHelp()
{
    // The program's own page, which the build puts beside the executable, unless the product
    // settings name another address.
    QString address = platform::ProductSettings::Value(platform::kSettingHelpUrl);
    // An address of blanks alone counts as none.
    if (address.trimmed().isEmpty())
        address = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help/index.html")).toString();
    Shell()->Open(address);
}

void CMainFrame::OnHelpEnquiry()
{
    // Opens whatever address the product settings hold for support.
    Shell()->Open(platform::ProductSettings::Value(platform::kSettingSupportUrl));
}

void CMainFrame::OnHelpKnowldge()
{
    Shell()->Open(platform::ProductSettings::Value(platform::kSettingKnowledgebaseUrl));
}

void CMainFrame::OnHelpAbout()
{
    CAboutDlg(this).exec();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Closing is refused while a job runs.
    if (!theApp.m_bReady) {
        theApp.m_strDialogText2 = QStringLiteral("\nCan't exit!\nPlease stop the current process before exiting Lumivault.");
        Dialogs()->ShowMessageDialog(QStringLiteral("Exit"));
        event->ignore();
        return;
    }
    theApp.m_strDialogText = QStringLiteral("\nAre you sure you want to exit?");
    theApp.m_strDialogText2.clear();
    if (!Dialogs()->Confirm(QStringLiteral("Exit"))) {
        event->ignore();
        return;
    }
    // StartServerService runs only when no save was requested since the last Select Database.
    if (!theApp.m_bSaveRequested)
        Repair().StartServerService();
    // The tree, the selection and the recovered data are torn down in this order before the window
    // closes.
    OnReset();
    RestoreSelection();
    Repair().ResetRecoveredData();
    event->accept();
}

void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    // Enter, Return and Escape that reach the window do nothing, matching the event filter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
