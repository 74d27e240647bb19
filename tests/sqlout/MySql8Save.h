#pragma once
// A MySQL 8.0 or later fixture's database saved into a private MariaDB server, on either road.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/ScriptSave.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

// Saves the databases selected in repair into the private server, as a user does, through an
// account made for the save (by the first save into that server).
inline void SaveSelectedIntoServer(MySqlRepair& repair, testsupport::SqlServer& server)
{
    QString why;
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE USER IF NOT EXISTS 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';"), &why))
        << why.toStdString();
    theApp.m_strServerHost = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    theApp.m_strServerUser = QStringLiteral("saver");
    theApp.m_strServerPassword = QStringLiteral("pw");
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveServer;
    EXPECT_EQ(repair.SaveToServer(), 1) << theApp.m_strDialogText2.toStdString();
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    theApp.m_strServerPassword.clear();
}

// Replaces in every script under folder the collation MariaDB lacks, as the README tells users to
// before they load a MySQL folder's scripts into MariaDB.
inline void ReplaceCollationForMariaDb(const QString& folder)
{
    QDirIterator scripts(folder, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (scripts.hasNext()) {
        const QString path = scripts.next();
        ASSERT_TRUE(testsupport::WriteFile(path, planted::ReadBytes(path).replace("utf8mb4_0900_ai_ci", "utf8mb4_uca1400_ai_ci")));
    }
}

// Saves database of a MySQL 9.7.4 folder into the private MariaDB server: live, or as scripts
// that the client loads after the collation MariaDB lacks is replaced, as the README tells users
// (only the files of the tables named in scriptsOf, when it names any). With ticked given, only
// those tables are saved. *written, where given, takes the folder the scripts were saved in.
inline void SaveMySql8Database(const QString& fixture, const QString& database, testsupport::MariaDbServer& server, bool live,
                               testsupport::RecordingWindow& window, const QStringList& scriptsOf = {},
                               const QStringList& ticked = {}, QString* written = nullptr)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(fixture + QStringLiteral("/datadir/"), {database});
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    if (!ticked.isEmpty()) {
        MySqlInfo& db = *repair.m_listDatabases[0];
        std::vector<std::unique_ptr<TableInformation>> kept;
        for (auto& table : db.listTables) {
            if (ticked.contains(table->strName))
                kept.push_back(std::move(table));
            else
                db.arrUntickedTables.append(table->strName);
        }
        db.listTables = std::move(kept);
    }
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    if (written)
        *written = dest;
    if (live) {
        repair.m_listSelected = {repair.m_listDatabases[0].get()};
        theApp.m_strDestFolder = dest;
        SaveSelectedIntoServer(repair, server);
    } else {
        // Every file written whole, where every file is loaded.
        const int failures = testsupport::SaveAllAsScripts(repair, dest);
        EXPECT_TRUE(failures == 0 || !scriptsOf.isEmpty()) << failures << " script files failed";
        ReplaceCollationForMariaDb(dest);
        if (scriptsOf.isEmpty())
            testsupport::LoadScripts(server, dest);
        for (const QString& table : scriptsOf) {
            QString why;
            EXPECT_TRUE(server.LoadFile(dest + database + QLatin1Char('/') + database + QLatin1Char('_') + table + QStringLiteral(".sql"), &why))
                << why.toStdString();
        }
    }
    repair.m_hWndMain = nullptr;
}

// Reads database of the data folder (ending in '/') as the repair job does and saves it, logging
// to window: into target where one is given, as SaveSelectedIntoServer does, else as scripts.
// Returns the folder the save wrote in (the scripts; the files of what a server refused).
inline QString SaveFolder(const QString& folder, const QString& database, testsupport::RecordingWindow& window,
                          testsupport::SqlServer* target = nullptr)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(folder, {database});
    EXPECT_EQ(repair.m_listDatabases.size(), 1u) << window.logs.join(QLatin1Char('\n')).toStdString();
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    theApp.m_strDestFolder = dest;
    if (target && !repair.m_listDatabases.empty()) {
        repair.m_listSelected = {repair.m_listDatabases[0].get()};
        SaveSelectedIntoServer(repair, *target);
    } else if (!target) {
        testsupport::SaveAllAsScripts(repair, dest);
    }
    repair.m_hWndMain = nullptr;
    return dest;
}

// SaveFolder as scripts, every file written whole.
inline QString SaveFolderAsScripts(const QString& folder, const QString& database, testsupport::RecordingWindow& window)
{
    const QString dest = SaveFolder(folder, database, window);
    EXPECT_EQ(theApp.m_pRepair->m_nScriptFailures, 0);
    return dest;
}

// Loads the script at path of a MySQL 8.0 or later folder into target with the server's own client,
// as a user does: into MariaDB after the collation it lacks is replaced, as the README tells users.
inline bool LoadMySql8Script(testsupport::SqlServer& target, const QString& path, QString* why)
{
    QByteArray script = planted::ReadBytes(path);
    if (target.ServerKind() == testsupport::SqlServer::Kind::MariaDb1011)
        script.replace("utf8mb4_0900_ai_ci", "utf8mb4_uca1400_ai_ci");
    const QString copy = testsupport::FreshWorkFolder(QStringLiteral("load")) + QLatin1Char('/') + QFileInfo(path).fileName();
    return testsupport::WriteFile(copy, script) && target.LoadFile(copy, why);
}
