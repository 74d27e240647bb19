/*
 * Writes BIFF8 records and texts into buffers the caller provides. A caller reserves RecordSize()
 * bytes and Write then fills them; both recompute the body length through DataSize. The text
 * helpers write a character count, an option byte and the characters, and convert between the
 * narrow and wide forms.
 */
#include "export/biff/Record.h"

#include <cstring>

namespace YExcel {

// The double's bit pattern goes out low 32 bits first, giving the 8 little-endian bytes of an IEEE
// 754 value.
void PutDouble(char* p, double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Put32(p, quint32(bits));
    Put32(p + 4, quint32(bits >> 32));
}

quint32 Record::DataSize()
{
    m_dataSize = BodySize();
    return m_dataSize;
}

quint32 Record::RecordSize()
{
    const quint32 body = DataSize();
    // Without boundaries, there is one header for each started 8224-byte piece and always at least
    // one, so an empty body still takes 4 bytes. A 20000-byte body needs 3 headers, 20012 bytes in
    // all. With n boundaries there are n + 1 pieces.
    const quint32 headers = m_continueBoundaries.empty()
        ? qMax<quint32>(1, (body + kMaxRecordBody - 1) / kMaxRecordBody)
        : quint32(m_continueBoundaries.size()) + 1;
    m_recordSize = body + 4 * headers;
    return m_recordSize;
}

quint32 Record::Write(char* buffer)
{
    const quint32 length = DataSize();
    // A body of at most 8224 bytes with no boundaries is stored directly after its header. Any
    // other body is built in a temporary buffer first and then copied out piece by piece.
    if (length <= kMaxRecordBody && m_continueBoundaries.empty()) {
        Put16(buffer, m_code);
        Put16(buffer + 2, quint16(length));
        StoreBody(buffer + 4);
        return length + 4;
    }
    QByteArray body(length, '\0');
    StoreBody(body.data());
    std::vector<quint32> cuts = m_continueBoundaries;
    if (cuts.empty())
        for (quint32 at = kMaxRecordBody; at < length; at += kMaxRecordBody)
            cuts.push_back(at);
    // The body's length closes the last piece. A 20000-byte body cut at 8224 and 16448 gives
    // pieces of 8224, 8224 and 3552 bytes; the first goes under m_code and the others as CONTINUE.
    cuts.push_back(length);
    char* out = buffer;
    quint32 from = 0;
    quint16 code = m_code;
    for (const quint32 to : cuts) {
        Put16(out, code);
        Put16(out + 2, quint16(to - from));
        std::memcpy(out + 4, body.constData() + from, to - from);
        out += 4 + (to - from);
        from = to;
        code = kContinueCode;
    }
    return quint32(out - buffer);
}

quint32 ShortXLString::Size() const
{
    if (flags & 1)
        return 2 + quint32(wide.size()) * 2;
    return 2 + quint32(narrow.size());
}

quint32 ShortXLString::Write(char* p) const
{
    const bool isWide = flags & 1;
    const qsizetype count = isWide ? wide.size() : narrow.size();
    Put8(p, quint8(count));
    Put8(p + 1, flags);
    if (isWide) {
        for (qsizetype i = 0; i < count; ++i)
            Put16(p + 2 + i * 2, wide[i].unicode());
        return 2 + quint32(count) * 2;
    }
    std::memcpy(p + 2, narrow.constData(), size_t(count));
    return 2 + quint32(count);
}

QString ShortXLString::Text() const { return (flags & 1) ? wide : NarrowToWide(narrow); }

quint32 XLString::Write(char* p) const
{
    const bool isWide = IsWide();
    Put16(p, quint16(Length()));
    // The option byte carries only bit 0 of flags, whatever other bits flags holds.
    Put8(p + 2, isWide ? 1 : 0);
    if (isWide) {
        const QChar* chars = wide.constData();
        for (qsizetype i = 0; i < wide.size(); ++i)
            Put16(p + 3 + i * 2, chars[i].unicode());
    } else {
        std::memcpy(p + 3, narrow.constData(), size_t(narrow.size()));
    }
    return Size();
}

QString XLString::Text() const { return IsWide() ? wide : NarrowToWide(narrow); }

QByteArray WideToNarrow(const QString& text)
{
    QByteArray out(text.size(), '?');
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].unicode() < 0x100)
            out[i] = char(text[i].unicode());
    return out;
}

QString NarrowToWide(const QByteArray& text) { return QString::fromLatin1(text); }

bool CutToTextLimit(QString& text)
{
    if (text.size() <= kMaxTextLength)
        return false;
    qsizetype keep = kMaxTextLength;
    // A pair at units 32766 and 32767 would be split by the cut, so only 32766 units are kept.
    if (text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate())
        --keep;
    text.truncate(keep);
    return true;
}

} // namespace YExcel
