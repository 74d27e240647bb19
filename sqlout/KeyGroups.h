#pragma once
// A table's keys as its definition gives them: the key parts the readers list one by one,
// grouped into keys. The schema script writes each key from its group; the script of a row too
// long for one statement finds the row again by the parts of one primary or unique key.

#include "engine/Records.h"

#include <QList>
#include <QString>

enum class KeyKind { Primary, Unique, Plain, Fulltext, Spatial, Skip };

// The kind of a key from its parts' key-type text and the key's name.
KeyKind KindOf(const QString& text, const QString& name);

struct KeyGroup {
    KeyKind kind = KeyKind::Skip;
    QString name;
    QList<const KeysInformation*> parts;  // into the table's arrKeys
};

// Key parts grouped into keys: by the part count of each key's first part, or, where the parts
// carry index names, by name.
QList<KeyGroup> GroupKeys(const TableInformation& table);
