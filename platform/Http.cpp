/*
 * Fetches HTTPS resources through libcurl in two ways: whole into memory (Get) or streamed into a
 * device with a progress callback (Download). Both fill a Transfer and pass it to Run. Run sets up
 * one curl easy handle and gives the Transfer to OnData and OnProgress as their user pointer.
 * Those callbacks record in its flags why they stopped a transfer. Afterwards Run combines the
 * flags, the curl result and the HTTP status into a single HttpOutcome kind.
 */
#include "platform/Http.h"

#include <QIODevice>
#include <QMutex>

#include <curl/curl.h>

namespace platform {

namespace {

QMutex g_authorityLock;
// Read by Run and written by SetAuthorityFile, possibly from different threads, always under
// g_authorityLock. When empty, curl's default authorities are used.
QString g_authorityFile;

// Per-request state shared by Run and both callbacks. Get sets body and Download sets sink. OnData
// writes to body when it is set and otherwise to sink.
struct Transfer {
    CURL* curl = nullptr;
    bool badStatus = false;
    QIODevice* sink = nullptr;
    QByteArray* body = nullptr;
    qint64 maxBytes = 0;
    qint64 received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    bool cancelled = false;
    const Http::Progress* progress = nullptr;
};

size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    // An error page is never taken for the body asked for.
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        t->badStatus = true;
        // Taking fewer bytes than offered makes curl abort with a write error. Run then reports
        // BadStatus, because badStatus is set.
        return 0;
    }
    const qint64 n = qint64(size * count);
    // Example: with maxBytes 1000, received 900 and a 200-byte block, 1100 > 1000, so the transfer
    // stops and none of that block is kept.
    if (t->received + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    if (t->body) {
        t->body->append(data, n);
    } else if (t->sink->write(data, n) != n) {
        t->writeFailed = true;
        return 0;
    }
    t->received += n;
    return size_t(n);
}

int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // total stays 0 until curl learns the length, and the callback then gets -1. A nonzero return
    // makes curl abort the transfer.
    if (t->progress && *t->progress && !(*t->progress)(t->received, total > 0 ? qint64(total) : -1)) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

HttpOutcome Run(const QString& url, Transfer& t, long totalSeconds, long stallSeconds)
{
    HttpOutcome out;
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        out.kind = HttpOutcome::Kind::NotHttps;
        out.error = QStringLiteral("not an https address: ") + url;
        return out;
    }
    // Function-local static, so curl_global_init runs once per process on the first request, and a
    // failure is never retried.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = initialised ? curl_easy_init() : nullptr;
    if (!curl) {
        out.error = QStringLiteral("the HTTP library could not start");
        return out;
    }
    const QByteArray address = url.toUtf8();
    QByteArray authority;
    {
        QMutexLocker lock(&g_authorityLock);
        authority = g_authorityFile.toLocal8Bit();
    }
    t.curl = curl;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // With redirects off, a 3xx answer reaches OnData and ends as BadStatus.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!authority.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, authority.constData());
    // Keeps curl from using signals for its time-outs, which a multithreaded process needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    if (totalSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalSeconds);
    if (stallSeconds > 0) {
        // A transfer that moves fewer than 1 byte per second for stallSeconds seconds is aborted.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    }
    // Error statuses are not turned into curl errors here; OnData sees them and the classification
    // below sorts them.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L);
    // message stays on this stack frame past curl_easy_cleanup, so the buffer outlives the
    // transfer.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_cleanup(curl);

    out.error = QString::fromLocal8Bit(message[0] ? message : curl_easy_strerror(code));
    // Order matters. A callback that stopped the transfer also makes curl return an error code, so
    // the flags are checked before the code. A non-200 answer stopped by OnData skips Failed and
    // lands on BadStatus.
    if (t.cancelled)
        out.kind = HttpOutcome::Kind::Cancelled;
    else if (t.tooLarge)
        out.kind = HttpOutcome::Kind::TooLarge;
    else if (t.writeFailed)
        out.kind = HttpOutcome::Kind::WriteFailed;
    else if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY)
        out.kind = HttpOutcome::Kind::NoConnection;
    else if (code != CURLE_OK && !t.badStatus)
        out.kind = HttpOutcome::Kind::Failed;
    else if (out.status != 200) {
        out.kind = HttpOutcome::Kind::BadStatus;
        out.error = QStringLiteral("the server answered %1").arg(out.status);
    } else {
        out.kind = HttpOutcome::Kind::Ok;
        out.error.clear();
    }
    return out;
}

} // namespace

void Http::SetAuthorityFile(const QString& path)
{
    QMutexLocker lock(&g_authorityLock);
    g_authorityFile = path;
}

HttpOutcome Http::Get(const QString& url, QByteArray* body, qint64 maxBytes, int timeoutSeconds)
{
    body->clear();
    Transfer t;
    t.body = body;
    t.maxBytes = maxBytes;
    // No stall limit here. timeoutSeconds bounds the whole request, and 0 or less leaves only the
    // 15-second connect limit.
    HttpOutcome out = Run(url, t, timeoutSeconds, 0);
    // A failed request leaves body empty rather than partly filled.
    if (!out.Ok())
        body->clear();
    return out;
}

HttpOutcome Http::Download(const QString& url, QIODevice* sink, qint64 maxBytes, int stallSeconds, const Progress& progress)
{
    Transfer t;
    t.sink = sink;
    t.maxBytes = maxBytes;
    t.progress = &progress;
    // No total time-out, so a long download runs as long as bytes keep arriving. Bytes already
    // written to sink stay there when the transfer fails.
    return Run(url, t, 0, stallSeconds);
}

} // namespace platform
