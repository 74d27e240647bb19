#pragma once
// Bind mounts for a test, as container set-ups and backup tools make them, seen by the test and by
// nothing outside it: the first mount moves the calling thread into a mount namespace of its own
// (the threads and processes it starts from then on share it, so the program's worker sees the
// mounts), from which no mount reaches another namespace. Each mount is undone when the object
// goes; what a crash leaves goes with the process.
//
//     testsupport::PrivateMounts mounts;
//     if (!mounts.Bind(live + "/shop", copy + "/shop", &why))
//         GTEST_SKIP() << why.toStdString();

#include <QString>
#include <QStringList>

namespace testsupport {

class PrivateMounts {
  public:
    PrivateMounts() = default;
    ~PrivateMounts();  // undoes each mount, the latest first
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // Mounts source (a folder or a file) over target, which must exist and be of its kind. False
    // with the reason when this process may not make a namespace of its own or mount in it.
    bool Bind(const QString& source, const QString& target, QString* why = nullptr);
    // Mounts a union of lower (read only) and upper (where writes go) over target, as container
    // tools build their folders; work is the union's own folder, on upper's file system. False with
    // the reason when this process may not, or the system has no such union.
    bool Overlay(const QString& lower, const QString& upper, const QString& work, const QString& target, QString* why = nullptr);
    // Undoes the latest mount over target.
    bool Unbind(const QString& target, QString* why = nullptr);

  private:
    QStringList m_targets;
};

} // namespace testsupport
