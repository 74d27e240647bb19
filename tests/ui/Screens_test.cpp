// Pictures of the windows for a person to look at: written only when LUMIVAULT_SCREENSHOT_DIR
// names a folder (run once with QT_SCALE_FACTOR=2 for high density). Not a pass/fail check.
#include "core/LumivaultApp.h"
#include "ui/JobDialogs.h"
#include "ui/LumivaultView.h"
#include "ui/MessageDialogs.h"
#include "engine/MySqlRepair.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

QString Folder()
{
    return qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
}

void Shoot(QWidget* w, const QString& name)
{
    w->adjustSize();
    w->show();
    QApplication::processEvents();
    w->grab().save(Folder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

TEST(Screens, Dialogs)
{
    if (Folder().isEmpty())
        GTEST_SKIP() << "LUMIVAULT_SCREENSHOT_DIR not set";
    QDir().mkpath(Folder());
    theApp.m_strDataFolder = QStringLiteral("/srv/copy/mariadb-10.11/datadir/");
    {
        CMySQLVersion d;
        d.m_editPath->setText(theApp.m_strDataFolder);
        d.m_btnOk->setEnabled(true);
        Shoot(&d, QStringLiteral("dlg-datafolder"));
    }
    {
        theApp.FreeDatabaseEntries();
        DatabaseEntry* e = theApp.AddDatabaseEntry();
        e->strName = theApp.m_strDataFolder;
        for (const char* db : {"classicmodels", "shop", "my@002ddb", "mysql", "Recovered_Script12-10-2026 at 20.51.35.42", "sakila"})
            e->arrFolders << theApp.m_strDataFolder + QString::fromLatin1(db) + QLatin1Char('/');
        CDatabaseListDlg d;
        d.m_list->item(1)->setCheckState(Qt::Unchecked);
        Shoot(&d, QStringLiteral("dlg-databases"));
        theApp.FreeDatabaseEntries();
    }
    for (int server : {0, 1}) {
        theApp.m_bEnableServerTarget = server;
        CSaveAsDlg d;
        if (!server)
            d.OnFileTarget();
        Shoot(&d, server ? QStringLiteral("dlg-save-server") : QStringLiteral("dlg-save-files"));
    }
    theApp.m_strMessage = QStringLiteral("\nNo database present in data folder.");
    UserMessage m(nullptr, QStringLiteral("Error"));
    Shoot(&m, QStringLiteral("dlg-error"));
    theApp.m_strDialogText = QStringLiteral(
        "\r\nScanning results will be lost, if you select another database . \r\n\nAre you sure you want to change database?");
    CMyExitStopDialog q(nullptr, QStringLiteral("Select Data Folder"));
    Shoot(&q, QStringLiteral("dlg-question"));
    theApp.m_strMessage = QStringLiteral(
        "The selected data folder of MySQL is already in use.\nYou need to follow the below listed steps to proceed:\n\n"
        "1. Stop MySQL service.\n2. Copy data folder to a different location.\n3. Restart MySQL service.\n4. Restart the repair process.");
    CMessageIbda1 f(nullptr);
    Shoot(&f, QStringLiteral("dlg-inuse"));
}

TEST(Screens, MainWindow)
{
    if (Folder().isEmpty())
        GTEST_SKIP() << "LUMIVAULT_SCREENSHOT_DIR not set";
    QDir().mkpath(Folder());
    CMainFrame frame;
    theApp.m_pMainWnd = frame.Target();
    frame.resize(1400, 900);
    frame.show();
    QApplication::processEvents();
    frame.grab().save(Folder() + QStringLiteral("/main-empty.png"));

    theApp.m_nServerKind = 5;
    theApp.m_strDataFolder = QStringLiteral("/srv/copy/mariadb-10.11/datadir/");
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
    frame.GetLeftView()->OnCheckBoxClick(frame.GetLeftView()->m_hRoot->child(1));
    QApplication::processEvents();
    frame.grab().save(Folder() + QStringLiteral("/main-tree.png"));

    CLumivaultView* view = frame.GetPreview();
    view->CreateTableTabs();
    MySqlRepair& r = *theApp.m_pRepair;
    r.m_arrColumns.clear();
    for (const char* c : {"customerNumber", "customerName", "contactLastName", "phone", "city", "creditLimit"}) {
        tempColInfo col;
        col.strName = QString::fromLatin1(c);
        r.m_arrColumns << col;
    }
    frame.OnClearPreview();
    for (int row = 0; row < 40; ++row)
        for (const QString& v : {QString::number(103 + row), QStringLiteral("Atelier graphique %1").arg(row),
                                 QStringLiteral("Schmitt"), QStringLiteral("40.32.2555"), QStringLiteral("Nantes"),
                                 row % 3 ? QStringLiteral("21000.00") : QStringLiteral("null")})
            r.m_listPreviewCells << DataInformation{QString(), v};
    theApp.m_nPageCount = 3;
    frame.OnShowPage(0);
    QApplication::processEvents();
    frame.grab().save(Folder() + QStringLiteral("/main-table.png"));

    view->DestroyTableTabs();
    view->ShowTextPane();
    r.m_strDefinitionText = QStringLiteral(
        "CREATE ALGORITHM=UNDEFINED DEFINER=`app`@`localhost` SQL SECURITY DEFINER VIEW `customer_orders` AS\\n"
        "select `c`.`customerName` AS `customerName`,count(`o`.`orderNumber`) AS `orders`\\n"
        "from (`customers` `c` join `orders` `o` on(`o`.`customerNumber` = `c`.`customerNumber`))\\n"
        "group by `c`.`customerName`");
    frame.OnShowText();
    QApplication::processEvents();
    frame.grab().save(Folder() + QStringLiteral("/main-view.png"));
    frame.OnReset();
    r.ResetRecoveredData();
    theApp.m_pMainWnd = nullptr;
}

} // namespace
