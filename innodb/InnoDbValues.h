#pragma once
// Stored forms of InnoDB column values (MySQL 5.x and MariaDB type codes) turned into the text the
// server itself returns for them. Pure functions over bytes: no file access, no engine state.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace innodb {

// Integers are stored big-endian; signed ones with the sign bit inverted.
QString FormatStoredInteger(const quint8* p, int width, bool isUnsigned);

// Binary DECIMAL(precision, scale); width must be DecimalStorageBytes(precision, scale).
int DecimalStorageBytes(int precision, int scale);
QString FormatStoredDecimal(const quint8* p, int precision, int scale);

// The shortest digits that read back to the same value, laid out as the server lays out FLOAT
// and DOUBLE columns: plain notation while the digits fit the column's display width, else
// d.ddde[-]x.
QString FormatDouble(double value);
QString FormatFloat(float value);

// Fractional-second digits (0 to 6) of a temporal column and the bytes they take.
int FractionBytes(int fsp);
// 3-byte DATE (codes 10, 14).
QString FormatDate3(const quint8* p);
// TIME2, DATETIME2, TIMESTAMP2 (codes 19, 18, 17): whole part and fsp fraction bytes.
QString FormatTime2(const quint8* p, int fsp);
QString FormatDatetime2(const quint8* p, int fsp);
QString FormatTimestamp2(const quint8* p, int fsp);
// Old forms: TIME (11, 3 bytes), DATETIME (12, 8 bytes), TIMESTAMP (7, 4 bytes).
QString FormatOldTime(const quint8* p);
QString FormatOldDatetime(const quint8* p);
QString FormatOldTimestamp(const quint8* p);
// YEAR: one byte, 0 the zero year.
QString FormatYear(quint8 stored, int displayWidth);
// Seconds since the epoch as UTC "YYYY-MM-DD hh:mm:ss".
QString FormatUtcSeconds(quint32 seconds);

// ENUM and SET member texts; index 0 (or an index past the list) is the empty string.
QString EnumText(quint64 index, const QStringList& members);
QString SetText(quint64 mask, const QStringList& members);

// 32 lower-case hex digits grouped 8-4-4-4-12.
QString FormatUuid(const quint8* p);

} // namespace innodb
