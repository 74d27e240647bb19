#pragma once
// One decoded column value, as the row readers hand it to the sinks (preview, script, export,
// server). The kind decides how a sink writes it; its text is what a person sees.
//
// A decoder may keep a value's text as UTF-8 bytes (a number or date it printed, a UTF-8 column's
// stored characters, the text of a one-byte character set converted byte by byte): the script and
// server sinks write those bytes as they stand, and Text()
// makes the QString only for a sink that shows it. A row reader that decodes into the same values
// record after record reuses their buffers, so a row costs no allocation once they are large
// enough.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>

namespace values {
struct CharsetProperties;
}

struct RowValue {
    enum class Kind {
        Null,    // SQL NULL
        Number,  // text is a numeric literal, written as it stands (integers, DECIMAL, FLOAT, BIT)
        Text,    // text is a character value, written as a quoted, escaped string literal
        Bytes,   // bytes are the exact value (BINARY, BLOB, spatial), written as a hex literal
    };
    Kind kind = Kind::Null;
    QByteArray bytes;  // Bytes; Text that keeps its stored bytes (MarkStoredBytes)
    // Text only: the stored bytes read as a date or time no server can hold (a month of 13, a
    // negative year, a time past 838 hours); only damage makes one. The text shows what was read;
    // a save writes no such literal, which a server would refuse or silently turn into another value.
    bool impossible = false;
    // Text only, where the text does not stand for the stored bytes alone; bytes then holds them
    // as stored (CHAR's trailing blanks left out), charset is the column's character set (null
    // when that is unknown). invalidText: sequences the server has no character for, or that are
    // not valid in the set (only damage makes those), show U+FFFD. writtenAsStored: a statement
    // gives the bytes themselves, with the set's introducer, since the server's own conversion of
    // the text back into the set would give other bytes (a character's other form, U+FFFD); never
    // for bytes the server would refuse in the set, which take the text.
    bool invalidText = false;
    bool writtenAsStored = false;
    const values::CharsetProperties* charset = nullptr;
    void MarkStoredBytes(QByteArrayView stored, const values::CharsetProperties* of, bool invalid, bool asStored)
    {
        invalidText = invalid;
        writtenAsStored = asStored;
        charset = of;
        bytes.resize(stored.size());
        if (stored.size())
            memcpy(bytes.data(), stored.data(), size_t(stored.size()));
    }

    // Text of longer values is kept as a QString, which the script writes in pieces: their UTF-8
    // would be held beside it for nothing.
    static constexpr qsizetype kMaxUtf8Bytes = 256 * 1024;

    static RowValue MakeNull() { return {}; }
    static RowValue MakeNumber(const QString& t) { return Made(Kind::Number, t); }
    static RowValue MakeText(const QString& t) { return Made(Kind::Text, t); }
    static RowValue MakeBytes(const QByteArray& b, const QString& shown)
    {
        RowValue v = Made(Kind::Bytes, shown);
        v.bytes = b;
        return v;
    }

    // The display text: the value for Number and Text, a readable form for Bytes (or none).
    QString Text() const { return m_inUtf8 ? QString::fromUtf8(m_utf8) : m_text; }
    bool TextIsEmpty() const { return m_inUtf8 ? m_utf8.isEmpty() : m_text.isEmpty(); }
    // The text's UTF-8 bytes when the value holds them so; nullptr when it holds a QString.
    const QByteArray* Utf8() const { return m_inUtf8 ? &m_utf8 : nullptr; }
    // A number the decoder printed itself from stored binary: a numeric literal as it stands.
    bool IsPrintedNumber() const { return m_printedNumber; }

    // In place, keeping the buffers of the value before. ascii is a number the decoder printed
    // (printed: a numeric literal for certain) or a date or time.
    void SetNull();
    void SetAscii(Kind k, const char* ascii, qsizetype size, bool printed = false);
    // utf8 is valid UTF-8 of at most kMaxUtf8Bytes; an array that is the caller's own is shared.
    void SetUtf8Text(const QByteArray& utf8);
    void SetBytes(const QByteArray& b);
    // Text whose UTF-8 the caller writes into the value's own buffer: BeginUtf8Text gives room for
    // room bytes, EndUtf8Text(size) keeps the first size of them. The text must be valid UTF-8 of
    // at most kMaxUtf8Bytes.
    char* BeginUtf8Text(qsizetype room);
    void EndUtf8Text(qsizetype size) { m_utf8.resize(size); }
    // Lets go of the value and its buffers when they hold more than bytes: a row reader that keeps
    // its values from record to record does not hold a long value while it reads the next one.
    void ReleaseAbove(qsizetype bytes);

private:
    static RowValue Made(Kind k, const QString& t)
    {
        RowValue v;
        v.kind = k;
        v.m_text = t;
        return v;
    }
    void Reset(Kind k);
    // The bytes of source in buffer: shared when source owns them alone, else copied into the
    // room buffer already has.
    static void Take(QByteArray& buffer, const QByteArray& source);

    QString m_text;
    QByteArray m_utf8;
    bool m_inUtf8 = false;
    bool m_printedNumber = false;
};

inline void RowValue::Reset(Kind k)
{
    kind = k;
    impossible = false;
    invalidText = false;
    writtenAsStored = false;
    charset = nullptr;
    m_printedNumber = false;
    if (!m_text.isNull())
        m_text = QString();
    if (!bytes.isEmpty())
        bytes.resize(0);  // keeps its room for the next value
}

inline void RowValue::Take(QByteArray& buffer, const QByteArray& source)
{
    if (source.isDetached()) {
        buffer = source;
        return;
    }
    buffer.resize(source.size());
    if (source.size())
        memcpy(buffer.data(), source.constData(), size_t(source.size()));
}

inline void RowValue::SetNull()
{
    Reset(Kind::Null);
    m_inUtf8 = false;
}

inline void RowValue::SetAscii(Kind k, const char* ascii, qsizetype size, bool printed)
{
    Reset(k);
    m_printedNumber = printed;
    m_inUtf8 = true;
    m_utf8.resize(size);
    memcpy(m_utf8.data(), ascii, size_t(size));
}

inline void RowValue::SetUtf8Text(const QByteArray& utf8)
{
    Reset(Kind::Text);
    m_inUtf8 = true;
    Take(m_utf8, utf8);
}

inline char* RowValue::BeginUtf8Text(qsizetype room)
{
    Reset(Kind::Text);
    m_inUtf8 = true;
    m_utf8.resize(room);
    return m_utf8.data();
}

inline void RowValue::ReleaseAbove(qsizetype bytes)
{
    if (m_utf8.capacity() > bytes || this->bytes.capacity() > bytes || m_text.capacity() > bytes)
        *this = RowValue();
}

inline void RowValue::SetBytes(const QByteArray& b)
{
    Reset(Kind::Bytes);
    m_inUtf8 = false;
    Take(bytes, b);
}
