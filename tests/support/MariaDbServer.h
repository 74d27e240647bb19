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

namespace testsupport {

class MariaDbServer : public SqlServer {
  public:
    // options: further server options ("--innodb-page-size=4k", "lower_case_table_names=1", ...),
    // given to mariadb-install-db and mariadbd alike; they override the defaults of this class
    // (utf8mb4, a small redo log and buffer pool).
    explicit MariaDbServer(const QStringList& options = {});
    Kind ServerKind() const override { return Kind::MariaDb1011; }

    // True when mariadbd, mariadb-install-db and the client are installed; else the reason.
    static bool Installed(QString* why = nullptr);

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
    // The next Start runs the server on folder, a data folder made before (a copy of a stopped
    // server's, a folder another program is reading), in place of a new one: its own files (socket,
    // logs, pid file) go into a work folder of its own, and it runs as the user that starts it.
    void SetDataFolder(const QString& folder) { m_givenDataDir = folder; }
    // True when this process may make a mount namespace and mount in it; else the reason.
    static bool CanMakeMountNamespace(QString* why = nullptr);
    // How long one run of the client may take (10 minutes unless set): a benchmark that loads a
    // gigabyte gives it longer.
    void SetClientLimit(int seconds) { m_clientLimitMs = seconds * 1000; }

    // Start, Exec, Query, LoadFile, StopClean: SqlServer.h. The client is the system's mariadb,
    // as root over the socket.
    QString QueryAs(const QString& user, const QString& password, const QString& sql, QString* why = nullptr) override;

    // Waits until the server has written every changed page to its files, so that its folder
    // holds what it returns: a copy made then is whole, as one made after a slow shutdown is.
    bool WriteChangedPages(QString* why = nullptr);

    QString DataDir() const override { return m_dataDir; }
    quint16 Port() const override { return m_port; }
    QString Socket() const override { return m_socket; }

  private:
    bool StartOnce(QString* why, bool* portTaken) override;
    QString ClientProgram() const override;
    QStringList ClientArguments() const override;
    int ClientLimitMs() const override { return m_clientLimitMs; }
    QString ErrorLogFile() const override { return m_errorLog; }

    QString m_seenAs;  // the data folder's name in a mount namespace of the server's own
    QString m_givenDataDir;  // run on this folder, made before, when set
    QString m_program;  // runs in place of the installed server program, when set
    QString m_readDefaults = QStringLiteral("--no-defaults");  // the first option: which option files are read
    FolderNamed m_folderNamed = FolderNamed::OnCommandLine;
    bool m_openToOthers = false;
    int m_clientLimitMs = 600000;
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
