#pragma once
// Conversions by Windows code-page number (1252, 932, 65001, ...) over iconv.

#include <QByteArray>
#include <QString>

namespace platform {

// The iconv name of a Windows code page, or an empty string for a page this program does not know.
const char* CodePageCharset(int codePage);

// Bytes in codePage to text. Invalid sequences become U+FFFD, and *invalid, when given, is set
// when there was one. With stopAtNul the conversion ends at the first zero byte (zero code unit
// for UTF-16 and UTF-32). An unknown code page converts byte for byte as Latin-1, so no byte is
// ever lost from view.
QString MultiByteToWide(int codePage, const QByteArray& bytes, bool stopAtNul = false, bool* invalid = nullptr);

// Text to bytes in codePage. A character the page cannot hold becomes "?"; with dropped given it
// is left out instead and counted there (a "?" of the text itself is kept).
QByteArray WideToMultiByte(int codePage, const QString& text, qsizetype* dropped = nullptr);

// The code page of "the thread's ANSI code page": the product setting AnsiCodePage when present,
// otherwise 65001 (UTF-8). SetAnsiCodePageOverride lets tests pin it (0 removes the override).
int AnsiCodePage();
void SetAnsiCodePageOverride(int codePage);

} // namespace platform
