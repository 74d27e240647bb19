// The save into a running server: the connection and its upkeep, the databases and their tables,
// and the views, triggers and foreign keys that follow the rows.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "core/ShowProgressThread.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "engine/StatementBytes.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "sqlout/ScriptText.h"
#include "sqlout/DatabaseQualifiers.h"
#include "sqlout/ServerCollations.h"
#include "sqlout/ServerText.h"
#include "sqlout/TriggerBody.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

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

// saved as the texts of a client of charset see it: every name as byte text of that set
// (stmtbytes), folded as the server folds the name it stands for. A name of the save that the set
// cannot write is said in *why; a name of the server's that it cannot write is in no such text.
qualifiers::SavedDatabases InClientText(qualifiers::SavedDatabases saved, const QByteArray& charset, QString* why)
{
    if (charset.isEmpty())
        return saved;
    // A database whose name the set cannot write is named by no text of that set.
    QList<qualifiers::SavedDatabases::Written> written;
    qsizetype own = -1;
    for (qsizetype i = 0; i < saved.databases.size(); ++i) {
        const qualifiers::SavedDatabases::Written& d = saved.databases[i];
        QString unwritable;
        const QString source = stmtbytes::NameIn(d.source, charset, &unwritable);
        if (!unwritable.isEmpty())
            continue;
        if (i == saved.own)
            own = written.size();
        written.append({source, stmtbytes::NameIn(d.written, charset, why)});
    }
    saved.databases = written;
    saved.own = own;
    QStringList server;
    for (const QString& name : std::as_const(saved.serverDatabases)) {
        QString unused;
        if (const QString inText = stmtbytes::NameIn(name, charset, &unused); !inText.isEmpty())
            server.append(inText);
    }
    saved.serverDatabases = server;
    if (saved.fold)
        saved.fold = [charset, fold = saved.fold](const QString& name) {
            const QString folded = fold(stmtbytes::Shown(name, charset));
            QString unused;
            return folded.isNull() ? folded : stmtbytes::NameIn(folded, charset, &unused);
        };
    return saved;
}

// How a side statement's text is read: as the bytes of its client's set, or as Unicode where it
// names none.
sqllex::Characters CharactersOf(const QByteArray& charset)
{
    return charset.isEmpty() ? sqllex::Characters::Unicode() : sqllex::Characters::Bytes(charset);
}

// The definer of a trigger as its statement, read into t, names it, shown as the server reads it.
QString TriggerDefinerShown(const triggerbody::Trigger& t, const QByteArray& charset)
{
    if (!t.hasDefiner)
        return QStringLiteral("CURRENT_USER");
    const QString account = triggerbody::DefinerOf(t);
    return charset.isEmpty() ? account : stmtbytes::Shown(account, charset);
}

// The bytes that make the statement sql of s: its UTF-8 text where s goes so, else the bytes of its
// client's set, or UTF-8 where it names none.
QByteArray BytesToRun(const MySqlRepair::SideStatement& s, const QString& sql)
{
    if (!s.utf8Text.isEmpty())
        return s.utf8Text;
    QString unused;
    return s.charset.isEmpty() ? sql.toUtf8() : stmtbytes::ToBytes(sql, s.charset, &unused);
}

constexpr int kErrorDatabaseExists = 1007;
constexpr int kErrorNoSuchTable = 1146;
constexpr int kErrorTableExists = 1050;
constexpr int kErrorTriggerExists = 1359;
constexpr int kErrorNoSuchDefiner = 1449;  // ER_NO_SUCH_USER: the definer has no account

// Why a view or trigger is not on the server once it could not be reached: for the statement the
// connection was lost on, the server may have made it before it went; it refused none of them.
const char* const kServerGone = "the server could not be reached";
const char* const kLostAsSent = "the connection was lost as it was sent, and the server could not be reached again to tell whether it made it";

const char* const kLoginNotValid = "\nUnable to establish the connection. Please verify login information.";
// The articles the connection dialog's "Know more" link opens (the product setting KnowMore wins).
const char* const kKnowMoreHost = "https://lumivault.app/kb/server-host-name";
const char* const kKnowMoreLogin = "https://lumivault.app/kb/server-login";
const char* const kKnowMoreDriver = "https://lumivault.app/kb/odbc-driver";
const char* const kKnowMoreInstall = "https://lumivault.app/kb/local-server";

// The article for a failed connection's error text, by the cause its message names.
const char* KnowMoreForConnection(const QString& errorText)
{
    if (servertext::IsDriverNotInstalled(errorText))
        return kKnowMoreDriver;
    if (errorText.contains(QLatin1String("Unknown MySQL server host")) || errorText.contains(QLatin1String("Unknown server host")))
        return kKnowMoreHost;
    return kKnowMoreLogin;
}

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
    // Whether the rows of a system-versioned table go in with their history: MariaDB 10.11 and
    // later take them so where the server lets a session set its timestamps.
    m_bServerInsertsHistory = false;
    try {
        m_pCommand->SetCommandText(QByteArray("SET SESSION system_versioning_insert_history=1"));
        m_pCommand->Execute();
        m_pCommand->SetCommandText(QByteArray("SELECT @@secure_timestamp"));
        const platform::Ado::Recordset secure = m_pCommand->Execute();
        m_bServerInsertsHistory = secure.RecordCount() && secure.Row(0).value(0).compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0;
    } catch (const ComError&) {
        // A server without the setting: versioned tables are made as plain ones, and say so.
    }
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
    if (!theApp.m_bServiceNotRunning)
        return 1;
    const QString unit = theApp.m_targetService.strServiceName;
    LogMessage(QStringLiteral("Starting the server's service %1").arg(unit));
    if (!platform::Services::StartUnit(unit))
        return 0;
    return WaitForServiceRunning(theApp.m_targetService);
}

int MySqlRepair::WaitForServiceRunning(const MYSQL_SERVICE& service)
{
    // A server that has just started takes a few seconds to open its socket and port.
    constexpr qint64 kWaitMs = 4400;
    constexpr unsigned long kPollMs = 200;
    const qint64 deadline = platform::SteadyMilliseconds() + kWaitMs;
    for (;;) {
        if (platform::Services::Answers(service.strPort, service.strReserved)) {
            theApp.m_bServiceNotRunning = 0;
            return 1;
        }
        if (theApp.m_bStopRequested || platform::SteadyMilliseconds() >= deadline)
            break;
        QThread::msleep(kPollMs);
    }
    theApp.m_bServiceNotRunning = 1;
    return 0;
}

int MySqlRepair::FindTargetServer()
{
    // Nothing of an earlier save is kept: the host field alone names this save's server.
    theApp.m_targetService = {};
    theApp.m_bServiceNotRunning = 0;
    m_strTargetHost.clear();
    const bool mariaDb = theApp.m_bTargetMariaDb != 0;
    const platform::ServerAddress address = platform::ParseServerAddress(theApp.m_strServerHost);
    if (!address.valid) {
        m_serverFailure = {QStringLiteral("Connection Failed"),
                           QStringLiteral("\nDatabase server host name is not valid.\nUnable to establish connection.\n\n"
                                          "Type a host name, host:port (such as 127.0.0.1:3306) or the path of the server's socket."),
                           QString::fromLatin1(kKnowMoreHost)};
        return 0;
    }
    if (!address.IsThisMachineOnly()) {
        // The server the user named, as named; what it is is asked once connected.
        m_strTargetHost = address.port && address.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("127.0.0.1")  // a port was named: over TCP, not the default socket
            : address.host;
        theApp.m_targetService.strServiceName = address.Text();
        theApp.m_targetService.strPort = QString::number(address.port ? address.port : 3306);
        theApp.m_targetService.strReserved = address.socket;
        theApp.m_targetService.nKind = mariaDb ? 1 : 0;
        return 1;
    }

    // A host of this machine and nothing more: the one local server that runs is meant.
    theApp.m_arrServices.clear();
    theApp.DiscoverMySqlServices();
    theApp.DiscoverMariaDbServices();
    const QList<MYSQL_SERVICE>& servers = theApp.m_arrServices;
    QList<qsizetype> running[2];  // [0] of the chosen kind, [1] of the other
    for (qsizetype i = 0; i < servers.size(); ++i)
        if (servers[i].bRunning)
            running[(servers[i].nKind == 1) == mariaDb ? 0 : 1].append(i);
    const QList<qsizetype>& candidates = !running[0].isEmpty() ? running[0] : running[1];
    qsizetype chosen = -1;
    if (candidates.size() > 1) {
        QString list;
        for (qsizetype i : candidates) {
            const MYSQL_SERVICE& s = servers[i];
            list += QStringLiteral("\n  %1  (%2, data folder %3)")
                        .arg(s.strReserved.isEmpty() ? QStringLiteral("127.0.0.1:") + s.strPort : s.strReserved,
                             s.nKind ? QStringLiteral("MariaDB") : QStringLiteral("MySQL"), s.strDataFolder);
        }
        m_serverFailure = {QStringLiteral("Error"),
                           QStringLiteral("\nSeveral local servers run on this machine:\n%1\n\nType the one to save into in the "
                                          "host field, as 127.0.0.1:port or as the path of its socket.")
                               .arg(list),
                           QString::fromLatin1(kKnowMoreInstall)};
        LogMessage(QStringLiteral("Several local servers run; none was chosen."));
        return 0;
    }
    if (candidates.size() == 1)
        chosen = candidates.first();
    // None runs: a server unit of this machine, which the save starts.
    for (qsizetype i = 0; i < servers.size() && chosen < 0; ++i)
        if (servers[i].strServiceName.endsWith(QLatin1String(".service")) && (servers[i].nKind == 1) == mariaDb) {
            chosen = i;
            theApp.m_bServiceNotRunning = 1;
        }
    if (chosen >= 0) {
        theApp.m_targetService = servers[chosen];
        if (theApp.m_bServiceNotRunning || WaitForServiceRunning(theApp.m_targetService)) {
            m_strDataDir = theApp.m_targetService.strDataFolder;
            // Through its socket when the user said "localhost" and the server has one.
            const bool socket = address.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                && !theApp.m_targetService.strReserved.isEmpty();
            if (!socket)
                theApp.m_targetService.strReserved.clear();
            m_strTargetHost = socket ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
            LogMessage(QStringLiteral("Target server: %1, port %2").arg(theApp.m_targetService.strServiceName, theApp.m_targetService.strPort));
            return 1;
        }
    }
    m_serverFailure = {QStringLiteral("Error"),
                       mariaDb ? QStringLiteral("\nMariaDB installation not valid.\n\nInstall MariaDB to save repaired database.")
                               : QStringLiteral("\nMySQL installation not valid.\n\nInstall MySQL to save repaired database."),
                       QString::fromLatin1(kKnowMoreInstall)};
    if (chosen >= 0)
        m_serverFailure.text += QStringLiteral("\n\nThe server %1 does not answer.").arg(theApp.m_targetService.strServiceName);
    return 0;
}

bool MySqlRepair::ConnectToServer(const QStringList& drivers)
{
    bool portOk = false;
    const quint16 port = theApp.m_targetService.strPort.toUShort(&portOk);
    const QString host = m_strTargetHost.isEmpty() ? theApp.m_strServerHost : m_strTargetHost;
    // The next driver name is tried only when this one is not installed: any other error (a wrong
    // password, an unknown host) is the server's answer, and its message is the one the user sees.
    for (qsizetype i = 0; i < drivers.size(); ++i) {
        m_strServerConnection = servertext::ConnectionString(drivers[i], host, portOk && port ? port : 3306, theApp.m_strServerUser,
                                                             theApp.m_strServerPassword, theApp.m_targetService.strReserved);
        try {
            OpenServerSession();
            m_nDriverIndex = qint32(i + 1);
            m_serverFailure = {};
            return true;
        } catch (const ComError& e) {
            const QString text = platform::Ado::FormatComErrorText(e);
            const servertext::ConnectionPlace place{host, quint16(portOk && port ? port : 3306), theApp.m_targetService.strReserved,
                                                    theApp.m_strServerUser};
            m_serverFailure = {QStringLiteral("Connection Failed"),
                               servertext::ConnectionFailureText(text, servertext::ConnectionFailureWords(e.NativeError(), e.Description(), place)),
                               QString::fromLatin1(KnowMoreForConnection(text))};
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

bool MySqlRepair::IdentifyTargetServer()
{
    QString version;
    QString comment;
    try {
        const platform::Ado::Recordset answer = RunServerStatement(QByteArray("SELECT VERSION(), @@version_comment"));
        if (answer.RecordCount()) {
            version = answer.Row(0).value(0);
            comment = answer.Row(0).value(1);
        }
    } catch (const ComError& e) {
        LogMessage(QStringLiteral("The server did not say what it is: ") + e.Description());
    }
    const bool answersMariaDb = version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive)
        || comment.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
    theApp.m_targetService.nKind = answersMariaDb ? 1 : 0;
    theApp.m_targetService.strVersionText = version;
    const QString kind = answersMariaDb ? QStringLiteral("MariaDB") : QStringLiteral("MySQL");
    const QString where = !theApp.m_targetService.strReserved.isEmpty()
        ? QStringLiteral("through socket %1").arg(theApp.m_targetService.strReserved)
        : QStringLiteral("at %1, port %2").arg(m_strTargetHost, theApp.m_targetService.strPort);
    m_strServerWrittenInto = QStringLiteral("the %1 server %2 %3").arg(kind, version, where);
    LogMessage(QStringLiteral("Connected to ") + m_strServerWrittenInto);
    if (version.isEmpty() || answersMariaDb == (theApp.m_bTargetMariaDb != 0))
        return true;
    const QString chosen = theApp.m_bTargetMariaDb ? QStringLiteral("MariaDB") : QStringLiteral("MySQL");
    const QString question = QStringLiteral("\nYou chose to save into a %1 server, but %2 answers.\n\nSave into this %3 server all the same?")
                                 .arg(chosen, m_strServerWrittenInto, kind);
    if (!m_fnConfirmServerSave || m_fnConfirmServerSave(QStringLiteral("Other Server Kind"), question))
        return true;
    LogMessage(QStringLiteral("Nothing was saved: the server is %1, not %2.").arg(kind, chosen));
    return false;
}

int MySqlRepair::SaveToServer()
{
    m_serverFailure = {};
    m_strServerWrittenInto.clear();
    m_arrKeptFiles.clear();
    if (theApp.m_strServerHost.isEmpty() || theApp.m_strServerUser.isEmpty()) {
        m_serverFailure = {QStringLiteral("Connection Failed"), QString::fromLatin1(kLoginNotValid), QString()};
        return 0;
    }
    if (!FindTargetServer())
        return 0;
    if (!StartServerService()) {
        m_serverFailure = {QStringLiteral("Connection Failed"),
                           QString::fromLatin1(kLoginNotValid)
                               + QStringLiteral("\n\nUnable to start the server's service %1.").arg(theApp.m_targetService.strServiceName),
                           QString()};
        theApp.m_targetService = {};
        return 0;
    }
    m_strTargetDatabase.clear();
    m_bServerGone = false;
    bool connected = false;
    {
        // The bar pulses while the driver tries the server, which can take seconds; only from a
        // worker, since the pulse waits for the window's thread to take each step.
        ShowProgressThread pulse;
        pulse.m_hWndTarget = m_hWndMain;
        const bool pulsing = m_hWndMain && m_hWndMain->thread() != QThread::currentThread();
        if (pulsing) {
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, 500);
            pulse.m_bRun = 1;
            pulse.start();
        }
        connected = ConnectToServer(platform::Ado::DriverCatalogue::DriverNames());
        pulse.m_bRun = 0;
        if (pulsing)
            pulse.wait();
    }
    if (!connected)
        return 0;
    if (!IdentifyTargetServer()) {
        CloseServerSession();
        return 0;
    }
    theApp.m_bServerConnected = 1;
    platform::SendMessage(m_hWndMain, WM_RECOVERY_COLLECT_SELECTION, 0, 0);
    if (!ConfirmDatabaseNames()) {
        theApp.m_bServerConnected = 0;
        CloseServerSession();
        return 0;
    }
    platform::SendMessage(m_hWndMain, WM_RECOVERY_ENABLE_FIND, 0, 0);
    LoadServerCollations();
    m_pServerGrants.reset();
    m_bServerGrantsTried = false;
    m_arrSavedDefiners.clear();
    m_nSavedWithoutDefiner = 0;
    SaveDatabasesToServer();
    m_arrServerCollations.clear();
    m_mapCollationStandIns.clear();

    // The worker closes the connection; the Stop command only ever cancelled its statement.
    theApp.m_bServerConnected = 0;
    CloseServerSession();
    return 1;
}

bool MySqlRepair::ConfirmDatabaseNames()
{
    for (MySqlInfo* database : std::as_const(m_listSelected))
        database->nPlannedNameNumber = -1;
    QStringList existing;
    bool& folds = m_bServerFoldsCase;
    folds = false;
    m_arrServerDatabases.clear();
    m_bServerDatabasesListed = false;
    m_strServerNameCharset.clear();
    m_mapServerFoldedNames.clear();
    try {
        const platform::Ado::Recordset found = RunServerStatement(QByteArray("SHOW DATABASES"));
        for (qsizetype i = 0; i < found.RecordCount(); ++i)
            existing << found.Row(i).value(0);
        const platform::Ado::Recordset lower = RunServerStatement(QByteArray("SELECT @@lower_case_table_names, @@character_set_system"));
        folds = lower.RecordCount() && lower.Row(0).value(0) != QLatin1String("0");
        m_strServerNameCharset = lower.RecordCount() ? lower.Row(0).value(1) : QString();
    } catch (const ComError& e) {
        // The names are still never written into: the creation finds them taken. What the save
        // creates may not name a database as a table or alias may, since which ones the server
        // has is not known.
        LogMessage(QStringLiteral("The server did not list its databases: ") + e.Description());
        return true;
    }
    m_arrServerDatabases = existing;
    m_bServerDatabasesListed = true;
    QStringList sources;
    for (const MySqlInfo* database : std::as_const(m_listSelected))
        sources << DecodeMySqlFileName(database->strName);
    const QList<servertext::PlannedName> plan = servertext::PlanDatabaseNames(sources, existing, folds);
    QStringList renamed;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        m_listSelected[i]->nPlannedNameNumber = plan[i].number;
        m_listSelected[i]->arrPlannedNamesTaken = plan[i].taken;
    }
    for (qsizetype i = 0; i < plan.size(); ++i)
        if (plan[i].name != sources[i])
            renamed << servertext::WrittenAsText(IdentifierForLog(sources[i]), IdentifierForLog(plan[i].name), plan[i].why);
    if (renamed.isEmpty() || !m_fnConfirmServerSave)
        return true;
    const QString question = QStringLiteral("\nNothing is written into a database the server has already. These are written "
                                            "under new names:\n\n%1\n\nSave under these names? (No returns to the Save "
                                            "dialog, where another server can be chosen.)")
                                 .arg(renamed.join(QLatin1Char('\n')));
    if (m_fnConfirmServerSave(QStringLiteral("Databases Exist"), question))
        return true;
    LogMessage(QStringLiteral("Nothing was saved: the server already has databases of the names saved."));
    return false;
}

void MySqlRepair::CloseServerSession()
{
    {
        std::lock_guard lock(m_connectionLock);
        m_pCommand.reset();
        m_pConnection.reset();
    }
    m_strServerConnection.fill(QLatin1Char('\0'));
    m_strServerConnection.clear();
    m_strTargetDatabase.clear();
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
    // A database the save never begins (a Stop) keeps this mark on every table.
    for (MySqlInfo* database : m_listSelected) {
        database->strSavedAs.clear();
        database->strSavedAsWhy.clear();
        ResetViewTriggerTally(database);
        for (const auto& table : database->listTables) {
            ResetTableOutcome(table.get());
            NoteTableProblem(table.get(), TableOutcome::Failed, QString::fromLatin1(kSaveEndedBefore));
            table->bCreated = 0;
        }
    }
    // Why each database the save does not write is not on the server: its views and triggers are
    // counted and named with that (one never begun was stopped before).
    QHash<const MySqlInfo*, QString> notWritten;
    // Each database's lines in the log follow its heading; a database met again after another's
    // lines is headed again.
    const MySqlInfo* headed = nullptr;
    const auto heading = [&](const MySqlInfo* database) {
        if (headed == database)
            return;
        headed = database;
        LogMessage(QStringLiteral("Database: ") + MySqlNameForLog(database->strName) + NamesakeNote(database));
        LogMessage(kSeparator);
    };
    // Every database is made, with its sequences, before any other table: a table's default may
    // take from a sequence of another database, which the server must hold when the table is made,
    // and which the default can name as this save wrote it only once that database has its name.
    QList<MySqlInfo*> made;
    for (MySqlInfo* database : m_listSelected) {
        if (theApp.m_bStopRequested)
            break;
        if (m_bServerGone) {
            for (const auto& table : database->listTables) {
                ResetTableOutcome(table.get());
                NoteTableProblem(table.get(), TableOutcome::Failed, QString::fromLatin1(kServerGone));
            }
            notWritten.insert(database, QString::fromLatin1(kServerGone));
            continue;
        }
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        // The window handles the step while this thread waits: a Stop taken then comes before the
        // database is made, and the server is left without it.
        if (theApp.m_bStopRequested)
            break;
        for (const auto& table : database->listTables) {
            ResetTableOutcome(table.get());
            table->bCreated = 0;
        }
        m_strCurrentDatabase = database->strName;
        m_pCurrentDatabase = database;
        heading(database);
        if (!CreateDatabaseOnServer(database)) {
            notWritten.insert(database, QStringLiteral("the server refused to create its database"));
            continue;
        }
        made.append(database);
        theApp.m_strStatus = QStringLiteral("Creating the sequences of %1").arg(m_strTargetDatabase);
        m_setCollationSwapsLogged.clear();
        for (const auto& table : database->listTables)
            if (table->bSequence && !theApp.m_bStopRequested)
                CreateTableOnServer(table.get());
    }
    QList<MySqlInfo*> written;
    for (MySqlInfo* database : std::as_const(made)) {
        m_strCurrentDatabase = database->strName;
        m_pCurrentDatabase = database;
        heading(database);
        if (m_strTargetDatabase != database->strSavedAs && !m_bServerGone) {
            m_strTargetDatabase = database->strSavedAs;
            try {
                RunServerStatement((QStringLiteral("USE ") + QuoteIdentifier(m_strTargetDatabase)).toUtf8());
            } catch (const ComError& e) {
                const QString why = QStringLiteral("the server refused to use database %1: %2").arg(m_strTargetDatabase, e.Description());
                LogMessage(QStringLiteral("The tables of database %1 were not created: the server refused to use it: %2")
                               .arg(m_strTargetDatabase, e.Description()));
                for (const auto& table : database->listTables)
                    NoteTableProblem(table.get(), TableOutcome::Failed, why);
                notWritten.insert(database, QStringLiteral("the server refused to use its database"));
                m_strTargetDatabase.clear();
                continue;
            }
        }
        theApp.m_strStatus = QStringLiteral("Creating the tables of %1").arg(m_strTargetDatabase);
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(database->listTables.size()));
        m_setCollationSwapsLogged.clear();
        for (const auto& table : database->listTables) {
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
            // Sequences were made with their database.
            if (!table->bSequence && !theApp.m_bStopRequested && !m_bServerGone)
                CreateTableOnServer(table.get());
        }
        const bool anyCreated = std::any_of(database->listTables.cbegin(), database->listTables.cend(),
                                            [](const auto& table) { return table->bCreated != 0; });
        // The save made this database: one that would stay empty (no table taken, or a Stop before
        // the first) is taken away again.
        if (!anyCreated && !database->listTables.empty() && !m_bServerGone) {
            // A table a Stop kept from being made says so; a refused one said why already.
            for (const auto& table : database->listTables)
                if (theApp.m_bStopRequested && table->nSaveOutcome != TableOutcome::Failed)
                    NoteTableProblem(table.get(), TableOutcome::Failed, QString::fromLatin1(kSaveEndedBefore));
            try {
                RunServerStatement((QStringLiteral("DROP DATABASE ") + QuoteIdentifier(m_strTargetDatabase)).toUtf8());
                LogMessage(QStringLiteral("Database %1 dropped again: none of its tables could be created").arg(m_strTargetDatabase));
                database->strSavedAs.clear();
                database->strSavedAsWhy.clear();
            } catch (const ComError& e) {
                LogMessage(QStringLiteral("Database %1 could not be dropped again: %2").arg(m_strTargetDatabase, e.Description()));
            }
            notWritten.insert(database, theApp.m_bStopRequested ? QStringLiteral("the save ended before any table of its database was made")
                                                                : QStringLiteral("none of the tables of its database could be created"));
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
            m_strCurrentDatabase.clear();
            continue;
        }
        for (const auto& table : database->listTables) {
            if (!theApp.m_bStopRequested) {
                SaveTableRowsToServer(database, table.get());
                continue;
            }
            // Not reached: the log and the result say so, and whether the server holds the table empty.
            const QString why = table->bCreated ? QStringLiteral("the save ended before its rows; the server holds it empty")
                                                : QString::fromLatin1(kSaveEndedBefore);
            NoteTableProblem(table.get(), TableOutcome::Failed, why);
        }
        written.append(database);
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
        m_strCurrentDatabase.clear();
    }
    // The views and triggers of a database the save did not write are counted first, so that a
    // view of another database that reads one of its views is left out for that.
    for (MySqlInfo* database : std::as_const(m_listSelected))
        if (!written.contains(database))
            CountSideObjectsNotMade(database, notWritten.value(database, QString::fromLatin1(kSaveEndedBeforeObject)));
    // Views, triggers and keys once every database has its name on the server (and its rows:
    // no trigger fires for a recovered row).
    theApp.m_strStatus = QStringLiteral("Creating the views, triggers and foreign keys");
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(written.size()));
    CreateSideObjectsOnServer(written);
    m_strCurrentDatabase.clear();
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    theApp.m_bTablesFound = 0;
}

bool MySqlRepair::CreateDatabaseOnServer(MySqlInfo* database)
{
    const QString decoded = DecodeMySqlFileName(database->strName);
    // The database's name on the server: its own, or numbered when the server has one of that
    // name (or keeps the name for itself), from the name planned on. Nothing is written into a
    // database that was there.
    m_strTargetDatabase.clear();
    QString refusal;
    const bool planned = database->nPlannedNameNumber >= 0;
    const int first = planned ? database->nPlannedNameNumber : servertext::IsServersOwnDatabase(decoded) ? 1 : 0;
    QStringList taken = planned ? database->arrPlannedNamesTaken : QStringList();
    database->nPlannedNameNumber = -1;
    for (int n = first; n < first + 10000; ++n) {
        const QString candidate = servertext::NumberedDatabaseName(decoded, n);
        try {
            RunServerStatement((QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(candidate)).toUtf8());
            m_strTargetDatabase = candidate;
            break;
        } catch (const ComError& e) {
            if (e.NativeError() != kErrorDatabaseExists && !e.Description().contains(QLatin1String("database exists"))) {
                refusal = e.Description();
                break;
            }
            servertext::NoteTaken(&taken, candidate);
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
        return false;
    }
    if (m_strTargetDatabase != decoded)
        LogMessage(QStringLiteral("Database %1 saved as %2").arg(decoded, m_strTargetDatabase));
    database->strSavedAs = m_strTargetDatabase;
    database->strSavedAsWhy = servertext::RenameReason(decoded, taken);
    return true;
}

void MySqlRepair::CreateSideObjectsOnServer(const QList<MySqlInfo*>& databases)
{
    if (m_bServerGone) {
        for (MySqlInfo* database : databases)
            CountSideObjectsNotMade(database, QString::fromLatin1(kServerGone));
        return;
    }
    CreateViewsOnServer(databases);
    for (MySqlInfo* database : databases) {
        // Every trigger is counted, those the save did not come to make too.
        const QString why = theApp.m_bStopRequested ? QString::fromLatin1(kSaveEndedBeforeObject)
            : m_bServerGone                         ? QString::fromLatin1(kServerGone)
            : !EnterWrittenDatabase(database)       ? QStringLiteral("the server refused to use its database")
                                                    : QString();
        if (!why.isEmpty()) {
            CountTriggersNotMade(database, CaptureSideStatements([this, database] { WriteTriggerScript(database); }), why);
            continue;
        }
        CreateTriggersOnServer(database);
        AddForeignKeysOnServer(database);
    }
}

void MySqlRepair::CountSideObjectsNotMade(MySqlInfo* database, const QString& why)
{
    // The writers count and name what they leave out for what it is (its text, its table not
    // made); the rest they hand over, and this names it with why.
    m_strCurrentDatabase = database->strName;
    m_strTargetDatabase = DecodeMySqlFileName(database->strName);  // the file of texts left out names it
    for (const SideStatement& s : CaptureSideStatements([this, database] { WriteViewScript(database); })) {
        LogMessage(QStringLiteral("View %1 not created: %2").arg(QuoteIdentifier(s.label), why));
        database->listViewsNotSaved.append({s.label, QStringLiteral("not created: ") + why});
    }
    CountTriggersNotMade(database, CaptureSideStatements([this, database] { WriteTriggerScript(database); }), why);
    // No session is in that database.
    m_strTargetDatabase.clear();
}

void MySqlRepair::CountTriggersNotMade(MySqlInfo* database, const QList<SideStatement>& triggers, const QString& why)
{
    for (const SideStatement& s : triggers) {
        // Named as its header names it, where the header reads.
        const sqllex::Characters characters = CharactersOf(s.charset);
        QString unread;
        const stmtbytes::MaskedText masked = stmtbytes::MaskBackslashStrings(s.sql, characters, s.sqlMode.Lexing(), &unread);
        triggerbody::Trigger trigger;
        triggerbody::Read(masked.text, characters, s.sqlMode.Lexing(), ServerCommentReaders(), &trigger);
        const QString name = trigger.name.isEmpty() ? s.label : stmtbytes::Shown(trigger.name, s.charset);
        ++database->nTriggersNotSaved;
        LogMessage(QStringLiteral("Trigger %1 not created: %2").arg(name, why));
        if (s.table)
            NoteTableProblem(s.table, TableOutcome::Damaged, QStringLiteral("trigger %1 not created: %2").arg(name, why));
        else
            database->listTriggersNotSaved.append({name, QStringLiteral("not created: ") + why});
    }
}

qualifiers::SavedDatabases MySqlRepair::SavedDatabasesFor(const MySqlInfo* database)
{
    qualifiers::SavedDatabases saved;
    for (const MySqlInfo* written : std::as_const(m_listSelected)) {
        if (written->strSavedAs.isEmpty())
            continue;
        if (written == database)
            saved.own = saved.databases.size();
        saved.databases.append({DecodeMySqlFileName(written->strName), written->strSavedAs});
    }
    saved.foldsCase = m_bServerFoldsCase;
    saved.fold = [this](const QString& name) { return ServerFoldedName(name); };
    saved.serverDatabases = m_arrServerDatabases;
    saved.serverDatabasesKnown = m_bServerDatabasesListed;
    return saved;
}

QString MySqlRepair::ServerFoldedName(const QString& name)
{
    bool ascii = true;
    for (QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return name.toLower();
    // A character beyond the server's names (one of four UTF-8 bytes) is in no name it has.
    for (QChar c : name)
        if (c.isSurrogate())
            return QLatin1Char('\0') + name;
    auto known = m_mapServerFoldedNames.constFind(name);
    if (known != m_mapServerFoldedNames.constEnd())
        return *known;
    // Letters beyond ASCII fold as the server's character set of names has them, which Qt's
    // tables do not always agree with (the server folds U+0130 to "i").
    static const QRegularExpression charsetName(QStringLiteral("^[A-Za-z0-9_]+$"));
    const QString charset = charsetName.match(m_strServerNameCharset).hasMatch() ? m_strServerNameCharset : QStringLiteral("utf8");
    QString folded;
    try {
        const platform::Ado::Recordset answer = RunServerStatement(
            QStringLiteral("SELECT LOWER(CONVERT(_utf8mb4 X'%1' USING %2))").arg(QString::fromLatin1(name.toUtf8().toHex()), charset).toUtf8());
        if (answer.RecordCount())
            folded = answer.Row(0).value(0);
    } catch (const ComError& e) {
        LogMessage(QStringLiteral("The server did not say how it folds the name %1: %2").arg(IdentifierForLog(name), e.Description()));
        folded = QString();
    }
    if (folded.isEmpty())
        folded = QString();  // null: not known
    m_mapServerFoldedNames.insert(name, folded);
    return folded;
}

bool MySqlRepair::EnterWrittenDatabase(MySqlInfo* database)
{
    m_strCurrentDatabase = database->strName;
    if (m_strTargetDatabase == database->strSavedAs)
        return true;
    m_strTargetDatabase = database->strSavedAs;
    try {
        RunServerStatement((QStringLiteral("USE ") + QuoteIdentifier(m_strTargetDatabase)).toUtf8());
        return true;
    } catch (const ComError& e) {
        LogMessage(QStringLiteral("The views, triggers and foreign keys of database %1 were not created: the server refused to "
                                  "use it: %2")
                       .arg(IdentifierForLog(m_strTargetDatabase), e.Description()));
        m_strTargetDatabase.clear();
        return false;
    }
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
                LogMessage(QStringLiteral("Table %1 ").arg(MySqlNameForLog(table->strName)) + why);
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
    LogMessage(QStringLiteral("Table %1 not created: %2").arg(MySqlNameForLog(table->strName), refusal));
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

QString MySqlRepair::DefinerNoteOfServer()
{
    // Read through GET DIAGNOSTICS, which leaves the statement's conditions in place: the driver
    // reads no SHOW WARNINGS result of a MySQL 9 server (it loses the session's place in the
    // protocol). The note of a missing definer is the first condition of a CREATE. The variables
    // are typed in the SELECT: one never set has no type the driver reads.
    try {
        RunServerStatement(QByteArray("GET DIAGNOSTICS @lumivault_conditions = NUMBER"), false);
        RunServerStatement(QByteArray("GET DIAGNOSTICS CONDITION 1 @lumivault_code = MYSQL_ERRNO, @lumivault_text = MESSAGE_TEXT"), false);
        const platform::Ado::Recordset note = RunServerStatement(
            QByteArray("SELECT CAST(IFNULL(@lumivault_conditions, 0) AS SIGNED), CAST(IFNULL(@lumivault_code, 0) AS SIGNED), "
                       "CONCAT('', IFNULL(@lumivault_text, ''))"),
            false);
        if (note.RecordCount() && note.Row(0).value(0).toInt() > 0 && note.Row(0).value(1).toInt() == kErrorNoSuchDefiner)
            return note.Row(0).value(2);
    } catch (const ComError&) {
        // The object is made; what the server noted of it is not known (its definer is judged
        // apart, WhyTriggerDefinerFails).
    }
    return {};
}

QString MySqlRepair::RunServerStatementAs(const SideStatement& s, const QByteArray& statement)
{
    // The server notes a trigger's definer with no account of that very host, and makes it all the
    // same; a view's is judged by a read of it.
    const bool definer = s.kind == QLatin1String("trigger");
    // The statement is parsed in the character set and connection collation its client had (the
    // nearest collation the server has where it lacks that one). Its bytes reach the server as
    // they are: the driver passes a statement's bytes on without reading them (the driver's
    // prepared-statement protocol refuses EXECUTE IMMEDIATE, and MySQL prepares no CREATE TRIGGER).
    // A statement of no client's set is UTF-8 text, as the session reads it already.
    const bool ownSet = !s.charset.isEmpty();
    scripttext::ClientSession session{s.charset, s.collation};
    if (!session.collation.isEmpty()) {
        const QString collation = QString::fromLatin1(session.collation);
        const QString nearest = ServerCollationFor(collation, collation.section(QLatin1Char('_'), 0, 0));
        if (nearest != collation) {
            session.collation = nearest.toLatin1();
            NoteTableProblem(s.table, TableOutcome::Damaged,
                             QStringLiteral("%1 %2 made under connection collation %3, the nearest the server has to its own %4")
                                 .arg(s.kind, s.label, nearest, collation));
        }
    }
    // The driver passes no SET NAMES on: the session's own variables are set back.
    const auto restore = [this, ownSet] {
        if (!ownSet)
            return;
        try {
            RunServerStatement(QByteArray("SET character_set_client = utf8mb4, character_set_connection = utf8mb4"));
        } catch (const ComError&) {
            // The next statement meets the same trouble and reports it.
        }
    };
    // A session lost while the statement ran is opened again without the statement's own set,
    // collation and SQL mode: they go again before it does. Where the server had made the object
    // before the loss, it is there: the save writes only into databases it made.
    QString note;
    for (bool again = false;; again = true) {
        try {
            if (again && s.sqlMode.Known())
                RunServerStatement(QStringLiteral("SET SESSION sql_mode=%1").arg(s.sqlMode.Value()).toUtf8());
            if (ownSet)
                RunServerStatement(scripttext::SessionStatement(session, !s.utf8Text.isEmpty()));
            RunServerStatement(statement, false);
            if (definer)
                note = DefinerNoteOfServer();
            break;
        } catch (const ComError& e) {
            if (!again && m_bServerReconnected && !m_bServerGone)
                continue;
            if (again && (e.NativeError() == kErrorTriggerExists || e.NativeError() == kErrorTableExists))
                break;
            restore();
            throw;
        }
    }
    restore();
    return note;
}

QString MySqlRepair::RunSideStatementOnServer(const SideStatement& s, const QString& sql, QString* noDefiner)
{
    QString refusal;
    try {
        const QString note = RunServerStatementAs(s, BytesToRun(s, sql));
        if (noDefiner)
            *noDefiner = note;
        return {};
    } catch (const ComError& e) {
        refusal = e.Description();
        if (m_bServerGone)
            LogMessage(QStringLiteral("%1 %2 not saved: %3").arg(s.kind, s.label, QLatin1String(kLostAsSent)));
        else
            LogMessage(QStringLiteral("The server refused %1 %2: %3").arg(s.kind, s.label, refusal));
    }
    KeepRefusedSideStatement(s, sql);
    return refusal;
}

void MySqlRepair::KeepRefusedSideStatement(const SideStatement& s, const QString& sql)
{
    // Kept as a script holds it: a user who loads the file with the client runs that one
    // statement, which every client reads alike; a statement of a client's bytes under its client's
    // set and connection collation, and a trigger under its own SQL mode.
    const QString head = QStringLiteral("\n") + scripttext::CommentLine(s.kind + QLatin1Char(' ') + s.label)
        + QStringLiteral("USE ") + QuoteIdentifier(m_strTargetDatabase) + QStringLiteral(";");
    QString why;
    QByteArray script;
    if (s.charset.isEmpty()) {
        script = '\n' + sql.toUtf8() + ';';
        if (const QString client = scripttext::WhyClientReadsCommand(script); !client.isEmpty())
            why = QStringLiteral("its text ") + client;
    } else {
        // As UTF-8 text, which the user can read and mend, of the same bytes.
        const QByteArray bytes = stmtbytes::ToBytes(sql, s.charset, &why);
        if (why.isEmpty())
            script = scripttext::ObjectScript(bytes, s.sqlMode, {s.charset, s.collation}, QString(),
                                              theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb, ServerCommentReaders(), &why);
    }
    if (!why.isEmpty()) {
        // Not as a statement: as lines a client reads nothing in.
        KeepLeftOutText(QStringLiteral("%1 %2 refused; it cannot be kept as a statement: %3").arg(s.kind, s.label, why),
                        s.charset.isEmpty() ? sql : stmtbytes::Shown(sql, s.charset), KeptNames::AsWritten);
        return;
    }
    KeepRefusedStatement(head, script + '\n');
}

void MySqlRepair::LeaveOutSideStatement(const SideStatement& s, const QString& name, const QString& why,
                                        const QList<TableInformation*>& tables)
{
    const QString reason = QStringLiteral("%1 %2 not created: %3").arg(s.kind, name, why);
    LogMessage(reason.left(1).toUpper() + reason.mid(1));
    KeepLeftOutText(reason, s.charset.isEmpty() ? s.sql : stmtbytes::Shown(s.sql, s.charset), KeptNames::AsInFolder);
    for (TableInformation* table : tables)
        if (table)
            NoteTableProblem(table, TableOutcome::Damaged, reason);
}

void MySqlRepair::KeepLeftOutText(const QString& reason, const QString& sql, KeptNames names)
{
    // Kept for the user to read and mend, as comment lines: loading the file runs none of it.
    QString text = QStringLiteral("\n") + scripttext::CommentLine(reason)
        + scripttext::CommentLine(names == KeptNames::AsWritten
                                      ? QStringLiteral("Its text, naming the databases as this save wrote them:")
                                      : QStringLiteral("Its text as the data folder holds it, naming the databases as the folder "
                                                       "did, not as this save wrote them:"));
    for (const QString& line : sql.split(QLatin1Char('\n')))
        text += scripttext::CommentLine(line);
    KeepRefusedStatement(text);
}

QString MySqlRepair::KeptFileDatabase()
{
    return theApp.m_nSaveTarget == kSaveServer ? m_strTargetDatabase : ScriptSqlDatabaseName(m_strCurrentDatabase);
}

void MySqlRepair::KeepRefusedStatement(const QString& text, const QByteArray& bytes)
{
    // Kept for the user in the program's own output folder, never in the server's data folder.
    if (theApp.m_strDestFolder.isEmpty())
        return;
    const QString database = OutputFolderName(m_strCurrentDatabase);
    const QString folder = QDir(theApp.m_strDestFolder).filePath(database);
    QFile file(QDir(folder).filePath(platform::SafeFileName(database + QStringLiteral("_refused.sql"))));
    if (!QDir().mkpath(folder) || !file.open(QIODevice::Append)) {
        LogMessage(QStringLiteral("Cannot write file %1").arg(file.fileName()));
        return;
    }
    if (file.size() == 0) {
        // What the file's statements mean depends on the names the save gave the databases.
        const QString written = KeptFileDatabase();
        QStringList renamed;
        for (const MySqlInfo* saved : std::as_const(m_listSelected)) {
            const QString source = DecodeMySqlFileName(saved->strName);
            const QString as = theApp.m_nSaveTarget == kSaveServer ? saved->strSavedAs : ScriptSqlDatabaseName(saved->strName);
            if (!as.isEmpty() && as != source)
                renamed << QStringLiteral("%1 as %2").arg(QuoteIdentifier(IdentifierForLog(source)), QuoteIdentifier(IdentifierForLog(as)));
        }
        const QString where = theApp.m_nSaveTarget != kSaveServer ? QStringLiteral("the scripts of this save")
            : m_strServerWrittenInto.isEmpty()                       ? QStringLiteral("the save into a server")
                                                                      : QStringLiteral("the save into ") + m_strServerWrittenInto;
        file.write((scripttext::OpeningLines(written) + QLatin1Char('\n')
                    + scripttext::CommentLine(QStringLiteral("What %1 did not create in database %2, kept to be read and mended.")
                                                  .arg(where, QuoteIdentifier(IdentifierForLog(written))))
                    + scripttext::CommentLine(renamed.isEmpty()
                                                  ? QStringLiteral("This save wrote every database under its own name.")
                                                  : QStringLiteral("This save wrote the data folder's databases %1; every "
                                                                   "statement here names them so, and each text kept as "
                                                                   "comment lines says how it names them.")
                                                        .arg(renamed.join(QStringLiteral(", ")))))
                       .toUtf8());
        if (!m_arrKeptFiles.contains(file.fileName())) {
            m_arrKeptFiles.append(file.fileName());
            LogMessage(QStringLiteral("What was not created in database %1 is kept in %2")
                           .arg(QuoteIdentifier(IdentifierForLog(written)), QDir::toNativeSeparators(file.fileName())));
        }
    }
    file.write(text.toUtf8() + bytes);
}

QList<MySqlRepair::SideStatement> MySqlRepair::CaptureSideStatements(const std::function<void()>& write)
{
    QList<SideStatement> statements;
    m_pSideStatements = &statements;
    write();
    m_pSideStatements = nullptr;
    return statements;
}

QString MySqlRepair::AsSourceRan(const QString& statement, const sqllex::Characters& characters, sqllex::Mode mode, QString* why) const
{
    why->clear();
    if (sqllex::ExecutableOpenings(statement) == 0)
        return statement;
    // Written so, the server reads no executable comment, and the names of the statement are judged
    // as it reads them.
    const QString resolved = sqllex::WithCommentsAsRun(statement, characters, mode, SourceCommentServer(), why);
    if (why->isEmpty())
        *why = sqllex::WhyCommentsRunOtherwise(statement, resolved, characters, mode, ServerCommentReaders());
    return why->isEmpty() ? resolved : QString();
}

void MySqlRepair::CreateViewsOnServer(const QList<MySqlInfo*>& databases)
{
    struct Pending {
        MySqlInfo* database;
        SideStatement s;
        QString sql;
    };
    QList<Pending> pending;
    for (MySqlInfo* database : databases) {
        m_strCurrentDatabase = database->strName;
        m_strTargetDatabase = database->strSavedAs;  // the file of refused statements names it
        const qualifiers::SavedDatabases saved = SavedDatabasesFor(database);
        for (const SideStatement& s : CaptureSideStatements([this, database] { WriteViewScript(database); })) {
            QString ranWhy;
            const QString ran = AsSourceRan(s.sql, CharactersOf(s.charset), {}, &ranWhy);
            QString unnamed;
            const qualifiers::Rewritten rewritten = qualifiers::AsWritten(ran, CharactersOf(s.charset), InClientText(saved, s.charset, &unnamed));
            QString why = !ranWhy.isEmpty() ? QStringLiteral("its text ") + ranWhy
                : unnamed.isEmpty()         ? rewritten.why
                                            : QStringLiteral("its text ") + unnamed;
            if (why.isEmpty() && !s.charset.isEmpty())
                stmtbytes::ToBytes(rewritten.text, s.charset, &why);
            // The new database names must leave the statement one statement.
            if (const QString split = sqllex::WhyNotOneExpression(rewritten.text, CharactersOf(s.charset)); why.isEmpty() && !split.isEmpty())
                why = QStringLiteral("under the databases' written names its text ") + split;
            SideStatement sent = s;
            if (why.isEmpty())
                why = ViewFormForServer(rewritten.text, &sent);
            if (why.isEmpty()) {
                pending.append({database, sent, rewritten.text});
                continue;
            }
            // A view not made is named among the views, not on the tables it reads.
            LeaveOutSideStatement(s, QuoteIdentifier(s.label), why, {});
            database->listViewsNotSaved.append({s.label, QStringLiteral("not created: ") + why});
        }
    }
    m_strTargetDatabase.clear();
    // A view another database's view reads is made in a later round; a round that makes none ends
    // the tries, and what is left is refused as the server says.
    for (bool made = true; made && !pending.isEmpty();) {
        made = false;
        for (auto it = pending.begin(); it != pending.end() && !m_bServerGone;) {
            if (!EnterWrittenDatabase(it->database)) {
                it->database->listViewsNotSaved.append({it->s.label, QStringLiteral("not created: the server refused to use its database")});
                it = pending.erase(it);
                continue;
            }
            try {
                RunServerStatementAs(it->s, BytesToRun(it->s, it->sql));
                made = true;
                CountViewMade(it->database, it->s);
                it = pending.erase(it);
                continue;
            } catch (const ComError& e) {
                if (e.NativeError() == kErrorNoSuchTable) {
                    ++it;
                    continue;
                }
            }
            if (m_bServerGone) {
                LogMessage(QStringLiteral("View %1 not saved: %2").arg(QuoteIdentifier(it->s.label), QLatin1String(kLostAsSent)));
                KeepRefusedSideStatement(it->s, it->sql);
                it->database->listViewsNotSaved.append({it->s.label, QStringLiteral("not saved: ") + QLatin1String(kLostAsSent)});
            } else {
                RunViewOnServer(it->database, it->s, it->sql);
            }
            it = pending.erase(it);
        }
    }
    for (const Pending& p : std::as_const(pending)) {
        if (!m_bServerGone && EnterWrittenDatabase(p.database))
            RunViewOnServer(p.database, p.s, p.sql);
        else
            p.database->listViewsNotSaved.append({p.s.label, m_bServerGone ? QStringLiteral("not created: ") + QLatin1String(kServerGone)
                                                                          : QStringLiteral("not created: the server refused to use its database")});
    }
}

QString MySqlRepair::ViewFormForServer(const QString& sql, SideStatement* s)
{
    // A view into MySQL 8.0 or later, from a folder of any kind: a MariaDB server reads every set's
    // bytes back as sent. A MySQL folder's own such view is one its server kept with the backslash
    // byte of each such character doubled, which is what its text holds; sent as those bytes, it
    // would be kept with that byte doubled once more, and read otherwise than on its own server.
    s->utf8Text.clear();
    if (s->charset.isEmpty() || TargetModeServer() != sqllex::ModeServer::MySql8)
        return {};
    QString unused;
    const QByteArray bytes = stmtbytes::ToBytes(sql, s->charset, &unused);
    const QString otherwise = stmtbytes::WhyMySqlReadsViewOtherwise(bytes, s->charset);
    if (otherwise.isEmpty())
        return {};
    QString why;
    s->utf8Text = stmtbytes::Utf8Statement(bytes, s->charset, s->collation, sqllex::Mode(), SourceModeServer() == sqllex::ModeServer::MariaDb,
                                           ServerCommentReaders(), &why);
    if (why.isEmpty())
        return {};
    return QStringLiteral("MySQL 8.0 and later %1; and as UTF-8 text, which they keep as sent, its text %2").arg(otherwise, why);
}

void MySqlRepair::CountViewMade(MySqlInfo* database, const SideStatement& s)
{
    ++database->nViewsSaved;
    NoteSavedDefiner(s.definer);
    const QString fails = WhyMadeViewFails(s);
    if (!fails.isEmpty())
        database->listViewsWarned.append({s.label, fails});
}

void MySqlRepair::RunViewOnServer(MySqlInfo* database, const SideStatement& s, const QString& sql)
{
    const QString refusal = RunSideStatementOnServer(s, sql);
    if (refusal.isEmpty())
        CountViewMade(database, s);
    else
        database->listViewsNotSaved.append({s.label, QStringLiteral("not created: the server refused it: ") + refusal});
}

void MySqlRepair::CreateTriggersOnServer(MySqlInfo* database)
{
    const qualifiers::SavedDatabases saved = SavedDatabasesFor(database);
    const QList<SideStatement> statements = CaptureSideStatements([this, database] { WriteTriggerScript(database); });
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (theApp.m_bStopRequested || m_bServerGone) {
            CountTriggersNotMade(database, statements.mid(i),
                                 QString::fromLatin1(theApp.m_bStopRequested ? kSaveEndedBeforeObject : kServerGone));
            break;
        }
        const SideStatement& captured = statements[i];
        // A trigger's body is parsed under the SQL mode it was made with, as the target sets that
        // mode (a mode it lacks that changes nothing a trigger does left out of it); one under a
        // mode the target lacks is not made. The session's mode comes back after.
        SideStatement s = captured;
        QString modeLacking;
        s.sqlMode = captured.sqlMode.On(SourceModeServer(), TargetModeServer(), &modeLacking);
        sqllex::Mode mode = captured.sqlMode.Lexing();
        QString modeRefusal;
        if (s.sqlMode.Known()) {
            try {
                RunServerStatement(QStringLiteral("SET SESSION sql_mode=%1").arg(s.sqlMode.Value()).toUtf8());
            } catch (const ComError& e) {
                modeRefusal = e.Description();
                LogMessage(QStringLiteral("The server refused the SQL mode of trigger %1: %2").arg(s.label, modeRefusal));
                mode = sqllex::Mode();
            }
        }
        QString ranWhy;
        const QString ran = AsSourceRan(s.sql, CharactersOf(s.charset), mode, &ranWhy);
        // The statement is judged again as the session reads it, under the databases' written names.
        QString unnamed;
        const qualifiers::Rewritten rewritten
            = qualifiers::AsWritten(ranWhy.isEmpty() ? ran : s.sql, CharactersOf(s.charset), InClientText(saved, s.charset, &unnamed), mode,
                                    qualifiers::TextKind::Trigger);
        const QString& sql = rewritten.text;
        triggerbody::Trigger trigger;
        // Strings a backslash would end elsewhere are read through stand-ins: the session reads
        // them in the trigger's mode, which the server took.
        const sqllex::Characters characters = CharactersOf(s.charset);
        QString whyStrings;
        const stmtbytes::MaskedText masked =
            stmtbytes::MaskBackslashStrings(rewritten.why.isEmpty() ? sql : s.sql, characters, mode, &whyStrings);
        QString why = whyStrings.isEmpty() ? triggerbody::Read(masked.text, characters, mode, ServerCommentReaders(), &trigger)
                                           : QStringLiteral("its text ") + whyStrings;
        if (why.isEmpty() && trigger.textAfterBody)
            why = QStringLiteral("its body does not end the statement");
        const QString name = trigger.name.isEmpty() ? s.label : stmtbytes::Shown(trigger.name, s.charset);
        if (why.isEmpty() && rewritten.why.isEmpty() && unnamed.isEmpty())
            stmtbytes::ToBytes(sql, s.charset, &unnamed);
        // MySQL 8.0 and later refuse, with no word of why, a trigger whose text between its tokens is
        // not UTF-8 of characters up to U+FFFF.
        QString notOnMySql;
        if (why.isEmpty() && unnamed.isEmpty() && TargetModeServer() == sqllex::ModeServer::MySql8) {
            const QByteArray charset = s.charset.isEmpty() ? QByteArray("utf8mb4") : s.charset;
            QString unwritten;
            const QByteArray bytes = s.charset.isEmpty() ? sql.toUtf8() : stmtbytes::ToBytes(sql, s.charset, &unwritten);
            if (unwritten.isEmpty())
                notOnMySql = stmtbytes::WhyMySqlCannotMakeTrigger(bytes, charset, mode, SourceCommentServer(), false);
        }
        QString nulWhy;
        const QString sent = servertext::WithNulsEscaped(sql, characters, mode, &nulWhy);
        // Made under any other mode, it would compute otherwise.
        if (!modeLacking.isEmpty() || !modeRefusal.isEmpty()) {
            ++database->nTriggersNotSaved;
            LeaveOutSideStatement(s, name,
                                  !modeLacking.isEmpty() ? modeLacking
                                                         : QStringLiteral("the server refused its SQL mode %1 (%2)").arg(s.sqlMode.Value(), modeRefusal),
                                  {s.table});
        } else if (!ranWhy.isEmpty()) {
            ++database->nTriggersNotSaved;
            LeaveOutSideStatement(s, name, QStringLiteral("its text ") + stmtbytes::Shown(ranWhy, s.charset), {s.table});
        } else if (!rewritten.why.isEmpty() || !unnamed.isEmpty()) {
            ++database->nTriggersNotSaved;
            LeaveOutSideStatement(s, name, rewritten.why.isEmpty() ? QStringLiteral("its text ") + unnamed : rewritten.why, {s.table});
        } else if (!notOnMySql.isEmpty()) {
            // The server would refuse it with no word of why.
            ++database->nTriggersNotSaved;
            LeaveOutSideStatement(s, name, QStringLiteral("MySQL 8.0 and later cannot make it: ") + notOnMySql, {s.table});
        } else if (!nulWhy.isEmpty()) {
            ++database->nTriggersNotSaved;
            LeaveOutSideStatement(s, name, QStringLiteral("its text ") + nulWhy, {s.table});
        } else if (!why.isEmpty()) {
            // Read as it was written, the body failed only under the session's reading: the
            // databases' written names.
            const QString cause = QStringLiteral("under the database's new name %1").arg(why);
            ++database->nTriggersNotSaved;
            ReportTableDamage(s.table, TableOutcome::Damaged, QStringLiteral("trigger %1 left out: %2").arg(name, cause),
                              QStringLiteral("Trigger of %1 left out: %2").arg(s.label, cause));
        } else {
            QString note;
            const QString refusal = RunSideStatementOnServer(s, sent, &note);
            ++(refusal.isEmpty() ? database->nTriggersSaved : database->nTriggersNotSaved);
            bool doubt = false;
            const QString definerFails = refusal.isEmpty() ? WhyTriggerDefinerFails(database, s, trigger, note, &doubt) : QString();
            if (!definerFails.isEmpty()) {
                // Made as the folder names its definer, whom peers and callers rely on; but every
                // change of its table's rows that fires it now fails (or may).
                const QString fails = (trigger.event == QLatin1String("INSERT") ? QStringLiteral("inserts into it")
                                       : trigger.event == QLatin1String("UPDATE") ? QStringLiteral("updates of it")
                                                                                  : QStringLiteral("deletes from it"))
                    + (doubt ? QStringLiteral(" may fail") : QStringLiteral(" will fail"));
                const QString definer = TriggerDefinerShown(trigger, s.charset);
                ReportTableDamage(s.table, TableOutcome::Damaged,
                                  QStringLiteral("trigger %1 runs as %2, %3: %4").arg(name, definer, definerFails, fails),
                                  QStringLiteral("Trigger %1 of %2 runs as %3, %4: %5").arg(name, s.label, definer, definerFails, fails)
                                      + (note.isEmpty() ? QString() : QStringLiteral(" (the server: %1)").arg(note)));
            }
            if (refusal.isEmpty())
                NoteSavedDefiner(TriggerDefinerShown(trigger, s.charset));
            if (!refusal.isEmpty())
                NoteTableProblem(s.table, TableOutcome::Damaged,
                                 m_bServerGone ? QStringLiteral("trigger %1 not saved: %2").arg(name, QLatin1String(kLostAsSent))
                                               : QStringLiteral("trigger %1 not created: the server refused it: %2").arg(name, refusal));
        }
        if (s.sqlMode.Known()) {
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
    const qualifiers::SavedDatabases saved = SavedDatabasesFor(database);
    const QList<SideStatement> statements = CaptureSideStatements([this, database] { WriteForeignKeyScript(database); });
    for (const SideStatement& s : statements) {
        if (theApp.m_bStopRequested)
            break;
        const qualifiers::Rewritten rewritten = qualifiers::AsWritten(s.sql, CharactersOf(s.charset), saved);
        if (!rewritten.why.isEmpty()) {
            LeaveOutSideStatement(s, QuoteIdentifier(s.label), rewritten.why, {s.table});
            continue;
        }
        const QString refusal = RunSideStatementOnServer(s, rewritten.text);
        if (!refusal.isEmpty())
            NoteTableProblem(s.table, TableOutcome::Damaged,
                             QStringLiteral("foreign key %1 not added: the server refused it: %2").arg(QuoteIdentifier(s.label), refusal));
    }
}
