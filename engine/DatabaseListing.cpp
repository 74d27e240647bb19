#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"

namespace {

// Folders of the data folder that hold no user database: the server's own schemas, and the
// server's working folders ("#innodb_temp", "#innodb_redo", ...) and the file system's. A folder
// named "#mysql50#..." is a database a server lists (as `#mysql50##mysql50#...`), not one of its
// working folders.
bool IsSystemFolder(const QString& name)
{
    static const QStringList kSystemFolders = {QStringLiteral("mysql"), QStringLiteral("performance_schema"),
                                               QStringLiteral("sys"), QStringLiteral("lost+found")};
    return (name.startsWith(QLatin1Char('#')) && !name.startsWith(QLatin1String("#mysql50#"))) || kSystemFolders.contains(name);
}

QString LastComponent(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

void MySqlRepair::ListDatabaseFolders()
{
    if (theApp.m_bFolderMode && m_diskObject.IsFolderPresent(theApp.m_strDataFolder)) {
        DatabaseEntry* entry = theApp.AddDatabaseEntry();
        entry->strName = theApp.m_strDataFolder;
        // A folder that cannot be searched is passed over and the walk goes on; a database folder
        // among them is still listed, and the definition reader names it when it is chosen.
        m_diskObject.CollectSubFolders(theApp.m_strDataFolder, entry->arrFolders);
        entry->arrFolders.removeIf([](const QString& path) { return IsSystemFolder(LastComponent(path)); });
    }

    m_bDatabasesFound = 0;
    for (DatabaseEntry* e = theApp.m_pFirstDatabaseEntry.get(); e; e = e->pNext.get()) {
        if (!e->arrFolders.isEmpty()) {
            m_bDatabasesFound = 1;
            break;
        }
    }
}

QString MySqlRepair::NamesakeNote(const MySqlInfo* database)
{
    if (!database || database->strFolder.isEmpty())
        return {};
    if (m_nNameCountsOf != m_listDatabases.size()) {
        m_mapDatabaseNameCounts.clear();
        for (const auto& d : m_listDatabases)
            ++m_mapDatabaseNameCounts[d->strName];
        m_nNameCountsOf = m_listDatabases.size();
    }
    return m_mapDatabaseNameCounts.value(database->strName) > 1 ? QStringLiteral(" (the folder %1)").arg(database->strFolder)
                                                                : QString();
}
