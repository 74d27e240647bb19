#pragma once
// CMainFrame: the program's one window. The ribbon with the find bar, the database tree and the
// preview side by side, the log pane along the bottom and the status bar. It handles every
// message of the workers (through its WindowTarget) and the ribbon's commands.

#include "core/Messages.h"

#include <QMainWindow>

class CAutoUpdater;
class CLeftView;
class CLogWindow;
class CLumivaultView;
class CMYRibbonBar;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
class QTreeWidgetItem;

// The find bar over the ribbon: the text, Match Case, Match Whole Word and Find, which becomes the
// pair "<" ">" once a search runs. The bar only sends its messages to the main window, where the
// search and its history live.
class CSearch : public QWidget {
    Q_OBJECT
public:
    CSearch(QWidget* parent, platform::WindowTarget* owner);
    void OnFind();
    void OnBack();
    void OnNext();
    void OnFindTextChanged();
    // Enter in the find field: the next match, or with backwards the one before.
    void FindFromField(bool backwards);
    // Find alone, before a search; "<" and ">" once one runs.
    void ShowFindButton();
    void ShowArrowButtons();
    void EnableArrowButtons(bool back, bool next);

    QLineEdit* m_editFind = nullptr;
    QPushButton* m_btnFind = nullptr;
    QPushButton* m_btnBack = nullptr;
    QPushButton* m_btnNext = nullptr;
    QCheckBox* m_chkMatchCase = nullptr;
    QCheckBox* m_chkWholeWord = nullptr;

private:
    platform::WindowTarget* m_pOwner;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    platform::WindowTarget* Target() const { return m_pTarget; }
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);

    // Handlers of the workers' messages.
    platform::LRESULT OnLogMessage();
    platform::LRESULT OnReset();
    platform::LRESULT OnCollectSelection();
    platform::LRESULT OnItemSaved();
    platform::LRESULT OnEnableFind(platform::LPARAM lParam);
    platform::LRESULT OnScanDone();
    platform::LRESULT OnProgress(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnClearPreview();
    platform::LRESULT OnShowPage(platform::LPARAM lParam);
    void FillColumnProperties();
    platform::LRESULT OnShowText();
    void SetRootItem(int mode);

    // The find bar's messages.
    platform::LRESULT OnFindNext(platform::WPARAM wParam);
    platform::LRESULT OnFindReset();
    platform::LRESULT OnFindPrevious();
    // The next item below the selection whose label holds text; sets m_hFindPos to it.
    QTreeWidgetItem* FindTreeItem(const QString& text, int matchCase, int wholeWord);

    // Ribbon commands.
    void OnOpen();
    void OnStartRepair();
    void OnStop();
    void OnViewStatusBar();
    void OnViewMessageWindow();
    void OnSaveLog();
    void OnClearLog();
    void OnCheckUpdate();
    // The check at start-up, when the user asked for it: in the background, the wizard only when
    // an update is offered.
    void StartUpdateCheck();
    platform::LRESULT OnUpdateAvailable();
    void RunUpdateWizard();
    CAutoUpdater* Updater() const { return m_pUpdater; }
    void OnHelpHelp();
    void OnHelpEnquiry();
    void OnHelpKnowldge();
    void OnHelpAbout();
    // The enable and check rules of every command, as the ribbon shows them.
    void UpdateCommandUI();

    CLeftView* GetLeftView() const { return m_pLeftView; }
    CLumivaultView* GetPreview() const { return m_pPreview; }
    CLogWindow* LogWindow() const { return m_pLogWindow; }
    CSearch* FindBar() const { return m_pSearch; }
    CMYRibbonBar* Ribbon() const { return m_pRibbon; }
    QProgressBar* ProgressBar() const { return m_pProgressBar; }
    QLabel* StatusPane() const { return m_pStatusPane; }

    QAction* m_actOpen = nullptr;
    QAction* m_actSave = nullptr;
    QAction* m_actStop = nullptr;
    QAction* m_actSaveLog = nullptr;
    QAction* m_actClearLog = nullptr;
    QAction* m_actStatusBar = nullptr;
    QAction* m_actLogWindow = nullptr;
    QAction* m_actUpdate = nullptr;
    QAction* m_actHelp = nullptr;
    QAction* m_actSupport = nullptr;
    QAction* m_actKnowledgebase = nullptr;
    QAction* m_actAbout = nullptr;
    qint32 m_bStatusBarVisible = 1;

    // The Save Log file dialog; tests replace it. Returns the chosen path or an empty text.
    std::function<QString()> m_fnAskLogPath;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Enter and Escape do nothing anywhere in the window: the find bar and the views included.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Alt went down with no other key after it: its release shows the key tips.
    bool m_bAltAlone = false;
    void CreateRibbon();
    void Log(const QString& line);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& label, int kind, int state);

    platform::WindowTarget* m_pTarget = nullptr;
    CMYRibbonBar* m_pRibbon = nullptr;
    CSearch* m_pSearch = nullptr;
    QSplitter* m_pSplitter = nullptr;
    CLeftView* m_pLeftView = nullptr;
    CLumivaultView* m_pPreview = nullptr;
    CLogWindow* m_pLogWindow = nullptr;
    QLabel* m_pStatusPane = nullptr;
    QProgressBar* m_pProgressBar = nullptr;
    qint64 m_nProgressRange = 0;  // the steps of the range the bar shows
    QTimer* m_pIdleTimer = nullptr;
    CAutoUpdater* m_pUpdater = nullptr;
    // Runs the update check off the window's thread; done gets its code on the window's thread.
    void CheckInBackground(const std::function<void(int)>& done);

    // The search: where the last match was found (the root after a change of the text), the
    // items Find Next selected, oldest first, and the last search's result and options.
    QTreeWidgetItem* m_hFindPos = nullptr;
    QList<QTreeWidgetItem*> m_findHistory;
    QTreeWidgetItem* m_hFound = nullptr;
    int m_bMatchCase = 0;
    int m_bWholeWord = 0;

public:
    const QList<QTreeWidgetItem*>& FindHistory() const { return m_findHistory; }
};
