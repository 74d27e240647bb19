#pragma once
// Text of stored dates and times as the server prints them: the 5.6+ forms (big-endian, with
// 0 to 6 fractional digits), the older forms, and the packed 8-byte numbers that binary JSON
// and internal keys hold. Pure functions over bytes and numbers: each row reader and the .frm
// defaults find the bytes, these give the text.

#include "values/Digits.h"
#include "values/RowValue.h"

#include <QString>
#include <QtGlobal>

namespace values {

// Bytes the fraction of a 5.6+ temporal value takes for fsp fractional digits (0 to 6).
int FractionBytes(int fsp);

// Each text below is also given in ASCII (the ...Ascii functions), for a reader that writes it
// straight into its values; the QString functions give the same characters.

// "YYYY-MM-DD" with four-digit years, zero dates included.
QString DateText(int year, int month, int day);
AsciiText DateAscii(int year, int month, int day);
// "HH:MM:SS" with an optional sign; hours may exceed two digits.
AsciiText TimeAscii(bool negative, quint32 hours, int minutes, int seconds);

// Seconds since 1970 (UTC) to "YYYY-MM-DD HH:MM:SS"; 0 stays the zero timestamp.
QString UtcTimestampText(quint32 seconds);
// The same with a fraction of digits places; 0 seconds and 0 microseconds is the zero timestamp.
QString UtcTimestampText(quint32 seconds, quint32 micro, int digits);
AsciiText UtcTimestampAscii(quint32 seconds, quint32 micro, int digits);

// The server's packed temporal numbers: the date and time fields above bit 24, microseconds in
// the low 24 bits (binary JSON's opaque values, and what the 5.6+ forms read into).
QString PackedDateTimeText(qint64 packed, int fractionDigits);
QString PackedDateText(qint64 packed);
QString PackedTimeText(qint64 packed, int fractionDigits);
AsciiText PackedDateTimeAscii(qint64 packed, int fractionDigits);
AsciiText PackedTimeAscii(qint64 packed, int fractionDigits);

// The 5.6+ stored forms read into packed numbers; fractionBytes is FractionBytes(fsp) (0 to 3).
qint64 Time2Packed(const quint8* p, int fractionBytes);
qint64 Datetime2Packed(const quint8* p, int fractionBytes);
// Microseconds of a TIMESTAMP2's fraction bytes.
quint32 Timestamp2Micro(const quint8* p, int fractionBytes);

// The 5.6+ forms as text: TIME2 (3 bytes), DATETIME2 (5), TIMESTAMP2 (4), each followed by its
// FractionBytes(fsp).
QString FormatTime2(const quint8* p, int fsp);
QString FormatDatetime2(const quint8* p, int fsp);
QString FormatTimestamp2(const quint8* p, int fsp);
AsciiText FormatTime2Ascii(const quint8* p, int fsp);
AsciiText FormatDatetime2Ascii(const quint8* p, int fsp);
AsciiText FormatTimestamp2Ascii(const quint8* p, int fsp);

// The older forms, from the number they hold: a 3-byte DATE's day | month << 5 | year << 9;
// TIME as the signed number HHMMSS; DATETIME as YYYYMMDDHHMMSS.
QString Date3Text(quint32 packed);
QString OldTimeText(qint32 hhmmss);
QString OldDatetimeText(quint64 number);
AsciiText Date3Ascii(quint32 packed);
AsciiText OldTimeAscii(qint32 hhmmss);
AsciiText OldDatetimeAscii(quint64 number);

// InnoDB keeps signed numbers big-endian with the sign bit inverted, so that bytes sort like
// numbers; these read its 3-byte DATE, TIME (3 bytes), DATETIME (8) and TIMESTAMP (4).
AsciiText FormatDate3Ascii(const quint8* p);
AsciiText FormatOldTimeAscii(const quint8* p);
AsciiText FormatOldDatetimeAscii(const quint8* p);
AsciiText FormatOldTimestampAscii(const quint8* p);

// MariaDB's older high-resolution forms (TIME(n), DATETIME(n), TIMESTAMP(n) before the 5.6 forms):
// one big-endian number of size bytes in units of the column's digits. TIME counts from
// -838:59:59; DATETIME packs year * 13 + month, day, hours, minutes and seconds; TIMESTAMP is
// four bytes of seconds since 1970 followed by the fraction.
AsciiText HiresTimeAscii(const quint8* p, int size, int digits);
AsciiText HiresDatetimeAscii(const quint8* p, int size, int digits);
AsciiText HiresTimestampAscii(const quint8* p, int size, int digits);

// YEAR: one byte, 0 the zero year; displayWidth 2 or 4.
QString FormatYear(quint8 stored, int displayWidth);
AsciiText FormatYearAscii(quint8 stored, int displayWidth);

// Whether text, as the functions above give it, is a date, time or both that a server can store:
// a year of 0 to 9999, a month up to 12, a day up to 31, hours up to 23 (a TIME's up to 838),
// minutes and seconds up to 59, at most six fraction digits, no sign on a date. Zero dates and
// zero parts are stored values and pass.
bool IsStorableTemporal(const AsciiText& text);
// text as the row value *out, in place (keeping the buffers it held): a text value, marked
// impossible when IsStorableTemporal says no.
void SetTemporalValue(RowValue* out, const AsciiText& text);

} // namespace values
