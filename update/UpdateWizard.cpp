/*
 * Shows the result of an update check and, when an installer is offered, downloads it on a worker
 * thread. The constructor calls OnNext once to fill the first page. Next then stores the start-up
 * choice, swaps in the download widgets and starts CUpdateThread, which runs DownloadUpdate and
 * reports progress through queued signals. The wizard and the thread share m_cancel and the
 * updater, so the destructor and the Cancel/Finish handler set m_cancel and wait for the thread. A
 * successful download is also left in theApp's installer flag and path. The start-up check choice
 * is stored per user in the registry and overrides the product setting.
 */
#include "update/UpdateWizard.h"

#include "core/LumivaultApp.h"
#include "jobs/JobServices.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "ui/MessageDialogs.h"
#include "update/AutoUpdater.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The per-user registry key under which the start-up choice is read and stored.
const QString kUserKey = QStringLiteral("Software\\Corvane Data Recovery\\Lumivault");

const QString kNewUpdate = QStringLiteral("A new update");
const QString kIsAvailable = QStringLiteral("is available. \r\nClick next to proceed further.");
const QString kMajorRelease = QStringLiteral("A new major release is available. \r\nYou need to pay to upgrade to new version.");
const QString kAllLatest = QStringLiteral("Application has all latest updates. \r\nClick Close to close the window.");
const QString kNoConnection = QStringLiteral("Connection to server could not be established. Please try later.");
const QString kNoServer = QStringLiteral("No update server is set for this installation (product setting %1), so updates cannot be checked.");
const QString kCouldNotCheck = QStringLiteral("The update server could not be asked whether there are updates. Please try later.");
const QString kCouldNotDownload = QStringLiteral("The update could not be downloaded. Please try later.");
const QString kDownloaded = QStringLiteral("Updates downloaded successfully.");
const QString kShowInstaller = QStringLiteral("The installer matches the published one. Click Finish to open its folder.");

// The message texts hold "\r\n" pairs; each becomes one "\n" for the plain-text view.
QString ForDisplay(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QLabel* Link(QWidget* parent, const QString& text)
{
    // The text is HTML-escaped so it shows as written. The href is never read, because the slots
    // connected to linkActivated take no argument.
    auto* link = new QLabel(QStringLiteral("<a href=\"go\" style=\"color:%1\">%2</a>").arg(look::kAccent.name(), text.toHtmlEscaped()), parent);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

QLabel* Bold(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    return label;
}

} // namespace

QString FormatByteSize(qint64 bytes)
{
    // Units step by 1024: 1536 gives "1.50 KB", 3 << 20 gives "3.00 MB", and 1023 stays "1023.00
    // bytes".
    const double n = double(bytes);
    if (bytes >= (qint64(1) << 30))
        return QString::asprintf("%.2f GB", n / double(qint64(1) << 30));
    if (bytes >= (qint64(1) << 20))
        return QString::asprintf("%.2f MB", n / double(qint64(1) << 20));
    if (bytes >= 1024)
        return QString::asprintf("%.2f KB", n / 1024.0);
    return QString::asprintf("%.2f bytes", n);
}

bool CheckUpdateAtStartup()
{
    using platform::Hive;
    using platform::Registry;
    const QString name = QString::fromLatin1(platform::kSettingCheckUpdate);
    // A stored per-user value wins whenever it is present, even "0"; only without one does the
    // product setting count. In both cases only the exact text "1" means yes.
    if (const auto own = Registry::QueryString(Hive::CurrentUser, kUserKey, name))
        return *own == QLatin1String("1");
    return platform::ProductSettings::Value(platform::kSettingCheckUpdate) == QLatin1String("1");
}

bool StoreCheckUpdateAtStartup(bool check)
{
    // Returns whether the registry write succeeded; OnCheckUpdateAtStartup uses this to put the
    // box back.
    return platform::Registry::SetString(platform::Hive::CurrentUser, kUserKey, QString::fromLatin1(platform::kSettingCheckUpdate),
                                         check ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---- Download thread ---------------------------------------------------------------------------------

CUpdateThread::CUpdateThread(CAutoUpdater* updater, QString folder, std::atomic<bool>* cancel)
    : m_pUpdater(updater), m_strFolder(std::move(folder)), m_pCancel(cancel)
{
}

void CUpdateThread::run()
{
    // Runs on the worker thread. Progress is emitted there and reaches the wizard through a queued
    // connection. m_nResult is read only after finished.
    m_nResult = m_pUpdater->DownloadUpdate(m_strFolder, [this](qint64 received, qint64 total) { emit Progress(received, total); },
                                           *m_pCancel);
}

// ---- Wizard ------------------------------------------------------------------------------------------

CUpdateNewWizard::CUpdateNewWizard(QWidget* parent, CAutoUpdater* updater, int result)
    : CProgramDialog(parent), m_pUpdater(updater), m_nResult(result)
{
    setWindowTitle(QStringLiteral("Update"));
    m_strDownloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the temporary folder when no download folder is known.
    if (m_strDownloadFolder.isEmpty())
        m_strDownloadFolder = QDir::tempPath();
    // No installer is ready until a download succeeds. OnCancelButton opens the installer's folder
    // only once this has been cleared.
    theApp.m_bNoInstallerReady = 1;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, look::DluY(this, 5));
    auto* body = new QHBoxLayout;
    body->setContentsMargins(look::DluX(this, 4), look::DluY(this, 12), look::DluX(this, 7), 0);
    auto* picture = new QLabel(this);
    picture->setPixmap(look::Picture(QStringLiteral("cmd-update"), look::DluX(this, 64)));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    picture->setFixedWidth(look::DluX(this, 104));
    body->addWidget(picture);

    auto* pages = new QVBoxLayout;
    pages->setSpacing(look::DluY(this, 4));
    m_pHeading = Bold(this, strings::kProductName);
    m_pMessage = new QPlainTextEdit(this);
    m_pMessage->setReadOnly(true);
    m_pMessage->setMinimumHeight(look::DluY(this, 81));
    m_pUpgradeLink = Link(this, QStringLiteral("Visit upgrade page"));
    m_pWhatsNewLink = Link(this, QStringLiteral("What's New?"));
    m_chkCheckAtStartup = new QCheckBox(QStringLiteral("Check update at startup"), this);
    m_pDownloadHeading = Bold(this, QStringLiteral("Downloading files..."));
    m_pStatus = new QLabel(QStringLiteral("Please wait process will take few seconds or minutes."), this);
    m_pStatus->setWordWrap(true);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    m_pElapsedLabel = new QLabel(QStringLiteral("Time elapsed:"), this);
    m_pRate = new QLabel(this);
    m_pState = new QLabel(QStringLiteral("Download under process..."), this);
    // Rates, sizes and reasons run long: they wrap rather than run off the page.
    m_pRate->setWordWrap(true);
    m_pState->setWordWrap(true);
    // It shows a download's error, whose text the server may have chosen: never as markup.
    m_pState->setTextFormat(Qt::PlainText);
    for (QWidget* w : {static_cast<QWidget*>(m_pHeading), static_cast<QWidget*>(m_pMessage), static_cast<QWidget*>(m_pUpgradeLink),
                       static_cast<QWidget*>(m_pWhatsNewLink), static_cast<QWidget*>(m_chkCheckAtStartup),
                       static_cast<QWidget*>(m_pDownloadHeading), static_cast<QWidget*>(m_pStatus), static_cast<QWidget*>(m_pProgress)})
        pages->addWidget(w);
    auto* rate = new QHBoxLayout;
    rate->addWidget(m_pElapsedLabel);
    rate->addWidget(m_pRate, 1);
    pages->addLayout(rate);
    pages->addWidget(m_pState);
    pages->addStretch(1);
    body->addLayout(pages, 1);
    outer->addLayout(body, 1);
    outer->addSpacing(look::DluY(this, 4));
    outer->addWidget(look::MakeRule(this));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(look::DluX(this, 7), look::DluY(this, 4), look::DluX(this, 6), 0);
    buttons->addStretch(1);
    m_btnNext = new QPushButton(QStringLiteral("Next >"), this);
    look::StyleButton(m_btnNext, look::ButtonKind::Filled);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    look::StyleButton(m_btnCancel, look::ButtonKind::Plain);
    buttons->addWidget(m_btnNext);
    buttons->addWidget(m_btnCancel);
    SetDefaultButton(m_btnNext);
    SetEscapeButton(m_btnCancel);
    outer->addLayout(buttons);

    connect(m_btnNext, &QPushButton::clicked, this, &CUpdateNewWizard::OnNext);
    connect(m_btnCancel, &QPushButton::clicked, this, &CUpdateNewWizard::OnCancelButton);
    connect(m_pUpgradeLink, &QLabel::linkActivated, this, &CUpdateNewWizard::OnVisitUpgradePage);
    connect(m_pWhatsNewLink, &QLabel::linkActivated, this, &CUpdateNewWizard::OnWhatsNew);

    // The download widgets stay hidden until Next leaves page 2.
    for (QWidget* w : {static_cast<QWidget*>(m_pDownloadHeading), static_cast<QWidget*>(m_pStatus), static_cast<QWidget*>(m_pProgress),
                       static_cast<QWidget*>(m_pElapsedLabel), static_cast<QWidget*>(m_pRate), static_cast<QWidget*>(m_pState)})
        w->hide();
    // The box's choice is stored when the wizard goes on (Next) or closes (Close), never on Cancel.
    m_chkCheckAtStartup->setChecked(CheckUpdateAtStartup());
    // Page 1 is filled by calling OnNext directly, so the first thing shown is already the check's
    // message.
    m_nPage = 1;
    OnNext();
    setMinimumSize(look::DluX(this, 347), look::DluY(this, 197));
}

CUpdateNewWizard::~CUpdateNewWizard()
{
    // The thread holds pointers to m_cancel and the updater. A running download is therefore told
    // to stop first, then waited for, before they go away.
    m_cancel = true;
    if (m_pThread) {
        m_pThread->wait();
        delete m_pThread;
    }
}

QString CUpdateNewWizard::MessageFor(int result, const QString& offeredVersion, const QString& why)
{
    // trimmed drops the extra space when no version is known, giving "A new update is available.
    // ...".
    const QString update = (kNewUpdate + QLatin1Char(' ') + offeredVersion).trimmed() + QLatin1Char(' ') + kIsAvailable;
    switch (result) {
    case kUpdateMinorAndMajor: return update + QStringLiteral("\r\n\r\n") + kMajorRelease;
    case kUpdateMajor: return kMajorRelease;
    case kUpdateMinor: return update;
    case kUpdateCurrent: return kAllLatest;
    case kUpdateNoConnection: return kNoConnection;
    case kUpdateNoServer: return kNoServer.arg(QString::fromLatin1(platform::kSettingUpdateServer));
    // Every other code, including kUpdateInvalidVersion, kUpdateCouldNotCheck and
    // kUpdateNoInstalledVersion, gets the general text, with the reason in parentheses when there
    // is one.
    default: return why.isEmpty() ? kCouldNotCheck : kCouldNotCheck + QStringLiteral("\r\n(") + why + QLatin1Char(')');
    }
}

void CUpdateNewWizard::OnNext()
{
    if (m_nPage == 1) {
        QString why = m_pUpdater->m_strError;
        // CompareVersions sets no m_strError for an unparsable version, so a reason is supplied
        // here. For an unknown installed version this reason always replaces any other.
        if (m_nResult == kUpdateInvalidVersion && why.isEmpty())
            why = QStringLiteral("a version is not a dotted version");
        if (m_nResult == kUpdateNoInstalledVersion)
            why = QStringLiteral("the installed version is not known");
        m_pMessage->setPlainText(ForDisplay(MessageFor(m_nResult, m_pUpdater->m_szNewVersion, why)));
        switch (m_nResult) {
        // For a minor update only the What's New link stays; major results keep both links. Each
        // offer moves to page 2, where Next starts the download.
        case kUpdateMinor:
            m_pUpgradeLink->hide();
            m_nPage = 2;
            break;
        case kUpdateMajor:
        case kUpdateMinorAndMajor:
            m_nPage = 2;
            break;
        default:
            // Nothing offered: only the message, the start-up box and Cancel.
            m_pUpgradeLink->hide();
            m_pWhatsNewLink->hide();
            m_btnNext->hide();
            // Nothing to cancel: the button closes the wizard and keeps the start-up choice.
            m_btnCancel->setText(QStringLiteral("Close"));
            m_bCloseKeepsChoice = true;
            SetDefaultButton(m_btnCancel);
            break;
        }
        return;
    }
    if (m_nPage == 2) {
        // Storing the box's choice here covers going on with Next.
        OnCheckUpdateAtStartup();
        // Next is about to be hidden, so Cancel becomes the default button.
        SetDefaultButton(m_btnCancel);
        for (QWidget* w : {static_cast<QWidget*>(m_pUpgradeLink), static_cast<QWidget*>(m_pWhatsNewLink),
                           static_cast<QWidget*>(m_chkCheckAtStartup), static_cast<QWidget*>(m_pHeading),
                           static_cast<QWidget*>(m_pMessage), static_cast<QWidget*>(m_btnNext)})
            w->hide();
        for (QWidget* w : {static_cast<QWidget*>(m_pDownloadHeading), static_cast<QWidget*>(m_pStatus), static_cast<QWidget*>(m_pProgress),
                           static_cast<QWidget*>(m_pElapsedLabel), static_cast<QWidget*>(m_pRate), static_cast<QWidget*>(m_pState)})
            w->show();
        m_nPage = 3;
        StartDownload();
    }
}

void CUpdateNewWizard::StartDownload()
{
    m_cancel = false;
    theApp.m_bUpdateCancelled = 0;
    m_nStartMs = QDateTime::currentMSecsSinceEpoch();
    // QProgressBar takes an int, and a size of exactly kInstallerLimit is INT_MAX + 1, so the
    // range is clamped.
    m_pProgress->setRange(0, int(qMin<qint64>(m_pUpdater->m_nDownloadSize, INT_MAX)));
    m_pProgress->setValue(0);
    m_pThread = new CUpdateThread(m_pUpdater, m_strDownloadFolder, &m_cancel);
    // Both connections are queued because the signals come from the worker thread. OnDownloadEnded
    // therefore runs on the dialog's thread after run has returned.
    connect(m_pThread, &CUpdateThread::Progress, this, &CUpdateNewWizard::OnProgress, Qt::QueuedConnection);
    connect(m_pThread, &QThread::finished, this, &CUpdateNewWizard::OnDownloadEnded, Qt::QueuedConnection);
    m_pThread->start();
}

void CUpdateNewWizard::OnProgress(qint64 received, qint64 total)
{
    // Progress events still queued after a cancel are dropped.
    if (m_cancel)
        return;
    // Whole seconds, with 1 as the smallest divisor. For example, 3 MB received after 2 s shows
    // "1.50 MB/sec (2 sec(3.00 MB of ... copied))". Within the first second the rate equals the
    // bytes received.
    const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - m_nStartMs) / 1000;
    const qint64 divisor = qMax<qint64>(seconds, 1);
    m_pRate->setText(QStringLiteral("%1/sec (%2 sec(%3 of %4 copied))")
                         .arg(FormatByteSize(received / divisor)).arg(seconds).arg(FormatByteSize(received), FormatByteSize(total)));
    // Clamped to the range's maximum, so the int cast cannot overflow.
    m_pProgress->setValue(int(qMin<qint64>(received, m_pProgress->maximum())));
}

void CUpdateNewWizard::OnDownloadEnded()
{
    const int result = m_pThread->m_nResult;
    if (result == kDownloadDone) {
        // These tell the rest of the program that an installer is ready and where it is. The
        // button becomes Finish, and its click then opens the installer's folder.
        theApp.m_bNoInstallerReady = 0;
        theApp.m_strInstallerPath = m_pUpdater->m_strInstallerPath;
        m_pProgress->setValue(m_pProgress->maximum());
        m_pStatus->setText(kDownloaded);
        m_pState->setText(kShowInstaller);
        m_btnCancel->setText(QStringLiteral("Finish"));
    } else if (result != kDownloadCancelled) {
        m_pStatus->setText(kCouldNotDownload);
        m_pState->setText(m_pUpdater->m_strError);
        theApp.m_strDialogText2 = QStringLiteral("\n") + kCouldNotDownload + QStringLiteral("\n") + m_pUpdater->m_strError;
        Dialogs()->ShowMessageDialog(QStringLiteral("Update"));
    }
    // Emitted for every outcome, cancelled included.
    emit DownloadEnded(result);
}

void CUpdateNewWizard::OnCancelButton()
{
    // Only the Close button of a page with no offer stores the box's choice; Cancel leaves it
    // unsaved.
    if (m_bCloseKeepsChoice)
        OnCheckUpdateAtStartup();
    // A download still running is stopped; its partial file goes with it.
    theApp.m_bUpdateCancelled = 1;
    m_cancel = true;
    // Blocks until DownloadUpdate returns, so a cancelled download has removed its partial file
    // before the dialog closes.
    if (m_pThread)
        m_pThread->wait();
    // Reached through Finish after a successful download: the folder holding the installer is
    // opened, not the installer itself.
    if (!theApp.m_bNoInstallerReady && !theApp.m_strInstallerPath.isEmpty())
        Shell()->Open(QFileInfo(theApp.m_strInstallerPath).absolutePath());
    done(IDCANCEL);
}

void CUpdateNewWizard::OnVisitUpgradePage()
{
    // Both links open an address taken from the product settings.
    Shell()->Open(platform::ProductSettings::Value(platform::kSettingUpdateUrl));
}

void CUpdateNewWizard::OnWhatsNew()
{
    Shell()->Open(platform::ProductSettings::Value(platform::kSettingWhatsNewUrl));
}

void CUpdateNewWizard::OnCheckUpdateAtStartup()
{
    // Nothing is written when the box already matches the stored choice.
    if (m_chkCheckAtStartup->isChecked() == CheckUpdateAtStartup() || StoreCheckUpdateAtStartup(m_chkCheckAtStartup->isChecked()))
        return;
    // After a failed write the box is put back to the stored choice, and the user is told which
    // hive could not be written.
    m_chkCheckAtStartup->setChecked(CheckUpdateAtStartup());
    theApp.m_strDialogText2 = QStringLiteral("\nThe choice to check for updates at startup could not be saved in %1.")
                                  .arg(platform::Registry::HivePath(platform::Hive::CurrentUser));
    Dialogs()->ShowMessageDialog(strings::kError);
}
