#pragma once
// CAutoUpdater: asks the update server whether a newer version exists and fetches the installer
// it names. The manifest "/upgrade/<ExeName>/<ExeName>.txt" holds one or two lines
// "<version> <installer file name> <size in bytes> <SHA-256 in hex>"; the list file
// "/upgrade/<ExeName>/lumivault.txt" must exist. The installer is only ever saved and verified,
// never started.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// Result codes of CheckForUpdate.
inline constexpr int kUpdateInvalidVersion = 0;
inline constexpr int kUpdateMinor = 1;
inline constexpr int kUpdateMajor = 2;
inline constexpr int kUpdateMinorAndMajor = 3;
inline constexpr int kUpdateNoConnection = 4;
inline constexpr int kUpdateCouldNotCheck = 5;
// No update server is named in the product settings: nobody was asked.
inline constexpr int kUpdateNoServer = 6;
inline constexpr int kUpdateNoInstalledVersion = 8;
inline constexpr int kUpdateCurrent = 9;

// Result codes of DownloadUpdate.
inline constexpr int kDownloadDone = 0;
inline constexpr int kDownloadNoConnection = 4;
inline constexpr int kDownloadNothingOffered = 5;
inline constexpr int kDownloadFailed = 7;
inline constexpr int kDownloadCancelled = 8;

struct ManifestLine {
    QString strVersion;
    QString strInstaller;
    qint64 nSize = 0;
    QByteArray sha256;  // 32 bytes
};

class CAutoUpdater {
public:
    virtual ~CAutoUpdater() = default;

    // Blocking; any thread. Leaves the offered version and installer for the download.
    int CheckForUpdate();
    // Fetches the offered installer into folder, checks its size and SHA-256, and leaves its path
    // in m_strInstallerPath. progress gets bytes received and the expected size; cancel stops the
    // transfer. Any failure or a cancel removes what was written.
    int DownloadUpdate(const QString& folder, const std::function<void(qint64, qint64)>& progress,
                       const std::atomic<bool>& cancel);

    // a is the manifest's version, b the installed one: 2 a newer major, 1 newer within the major,
    // 0 equal, -1 older, -21 a is not a version, -22 b is not a version.
    static int CompareVersions(QString a, QString b);
    // One manifest line, its fields trimmed; nothing when a field is missing or unsound.
    static std::optional<ManifestLine> ParseManifestLine(const QString& line);
    // A name that stays inside the folder it is put in.
    static bool IsPlainFileName(const QString& name);

    QString m_szExeName;
    QString m_szNewVersion;
    QString m_szInstallerName;
    qint64 m_nDownloadSize = 0;
    QByteArray m_installerSha256;
    QString m_strInstallerPath;
    // Why the last check or download failed, for the log.
    QString m_strError;

private:
    QString FolderAddress() const;
};
