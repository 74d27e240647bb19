// The single-instance lock, the start of a repair, and the job dialogs' decisions.
#include "JobHarness.h"

#include "ui/AppStartup.h"
#include "ui/JobDialogs.h"
#include "ui/MessageDialogs.h"
#include "tests/support/FileRights.h"
#include "tests/support/Fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSysInfo>
#include <QTimer>

#include <sys/stat.h>

using namespace jobtest;

namespace {

// Stands in for the shell. Each folder browse hands back the next queued answer and records the
// title it was asked with, and each Open only records its argument, so tests can script choices
// and check what was asked for.
class ScriptedShell : public ShellServices {
public:
    QString BrowseForFolder(QWidget*, const QString& title) override
    {
        titles << title;
        // An empty queue answers with an empty string, which stands for the user choosing no
        // folder.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    // Nothing is opened; the test inspects this list instead.
    void Open(const QString& what) override { opened << what; }
    QStringList answers;
    QStringList titles;
    QStringList opened;
};

// Closes the next modal dialog that appears, as a user pressing its button would; waits for it
// while other event loops run first.
void PressWhenShown(const QString& buttonText)
{
    // A zero-delay timer runs only once an event loop turns, so this fires after the following
    // exec() or OnBrowse() has shown its modal dialog.
    QTimer::singleShot(0, [buttonText] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            // Dialogs that exist but are hidden are passed over, so only the one on screen is
            // answered.
            if (!dialog || !dialog->isVisible())
                continue;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == buttonText) {
                    // Only the first matching button of the first visible dialog is clicked; each
                    // call answers exactly one dialog.
                    b->click();
                    return;
                }
        }
        // No such dialog yet: the search queues itself again and keeps polling until one appears.
        PressWhenShown(buttonText);
    });
}

} // namespace

TEST(SingleInstance, ASecondStartIsRefusedAndALeftOverLockIsTakenOver)
{
    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/Lumivault_APP70.lock");
    std::unique_ptr<QLockFile> first;
    std::unique_ptr<QLockFile> second;
    // The first caller gets the lock; a second attempt on the same path is refused while it is
    // held.
    EXPECT_EQ(AcquireSingleInstance(path, first), InstanceLock::Acquired);
    EXPECT_EQ(AcquireSingleInstance(path, second), InstanceLock::HeldByAnother);
    // Destroying the holder releases the lock, so the file written next is the only lock left.
    first.reset();
    // A lock whose process is gone: this one names a process id that cannot exist.
    testsupport::WriteFile(path, "2147483646\nlumivault\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    // The file names this host and a process that is not running, so the lock counts as left over
    // and is taken rather than refused.
    EXPECT_EQ(AcquireSingleInstance(path, second), InstanceLock::Acquired);
    // The lock path the application uses ends in the same file name this test locks.
    EXPECT_TRUE(SingleInstanceLockPath().endsWith(QLatin1String("/Lumivault_APP70.lock")));
}

TEST(MessageDialogs, CaptionsPicturesAndAnswers)
{
    // The message text is set on the application object before the dialog is built.
    theApp.m_strDialogText2 = QStringLiteral("\nSaving process completed.");
    CMessageDialog message(nullptr, QStringLiteral("Save Complete"));
    PressWhenShown(QStringLiteral("OK"));
    // The message dialog's OK button reports IDCANCEL, not IDOK.
    EXPECT_EQ(message.exec(), IDCANCEL);
    // Modes 10 and 1 have captions of their own; mode 0 gives the general caption.
    EXPECT_EQ(CInstractionDlg::CaptionForMode(10), QStringLiteral("Enter Connection Details"));
    EXPECT_EQ(CInstractionDlg::CaptionForMode(1), QStringLiteral("Repair Complete"));
    EXPECT_EQ(CInstractionDlg::CaptionForMode(0), QStringLiteral("Instruction"));
    theApp.m_strDialogText = QStringLiteral("\nAre you sure you want to exit?");
    CMyExitStopDialog question(nullptr, QStringLiteral("Exit"));
    EXPECT_EQ(question.windowTitle(), QStringLiteral("Exit"));
    PressWhenShown(QStringLiteral("Yes"));
    // Yes reports IDOK, the result Enter gives below.
    EXPECT_EQ(question.exec(), IDOK);
    // Enter answers Yes, Escape No.
    for (const auto& [key, answer] : {std::pair{int(Qt::Key_Return), int(IDOK)}, std::pair{int(Qt::Key_Escape), int(IDCANCEL)}}) {
        CMyExitStopDialog again(nullptr, QStringLiteral("Exit"));
        again.show();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers the key at once, so the dialog is already closed when the next line
        // checks it.
        QApplication::sendEvent(&again, &press);
        EXPECT_FALSE(again.isVisible());
        EXPECT_EQ(again.result(), answer);
    }
    // A temporary error dialog is built only to read its title.
    EXPECT_EQ(CMessageError(nullptr).windowTitle(), QStringLiteral("Error"));
}

// Installs the scripted shell so OnBrowse takes queued answers, and clears any data folder a
// previous test chose.
class DataFolderDialog : public JobTest {
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        SetShellServices(&shell);
        theApp.m_strDataFolder.clear();
    }
    void TearDown() override
    {
        // The shell pointer is removed before the member shell is destroyed, so nothing is left
        // pointing at it.
        SetShellServices(nullptr);
        JobTest::TearDown();
    }
    ScriptedShell shell;
};

TEST_F(DataFolderDialog, ChoosesTheFolderItsSubFolderOrRefuses)
{
    const QString root = testsupport::FreshWorkFolder();
    // r5 holds only ibdata1 and r8 also holds mysql.ibd; the kinds expected below are 5 and 8
    // respectively.
    testsupport::WriteFile(root + QStringLiteral("/r5/ibdata1"), "x");
    testsupport::WriteFile(root + QStringLiteral("/r8/ibdata1"), "x");
    testsupport::WriteFile(root + QStringLiteral("/r8/mysql.ibd"), "x");
    testsupport::WriteFile(root + QStringLiteral("/deep/a/b/ibdata1"), "x");
    testsupport::WriteFile(root + QStringLiteral("/deep/a/mysql.ibd"), "x");
    testsupport::WriteFile(root + QStringLiteral("/deep/a/ibdata1"), "x");
    // Database folders without ibdata1: a copy of the databases alone, or a MyISAM-only server.
    testsupport::WriteFile(root + QStringLiteral("/dbonly/shop/orders.frm"), "x");
    QDir().mkpath(root + QStringLiteral("/none/sub"));

    CMySQLVersion dialog;
    // The three answers are used in order by the three OnBrowse calls that follow.
    shell.answers = {root + QStringLiteral("/r5"), root + QStringLiteral("/r8"), root + QStringLiteral("/dbonly")};
    dialog.OnBrowse();
    EXPECT_EQ(theApp.m_nServerKind, 5);
    // The chosen folder is stored with a trailing slash added.
    EXPECT_EQ(theApp.m_strDataFolder, root + QStringLiteral("/r5/"));
    EXPECT_TRUE(dialog.m_btnOk->isEnabled());
    dialog.OnBrowse();
    EXPECT_EQ(theApp.m_nServerKind, 8);
    dialog.OnBrowse();
    EXPECT_EQ(theApp.m_strDataFolder, root + QStringLiteral("/dbonly/"));
    // A folder of databases with no ibdata1 is still accepted, as kind 5.
    EXPECT_EQ(theApp.m_nServerKind, 5);
    EXPECT_TRUE(dialog.m_btnOk->isEnabled());
    // The harness records every dialog the code asks it to show; none was asked for in the three
    // choices above.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "a folder the user chose is taken without a question";

    // A data folder below the chosen one: the user is asked, shown which one, and may say no.
    shell.answers = {root + QStringLiteral("/deep"), root + QStringLiteral("/deep")};
    // deep itself holds nothing; the walk below it takes deep/a, although deep/a/b also holds an
    // ibdata1, and its mysql.ibd makes it kind 8.
    dialog.OnBrowse();
    EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("Confirm Select Data Folder")});
    // The question names the folder that was found, so the user can see which one would be taken.
    EXPECT_TRUE(theApp.m_strDialogText.contains(root + QStringLiteral("/deep/a"))) << theApp.m_strDialogText.toStdString();
    EXPECT_EQ(theApp.m_strDataFolder, root + QStringLiteral("/deep/a/"));
    EXPECT_EQ(theApp.m_nServerKind, 8);
    EXPECT_EQ(dialog.m_editPath->text(), root + QStringLiteral("/deep/a/"));
    // The next confirmation is answered No.
    dialogs.confirmAnswer = false;
    // A dialog with an OK button appears after the refusal and is closed so that OnBrowse returns.
    PressWhenShown(QStringLiteral("OK"));
    dialog.OnBrowse();
    EXPECT_FALSE(dialog.m_btnOk->isEnabled());
    // After No, the folder the user picked is kept as the data folder but OK stays disabled.
    EXPECT_EQ(theApp.m_strDataFolder, root + QStringLiteral("/deep/"));

    shell.answers = {root + QStringLiteral("/none")};
    PressWhenShown(QStringLiteral("OK"));
    // Neither none nor none/sub holds data, so the choice is refused with an error message.
    dialog.OnBrowse();
    EXPECT_FALSE(dialog.m_btnOk->isEnabled());
    EXPECT_TRUE(dialog.m_editPath->text().isEmpty());
    EXPECT_EQ(theApp.m_strMessage, QStringLiteral("\nInvalid data folder. Select a valid data folder."));
    // The first browse asked with this title.
    EXPECT_EQ(shell.titles.first(), QStringLiteral("Select a Folder"));
}

// The walk below a large folder runs apart from the window: the window's events are handled
// while it runs, so the window never freezes.
TEST_F(DataFolderDialog, TheWalkForADataFolderKeepsTheWindowAlive)
{
    const QString root = testsupport::FreshWorkFolder();
    // Thirty chains, three levels deep, with only the last one holding ibdata1, so the walk visits
    // many folders before it finds data.
    for (int i = 0; i < 30; ++i)
        QDir().mkpath(root + QStringLiteral("/tree/d%1/e/f").arg(i));
    testsupport::WriteFile(root + QStringLiteral("/tree/d29/e/f/ibdata1"), "x");
    bool handled = false;
    // This flag is set only if events are processed while FindDataFolder runs.
    QTimer::singleShot(0, [&] { handled = true; });  // an event waiting for the window
    CMySQLVersion dialog;
    // The deepest folder is returned with a trailing slash.
    EXPECT_EQ(dialog.FindDataFolder(root + QStringLiteral("/tree/")), root + QStringLiteral("/tree/d29/e/f/"));
    EXPECT_TRUE(handled);
}

// Cancel in the walk's progress dialog ends the walk: nothing below is taken.
TEST_F(DataFolderDialog, ACancelledWalkTakesNoFolder)
{
    const QString root = testsupport::FreshWorkFolder();
    testsupport::WriteFile(root + QStringLiteral("/tree/a/b/ibdata1"), "x");
    CMySQLVersion dialog;
    // Runs only once the walk processes events, by which time its progress dialog is a child of
    // the dialog.
    QTimer::singleShot(0, [&dialog] {
        auto* progress = dialog.findChild<QProgressDialog*>();
        // A failed ASSERT here leaves only the lambda, not the test.
        ASSERT_TRUE(progress);
        // The first push button in the progress dialog is taken as its Cancel button.
        QPushButton* cancel = progress->findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        cancel->click();
    });
    // A cancelled walk returns an empty path even though ibdata1 lies below.
    EXPECT_TRUE(dialog.FindDataFolder(root + QStringLiteral("/tree/")).isEmpty());
}

TEST_F(DataFolderDialog, AFolderThisUserMayNotReadIsSaidSo)
{
    const QString root = testsupport::FreshWorkFolder();
    testsupport::WriteFile(root + QStringLiteral("/locked/ibdata1"), "x");
    testsupport::WriteFile(root + QStringLiteral("/own/ibdata1"), "x");
    // One case locks the chosen folder itself; the other locks only the ibdata1 inside a readable
    // folder.
    const struct {
        const char* chosen;
        const char* locked;  // made mode 000
        const char* named;   // the path the message names
    } cases[] = {{"/locked", "/locked", "/locked"}, {"/own", "/own/ibdata1", "/own/ibdata1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const QByteArray locked = QFile::encodeName(root + QLatin1String(c.locked));
        // Mode 000 removes every right on the file or folder.
        ASSERT_EQ(::chmod(locked.constData(), 0), 0);
        CMySQLVersion dialog;
        shell.answers = {root + QLatin1String(c.chosen)};
        // Closes the error message the refused choice shows.
        PressWhenShown(QStringLiteral("OK"));
        {
            testsupport::FileRightsDropped rights;
            // The browse runs only while dropped file rights are active; otherwise the mode is
            // restored before the test is skipped.
            if (!rights.Active()) {
                ::chmod(locked.constData(), 0755);
                GTEST_SKIP() << "cannot run without root's file rights: " << rights.Why().toStdString();
            }
            dialog.OnBrowse();
        }
        ::chmod(locked.constData(), 0755);
        EXPECT_FALSE(dialog.m_btnOk->isEnabled());
        // The message ends with the path that could not be read, the folder in one case and the
        // file in the other.
        EXPECT_TRUE(theApp.m_strMessage.endsWith(root + QLatin1String(c.named) + QStringLiteral(": permission denied.")))
            << theApp.m_strMessage.toStdString();
    }
}

TEST_F(DataFolderDialog, AReadOnlyFolderIsAccepted)
{
    const QString root = testsupport::FreshWorkFolder();
    testsupport::WriteFile(root + QStringLiteral("/ro/ibdata1"), "x");
    testsupport::WriteFile(root + QStringLiteral("/ro/mysql.ibd"), "x");
    // mysql.ibd is made readable but not writable; the data folder is still kind 8.
    QFile::setPermissions(root + QStringLiteral("/ro/mysql.ibd"), QFile::ReadOwner);
    EXPECT_EQ(CMySQLVersion::RoadOf(root + QStringLiteral("/ro/")), 8);
    // Write permission is restored so the work folder can be cleaned up.
    QFile::setPermissions(root + QStringLiteral("/ro/mysql.ibd"), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(JobTest, DatabaseListLeavesOutMysqlAndTheProgramsOwnOutput)
{
    theApp.m_strDataFolder = QStringLiteral("/d/");
    theApp.FreeDatabaseEntries();
    DatabaseEntry* entry = theApp.AddDatabaseEntry();
    entry->arrFolders = QStringList{"/d/shop/", "/d/MySQL/", "/d/Recovered_Script12-10-2026 at 20.51.35.42/",
                                    "/d/Recovered_Script12-10-2026 at 20.51.35.42/shop/", "/d/Recovered_data_1/", "/d/x/"};
    CDatabaseListDlg dialog;
    // Of six folders only shop and x are listed; the MySQL folder, the Recovered_Script folder
    // with its subfolder, and Recovered_data_1 are left out.
    ASSERT_EQ(dialog.m_list->count(), 2);
    EXPECT_EQ(dialog.m_list->item(0)->text(), QStringLiteral("/d/shop/"));
    EXPECT_TRUE(dialog.m_btnRepair->isEnabled());
    dialog.m_list->item(1)->setCheckState(Qt::Unchecked);
    // "All" stays checked while any item is still checked.
    EXPECT_TRUE(dialog.m_chkAll->isChecked());
    dialog.m_list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(dialog.m_chkAll->isChecked());
    // With nothing checked there is nothing to repair.
    EXPECT_FALSE(dialog.m_btnRepair->isEnabled());
    dialog.m_list->item(0)->setCheckState(Qt::Checked);
    // OnRepair keeps only the checked folders.
    dialog.OnRepair();
    EXPECT_EQ(theApp.m_arrSelectedDatabases, QStringList{"/d/shop/"});
    // OnRepair also frees the list of database entries.
    EXPECT_FALSE(theApp.m_pFirstDatabaseEntry);
}

TEST_F(DataFolderDialog, SaveDialogMakesATimeStampedDestination)
{
    // The stamp is month-day-year, then hours.minutes.seconds and the milliseconds as two digits:
    // 42 gives 42 and 7 gives 07.
    EXPECT_EQ(CSaveAsDlg::MakeTimeStamp(QDateTime(QDate(2026, 12, 10), QTime(20, 51, 35, 42))),
              QStringLiteral("12-10-2026 at 20.51.35.42"));
    EXPECT_EQ(CSaveAsDlg::MakeTimeStamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 7))),
              QStringLiteral("01-02-2026 at 03.04.05.07"));
    const QString data = testsupport::FreshWorkFolder() + QStringLiteral("/");
    const QString documents = testsupport::FreshWorkFolder(QStringLiteral("documents"));
    const QByteArray home = qgetenv("HOME");
    // HOME is pointed at a fresh folder so the destination offered can be checked; it is restored
    // at the end.
    qputenv("HOME", documents.toLocal8Bit());  // the desktop's documents folder lies below it
    theApp.m_strDataFolder = data;
    // With server targets off, MySQL cannot be chosen and CSV is checked first.
    theApp.m_bEnableServerTarget = 0;
    CSaveAsDlg dialog;
    EXPECT_FALSE(dialog.m_radMySql->isEnabled());
    EXPECT_TRUE(dialog.m_radCsv->isChecked());
    // The data folder is evidence: the destination offered first lies outside it.
    EXPECT_FALSE(dialog.m_editDest->text().startsWith(data)) << dialog.m_editDest->text().toStdString();
    EXPECT_TRUE(dialog.m_editDest->text().startsWith(documents)) << dialog.m_editDest->text().toStdString();
    dialog.m_radScript->setChecked(true);
    // Saving as a script makes a Recovered_Script folder below the destination field's folder.
    dialog.OnSave();
    EXPECT_EQ(theApp.m_nSaveTarget, kSaveScript);
    EXPECT_TRUE(theApp.m_strDestFolder.startsWith(dialog.m_editDest->text() + QStringLiteral("/Recovered_Script")))
        << theApp.m_strDestFolder.toStdString();
    EXPECT_TRUE(QDir(theApp.m_strDestFolder).exists());
    // Nothing is written into the data folder itself.
    EXPECT_TRUE(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    qputenv("HOME", home);
    // The save target lives on the application object, so it is reset for later tests.
    theApp.m_nSaveTarget = 0;
}

TEST_F(DataFolderDialog, SaveDialogAsksForConnectionDetails)
{
    theApp.m_bEnableServerTarget = 1;
    // A MariaDB source makes MariaDB the checked target, with root at localhost offered.
    theApp.m_bSourceMariaDb = 1;
    CSaveAsDlg dialog;
    EXPECT_TRUE(dialog.m_radMariaDb->isChecked());
    EXPECT_EQ(dialog.m_editUser->text(), QStringLiteral("root"));
    EXPECT_EQ(dialog.m_editHost->text(), QStringLiteral("localhost"));
    dialog.m_editHost->clear();
    PressWhenShown(QStringLiteral("OK"));
    // An empty host refuses the save and shows this text; the dialog stays open.
    dialog.OnSave();
    EXPECT_EQ(theApp.m_strDialogText,
              QStringLiteral("\r\nEnter a valid database server host name along with the username and password to proceed."));
    dialog.m_editHost->setText(QStringLiteral("db"));
    dialog.m_editPassword->setText(QStringLiteral("pw"));
    dialog.OnSave();
    EXPECT_EQ(theApp.m_bTargetMariaDb, 1);
    EXPECT_EQ(dialog.m_strPassword, QStringLiteral("pw"));
    // The password is moved into the dialog's member and the field is cleared.
    EXPECT_TRUE(dialog.m_editPassword->text().isEmpty());
    // Statements the server refuses go to a folder of the program's own, made only when one is.
    EXPECT_TRUE(theApp.m_strDestFolder.contains(QLatin1String("/Recovered_Server_"))) << theApp.m_strDestFolder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(theApp.m_strDestFolder));
    // These settings live on the application object and are reset for later tests.
    theApp.m_nSaveTarget = 0;
    theApp.m_bSourceMariaDb = 0;
    theApp.m_bEnableServerTarget = 0;
}

TEST_F(JobTest, StartRecoveryAsksBeforeDroppingResultsAndStartsARepair)
{
    engine.MakeDatabases();
    // No keeps the existing result: one database is still listed and nothing more is asked.
    dialogs.confirmAnswer = false;
    theApp.StartRecovery();
    EXPECT_EQ(dialogs.shown, QStringList{"Confirm Select Data Folder"});
    EXPECT_EQ(theApp.m_pRepair->m_listDatabases.size(), 1u);

    dialogs.confirmAnswer = true;
    dialogs.shown.clear();
    theApp.StartRecovery();  // Yes, then the data-folder dialog is cancelled: the results are gone
    EXPECT_EQ(dialogs.shown, (QStringList{"Confirm Select Data Folder", "DataFolder"}));
    EXPECT_TRUE(theApp.m_pRepair->m_listDatabases.empty());
    // The commands sent to the target show the results were reset and finding was disabled.
    EXPECT_EQ(target.lines, (QStringList{"RESET", "ENABLE_FIND 0"}));
    // No recovery thread is left running after the cancelled start.
    EXPECT_EQ(CRecoveryThread::RunningCount(), 0);
}
