// Makes the pictures of the help page (help/*.png) from the real window: a private server writes a
// small shop database, the window opens a copy of its data folder through its own dialogs, and
// each step is photographed as the user sees it. Run it through tools/help-pictures, which gives
// it a screen of 1366x768.
//
//     help_pictures OUTDIR
#include "tests/support/MariaDbServer.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/Ribbon.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Absolute output folder, set once in main before any Save.
QString g_out;

// Pending events are processed first so the grab shows the latest paint; a failed write is
// reported but does not stop the run.
void Save(QWidget* w, const char* name)
{
    QApplication::processEvents();
    const QString path = g_out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!w->grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// Waits until the window is exposed so a following grab is not blank.
void ShowAndWait(QWidget* w)
{
    w->show();
    w->activateWindow();
    QTest::qWaitForWindowExposed(w);
    QApplication::processEvents();
}

// Sends to the focused widget, or the fallback when nothing has focus, then waits for every
// recovery thread so the next step sees the finished result of this key.
void Key(QWidget* fallback, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fallback, Qt::Key(key), mods);
    CRecoveryThread::WaitForAll();
}

// The real dialogs, shown, photographed and then answered as a user would.
class PhotographedRoad : public testsupport::ScriptedRoad {
public:
    // Photographed after OnBrowse fills in the folder, then accepted with OK; its result goes back
    // to the caller as a real choice would.
    int RunDataFolderDialog() override
    {
        CMySQLVersion dialog(MainWidget());
        ShowAndWait(&dialog);
        dialog.OnBrowse();
        Save(&dialog, "select-data-folder");
        dialog.OnOK();
        return dialog.result();
    }
    int RunDatabaseListDialog() override
    {
        CDatabaseListDlg dialog(MainWidget());
        ShowAndWait(&dialog);
        Save(&dialog, "select-database");
        dialog.OnRepair();
        return dialog.result();
    }
    // The script option is picked and Save focused only for the picture; IDCANCEL then closes it
    // so nothing is written and the result stays untouched.
    int RunSaveDialog(SaveDialogResult&) override
    {
        CSaveAsDlg dialog(MainWidget());
        ShowAndWait(&dialog);
        dialog.m_radScript->click();
        dialog.m_btnSave->setFocus();
        Save(&dialog, "save-database");
        return IDCANCEL;
    }
    // Every folder browse answers with dataFolder, whatever the parent or start path.
    QString BrowseForFolder(QWidget*, const QString&) override { return dataFolder; }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_out);
    QTemporaryDir settings;
    // Settings go to an empty temporary folder, removed when settings goes out of scope, so the
    // pictures never depend on the user's own saved settings.
    qputenv("LUMIVAULT_REGISTRY_DIR", settings.path().toLocal8Bit());

    // Gives the tree InnoDB and MyISAM tables, a view and a trigger; orders gets 240 rows.
    const testsupport::WrittenDataFolder written(QStringLiteral(
        "CREATE DATABASE shop; USE shop;"
        "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40), city VARCHAR(40), since DATE) ENGINE=InnoDB;"
        "INSERT INTO customers VALUES (1, 'Ada Lovelace', 'London', '2019-03-01'),"
        " (2, 'Grace Hopper', 'Arlington', '2020-07-15'), (3, 'Alan Turing', 'Manchester', '2021-01-20'),"
        " (4, 'Edsger Dijkstra', 'Austin', '2022-09-09');"
        "CREATE TABLE products (id INT PRIMARY KEY, title VARCHAR(60), price DECIMAL(8,2)) ENGINE=InnoDB;"
        "INSERT INTO products VALUES (1, 'Desk lamp', 24.90), (2, 'Notebook', 3.50), (3, 'Fountain pen', 18.00);"
        "CREATE TABLE orders (id INT PRIMARY KEY, customer INT, product INT, quantity INT, placed DATETIME,"
        " FOREIGN KEY (customer) REFERENCES customers (id), FOREIGN KEY (product) REFERENCES products (id)) ENGINE=InnoDB;"
        "INSERT INTO orders SELECT seq, seq % 4 + 1, seq % 3 + 1, seq % 5 + 1,"
        " '2024-01-01 09:00:00' + INTERVAL seq HOUR FROM seq_1_to_240;"
        "CREATE TABLE customer_notes (id INT PRIMARY KEY, customer INT, note TEXT) ENGINE=MyISAM;"
        "INSERT INTO customer_notes VALUES (1, 1, 'Prefers e-mail'), (2, 3, 'Invoice monthly');"
        "CREATE VIEW big_orders AS SELECT id, customer, quantity FROM orders WHERE quantity > 3;"
        "CREATE TRIGGER orders_check BEFORE INSERT ON orders FOR EACH ROW"
        " SET NEW.quantity = GREATEST(NEW.quantity, 1);"));
    // An empty path means the server failed; why holds its reason.
    if (written.path.isEmpty()) {
        std::fprintf(stderr, "the private server could not write the data folder: %s\n", qPrintable(written.why));
        return 1;
    }
    // The window shows the folder's path: a copy under a plain name, as a user would make one.
    const QString copy = QDir::tempPath() + QStringLiteral("/lumivault-help/shop-server-copy");
    // Removed first: if a copy from an earlier run were left, cp -a would put the new folder
    // inside it instead of at copy.
    QDir(QDir::tempPath() + QStringLiteral("/lumivault-help")).removeRecursively();
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/lumivault-help"));
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), written.path, copy}) != 0) {
        std::fprintf(stderr, "could not copy the data folder\n");
        return 1;
    }

    PhotographedRoad road;
    // The trailing slash marks it as a folder for the dialogs that receive it.
    road.dataFolder = copy + QLatin1Char('/');
    int status = 0;
    {
        // Scoped so the window is destroyed before the copy is removed, with the main widget
        // cleared first.
        testsupport::WindowRoad window(road);
        CMainFrame* frame = window.frame.get();
        SetMainWidget(frame);
        frame->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        ShowAndWait(frame);
        window.Open();
        // A bare virtual screen has no window manager to hand the keyboard back after a dialog.
        frame->activateWindow();
        QTest::qWaitForWindowActive(frame);
        CLeftView* tree = frame->GetLeftView();
        // Exactly one root child means the one folder opened; otherwise what the road recorded in
        // shown goes to stderr, the pictures are skipped and the exit status is 1.
        if (tree->m_hRoot->childCount() != 1) {
            std::fprintf(stderr, "the folder did not open: %s\n", qPrintable(road.shown.join(QLatin1Char(';'))));
            status = 1;
        } else {
            // Down from the database to its third table, orders.
            for (int i = 0; i < 4; ++i)
                Key(frame, Qt::Key_Down);
            Save(frame, "window");

            // Alt then F shows the ribbon's key tips for their picture; the two Escapes back out
            // before the next step.
            Key(frame, Qt::Key_Alt);
            Key(frame, Qt::Key_F);
            Save(frame->Ribbon(), "key-tips");
            Key(frame, Qt::Key_Escape);
            Key(frame, Qt::Key_Escape);

            // Ctrl+F, typing "cust" and two Returns run a find whose result is photographed.
            Key(frame, Qt::Key_F, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : frame, QStringLiteral("cust"));
            Key(frame, Qt::Key_Return);
            Key(frame, Qt::Key_Return);
            Save(frame, "find");

            frame->OnStartRepair();
            // No recovery thread is left running when the window is destroyed.
            CRecoveryThread::WaitForAll();
        }
        SetMainWidget(nullptr);
    }
    QDir(QDir::tempPath() + QStringLiteral("/lumivault-help")).removeRecursively();
    return status;
}
