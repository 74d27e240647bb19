#include "values/Integers.h"

#include "platform/ByteOrder.h"

namespace values {

QString IntegerText(quint64 raw, int width, bool isUnsigned)
{
    const int shift = 64 - 8 * qBound(1, width, 8);
    if (isUnsigned)
        return QString::number((raw << shift) >> shift);
    return QString::number(qint64(raw << shift) >> shift);  // sign-extended from the field's width
}

QString FormatStoredInteger(const quint8* p, int width, bool isUnsigned)
{
    const quint64 raw = platform::ReadBEN(p, width);
    const quint64 signBit = quint64(1) << (qBound(1, width, 8) * 8 - 1);
    return IntegerText(isUnsigned ? raw : raw ^ signBit, width, isUnsigned);
}

QString ZeroFilled(const QString& text, int displayWidth)
{
    if (text.size() >= displayWidth || text.startsWith(QLatin1Char('-')))
        return text;
    return QString(displayWidth - text.size(), QLatin1Char('0')) + text;
}

} // namespace values
