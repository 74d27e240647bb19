#pragma once
// A small file-backed registry with Windows' semantics: keys and value names compare without
// regard to case, values are typed (string or DWORD). Each hive is one text file in the folder
// named by LUMIVAULT_REGISTRY_DIR, else ~/.config/lumivault/registry/. Every change rewrites the
// hive atomically; every read sees the file as it is now.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace platform {

enum class Hive { LocalMachine, CurrentUser };

class Registry {
public:
    // The folder holding the hive files.
    static QString Folder();
    static QString HivePath(Hive hive);
    // Counts the changes this process has written, so that a cached setting knows to read again.
    static quint64 Generation();

    // Key paths use "\" between components, as on Windows ("SOFTWARE\MySQL AB"); "" is the
    // hive's root.
    static bool KeyExists(Hive hive, const QString& key);
    static QStringList SubKeys(Hive hive, const QString& key);  // direct children, sorted
    static QStringList ValueNames(Hive hive, const QString& key);

    // A DWORD asked for as a string is given as its decimal text; a string asked for as a DWORD
    // is nullopt, as the Windows query would fail with a type mismatch.
    static std::optional<QString> QueryString(Hive hive, const QString& key, const QString& name);
    static std::optional<quint32> QueryDword(Hive hive, const QString& key, const QString& name);

    // Creates the key (and its parents) as needed. False when the hive cannot be written.
    static bool SetString(Hive hive, const QString& key, const QString& name, const QString& value);
    static bool SetDword(Hive hive, const QString& key, const QString& name, quint32 value);
    static bool CreateKey(Hive hive, const QString& key);
    static bool DeleteValue(Hive hive, const QString& key, const QString& name);
    static bool DeleteKey(Hive hive, const QString& key);  // with its sub-keys
};

} // namespace platform
