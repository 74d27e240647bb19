#pragma once
// A private MariaDB server for tests: a fresh data folder under the build tree's test-work folder,
// listening on 127.0.0.1 only, with its own free port, socket and pid file, so that tests running
// in parallel never meet. Tests load SQL into it, record what the server returns, stop it with a
// slow shutdown (so that every page of the data folder is complete) and then read its data folder.
//
//     testsupport::MariaDbServer server({"--innodb-page-size=4k"});
//     LUMIVAULT_REQUIRE_MARIADB(server);
//     ASSERT_TRUE(server.Exec("CREATE DATABASE d; CREATE TABLE d.t (i INT PRIMARY KEY)"));
//     ASSERT_TRUE(server.StopClean());
//     ... read server.DataDir() ...
//
// Its SqlServer side (SqlServer.h) is what a MySQL 9.7.4 server offers too.

#include "tests/support/SqlServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace testsupport {

class MariaDbServer : public SqlServer {
  public:
    // options: further server options ("--innodb-page-size=4k", "lower_case_table_names=1", ...),
    // given to mariadb-install-db and mariadbd alike; they override the defaults of this class
    // (utf8mb4, a small redo log and buffer pool).
    explicit MariaDbServer(const QStringList& options = {});
    ~MariaDbServer() override; // stops the server if it still runs and removes its folder
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;
    Kind ServerKind() const override { return Kind::MariaDb1011; }

    // True when mariadbd, mariadb-install-db and the client are installed; else the reason.
    static bool Installed(QString* why = nullptr);

    // Further options for the next Start (same form as the constructor's).
    void AddOptions(const QStringList& options);
    // The next Start runs the server in a mount namespace of its own with its data folder
    // bind-mounted on seenAs there, as a container's server runs on its volume: the server then
    // names its folder seenAs, which on this side is another folder (or nothing). Needs the right
    // to make a mount namespace (CanMakeMountNamespace).
    void SetOwnMountNamespace(const QString& seenAs) { m_seenAs = seenAs; }
    // The installed server program (mariadbd); empty when there is none.
    static QString InstalledProgram();
    // The next Start runs program in place of the installed mariadbd: another name of it (a link,
    // a hard link), as a server started under another program's name or a versioned one runs.
    void SetProgram(const QString& program) { m_program = program; }
    // The next Start has mariadb-install-db and the server read the option file path (as
    // --defaults-file, or with extra as --defaults-extra-file, after the machine's own files) in
    // place of none; the options this class gives still win.
    void SetOptionFile(const QString& path, bool extra)
    {
        m_readDefaults = (extra ? QStringLiteral("--defaults-extra-file=") : QStringLiteral("--defaults-file=")) + path;
    }
    // How the next Start names the data folder to the server: as a whole path on its command line
    // (as ever); only in the option file it reads (--defaults-file), of mode 600, which no other
    // user may read; or relative (--datadir=./data) on a command line started from the folder that
    // holds it.
    enum class FolderNamed { OnCommandLine, InPrivateOptionFile, RelativeFromItsParent };
    void SetDataFolderNamed(FolderNamed named) { m_folderNamed = named; }
    // The next Start makes the server's folders where other users may reach them (under the
    // system's temporary folder) and has the server make its files readable to them, as container
    // volumes and development set-ups have them.
    void SetOpenToOthers() { m_openToOthers = true; }
    // True when this process may make a mount namespace and mount in it; else the reason.
    static bool CanMakeMountNamespace(QString* why = nullptr);
    // Keeps the work folder (data folder, error log) after the object is gone, for a look by hand.
    void SetKeepFiles(bool keep) { m_keepFiles = keep; }
    // How long one run of the client may take (10 minutes unless set): a benchmark that loads a
    // gigabyte gives it longer.
    void SetClientLimit(int seconds) { m_clientLimitMs = seconds * 1000; }

    // Makes a fresh data folder, starts the server and waits until it answers. False with the
    // reason (and the end of the server's error log) in *why. The server is killed when the
    // thread that started it ends (so a crashed test leaves no server behind): start it on the
    // test's own thread.
    bool Start(QString* why = nullptr) override;
    bool IsRunning() const override;

    // Runs SQL text (one or more statements) with the command-line client as root.
    bool Exec(const QString& sql, QString* why = nullptr) override;
    // The client's batch output as raw bytes (Query: as text): rows only (no header line), fields
    // separated by tabs, with the client's escaping (\t \n \\ \0, NULL for NULL). Empty on failure,
    // with the reason in *why.
    QByteArray QueryBytes(const QString& sql, QString* why = nullptr) override;
    // Query as another account of the server, with its password: what that user may see and do.
    QString QueryAs(const QString& user, const QString& password, const QString& sql, QString* why = nullptr) override;
    // Runs a file of SQL with the client the way a user does ("mariadb < file"): not in binary
    // mode, so that the client reads its commands (\!, source, charset, ...) wherever it would.
    // clientOptions are further options of the client: "--max-allowed-packet=1G", "--force" to go
    // on past a statement the server refuses, "--default-character-set=sjis" for the character
    // set the client splits the file in (utf8mb4 unless given).
    bool LoadFile(const QString& sqlPath, QString* why = nullptr, const QStringList& clientOptions = {}) override;

    // Waits until the server has written every changed page to its files, so that its folder
    // holds what it returns: a copy made then is whole, as one made after a slow shutdown is.
    bool WriteChangedPages(QString* why = nullptr);

    // SET GLOBAL innodb_fast_shutdown=0, then SIGTERM to the server's process id; waits until the
    // process is gone (SIGKILL as a last resort). True when the server ended on its own and its
    // error log reports a complete shutdown.
    bool StopClean(QString* why = nullptr) override;

    QString DataDir() const override { return m_dataDir; }
    quint16 Port() const override { return m_port; }
    QString Socket() const override { return m_socket; }
    QString WorkDir() const;
    QString ErrorLogTail(int lines = 20) const override;
    qint64 ProcessId() const;

  private:
    bool StartOnce(QString* why, bool* portTaken);
    bool RunClient(const QStringList& arguments, const QByteArray& input, const QString& inputFile, QByteArray* output,
                   QString* why) const;
    QStringList ClientArguments() const;
    bool Terminate(); // SIGTERM, wait; SIGKILL as a last resort (then false)

    QStringList m_options;
    QString m_seenAs;  // the data folder's name in a mount namespace of the server's own
    QString m_program;  // runs in place of the installed server program, when set
    QString m_readDefaults = QStringLiteral("--no-defaults");  // the first option: which option files are read
    FolderNamed m_folderNamed = FolderNamed::OnCommandLine;
    bool m_openToOthers = false;
    bool m_keepFiles = false;
    int m_clientLimitMs = 600000;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_socketDir; // only when the work path is too long for a socket
    std::unique_ptr<QProcess> m_process;
    QString m_dataDir;
    QString m_socket;
    QString m_errorLog;
    quint16 m_port = 0;
};

// A data folder a private server wrote from SQL and left after a clean stop, for a suite of tests
// to open: made in SetUpTestSuite, kept until the object goes. path is empty when it could not be
// made, with the reason in why (also when MariaDB is not installed).
class WrittenDataFolder {
  public:
    explicit WrittenDataFolder(const QString& sql);
    QString path; // ends with '/'
    QString why;

  private:
    MariaDbServer m_server;
};

} // namespace testsupport

// Starts server (a testsupport::MariaDbServer); fails the test with the reason when MariaDB is not
// installed (tools/setup installs it) or does not start.
#define LUMIVAULT_REQUIRE_MARIADB(server)                                                                              \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!testsupport::MariaDbServer::Installed(&why_))                                                             \
            FAIL() << why_.toStdString();                                                                              \
        if (!(server).Start(&why_))                                                                                    \
            FAIL() << "private MariaDB server did not start: " << why_.toStdString();                                  \
    } while (0)

// Fails the test with the reason when MariaDB is not installed (tools/setup installs it) or could not
// write the folder (a testsupport::WrittenDataFolder).
#define LUMIVAULT_REQUIRE_WRITTEN_FOLDER(folder)                                                                       \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!testsupport::MariaDbServer::Installed(&why_))                                                             \
            FAIL() << why_.toStdString();                                                                              \
        ASSERT_FALSE((folder).path.isEmpty()) << (folder).why.toStdString();                                           \
    } while (0)
