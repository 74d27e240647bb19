#pragma once
// HTTPS requests over libcurl: certificates and host names are checked, no other scheme is
// spoken, redirects are not followed, and every request has time limits so that a silent server
// cannot hold its caller.

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace platform {

struct HttpOutcome {
    enum class Kind {
        Ok,
        NotHttps,        // the address is not an https:// address; nothing was sent
        NoConnection,    // the host could not be resolved or reached
        Failed,          // TLS, time-out or transfer error
        BadStatus,       // the server answered with a status other than 200
        TooLarge,        // the body is longer than the caller takes
        Cancelled,       // the caller's progress answered false
        WriteFailed      // the body could not be written where the caller wanted it
    };
    Kind kind = Kind::Failed;
    long status = 0;  // the HTTP status, when an answer came
    QString error;    // what went wrong, for the log

    bool Ok() const { return kind == Kind::Ok; }
};

class Http {
public:
    // The file of certificate authorities to trust instead of the system's; empty for the system's.
    static void SetAuthorityFile(const QString& path);

    // The body of url, at most maxBytes, into body.
    static HttpOutcome Get(const QString& url, QByteArray* body, qint64 maxBytes, int timeoutSeconds);

    // Streams the body of url into sink, at most maxBytes. progress is asked after each block and
    // while waiting; it gets the bytes received so far and the announced length (-1 unknown) and
    // answers false to stop. A transfer that moves no byte for stallSeconds fails.
    using Progress = std::function<bool(qint64 received, qint64 total)>;
    static HttpOutcome Download(const QString& url, QIODevice* sink, qint64 maxBytes, int stallSeconds,
                                const Progress& progress);
};

} // namespace platform
