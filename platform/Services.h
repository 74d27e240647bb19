#pragma once
// The MySQL and MariaDB servers of this machine, as the live save's target search and the refusal
// of a running server's data folder need them: those described in the registry store (as on
// Windows: a service key with its command line), the server processes running now and the systemd
// units that start one, each completed from the option files it reads as the server reads them
// (the machine's, --defaults-file, --defaults-extra-file, ~/.my.cnf; the groups a server reads,
// !include and !includedir followed) and its command line, option names taken as the server takes
// them (loose-, abbreviations, "_" for "-").

#include "platform/Paths.h"

#include <QString>
#include <QStringList>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace platform {

// A folder a server keeps files in besides its data folder (where InnoDB keeps its system
// tablespace, undo logs and redo logs when told to keep them elsewhere).
struct ServerFolder {
    QString named;          // as the server names it; relative: to its data folder, not placed yet
    QString here;           // a path that leads to it from here (through the process's own tree)
    FileIdentity identity;  // what that path leads to; unknown when it cannot be looked at
};

struct LocalServer {
    QString name;          // service key, unit or process name
    QString commandLine;
    QString optionFile;    // the option file that was read, if any
    QString port;          // whole decimal number, empty when unknown
    QString dataFolder;    // as the server names it
    QString socket;
    bool mariaDb = false;
    bool running = false;  // a process of it runs now
    qint64 pid = 0;        // that process, 0 when none is known
    // The data folder the running process uses, as it sees it (through its own mount namespace);
    // unknown when it cannot be looked at, and for a server that does not run.
    FileIdentity dataFolderIdentity;
    // The other folders its options name, each placed as its data folder is.
    QList<ServerFolder> otherFolders;
    // An option file it reads could not be read: a data folder nothing else names is not known.
    bool optionsUnread = false;
};

// One server process of the process list.
struct ServerProcess {
    qint64 pid = 0;
    QStringList arguments;  // its command line, the program first
    // Its working folder as the process names it: a server in a mount namespace of its own (a
    // container's) names its folders by where they are in there. Empty when this user may not see
    // it (another user's process).
    QString workingFolder;
    // Paths that lead from here to its working folder and to its root folder (/proc/<pid>/cwd and
    // /proc/<pid>/root), through its own mount namespace. Empty: its names are this side's.
    QString workingFolderHere;
    QString rootHere;
    // The program file it runs (/proc/<pid>/exe) as its own tree names it: a server started under
    // a name of another program's (a wrapper's, a link's) is still known by it. Empty when unseen.
    QString executable;
    // Its environment (/proc/<pid>/environ, NUL-separated), as far as this user may read it: where
    // it looks for option files of its home folders.
    QByteArray environment;
};

// The data folder a server is built to use when neither its command line nor an option file names
// one: that of the distributions' packages, which leave datadir commented out in their option files.
inline constexpr char kCompiledInDataFolder[] = "/var/lib/mysql";

// The data folder a running server uses. The server moves into its data folder before it takes
// connections, so its working folder is that folder once it looks like one; otherwise the folder
// named (command line over option file; a relative one from the working folder), else the
// compiled-in one. named is as the server names it; here a path that leads to it from this side
// (through the process's own working and root folders). Both empty when a relative name cannot be
// placed, and when no name is known because an option file it reads could not be read
// (namedUnread): that file may name any folder.
struct RunningDataFolder {
    QString named;
    QString here;
};
RunningDataFolder RunningServerDataFolder(const ServerProcess& process, const QString& named, bool namedUnread = false);

// True when folder holds what a server's data folder holds: its mysql folder or its system tablespace.
bool LooksLikeDataFolder(const QString& folder);

// What an option file gives for the server. Values are those of the last line that sets them;
// each call starts empty.
struct ServerOptions {
    QString port;
    QString dataFolder;
    QString socket;
    // Where InnoDB keeps its shared files, as written: innodb_data_home_dir,
    // innodb_undo_directory, innodb_log_group_home_dir and innodb_data_file_path.
    QString innodbDataHome;
    QString innodbUndo;
    QString innodbLogs;
    QString innodbDataFiles;
    // A file it reads could not be read (another user's, of mode 600): what that file sets is not
    // known.
    bool unreadFile = false;
};
// Reads path and the files it includes (at most a few levels deep, each file once). An absolute
// name of an included file is taken below root, when given: the root folder, from here, of the
// process whose file it is.
ServerOptions ReadServerOptionFile(const QString& path, const QString& root = {});

// The folders other than the data folder that options name for a server's files: the InnoDB home,
// undo and log folders, and the folder of each system tablespace file (a raw partition aside). A
// relative one is relative to the data folder, where the server works.
QStringList OtherServerFolders(const ServerOptions& options);

// True when program (a path or a name) is a server's: mysqld or mariadbd, also with a suffix after
// a dash (mysqld-debug, mariadbd-11.4) or ".exe".
bool IsServerProgram(const QString& program);

// The server the user names in the host field: "host", "host:port", "[v6 address]:port" or the
// path of a server's socket (it starts with "/").
struct ServerAddress {
    QString host;      // as the driver takes it; "localhost" for a socket
    quint16 port = 0;  // 0 when not given
    QString socket;
    bool valid = false;  // false: an empty host or a port that is no number from 1 to 65535
    // Only the host was given, and it is this machine: which local server is meant is looked for.
    bool IsThisMachineOnly() const;
    // "host:port", "host" or the socket path, as the user reads it.
    QString Text() const;
};
ServerAddress ParseServerAddress(const QString& text);

// The server's version as its data folder records it (the upgrade tool's note), or empty.
QString DataFolderVersion(const QString& dataFolder);

class Services {
public:
    // Service keys under HKLM "SYSTEM\CurrentControlSet\Services" whose ImagePath runs a server
    // program; the option file is the command line's --defaults-file.
    static QList<LocalServer> FromRegistry();
    // The server processes of procRoot's process list, known by the name they were started under
    // or by the program file they run (IsServerProgram), or what the source set with
    // SetProcessSource gives.
    static QList<ServerProcess> ServerProcesses(const QString& procRoot = QStringLiteral("/proc"));
    // Replaces the process list (a scripted one); null: procRoot's again.
    static void SetProcessSource(std::function<QList<ServerProcess>()> source);
    // The processes a scripted list names, which alone are then looked at for the files they
    // hold; nothing: every process is.
    static std::optional<QSet<qint64>> ScriptedProcessIds();
    // Server processes (ServerProcesses(procRoot)) and systemd units under the given folders. A
    // unit whose server runs (a process with the unit's data folder) is listed once, as running; a
    // unit of another data folder is listed on its own, whatever port the running ones use.
    static QList<LocalServer> FromThisMachine(const QString& procRoot = QStringLiteral("/proc"),
                                              const QStringList& unitFolders = {QStringLiteral("/lib/systemd/system"),
                                                                                 QStringLiteral("/etc/systemd/system")},
                                              const QStringList& machineOptionFiles = {QStringLiteral("/etc/my.cnf"),
                                                                                       QStringLiteral("/etc/mysql/my.cnf")});
    // Both, registry first; or what the source set below gives.
    static QList<LocalServer> Discover();
    // Replaces what Discover finds (a scripted machine); null: this machine again.
    static void SetSource(std::function<QList<LocalServer>()> source);
    // described followed by local; a described service runs when a local server process listens
    // on its port.
    static QList<LocalServer> Merge(QList<LocalServer> described, const QList<LocalServer>& local);
    // True when a server takes connections on socket (a socket file) or, without one, listens
    // on the TCP port (a listening entry in procRoot's net/tcp or net/tcp6).
    static bool Answers(const QString& port, const QString& socket, const QString& procRoot = QStringLiteral("/proc"));
    // Starts a systemd unit with "systemctl start" (no shell; a unit name of letters, digits and
    // "@._-" only) and waits until systemctl returns, which for a server unit is when it is ready.
    static bool StartUnit(const QString& unit);
};

} // namespace platform
