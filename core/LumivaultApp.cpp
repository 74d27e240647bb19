#include "core/LumivaultApp.h"

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The product folder of a Windows service's option-file path: "MySQL Server 5.7" of
// "...\MySQL\MySQL Server 5.7\my.ini", the text after the kind's name up to the next "\".
QString ProductFolder(const QString& optionFile, const QString& kindName)
{
    const qsizetype at = optionFile.indexOf(kindName);
    if (at < 0)
        return {};
    return optionFile.mid(at + kindName.size() + 1).section(QLatin1Char('\\'), 0, 0);
}

void AppendServers(QList<MYSQL_SERVICE>& list, bool mariaDb)
{
    for (const platform::LocalServer& found : platform::Services::Discover()) {
        if (found.mariaDb != mariaDb)
            continue;
        MYSQL_SERVICE service;
        service.strCommandLine = found.commandLine;
        service.strServiceName = found.name;
        service.strOptionFile = found.optionFile;
        service.strPort = found.port;
        service.strDataFolder = found.dataFolder;
        if (!found.dataFolder.isEmpty())
            service.strIbdataPath = QDir(found.dataFolder).filePath(QStringLiteral("ibdata1"));
        service.strVersionText = found.optionFile.contains(QLatin1Char('\\'))
            ? ProductFolder(found.optionFile, mariaDb ? QStringLiteral("MariaDB") : QStringLiteral("MySQL"))
            : platform::DataFolderVersion(found.dataFolder);
        service.strReserved = found.socket;
        service.nKind = mariaDb ? 1 : 0;
        service.bRunning = found.running ? 1 : 0;
        service.nProcessId = found.pid;
        // Known once, here: the check that guards the server's folder asks at every file opened.
        const platform::FileIdentity identity = found.dataFolderIdentity.Known() || !found.running
            ? found.dataFolderIdentity
            : platform::IdentityOf(found.dataFolder);
        service.nFolderDevice = identity.device;
        service.nFolderInode = identity.inode;
        list.append(service);
    }
}

} // namespace

int CLumivaultApp::DiscoverMySqlServices()
{
    m_arrServices.clear();
    AppendServers(m_arrServices, false);
    m_bLocalServerFound = m_arrServices.isEmpty() ? 0 : 1;
    return m_bLocalServerFound;
}

int CLumivaultApp::DiscoverMariaDbServices()
{
    AppendServers(m_arrServices, true);
    m_bLocalServerFound = m_arrServices.isEmpty() ? 0 : 1;
    return m_bLocalServerFound;
}

void CLumivaultApp::ReadInstalledDataLocations()
{
    const QString installer = QStringLiteral("SOFTWARE\\Wow6432Node\\MySQL AB");
    for (const QString& product : platform::Registry::SubKeys(platform::Hive::LocalMachine, installer)) {
        for (MYSQL_SERVICE& service : m_arrServices) {
            if (!service.strDataFolder.isEmpty() || service.strVersionText.isEmpty() || product != service.strVersionText)
                continue;
            const QString key = installer + QLatin1Char('\\') + product;
            QString location = platform::Registry::QueryString(platform::Hive::LocalMachine, key, QStringLiteral("DataLocation")).value_or(QString());
            if (location.isEmpty())
                location = platform::Registry::QueryString(platform::Hive::LocalMachine, key, QStringLiteral("Location")).value_or(QString());
            service.strDataFolder = location;
            if (!location.isEmpty())
                service.strIbdataPath = QDir(location).filePath(QStringLiteral("ibdata1"));
        }
    }
}

QString ServerNamed(const MYSQL_SERVICE& server)
{
    QString text = QStringLiteral("the %1 server").arg(server.nKind ? QStringLiteral("MariaDB") : QStringLiteral("MySQL"));
    text += server.nProcessId ? QStringLiteral(" with process id %1").arg(server.nProcessId) : QLatin1Char(' ') + server.strServiceName;
    QStringList where;
    if (!server.strPort.isEmpty())
        where << QStringLiteral("port ") + server.strPort;
    if (!server.strReserved.isEmpty())
        where << QStringLiteral("socket ") + server.strReserved;
    return where.isEmpty() ? text : text + QStringLiteral(" (") + where.join(QStringLiteral(", ")) + QLatin1Char(')');
}

std::optional<MYSQL_SERVICE> CLumivaultApp::FindServerUsingFolder(const QString& folder, QString* where, QString* sameFile) const
{
    QList<const MYSQL_SERVICE*> running;
    QList<platform::FileIdentity> identities;
    for (const MYSQL_SERVICE& service : m_arrServices) {
        if (!service.bRunning)
            continue;
        // The identity the process itself saw is the folder, whatever its name names here: a
        // server in a container of its own names a folder by its path in there.
        platform::FileIdentity identity{service.nFolderDevice, service.nFolderInode};
        if (!identity.Known() && platform::IsFolder(service.strDataFolder))
            identity = platform::IdentityOf(service.strDataFolder);
        if (!identity.Known())
            continue;
        running << &service;
        identities << identity;
    }
    QString here;
    qsizetype found = platform::FirstContainer(folder, identities, &here);
    // A file that lies elsewhere may still be one of a server's files under another name.
    const platform::FileIdentity linked =
        found < 0 && !running.isEmpty() ? platform::IdentityOfLinkedFile(folder) : platform::FileIdentity();
    for (qsizetype i = 0; linked.Known() && found < 0 && i < running.size(); ++i) {
        // The folder as the process itself has it, in whatever mount namespace it runs.
        const MYSQL_SERVICE& service = *running[i];
        const QString own = QDir::cleanPath(service.strDataFolder);
        const QString root = platform::IdentityOf(own) == identities[i] ? QDir(own).canonicalPath()
                                                                         : QStringLiteral("/proc/%1/cwd").arg(service.nProcessId);
        const QHash<platform::FileIdentity, QString> files = platform::LinkedFilesBelow(root);
        if (const auto file = files.constFind(linked); file != files.constEnd()) {
            found = i;
            here = root;
            if (sameFile)
                *sameFile = root + QLatin1Char('/') + *file;
        }
    }
    if (found < 0)
        return std::nullopt;
    const MYSQL_SERVICE& service = *running[found];
    if (where) {
        *where = here;
        const QString named = QDir::cleanPath(service.strDataFolder);
        if (!service.strDataFolder.isEmpty() && named != here && platform::IdentityOf(named) != identities[found])
            *where += QStringLiteral(" (%1 as its own mount namespace names it)").arg(named);
    }
    return service;
}

QString CLumivaultApp::FolderInUseText(const QString& path) const
{
    QString where;
    QString sameFile;
    const std::optional<MYSQL_SERVICE> server = FindServerUsingFolder(path, &where, &sameFile);
    if (!server)
        return {};
    const QString used = QStringLiteral("used by %1, which runs from %2").arg(ServerNamed(*server), where);
    return sameFile.isEmpty() ? used : QStringLiteral("another name of %1, %2").arg(sameFile, used);
}

void CLumivaultApp::ReadProductSettings()
{
    for (const char* name : platform::kStartupSettings)
        m_productSettings.insert(QString::fromLatin1(name), platform::ProductSettings::Value(name));
}

DatabaseEntry* CLumivaultApp::AddDatabaseEntry()
{
    auto entry = std::make_unique<DatabaseEntry>();
    DatabaseEntry* raw = entry.get();
    if (!m_pFirstDatabaseEntry)
        m_pFirstDatabaseEntry = std::move(entry);
    else
        m_pLastDatabaseEntry->pNext = std::move(entry);
    m_pLastDatabaseEntry = raw;
    return raw;
}

void CLumivaultApp::FreeDatabaseEntries()
{
    std::unique_ptr<DatabaseEntry> head = std::move(m_pFirstDatabaseEntry);
    while (head)
        head = std::move(head->pNext);
    m_pLastDatabaseEntry = nullptr;
    m_pDatabaseEntryCursor = nullptr;
}
