// The windows as a person sees them: each dialog and state of the main window is built, checked for
// what it shows, and drawn into a picture in LUMIVAULT_SCREENSHOT_DIR (a fresh work folder when it
// is not set; run once with QT_SCALE_FACTOR=2 for high density).
#include "core/LumivaultApp.h"
#include "jobs/JobServices.h"
#include "jobs/RecoveryThread.h"
#include "ui/JobDialogs.h"
#include "ui/LumivaultView.h"
#include "ui/MessageDialogs.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Waits.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Computed on the first call and reused afterwards, so every picture of one run lands in the same
// folder, across tests too; mkpath also creates a folder named in the environment that does not
// exist yet.
QString Folder()
{
    static const QString folder = [] {
        QString named = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
        if (named.isEmpty())
            named = testsupport::FreshWorkFolder(QStringLiteral("screens"));
        QDir().mkpath(named);
        return named;
    }();
    return folder;
}

// adjustSize comes before show so the picture has the size the widget asks for, and processEvents
// lets layout and painting finish before the grab. A PNG that cannot be written fails the test
// without stopping it, and the failure names the picture.
void Shoot(QWidget* w, const QString& name)
{
    w->adjustSize();
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(Folder() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// Finds the child label named "picture" and returns its accessible name. A dialog without one
// gives an empty string, so the comparisons below fail instead of following a null pointer.
QString PictureOf(const QWidget* dialog)
{
    const auto* picture = dialog->findChild<QLabel*>(QStringLiteral("picture"));
    return picture ? picture->accessibleName() : QString();
}

// Each dialog reads its text from theApp's fields, so every field is set just before the dialog
// that shows it is built.
TEST(Screens, DialogsShowTheirTextsAndPictures)
{
    theApp.m_strDataFolder = QStringLiteral("/srv/copy/mariadb-10.11/datadir/");
    {
        CMySQLVersion d;
        d.m_editPath->setText(theApp.m_strDataFolder);
        d.m_btnOk->setEnabled(true);
        Shoot(&d, QStringLiteral("dlg-datafolder"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select Data Folder"));
    }
    {
        theApp.FreeDatabaseEntries();
        DatabaseEntry* e = theApp.AddDatabaseEntry();
        e->strName = theApp.m_strDataFolder;
        // Six folders are offered. The test expects four back: mysql and the Recovered_Script
        // folder are dropped, and my@002ddb is listed as my-db.
        for (const char* db : {"classicmodels", "shop", "my@002ddb", "mysql", "Recovered_Script12-10-2026 at 20.51.35.42", "sakila"})
            e->arrFolders << theApp.m_strDataFolder + QString::fromLatin1(db) + QLatin1Char('/');
        CDatabaseListDlg d;
        // shop is unticked before the picture is taken, and the check after it shows the untick
        // survives the dialog being shown.
        d.m_list->item(1)->setCheckState(Qt::Unchecked);
        Shoot(&d, QStringLiteral("dlg-databases"));
        // Neither the save's own output folder nor the system database is offered.
        QStringList listed;
        // Every path ends in '/', so the second-to-last '/' section is the folder's shown name,
        // e.g. "/srv/copy/mariadb-10.11/datadir/shop/" gives "shop".
        for (int i = 0; i < d.m_list->count(); ++i)
            listed << d.m_list->item(i)->text().section(QLatin1Char('/'), -2, -2);
        EXPECT_EQ(listed, (QStringList{"classicmodels", "shop", "my-db", "sakila"}));
        EXPECT_EQ(d.m_list->item(1)->checkState(), Qt::Unchecked);
        // Emptied again so the entries added here do not reach later tests.
        theApp.FreeDatabaseEntries();
    }
    // With server 0 the dialog is switched to files. The host field is then hidden and the
    // destination field shown; with server 1 it is the other way round. isVisibleTo is asked
    // relative to the dialog.
    for (int server : {0, 1}) {
        theApp.m_bEnableServerTarget = server;
        CSaveAsDlg d;
        if (!server)
            d.OnFileTarget();
        Shoot(&d, server ? QStringLiteral("dlg-save-server") : QStringLiteral("dlg-save-files"));
        EXPECT_EQ(d.m_editHost->isVisibleTo(&d), server == 1);
        EXPECT_EQ(d.m_editDest->isVisibleTo(&d), server == 0);
    }
    // The leading newline is kept: Text() returns the message exactly as set.
    theApp.m_strMessage = QStringLiteral("\nNo database present in data folder.");
    UserMessage m(nullptr, QStringLiteral("Error"));
    Shoot(&m, QStringLiteral("dlg-error"));
    EXPECT_EQ(PictureOf(&m), QStringLiteral("error"));
    EXPECT_EQ(m.Text(), QStringLiteral("\nNo database present in data folder."));
    theApp.m_strDialogText = QStringLiteral(
        "\r\nScanning results will be lost, if you select another database . \r\n\nAre you sure you want to change database?");
    CMyExitStopDialog q(nullptr, QStringLiteral("Select Data Folder"));
    Shoot(&q, QStringLiteral("dlg-question"));
    EXPECT_EQ(PictureOf(&q), QStringLiteral("question"));
    EXPECT_TRUE(q.Text().endsWith(QStringLiteral("Are you sure you want to change database?")));
    theApp.m_strMessage = QStringLiteral(
        "The selected data folder of MySQL is already in use.\nYou need to follow the below listed steps to proceed:\n\n"
        "1. Stop MySQL service.\n2. Copy data folder to a different location.\n3. Restart MySQL service.\n4. Restart the repair process.");
    // Built from m_strMessage as set on the line above, so its text must start with that message.
    CMessageIbda1 f(nullptr);
    Shoot(&f, QStringLiteral("dlg-inuse"));
    EXPECT_TRUE(f.Text().startsWith(QStringLiteral("The selected data folder of MySQL is already in use.")));
}

TEST(Screens, SaveResultSaysWithItsPictureWhetherEverythingWasSaved)
{
    // This text names a table not saved and passes the Error picture explicitly. The dialog built
    // below without a picture argument shows "information".
    theApp.m_strDialogText2 = QStringLiteral(
        "\nSaving process completed.\n1 table(s) saved whole, 1 saved with warnings, 1 not saved.\n\nNot saved:\n"
        "fixdb.t_types_compressed: it uses the COMPRESSED row format, which cannot be read yet\n\nSaved with warnings:\n"
        "fixdb.t_many_nopk: damaged records were skipped (the log says where)");
    CMessageDialog partly(nullptr, QStringLiteral("Save Complete"), CFamilyDialog::Picture::Error);
    Shoot(&partly, QStringLiteral("dlg-save-partly"));
    EXPECT_EQ(PictureOf(&partly), QStringLiteral("error"));
    EXPECT_TRUE(partly.Text().contains(QStringLiteral("Not saved:\nfixdb.t_types_compressed")));
    theApp.m_strDialogText2 = QStringLiteral("\nSaving process completed.\n3 table(s) saved whole, 0 not saved.");
    CMessageDialog whole(nullptr, QStringLiteral("Save Complete"));
    Shoot(&whole, QStringLiteral("dlg-save-whole"));
    EXPECT_EQ(PictureOf(&whole), QStringLiteral("information"));

    // A short text with a word longer than the usual line (a folder of a long name) widens the
    // dialog to hold it whole, rather than hiding its end behind a sideways scroll bar.
    theApp.m_strDialogText2 = QStringLiteral(
        "\nSaving process completed.\nThe files are in /work/build/test-work/tmp/"
        "ContainerServer.ItsRealFolderIsRefusedAndTheFolderItsPathNamesIsRead/"
        "saved/Recovered_Script12-14-2026 at 04.44.14.281\n1 table(s) saved whole, 0 not saved.");
    CMessageDialog wide(nullptr, QStringLiteral("Save Complete"));
    Shoot(&wide, QStringLiteral("dlg-save-long-word"));
    // Found by object name; the ASSERT stops the test before a null area is used.
    const auto* area = wide.findChild<CDialogText*>(QStringLiteral("textArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    // A viewport at least as wide as the label's minimum hint means the long folder name fits
    // whole, with no sideways scrolling.
    EXPECT_GE(area->viewport()->width(), area->Label()->minimumSizeHint().width());
}

// Tables whose rows come from the test: an unreadable one notes its reason as the reader would.
class ShownEngine : public JobEngine {
public:
    // Every table gets the same six columns. payments is noted as Failed with the reader's reason
    // and keeps an empty leaf-page list, so none of its pages is read. Each other table gets a
    // single leaf page, 3.
    void PrepareInnoDbTable(TableInformation* table) override
    {
        MySqlRepair& r = *theApp.m_pRepair;
        r.m_arrColumns.clear();
        for (const char* c : {"customerNumber", "customerName", "contactLastName", "phone", "city", "creditLimit"}) {
            tempColInfo col;
            col.strName = QString::fromLatin1(c);
            r.m_arrColumns << col;
        }
        r.m_arrLeafPages.clear();
        if (table->strName == QLatin1String("payments")) {
            NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("it uses the COMPRESSED row format, which cannot be read yet"));
            return;
        }
        r.m_arrLeafPages << 3;
    }
    // Pushes 40 rows of six cells each, 240 cells in row order. creditLimit is "null" where row %
    // 3 is 0 (rows 0, 3, 6, …) and 21000.00 elsewhere.
    void ReadInnoDbPage(quint32, TableInformation*) override
    {
        for (int row = 0; row < 40; ++row)
            for (const QString& v : {QString::number(103 + row), QStringLiteral("Atelier graphique %1").arg(row),
                                     QStringLiteral("Schmitt"), QStringLiteral("40.32.2555"), QStringLiteral("Nantes"),
                                     row % 3 ? QStringLiteral("21000.00") : QStringLiteral("null")})
                theApp.m_pRepair->m_listPreviewCells << DataInformation{QString(), v};
        theApp.m_nPageCount = 1;
    }
};

// Assumes a database item's first child holds its tables. Names are matched against the shown
// text, so an encoded name must be given decoded, e.g. "order items"; nullptr when there is no
// match.
QTreeWidgetItem* TableItem(CLeftView* tree, int database, const QString& name)
{
    QTreeWidgetItem* tables = tree->m_hRoot->child(database)->child(0);
    for (int i = 0; i < tables->childCount(); ++i)
        if (tables->child(i)->text(0) == name)
            return tables->child(i);
    return nullptr;
}

TEST(Screens, MainWindowTreePreviewAndText)
{
    ShownEngine engine;
    // Previews now go through ShownEngine. Because the engine lives on this test's stack, it is
    // uninstalled at the end before it goes out of scope.
    SetJobEngine(&engine);
    theApp.m_pRepair->ResetRecoveredData();
    CMainFrame frame;
    // These pointers to the frame are cleared at the end, since the frame is destroyed when the
    // test returns.
    theApp.m_pMainWnd = frame.Target();
    theApp.m_pRepair->m_hWndMain = frame.Target();
    frame.resize(1400, 900);
    frame.show();
    QApplication::processEvents();
    // The first picture shows the window before any scan result exists.
    frame.grab().save(Folder() + QStringLiteral("/main-empty.png"));

    theApp.m_nServerKind = 5;
    theApp.m_strDataFolder = QStringLiteral("/srv/copy/mariadb-10.11/datadir/");
    // Two databases, each with four InnoDB tables, one view file and one trigger file; OnScanDone
    // builds the tree from this list.
    for (const char* name : {"classicmodels", "my@002ddb"}) {
        theApp.m_pRepair->m_listDatabases.push_back(std::make_unique<MySqlInfo>());
        MySqlInfo* db = theApp.m_pRepair->m_listDatabases.back().get();
        db->strName = QString::fromLatin1(name);
        for (const char* t : {"customers", "employees", "order@0020items", "payments"}) {
            auto table = std::make_unique<TableInformation>();
            table->strName = QString::fromLatin1(t);
            table->strEngine = QStringLiteral("innodb");
            db->arrTableNames << table->strName;
            db->listTables.push_back(std::move(table));
        }
        db->arrViewFiles << QStringLiteral("/x/customer_orders.frm");
        db->arrTriggerFiles << QStringLiteral("/x/payments.TRG");
    }
    frame.OnScanDone();
    CLeftView* tree = frame.GetLeftView();
    // Clicking database 1's checkbox leaves it and the root with different state images, 1 and 3,
    // as the checks below expect.
    tree->OnCheckBoxClick(tree->m_hRoot->child(1));
    QApplication::processEvents();
    frame.grab().save(Folder() + QStringLiteral("/main-tree.png"));
    ASSERT_EQ(tree->m_hRoot->childCount(), 2);
    EXPECT_EQ(tree->m_hRoot->child(1)->text(0), QStringLiteral("my-db"));
    EXPECT_EQ(CLeftView::StateImage(tree->m_hRoot->child(1)), 1);
    EXPECT_EQ(CLeftView::StateImage(tree->m_hRoot), 3);
    ASSERT_TRUE(TableItem(tree, 0, QStringLiteral("order items")));

    CLumivaultView* view = frame.GetPreview();
    tree->OnLabelClick(TableItem(tree, 0, QStringLiteral("customers")));
    // The label click starts a preview job; the grid is only checked once that job is done.
    testsupport::WaitForJobs("the clicked table's preview");
    QApplication::processEvents();
    frame.grab().save(Folder() + QStringLiteral("/main-table.png"));
    ASSERT_TRUE(view->m_pDataGrid);
    // 40 rows and 6 columns, exactly what ShownEngine's single page and column list give.
    EXPECT_EQ(view->m_pDataGrid->rowCount(), 40);
    EXPECT_EQ(view->m_pDataGrid->columnCount(), 6);
    EXPECT_EQ(view->m_pDataGrid->item(0, 1)->text(), QStringLiteral("Atelier graphique 0"));
    EXPECT_FALSE(view->m_labelNotice->isVisible());

    // A table whose rows cannot be read says why in the preview, not only in the log.
    tree->OnLabelClick(TableItem(tree, 0, QStringLiteral("payments")));
    testsupport::WaitForJobs("the clicked table's preview");
    QApplication::processEvents();
    frame.grab().save(Folder() + QStringLiteral("/main-unreadable.png"));
    // payments yields no rows, and the notice repeats its noted reason followed by a period.
    EXPECT_EQ(view->m_pDataGrid->rowCount(), 0);
    EXPECT_TRUE(view->m_labelNotice->isVisible());
    EXPECT_EQ(view->m_labelNotice->text(),
              QStringLiteral("No rows can be shown: it uses the COMPRESSED row format, which cannot be read yet."));

    view->DestroyTableTabs();
    view->ShowTextPane();
    MySqlRepair& r = *theApp.m_pRepair;
    // Two newlines in this definition, which the text pane must keep as they are (checked below).
    r.m_strDefinitionText = QStringLiteral(
        "CREATE ALGORITHM=UNDEFINED\nDEFINER=`app`@`localhost` SQL SECURITY DEFINER\nVIEW `customer_orders` AS "
        "select `c`.`customerName` AS `customerName`,count(`o`.`orderNumber`) AS `orders` "
        "from (`customers` `c` join `orders` `o` on(`o`.`customerNumber` = `c`.`customerNumber`)) "
        "group by `c`.`customerName`");
    frame.OnShowText();
    QApplication::processEvents();
    frame.grab().save(Folder() + QStringLiteral("/main-view.png"));
    EXPECT_EQ(view->m_editText->toPlainText().count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(view->m_editText->toPlainText().startsWith(QStringLiteral("CREATE ALGORITHM=UNDEFINED")));
    // Clears the recovered data and the frame pointers so later tests start from an empty state.
    frame.OnReset();
    r.ResetRecoveredData();
    theApp.m_pMainWnd = nullptr;
    theApp.m_pRepair->m_hWndMain = nullptr;
    SetJobEngine(nullptr);
}

} // namespace
