#pragma once
// DECIMAL values: the binary form of MySQL 5.0 and later (nine digits per four bytes, the sign
// bit inverted, a negative value with every byte inverted) and the older form that keeps the
// digits as characters.

#include "values/Digits.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace values {

// Bytes of a binary DECIMAL(precision, scale); 0 for a precision the server does not allow.
int DecimalBinarySize(int precision, int scale);

// The binary form to its text ("-1234.50"); nullopt when the bytes are too few or a digit group
// is out of range.
std::optional<QString> DecimalBinaryToText(const quint8* bytes, qsizetype size, int precision, int scale);
std::optional<AsciiText> DecimalBinaryToAscii(const quint8* bytes, qsizetype size, int precision, int scale);

// The widest precision whose binary form of this scale takes size bytes (precisions with the
// same byte count read the same bytes alike); 0 when none does.
int DecimalPrecisionForSize(qsizetype size, int scale);

// The old form: the digits as the server wrote them, blanks trimmed; "0" when there are none.
QString OldDecimalText(const quint8* bytes, qsizetype size);

} // namespace values
