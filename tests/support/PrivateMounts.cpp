/*
 * Gives a test bind and overlay mounts that stay inside a mount namespace of its own. Every mount
 * first calls OwnMountNamespace, which unshares the calling thread's mount namespace once and
 * marks the whole tree private. Each successful mount appends its target to m_targets. Unbind and
 * the destructor take targets from the end of that list and detach them lazily with MNT_DETACH.
 */
#include "tests/support/PrivateMounts.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace testsupport {

namespace {

QString SystemText(const char* call)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errno)));
}

// Moves the calling thread into a mount namespace of its own, once.
bool OwnMountNamespace(QString* why)
{
    // The flag is per thread: a thread that has entered returns at once, and any other thread
    // makes its own attempt on its first mount.
    static thread_local bool entered = false;
    if (entered)
        return true;
    // Nothing mounted from here on reaches the namespace the test was started in.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        if (why)
            *why = QStringLiteral("this process may not make a mount namespace of its own and mount in it (it needs "
                                  "CAP_SYS_ADMIN): ")
                + SystemText("unshare or mount");
        return false;
    }
    // Set only on success, so after a failure the next mount tries again.
    entered = true;
    return true;
}

} // namespace

PrivateMounts::~PrivateMounts()
{
    // Working from the end undoes a mount stacked over an earlier one first. MNT_DETACH lets it go
    // even while files under it are open. Failures are ignored here.
    while (!m_targets.isEmpty())
        ::umount2(QFile::encodeName(m_targets.takeLast()).constData(), MNT_DETACH);
}

bool PrivateMounts::Bind(const QString& source, const QString& target, QString* why)
{
    if (!OwnMountNamespace(why))
        return false;
    // A plain MS_BIND without MS_REC mounts source alone: mounts below source are not carried over
    // to target.
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr, MS_BIND, nullptr) != 0) {
        if (why)
            *why = QStringLiteral("mount --bind %1 %2: ").arg(source, target) + SystemText("mount");
        return false;
    }
    m_targets << target;
    return true;
}

bool PrivateMounts::Overlay(const QString& lower, const QString& upper, const QString& work, const QString& target, QString* why)
{
    if (!OwnMountNamespace(why))
        return false;
    // For example, lower /l, upper /u and work /w give the data string
    // "lowerdir=/l,upperdir=/u,workdir=/w" for the overlay file system.
    const QByteArray options = QFile::encodeName(QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3").arg(lower, upper, work));
    if (::mount("overlay", QFile::encodeName(target).constData(), "overlay", 0, options.constData()) != 0) {
        if (why)
            *why = QStringLiteral("mount -t overlay -o %1 overlay %2: ").arg(QString::fromLocal8Bit(options), target) + SystemText("mount");
        return false;
    }
    m_targets << target;
    return true;
}

bool PrivateMounts::Unbind(const QString& target, QString* why)
{
    // lastIndexOf picks the latest entry when one target was mounted twice, which is the topmost
    // mount that umount2 detaches. A target this object never mounted is refused without any
    // system call.
    const qsizetype at = m_targets.lastIndexOf(target);
    if (at < 0 || ::umount2(QFile::encodeName(target).constData(), MNT_DETACH) != 0) {
        if (why)
            *why = at < 0 ? QStringLiteral("nothing is mounted over %1 here").arg(target) : SystemText("umount");
        return false;
    }
    // The entry is removed only after a successful detach, so a failed one is still undone by the
    // destructor.
    m_targets.removeAt(at);
    return true;
}

} // namespace testsupport
