/*
 * Keeps registry-style keys and values in one UTF-8 text file per hive, under a folder chosen by
 * an environment variable or the home folder. Every read loads the whole file into maps keyed by
 * lower-case path and name, so lookups ignore case while the stored spelling is kept. Every write
 * goes through Modify, which holds a process mutex and a lock file, reloads the file, applies the
 * change, and saves through QSaveFile. Each successful write moves a counter forward. Reads take
 * no lock.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <atomic>
#include <map>
#include <mutex>

namespace platform {

namespace {

// One named value: isDword chooses whether dword or text holds it, and name keeps the spelling
// last written.
struct Value {
    QString name;
    bool isDword = false;
    QString text;
    quint32 dword = 0;
};

// A key's path keeps the spelling of its first appearance, even when it is later written in
// another case.
struct Key {
    QString path;                   // as first written
    std::map<QString, Value> values;  // by lower-case name
};

using HiveData = std::map<QString, Key>;  // by lower-case path

std::mutex g_mutex;  // one writer at a time within the process; QLockFile across processes
// Moves forward only after a change is saved by this process, so Generation shows writes made
// here, not writes made by other processes.
std::atomic<quint64> g_generation{0};

// Turns forward slashes into backslashes and trims separators at both ends, so "/Software/Foo/"
// becomes "Software\Foo" and "\\" becomes the empty root path.
QString CanonicalKey(QString key)
{
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key;
}

// Escapes backslash, quote, newline and carriage return, so each value fits on the one line that
// Load reads with readLine. Unquote reverses it.
QString Escape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

// Reads a quoted text starting at line[pos] == '"'; leaves pos after the closing quote.
QString Unquote(const QString& line, qsizetype& pos)
{
    QString out;
    // A backslash followed by any other character keeps that character. A backslash at the end of
    // the line is kept as it is. Text with no closing quote runs to the end of the line.
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            break;
        }
        if (c == QLatin1Char('\\') && pos + 1 < line.size()) {
            const QChar n = line[++pos];
            out += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('r') ? QChar('\r') : n;
        } else {
            out += c;
        }
    }
    return out;
}

// A missing or unreadable file gives an empty hive. Value lines before any [key] header are
// ignored. Headers that differ only in case merge into one key. A later value with the same
// lower-case name replaces an earlier one.
HiveData Load(Hive hive)
{
    HiveData data;
    QFile file(Registry::HivePath(hive));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return data;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    Key* current = nullptr;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString path = CanonicalKey(line.mid(1, line.size() - 2));
            Key& key = data[path.toLower()];
            if (key.path.isEmpty())
                key.path = path;
            current = &key;
        } else if (current && line.startsWith(QLatin1Char('"'))) {
            qsizetype pos = 0;
            Value value;
            value.name = Unquote(line, pos);
            // A line with no '=' right after the quoted name is skipped, as is one whose data is
            // neither dword nor quoted text.
            if (pos >= line.size() || line[pos] != QLatin1Char('='))
                continue;
            ++pos;
            if (line.mid(pos).startsWith(QLatin1String("dword:"))) {
                value.isDword = true;
                // Parsed as hex: "dword:0000002a" gives 42. Text that is not hex gives 0.
                value.dword = line.mid(pos + 6).toUInt(nullptr, 16);
            } else if (pos < line.size() && line[pos] == QLatin1Char('"')) {
                value.text = Unquote(line, pos);
            } else {
                continue;
            }
            current->values[value.name.toLower()] = value;
        }
    }
    return data;
}

// Writes keys in the order of their lower-case paths. QSaveFile replaces the hive file only on
// commit, so a failed write leaves the old file in place.
bool Save(Hive hive, const HiveData& data)
{
    QDir().mkpath(Registry::Folder());
    QSaveFile file(Registry::HivePath(hive));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    for (const auto& [lower, key] : data) {
        out << '[' << key.path << "]\n";
        for (const auto& [lowerName, value] : key.values) {
            out << '"' << Escape(value.name) << "\"=";
            if (value.isDword)
                out << "dword:" << QString::number(value.dword, 16).rightJustified(8, QLatin1Char('0'));
            else
                out << '"' << Escape(value.text) << '"';
            out << '\n';
        }
        out << '\n';
    }
    out.flush();
    return file.commit();
}

// Runs change on the loaded hive and saves it, holding the process and file locks.
template <typename Change>
bool Modify(Hive hive, Change change)
{
    std::lock_guard guard(g_mutex);
    QDir().mkpath(Registry::Folder());
    QLockFile lock(Registry::HivePath(hive) + QStringLiteral(".lock"));
    // Waits up to five seconds for another process's lock, then gives up with false.
    if (!lock.tryLock(5000))
        return false;
    // The hive is reloaded under the lock, so a change saved by another process just before is
    // kept rather than overwritten.
    HiveData data = Load(hive);
    // A change that reports false is not saved, and the counter stays put.
    if (!change(data) || !Save(hive, data))
        return false;
    g_generation.fetch_add(1);
    return true;
}

// Creates every ancestor as well: "A\B" makes both "a" and "a\b". An empty path gives the root
// entry, whose lower-case key is empty.
Key& Ensure(HiveData& data, const QString& keyPath)
{
    // Create every parent too, so that enumerating sub-keys finds the path as Windows would.
    const QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString path;
    Key* key = parts.isEmpty() ? &data[QString()] : nullptr;  // the hive's root may hold values too
    for (const QString& part : parts) {
        path = path.isEmpty() ? part : path + QLatin1Char('\\') + part;
        Key& k = data[path.toLower()];
        if (k.path.isEmpty())
            k.path = path;
        key = &k;
    }
    return *key;
}

const Value* Find(const HiveData& data, const QString& key, const QString& name)
{
    const auto k = data.find(CanonicalKey(key).toLower());
    if (k == data.end())
        return nullptr;
    const auto v = k->second.values.find(name.toLower());
    return v == k->second.values.end() ? nullptr : &v->second;
}

} // namespace

QString Registry::Folder()
{
    // A non-empty LUMIVAULT_REGISTRY_DIR takes the place of the default folder under the home
    // folder.
    const QByteArray env = qgetenv("LUMIVAULT_REGISTRY_DIR");
    if (!env.isEmpty())
        return QFile::decodeName(env);
    return QDir::homePath() + QStringLiteral("/.config/lumivault/registry");
}

quint64 Registry::Generation() { return g_generation.load(); }

QString Registry::HivePath(Hive hive)
{
    return Folder() + (hive == Hive::LocalMachine ? QStringLiteral("/HKEY_LOCAL_MACHINE.reg")
                                                  : QStringLiteral("/HKEY_CURRENT_USER.reg"));
}

bool Registry::KeyExists(Hive hive, const QString& key)
{
    const QString lower = CanonicalKey(key).toLower();
    // The root (an empty key) always exists, even when no hive file does.
    return lower.isEmpty() || Load(hive).count(lower) > 0;
}

QStringList Registry::SubKeys(Hive hive, const QString& key)
{
    const HiveData data = Load(hive);
    const QString parent = CanonicalKey(key).toLower();
    // Only direct children are listed: for key "A", "a\b" gives "b" in its stored spelling, and
    // "a\b\c" is left out. For the root, the empty prefix matches every key, and the root entry
    // itself is skipped because its rest is empty.
    const QString prefix = parent.isEmpty() ? parent : parent + QLatin1Char('\\');
    QStringList out;
    for (const auto& [lower, k] : data) {
        if (!lower.startsWith(prefix))
            continue;
        const QString rest = k.path.mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
            out << rest;
    }
    out.sort(Qt::CaseInsensitive);
    return out;
}

QStringList Registry::ValueNames(Hive hive, const QString& key)
{
    const HiveData data = Load(hive);
    QStringList out;
    const auto k = data.find(CanonicalKey(key).toLower());
    if (k != data.end())
        for (const auto& [lower, v] : k->second.values)
            out << v.name;
    return out;
}

std::optional<QString> Registry::QueryString(Hive hive, const QString& key, const QString& name)
{
    const HiveData data = Load(hive);
    const Value* v = Find(data, key, name);
    if (!v)
        return std::nullopt;
    // A dword is returned as decimal text, so 42 gives "42".
    return v->isDword ? QString::number(v->dword) : v->text;
}

std::optional<quint32> Registry::QueryDword(Hive hive, const QString& key, const QString& name)
{
    const HiveData data = Load(hive);
    const Value* v = Find(data, key, name);
    // A text value gives nothing here, even when it looks like a number.
    if (!v || !v->isDword)
        return std::nullopt;
    return v->dword;
}

bool Registry::SetString(Hive hive, const QString& key, const QString& name, const QString& value)
{
    return Modify(hive, [&](HiveData& data) {
        Value v;
        v.name = name;
        v.text = value;
        // Setting a name that differs only in case replaces the old value and takes the new
        // spelling.
        Ensure(data, CanonicalKey(key)).values[name.toLower()] = v;
        return true;
    });
}

bool Registry::SetDword(Hive hive, const QString& key, const QString& name, quint32 value)
{
    return Modify(hive, [&](HiveData& data) {
        Value v;
        v.name = name;
        v.isDword = true;
        v.dword = value;
        Ensure(data, CanonicalKey(key)).values[name.toLower()] = v;
        return true;
    });
}

bool Registry::CreateKey(Hive hive, const QString& key)
{
    return Modify(hive, [&](HiveData& data) {
        Ensure(data, CanonicalKey(key));
        return true;
    });
}

bool Registry::DeleteValue(Hive hive, const QString& key, const QString& name)
{
    return Modify(hive, [&](HiveData& data) {
        const auto k = data.find(CanonicalKey(key).toLower());
        // Returns false when the key or value is missing, so nothing is saved and the caller sees
        // the failure.
        return k != data.end() && k->second.values.erase(name.toLower()) > 0;
    });
}

bool Registry::DeleteKey(Hive hive, const QString& key)
{
    return Modify(hive, [&](HiveData& data) {
        const QString lower = CanonicalKey(key).toLower();
        bool removed = false;
        for (auto it = data.begin(); it != data.end();) {
            // The separator keeps "a" from removing its sibling "ab" while still removing "a\b"
            // and everything below it.
            if (it->first == lower || it->first.startsWith(lower + QLatin1Char('\\'))) {
                it = data.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    });
}

} // namespace platform
