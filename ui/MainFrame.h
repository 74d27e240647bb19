#pragma once
// CMainFrame: the program's one window. The ribbon with the find bar, the database tree and the
// preview side by side, the log pane along the bottom and the status bar. It handles every
// message of the workers (through its WindowTarget) and the ribbon's commands.

#include "core/Messages.h"

#include <QMainWindow>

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

// The find bar's controls; the search itself comes with the find feature.
class CSearch : public QWidget {
    Q_OBJECT
public:
    explicit CSearch(QWidget* parent = nullptr);
    QLineEdit* m_editFind = nullptr;
    QPushButton* m_btnFind = nullptr;
    QCheckBox* m_chkMatchCase = nullptr;
    QCheckBox* m_chkWholeWord = nullptr;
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

    // Ribbon commands.
    void OnOpen();
    void OnStartRepair();
    void OnStop();
    void OnViewStatusBar();
    void OnViewMessageWindow();
    void OnSaveLog();
    void OnClearLog();
    void OnCheckUpdate();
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
    QTimer* m_pIdleTimer = nullptr;
};
