#include "core/LumivaultApp.h"

#include "core/SaveWatch.h"
#include "platform/HeldFiles.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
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
    // Known by the write lock its process holds on this file, or on a server's data file in this
    // folder: that file.
    QString locked;
};

struct RunningServer {
    MYSQL_SERVICE service;
    platform::FileIdentity dataFolder;  // as the process itself sees it
    QString dataFolderHere;             // a path that leads to it from here
    // Not a server the discovery found: a process known only by the files it holds or locks (a
    // server under a name of its own, a program writing a server's files, a server of another user
    // whose process may not be looked at), named by its command name when that can be read.
    bool processOnly = false;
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

// What each folder a reading reached holds of the locked files, looked at once a job: the entry of
// the process that locks a server's data file directly in it, or none.
struct FolderLocks {
    QMutex mutex;
    QHash<platform::FileIdentity, std::optional<GuardedEntry>> byFolder;  // guarded by mutex
};

// What the running servers hold, worked out once a job: their own folders and the folders in them
// and what their links lead to, by identity, so that each reading judges what it opened with no
// look at them. Their files are looked at only for a file opened that has other names.
struct RunningServerFiles {
    QList<RunningServer> servers;
    QList<OwnFolder> folders;
    // Every holder of each identity, those a server keeps always before those known only while a
    // process holds a file: a process that has let go of a file whose number went to a server's new
    // file never hides the server's.
    QHash<platform::FileIdentity, QList<GuardedEntry>> entries;
    // The write locks of processes whose files were not seen among what they hold (another
    // user's, hidden ones), with the server each is: the files and folders they lock are theirs.
    platform::LockedFiles locked;
    QHash<qint64, qsizetype> lockHolders;
    std::shared_ptr<FolderLocks> folderLocks = std::make_shared<FolderLocks>();
    // Every write lock other processes held, and every file a process held so, when the look was
    // made: what a save's watch finds beside them began since.
    QList<platform::WriteLock> locksSeen;
    QSet<QPair<qint64, platform::FileIdentity>> heldSeen;
    QList<qint64> unseen;  // processes whose files could not be looked at
    bool othersHidden = false;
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
    QString locked;      // the file its process holds a write lock on, when known by that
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

// Adds entry as one more holder of identity. One its server keeps always goes before those known
// only while a process holds a file, and a holder known already is not added again: a folder named
// twice (innodb_undo_directory=.) stays what it was first, a data folder.
void AddEntry(RunningServerFiles& out, const platform::FileIdentity& identity, const GuardedEntry& entry)
{
    QList<GuardedEntry>& holders = out.entries[identity];
    for (const GuardedEntry& known : std::as_const(holders))
        if (known.server == entry.server && known.held == entry.held)
            return;
    if (entry.held.Known())
        holders.append(entry);
    else
        holders.insert(std::find_if(holders.cbegin(), holders.cend(), [](const GuardedEntry& e) { return e.held.Known(); }) - holders.cbegin(),
                       entry);
}

// The kind a process's command name tells: a mariadbd's is MariaDB's.
qint32 KindOfProcess(const QString& name)
{
    return platform::IsServerProgram(name) && name.startsWith(QLatin1String("mariadbd"), Qt::CaseInsensitive) ? 1 : 0;
}

// The server the discovery found with process id pid (with no folder it could place: its options
// unreadable, a relative folder from where it was started), else a process known only by what it
// holds or locks, named name (its command name; empty when it cannot be read).
RunningServer ServerOrProcess(const QList<MYSQL_SERVICE>& services, qint64 pid, const QString& name)
{
    RunningServer server;
    const auto discovered = std::find_if(services.cbegin(), services.cend(),
                                         [&](const MYSQL_SERVICE& s) { return s.bRunning && pid > 0 && s.nProcessId == pid; });
    if (discovered != services.cend()) {
        server.service = *discovered;
    } else {
        server.service.bRunning = 1;
        server.service.nProcessId = pid;
        server.service.strServiceName = name;
        server.service.nKind = KindOfProcess(name);
        server.processOnly = true;
        server.processName = name;
    }
    return server;
}

// The server of process pid among those found, else ServerOrProcess's, added at the end of
// out.servers: its index there.
qsizetype ServerOfProcess(RunningServerFiles& out, const QList<MYSQL_SERVICE>& services, qint64 pid, const QString& name)
{
    for (qsizetype i = 0; i < out.servers.size(); ++i)
        if (out.servers[i].service.nProcessId == pid && pid > 0)
            return i;
    out.servers.append(ServerOrProcess(services, pid, name));
    return out.servers.size() - 1;
}

// The processes that hold files open for writing or mapped shared, known by those files whatever
// their options or names say: each such file is theirs, and a process that holds a server's data files
// keeps the folders of those files (and, as a server does, works in its data folder) as a server's.
void AddHeldFiles(RunningServerFiles& out, const QList<MYSQL_SERVICE>& services, const platform::FileIdentity& ourRoot,
                  const platform::HeldFiles* held)
{
    out.unseen = held->unseen;
    out.othersHidden = held->othersHidden;
    QSet<platform::FileIdentity> own;
    for (const OwnFolder& folder : std::as_const(out.folders))
        own.insert(folder.identity);
    for (const platform::HeldByProcess& process : held->processes) {
        QSet<QString> looked;  // the folders of its files looked at
        const qsizetype found = out.servers.size();
        const qsizetype index = ServerOfProcess(out, services, process.pid, process.name);
        const bool known = index < found;  // else added now
        const platform::FileIdentity rootIdentity = platform::IdentityOf(process.rootHere);
        const QString root = rootIdentity.Known() && rootIdentity != ourRoot ? process.rootHere : QString();
        if (!known) {
            RunningServer& server = out.servers[index];
            server.service.strDataFolder = process.workingFolder;
            server.dataFolder = platform::IdentityOf(process.workingFolderHere);
            server.dataFolderHere = PathHere(process.workingFolder, server.dataFolder, process.workingFolderHere);
            if (process.holdsServerData && server.dataFolder.Known() && platform::LooksLikeDataFolder(server.dataFolderHere)) {
                out.folders.append({index, server.dataFolder, server.dataFolderHere, root, true});
                own.insert(server.dataFolder);
            }
        }
        for (const platform::HeldFile& file : process.files) {
            out.heldSeen.insert({process.pid, file.identity});
            AddEntry(out, file.identity, {index, platform::HeldFileHere(process, file), false, file.identity, {}});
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

// The write locks that what the processes were seen to hold does not account for: those of
// processes that could not be looked at (another user's, hidden ones) or that lock a file they do
// not hold open for writing, each with the server or process that holds it.
void AddLocks(RunningServerFiles& out, const QList<MYSQL_SERVICE>& services, const platform::HeldFiles& held)
{
    QHash<qint64, QSet<quint64>> heldInodes;
    for (const platform::HeldByProcess& process : held.processes)
        for (const platform::HeldFile& file : process.files)
            heldInodes[process.pid].insert(file.identity.inode);
    QList<platform::WriteLock> unaccounted;
    for (const platform::WriteLock& lock : held.locks) {
        if (heldInodes.value(lock.pid).contains(lock.identity.inode))
            continue;
        unaccounted << lock;
        if (!out.lockHolders.contains(lock.pid))
            out.lockHolders.insert(lock.pid, ServerOfProcess(out, services, lock.pid, lock.holder));
    }
    out.locked = platform::LockedFiles(unaccounted);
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
        out.servers.append({service, identity, PathHere(service.strDataFolder, identity, cwd), false, {}});
        // Its links' absolute names are followed in its own tree when it has one of its own.
        const QString itsRoot = process.isEmpty() ? QString() : process + QStringLiteral("root");
        const platform::FileIdentity rootIdentity = platform::IdentityOf(itsRoot);
        const QString root = rootIdentity.Known() && rootIdentity != ourRoot ? itsRoot : QString();
        folders.append({index, identity, out.servers.last().dataFolderHere, root});
        for (const platform::ServerFolder& other : service.arrOtherFolders)
            if (other.identity.Known())
                folders.append({index, other.identity, PathHere(other.named, other.identity, other.here), root});
    }
    AddHeldFiles(out, services, ourRoot, &held);
    AddLocks(out, services, held);
    out.locksSeen = held.locks;
    out.heldFilesOnly = folders.isEmpty();
    for (const OwnFolder& folder : std::as_const(folders))
        AddEntry(out, folder.identity, {folder.server, folder.here, true, folder.held ? folder.identity : platform::FileIdentity{}, {}});
    // Only a path that still leads to the folder is looked into: a process that ended may have
    // left its number to another one.
    folders.removeIf([](const OwnFolder& folder) { return folder.here.isEmpty() || platform::IdentityOf(folder.here) != folder.identity; });
    for (const OwnFolder& folder : std::as_const(folders)) {
        const QHash<platform::FileIdentity, QString> below = platform::EntriesBelow(folder.here, folder.root);
        for (auto it = below.cbegin(); it != below.cend(); ++it)
            AddEntry(out, it.key(), {folder.server, folder.here + QLatin1Char('/') + it.value(), false,
                                     folder.held ? folder.identity : platform::FileIdentity{}, {}});
    }
    return out;
}

// The running servers' files that identity is, looked for among every file of their folders (once
// a job): a file opened with more than one name (a hard link) or mounted on its own may be one.
QList<GuardedEntry> FilesNamedElsewhere(const RunningServerFiles& files, const platform::FileIdentity& identity)
{
    QList<GuardedEntry> out;
    for (const OwnFolder& folder : files.folders) {
        const QHash<platform::FileIdentity, QString> every = platform::EntriesBelow(folder.here, folder.root, true);
        if (const auto found = every.constFind(identity); found != every.constEnd())
            out.append({folder.server, folder.here + QLatin1Char('/') + *found, false,
                        folder.held ? folder.identity : platform::FileIdentity{}, {}});
    }
    return out;
}

// The process that holds a write lock on a server's data file directly in folder (at, its
// identity), once a job; none when no process the look could not account for does.
std::optional<GuardedEntry> LockedFolder(const RunningServerFiles& files, const QString& at, const platform::FileIdentity& identity)
{
    FolderLocks& cache = *files.folderLocks;
    {
        const QMutexLocker lock(&cache.mutex);
        if (const auto known = cache.byFolder.constFind(identity); known != cache.byFolder.constEnd())
            return *known;
    }
    QString file;
    std::optional<GuardedEntry> entry;
    if (const std::optional<platform::WriteLock> lock = files.locked.ServerFileIn(at, &file))
        entry = GuardedEntry{files.lockHolders.value(lock->pid), at, true, {}, file};
    const QMutexLocker lock(&cache.mutex);
    cache.byFolder.insert(identity, entry);
    return entry;
}

// The process that holds a write lock on what opened has open (at realPath), as the file says now.
std::optional<GuardedEntry> LockedFile(const RunningServerFiles& files, const platform::OpenedEntry& opened, const QString& realPath)
{
    if (!files.locked.MayLock(opened.identity.inode))
        return std::nullopt;
    // Asked through the descriptor: what was opened, whatever has come to lie at its path since.
    const QString self = QStringLiteral("/proc/self/fd/%1").arg(opened.fd);
    const std::optional<platform::WriteLock> lock = files.locked.On(self, opened.identity);
    if (!lock)
        return std::nullopt;
    const auto holder = files.lockHolders.constFind(lock->pid);
    if (holder == files.lockHolders.constEnd())
        return std::nullopt;  // locked since by a process the look did not know: the next job's look sees it
    return GuardedEntry{*holder, realPath, true, {}, realPath};
}

// Whether process pid holds, now, the file it held when it was looked at, or files in that folder
// or works in it. The look is shared between jobs and kept for a job; meanwhile a process may
// have let go of a file that was then removed, and its number gone to a new file or folder, such
// as the copy a user has just made.
bool StillHeld(qint64 pid, const platform::FileIdentity& held)
{
    const std::optional<platform::HeldByProcess> now = platform::FilesHeldByProcess(platform::ProcessTableRoot(), pid);
    if (!now)
        return false;
    if (platform::IdentityOf(now->workingFolderHere) == held)
        return true;
    for (const platform::HeldFile& file : now->files) {
        const QString folder = file.path.left(qMax<qsizetype>(1, file.path.lastIndexOf(QLatin1Char('/'))));
        if (file.identity == held || platform::IdentityOf(now->rootHere + folder) == held)
            return true;
    }
    return false;
}

// The running server whose file or folder was opened from path (null: path is opened here);
// mounts is how many union or bind mounts were crossed to get there.
std::optional<ServerUse> FindServerUsing(const RunningServerFiles& files, const QString& path, const platform::OpenedEntry* given,
                                         int mounts = 0)
{
    const platform::LookupHandle handle(given ? QString() : path);
    const std::optional<platform::OpenedEntry> opened = given ? *given : platform::LookAtOpened(handle.fd);
    if (!opened)
        return std::nullopt;
    // With no server's folder to guard, an open costs no walk up its folders.
    if (files.heldFilesOnly && files.locked.IsEmpty() && !files.entries.contains(opened->identity) && !platform::OnUnionMount(*opened))
        return std::nullopt;
    QString real = platform::RealPathOfOpened(opened->fd);
    if (real.isEmpty())
        real = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // The nearest of the server's entries that holds what was opened, and whether it lies in one
    // of the server's own folders as this side names them.
    std::optional<GuardedEntry> nearest;
    QString nearestAt;
    std::optional<GuardedEntry> own;
    QString ownAt;
    platform::FileIdentity ownIdentity;
    QHash<QPair<qint64, platform::FileIdentity>, bool> stillHeld;
    // Whether entry is still what it was when the job looked, asked anew: what was found in a
    // server's folder still lies at its path (a database folder dropped leaves its number to
    // whatever is made next), and what is known only by what a process held is still held by it
    // (a file it holds may have no name left). A server's own folder is what its process saw.
    const auto stillThere = [&](const GuardedEntry& entry, const platform::FileIdentity& identity) {
        if (!entry.locked.isEmpty())
            return true;  // looked at by this job's reading itself
        const bool found = !entry.ownFolder && entry.held != identity;
        if (found && platform::IdentityOf(entry.here) != identity)
            return false;
        if (!entry.held.Known())
            return true;
        const qint64 pid = files.servers[entry.server].service.nProcessId;
        auto known = stillHeld.constFind({pid, entry.held});
        if (known == stillHeld.constEnd())
            known = stillHeld.insert({pid, entry.held}, StillHeld(pid, entry.held));
        return *known;
    };
    // The first holder of identity that is still there, of the nearest's server once there is
    // one: each holder is asked on its own.
    const auto pick = [&](const QList<GuardedEntry>& holders, const platform::FileIdentity& identity) -> std::optional<GuardedEntry> {
        for (const GuardedEntry& entry : holders)
            if ((!nearest || entry.server == nearest->server) && stillThere(entry, identity))
                return entry;
        return std::nullopt;
    };
    const auto pickOne = [&](const std::optional<GuardedEntry>& entry) { return entry ? pick({*entry}, {}) : std::nullopt; };
    bool itself = true;  // the first entry visited is what was opened
    platform::VisitContainers(*opened, real, [&](const QString& at, const platform::FileIdentity& identity) {
        const bool first = std::exchange(itself, false);
        std::optional<GuardedEntry> entry = pick(files.entries.value(identity), identity);
        if (!entry && first && opened->regularFile && (opened->links > 1 || opened->ownMount))
            entry = pick(FilesNamedElsewhere(files, identity), identity);
        if (!entry && !files.locked.IsEmpty())
            entry = pickOne(first && opened->regularFile ? LockedFile(files, *opened, real) : LockedFolder(files, at, identity));
        if (!entry)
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
        // shows is the layer's entry, and is judged so. A bind mount of a folder shows it without
        // the folders above it, where a server's locked file may lie: it is judged where the mount
        // table says it lies.
        constexpr int kMaxMountsCrossed = 8;
        if (mounts < kMaxMountsCrossed) {
            QStringList through = platform::UnionLayerPaths(*opened, real);
            if (through.isEmpty())
                through << platform::BoundSourcePath(*opened, real);
            for (const QString& other : std::as_const(through))
                if (std::optional<ServerUse> use = other.isEmpty() ? std::nullopt : FindServerUsing(files, other, nullptr, mounts + 1)) {
                    use->realPath = real;
                    use->inOwnFolder = false;
                    return use;
                }
        }
        return std::nullopt;
    }
    ServerUse use;
    use.server = &files.servers[nearest->server];
    use.realPath = real;
    use.inOwnFolder = own.has_value();
    use.locked = own ? own->locked : QString();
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
    if ((*files)->entries.isEmpty() && (*files)->locked.IsEmpty())
        return std::nullopt;
    return FindServerUsing(**files, path, opened);
}

// "the MariaDB server with process id 4242 (port 3306)", "the process mariadbd with process id 4242".
QString Named(const RunningServer& server)
{
    if (!server.processOnly)
        return ServerNamed(server.service);
    const qint64 pid = server.service.nProcessId;
    if (pid <= 0)
        return QStringLiteral("a process whose id the system does not give");
    return server.processName.isEmpty() ? QStringLiteral("the process with process id %1").arg(pid)
                                        : QStringLiteral("the process %1 with process id %2").arg(server.processName).arg(pid);
}

// "used by <who>, which runs from <its data folder>", or, known by a lock, "used by <who>, which
// holds a write lock on <the file>".
QString UsedByText(const ServerUse& use)
{
    if (!use.locked.isEmpty())
        return QStringLiteral("used by %1, which holds a write lock on %2").arg(Named(*use.server), use.locked);
    return QStringLiteral("used by %1, which runs from %2").arg(Named(*use.server), use.where);
}

} // namespace

std::optional<MYSQL_SERVICE> CLumivaultApp::FindServerUsingFolder(const QString& folder, QString* usedBy) const
{
    std::shared_ptr<const RunningServerFiles> files;
    const std::optional<ServerUse> use = FindServerUsing(m_arrServices, folder, nullptr, &files);
    if (!use)
        return std::nullopt;
    if (usedBy)
        *usedBy = UsedByText(*use);
    MYSQL_SERVICE service = use->server->service;
    // A process whose name says nothing (hidden, or started under another name) locking a folder
    // that holds Aria's control file is a MariaDB server: no other server makes that file.
    if (use->server->processOnly && !platform::IsServerProgram(use->server->processName) && !use->locked.isEmpty())
        service.nKind = QFileInfo::exists(QFileInfo(use->locked).absolutePath() + QStringLiteral("/aria_log_control")) ? 1 : 0;
    return service;
}

QString CLumivaultApp::FolderInUseText(const QString& path, const platform::OpenedEntry* opened) const
{
    std::shared_ptr<const RunningServerFiles> files;  // holds what use points into
    const std::optional<ServerUse> use = FindServerUsing(m_arrServices, path, opened, &files);
    if (!use) {
        if (SaveWatch* watch = m_pSaveWatch.load(); watch && opened && opened->regularFile)
            watch->NoteOpened(path, *opened);
        return {};
    }
    const QString used = UsedByText(*use);
    if (!use->inOwnFolder)
        return QStringLiteral("it is another name of %1, %2").arg(use->serverPath, used);
    // Said where links took the path, so that the user sees why a name in the chosen folder is
    // someone else's.
    const QString named = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return use->realPath == named ? QStringLiteral("it is ") + used : QStringLiteral("it leads into %1, %2").arg(use->realPath, used);
}

namespace {

// True when the running server of process pid is one whose data folder is known and none of whose
// folders is folder, holds it or lies in it: it keeps no file in folder, and no reading reaches a
// file of its.
bool KeepsApartFrom(const RunningServerFiles& files, qint64 pid, const QString& folder)
{
    const auto server = std::find_if(files.servers.cbegin(), files.servers.cend(),
                                     [&](const RunningServer& s) { return !s.processOnly && s.service.nProcessId == pid; });
    if (server == files.servers.cend() || !server->dataFolder.Known())
        return false;
    const qsizetype index = server - files.servers.cbegin();
    bool dataFolder = false;
    for (const OwnFolder& own : files.folders) {
        if (own.server != index)
            continue;
        if (platform::FolderIsWithin(own.here, folder) || platform::FolderIsWithin(folder, own.here))
            return false;
        dataFolder = dataFolder || own.identity == server->dataFolder;
    }
    return dataFolder;
}

// Who processes that could not be looked at are: "3 process(es) could not be looked at (no right
// to read their entries in /proc), among them the MariaDB server with process id 88 (port
// 3306)", or that other users' processes are hidden; empty when every process was looked at. With
// a chosen folder, in the words of a save's end: the servers that keep apart from it are left out,
// and so are they from the count.
QString UnseenProcesses(const RunningServerFiles& files, const QList<MYSQL_SERVICE>& services, const QString& chosen = {})
{
    if (files.unseen.isEmpty() && !files.othersHidden)
        return {};
    // The servers among them, as the discovery found them by their command lines.
    QStringList servers;
    qsizetype apart = 0;
    for (const MYSQL_SERVICE& service : services) {
        if (!service.bRunning || service.nProcessId <= 0 || !files.unseen.contains(service.nProcessId))
            continue;
        if (!chosen.isEmpty() && KeepsApartFrom(files, service.nProcessId, chosen))
            ++apart;
        else
            servers << ServerNamed(service);
    }
    QString text;
    if (files.othersHidden)
        text = chosen.isEmpty() ? QStringLiteral("The processes of other users are hidden from this one (the system's process table is mounted with hidepid)")
                                : QStringLiteral("The processes of other users are hidden");
    else if (files.unseen.size() == apart)
        return {};
    else
        text = QStringLiteral("%1 process(es) could not be looked at").arg(files.unseen.size() - apart)
            + (chosen.isEmpty() ? QStringLiteral(" (no right to read their entries in /proc)") : QString());
    constexpr qsizetype kServersNamed = 5;
    if (servers.size() > kServersNamed)
        servers = servers.mid(0, kServersNamed) << QStringLiteral("%1 more server(s)").arg(servers.size() - kServersNamed);
    return servers.isEmpty() ? text : text + QStringLiteral(", among them ") + servers.join(QStringLiteral(", "));
}

} // namespace

QString CLumivaultApp::ProcessesUnseenText() const
{
    const QString unseen = UnseenProcesses(*RunningFiles(m_arrServices), m_arrServices);
    return unseen.isEmpty() ? unseen
                            : unseen + QStringLiteral(": whether they hold a file of the chosen folder open for writing is not known.");
}

QString CLumivaultApp::UnseenProcessesOf(const QString& folder) const
{
    const QString unseen = UnseenProcesses(*RunningFiles(m_arrServices), m_arrServices, folder);
    return unseen.isEmpty() || !platform::HoldsServerDataFiles(folder) ? QString() : unseen;
}

CLumivaultApp::ProcessesAtJobStart CLumivaultApp::ProcessesWhenJobBegan() const
{
    const std::shared_ptr<const RunningServerFiles> files = RunningFiles(m_arrServices);
    return {files->locksSeen, files->heldSeen};
}

QString CLumivaultApp::ProcessNamed(qint64 pid, const QString& name) const
{
    return Named(ServerOrProcess(m_arrServices, pid, name));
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
