#pragma once
// The BIFF8 record model shared by every record of an XLS workbook stream: a 4-byte header (code,
// body length) and a body of at most 8224 bytes; a longer body continues in CONTINUE records that
// follow it directly. Integers in bodies are little-endian whatever their width.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace YExcel {

inline constexpr quint32 kMaxRecordBody = 8224;
inline constexpr quint16 kContinueCode = 0x003C;
// The most characters one text of a workbook holds (the 16-bit count is read as signed).
inline constexpr qsizetype kMaxTextLength = 32767;
// The most bytes a workbook stream holds: its stream positions are read as signed 32-bit.
inline constexpr quint64 kMaxStreamBytes = 0x7FFFFFFF;

inline void Put8(char* p, quint8 v) { p[0] = char(v); }
inline void Put16(char* p, quint16 v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
}
inline void Put32(char* p, quint32 v)
{
    Put16(p, quint16(v));
    Put16(p + 2, quint16(v >> 16));
}
void PutDouble(char* p, double v);

// One record. A derived record says how long its body is and stores its fields; the base writes
// the header and cuts the body into CONTINUE records, at its continue boundaries when it has
// some, else every 8224 bytes.
class Record {
public:
    explicit Record(quint16 code) : m_code(code) {}
    virtual ~Record() = default;

    // Writes the record (header, body, CONTINUE records) at buffer, which has room for
    // RecordSize() bytes; returns the bytes written.
    virtual quint32 Write(char* buffer);
    // The body length, computed and stored.
    virtual quint32 DataSize();
    // The bytes the record takes in the stream, CONTINUE headers included; computed and stored.
    virtual quint32 RecordSize();

    quint16 m_code;
    quint32 m_dataSize = 0;
    quint32 m_recordSize = 0;
    // Body offsets where a CONTINUE record starts; empty: every 8224 bytes.
    std::vector<quint32> m_continueBoundaries;

protected:
    virtual quint32 BodySize() const = 0;
    virtual void StoreBody(char* body) const = 0;
};

// A text with an 8-bit character count: FONT names and sheet names.
struct ShortXLString {
    QString wide;
    QByteArray narrow;
    quint8 flags = 0;  // bit 0: the wide text is the one written

    static ShortXLString Wide(const QString& text) { return {text, {}, 1}; }
    static ShortXLString Narrow(const QByteArray& text) { return {{}, text, 0}; }
    quint32 Size() const;
    quint32 Write(char* p) const;
    QString Text() const;
};

// A text with a 16-bit character count: FORMAT strings, style names, shared strings.
struct XLString {
    QString wide;
    QByteArray narrow;
    quint8 flags = 0xFF;  // bit 0: the wide characters are the ones written

    bool IsWide() const { return flags & 1; }
    qsizetype Length() const { return IsWide() ? wide.size() : narrow.size(); }
    quint32 CharacterBytes() const { return quint32(IsWide() ? wide.size() * 2 : narrow.size()); }
    quint32 Size() const { return 3 + CharacterBytes(); }
    quint32 Write(char* p) const;
    QString Text() const;
};

// Narrow text of the workbook (Latin-1 here): a character with no narrow form becomes "?".
QByteArray WideToNarrow(const QString& text);
QString NarrowToWide(const QByteArray& text);

// Cuts text to at most kMaxTextLength UTF-16 units without parting a surrogate pair; true when
// something was cut.
bool CutToTextLimit(QString& text);

} // namespace YExcel
