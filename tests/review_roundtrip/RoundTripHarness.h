#pragma once
// Drives one whole recovery the way the save job does: a private server writes a data folder from
// known SQL, the engine reads the folder and saves the chosen databases as scripts that a fresh
// server loads, or straight into a fresh running server, and both servers' tables and rows are
// compared.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "engine/SqlText.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/ScriptSave.h"
#include "tests/support/MariaDbServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace reviewrt {

class LogWindow : public platform::WindowTarget {
  public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM, platform::LPARAM) override
    {
        if (msg == WM_RECOVERY_LOG)
            log.append(theApp.m_strMessage);
        if (msg == WM_RECOVERY_ITEM_SAVED)
            saved.append(theApp.m_strSaveTable);
        return 0;
    }
    QStringList log;
    QStringList saved;
};

inline QString Normalized(const QString& text)
{
    QString t = text;
    t.remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=\\d+")));
    return t;
}

struct State {
    QMap<QString, QString> tables; // "db\ttable" -> SHOW CREATE TABLE
    QMap<QString, QStringList> rows;
};

inline QString InList(const QStringList& dbs)
{
    QStringList quoted;
    for (const QString& db : dbs)
        quoted << QuoteString(db);
    return QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

inline State Record(testsupport::MariaDbServer& server, const QStringList& dbs)
{
    State state;
    const QStringList lines = server.Query(QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE <> 'VIEW' AND TABLE_SCHEMA IN ")
                                           + InList(dbs) + QStringLiteral(" ORDER BY 1, 2"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 2)
            continue;
        const QString db = testsupport::MariaDbServer::UnescapeField(f[0]);
        const QString name = testsupport::MariaDbServer::UnescapeField(f[1]);
        const QString key = db + QLatin1Char('\t') + name;
        state.tables[key] = Normalized(server.ShowCreateTable(db, name));
        // Invisible and hidden columns too: name every column of the table.
        const QStringList cols = server.Query(QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ")
                                              + QuoteString(db) + QStringLiteral(" AND TABLE_NAME = ") + QuoteString(name)
                                              + QStringLiteral(" ORDER BY ORDINAL_POSITION"))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList quoted;
        for (const QString& c : cols)
            quoted << QuoteIdentifier(testsupport::MariaDbServer::UnescapeField(c));
        const QString list = quoted.join(QLatin1Char(','));
        QString select = QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + QuoteIdentifier(db) + QLatin1Char('.')
            + QuoteIdentifier(name);
        if (state.tables[key].contains(QLatin1String("WITH SYSTEM VERSIONING")))
            select += QStringLiteral(" FOR SYSTEM_TIME ALL");
        QStringList rows = server.Query(select + QStringLiteral(" ORDER BY ") + list).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        state.rows[key] = rows;
    }
    return state;
}

// Rows compared one by one, each shown short: a long value would drown the report.
inline void ExpectSameRows(const QStringList& after, const QStringList& before)
{
    EXPECT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < qMin(after.size(), before.size()); ++i)
        if (after[i] != before[i]) {
            ADD_FAILURE() << "row " << i << " restored: " << after[i].left(160).toStdString() << "\n   held: " << before[i].left(160).toStdString();
            return;
        }
}

struct RecoveryRun {
    LogWindow window;
    QString dest;          // the destination folder of the save
    QStringList files;     // every file the save wrote, anywhere under dest's parent
    int failures = 0;
};

// The repair job on dataDir: its databases dbs (their names as the server knows them) are read.
inline void ReadFolder(MySqlRepair& repair, const QString& dataDir, const QStringList& dbs)
{
    theApp.m_bStopRequested = 0;
    theApp.m_bFolderMode = 1;
    theApp.m_strDataFolder = dataDir + QLatin1Char('/');
    theApp.m_strIbdataPath = dataDir + QStringLiteral("/ibdata1");
    theApp.m_nServerKind = 5;
    theApp.m_bSourceMariaDb = 1;
    repair.ResetRecoveredData();
    repair.ListDatabaseFolders();
    theApp.m_arrSelectedDatabases.clear();
    for (const QString& db : dbs)
        theApp.m_arrSelectedDatabases << theApp.m_strDataFolder + EncodeMySqlFileName(db) + QLatin1Char('/');
    repair.ReadFrmDefinitions();
}

// Every file the save wrote anywhere under work; REVIEW_RT_VERBOSE=1 prints the log and the start
// of each.
inline void ListWrittenFiles(const QString& work, RecoveryRun& run)
{
    QDirIterator it(work, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        run.files << it.next();
    run.files.sort();
    if (qEnvironmentVariableIsSet("REVIEW_RT_VERBOSE")) {
        for (const QString& line : run.window.log)
            fprintf(stderr, "log: %s\n", qPrintable(line.left(300)));
        for (const QString& f : run.files) {
            QFile file(f);
            file.open(QIODevice::ReadOnly);
            fprintf(stderr, "== %s\n%s\n", qPrintable(f), file.read(2500).constData());
        }
    }
}

// Reads dataDir's databases dbs and saves them as scripts under a fresh folder.
inline void RecoverAsScripts(const QString& dataDir, const QStringList& dbs, RecoveryRun& run)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &run.window;
    ReadFolder(repair, dataDir, dbs);
    const QString work = testsupport::FreshWorkFolder();
    run.dest = work + QStringLiteral("/out/Recovered_Script/");
    QDir().mkpath(run.dest);
    run.failures = testsupport::SaveAllAsScripts(repair, run.dest);
    repair.m_hWndMain = nullptr;
    ListWrittenFiles(work, run);
}

// Reads dataDir's databases dbs and saves them into the running server target; false, with the
// message the user would see, when the save could not start.
inline bool RecoverIntoServer(const QString& dataDir, const QStringList& dbs, testsupport::MariaDbServer& target,
                              RecoveryRun& run, QString* why)
{
    if (!target.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';"), why))
        return false;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &run.window;
    ReadFolder(repair, dataDir, dbs);
    repair.m_listSelected.clear();
    for (const auto& db : repair.m_listDatabases)
        repair.m_listSelected.append(db.get());
    const QString work = testsupport::FreshWorkFolder();
    run.dest = work + QStringLiteral("/out/Recovered_Server/");
    theApp.m_strDestFolder = run.dest;
    theApp.m_strServerHost = QStringLiteral("127.0.0.1:%1").arg(target.Port());
    theApp.m_strServerUser = QStringLiteral("saver");
    theApp.m_strServerPassword = QStringLiteral("pw");
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveServer;
    const bool saved = repair.SaveToServer() == 1;
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    theApp.m_strServerPassword.clear();
    repair.m_hWndMain = nullptr;
    for (const auto& db : repair.m_listDatabases)
        for (const auto& table : db->listTables)
            run.failures += table->nSaveOutcome == TableOutcome::Failed ? 1 : 0;
    ListWrittenFiles(work, run);
    if (!saved)
        *why = theApp.m_strDialogText2;
    return saved;
}

// The save's scripts in the order the program states (testsupport::ScriptLoadOrder), with the
// client as a user runs it; clientOptions as MariaDbServer::LoadFile takes them.
inline bool LoadScripts(testsupport::MariaDbServer& server, const RecoveryRun& run, QString* why,
                        const QStringList& clientOptions = {})
{
    for (const QString& f : testsupport::ScriptLoadOrder(run.dest))
        if (!server.LoadFile(f, why, clientOptions)) {
            *why = f + QStringLiteral(": ") + *why;
            return false;
        }
    return true;
}

// The databases dbs of dataDir into the fresh server restored: saved live into it, or saved as
// scripts that it loads.
inline bool RecoverInto(testsupport::MariaDbServer& restored, const QString& dataDir, const QStringList& dbs, bool live,
                        RecoveryRun& run, QString* why)
{
    if (live)
        return RecoverIntoServer(dataDir, dbs, restored, run, why);
    RecoverAsScripts(dataDir, dbs, run);
    return LoadScripts(restored, run, why);
}

} // namespace reviewrt
