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

std::optional<MYSQL_SERVICE> CLumivaultApp::FindServerUsingFolder(const QString& folder) const
{
    for (const MYSQL_SERVICE& service : m_arrServices)
        if (service.bRunning && platform::FolderIsWithin(folder, service.strDataFolder))
            return service;
    return std::nullopt;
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
