#pragma once
// The single-instance lock of the program and the main frame made at start-up.

#include <QString>

#include <memory>

class QLockFile;
class CMainFrame;

enum class InstanceLock { Acquired, HeldByAnother, Failed };

// The lock file "Lumivault_APP70" in the user's runtime folder.
QString SingleInstanceLockPath();
// Takes the lock at path into lock; a lock left by a process that no longer runs is taken over.
InstanceLock AcquireSingleInstance(const QString& path, std::unique_ptr<QLockFile>& lock);
// The main window made by InitInstance (null before and after).
CMainFrame* TheMainFrame();
