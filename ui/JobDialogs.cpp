/*
 * Builds the modal dialogs a repair job walks through (choose a data folder, pick the databases to
 * repair, choose how and where to save), plus the Qt versions of the dialog and shell services the
 * jobs call. The dialogs do not return their choices. They write them into the global theApp.
 * CMySQLVersion fills the data folder, the ibdata1 and mysql.ibd paths and the server kind.
 * CDatabaseListDlg reads the database entries and writes the selected paths. CSaveAsDlg writes the
 * save target and the destination folder. QtJobDialogs runs each dialog over the widget given to
 * SetMainWidget and tracks an open "Stop" question, so that a finished save can close it.
 * ShellServices picks folders and opens paths or addresses, and reports a failure through a
 * message dialog.
 */
#include "ui/JobDialogs.h"

#include "core/LumivaultApp.h"
#include "ui/MessageDialogs.h"
#include "engine/DiskObject.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "jobs/RecoveryThread.h"
#include "platform/Paths.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QStandardPaths>
#include <QUrl>
#include <QTimer>
#include <QProgressDialog>
#include <QEventLoop>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace {

// A QPointer, so MainWidget returns null rather than a dangling pointer once the registered widget
// is destroyed.
QPointer<QWidget> g_mainWidget;

// Appends a slash only when one is missing. For example, "/srv/db" becomes "/srv/db/", "/srv/db/"
// is unchanged, and an empty string becomes "/".
QString WithSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Removes every trailing slash but keeps at least one character. For example, "/srv/db//" becomes
// "/srv/db", and "/" stays "/" instead of becoming empty.
QString WithoutSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Uses the documents location only when Qt reports one and it is an existing folder; otherwise it
// falls back to the home directory.
QString DefaultDestination()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && platform::IsFolder(documents) ? documents : QDir::homePath();
}

// The label is owned by parent; only its font is changed, so it keeps the parent's family and
// size.
QLabel* BoldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// Returns null when no widget was set or the set one is gone; the dialogs built on it then have no
// parent.
QWidget* MainWidget()
{
    return g_mainWidget.data();
}

void SetMainWidget(QWidget* widget)
{
    g_mainWidget = widget;
}

// ---- Select Data Folder ------------------------------------------------------------------------

CMySQLVersion::CMySQLVersion(QWidget* parent) : CProgramDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Data Folder"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, look::DluY(this, 10), 0, look::DluY(this, 5));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(look::DluX(this, 8), 0, look::DluX(this, 6), 0);
    auto* text = new QLabel(QStringLiteral("Click 'Browse' button to select the data folder you want to repair."), this);
    text->setWordWrap(true);
    body->addWidget(text);
    body->addSpacing(look::DluY(this, 8));
    auto* row = new QHBoxLayout;
    m_editPath = new QLineEdit(this);
    m_editPath->setReadOnly(true);
    m_editPath->setEnabled(false);  // it only shows the folder; its tooltip shows all of it
    m_editPath->setMinimumWidth(look::DluX(this, 197));
    row->addWidget(m_editPath, 1);
    m_btnBrowse = new QPushButton(QStringLiteral("Browse"), this);
    look::StyleButton(m_btnBrowse, look::ButtonKind::Plain);
    row->addWidget(m_btnBrowse);
    body->addLayout(row);
    outer->addLayout(body);
    outer->addSpacing(look::DluY(this, 10));
    outer->addStretch(1);
    outer->addWidget(look::MakeRule(this));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(look::DluX(this, 8), look::DluY(this, 4), look::DluX(this, 5), 0);
    buttons->addStretch(1);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    look::StyleButton(m_btnCancel, look::ButtonKind::Plain);
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    look::StyleButton(m_btnOk, look::ButtonKind::Filled);
    SetDefaultButton(m_btnOk);
    SetEscapeButton(m_btnCancel);
    // OK stays disabled until OnBrowse accepts a folder, so the dialog cannot be accepted without
    // a data folder.
    m_btnOk->setEnabled(false);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOk);
    outer->addLayout(buttons);
    setMinimumWidth(look::DluX(this, 275));

    connect(m_btnBrowse, &QPushButton::clicked, this, &CMySQLVersion::OnBrowse);
    connect(m_btnOk, &QPushButton::clicked, this, &CMySQLVersion::OnOK);
    // Cancel leaves in theApp whatever OnBrowse last stored.
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

// Putting the cursor at 0 keeps the start of a long path visible. An empty path clears both the
// text and the tooltip.
void CMySQLVersion::ShowPath(const QString& path)
{
    m_editPath->setText(path);
    m_editPath->setToolTip(path);
    m_editPath->setCursorPosition(0);
}

// Returns 8 when a readable mysql.ibd is found in the folder and 5 otherwise. OnBrowse stores this
// in theApp.m_nServerKind.
int CMySQLVersion::RoadOf(const QString& dataFolder)
{
    // The probe only reads: a read-only copy of a folder is as good as the original.
    return platform::IsReadableFile(platform::ResolveNoCase(dataFolder, QStringLiteral("mysql.ibd"))) ? 8 : 5;
}

void CMySQLVersion::OnBrowse()
{
    // Folder mode is cleared before the picker opens and set to 1 only once a folder has been
    // picked, so a cancelled picker leaves it at 0.
    theApp.m_bFolderMode = 0;
    const QString chosen = Shell()->BrowseForFolder(this, QStringLiteral("Select a Folder"));
    // When the picker is cancelled, the earlier choice is kept. If no data folder is stored yet,
    // the path box's text is taken, and OK is disabled only when that is empty too.
    if (chosen.isEmpty()) {
        m_btnBrowse->setEnabled(true);
        if (theApp.m_strDataFolder.isEmpty())
            theApp.m_strDataFolder = m_editPath->text();
        if (theApp.m_strDataFolder.isEmpty())
            m_btnOk->setEnabled(false);
        return;
    }
    // The previous folder's file paths are dropped first, so a refused or invalid folder does not
    // leave them behind in theApp.
    theApp.m_strIbdataPath.clear();
    theApp.m_strMysqlIbdPath.clear();
    theApp.m_bFolderMode = 1;
    // Slashes are stripped for display and then exactly one is added for the stored value. For
    // example, a pick of "/srv/db/" shows "/srv/db" and is stored as "/srv/db/".
    theApp.m_strDataFolder = WithoutSlash(chosen);
    ShowPath(theApp.m_strDataFolder);
    theApp.m_strDataFolder = WithSlash(theApp.m_strDataFolder);
    // Records an accepted folder together with the files resolved in it and the server kind from
    // RoadOf, then enables OK. The shown argument is only the path box text, which can differ from
    // folder by its trailing slash.
    auto take = [this](const QString& folder, const QString& shown) {
        theApp.m_strDataFolder = folder;
        theApp.m_strMysqlIbdPath = platform::ResolveNoCase(folder, QStringLiteral("mysql.ibd"));
        theApp.m_strIbdataPath = platform::ResolveNoCase(folder, QStringLiteral("ibdata1"));
        theApp.m_nServerKind = RoadOf(folder);
        m_btnOk->setEnabled(true);
        // OK is what the user needs next: Enter takes the folder.
        m_btnOk->setFocus(Qt::OtherFocusReason);
        ShowPath(shown);
    };
    // A copy is kept because take and refuseInUse overwrite theApp.m_strDataFolder, and the
    // refusal and invalid paths restore it from here.
    const QString chosenFolder = theApp.m_strDataFolder;
    // A folder a running server uses, or one inside it, is refused whatever it holds; the servers
    // are looked for now, as one may have started since the program did.
    theApp.DiscoverMySqlServices();
    theApp.DiscoverMariaDbServices();
    theApp.ReadInstalledDataLocations();
    // When RefuseFolderInUse says yes, this restores the chosen folder, disables OK and blanks the
    // path box. It returns true so the caller stops.
    auto refuseInUse = [this, &chosenFolder](const QString& folder) {
        if (!RefuseFolderInUse(folder))
            return false;
        theApp.m_strDataFolder = chosenFolder;
        m_btnOk->setEnabled(false);
        ShowPath(QString());
        return true;
    };
    if (refuseInUse(chosenFolder))
        return;
    // A direct match is either a readable ibdata1 or mysql.ibd in the folder itself, or an
    // immediate subfolder holding at least one .frm file.
    if (HoldsSystemTablespace(chosenFolder) || HoldsDatabaseFolders(chosenFolder)) {
        take(chosenFolder, WithoutSlash(chosenFolder));
        return;
    }
    // A folder below the chosen one is taken only when the user agrees to it.
    const QString found = FindDataFolder(chosenFolder);
    // An empty result covers three cases: nothing was found below, the search was cancelled, or
    // the path was not a folder. All three end in the invalid-folder message.
    if (!found.isEmpty()) {
        theApp.m_strDialogText = QStringLiteral("\nThe folder you selected is not a data folder, but this folder below it is:\n\n%1\n\nUse this folder?")
                                     .arg(WithoutSlash(found));
        if (Dialogs()->Confirm(QStringLiteral("Select Data Folder"))) {
            // The subfolder is checked for use by a server separately, since only the chosen
            // folder was checked above.
            if (refuseInUse(found))
                return;
            // The found path already ends in a slash from FindDataFolder, so it is both stored and
            // shown that way.
            take(found, found);
            return;
        }
    }
    // Declining the offer or finding nothing ends here: the chosen folder is restored, OK is
    // disabled, and the generic error is built.
    theApp.m_strDataFolder = chosenFolder;
    m_btnOk->setEnabled(false);
    ShowPath(QString());
    theApp.m_strMessage = QStringLiteral("\nInvalid data folder. Select a valid data folder.");
    // A folder this user may not read is said so, with the path: it is not the folder's fault.
    const QString ibdata = platform::ResolveNoCase(chosenFolder, QStringLiteral("ibdata1"));
    // Only one permission note is added. A denial on the folder itself is reported before a denial
    // on its ibdata1, and any other reason leaves just the generic message.
    if (const QString why = platform::WhyFolderUnreadable(chosenFolder); why == QLatin1String("permission denied"))
        theApp.m_strMessage += QStringLiteral("\n\n%1: permission denied.").arg(WithoutSlash(chosenFolder));
    else if (platform::WhyUnreadable(ibdata) == QLatin1String("permission denied"))
        theApp.m_strMessage += QStringLiteral("\n\n%1: permission denied.").arg(ibdata);
    // The caption is stored in theApp and also passed to UserMessage.
    theApp.m_dlgUserMessage.strCaption = strings::kError;
    UserMessage(this, theApp.m_dlgUserMessage.strCaption).exec();
}

bool CMySQLVersion::HoldsSystemTablespace(const QString& folder)
{
    // Either file being readable is enough; the folder's subfolders are not looked at here.
    return platform::IsReadableFile(platform::ResolveNoCase(folder, QStringLiteral("ibdata1")))
        || platform::IsReadableFile(platform::ResolveNoCase(folder, QStringLiteral("mysql.ibd")));
}

bool CMySQLVersion::HoldsDatabaseFolders(const QString& folder)
{
    // Looks only one level down and returns at the first subfolder whose listing of *.frm files is
    // not empty. A folder with no subfolders gives false.
    const QString base = WithSlash(folder);
    for (const QString& sub : platform::ListFolder(base, platform::EntryKind::Folders))
        if (!platform::ListFolder(base + sub, platform::EntryKind::Files, {QStringLiteral("*.frm")}).isEmpty())
            return true;
    return false;
}

QString CMySQLVersion::FindDataFolder(const QString& folder)
{
    // A path that is not a folder returns empty before any thread or dialog is created.
    if (!platform::IsFolder(folder))
        return {};
    // These two are atomic because both the worker and the GUI thread use them. found is written
    // only by the worker and read only after join.
    std::atomic<bool> cancelled{false};
    std::atomic<qsizetype> searched{0};
    QString found;
    QEventLoop loop;
    // The worker captures these locals by reference, so it must be joined before the function
    // returns.
    std::thread walker([&] {
        CDiskObject disk;
        QStringList folders;
        qsizetype checked = 0;
        // Polled before each folder: every folder listed since the last poll is looked into.
        auto foundOrCancelled = [&] {
            // checked carries over between polls, so each collected folder is tested once. For
            // example, with three folders collected and checked at 1, folders 1 and 2 are tested
            // and checked ends at 3. The first match is stored with a slash, and returning true
            // stops the walk.
            for (; checked < folders.size(); ++checked)
                if (HoldsSystemTablespace(folders[checked])) {
                    found = WithSlash(folders[checked]);
                    return true;
                }
            // searched is what the progress label shows, updated only when no match has been found
            // yet.
            searched = folders.size();
            return cancelled.load();
        };
        disk.m_pCancelled = foundOrCancelled;
        disk.CollectSubFolders(folder, folders);
        // One last pass tests folders collected after the final poll. It is skipped once something
        // has been found or the user has cancelled.
        if (found.isEmpty() && !cancelled)
            foundOrCancelled();
        // Posted as a queued call so it runs in the GUI thread that owns the loop. If the walk
        // ends before loop.exec starts, the call waits in the queue and quits the loop as soon as
        // it runs.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });

    // Shown only when the walk takes a while; Cancel ends it at the next folder.
    QProgressDialog progress(this);
    progress.setWindowTitle(QStringLiteral("Select Data Folder"));
    progress.setCancelButtonText(QStringLiteral("Cancel"));
    // A 0..0 range shows a busy indicator instead of a percentage.
    progress.setRange(0, 0);
    // QProgressDialog shows itself only from a setValue call after 500 ms have passed. The timer's
    // setValue(0) every 100 ms is what lets it appear for a slow walk, while a quick walk shows
    // nothing.
    progress.setMinimumDuration(500);
    // With range 0..0, value 0 is already the maximum. Auto reset and auto close would reset and
    // hide the dialog on every tick.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Cancel only raises the flag. The worker sees it at its next poll, ends its walk and posts
    // the quit, so the loop never waits on a stopped worker.
    connect(&progress, &QProgressDialog::canceled, &loop, [&cancelled] { cancelled = true; });
    QTimer tick;
    connect(&tick, &QTimer::timeout, &progress, [&] {
        progress.setLabelText(QStringLiteral("Looking for a data folder below %1\n%2 folders searched")
                                  .arg(WithoutSlash(folder))
                                  .arg(searched.load()));
        progress.setValue(0);
    });
    tick.start(100);
    loop.exec();
    // Joined only after the loop has quit, which the worker requests as its last step, so this
    // wait is short.
    walker.join();
    // A cancel wins even if a match was stored before the flag was seen.
    return cancelled ? QString() : found;
}

void CMySQLVersion::OnOK()
{
    // The engine's earlier results are freed by the start of the repair, after the tree has let
    // go of them.
    theApp.m_bFolderMode = 1;
    // The folder and its file paths were already stored by take, so accepting only restores folder
    // mode.
    done(IDOK);
}

// ---- Select Database ---------------------------------------------------------------------------

CDatabaseListDlg::CDatabaseListDlg(QWidget* parent) : CProgramDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Database"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, look::DluY(this, 6), 0, look::DluY(this, 5));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(look::DluX(this, 5), 0, look::DluX(this, 5), 0);
    body->addWidget(new QLabel(QStringLiteral("Select the databases that are to be repaired."), this));
    m_chkAll = new QCheckBox(QStringLiteral("Databases List"), this);
    m_chkAll->setChecked(true);
    body->addWidget(m_chkAll);
    m_list = new QListWidget(this);
    m_list->setAlternatingRowColors(true);
    m_list->setStyleSheet(QStringLiteral("QListWidget{alternate-background-color:%1;}").arg(look::kAlternateRow.name()));
    m_list->setMinimumSize(look::DluX(this, 263), look::DluY(this, 86));
    body->addWidget(m_list, 1);
    outer->addLayout(body, 1);
    outer->addSpacing(look::DluY(this, 6));
    outer->addWidget(look::MakeRule(this));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(look::DluX(this, 5), look::DluY(this, 4), look::DluX(this, 5), 0);
    buttons->addStretch(1);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    look::StyleButton(m_btnCancel, look::ButtonKind::Plain);
    m_btnRepair = new QPushButton(QStringLiteral("Repair"), this);
    look::StyleButton(m_btnRepair, look::ButtonKind::Filled);
    SetDefaultButton(m_btnRepair);
    SetEscapeButton(m_btnCancel);
    // Repair starts disabled and is enabled by OnItemChanged once the list is filled with checked
    // items.
    m_btnRepair->setEnabled(false);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnRepair);
    outer->addLayout(buttons);

    // itemChanged also fires for check changes made in code. OnItemChanged ignores them while
    // m_bFilling is set.
    connect(m_list, &QListWidget::itemChanged, this, [this] { OnItemChanged(); });
    connect(m_chkAll, &QCheckBox::clicked, this, &CDatabaseListDlg::OnHeaderToggled);
    connect(m_btnRepair, &QPushButton::clicked, this, &CDatabaseListDlg::OnRepair);
    connect(m_btnCancel, &QPushButton::clicked, this, &CDatabaseListDlg::OnCancel);

    // The dialog always lists the entry at position 0. The recount is needed because changes made
    // during filling were ignored.
    FillDatabaseList(0);
    OnItemChanged();
}

bool CDatabaseListDlg::IsOwnOutputFolder(const QString& path)
{
    // Strips the data folder prefix when the path starts with it, then looks at the first
    // non-empty segment. For example, with data folder "/srv/db/", "/srv/db/Recovered_Script_x/"
    // gives "Recovered_Script_x" and so true, while a path outside the data folder is judged by
    // its first component.
    QString rest = path;
    const QString dataFolder = theApp.m_strDataFolder;
    if (!dataFolder.isEmpty() && rest.startsWith(dataFolder))
        rest = rest.mid(dataFolder.size());
    const QString first = rest.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return first.startsWith(QLatin1String("Recovered_Script")) || first.startsWith(QLatin1String("Recovered_data_"));
}

void CDatabaseListDlg::FillDatabaseList(int position)
{
    // m_bFilling guards both clear() and the setCheckState calls, so each change does not trigger
    // a recount.
    m_bFilling = true;
    m_list->clear();
    DatabaseEntry* entry = theApp.m_pFirstDatabaseEntry.get();
    // Follows pNext position times. A position past the end of the chain leaves the list empty.
    for (int i = 0; entry && i < position; ++i)
        entry = entry->pNext.get();
    if (entry) {
        for (const QString& path : entry->arrFolders) {
            // The last path segment, for example "shop" for "/srv/db/shop/". A folder named mysql
            // in any letter case is left out, as are the program's own output folders.
            const QString last = WithoutSlash(path).section(QLatin1Char('/'), -1);
            if (last.compare(QLatin1String("mysql"), Qt::CaseInsensitive) == 0 || IsOwnOutputFolder(path))
                continue;
            // The user reads the database's own name; the folder's path goes with the item.
            const QString shown = WithoutSlash(path).chopped(last.size()) + MySqlNameForLog(last)
                + (path.endsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString());
            auto* item = new QListWidgetItem(shown, m_list);
            item->setData(Qt::UserRole, path);
            item->setToolTip(shown);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    }
    // A discovered server's ibdata1 belongs to its own databases: a chosen folder reads its own.
    if (!theApp.m_bFolderMode && position < theApp.m_arrServices.size())
        theApp.m_pRepair->m_strIbdataPath = theApp.m_arrServices.at(position).strIbdataPath;
    m_bFilling = false;
}

void CDatabaseListDlg::OnItemChanged()
{
    // A check change made while the list is being filled is skipped here; the caller recounts once
    // at the end.
    if (m_bFilling)
        return;
    int checked = 0;
    for (int i = 0; i < m_list->count(); ++i)
        checked += m_list->item(i)->checkState() == Qt::Checked ? 1 : 0;
    m_btnRepair->setEnabled(checked > 0);
    // The header box is checked only when every item is checked, and unchecked only when none is,
    // so a partial selection leaves it as it was. For example, with 3 items and 2 checked, Repair
    // is enabled and the header box is unchanged; an empty list unchecks it and disables Repair.
    if (m_list->count() > 0 && checked == m_list->count())
        m_chkAll->setChecked(true);
    else if (checked == 0)
        m_chkAll->setChecked(false);
}

void CDatabaseListDlg::OnHeaderToggled(bool checked)
{
    // Every item is set while the guard is up, and a single recount afterwards sets Repair and the
    // header box.
    m_bFilling = true;
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_bFilling = false;
    OnItemChanged();
}

void CDatabaseListDlg::OnRepair()
{
    // Collects the raw folder paths stored in UserRole, not the shown names, and only after that
    // frees the database entries.
    theApp.m_arrSelectedDatabases.clear();
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            theApp.m_arrSelectedDatabases << m_list->item(i)->data(Qt::UserRole).toString();
    theApp.FreeDatabaseEntries();
    done(IDOK);
}

void CDatabaseListDlg::OnCancel()
{
    // The entries are freed on Cancel as well as on Repair.
    theApp.FreeDatabaseEntries();
    done(IDCANCEL);
}

// ---- Save Database ------------------------------------------------------------------------------

CSaveAsDlg::CSaveAsDlg(QWidget* parent) : CProgramDialog(parent)
{
    setWindowTitle(QStringLiteral("Save Database"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, look::DluY(this, 4), 0, look::DluY(this, 5));

    auto* top = new QVBoxLayout;
    top->setContentsMargins(look::DluX(this, 10), 0, look::DluX(this, 10), 0);
    top->addWidget(BoldLabel(QStringLiteral("Save As"), this));
    auto* radios = new QGridLayout;
    radios->setContentsMargins(look::DluX(this, 29), look::DluY(this, 4), 0, 0);
    radios->setVerticalSpacing(look::DluY(this, 8));
    m_radMySql = new QRadioButton(QStringLiteral("MySQL"), this);
    m_radMariaDb = new QRadioButton(QStringLiteral("MariaDB"), this);
    m_radHtml = new QRadioButton(QStringLiteral("HTML"), this);
    m_radScript = new QRadioButton(QStringLiteral("SQL Script"), this);
    m_radCsv = new QRadioButton(QStringLiteral("CSV"), this);
    m_radXls = new QRadioButton(QStringLiteral("XLS"), this);
    radios->addWidget(m_radMySql, 0, 0);
    radios->addWidget(m_radMariaDb, 0, 1);
    radios->addWidget(m_radHtml, 0, 2);
    radios->addWidget(m_radScript, 1, 0);
    radios->addWidget(m_radCsv, 1, 1);
    radios->addWidget(m_radXls, 1, 2);
    auto* group = new QButtonGroup(this);
    // All six buttons share one QButtonGroup, which is exclusive by default, so one check rules
    // out the rest. The group's order differs from the grid's order, which affects only placement.
    for (QRadioButton* r : {m_radMySql, m_radMariaDb, m_radCsv, m_radHtml, m_radXls, m_radScript})
        group->addButton(r);
    look::TabIntoCheckedButton(group);
    top->addLayout(radios);
    outer->addLayout(top);
    outer->addSpacing(look::DluY(this, 8));
    outer->addWidget(look::MakeRule(this));
    outer->addSpacing(look::DluY(this, 6));

    // Server group: host, user, password.
    m_pServerGroup = new QWidget(this);
    auto* server = new QGridLayout(m_pServerGroup);
    server->setContentsMargins(look::DluX(this, 12), 0, look::DluX(this, 10), 0);
    server->addWidget(BoldLabel(QStringLiteral("Connect to Server"), m_pServerGroup), 0, 0, 1, 2);
    server->addWidget(new QLabel(QStringLiteral("Host Name\\ Server IP "), m_pServerGroup), 1, 0);
    m_editHost = new QLineEdit(m_pServerGroup);
    m_editHost->setToolTip(QStringLiteral("A host name or IP address, with :port when the server listens on another port "
                                          "than 3306 (127.0.0.1:3307), or the path of the server's socket."));
    server->addWidget(m_editHost, 1, 1);
    server->addWidget(new QLabel(QStringLiteral("Username"), m_pServerGroup), 2, 0);
    m_editUser = new QLineEdit(m_pServerGroup);
    server->addWidget(m_editUser, 2, 1);
    server->addWidget(new QLabel(QStringLiteral("Password"), m_pServerGroup), 3, 0);
    m_editPassword = new QLineEdit(m_pServerGroup);
    m_editPassword->setEchoMode(QLineEdit::Password);
    server->addWidget(m_editPassword, 3, 1);
    server->setColumnStretch(1, 1);
    m_editHost->setMinimumWidth(look::DluX(this, 189));
    outer->addWidget(m_pServerGroup);

    // File group: destination, Browse, open-folder check box, note.
    m_pFileGroup = new QWidget(this);
    auto* files = new QGridLayout(m_pFileGroup);
    files->setContentsMargins(look::DluX(this, 12), 0, look::DluX(this, 10), 0);
    files->addWidget(BoldLabel(QStringLiteral("Destination Path"), m_pFileGroup), 0, 0, 1, 2);
    m_editDest = new QLineEdit(m_pFileGroup);
    m_editDest->setReadOnly(true);
    m_editDest->setEnabled(false);
    m_editDest->setMinimumWidth(look::DluX(this, 210));
    files->addWidget(m_editDest, 1, 0);
    m_btnBrowse = new QPushButton(QStringLiteral("Browse"), m_pFileGroup);
    look::StyleButton(m_btnBrowse, look::ButtonKind::Plain);
    files->addWidget(m_btnBrowse, 1, 1);
    m_chkOpenFolder = new QCheckBox(QStringLiteral("Automatically open the destination folder after saving."), m_pFileGroup);
    files->addWidget(m_chkOpenFolder, 2, 0, 1, 2);
    m_pNote = new QLabel(QStringLiteral("If the database contains 'VARBINARY' and/or 'BLOB' data types, it is advisable "
                                        "to save the repaired database directly to MySQL/MariaDB."), m_pFileGroup);
    m_pNote->setWordWrap(true);
    // Two lines at the dialog's narrowest width, so the note is never cut.
    m_pNote->setMinimumHeight(m_pNote->fontMetrics().lineSpacing() * 3);
    files->addWidget(m_pNote, 3, 0, 1, 2);
    files->setColumnStretch(0, 1);
    outer->addWidget(m_pFileGroup);

    outer->addStretch(1);
    outer->addSpacing(look::DluY(this, 6));
    outer->addWidget(look::MakeRule(this));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(look::DluX(this, 7), look::DluY(this, 4), look::DluX(this, 8), 0);
    buttons->addStretch(1);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    look::StyleButton(m_btnCancel, look::ButtonKind::Plain);
    m_btnSave = new QPushButton(QStringLiteral("Save"), this);
    look::StyleButton(m_btnSave, look::ButtonKind::Filled);
    SetDefaultButton(m_btnSave);
    SetEscapeButton(m_btnCancel);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnSave);
    outer->addLayout(buttons);
    setMinimumWidth(look::DluX(this, 325));

    // Initial state.
    if (!theApp.m_bEnableServerTarget) {
        m_radMySql->setEnabled(false);
        m_radMariaDb->setEnabled(false);
        m_radCsv->setChecked(true);
        m_pServerGroup->hide();
        m_pFileGroup->show();
    } else {
        (theApp.m_bSourceMariaDb ? m_radMariaDb : m_radMySql)->setChecked(true);
        m_pServerGroup->show();
        m_pFileGroup->hide();
        m_editUser->setText(QStringLiteral("root"));
        m_editHost->setText(QStringLiteral("localhost"));
        // Host and user are filled in: the password is what the user types next.
        m_editPassword->setFocus(Qt::OtherFocusReason);
    }
    // Save is enabled from the start because a destination is always set just below.
    m_btnSave->setEnabled(true);
    // The data folder is evidence and never receives output: the user's documents folder is
    // offered instead.
    theApp.m_strDestFolder = DefaultDestination();
    ShowDestination();
    m_chkOpenFolder->setChecked(true);
    // The check box and note are hidden here and appear only once OnFileTarget runs; OnSave reads
    // the check box only for file targets.
    m_chkOpenFolder->hide();
    m_pNote->hide();

    // clicked fires only on user clicks, not on setChecked. That is why ShowTyped calls
    // OnServerTarget itself.
    connect(m_radMySql, &QRadioButton::clicked, this, &CSaveAsDlg::OnServerTarget);
    connect(m_radMariaDb, &QRadioButton::clicked, this, &CSaveAsDlg::OnServerTarget);
    for (QRadioButton* r : {m_radCsv, m_radHtml, m_radXls, m_radScript})
        connect(r, &QRadioButton::clicked, this, &CSaveAsDlg::OnFileTarget);
    connect(m_btnBrowse, &QPushButton::clicked, this, &CSaveAsDlg::OnBrowse);
    connect(m_btnSave, &QPushButton::clicked, this, &CSaveAsDlg::OnSave);
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

void CSaveAsDlg::ShowTyped(const SaveDialogResult& typed)
{
    // Refills the dialog after an earlier server attempt, but only when a host was typed and
    // server targets are allowed. The button follows m_bTargetMariaDb as the last OnSave left it.
    if (typed.strHost.isEmpty() || !theApp.m_bEnableServerTarget)
        return;
    (theApp.m_bTargetMariaDb ? m_radMariaDb : m_radMySql)->setChecked(true);
    OnServerTarget();
    m_editHost->setText(typed.strHost);
    m_editUser->setText(typed.strUser);
    m_editPassword->setText(typed.strPassword);
}

void CSaveAsDlg::ShowDestination()
{
    m_editDest->setText(theApp.m_strDestFolder);
    m_editDest->setToolTip(theApp.m_strDestFolder);
    m_editDest->setCursorPosition(0);
}

void CSaveAsDlg::OnServerTarget()
{
    m_pServerGroup->show();
    m_pFileGroup->hide();
    // adjustSize resizes the dialog to the group that is now visible.
    adjustSize();
}

void CSaveAsDlg::OnFileTarget()
{
    m_pServerGroup->hide();
    m_pFileGroup->show();
    m_chkOpenFolder->show();
    m_pNote->show();
    adjustSize();
}

void CSaveAsDlg::OnBrowse()
{
    const QString chosen = Shell()->BrowseForFolder(this, QStringLiteral("Select destination to store repaired database."));
    // A cancelled picker keeps the earlier destination, but the box is refreshed either way.
    if (!chosen.isEmpty()) {
        theApp.m_strDestFolder = WithoutSlash(chosen);
        m_btnSave->setEnabled(true);
    }
    ShowDestination();
}

QString CSaveAsDlg::MakeTimeStamp(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // The result reads month-day-year, then "at", then hour.minute.second.milliseconds. Each field
    // is zero-padded to two digits (the year to four), so 7 ms gives "07" and 342 ms gives "342".
    return QString::asprintf("%02u-%02u-%04u at %02u.%02u.%02u.%02u", unsigned(d.month()), unsigned(d.day()),
                             unsigned(d.year()), unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                             unsigned(t.msec()));
}

void CSaveAsDlg::OnSave()
{
    // The MariaDB flag is reset first, so only the MariaDB button sets it.
    theApp.m_bTargetMariaDb = 0;
    if (m_radMySql->isChecked())
        theApp.m_nSaveTarget = kSaveServer;
    else if (m_radMariaDb->isChecked()) {
        theApp.m_nSaveTarget = kSaveServer;
        theApp.m_bTargetMariaDb = 1;
    } else if (m_radCsv->isChecked())
        theApp.m_nSaveTarget = kSaveCsv;
    else if (m_radHtml->isChecked())
        theApp.m_nSaveTarget = kSaveHtml;
    else if (m_radXls->isChecked())
        theApp.m_nSaveTarget = kSaveXls;
    else if (m_radScript->isChecked())
        theApp.m_nSaveTarget = kSaveScript;

    // CSV, HTML, XLS and script are treated as the range from kSaveCsv to kSaveScript.
    if (theApp.m_nSaveTarget >= kSaveCsv && theApp.m_nSaveTarget <= kSaveScript) {
        theApp.m_bOpenFolderAfterSave = m_chkOpenFolder->isChecked() ? 1 : 0;
        const QString stem = theApp.m_nSaveTarget == kSaveScript ? QStringLiteral("Recovered_Script")
                                                                 : QStringLiteral("Recovered_data_");
        // Each save goes into a new folder under the chosen destination, such as
        // "<dest>/Recovered_data_<stamp>/", or "Recovered_Script<stamp>/" for a script.
        // IsOwnOutputFolder recognises these names.
        theApp.m_strDestFolder = WithoutSlash(theApp.m_strDestFolder) + QLatin1Char('/') + stem
            + MakeTimeStamp(QDateTime::currentDateTime()) + QLatin1Char('/');
        // A folder that cannot be made is reported by the save job, which checks it first.
        QDir().mkpath(theApp.m_strDestFolder);
        done(IDOK);
        return;
    }
    if (theApp.m_nSaveTarget == kSaveServer) {
        // Host and user are required; an empty password is accepted.
        if (m_editUser->text().isEmpty() || m_editHost->text().isEmpty()) {
            theApp.m_strDialogText = QStringLiteral(
                "\r\nEnter a valid database server host name along with the username and password to proceed.");
            CInstractionDlg(this, 10).exec();
            return;
        }
        // Statements the server refuses are kept here; the folder is made only when one is.
        theApp.m_strDestFolder = WithoutSlash(theApp.m_strDestFolder) + QStringLiteral("/Recovered_Server_")
            + MakeTimeStamp(QDateTime::currentDateTime()) + QLatin1Char('/');
        // Copied into members so RunSaveDialog can read them after exec. The password box is
        // emptied so the typed text does not stay in the widget.
        m_strHost = m_editHost->text();
        m_strUser = m_editUser->text();
        m_strPassword = m_editPassword->text();
        m_editPassword->clear();
        done(IDOK);
    }
}

// ---- The real dialogs behind the seams -----------------------------------------------------------

void QtJobDialogs::ShowUserMessage()
{
    // Each QtJobDialogs method runs its dialog modally over MainWidget and returns only once the
    // dialog is closed.
    UserMessage(MainWidget(), theApp.m_dlgUserMessage.strCaption).exec();
}

void QtJobDialogs::ShowFileInUse()
{
    CMessageIbda1(MainWidget()).exec();
}

namespace {

// The Stop question while it is open.
QPointer<CMyExitStopDialog> g_stopQuestion;

} // namespace

void CloseStopQuestion()
{
    // Ending the question with IDCANCEL makes its exec return, so the Confirm that opened it
    // returns false.
    if (g_stopQuestion)
        g_stopQuestion->done(IDCANCEL);
}

bool QtJobDialogs::Confirm(const QString& title)
{
    // The question lives on the stack. The QPointer registered for "Stop" becomes null once it is
    // destroyed at the end of Confirm, so later calls to CloseStopQuestion or StopQuestionOpen
    // find nothing.
    CMyExitStopDialog question(MainWidget(), title);
    if (title == QLatin1String("Stop"))
        g_stopQuestion = &question;
    return question.exec() == IDOK;
}

void QtJobDialogs::ShowMessageDialog(const QString& caption)
{
    CMessageDialog(MainWidget(), caption).exec();
}

CFamilyDialog::Picture PictureOf(SaveResultKind kind)
{
    switch (kind) {
    case SaveResultKind::Whole: return CFamilyDialog::Picture::Information;
    case SaveResultKind::Warnings: return CFamilyDialog::Picture::Warning;
    case SaveResultKind::Failed: return CFamilyDialog::Picture::Error;
    case SaveResultKind::Stopped: return CFamilyDialog::Picture::Stopped;
    }
    // Reached only for a value outside the four listed kinds.
    return CFamilyDialog::Picture::Information;
}

void QtJobDialogs::ShowSaveResult(const QString& text, SaveResultKind kind)
{
    // The job has ended: a Stop question still open has nothing left to stop.
    CloseStopQuestion();
    // The text goes through theApp.m_strDialogText2, where CMessageDialog is given no text
    // directly.
    theApp.m_strDialogText2 = text;
    CMessageDialog(MainWidget(), SaveResultCaption(kind), PictureOf(kind)).exec();
}

bool QtJobDialogs::StopQuestionOpen()
{
    // Requires the question to exist and be visible, so a question built but not yet shown does
    // not count.
    return g_stopQuestion && g_stopQuestion->isVisible();
}

void QtJobDialogs::ShowConnectionMessage(const QString& caption, const QString& knowMoreUrl)
{
    CconnectionMsg(MainWidget(), caption, knowMoreUrl).exec();
}

void QtJobDialogs::ShowInstruction(int mode, bool warning)
{
    CInstractionDlg(MainWidget(), mode, warning).exec();
}

int QtJobDialogs::RunDataFolderDialog()
{
    return CMySQLVersion(MainWidget()).exec();
}

int QtJobDialogs::RunDatabaseListDialog()
{
    return CDatabaseListDlg(MainWidget()).exec();
}

int QtJobDialogs::RunSaveDialog(SaveDialogResult& result)
{
    CSaveAsDlg dialog(MainWidget());
    // result works both ways. The earlier entries are shown first, and then all three fields are
    // overwritten from the dialog's members, which OnSave sets only for a server target.
    dialog.ShowTyped(result);
    const int answer = dialog.exec();
    result.strHost = dialog.m_strHost;
    result.strUser = dialog.m_strUser;
    result.strPassword = dialog.m_strPassword;
    // The password member is cleared right after it is copied out.
    dialog.m_strPassword.clear();
    return answer;
}

JobDialogs* OwnJobDialogs()
{
    // A single function-local static, made on the first call and shared by every caller.
    static QtJobDialogs own;
    return &own;
}

QString ShellServices::BrowseForFolder(QWidget* owner, const QString& title)
{
    // Returns an empty string when the user cancels. No start folder is given, and symbolic links
    // in the chosen path are left unresolved.
    return QFileDialog::getExistingDirectory(owner, title, QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void ShellServices::Open(const QString& pathOrUrl)
{
    // Where nothing opens it, the user is told, with the address or path to open by hand.
    if (pathOrUrl.trimmed().isEmpty()) {
        theApp.m_strDialogText2 = QStringLiteral("\nNo address is set for this command in the product settings.");
        Dialogs()->ShowMessageDialog(QStringLiteral("Open"));
        return;
    }
    // Anything containing "://" is opened as an address; everything else is opened as a local
    // path.
    const bool address = pathOrUrl.contains(QLatin1String("://"));
    const QUrl url = address ? QUrl(pathOrUrl) : QUrl::fromLocalFile(pathOrUrl);
    if (QDesktopServices::openUrl(url))
        return;
    // The failure message names the address as given, or the path with the platform's own
    // separators.
    theApp.m_strDialogText2 = QStringLiteral("\nNo program could be started to open %1:\n\n%2")
                                  .arg(address ? QStringLiteral("this address") : QStringLiteral("this folder"),
                                       address ? pathOrUrl : QDir::toNativeSeparators(pathOrUrl));
    Dialogs()->ShowMessageDialog(QStringLiteral("Open"));
}
