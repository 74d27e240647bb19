#pragma once
// MySQL's file-name encoding of identifiers: database folders and table files carry the
// identifier with every character outside [0-9A-Za-z_] written as "@" and a code.

#include <QString>

// Identifier to file-name form.
QString EncodeMySqlFileName(const QString& name);
// File-name form to identifier. Sequences that are not valid codes are kept as they stand, and a
// byte of the name that is no part of a UTF-8 character is written as \xNN (platform::ShownPath),
// so that the name can be shown and written into SQL text.
QString DecodeMySqlFileName(const QString& name);
// File-name form to the name of a file or folder written for the identifier: decoded, except
// for the characters no file name here can hold ("/", NUL, "\\" and the other control
// characters), which keep their codes; a name that would read "." or ".." keeps its codes whole.
QString MySqlNameForFile(const QString& name);
// File-name form to the identifier as a line of the log, the tree, the lists and the status bar
// show it: decoded, with each control character written as \n, \t, \0 or \xNN, so that the line
// stays one line, a byte that is no part of a UTF-8 character as \xNN, and a backslash doubled,
// so that two names never show alike (a tab shows as \t, a backslash and a "t" as \\t).
QString MySqlNameForLog(const QString& name);
// An identifier (not its file-name form) as a line of the log shows it, as MySqlNameForLog does.
QString IdentifierForLog(const QString& identifier);
