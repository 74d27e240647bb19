// Start-up and shutdown of the application, the single-instance lock and the start of a repair.
#include "core/LumivaultApp.h"

#include "ui/AppStartup.h"
#include "ui/JobDialogs.h"
#include "jobs/JobServices.h"
#include "ui/MessageDialogs.h"
#include "jobs/RecoveryThread.h"
#include "jobs/SaveSelection.h"
#include "engine/MySqlRepair.h"
#include "ui/MainFrame.h"
#include "platform/Ado.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

std::unique_ptr<QLockFile> g_instanceLock;
CMainFrame* g_mainFrame = nullptr;

} // namespace

QString SingleInstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/Lumivault_APP70.lock");
}

InstanceLock AcquireSingleInstance(const QString& path, std::unique_ptr<QLockFile>& lock)
{
    lock = std::make_unique<QLockFile>(path);
    // Age alone never makes a lock stale; a lock whose process is gone is taken over.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return InstanceLock::Acquired;
    const QLockFile::LockError error = lock->error();
    lock.reset();
    return error == QLockFile::LockFailedError ? InstanceLock::HeldByAnother : InstanceLock::Failed;
}

CMainFrame* TheMainFrame()
{
    return g_mainFrame;
}

bool CLumivaultApp::InitInstance()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_nDpiX = float(screen->logicalDotsPerInchX() * screen->devicePixelRatio());

    switch (AcquireSingleInstance(SingleInstanceLockPath(), g_instanceLock)) {
    case InstanceLock::Acquired:
        break;
    case InstanceLock::HeldByAnother:
        m_strDialogText = QStringLiteral("\r\nAnother instance of this application is already running.");
        CMessageError(nullptr).exec();
        return false;
    case InstanceLock::Failed:
        return false;
    }

    // The servers of this machine: a data folder one of them runs from is refused (it is in use).
    DiscoverMySqlServices();
    DiscoverMariaDbServices();
    ReadProductSettings();
    ReadInstalledDataLocations();
    g_mainFrame = new CMainFrame;
    m_pMainWnd = g_mainFrame->Target();
    SetMainWidget(g_mainFrame);
    g_mainFrame->setWindowTitle(QStringLiteral("Lumivault"));
    // Maximised; without a window manager to do it, the window still covers the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        g_mainFrame->setGeometry(screen->availableGeometry());
    g_mainFrame->showMaximized();
    g_mainFrame->StartUpdateCheck();

    m_strIbdataPath.clear();
    m_bReady = 1;
    m_strTempFolder = QDir::tempPath() + QLatin1Char('/');
    m_bTablesFound = 0;
    // The server targets of the Save dialog need the ODBC driver the live save talks through.
    m_bEnableServerTarget = platform::Ado::DriverCatalogue::DriverLibrary().isEmpty() ? 0 : 1;
    m_pRepair->m_hWndMain = m_pMainWnd;
    m_strDialogText.clear();
    // The data-folder dialog opens as soon as the window is up.
    QTimer::singleShot(0, g_mainFrame, [] { theApp.StartRecovery(); });
    return true;
}

int CLumivaultApp::ExitInstance()
{
    CRecoveryThread::WaitForAll();
    RestoreSelection();
    if (m_repair)
        m_repair->ResetRecoveredData();
    delete g_mainFrame;
    g_mainFrame = nullptr;
    m_pMainWnd = nullptr;
    m_pRepair = nullptr;
    m_repair.reset();
    m_pRecoveryThread = nullptr;
    g_instanceLock.reset();
    return 0;
}

void CLumivaultApp::StartRecovery()
{
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        platform::RunOnGuiThread([this] { StartRecovery(); });
        return;
    }
    auto startJob = [this] {
        CRecoveryThread* thread = CRecoveryThread::Create();
        m_pRecoveryThread = thread;
        thread->m_hWndTarget = m_pMainWnd;
        return thread;
    };
    auto resume = [this](CRecoveryThread* thread) {
        m_bReady = 0;
        m_bStopRequested = 0;
        m_bSearchStarted = 0;
        thread->Resume();
    };
    if (!m_pRepair->m_listDatabases.empty()) {
        m_strDialogText = QStringLiteral(
            "\r\nScanning results will be lost, if you select another database . \r\n\nAre you sure you want to change database?");
        m_strDialogText2.clear();
        if (!Dialogs()->Confirm(QStringLiteral("Select Data Folder")))
            return;
        // The results go once the data-folder dialog has closed, so that a folder it refuses (one
        // a running server uses) is refused while the tree still shows them.
        const int answer = Dialogs()->RunDataFolderDialog();
        // The tree lets go of the records before they are freed.
        RestoreSelection();
        platform::SendMessage(m_pMainWnd, WM_RECOVERY_RESET, 0, 0);
        m_pRepair->m_listDatabases.clear();
        m_arrPartitionedTables.clear();
        platform::SendMessage(m_pMainWnd, WM_RECOVERY_ENABLE_FIND, 0, 0);
        if (answer == IDOK)
            resume(startJob());
        return;
    }
    if (Dialogs()->RunDataFolderDialog() == IDOK) {
        CRecoveryThread* thread = startJob();
        platform::SendMessage(m_pMainWnd, WM_RECOVERY_ENABLE_FIND, 0, 0);
        resume(thread);
    }
}
