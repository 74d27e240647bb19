#pragma once
// Tests of files and folders that cannot be read run as a user without root's rights. Root reads
// every file whatever its mode, so while a FileRightsDropped guard lives the calling thread gives
// up the two capabilities that let it (reading and searching past the file mode); they come back
// when the guard ends. Under a user that never had them the guard does nothing.

#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class FileRightsDropped {
public:
    FileRightsDropped()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            m_why = QStringLiteral("the thread's capabilities cannot be read");
            return;
        }
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &m_header, dropped) != 0) {
            m_why = QStringLiteral("the capabilities that read past file modes cannot be dropped");
            return;
        }
        m_dropped = true;
        // Proof: a file of mode 000 must not open now.
        QTemporaryFile probe;
        if (!probe.open() || ::chmod(QFile::encodeName(probe.fileName()).constData(), 0) != 0) {
            m_why = QStringLiteral("no probe file");
            return;
        }
        const int fd = ::open(QFile::encodeName(probe.fileName()).constData(), O_RDONLY);
        if (fd >= 0) {
            ::close(fd);
            m_why = QStringLiteral("this user reads files of mode 000 even without those capabilities");
            return;
        }
        m_active = true;
    }
    ~FileRightsDropped()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    FileRightsDropped(const FileRightsDropped&) = delete;
    FileRightsDropped& operator=(const FileRightsDropped&) = delete;

    // True when files of mode 000 cannot be read on this thread; else Why() says what failed.
    bool Active() const { return m_active; }
    const QString& Why() const { return m_why; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
    bool m_active = false;
    QString m_why;
};

} // namespace testsupport

// Declares guard and skips the current test, with the reason, when rights cannot be dropped.
#define LUMIVAULT_DROP_FILE_RIGHTS(guard)                                                          \
    testsupport::FileRightsDropped guard;                                                          \
    if (!guard.Active())                                                                           \
    GTEST_SKIP() << "cannot run without root's file rights: " << guard.Why().toStdString()
