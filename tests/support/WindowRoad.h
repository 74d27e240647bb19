#pragma once
// The user's road through the real main window and worker, for the programs that link the window
// library (window tests, benchmarks): the real dialogs, clicked by script, open a data folder with
// every database ticked and save everything ticked under a destination, as SQL scripts unless
// another kind of save or a server is chosen. A tap between the worker and the window records
// every message on the way.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "jobs/JobServices.h"
#include "jobs/RecoveryThread.h"
#include "jobs/SaveSelection.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Waits.h"
#include "ui/JobDialogs.h"
#include "ui/LeftView.h"
#include "ui/LogWindow.h"
#include "ui/LumivaultView.h"
#include "ui/MainFrame.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <functional>
#include <memory>

namespace testsupport {

// The first item of the kind (and the label, when one is given) at or below under, depth first.
inline QTreeWidgetItem* FindItem(QTreeWidgetItem* under, ItemKind kind, const QString& label = {})
{
    for (int i = 0; i < under->childCount(); ++i) {
        QTreeWidgetItem* child = under->child(i);
        if (CLeftView::Kind(child) == kind && (label.isEmpty() || child->text(0) == label))
            return child;
        if (QTreeWidgetItem* found = FindItem(child, kind, label))
            return found;
    }
    return nullptr;
}

// Answers the job dialogs; the folder browser answers with the folders named, in turn.
class ScriptedRoad : public JobDialogs, public ShellServices {
public:
    void ShowUserMessage() override { shown << QStringLiteral("UserMessage ") + theApp.m_strMessage; }
    void ShowFileInUse() override { shown << QStringLiteral("FileInUse"); }
    bool Confirm(const QString&) override { return true; }
    void ShowMessageDialog(const QString& caption) override { shown << caption + QLatin1Char('|') + theApp.m_strDialogText2; }
    void ShowInstruction(int mode, bool) override { shown << QStringLiteral("Instruction %1").arg(mode); }
    int RunDataFolderDialog() override
    {
        CMySQLVersion dialog;
        m_browse = {dataFolder};
        dialog.OnBrowse();
        if (!dialog.m_btnOk->isEnabled())
            return IDCANCEL;  // a folder the dialog refused: OK cannot be pressed
        dialog.OnOK();
        return dialog.result();
    }
    int RunDatabaseListDialog() override
    {
        CDatabaseListDlg dialog;
        for (int i = 0; i < dialog.m_list->count() && !databases.isEmpty(); ++i) {
            QListWidgetItem* item = dialog.m_list->item(i);
            item->setCheckState(databases.contains(item->text().section(QLatin1Char('/'), -2, -2)) ? Qt::Checked : Qt::Unchecked);
        }
        dialog.OnRepair();
        return dialog.result();
    }
    // The first showing is filled in and saved as the road says; a save that returns to the
    // dialog finds what was typed there (kept in typedAgain) and is cancelled.
    int RunSaveDialog(SaveDialogResult& result) override
    {
        CSaveAsDlg dialog;
        if (!result.strHost.isEmpty()) {
            dialog.ShowTyped(result);
            typedAgain << QStringList{dialog.m_radMariaDb->isChecked() ? QStringLiteral("MariaDB") : QStringLiteral("MySQL"),
                                      dialog.m_editHost->text(), dialog.m_editUser->text(), dialog.m_editPassword->text()};
            Filled(dialog);
            return IDCANCEL;
        }
        QRadioButton* kind = dialog.*target;
        if (!kind->isEnabled())
            return IDCANCEL;  // a kind of save the dialog does not offer
        kind->setChecked(true);
        m_browse = {destination};
        dialog.OnBrowse();
        if (kind == dialog.m_radMySql || kind == dialog.m_radMariaDb) {
            dialog.OnServerTarget();
            dialog.m_editHost->setText(host);
            dialog.m_editUser->setText(user);
            dialog.m_editPassword->setText(password);
        } else {
            dialog.OnFileTarget();
            dialog.m_chkOpenFolder->setChecked(false);
        }
        Filled(dialog);
        dialog.OnSave();
        result.strHost = dialog.m_strHost;
        result.strUser = dialog.m_strUser;
        result.strPassword = dialog.m_strPassword;
        return dialog.result();
    }
    // The Save dialog as the user filled it in, before Save is pressed.
    virtual void Filled(CSaveAsDlg&) {}
    QString BrowseForFolder(QWidget*, const QString&) override { return m_browse.isEmpty() ? QString() : m_browse.takeFirst(); }
    void Open(const QString&) override {}

    QString dataFolder;   // ends with '/'
    QStringList databases;  // the database folders ticked in "Select Database"; every one when empty
    QString destination;  // the folder the save's own time-stamped folder goes under
    QRadioButton* CSaveAsDlg::*target = &CSaveAsDlg::m_radScript;  // the kind of save chosen
    QString host, user, password;  // the login typed for a server target
    QStringList shown;    // the dialogs shown: caption|text for message dialogs
    QList<QStringList> typedAgain;  // each return to the Save dialog: target, host, user, password shown

private:
    QStringList m_browse;
};

// Records each message and hands it on to the window; afterwards, when set, looks at what the
// window made of it.
class WindowTap : public RecordingWindow {
public:
    explicit WindowTap(platform::WindowTarget* window) : m_window(window) {}
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        RecordingWindow::OnMessage(msg, wParam, lParam);
        const platform::LRESULT result = m_window->OnMessage(msg, wParam, lParam);
        if (handled)
            handled(msg, wParam, lParam);
        return result;
    }
    std::function<void(platform::UINT, platform::WPARAM, platform::LPARAM)> handled;

private:
    platform::WindowTarget* m_window;
};

// The main window wired as the program wires it, with the road's answers; all undone at the end.
class WindowRoad {
public:
    explicit WindowRoad(ScriptedRoad& road) : m_road(road)
    {
        SetJobDialogs(&road);
        SetShellServices(&road);
        theApp.m_bEnableServerTarget = 0;
        theApp.m_bSaveRequested = 0;
        theApp.m_pRepair->ResetRecoveredData();
        theApp.m_pRepair->m_hWndNotify = nullptr;  // the worker takes the new window's
        frame = std::make_unique<CMainFrame>();
        tap = std::make_unique<WindowTap>(frame->Target());
        theApp.m_pMainWnd = tap.get();
        theApp.m_pRepair->m_hWndMain = tap.get();
    }
    ~WindowRoad()
    {
        testsupport::WaitForJobs("the job a test left running");
        RestoreSelection();
        theApp.m_pMainWnd = nullptr;
        theApp.m_pRepair->m_hWndMain = nullptr;
        theApp.m_pRepair->m_hWndNotify = nullptr;
        theApp.m_pRepair->ResetRecoveredData();
        frame.reset();
        SetJobDialogs(nullptr);
        SetShellServices(nullptr);
    }

    // Select Data Folder, Select Database, Repair: the tree of the folder's databases.
    void Open()
    {
        theApp.StartRecovery();
        testsupport::WaitForJobs("the repair of the chosen folder");
    }

    // Save with everything ticked; the folder the files went to, or an empty text.
    QString SaveAll()
    {
        if (!m_road.destination.isEmpty())
            QDir().mkpath(m_road.destination);
        frame->UpdateCommandUI();
        frame->OnStartRepair();
        testsupport::WaitForJobs("the save");
        if (m_road.destination.isEmpty())
            return {};
        const QString made = QDir(m_road.destination).entryList({QStringLiteral("Recovered_*")}, QDir::Dirs).value(0);
        return made.isEmpty() ? QString() : m_road.destination + QLatin1Char('/') + made;
    }

    // The text of the window's log pane.
    QString Log() const
    {
        QString text;
        return frame->LogWindow()->GetLogText(text);
    }

    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<WindowTap> tap;

private:
    ScriptedRoad& m_road;
};

// The rows the preview grid of window shows, one line a row, cells joined by tabs as the client
// prints them.
inline QStringList PreviewRows(const WindowRoad& window)
{
    QStringList rows;
    const QTableWidget* grid = window.frame->GetPreview()->m_pDataGrid;
    if (!grid)
        return rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows;
}

// What a save's result names under "heading:" ("db.table: reasons" lines, up to the next blank
// line), each up to its ": ".
inline QStringList NamedUnder(const QString& text, const QString& heading)
{
    QStringList named;
    const QString section = text.section(QStringLiteral("\n\n") + heading + QLatin1Char('\n'), 1, 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString& line : section.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        named << line.section(QStringLiteral(": "), 0, 0);
    return named;
}

} // namespace testsupport
