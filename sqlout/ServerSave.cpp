// The save into a running server: the connection and its upkeep, the databases and their tables,
// and the views, triggers and foreign keys that follow the rows.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "sqlout/ServerCollations.h"
#include "sqlout/ServerText.h"

#include <QDir>
#include <QFile>

using platform::Ado::ComError;

namespace {

const QString kSeparator(62, QLatin1Char('-'));

// Every session of the save (its character set, utf8mb4, is set by the connection string):
// TIMESTAMP text as UTC (as the readers give it), no checks that the rows' order could trip, and
// zero kept as a value of AUTO_INCREMENT columns.
const char* const kSessionSettings[] = {
    "SET SESSION time_zone='+00:00'",
    "SET SESSION foreign_key_checks=0",
    "SET SESSION unique_checks=0",
    "SET SESSION sql_mode='NO_AUTO_VALUE_ON_ZERO'",
};

// Names a server keeps for itself: a recovered database of such a name is saved under a number.
bool IsServersOwnDatabase(const QString& name)
{
    for (const char* own : {"mysql", "information_schema", "performance_schema", "sys"})
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

constexpr int kErrorDatabaseExists = 1007;

} // namespace

void MySqlRepair::OpenServerSession()
{
    auto connection = std::make_unique<platform::Ado::Connection>();
    connection->Open(m_strServerConnection);
    {
        std::lock_guard lock(m_connectionLock);
        m_pConnection = std::move(connection);
    }
    m_pCommand = std::make_unique<platform::Ado::Command>(m_pConnection.get());
    for (const char* setting : kSessionSettings) {
        m_pCommand->SetCommandText(QByteArray(setting));
        m_pCommand->Execute();
    }
    if (!m_strTargetDatabase.isEmpty()) {
        m_pCommand->SetCommandText(QStringLiteral("USE ") + QuoteIdentifier(m_strTargetDatabase));
        m_pCommand->Execute();
    }
    // The largest statement this session takes: row statements stay well below it.
    m_pCommand->SetCommandText(QByteArray("SELECT @@max_allowed_packet"));
    const platform::Ado::Recordset packet = m_pCommand->Execute();
    m_nServerPacketBytes = packet.RecordCount() ? packet.Row(0).value(0).toLongLong() : 0;
}

platform::Ado::Recordset MySqlRepair::RunServerStatement(const QByteArray& sql, bool resend)
{
    m_bServerReconnected = false;
    // Once the server could not be reached again, nothing more is tried in this save.
    if (!m_pCommand || m_bServerGone)
        throw ComError(QStringLiteral("No connection to the server"), QStringLiteral("08003"));
    try {
        m_pCommand->SetCommandText(sql);
        return m_pCommand->Execute();
    } catch (const ComError& e) {
        if (!e.IsConnectionLost() || theApp.m_bStopRequested)
            throw;
        LogMessage(QStringLiteral("The connection to the server was lost; connecting again: ") + e.Description());
    }
    // Once more on a new session; a refusal now is the statement's own (or the server is gone).
    try {
        OpenServerSession();
    } catch (const ComError& e) {
        m_bServerGone = true;
        LogMessage(QStringLiteral("The server cannot be reached: ") + e.Description());
        throw;
    }
    if (!resend) {
        m_bServerReconnected = true;
        throw ComError(QStringLiteral("The connection was lost while the statement ran"), QStringLiteral("08S01"));
    }
    m_pCommand->SetCommandText(sql);
    return m_pCommand->Execute();
}

void MySqlRepair::CloseServerConnection()
{
    std::lock_guard lock(m_connectionLock);
    if (m_pConnection)
        m_pConnection->Cancel();
}

int MySqlRepair::StartServerService()
{
    if (!m_bTargetStopped)
        return 1;
    const QString unit = theApp.m_targetService.strServiceName;
    LogMessage(QStringLiteral("Starting the server's service %1").arg(unit));
    if (!platform::Services::StartUnit(unit))
        return 0;
    // Running now when a server process answers for the target's port.
    for (const platform::LocalServer& found : platform::Services::FromThisMachine())
        if (found.running && found.port == theApp.m_targetService.strPort) {
            m_bTargetStopped = false;
            return 1;
        }
    return 0;
}

void MySqlRepair::FindTargetServer()
{
    theApp.m_arrServices.clear();
    const QString host = theApp.m_strServerHost;
    if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") && host != QLatin1String("::1"))
        return;  // a server elsewhere: its port is the default one
    const QList<platform::LocalServer> servers = platform::Services::Discover();
    qsizetype chosen = -1;
    // The first running server of the kind the user chose, else the first running one.
    for (const bool sameKind : {true, false})
        for (qsizetype i = 0; i < servers.size() && chosen < 0; ++i)
            if (servers[i].running && (!sameKind || servers[i].mariaDb == (theApp.m_bTargetMariaDb != 0)))
                chosen = i;
    for (const platform::LocalServer& found : servers) {
        MYSQL_SERVICE service;
        service.strServiceName = found.name;
        service.strCommandLine = found.commandLine;
        service.strOptionFile = found.optionFile;
        service.strPort = found.port;
        service.strDataFolder = found.dataFolder;
        service.strReserved = found.socket;  // the socket a "localhost" connection goes through
        service.nKind = found.mariaDb ? 1 : 0;
        theApp.m_arrServices.append(service);
    }
    // None runs: a server unit of this machine, which the save starts.
    m_bTargetStopped = false;
    for (qsizetype i = 0; i < servers.size() && chosen < 0; ++i)
        if (servers[i].name.endsWith(QLatin1String(".service"))) {
            chosen = i;
            m_bTargetStopped = true;
        }
    if (chosen < 0)
        return;
    theApp.m_targetService = theApp.m_arrServices[chosen];
    m_strDataDir = theApp.m_targetService.strDataFolder;
    LogMessage(QStringLiteral("Target server: %1, port %2").arg(theApp.m_targetService.strServiceName, theApp.m_targetService.strPort));
}

bool MySqlRepair::ConnectToServer(const QStringList& drivers)
{
    bool portOk = false;
    const quint16 port = theApp.m_targetService.strPort.toUShort(&portOk);
    const bool local = theApp.m_strServerHost == QLatin1String("localhost");
    const QString socket = local ? theApp.m_targetService.strReserved : QString();
    // The next driver name is tried only when this one is not installed: any other error (a wrong
    // password, an unknown host) is the server's answer, and its message is the one the user sees.
    for (qsizetype i = 0; i < drivers.size(); ++i) {
        m_strServerConnection = servertext::ConnectionString(drivers[i], theApp.m_strServerHost, portOk && port ? port : 3306,
                                                             theApp.m_strServerUser, theApp.m_strServerPassword, socket);
        try {
            OpenServerSession();
            m_nDriverIndex = qint32(i + 1);
            theApp.m_strDialogText2.clear();
            return true;
        } catch (const ComError& e) {
            theApp.m_strDialogText2 = servertext::ConnectionFailureText(e.Description());
            if (!servertext::IsDriverNotInstalled(e.Description()))
                break;
        }
    }
    m_strServerConnection.fill(QLatin1Char('\0'));
    m_strServerConnection.clear();
    std::lock_guard lock(m_connectionLock);
    m_pCommand.reset();
    m_pConnection.reset();
    return false;
}

int MySqlRepair::SaveToServer()
{
    theApp.m_strDialogText2.clear();
    if (theApp.m_strServerHost.isEmpty() || theApp.m_strServerUser.isEmpty())
        return 0;
    m_bTargetStopped = false;
    if (theApp.m_targetService.strPort.isEmpty())
        FindTargetServer();
    if (!StartServerService()) {
        theApp.m_strDialogText2 = QStringLiteral("\nUnable to start the server's service %1.\n\n").arg(theApp.m_targetService.strServiceName);
        theApp.m_targetService = {};
        return 0;
    }
    m_strTargetDatabase.clear();
    m_bServerGone = false;
    if (!ConnectToServer(platform::Ado::DriverCatalogue::DriverNames()))
        return 0;
    theApp.m_bServerConnected = 1;
    platform::SendMessage(m_hWndMain, WM_RECOVERY_COLLECT_SELECTION, 0, 0);
    platform::SendMessage(m_hWndMain, WM_RECOVERY_ENABLE_FIND, 0, 0);
    LoadServerCollations();
    SaveDatabasesToServer();
    m_arrServerCollations.clear();
    m_mapCollationStandIns.clear();

    // The worker closes the connection; the Stop command only ever cancelled its statement.
    theApp.m_bServerConnected = 0;
    {
        std::lock_guard lock(m_connectionLock);
        m_pCommand.reset();
        m_pConnection.reset();
    }
    m_strServerConnection.fill(QLatin1Char('\0'));
    m_strServerConnection.clear();
    m_strTargetDatabase.clear();
    return 1;
}

void MySqlRepair::LoadServerCollations()
{
    m_arrServerCollations.clear();
    m_mapCollationStandIns.clear();
    try {
        const platform::Ado::Recordset found = RunServerStatement(QByteArray("SHOW COLLATION"));
        QList<QStringList> rows;
        for (qsizetype i = 0; i < found.RecordCount(); ++i)
            rows.append(found.Row(i));
        for (const servercollations::ServerCollation& c : servercollations::FromShowCollation(found.FieldNames(), rows))
            m_arrServerCollations.append({c.name, c.charset, c.isDefault ? QStringLiteral("Yes") : QString()});
    } catch (const ComError& e) {
        // Without the list every table keeps its own collation, as a script would.
        LogMessage(QStringLiteral("The server's collations could not be listed: ") + e.Description());
    }
}

QString MySqlRepair::ServerCollationFor(const QString& collation, const QString& charset)
{
    if (m_arrServerCollations.isEmpty())
        return collation;
    auto known = m_mapCollationStandIns.constFind(collation);
    if (known == m_mapCollationStandIns.constEnd()) {
        QList<servercollations::ServerCollation> server;
        for (const QStringList& c : std::as_const(m_arrServerCollations))
            server.append({c.value(0), c.value(1), !c.value(2).isEmpty()});
        const QString nearest = servercollations::Nearest(collation, charset, server);
        // A character set the server lacks altogether: the server says so when it refuses the table.
        known = m_mapCollationStandIns.insert(collation, nearest.isEmpty() ? collation : nearest);
    }
    if (*known != collation && !m_arrCollationSwaps.contains(collation))
        m_arrCollationSwaps.append(collation);
    return *known;
}

void MySqlRepair::SaveDatabasesToServer()
{
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(m_listSelected.size()));
    for (MySqlInfo* database : m_listSelected) {
        if (theApp.m_bStopRequested)
            break;
        for (const auto& table : database->listTables)
            ResetTableOutcome(table.get());
        if (m_bServerGone) {
            for (const auto& table : database->listTables)
                NoteTableProblem(table.get(), TableOutcome::Failed, QStringLiteral("the server could not be reached"));
            continue;
        }
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        m_strCurrentDatabase = database->strName;
        const QString decoded = DecodeMySqlFileName(database->strName);
        LogMessage(QStringLiteral("Database: ") + DecodeMySqlFileName(database->strName));
        LogMessage(kSeparator);

        // The database's name on the server: its own, or numbered when the server has one of that
        // name (or keeps the name for itself). Nothing is written into a database that was there.
        m_strTargetDatabase.clear();
        QString refusal;
        for (int n = IsServersOwnDatabase(decoded) ? 1 : 0; n < 10000; ++n) {
            const QString candidate = n == 0 ? decoded : decoded + QString::number(n);
            try {
                RunServerStatement((QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(candidate)).toUtf8());
                m_strTargetDatabase = candidate;
                break;
            } catch (const ComError& e) {
                if (e.NativeError() != kErrorDatabaseExists && !e.Description().contains(QLatin1String("database exists"))) {
                    refusal = e.Description();
                    break;
                }
            }
        }
        if (!m_strTargetDatabase.isEmpty()) {
            try {
                RunServerStatement((QStringLiteral("USE ") + QuoteIdentifier(m_strTargetDatabase)).toUtf8());
            } catch (const ComError& e) {
                refusal = e.Description();
                m_strTargetDatabase.clear();
            }
        }
        if (m_strTargetDatabase.isEmpty()) {
            const QString why = QStringLiteral("the server refused to create database %1: %2").arg(decoded, refusal);
            LogMessage(QStringLiteral("Database %1 skipped: %2").arg(decoded, refusal));
            for (const auto& table : database->listTables)
                NoteTableProblem(table.get(), TableOutcome::Failed, why);
            continue;
        }
        if (m_strTargetDatabase != decoded)
            LogMessage(QStringLiteral("Database %1 saved as %2").arg(decoded, m_strTargetDatabase));

        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(database->listTables.size()));
        m_setCollationSwapsLogged.clear();
        bool anyCreated = false;
        for (const auto& table : database->listTables) {
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
            if (theApp.m_bStopRequested)
                break;
            anyCreated = CreateTableOnServer(table.get()) || anyCreated;
        }
        // The save made this database: one that would stay empty is taken away again.
        if (!anyCreated && !database->listTables.empty() && !m_bServerGone) {
            try {
                RunServerStatement((QStringLiteral("DROP DATABASE ") + QuoteIdentifier(m_strTargetDatabase)).toUtf8());
                LogMessage(QStringLiteral("Database %1 dropped again: none of its tables could be created").arg(m_strTargetDatabase));
            } catch (const ComError& e) {
                LogMessage(QStringLiteral("Database %1 could not be dropped again: %2").arg(m_strTargetDatabase, e.Description()));
            }
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
            m_strCurrentDatabase.clear();
            continue;
        }
        CreateViewsOnServer(database);
        for (const auto& table : database->listTables) {
            if (theApp.m_bStopRequested)
                break;
            SaveTableRowsToServer(database, table.get());
        }
        // Triggers only now, so that none fires for a recovered row; keys after every table is full.
        CreateTriggersOnServer(database);
        AddForeignKeysOnServer(database);
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
        m_strCurrentDatabase.clear();
    }
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    theApp.m_bTablesFound = 0;
}

bool MySqlRepair::CreateTableOnServer(TableInformation* table)
{
    table->bCreated = 0;
    table->strServerEngine.clear();
    const QString name = QuoteIdentifier(DecodeMySqlFileName(table->strName));
    // The script's text, without the DROP TABLE that a fresh database does not need.
    m_arrCollationSwaps.clear();
    QString text = BuildCreateTableText(table);
    const QStringList swaps = m_arrCollationSwaps;
    const qsizetype create = text.indexOf(QStringLiteral("CREATE TABLE ") + name);
    if (create > 0)
        text = text.mid(create);
    while (text.endsWith(QLatin1Char(';')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const servertext::CreateTableForms lesser = servertext::LesserCreateTableForms(text);
    // Each form with the engine it makes the table in: how a refused or lost statement of rows is
    // followed up depends on it.
    const struct {
        QString sql;
        const char* fallback;
        QString engine;
    } forms[] = {
        {text, nullptr, table->strEngineName.isEmpty() ? table->strEngine : table->strEngineName},
        {lesser.prefixForm, "with its keys, as InnoDB and without its table options", QStringLiteral("InnoDB")},
        {lesser.columnsOnlyForm, "with its columns only, as MyISAM", QStringLiteral("MyISAM")},
    };
    QString refusal;
    for (const auto& [sql, fallback, engine] : forms) {
        if (sql.isEmpty())
            continue;
        try {
            RunServerStatement(sql.toUtf8());
            table->bCreated = 1;
            table->strServerEngine = engine;
            NoteCollationSwaps(table, swaps);
            if (fallback) {
                const QString why = QStringLiteral("created %1: the server refused its definition: ").arg(QLatin1String(fallback)) + refusal;
                LogMessage(QStringLiteral("Table %1 ").arg(DecodeMySqlFileName(table->strName)) + why);
                NoteTableProblem(table, TableOutcome::Damaged, why);
            }
            return true;
        } catch (const ComError& e) {
            if (refusal.isEmpty())
                refusal = e.Description();
            if (m_bServerGone || theApp.m_bStopRequested)
                break;
        }
    }
    LogMessage(QStringLiteral("Table %1 not created: %2").arg(DecodeMySqlFileName(table->strName), refusal));
    NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("the server refused its definition: ") + refusal);
    return false;
}

void MySqlRepair::NoteCollationSwaps(TableInformation* table, const QStringList& swaps)
{
    for (const QString& from : swaps) {
        const QString to = m_mapCollationStandIns.value(from);
        if (!m_setCollationSwapsLogged.contains(from)) {
            m_setCollationSwapsLogged.insert(from);
            LogMessage(QStringLiteral("Collation %1 is not on the server: its tables in database %2 are created with %3")
                           .arg(from, m_strTargetDatabase, to));
        }
        NoteTableProblem(table, TableOutcome::Damaged,
                         QStringLiteral("collation %1 replaced by %2, the nearest the server has").arg(from, to));
    }
}

bool MySqlRepair::RunSideStatementOnServer(const QString& kind, const QString& label, const QString& sql)
{
    try {
        RunServerStatement(sql.toUtf8());
        return true;
    } catch (const ComError& e) {
        LogMessage(QStringLiteral("The server refused %1 %2: %3").arg(kind, label, e.Description()));
    }
    // Kept for the user in the program's own output folder, never in the server's data folder.
    if (theApp.m_strDestFolder.isEmpty())
        return false;
    const QString database = MySqlNameForFile(m_strCurrentDatabase);
    const QString folder = QDir(theApp.m_strDestFolder).filePath(platform::SafeFileName(database));
    QFile file(QDir(folder).filePath(platform::SafeFileName(database + QStringLiteral("_refused.sql"))));
    if (QDir().mkpath(folder) && file.open(QIODevice::Append)) {
        file.write((QStringLiteral("\n-- ") + kind + QLatin1Char(' ') + label.simplified() + QLatin1Char('\n')).toUtf8());
        file.write((QStringLiteral("USE ") + QuoteIdentifier(m_strTargetDatabase) + QStringLiteral(";\n")).toUtf8());
        file.write((sql + QStringLiteral(";\n")).toUtf8());
    } else {
        LogMessage(QStringLiteral("Cannot write file %1").arg(file.fileName()));
    }
    return false;
}

QList<MySqlRepair::SideStatement> MySqlRepair::CaptureSideStatements(const std::function<void()>& write)
{
    QList<SideStatement> statements;
    m_pSideStatements = &statements;
    write();
    m_pSideStatements = nullptr;
    return statements;
}

void MySqlRepair::CreateViewsOnServer(MySqlInfo* database)
{
    const QList<SideStatement> statements = CaptureSideStatements([this, database] { WriteViewScript(database); });
    const QString source = DecodeMySqlFileName(database->strName);
    for (const SideStatement& s : statements)
        RunSideStatementOnServer(s.kind, s.label, servertext::RewriteDatabaseQualifiers(s.sql, source, m_strTargetDatabase));
}

void MySqlRepair::CreateTriggersOnServer(MySqlInfo* database)
{
    const QList<SideStatement> statements = CaptureSideStatements([this, database] { WriteTriggerScript(database); });
    const QString source = DecodeMySqlFileName(database->strName);
    for (const SideStatement& s : statements) {
        if (theApp.m_bStopRequested)
            break;
        // A trigger's body is parsed under the SQL mode it was made with; the session's comes back after.
        if (s.sqlMode >= 0) {
            try {
                RunServerStatement(QStringLiteral("SET SESSION sql_mode=%1").arg(s.sqlMode).toUtf8());
            } catch (const ComError& e) {
                LogMessage(QStringLiteral("The server refused the SQL mode of trigger %1: %2").arg(s.label, e.Description()));
            }
        }
        RunSideStatementOnServer(s.kind, s.label, servertext::RewriteDatabaseQualifiers(s.sql, source, m_strTargetDatabase));
        if (s.sqlMode >= 0) {
            try {
                RunServerStatement(QByteArray("SET SESSION sql_mode='NO_AUTO_VALUE_ON_ZERO'"));
            } catch (const ComError&) {
                // The next statement meets the same trouble and reports it.
            }
        }
    }
}

void MySqlRepair::AddForeignKeysOnServer(MySqlInfo* database)
{
    const QList<SideStatement> statements = CaptureSideStatements([this, database] { WriteForeignKeyScript(database); });
    for (const SideStatement& s : statements) {
        if (theApp.m_bStopRequested)
            break;
        RunSideStatementOnServer(s.kind, s.label, s.sql);
    }
}
