/*
 * Checks a product's update server for a newer version and downloads the installer it offers.
 * CheckForUpdate reads the installed version, the server and the exe name from the product
 * settings. It then fetches the manifest and the list file, parses at most two manifest lines, and
 * lets Choose pick a result and an offer, which it leaves in the public members. DownloadUpdate
 * relies on those members: it fetches the offered installer into a ".part" file, checks its size
 * and SHA-256 against the manifest, and only then renames it. Both methods leave a reason in
 * m_strError when they fail.
 */
#include "update/AutoUpdater.h"

#include "platform/Http.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>

namespace {

// kManifestLimit and kCheckSeconds go to both Http::Get calls of a check; kStallSeconds goes to
// Http::Download as its stall argument.
constexpr qint64 kManifestLimit = 4096;
constexpr int kCheckSeconds = 20;
constexpr int kStallSeconds = 30;
// No installer of ours comes near this; a bigger announcement is not an installer of ours.
constexpr qint64 kInstallerLimit = qint64(2) << 30;

// Up to four numbers; nothing when the text is not a version.
std::optional<std::array<quint64, 4>> ParseVersion(const QString& text)
{
    std::array<quint64, 4> numbers{};
    // Empty pieces are skipped, so "1..2" parses as 1.2. Five pieces, such as "1.2.3.4.5", are not
    // a version.
    const QStringList pieces = text.trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 4)
        return std::nullopt;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        bool ok = false;
        const QString& piece = pieces.at(i);
        // The digit test rejects signs and inner spaces such as "+3", which toULongLong alone
        // might take; ok rejects a piece too big for 64 bits.
        const bool digits = std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        numbers[size_t(i)] = piece.toULongLong(&ok);
        if (!digits || !ok)
            return std::nullopt;
    }
    return numbers;
}

// A file or folder name as one piece of an address's path: '#', '?', '%' and spaces are the
// name's own characters, not the address's.
QString PathPiece(const QString& name)
{
    // Every byte outside the unreserved set is encoded, '/' included, so the name stays exactly
    // one path piece: "my app.txt" becomes "my%20app.txt".
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

struct Choice {
    int result;
    int offeredLine;  // 1 or 2, the manifest line whose installer is offered; 0 none
};

// The result of a manifest from the comparisons of its lines with the installed version
// (CompareVersions; 0 for a missing line). Only a line newer than the installed version is
// offered, and the offer is the update the result names.
Choice Choose(int firstCompared, int secondCompared)
{
    const auto newer = [](int compared) { return compared == kUpdateMinor || compared == kUpdateMajor; };
    if (newer(firstCompared) && newer(secondCompared)) {
        // A minor update first and a major release second: both are told, the minor one offered.
        if (firstCompared == kUpdateMinor && secondCompared == kUpdateMajor)
            return {kUpdateMinorAndMajor, 1};
        // Otherwise the second line is the manifest's offer.
        return {secondCompared, 2};
    }
    if (newer(firstCompared))
        return {firstCompared, 1};
    if (newer(secondCompared))
        return {secondCompared, 2};
    // Reached only when no line is newer, so an unparsable version matters only then. Equal, older
    // or missing lines mean the installation is current.
    const auto invalid = [](int compared) { return compared == -21 || compared == -22; };
    if (invalid(firstCompared) || invalid(secondCompared))
        return {kUpdateInvalidVersion, 0};
    return {kUpdateCurrent, 0};
}

int FailureCode(const platform::HttpOutcome& outcome)
{
    // Only the NoConnection kind is reported as such; every other failure kind counts as "could
    // not check".
    return outcome.kind == platform::HttpOutcome::Kind::NoConnection ? kUpdateNoConnection : kUpdateCouldNotCheck;
}

} // namespace

// The major number decides first, and any difference there returns 2 or -1 at once. "2.0" against
// "1.9.5" gives 2. "1.10" against "1.9" gives 1, because the comparison is numeric and 10 > 9.
// "1.2.0" against "1.2" gives 0. a is parsed first, so when both are unparsable the result is -21.
int CAutoUpdater::CompareVersions(QString a, QString b)
{
    const auto va = ParseVersion(a);
    if (!va)
        return -21;
    const auto vb = ParseVersion(b);
    if (!vb)
        return -22;
    if ((*va)[0] != (*vb)[0])
        return (*va)[0] > (*vb)[0] ? 2 : -1;
    for (size_t i = 1; i < 4; ++i)
        if ((*va)[i] != (*vb)[i])
            return (*va)[i] > (*vb)[i] ? 1 : -1;
    return 0;
}

bool CAutoUpdater::IsPlainFileName(const QString& name)
{
    // Any ".." is refused, even inside a name such as "a..b". Together with the separator test
    // below, this keeps a name inside the folder it is joined to.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

std::optional<ManifestLine> CAutoUpdater::ParseManifestLine(const QString& line)
{
    // Trimming first drops a CRLF line's trailing '\r', and runs of spaces or tabs count as one
    // separator.
    const QStringList fields = line.trimmed().split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts);
    if (fields.size() != 4)
        return std::nullopt;
    ManifestLine out;
    out.strVersion = fields.at(0);
    out.strInstaller = fields.at(1);
    bool ok = false;
    out.nSize = fields.at(2).toLongLong(&ok);
    // fromHex skips invalid characters, so it is the 64-hex-digit test that guarantees a 32-byte
    // hash.
    out.sha256 = QByteArray::fromHex(fields.at(3).toLatin1());
    const bool hex = QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{64}$")).match(fields.at(3)).hasMatch();
    // The size must lie between 1 and kInstallerLimit (2 GiB). Any bad field rejects the whole
    // line.
    if (!ok || out.nSize <= 0 || out.nSize > kInstallerLimit || !hex || !IsPlainFileName(out.strInstaller))
        return std::nullopt;
    return out;
}

QString CAutoUpdater::FolderAddress() const
{
    QString base = platform::ProductSettings::Value(platform::kSettingUpdateServer).trimmed();
    // Trailing slashes are dropped so that a server setting ending in '/' does not give a doubled
    // slash before "upgrade".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/upgrade/") + PathPiece(m_szExeName) + QLatin1Char('/');
}

int CAutoUpdater::CheckForUpdate()
{
    // A successful check never reports the reason of an earlier failure.
    m_strError.clear();
    // An offer of an earlier check does not outlive it.
    m_szNewVersion.clear();
    m_szInstallerName.clear();
    m_nDownloadSize = 0;
    m_installerSha256.clear();
    const QString installed = platform::ProductSettings::Value(platform::kSettingVersion);
    if (installed.isEmpty())
        return kUpdateNoInstalledVersion;
    if (platform::ProductSettings::Value(platform::kSettingUpdateServer).trimmed().isEmpty()) {
        m_strError = QStringLiteral("no update server is set");
        return kUpdateNoServer;
    }
    // Re-read on each check, because FolderAddress and DownloadUpdate both use m_szExeName as a
    // folder and a file name.
    m_szExeName = platform::ProductSettings::Value(platform::kSettingExeName);
    if (!IsPlainFileName(m_szExeName)) {
        m_strError = QStringLiteral("the product settings name no update folder");
        return kUpdateCouldNotCheck;
    }
    const QString folder = FolderAddress();
    QByteArray manifest;
    platform::HttpOutcome outcome = platform::Http::Get(folder + PathPiece(m_szExeName + QStringLiteral(".txt")), &manifest,
                                                        kManifestLimit, kCheckSeconds);
    if (!outcome.Ok()) {
        m_strError = QStringLiteral("update manifest: ") + outcome.error;
        return FailureCode(outcome);
    }
    QByteArray list;
    // The list file only has to be fetched; its content is never read. A failed fetch fails the
    // check just as a failed manifest does.
    outcome = platform::Http::Get(folder + QStringLiteral("lumivault.txt"), &list, kManifestLimit, kCheckSeconds);
    if (!outcome.Ok()) {
        m_strError = QStringLiteral("update list: ") + outcome.error;
        return FailureCode(outcome);
    }

    // Only the first two lines are read. A blank one leaves its slot empty, and later lines are
    // ignored. One unsound line fails the whole check instead of being passed over.
    const QStringList lines = QString::fromUtf8(manifest).split(QLatin1Char('\n'));
    std::optional<ManifestLine> first, second;
    for (int i = 0; i < 2 && i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        std::optional<ManifestLine> parsed = ParseManifestLine(lines.at(i));
        if (!parsed) {
            m_strError = QStringLiteral("update manifest line %1 is not sound").arg(i + 1);
            return kUpdateCouldNotCheck;
        }
        (i == 0 ? first : second) = parsed;
    }
    // A missing line compares as 0, which Choose treats as neither newer nor invalid.
    const int firstCompared = first ? CompareVersions(first->strVersion, installed) : 0;
    const int secondCompared = second ? CompareVersions(second->strVersion, installed) : 0;
    const Choice choice = Choose(firstCompared, secondCompared);
    // With offeredLine 0 this picks second, but the test below copies nothing; the offer then
    // stays cleared from the start of the check.
    const std::optional<ManifestLine>& line = choice.offeredLine == 1 ? first : second;
    if (choice.offeredLine != 0 && line) {
        m_szNewVersion = line->strVersion;
        m_szInstallerName = line->strInstaller;
        m_nDownloadSize = line->nSize;
        m_installerSha256 = line->sha256;
    }
    return choice.result;
}

int CAutoUpdater::DownloadUpdate(const QString& folder, const std::function<void(qint64, qint64)>& progress,
                                 const std::atomic<bool>& cancel)
{
    m_strError.clear();
    m_strInstallerPath.clear();
    // The offer must come from a successful check: plain names, a positive size and a 32-byte
    // hash. Otherwise nothing is fetched.
    if (!IsPlainFileName(m_szInstallerName) || !IsPlainFileName(m_szExeName) || m_nDownloadSize <= 0
        || m_installerSha256.size() != 32) {
        m_strError = QStringLiteral("no installer is offered");
        return kDownloadNothingOffered;
    }
    const QString target = QDir(folder).filePath(m_szInstallerName);
    // Truncated, so leftovers of an earlier attempt are overwritten. The file gets the installer's
    // name only once it is verified.
    QFile part(target + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_strError = part.fileName() + QStringLiteral(": ") + part.errorString();
        return kDownloadFailed;
    }
    const qint64 expected = m_nDownloadSize;
    const platform::HttpOutcome outcome = platform::Http::Download(
        FolderAddress() + PathPiece(m_szInstallerName), &part, expected, kStallSeconds,
        [&](qint64 received, qint64) {
            if (progress)
                progress(received, expected);
            return !cancel.load();
        });
    // The flush is checked so a failed write counts as a failure. The file is closed before the
    // checks because the hash reopens it and fail removes it.
    const bool flushed = part.flush();
    part.close();
    auto fail = [&](int code, const QString& why) {
        part.remove();
        m_strError = why;
        return code;
    };
    // Cancel is checked first, including after the transfer has ended, so a late cancel still
    // discards the file and is reported as a cancel rather than a failure.
    if (outcome.kind == platform::HttpOutcome::Kind::Cancelled || cancel.load())
        return fail(kDownloadCancelled, QStringLiteral("cancelled"));
    if (outcome.kind == platform::HttpOutcome::Kind::NoConnection)
        return fail(kDownloadNoConnection, outcome.error);
    if (!outcome.Ok())
        return fail(kDownloadFailed, outcome.error);
    if (!flushed || part.size() != expected)
        return fail(kDownloadFailed, QStringLiteral("the installer has %1 bytes, not %2").arg(part.size()).arg(expected));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash is taken from the file read back from disk, so it covers exactly what was written.
    if (!part.open(QIODevice::ReadOnly) || !hash.addData(&part))
        return fail(kDownloadFailed, part.errorString());
    part.close();
    if (hash.result() != m_installerSha256)
        return fail(kDownloadFailed, QStringLiteral("the installer's SHA-256 differs from the published one"));
    // QFile::rename does not replace an existing file, so an earlier file of the same name is
    // removed first.
    QFile::remove(target);
    if (!part.rename(target))
        return fail(kDownloadFailed, target + QStringLiteral(": ") + part.errorString());
    m_strInstallerPath = target;
    return kDownloadDone;
}
