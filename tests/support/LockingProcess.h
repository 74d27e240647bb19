#pragma once
// A process of its own that holds a write lock on a file until the object goes, as a server holds
// one on its system tablespace and its Aria control file: fcntl's lock, which servers take and
// which F_GETLK reports, or flock's on the whole file (which a process may take on a file it only
// reads); or that only holds the file open for writing, with no lock, as a server holds a MyISAM
// table's files. It does nothing but hold them, so it is forked without running any of this program.

#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class LockingProcess {
public:
    enum class Kind { Fcntl, Flock, OpenForWriting };

    explicit LockingProcess(const QString& path, Kind kind = Kind::Fcntl)
    {
        const QByteArray native = QFile::encodeName(path);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls that are safe after a fork in a process with threads.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int fd = ::open(native.constData(), kind == Kind::Flock ? O_RDONLY : O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const bool locked = fd >= 0
                && (kind == Kind::OpenForWriting || (kind == Kind::Fcntl ? ::fcntl(fd, F_SETLK, &lock) == 0 : ::flock(fd, LOCK_EX | LOCK_NB) == 0));
            const char said = locked ? 'y' : 'n';
            if (::write(ready[1], &said, 1) != 1 || !locked)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        constexpr int kStartMs = 60000;  // a fork on a busy machine
        char said = 'n';
        m_holding = m_pid > 0 && ::poll(&wait, 1, kStartMs) == 1 && ::read(ready[0], &said, 1) == 1 && said == 'y';
        ::close(ready[0]);
    }
    ~LockingProcess() { Stop(); }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    // Ends the process, and with it the lock and the open file.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        m_holding = false;
    }

    bool Holding() const { return m_holding; }
    qint64 Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

} // namespace testsupport
