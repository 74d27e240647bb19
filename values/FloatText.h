#pragma once
// Text of FLOAT and DOUBLE values. Column values get the shortest digits that read back as the
// same value of the column's own type (a FLOAT as the same float), laid out in the server's
// notation: plain digits while the decimal point lies within the places the server writes without
// an exponent, else d.ddde[-]x. Never fewer digits than the value needs, so a script loads back
// the value held.

#include "values/Digits.h"

#include <QString>
#include <QtGlobal>

namespace values {

QString DoubleText(double value);
// The same texts in ASCII; a value that is not finite reads "nan", "inf" or "-inf".
AsciiText DoubleAscii(double value);
AsciiText FloatAscii(float value);

// A FLOAT as the server shows it where it prints six significant digits (column defaults).
QString FloatSixDigitText(float value);

// FLOAT(M,D) and DOUBLE(M,D): exactly decimals places after the point.
QString FixedDecimalsText(double value, int decimals);

// A double the way MySQL's JSON text gives it: DoubleText's digits and notation ("0.5", "1e15",
// "1.5e300"); with markIntegral (MySQL 8.0 and later), ".0" after a double that has neither a
// point nor an exponent ("1.0").
QString JsonDoubleText(double value, bool markIntegral = true);

} // namespace values
