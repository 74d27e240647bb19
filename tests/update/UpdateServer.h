/*
 * Runs a local HTTPS server for the update tests and points each test's product settings at it.
 * SetUpTestSuite makes certificates with openssl, starts a Python script that serves the www
 * folder, and reads the port the script prints; if any step fails, the reason goes into s_why.
 * SetUp skips the test when a tool is missing and fails it when no port was read. Otherwise it
 * gives the registry folder variable a fresh folder, writes the installed version, executable name
 * and server address, trusts the test authority and empties the served folder. Tests then fill
 * that folder through Put and Manifest.
 */
#pragma once
// A local HTTPS server with its own certificate authority for the update tests, started once per
// suite; each test gets a fresh registry pointing the product's update settings at it.
#include "platform/Http.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Waits.h"
#include "update/AutoUpdater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace updatetest {

inline const QString kInstalled = QStringLiteral("10.0.0.3");
// Fifteen bytes repeated 20000 times gives 300000 bytes, so half of it, 150000, is a progress
// value a test can wait for.
inline const QByteArray kInstaller = QByteArray("installer body ").repeated(20000);

// Starts program in folder and waits up to the step wait. On a timeout or a non-zero exit code it
// writes the reason through why and returns false, so why must point at a string.
inline bool Run(const QString& program, const QStringList& args, const QString& folder, QString* why)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(testsupport::kStepWaitMs)) {
        *why = program + QStringLiteral(" did not finish within %1 s: ").arg(testsupport::kStepWaitSeconds) + args.join(QLatin1Char(' '));
        return false;
    }
    if (p.exitCode() != 0) {
        *why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// A certificate authority and a certificate for 127.0.0.1 signed by it.
inline bool MakeCertificates(const QString& folder, const QString& caName, QString* why)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *why = QStringLiteral("openssl is not installed");
        return false;
    }
    // The extension file gives the server certificate an IP subjectAltName, which TLS clients
    // match when they connect to an address rather than a name; if the file cannot be written, the
    // function returns false without setting why.
    QFile ext(folder + QStringLiteral("/ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1\n") < 0)
        return false;
    ext.close();
    // Options shared by both key requests: a new P-256 elliptic-curve key, left unencrypted by
    // -nodes so the server can load it without a passphrase.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return Run(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                   + QStringList{QStringLiteral("-keyout"), caName + QStringLiteral(".key"), QStringLiteral("-out"), caName + QStringLiteral(".pem"),
                                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + caName},
               folder, why)
        && Run(openssl, QStringList{QStringLiteral("req")} + ec
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
               folder, why)
        && Run(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                         QStringLiteral("-CA"), caName + QStringLiteral(".pem"), QStringLiteral("-CAkey"), caName + QStringLiteral(".key"),
                         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")},
               folder, why);
}

inline QString ManifestLineFor(const QString& version, const QString& name, const QByteArray& body)
{
    // Joins version, name, byte count and lower-case hex SHA-256 with single spaces; for
    // kInstaller as Setup.exe that is the version, Setup.exe, 300000, then 64 hex digits.
    return QStringLiteral("%1 %2 %3 %4").arg(version, name).arg(body.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
}

class UpdateServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Outside any test, so named by the process: ctest runs each test in its own one at once.
        s_folder = testsupport::FreshWorkFolder(QStringLiteral("update-server-%1").arg(QCoreApplication::applicationPid()));
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            s_why = QStringLiteral("python3 is not installed");
            return;
        }
        if (!MakeCertificates(s_folder, QStringLiteral("LumivaultTestCA"), &s_why))
            return;
        // A second authority that signed nothing the server shows.
        const QString other = s_folder + QStringLiteral("/other");
        QDir().mkpath(other);
        if (!MakeCertificates(other, QStringLiteral("OtherCA"), &s_why))
            return;
        QDir().mkpath(s_folder + QStringLiteral("/www/upgrade/Lumivault"));
        s_server = new QProcess;
        s_server->start(python, {QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/fixtures/https_server.py"), s_folder + QStringLiteral("/www"),
                                 s_folder + QStringLiteral("/server.pem"), s_folder + QStringLiteral("/server.key")});
        // The port is expected as the first line on standard output; if nothing comes within the
        // step wait, s_port stays 0 and the script's standard error goes into s_why.
        if (!s_server->waitForReadyRead(testsupport::kStepWaitMs)) {
            s_why = QStringLiteral("the HTTPS server did not print its port within %1 s of its start: ").arg(testsupport::kStepWaitSeconds)
                + QString::fromLocal8Bit(s_server->readAllStandardError());
            return;
        }
        s_port = QString::fromLatin1(s_server->readLine().trimmed()).toInt();
    }
    static void TearDownTestSuite()
    {
        if (s_server) {
            s_server->kill();
            s_server->waitForFinished();
            delete s_server;
            s_server = nullptr;
        }
        // An empty path takes the test authority out of HTTP, since its file is about to be
        // deleted.
        platform::Http::SetAuthorityFile(QString());
        QDir(s_folder).removeRecursively();
    }

    void SetUp() override
    {
        // Only a missing tool skips. Any other setup failure reaches the assertion below and fails
        // the test with s_why as its message.
        if (!s_why.isEmpty() && s_why.contains(QStringLiteral("not installed")))
            GTEST_SKIP() << s_why.toStdString();
        ASSERT_GT(s_port, 0) << s_why.toStdString();
        // Kept so TearDown can restore the variable; the fresh folder is set before any setting is
        // written.
        m_oldRegistry = qgetenv("LUMIVAULT_REGISTRY_DIR");
        qputenv("LUMIVAULT_REGISTRY_DIR", testsupport::FreshWorkFolder(QStringLiteral("registry")).toLocal8Bit());
        platform::ProductSettings::SetValue(platform::kSettingVersion, kInstalled);
        platform::ProductSettings::SetValue(platform::kSettingExeName, QStringLiteral("Lumivault"));
        platform::ProductSettings::SetValue(platform::kSettingUpdateServer, QStringLiteral("https://127.0.0.1:%1/").arg(s_port));
        platform::Http::SetAuthorityFile(s_folder + QStringLiteral("/LumivaultTestCA.pem"));
        // Files put by earlier tests are removed and the lower-case list file is written again, so
        // each test starts from the same served files.
        QDir www(Www());
        for (const QString& name : www.entryList(QDir::Files))
            www.remove(name);
        Put(QStringLiteral("lumivault.txt"), "list\n");
    }
    void TearDown() override { qputenv("LUMIVAULT_REGISTRY_DIR", m_oldRegistry); }

    static QString Www() { return s_folder + QStringLiteral("/www/upgrade/Lumivault"); }
    // Truncates or creates name in the served folder. A failed ASSERT here returns only from Put,
    // so the caller goes on with the test already marked failed.
    static void Put(const QString& name, const QByteArray& body)
    {
        QFile f(Www() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(body), body.size());
    }
    static void Manifest(const QString& text) { Put(QStringLiteral("Lumivault.txt"), text.toUtf8()); }

    static inline QString s_folder;
    static inline QString s_why;
    static inline QProcess* s_server = nullptr;
    // Port the server printed; 0 until a valid one was read.
    static inline int s_port = 0;

private:
    QByteArray m_oldRegistry;
};

} // namespace updatetest
