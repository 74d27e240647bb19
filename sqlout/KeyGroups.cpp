/*
 * Turns the flat list of key parts in a table's arrKeys into keys, each with a kind read from its
 * first part's key-type text and its name. Parts that carry index names are grouped by name in
 * first-seen order. Otherwise, consecutive runs are cut by each run's first part count and named
 * from arrKeyNames in order.
 */
#include "sqlout/KeyGroups.h"

#include <algorithm>

KeyKind KindOf(const QString& text, const QString& name)
{
    const QString k = text.trimmed().toLower();
    if (k.startsWith(QLatin1String("primary")))
        return KeyKind::Primary;
    if (k.startsWith(QLatin1String("unique")))
        return name == QLatin1String("PRIMARY") ? KeyKind::Primary : KeyKind::Unique;
    if (k.startsWith(QLatin1String("fulltext")))
        return KeyKind::Fulltext;
    if (k.startsWith(QLatin1String("spatial")))
        return KeyKind::Spatial;
    // "Key", and the index a foreign key uses ("Foreign Key"): a plain key under its own name, so
    // that the constraint added later finds it instead of making another.
    if (k == QLatin1String("key") || k.startsWith(QLatin1String("foreign")))
        return KeyKind::Plain;
    // Any other type text gives Skip.
    return KeyKind::Skip;
}

QList<KeyGroup> GroupKeys(const TableInformation& table)
{
    QList<KeyGroup> keys;
    const QList<KeysInformation>& parts = table.arrKeys;
    // A single named part is enough to switch every part to grouping by name.
    const bool named = std::any_of(parts.begin(), parts.end(), [](const KeysInformation& p) {
        return !p.strIndexName.isEmpty();
    });
    if (named) {
        for (const KeysInformation& part : parts) {
            auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyGroup& k) { return k.name == part.strIndexName; });
            if (it == keys.end()) {
                keys.append({KindOf(part.strKeyType, part.strIndexName), part.strIndexName, {}});
                it = keys.end() - 1;
            }
            // The group holds pointers into table.arrKeys, not copies.
            it->parts.append(&part);
        }
        return keys;
    }
    int keyNumber = 0;
    for (qsizetype i = 0; i < parts.size();) {
        // A count of zero or less is taken as 1, so the loop always advances. For example, counts
        // 2, 0, 1 over four parts give groups of 2, 1 and 1.
        const int count = std::max<int>(1, parts[i].nKeyPartCount);
        KeyGroup key;
        // Keys past the end of arrKeyNames get an empty name.
        key.name = keyNumber < table.arrKeyNames.size() ? table.arrKeyNames[keyNumber] : QString();
        key.kind = KindOf(parts[i].strKeyType, key.name);
        for (qsizetype j = i; j < parts.size() && j < i + count; ++j)
            key.parts.append(&parts[j]);
        keys.append(key);
        i += count;
        ++keyNumber;
    }
    return keys;
}
