#include "platform/Services.h"

#include "platform/Paths.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <climits>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxIncludeDepth = 8;

// The groups a server reads: its own names, a version's ("mysqld-8.0", "mariadb-10.11"), the
// cluster's, and each of its own names with the suffix --defaults-group-suffix gives.
bool IsServerSection(const QString& section, const QString& groupSuffix)
{
    static const QRegularExpression server(QStringLiteral("^(mysqld|server|mariadb|mariadbd|client-server|galera)(-[0-9.]+)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression own(QStringLiteral("^(mysqld|server|mariadb|mariadbd)$"), QRegularExpression::CaseInsensitiveOption);
    if (server.match(section).hasMatch())
        return true;
    return !groupSuffix.isEmpty() && section.endsWith(groupSuffix, Qt::CaseInsensitive)
        && own.match(section.left(section.size() - groupSuffix.size())).hasMatch();
}

// A port is a whole number from 1 to 65535, written alone.
QString PortValue(const QString& value)
{
    bool ok = false;
    const uint port = value.toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? QString::number(port) : QString();
}

QString Unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// name, an absolute path as a process sees it, from here: below root, that process's root folder.
QString Below(const QString& root, const QString& name)
{
    return root.isEmpty() || !QDir::isAbsolutePath(name) ? name : root + QDir::cleanPath(name);
}

// The options a server's folders and socket are read from, by their names with dashes.
constexpr struct {
    const char* name;
    QString ServerOptions::*field;
} kTextOptions[] = {
    {"datadir", &ServerOptions::dataFolder},
    {"socket", &ServerOptions::socket},
    {"innodb-data-home-dir", &ServerOptions::innodbDataHome},
    {"innodb-undo-directory", &ServerOptions::innodbUndo},
    {"innodb-log-group-home-dir", &ServerOptions::innodbLogs},
    {"innodb-data-file-path", &ServerOptions::innodbDataFiles},
};

// Options of the server whose names begin as one of those above do: an abbreviation that could be
// one of them as well names neither (the server refuses it).
constexpr const char* kOtherOptions[] = {
    "innodb", "innodb-data-file-buffering", "innodb-data-file-write-through", "innodb-undo-log-truncate", "innodb-undo-logs",
    "innodb-undo-tablespaces", "innodb-log-buffer-size", "innodb-log-checksums", "innodb-log-compressed-pages",
    "innodb-log-file-buffering", "innodb-log-file-mmap", "innodb-log-file-size", "innodb-log-file-write-through",
    "innodb-log-files-in-group", "innodb-log-spin-wait-delay", "innodb-log-write-ahead-size", "port-open-timeout",
    "date-format", "datetime-format"};

// The option a name given to the server stands for, as the server takes names: "_" as "-", any
// letter case, "loose-" before it, and an abbreviation that begins only one option's name.
// Empty when it is none of the options read here.
QString OptionNamed(QString name)
{
    name = name.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (name.startsWith(QLatin1String("loose-")))
        name = name.mid(6);
    if (name.isEmpty())
        return {};
    QStringList known{QStringLiteral("port")};
    for (const auto& option : kTextOptions)
        known << QLatin1String(option.name);
    if (known.contains(name))
        return name;
    QString found;
    for (const QString& option : std::as_const(known))
        if (option.startsWith(name)) {
            if (!found.isEmpty())
                return {};
            found = option;
        }
    for (const char* other : kOtherOptions)
        if (QLatin1String(other).startsWith(name))
            return {};
    return found;
}

QString* TextOption(ServerOptions& options, const QString& key)
{
    const QString name = OptionNamed(key);
    for (const auto& option : kTextOptions)
        if (name == QLatin1String(option.name))
            return &(options.*option.field);
    return nullptr;
}

void SetOption(ServerOptions& options, const QString& key, const QString& value)
{
    if (OptionNamed(key) == QLatin1String("port"))
        options.port = PortValue(value);
    else if (QString* field = TextOption(options, key))
        *field = value;
}

void ReadOptionFileInto(const QString& path, const QString& root, const QString& groupSuffix, int depth, QSet<QString>& seen,
                        ServerOptions& out)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (depth > kMaxIncludeDepth || canonical.isEmpty() || seen.contains(canonical))
        return;
    seen.insert(canonical);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.unreadFile = true;
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    bool inServer = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1String("!includedir"))) {
            const QDir dir(QDir(folder).absoluteFilePath(Below(root, line.mid(11).trimmed())));
            for (const QString& name : dir.entryList({QStringLiteral("*.cnf"), QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
                ReadOptionFileInto(dir.filePath(name), root, groupSuffix, depth + 1, seen, out);
            continue;
        }
        if (line.startsWith(QLatin1String("!include"))) {
            ReadOptionFileInto(QDir(folder).absoluteFilePath(Below(root, line.mid(8).trimmed())), root, groupSuffix, depth + 1, seen,
                               out);
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inServer = line.endsWith(QLatin1Char(']')) && IsServerSection(line.mid(1, line.size() - 2).trimmed(), groupSuffix);
            continue;
        }
        if (!inServer)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        QString value = line.mid(eq + 1);
        // A comment after the value, outside quotes.
        if (!value.trimmed().startsWith(QLatin1Char('"')) && !value.trimmed().startsWith(QLatin1Char('\'')))
            value = value.section(QLatin1Char('#'), 0, 0);
        SetOption(out, line.left(eq), Unquoted(value));
    }
}

// The value of --name=value or --name value in a command line's arguments, the name as written
// (the options that choose option files, which the server takes only so).
QString ArgumentValue(const QStringList& arguments, const QString& name)
{
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    QString value;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString a = arguments[i];
        a.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (a.startsWith(prefix))
            value = Unquoted(arguments[i].mid(prefix.size()));
        else if (a == QStringLiteral("--") + name && i + 1 < arguments.size())
            value = Unquoted(arguments[i + 1]);
    }
    return value;
}

// The options of a command line read here, into options, the last one winning: "--name=value",
// "--name value", and the server's short forms of its data folder and port ("-h", "-P").
void ReadArguments(const QStringList& arguments, ServerOptions& options)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const QString next = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (a.startsWith(QLatin1String("--"))) {
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
            if (OptionNamed(name).isEmpty())
                continue;
            SetOption(options, name, Unquoted(eq < 0 ? next : a.mid(eq + 1)));
            i += eq < 0 ? 1 : 0;
        } else if (a.startsWith(QLatin1String("-h")) || a.startsWith(QLatin1String("-P"))) {
            const QString name = a.startsWith(QLatin1String("-h")) ? QStringLiteral("datadir") : QStringLiteral("port");
            SetOption(options, name, Unquoted(a.size() > 2 ? a.mid(2) : next));
            i += a.size() > 2 ? 0 : 1;
        }
    }
}

// A variable of a process's environment (/proc/<pid>/environ), or empty.
QString EnvironmentValue(const QByteArray& environment, const QByteArray& name)
{
    for (const QByteArray& entry : environment.split('\0'))
        if (entry.startsWith(name + '='))
            return PathText(entry.mid(name.size() + 1));
    return {};
}

// The option files a server reads, in its order, each as the server names it: --defaults-file
// alone; else the machine's files, the one of its home folder (MARIADB_HOME or MYSQL_HOME),
// --defaults-extra-file and the user's ~/.my.cnf; none with --no-defaults.
QStringList OptionFilesRead(const QStringList& arguments, const QStringList& machineFiles, const QByteArray& environment)
{
    if (const QString only = ArgumentValue(arguments, QStringLiteral("defaults-file")); !only.isEmpty())
        return {only};
    if (arguments.contains(QStringLiteral("--no-defaults")))
        return {};
    QStringList files = machineFiles;
    QString home = EnvironmentValue(environment, "MARIADB_HOME");
    if (home.isEmpty())
        home = EnvironmentValue(environment, "MYSQL_HOME");
    if (!home.isEmpty())
        files << home + QStringLiteral("/my.cnf");
    if (const QString extra = ArgumentValue(arguments, QStringLiteral("defaults-extra-file")); !extra.isEmpty())
        files << extra;
    if (const QString user = EnvironmentValue(environment, "HOME"); !user.isEmpty())
        files << user + QStringLiteral("/.my.cnf");
    return files;
}

// Completes server from its command line: the option files it reads (OptionFilesRead), then the
// command line's own options, which win. Files are read below root, the process's root folder from
// here, when given.
void Complete(LocalServer& server, const QStringList& arguments, const QStringList& machineFiles, const QString& root = {},
              const QByteArray& environment = {})
{
    ServerOptions options;
    server.optionFile.clear();
    const QString groupSuffix = ArgumentValue(arguments, QStringLiteral("defaults-group-suffix"));
    for (const QString& file : OptionFilesRead(arguments, machineFiles, environment)) {
        if (!QFileInfo::exists(Below(root, file)))
            continue;
        QSet<QString> seen;
        ReadOptionFileInto(Below(root, file), root, groupSuffix, 0, seen, options);
        if (server.optionFile.isEmpty())
            server.optionFile = file;
    }
    ReadArguments(arguments, options);
    server.port = options.port.isEmpty() ? QStringLiteral("3306") : options.port;
    server.dataFolder = options.dataFolder;
    server.optionsUnread = options.unreadFile;
    server.socket = options.socket;
    server.otherFolders.clear();
    for (const QString& folder : OtherServerFolders(options))
        server.otherFolders.append({folder, {}, {}});
}

// A Windows-style command line split into arguments: blanks separate, double quotes group.
QStringList SplitCommandLine(const QString& line)
{
    QStringList out;
    QString current;
    bool quoted = false;
    bool any = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c.isSpace() && !quoted) {
            if (any)
                out << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        out << current;
    return out;
}

bool IsLoopback(const QString& host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("127.0.0.1")
        || host == QLatin1String("::1");
}

// A TCP socket listening on port in one of the kernel's tables (local address "HEX:PORT", state 0A).
bool ListensIn(const QString& table, quint16 port)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString hexPort = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(raw).simplified().split(QLatin1Char(' '));
        if (fields.size() > 3 && fields[1].toUpper().endsWith(hexPort) && fields[3] == QLatin1String("0A"))
            return true;
    }
    return false;
}

// One folder under two names (links, bind mounts); folders that do not exist compare by name.
bool SameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (FolderIsWithin(a, b) && FolderIsWithin(b, a))
        return true;
    return !QFileInfo::exists(a) && !QFileInfo::exists(b) && QDir::cleanPath(a) == QDir::cleanPath(b);
}

// The program file a process runs, from its exe link: the name its own tree gives the file, without
// the mark the system adds when the file has been replaced since (a package upgrade).
QString ExecutableOf(const QString& link)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(PathBytes(link).constData(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    QString text = PathText(QByteArrayView(target, n));
    if (text.endsWith(QLatin1String(" (deleted)")))
        text.chop(10);
    return text;
}

// The other folders of a running server, as the data folder is placed: an absolute name in the
// process's own tree, a relative one below its data folder, which it works in.
void PlaceOtherFolders(LocalServer& server, const ServerProcess& process, const RunningDataFolder& dataFolder)
{
    for (ServerFolder& folder : server.otherFolders) {
        if (QDir::isAbsolutePath(folder.named)) {
            folder.here = Below(process.rootHere, folder.named);
        } else if (!dataFolder.here.isEmpty()) {
            folder.here = dataFolder.here + QLatin1Char('/') + folder.named;
            folder.named = QDir::cleanPath(dataFolder.named + QLatin1Char('/') + folder.named);
        }
        folder.identity = IdentityOf(folder.here);
    }
}

std::function<QList<ServerProcess>()>& ProcessSource()
{
    static std::function<QList<ServerProcess>()> source;  // set by tests before discovery runs
    return source;
}

} // namespace

bool ServerAddress::IsThisMachineOnly() const
{
    return valid && port == 0 && socket.isEmpty() && IsLoopback(host);
}

QString ServerAddress::Text() const
{
    if (!socket.isEmpty())
        return socket;
    const QString shown = host.contains(QLatin1Char(':')) && port ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return port ? shown + QLatin1Char(':') + QString::number(port) : shown;
}

ServerAddress ParseServerAddress(const QString& text)
{
    ServerAddress out;
    const QString value = text.trimmed();
    if (value.startsWith(QLatin1Char('/'))) {
        out.host = QStringLiteral("localhost");
        out.socket = value;
        out.valid = true;
        return out;
    }
    QString host = value;
    QString port;
    bool portGiven = false;
    if (value.startsWith(QLatin1Char('['))) {
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        if (close < 0)
            return out;
        host = value.mid(1, close - 1);
        const QString rest = value.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return out;
            port = rest.mid(1);
            portGiven = true;
        }
    } else if (value.count(QLatin1Char(':')) == 1) {
        // One colon: host and port. More: a bare IPv6 address.
        host = value.section(QLatin1Char(':'), 0, 0);
        port = value.section(QLatin1Char(':'), 1);
        portGiven = true;
    }
    if (host.isEmpty() || host.contains(QLatin1Char(' ')))
        return out;
    if (portGiven) {
        const QString number = PortValue(port);
        if (number.isEmpty() || number != port)
            return out;
        out.port = quint16(number.toUInt());
    }
    out.host = host;
    out.valid = true;
    return out;
}

QString DataFolderVersion(const QString& dataFolder)
{
    if (dataFolder.isEmpty())
        return {};
    for (const char* note : {"mariadb_upgrade_info", "mysql_upgrade_info"}) {
        QFile file(QDir(dataFolder).filePath(QLatin1String(note)));
        if (file.open(QIODevice::ReadOnly))
            return QString::fromLatin1(file.read(64)).section(QLatin1Char('\n'), 0, 0).remove(QChar(0)).trimmed();
    }
    return {};
}

bool Services::Answers(const QString& port, const QString& socket, const QString& procRoot)
{
    if (!socket.isEmpty())
        return QFileInfo(socket).exists() && !QFileInfo(socket).isFile() && !QFileInfo(socket).isDir();
    bool ok = false;
    const quint16 number = port.toUShort(&ok);
    if (!ok || number == 0)
        return false;
    return ListensIn(procRoot + QStringLiteral("/net/tcp"), number) || ListensIn(procRoot + QStringLiteral("/net/tcp6"), number);
}

bool IsServerProgram(const QString& program)
{
    // A dash, not an underscore: mysqld_safe and mysqld_multi are scripts that start a server.
    static const QRegularExpression server(QStringLiteral("^(mysqld|mariadbd)(-[^/\\\\]*)?(\\.exe)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString name = program.mid(qMax(program.lastIndexOf(QLatin1Char('/')), program.lastIndexOf(QLatin1Char('\\'))) + 1);
    return server.match(name).hasMatch();
}

QStringList OtherServerFolders(const ServerOptions& options)
{
    QStringList out;
    for (const QString& folder : {options.innodbDataHome, options.innodbUndo, options.innodbLogs})
        if (!folder.isEmpty())
            out << folder;
    // "ibdata1:12M;ibdata2:50M:autoextend": each file is named below the home folder.
    for (const QString& entry : options.innodbDataFiles.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList fields = entry.trimmed().split(QLatin1Char(':'));
        const QString file = fields.first();
        if (file.isEmpty() || fields.value(1).endsWith(QLatin1String("raw"), Qt::CaseInsensitive))
            continue;  // a raw partition is a device, not a file of a folder
        const QString path = QDir::isAbsolutePath(file) || options.innodbDataHome.isEmpty()
            ? file
            : options.innodbDataHome + QLatin1Char('/') + file;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        out << (slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash));
    }
    out.removeDuplicates();
    return out;
}

ServerOptions ReadServerOptionFile(const QString& path, const QString& root)
{
    ServerOptions out;
    QSet<QString> seen;
    ReadOptionFileInto(path, root, {}, 0, seen, out);
    return out;
}

QList<LocalServer> Services::FromRegistry()
{
    const QString root = QStringLiteral("SYSTEM\\CurrentControlSet\\Services");
    QList<LocalServer> out;
    for (const QString& name : Registry::SubKeys(Hive::LocalMachine, root)) {
        const QString key = root + QLatin1Char('\\') + name;
        const QString image = Registry::QueryString(Hive::LocalMachine, key, QStringLiteral("ImagePath")).value_or(QString());
        const QStringList arguments = SplitCommandLine(image);
        if (arguments.isEmpty() || !IsServerProgram(arguments.first()))
            continue;
        LocalServer server;
        server.name = name;
        server.commandLine = image;
        server.mariaDb = QFileInfo(arguments.first()).fileName().startsWith(QLatin1String("mariadb"), Qt::CaseInsensitive)
            || image.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
        Complete(server, arguments, {});
        out << server;
    }
    return out;
}

QList<ServerProcess> Services::ServerProcesses(const QString& procRoot)
{
    if (ProcessSource())
        return ProcessSource()();
    QList<ServerProcess> out;
    const QDir proc(procRoot);
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 number = pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        ServerProcess process;
        process.pid = number;
        for (const QByteArray& a : cmdline.readAll().split('\0'))
            if (!a.isEmpty())
                process.arguments << QString::fromLocal8Bit(a);
        if (process.arguments.isEmpty())
            continue;  // a kernel thread
        process.executable = ExecutableOf(proc.filePath(pid + QStringLiteral("/exe")));
        if (!IsServerProgram(process.arguments.first()) && !IsServerProgram(process.executable))
            continue;
        // A server's own environment only: another program's is none of this program's business.
        if (QFile environ(proc.filePath(pid + QStringLiteral("/environ"))); environ.open(QIODevice::ReadOnly))
            process.environment = environ.readAll();
        // Readable for this user's own processes only. The link's text names the folder as the
        // process's mount namespace does; the link itself leads to that folder from here.
        const QString cwd = proc.filePath(pid + QStringLiteral("/cwd"));
        const QString root = proc.filePath(pid + QStringLiteral("/root"));
        process.workingFolder = QFileInfo(cwd).symLinkTarget();
        if (IdentityOf(cwd).Known())
            process.workingFolderHere = cwd;
        if (IdentityOf(root).Known())
            process.rootHere = root;
        out << process;
    }
    return out;
}

void Services::SetProcessSource(std::function<QList<ServerProcess>()> source)
{
    ProcessSource() = std::move(source);
}

std::optional<QSet<qint64>> Services::ScriptedProcessIds()
{
    if (!ProcessSource())
        return std::nullopt;
    QSet<qint64> pids;
    for (const ServerProcess& process : ProcessSource()())
        pids.insert(process.pid);
    return pids;
}

bool LooksLikeDataFolder(const QString& folder)
{
    const QDir dir(folder);
    return QFileInfo(dir.filePath(QStringLiteral("mysql"))).isDir() || QFileInfo::exists(dir.filePath(QStringLiteral("ibdata1")))
        || QFileInfo::exists(dir.filePath(QStringLiteral("mysql.ibd")));
}

RunningDataFolder RunningServerDataFolder(const ServerProcess& process, const QString& named, bool namedUnread)
{
    const QString work = process.workingFolder;
    const QString workHere = process.workingFolderHere.isEmpty() ? work : process.workingFolderHere;
    if (!workHere.isEmpty() && LooksLikeDataFolder(workHere))
        return {work.isEmpty() ? workHere : work, workHere};
    if (named.isEmpty() && namedUnread)
        return {};
    const QString folder = named.isEmpty() ? QString::fromLatin1(kCompiledInDataFolder) : named;
    if (QDir::isAbsolutePath(folder))
        return {folder, Below(process.rootHere, folder)};
    // Not moved into its data folder yet: the name is read from where it was started.
    if (work.isEmpty() || workHere.isEmpty())
        return {};
    // Dot-dot is left to the system on this side, as the link leads into the process's tree.
    return {QDir::cleanPath(work + QLatin1Char('/') + folder), workHere + QLatin1Char('/') + folder};
}

QList<LocalServer> Services::FromThisMachine(const QString& procRoot, const QStringList& unitFolders,
                                             const QStringList& machineOptionFiles)
{
    QList<LocalServer> out;
    for (const ServerProcess& process : ServerProcesses(procRoot)) {
        const QStringList& arguments = process.arguments;
        // Named by the name it was started under when that is a server's, else by its program.
        const QString program = IsServerProgram(arguments.first()) ? arguments.first() : process.executable;
        LocalServer server;
        server.name = QFileInfo(program).fileName() + QLatin1Char(' ') + QString::number(process.pid);
        server.commandLine = arguments.join(QLatin1Char(' '));
        // Its kind is its program file's, whatever name it was started under (a MariaDB server
        // started as mysqld or mysqld-debug through a link is MariaDB's).
        const QString kind = IsServerProgram(process.executable) ? process.executable : program;
        server.mariaDb = QFileInfo(kind).fileName().startsWith(QLatin1String("mariadbd"), Qt::CaseInsensitive);
        server.running = true;
        server.pid = process.pid;
        Complete(server, arguments, machineOptionFiles, process.rootHere, process.environment);
        const RunningDataFolder folder = RunningServerDataFolder(process, server.dataFolder, server.optionsUnread);
        server.dataFolder = folder.named;
        server.dataFolderIdentity = IdentityOf(folder.here);
        PlaceOtherFolders(server, process, folder);
        out << server;
    }
    QSet<QString> unitFiles;  // a distribution's alias names (mysql.service) link to the one unit
    for (const QString& folder : unitFolders) {
        for (const QString& unit : QDir(folder).entryList({QStringLiteral("mariadb*.service"), QStringLiteral("mysql*.service")},
                                                          QDir::Files, QDir::Name)) {
            if (unit.contains(QLatin1Char('@')))
                continue;  // a template, one unit per instance
            const QString file = QFileInfo(QDir(folder).filePath(unit)).canonicalFilePath();
            if (unitFiles.contains(file))
                continue;
            unitFiles.insert(file);
            LocalServer server;
            server.name = unit;
            server.mariaDb = QFileInfo(file).fileName().startsWith(QLatin1String("mariadb"));
            Complete(server, {}, machineOptionFiles);
            if (server.dataFolder.isEmpty())
                server.dataFolder = QString::fromLatin1(kCompiledInDataFolder);
            // The unit's server is the process that runs from the unit's data folder; another
            // server on the unit's port is not it.
            bool listed = false;
            for (const LocalServer& running : std::as_const(out)) {
                const bool sameFolder = running.dataFolderIdentity.Known()
                    ? running.dataFolderIdentity == IdentityOf(server.dataFolder)
                    : SameFolder(running.dataFolder, server.dataFolder);
                listed = listed || (running.running && sameFolder) || running.name == server.name;
            }
            if (!listed)
                out << server;
        }
    }
    return out;
}

bool Services::StartUnit(const QString& unit)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9@._-]*\\.service$"));
    if (!name.match(unit).hasMatch())
        return false;
    QProcess systemctl;
    systemctl.start(QStringLiteral("systemctl"), {QStringLiteral("start"), unit});
    constexpr int kStartTimeoutMs = 120000;
    return systemctl.waitForFinished(kStartTimeoutMs) && systemctl.exitStatus() == QProcess::NormalExit
        && systemctl.exitCode() == 0;
}

QList<LocalServer> Services::Merge(QList<LocalServer> described, const QList<LocalServer>& local)
{
    for (LocalServer& service : described)
        for (const LocalServer& process : local)
            if (!service.running && process.running && process.port == service.port) {
                service.running = true;
                service.pid = process.pid;
            }
    return described + local;
}

namespace {
std::function<QList<LocalServer>()> g_source;  // set before a job starts, read by it
}

void Services::SetSource(std::function<QList<LocalServer>()> source)
{
    g_source = std::move(source);
}

QList<LocalServer> Services::Discover()
{
    return g_source ? g_source() : Merge(FromRegistry(), FromThisMachine());
}

} // namespace platform
