#pragma once
// The three dialogs that set a job up: "Select Data Folder", "Select Database" and "Save Database".

#include "jobs/JobServices.h"
#include "ui/Look.h"
#include "ui/MessageDialogs.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

// "Select Data Folder": fixes the data folder, the paths of ibdata1 and mysql.ibd and the road.
class CMySQLVersion : public CProgramDialog {
    Q_OBJECT
public:
    explicit CMySQLVersion(QWidget* parent = nullptr);
    void OnBrowse();
    void OnOK();
    // The first folder below folder (depth first) that holds ibdata1 or mysql.ibd, or an empty
    // text. The walk runs on a thread of its own behind a progress dialog the user can cancel.
    QString FindDataFolder(const QString& folder);
    // True when folder holds ibdata1 or mysql.ibd that can be read.
    static bool HoldsSystemTablespace(const QString& folder);
    // True when a folder directly below folder holds table definitions (.frm): a data folder
    // without ibdata1, such as a copy of the database folders only or a MyISAM-only server.
    static bool HoldsDatabaseFolders(const QString& folder);
    // Road of a data folder: 8 when it holds mysql.ibd, else 5.
    static int RoadOf(const QString& dataFolder);

    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnBrowse = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QLineEdit* m_editPath = nullptr;

private:
    void ShowPath(const QString& path);
};

// "Select Database": the database folders of the data folder, each with a check box.
class CDatabaseListDlg : public CProgramDialog {
    Q_OBJECT
public:
    explicit CDatabaseListDlg(QWidget* parent = nullptr);
    void FillDatabaseList(int position);
    void OnRepair();
    void OnCancel();
    // Output folders that the save dialog puts inside the data folder are not databases.
    static bool IsOwnOutputFolder(const QString& path);

    QListWidget* m_list = nullptr;
    QCheckBox* m_chkAll = nullptr;
    QPushButton* m_btnRepair = nullptr;
    QPushButton* m_btnCancel = nullptr;

private:
    void OnItemChanged();
    void OnHeaderToggled(bool checked);
    bool m_bFilling = false;
};

// "Save Database": the save target, the server login or the destination folder.
class CSaveAsDlg : public CProgramDialog {
    Q_OBJECT
public:
    explicit CSaveAsDlg(QWidget* parent = nullptr);
    void OnServerTarget();
    void OnFileTarget();
    void OnBrowse();
    void OnSave();
    static QString MakeTimeStamp(const QDateTime& when);
    // Fills in what the user typed when the save returned to the dialog: the server target chosen
    // then, host, user and password. A result without a host changes nothing.
    void ShowTyped(const SaveDialogResult& typed);

    QString m_strHost;
    QString m_strUser;
    QString m_strPassword;

    QRadioButton* m_radMySql = nullptr;
    QRadioButton* m_radMariaDb = nullptr;
    QRadioButton* m_radCsv = nullptr;
    QRadioButton* m_radHtml = nullptr;
    QRadioButton* m_radXls = nullptr;
    QRadioButton* m_radScript = nullptr;
    QLineEdit* m_editHost = nullptr;
    QLineEdit* m_editUser = nullptr;
    QLineEdit* m_editPassword = nullptr;
    QLineEdit* m_editDest = nullptr;
    QCheckBox* m_chkOpenFolder = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnBrowse = nullptr;

private:
    void ShowDestination();
    QWidget* m_pServerGroup = nullptr;
    QWidget* m_pFileGroup = nullptr;
    QLabel* m_pNote = nullptr;
};

// The program's own dialogs behind the job seams, parented to the main window.
class QtJobDialogs : public JobDialogs {
public:
    void ShowUserMessage() override;
    void ShowFileInUse() override;
    bool Confirm(const QString& title) override;
    void ShowMessageDialog(const QString& caption) override;
    void ShowInstruction(int mode, bool warning) override;
    int RunDataFolderDialog() override;
    int RunDatabaseListDialog() override;
    int RunSaveDialog(SaveDialogResult& result) override;
    void ShowSaveResult(const QString& text, SaveResultKind kind) override;
    bool StopQuestionOpen() override;
    void ShowConnectionMessage(const QString& caption, const QString& knowMoreUrl) override;
};

// Closes the Stop question, when it is open, as answered No: the job it asks about has ended.
void CloseStopQuestion();
// The picture of the dialog that ends a save of this kind.
CFamilyDialog::Picture PictureOf(SaveResultKind kind);

// The main window, owner of every dialog (null before it exists).
QWidget* MainWidget();
void SetMainWidget(QWidget* widget);
