#pragma once
// The update wizard: the result of the update check, the links to the upgrade page and the list
// of changes, the "Check update at startup" box, and on Next the installer's download with its
// progress. A downloaded installer is checked against the manifest and its folder is shown to the
// user; the program never starts it.

#include "ui/Look.h"

#include <QThread>

#include <atomic>

class CAutoUpdater;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

// Runs the download off the window's thread and reports through queued signals.
class CUpdateThread : public QThread {
    Q_OBJECT
public:
    CUpdateThread(CAutoUpdater* updater, QString folder, std::atomic<bool>* cancel);
    int m_nResult = 0;

signals:
    void Progress(qint64 received, qint64 total);

protected:
    void run() override;

private:
    CAutoUpdater* m_pUpdater;
    QString m_strFolder;
    std::atomic<bool>* m_pCancel;
};

class CUpdateNewWizard : public CProgramDialog {
    Q_OBJECT
public:
    // result: the update check's code; updater: the agent that made it.
    CUpdateNewWizard(QWidget* parent, CAutoUpdater* updater, int result);
    ~CUpdateNewWizard() override;

    void OnNext();
    void OnCancelButton();
    void OnVisitUpgradePage();
    void OnWhatsNew();
    void OnCheckUpdateAtStartup();
    // The text the first page shows for a check's result.
    static QString MessageFor(int result, const QString& offeredVersion, const QString& why);

    // Where the installer goes; tests point it at their own folder.
    QString m_strDownloadFolder;

    QPushButton* m_btnNext = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QLabel* m_pHeading = nullptr;
    QPlainTextEdit* m_pMessage = nullptr;
    QLabel* m_pUpgradeLink = nullptr;
    QLabel* m_pWhatsNewLink = nullptr;
    QCheckBox* m_chkCheckAtStartup = nullptr;
    // The wizard offers nothing: its button reads Close and stores the start-up choice.
    bool m_bCloseKeepsChoice = false;
    QLabel* m_pDownloadHeading = nullptr;
    QLabel* m_pStatus = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pElapsedLabel = nullptr;
    QLabel* m_pRate = nullptr;
    QLabel* m_pState = nullptr;
    int m_nPage = 1;

signals:
    void DownloadEnded(int result);

private:
    void StartDownload();
    void OnProgress(qint64 received, qint64 total);
    void OnDownloadEnded();

    CAutoUpdater* m_pUpdater;
    int m_nResult;
    CUpdateThread* m_pThread = nullptr;
    std::atomic<bool> m_cancel{false};
    qint64 m_nStartMs = 0;
};

// "Check update at startup": the user's own choice, else the product's.
bool CheckUpdateAtStartup();
// Stores the user's choice; false when it could not be stored.
bool StoreCheckUpdateAtStartup(bool check);
// "1 023.00 bytes", "1.50 KB", "4.77 MB", "1.00 GB".
QString FormatByteSize(qint64 bytes);
