/*
 * Maps ENUM indexes and SET bit masks to member text. The text comes either as a QString or is
 * written straight into a RowValue's UTF-8 buffer from per-column UTF-8 copies that MembersAsUtf8
 * makes once. DecodeMembers reads each member's stored bytes in its charset and records, member by
 * member, whether its text fails to stand for those bytes or shows U+FFFD. MemberValueBytes and
 * KeepMemberBytes then use that record to attach the raw bytes to a value that needs them.
 */
#include "values/EnumSet.h"

#include "values/Text.h"

#include <cstring>

namespace values {

QString EnumText(quint64 index, const QStringList& members)
{
    // ENUM indexes are 1-based, so 0 and any index past the list give an empty string rather than
    // a failure.
    if (index == 0 || index > quint64(members.size()))
        return {};
    return members[qsizetype(index - 1)];
}

QString SetText(quint64 mask, const QStringList& members)
{
    QString text;
    bool first = true;
    // A SET has at most 64 members, one bit each, and bit i selects members[i]; mask 5 with
    // members a, b, c gives "a,c".
    for (qsizetype i = 0; i < 64 && i < members.size(); ++i) {
        if (!(mask & (quint64(1) << i)))
            continue;
        if (!first)
            text += QLatin1Char(',');
        first = false;
        text += members[i];
    }
    return text;
}

QList<QByteArray> MembersAsUtf8(const QStringList& members)
{
    QList<QByteArray> utf8;
    utf8.reserve(members.size());
    for (const QString& member : members) {
        QByteArray bytes = member.toUtf8();
        // If one member is too long for a RowValue's UTF-8 form, or its UTF-8 does not convert
        // back to the same text, the whole list is emptied. SetEnumText and SetSetText then return
        // false for every value of the column.
        if (bytes.size() > RowValue::kMaxUtf8Bytes || QString::fromUtf8(bytes) != member)
            return {};
        utf8.append(std::move(bytes));
    }
    return utf8;
}

bool SetEnumText(RowValue* out, quint64 index, const QList<QByteArray>& membersUtf8)
{
    if (membersUtf8.isEmpty())
        return false;
    // An index of 0 or past the list writes an empty text, matching EnumText.
    const QByteArray* member = index >= 1 && index <= quint64(membersUtf8.size()) ? &membersUtf8[qsizetype(index - 1)] : nullptr;
    const qsizetype size = member ? member->size() : 0;
    char* text = out->BeginUtf8Text(size);
    if (size)
        std::memcpy(text, member->constData(), size_t(size));
    return true;
}

bool SetSetText(RowValue* out, quint64 mask, const QList<QByteArray>& membersUtf8)
{
    if (membersUtf8.isEmpty())
        return false;
    const qsizetype count = qMin<qsizetype>(64, membersUtf8.size());
    qsizetype size = 0;
    for (qsizetype i = 0; i < count; ++i)
        size += mask & (quint64(1) << i) ? membersUtf8[i].size() + 1 : 0;
    size = qMax<qsizetype>(0, size - 1);  // no comma after the last
    // The check comes before BeginUtf8Text, so an overlong text leaves out as it was.
    if (size > RowValue::kMaxUtf8Bytes)
        return false;
    char* const begin = out->BeginUtf8Text(size);
    char* d = begin;
    for (qsizetype i = 0; i < count; ++i) {
        if (!(mask & (quint64(1) << i)))
            continue;
        if (d != begin)
            *d++ = ',';
        std::memcpy(d, membersUtf8[i].constData(), size_t(membersUtf8[i].size()));
        d += membersUtf8[i].size();
    }
    out->EndUtf8Text(d - begin);
    return true;
}

QStringList DecodeMembers(const CharsetProperties* set, const QList<QByteArray>& stored, MemberBytes* bytes)
{
    QStringList text;
    MemberBytes m;
    m.set = set;
    bool any = false;
    for (const QByteArray& member : stored) {
        const StoredText read = ReadStoredText(set, member);
        text.append(read.text);
        // any records whether some member goes as bytes or shows U+FFFD; when none does, the
        // result is an empty MemberBytes, and KeepMemberBytes then does nothing for the column.
        any = any || read.asBytes || read.noCharacter;
        m.bytes.append(member);
        m.asBytes.append(read.asBytes);
        m.noCharacter.append(read.noCharacter);
    }
    *bytes = any ? m : MemberBytes();
    return text;
}

QByteArray MemberValueBytes(quint64 indexOrMask, bool isSet, const MemberBytes& members)
{
    const qsizetype count = members.bytes.size();
    if (!isSet) {
        // An ENUM value gives bytes only when its own member is flagged to go as bytes.
        if (indexOrMask == 0 || indexOrMask > quint64(count) || !members.asBytes[qsizetype(indexOrMask - 1)])
            return {};
        return members.bytes[qsizetype(indexOrMask - 1)];
    }
    // A SET value is its members joined by commas, which only a set of one-byte ASCII keeps so.
    if (!members.set || members.set->minBytes != 1)
        return {};
    // The joined bytes are returned only when at least one chosen member goes as bytes; otherwise
    // the value's text stands for it.
    QByteArray value;
    bool asBytes = false;
    bool first = true;
    for (qsizetype i = 0; i < 64 && i < count; ++i) {
        if (!(indexOrMask & (quint64(1) << i)))
            continue;
        if (!first)
            value += ',';
        first = false;
        value += members.bytes[i];
        asBytes = asBytes || members.asBytes[i];
    }
    return asBytes ? value : QByteArray();
}

void KeepMemberBytes(RowValue* out, quint64 indexOrMask, bool isSet, const MemberBytes& members)
{
    if (members.isEmpty())
        return;
    bool noCharacter = false;
    // noCharacter is set when any member in the value shows U+FFFD: for a SET, any member whose
    // bit is set; for an ENUM, only the member at index - 1.
    for (qsizetype i = 0; i < 64 && i < members.bytes.size(); ++i)
        if (isSet ? (indexOrMask & (quint64(1) << i)) != 0 : quint64(i + 1) == indexOrMask)
            noCharacter = noCharacter || members.noCharacter[i];
    // A member whose bytes are not valid in the set at all goes as its text, as such a text value
    // does, and is named: no server keeps those bytes in a column of the set.
    const QByteArray bytes = MemberValueBytes(indexOrMask, isSet, members);
    // The value is marked when it has bytes to give or shows U+FFFD; the last argument tells
    // MarkStoredBytes whether bytes were found.
    if (!bytes.isEmpty() || noCharacter)
        out->MarkStoredBytes(bytes, members.set, noCharacter, !bytes.isEmpty());
}

} // namespace values
