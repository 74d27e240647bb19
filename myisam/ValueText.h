#pragma once
// Text forms of stored numbers, dates and times as the server prints them. Shared by the MyISAM
// decoders and the binary JSON reader (whose opaque values carry the same stored forms).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace valuetext {

// Bytes of a binary DECIMAL(precision, scale); 0 for a precision the server does not allow.
int DecimalBinarySize(int precision, int scale);
// The server's binary DECIMAL form to its text ("-1234.50"); nullopt when the bytes are too few
// or a digit group is out of range.
std::optional<QString> DecimalBinaryToText(const quint8* bytes, qsizetype size, int precision, int scale);

// A double the way the server's JSON text gives it: shortest round-trip digits, fixed notation
// unless that runs past the server's conversion width ("1", "0.5", "2.2250738585072014e-308").
QString JsonDoubleText(double value);
// A FLOAT or DOUBLE column value the way SELECT shows it: shortest round-trip digits
// (FLOAT at single precision), exponent form as the server writes it.
QString FloatColumnText(double value, bool singlePrecision);

// "YYYY-MM-DD" with four-digit years, zero dates included.
QString DateText(int year, int month, int day);
// "HH:MM:SS" with an optional sign; hours may exceed two digits.
QString TimeText(bool negative, quint32 hours, int minutes, int seconds);
// ".ffffff" cut to digits places (empty for 0 digits); micro is in microseconds.
QString FractionText(quint32 micro, int digits);

// Seconds since 1970 (UTC) to "YYYY-MM-DD HH:MM:SS"; 0 stays the zero timestamp.
QString UtcTimestampText(quint32 seconds);

// The server's packed temporal numbers (8 bytes, as JSON opaque values and internal keys hold).
QString PackedDateTimeText(qint64 packed, int fractionDigits);
QString PackedDateText(qint64 packed);
QString PackedTimeText(qint64 packed, int fractionDigits);

} // namespace valuetext
