#pragma once
// A look made as a user from whom the processes of other users are hidden, as on a machine whose
// process table is mounted with hidepid: a forked child moves into a mount namespace of its own,
// mounts the process table anew with the option given, makes the test's own mounts there, becomes
// a user with no rights (nobody) and runs the look; what the look says comes back through a pipe.
// Only root may do this. What the look reaches must lie where that user may go: in a folder of
// FreshWorkFolderForOthers (Fixtures.h), not in the build tree, which may be closed to it.
//
//     const testsupport::HiddenLook look = testsupport::LookWithProcessesHidden("hidepid=2", {}, [&] { return ...; });
//     if (look.unavailable)
//         GTEST_SKIP() << look.why.toStdString();
//     ASSERT_TRUE(look.why.isEmpty()) << look.why.toStdString();

#include <QByteArray>
#include <QString>

#include <functional>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

struct HiddenLook {
    QByteArray said;           // what the look returned
    QString why;               // empty when the look ran
    bool unavailable = false;  // this machine gives no mount namespace or process table of its own
};

inline HiddenLook LookWithProcessesHidden(const char* hidepid, const std::function<bool()>& mounts, const std::function<QByteArray()>& look)
{
    HiddenLook out;
    int said[2];
    if (::pipe(said) != 0) {
        out.why = QStringLiteral("no pipe");
        return out;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(said[0]);
        constexpr uid_t kNobody = 65534;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, hidepid) != 0 || (mounts && !mounts()))
            ::_exit(3);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const QByteArray text = look();
        ::_exit(::write(said[1], text.constData(), size_t(text.size())) == text.size() ? 0 : 1);
    }
    ::close(said[1]);
    char buffer[4096];
    for (ssize_t n; child > 0 && (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        out.said.append(buffer, n);
    ::close(said[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        out.why = QStringLiteral("the child did not end by itself");
        return out;
    }
    out.unavailable = WEXITSTATUS(status) == 3;
    out.why = WEXITSTATUS(status) == 3 ? QStringLiteral("the process table cannot be mounted anew here (no mount namespace of its own)")
        : WEXITSTATUS(status) == 2     ? QStringLiteral("the child could not become another user")
        : WEXITSTATUS(status) != 0     ? QStringLiteral("the child could not say what it saw")
                                       : QString();
    return out;
}

} // namespace testsupport
