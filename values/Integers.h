#pragma once
// Integer values of every width (1, 2, 3, 4 and 8 bytes), signed or unsigned, and ZEROFILL.

#include "values/Digits.h"

#include <QString>
#include <QtGlobal>

namespace values {

// raw holds the width-byte two's complement bits of the value (a row image's little-endian read).
AsciiText IntegerAscii(quint64 raw, int width, bool isUnsigned);
QString IntegerText(quint64 raw, int width, bool isUnsigned);

// InnoDB's form: big-endian with the sign bit inverted, so that bytes sort like numbers.
AsciiText StoredIntegerAscii(const quint8* p, int width, bool isUnsigned);

// A ZEROFILL column's text: zeros on the left up to displayWidth characters.
QString ZeroFilled(const QString& text, int displayWidth);

} // namespace values
