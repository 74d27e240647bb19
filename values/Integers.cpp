/*
 * Turns integer bits of a field's width into decimal text: IntegerAscii masks or sign-extends
 * them, StoredIntegerAscii first undoes InnoDB's big-endian sign-flipped form, and ZeroFilled pads
 * the result.
 */
#include "values/Integers.h"

#include "platform/ByteOrder.h"

#include <charconv>

namespace values {

AsciiText IntegerAscii(quint64 raw, int width, bool isUnsigned)
{
    // Width is clamped to 1..8 bytes; for width 2 the shift is 48, so signed raw 0xFFFF becomes
    // -1.
    const int shift = 64 - 8 * qBound(1, width, 8);
    AsciiText t;
    char* const end = t.data + sizeof t.data;
    if (isUnsigned)
        t.End(std::to_chars(t.Begin(), end, (raw << shift) >> shift).ptr);
    else
        t.End(std::to_chars(t.Begin(), end, qint64(raw << shift) >> shift).ptr);  // sign-extended from the field's width
    return t;
}

QString IntegerText(quint64 raw, int width, bool isUnsigned)
{
    return IntegerAscii(raw, width, isUnsigned).ToString();
}

AsciiText StoredIntegerAscii(const quint8* p, int width, bool isUnsigned)
{
    const quint64 raw = platform::ReadBEN(p, width);
    // For width 4 the bit is 1<<31; stored 0x80000001 becomes 1.
    const quint64 signBit = quint64(1) << (qBound(1, width, 8) * 8 - 1);
    return IntegerAscii(isUnsigned ? raw : raw ^ signBit, width, isUnsigned);
}

QString ZeroFilled(const QString& text, int displayWidth)
{
    // Negative text and text already at displayWidth come back unchanged.
    if (text.size() >= displayWidth || text.startsWith(QLatin1Char('-')))
        return text;
    return QString(displayWidth - text.size(), QLatin1Char('0')) + text;
}

} // namespace values
