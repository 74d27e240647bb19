#include "core/LumivaultApp.h"

#include "platform/HeldFiles.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <utility>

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
        service.arrOtherFolders = found.otherFolders;
        for (platform::ServerFolder& folder : service.arrOtherFolders) {
            if (folder.identity.Known() || !found.running)
                continue;
            // Not seen through the process: its names are taken as this side's.
            if (!QDir::isAbsolutePath(folder.named) && !found.dataFolder.isEmpty())
                folder.named = QDir::cleanPath(found.dataFolder + QLatin1Char('/') + folder.named);
            folder.here = folder.named;
            folder.identity = platform::IdentityOf(folder.named);
        }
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

namespace {

// A running server's file or folder, known by its identity.
struct GuardedEntry {
    qsizetype server = 0;     // in RunningServerFiles::servers
    QString here;             // a path that leads to it from here
    bool ownFolder = false;   // its data folder or another folder it keeps files in itself
    // Known only by what the process held when it was looked at: the file it held, or the folder of
    // such files (or the folder it worked in) that this entry lies in. Unknown for a server's folders.
    platform::FileIdentity held;
};

struct RunningServer {
    MYSQL_SERVICE service;
    platform::FileIdentity dataFolder;  // as the process itself sees it
    QString dataFolderHere;             // a path that leads to it from here
    // Not a server the discovery found: a process known only by the files it holds (a server under
    // a name of its own, a program writing a server's files), named by its command name.
    QString processName;
};

// A folder a running server keeps files in itself: its data folder or one its options name.
struct OwnFolder {
    qsizetype server;
    platform::FileIdentity identity;
    QString here;  // a path that leads to it from here, when one does
    QString root;  // the server's root folder from here, when it has one of its own
    bool held = false;  // known only by the files the process held when it was looked at
};

// What the running servers hold, worked out once a job: their own folders and the folders in them
// and what their links lead to, by identity, so that each reading judges what it opened with no
// look at them. Their files are looked at only for a file opened that has other names.
struct RunningServerFiles {
    QList<RunningServer> servers;
    QList<OwnFolder> folders;
    QHash<platform::FileIdentity, GuardedEntry> entries;
    qsizetype unseen = 0;  // processes whose files could not be looked at
    // No folder is guarded, only files processes hold: what was opened is one of them by identity.
    bool heldFilesOnly = false;
};

// A running server's file or folder that a reading reached.
struct ServerUse {
    const RunningServer* server = nullptr;
    QString where;       // its data folder from here (and how its own mount namespace names it)
    QString realPath;    // where what was opened lies now
    QString serverPath;  // the server's entry from here: realPath, or another name of it
    bool inOwnFolder = false;  // realPath lies in one of the server's own folders
};

// What tells one list of running servers from another, as the job's memory of their files is kept.
QString RunningServersKey(const QList<MYSQL_SERVICE>& services)
{
    size_t seed = 0;
    for (const MYSQL_SERVICE& s : services) {
        if (!s.bRunning)
            continue;
        seed = qHashMulti(seed, s.nProcessId, s.nFolderDevice, s.nFolderInode, s.strDataFolder);
        for (const platform::ServerFolder& folder : s.arrOtherFolders)
            seed = qHashMulti(seed, folder.identity, folder.here);
    }
    return QStringLiteral("running server files %1").arg(seed);
}

// A path that leads from here to the folder a server's process sees as identity: the name the
// server gives it when that leads there on this side, else through the process's own tree.
QString PathHere(const QString& named, const platform::FileIdentity& identity, const QString& throughProcess)
{
    const QString own = QDir::cleanPath(named);
    if (!named.isEmpty() && platform::IdentityOf(own) == identity)
        return QDir(own).canonicalPath();
    return throughProcess;
}

// The processes that hold files open for writing or mapped shared, known by those files whatever
// their options or names say: each such file is theirs, and a process that holds a server's data files
// keeps the folders of those files (and, as a server does, works in its data folder) as a server's.
void AddHeldFiles(RunningServerFiles& out, const platform::FileIdentity& ourRoot, const platform::HeldFiles* held)
{
    out.unseen = held->unseen.size();
    QSet<platform::FileIdentity> own;
    for (const OwnFolder& folder : std::as_const(out.folders))
        own.insert(folder.identity);
    for (const platform::HeldByProcess& process : held->processes) {
        QSet<QString> looked;  // the folders of its files looked at
        qsizetype index = -1;
        for (qsizetype i = 0; i < out.servers.size() && index < 0; ++i)
            if (out.servers[i].service.nProcessId == process.pid)
                index = i;
        const platform::FileIdentity rootIdentity = platform::IdentityOf(process.rootHere);
        const QString root = rootIdentity.Known() && rootIdentity != ourRoot ? process.rootHere : QString();
        if (index < 0) {
            RunningServer server;
            server.service.bRunning = 1;
            server.service.nProcessId = process.pid;
            server.service.strServiceName = process.name;
            server.service.strDataFolder = process.workingFolder;
            server.dataFolder = platform::IdentityOf(process.workingFolderHere);
            server.dataFolderHere = PathHere(process.workingFolder, server.dataFolder, process.workingFolderHere);
            server.processName = process.name.isEmpty() ? QStringLiteral("?") : process.name;
            index = out.servers.size();
            out.servers.append(server);
            if (process.holdsServerData && server.dataFolder.Known() && platform::LooksLikeDataFolder(server.dataFolderHere)) {
                out.folders.append({index, server.dataFolder, server.dataFolderHere, root, true});
                own.insert(server.dataFolder);
            }
        }
        for (const platform::HeldFile& file : process.files) {
            // Its name for the file where that leads to it from here too, else through its own tree.
            if (!out.entries.contains(file.identity))
                out.entries.insert(file.identity, {index, platform::IdentityOf(file.path) == file.identity ? file.path
                                                                                                  : process.rootHere + file.path,
                                                   false, file.identity});
            // A temporary table's file lies in the temporary folder every program shares.
            const QString name = file.path.mid(file.path.lastIndexOf(QLatin1Char('/')) + 1);
            if (!process.holdsServerData || !platform::IsServerDataFileName(name) || name.startsWith(QLatin1String("#sql")))
                continue;
            const QString folder = file.path.left(qMax<qsizetype>(1, file.path.lastIndexOf(QLatin1Char('/'))));
            if (looked.contains(folder))
                continue;
            looked.insert(folder);
            // A folder inside one of its own folders (a database folder) is one of theirs already.
            bool inside = false;
            for (QString at = folder; !at.isEmpty() && !inside; at = at.left(at.lastIndexOf(QLatin1Char('/'))))
                inside = own.contains(platform::IdentityOf(process.rootHere + at));
            const QString folderThrough = process.rootHere + folder;
            const platform::FileIdentity identity = platform::IdentityOf(folderThrough);
            if (!inside && identity.Known()) {
                out.folders.append({index, identity, PathHere(folder, identity, folderThrough), root, true});
                own.insert(identity);
            }
        }
    }
}

RunningServerFiles FindRunningServerFiles(const QList<MYSQL_SERVICE>& services, const platform::HeldFiles& held)
{
    RunningServerFiles out;
    QList<OwnFolder>& folders = out.folders;
    const platform::FileIdentity ourRoot = platform::IdentityOf(QStringLiteral("/"));
    for (const MYSQL_SERVICE& service : services) {
        if (!service.bRunning)
            continue;
        // The identity the process itself saw is the folder, whatever its name names here: a
        // server in a container of its own names a folder by its path in there.
        platform::FileIdentity identity{service.nFolderDevice, service.nFolderInode};
        if (!identity.Known() && platform::IsFolder(service.strDataFolder))
            identity = platform::IdentityOf(service.strDataFolder);
        if (!identity.Known())
            continue;
        const QString process = service.nProcessId ? QStringLiteral("/proc/%1/").arg(service.nProcessId) : QString();
        const qsizetype index = out.servers.size();
        const QString cwd = process.isEmpty() ? QString() : process + QStringLiteral("cwd");
        out.servers.append({service, identity, PathHere(service.strDataFolder, identity, cwd), {}});
        // Its links' absolute names are followed in its own tree when it has one of its own.
        const QString itsRoot = process.isEmpty() ? QString() : process + QStringLiteral("root");
        const platform::FileIdentity rootIdentity = platform::IdentityOf(itsRoot);
        const QString root = rootIdentity.Known() && rootIdentity != ourRoot ? itsRoot : QString();
        folders.append({index, identity, out.servers.last().dataFolderHere, root});
        for (const platform::ServerFolder& other : service.arrOtherFolders)
            if (other.identity.Known())
                folders.append({index, other.identity, PathHere(other.named, other.identity, other.here), root});
    }
    AddHeldFiles(out, ourRoot, &held);
    out.heldFilesOnly = folders.isEmpty();
    // A folder named twice (innodb_undo_directory=.) stays what it was first: a data folder.
    for (const OwnFolder& folder : std::as_const(folders))
        if (!out.entries.contains(folder.identity))
            out.entries.insert(folder.identity, {folder.server, folder.here, true, folder.held ? folder.identity : platform::FileIdentity{}});
    // Only a path that still leads to the folder is looked into: a process that ended may have
    // left its number to another one.
    folders.removeIf([](const OwnFolder& folder) { return folder.here.isEmpty() || platform::IdentityOf(folder.here) != folder.identity; });
    for (const OwnFolder& folder : std::as_const(folders)) {
        const QHash<platform::FileIdentity, QString> below = platform::EntriesBelow(folder.here, folder.root);
        for (auto it = below.cbegin(); it != below.cend(); ++it)
            if (!out.entries.contains(it.key()))
                out.entries.insert(it.key(), {folder.server, folder.here + QLatin1Char('/') + it.value(), false,
                                              folder.held ? folder.identity : platform::FileIdentity{}});
    }
    return out;
}

// The running server's file that identity is, looked for among every file of their folders (once a
// job): a file opened with more than one name (a hard link) or mounted on its own may be one.
std::optional<GuardedEntry> FileNamedElsewhere(const RunningServerFiles& files, const platform::FileIdentity& identity)
{
    for (const OwnFolder& folder : files.folders) {
        const QHash<platform::FileIdentity, QString> every = platform::EntriesBelow(folder.here, folder.root, true);
        if (const auto found = every.constFind(identity); found != every.constEnd())
            return GuardedEntry{folder.server, folder.here + QLatin1Char('/') + *found, false,
                                folder.held ? folder.identity : platform::FileIdentity{}};
    }
    return std::nullopt;
}

// Whether process pid holds, now, the file it held when it was looked at, or files in that folder
// or works in it. The look is shared between jobs and kept for a job; meanwhile a process may
// have let go of a file that was then removed, and its number gone to a new file or folder, such
// as the copy a user has just made.
bool StillHeld(qint64 pid, const platform::FileIdentity& held)
{
    const platform::HeldFiles now = platform::FilesHeldByProcesses(QStringLiteral("/proc"), QSet<qint64>{pid});
    for (const platform::HeldByProcess& process : now.processes) {
        if (platform::IdentityOf(process.workingFolderHere) == held)
            return true;
        for (const platform::HeldFile& file : process.files) {
            const QString folder = file.path.left(qMax<qsizetype>(1, file.path.lastIndexOf(QLatin1Char('/'))));
            if (file.identity == held || platform::IdentityOf(process.rootHere + folder) == held)
                return true;
        }
    }
    return false;
}

// The running server whose file or folder was opened from path (null: path is opened here);
// unions is how many union mounts led there.
std::optional<ServerUse> FindServerUsing(const RunningServerFiles& files, const QString& path, const platform::OpenedEntry* given,
                                         int unions = 0)
{
    const platform::LookupHandle handle(given ? QString() : path);
    const std::optional<platform::OpenedEntry> opened = given ? *given : platform::LookAtOpened(handle.fd);
    if (!opened)
        return std::nullopt;
    // With no server's folder to guard, an open costs no walk up its folders.
    if (files.heldFilesOnly && !files.entries.contains(opened->identity) && !platform::OnUnionMount(*opened))
        return std::nullopt;
    QString real = platform::RealPathOfOpened(opened->fd);
    if (real.isEmpty())
        real = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // The nearest of the server's entries that holds what was opened, and whether it lies in one
    // of the server's own folders as this side names them.
    const GuardedEntry* nearest = nullptr;
    QString nearestAt;
    const GuardedEntry* own = nullptr;
    QString ownAt;
    platform::FileIdentity ownIdentity;
    const std::optional<GuardedEntry> namedElsewhere =
        opened->regularFile && (opened->links > 1 || opened->ownMount) && !files.entries.contains(opened->identity)
        ? FileNamedElsewhere(files, opened->identity)
        : std::nullopt;
    bool itself = true;  // the first entry visited is what was opened
    QHash<platform::FileIdentity, bool> stillHeld;
    auto held = [&](const GuardedEntry* entry) {
        if (!entry || !entry->held.Known())
            return entry;
        const auto known = stillHeld.constFind(entry->held);
        const bool still = known != stillHeld.constEnd()
            ? *known
            : *stillHeld.insert(entry->held, StillHeld(files.servers[entry->server].service.nProcessId, entry->held));
        return still ? entry : nullptr;
    };
    platform::VisitContainers(*opened, real, [&](const QString& at, const platform::FileIdentity& identity) {
        const auto found = files.entries.constFind(identity);
        const GuardedEntry* entry = held(std::exchange(itself, false) && namedElsewhere ? &*namedElsewhere
                                        : found != files.entries.constEnd()           ? &*found
                                                                                      : nullptr);
        if (!entry || (nearest && entry->server != nearest->server))
            return false;
        if (!nearest) {
            nearest = entry;
            nearestAt = at;
        }
        if (!entry->ownFolder)
            return false;
        own = entry;
        ownAt = at;
        ownIdentity = identity;
        return true;
    });
    if (!nearest) {
        // A union mount shows its layers' entries under a device and names of its own: what it
        // shows is the layer's entry, and is judged so.
        constexpr int kMaxUnions = 8;
        if (unions < kMaxUnions)
            for (const QString& layered : platform::UnionLayerPaths(*opened, real))
                if (std::optional<ServerUse> use = FindServerUsing(files, layered, nullptr, unions + 1)) {
                    use->realPath = real;
                    use->inOwnFolder = false;
                    return use;
                }
        return std::nullopt;
    }
    ServerUse use;
    use.server = &files.servers[nearest->server];
    use.realPath = real;
    use.inOwnFolder = own != nullptr;
    const QString below = real == nearestAt ? QString() : real.mid(nearestAt.size() + (nearestAt.endsWith(QLatin1Char('/')) ? 0 : 1));
    use.serverPath = use.inOwnFolder ? real : below.isEmpty() ? nearest->here : nearest->here + QLatin1Char('/') + below;
    // The data folder as the reading reached it, when it did; else as it is reached from here.
    use.where = own && ownIdentity == use.server->dataFolder ? ownAt : use.server->dataFolderHere;
    const QString named = QDir::cleanPath(use.server->service.strDataFolder);
    if (!use.server->service.strDataFolder.isEmpty() && named != use.where && platform::IdentityOf(named) != use.server->dataFolder)
        use.where += QStringLiteral(" (%1 as its own mount namespace names it)").arg(named);
    return use;
}

// What the running servers and the processes hold, once a job.
std::shared_ptr<const RunningServerFiles> RunningFiles(const QList<MYSQL_SERVICE>& services)
{
    return platform::RememberedForJob<RunningServerFiles>(RunningServersKey(services), [&] {
        // A scripted process table stands for the machine's: no other process is looked at.
        return FindRunningServerFiles(services, *platform::RecentlyHeldFiles(platform::Services::ScriptedProcessIds()));
    });
}

std::optional<ServerUse> FindServerUsing(const QList<MYSQL_SERVICE>& services, const QString& path,
                                         const platform::OpenedEntry* opened, std::shared_ptr<const RunningServerFiles>* files)
{
    *files = RunningFiles(services);
    if ((*files)->entries.isEmpty())
        return std::nullopt;
    return FindServerUsing(**files, path, opened);
}

} // namespace

std::optional<MYSQL_SERVICE> CLumivaultApp::FindServerUsingFolder(const QString& folder, QString* where) const
{
    std::shared_ptr<const RunningServerFiles> files;
    const std::optional<ServerUse> use = FindServerUsing(m_arrServices, folder, nullptr, &files);
    if (!use)
        return std::nullopt;
    if (where)
        *where = use->where;
    return use->server->service;
}

QString CLumivaultApp::FolderInUseText(const QString& path, const platform::OpenedEntry* opened) const
{
    std::shared_ptr<const RunningServerFiles> files;  // holds what use points into
    const std::optional<ServerUse> use = FindServerUsing(m_arrServices, path, opened, &files);
    if (!use)
        return {};
    const QString who = use->server->processName.isEmpty()
        ? ServerNamed(use->server->service)
        : QStringLiteral("the process %1 with process id %2").arg(use->server->processName).arg(use->server->service.nProcessId);
    const QString used = QStringLiteral("used by %1, which runs from %2").arg(who, use->where);
    if (!use->inOwnFolder)
        return QStringLiteral("it is another name of %1, %2").arg(use->serverPath, used);
    // Said where links took the path, so that the user sees why a name in the chosen folder is
    // someone else's.
    const QString named = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return use->realPath == named ? QStringLiteral("it is ") + used : QStringLiteral("it leads into %1, %2").arg(use->realPath, used);
}

QString CLumivaultApp::ProcessesUnseenText() const
{
    const qsizetype unseen = RunningFiles(m_arrServices)->unseen;
    if (unseen == 0)
        return {};
    return QStringLiteral("%1 process(es) could not be looked at (no right to read their entries in /proc): whether they hold a "
                          "file of the chosen folder open for writing is not known.")
        .arg(unseen);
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
