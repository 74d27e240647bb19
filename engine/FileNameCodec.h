#pragma once
// MySQL's file-name encoding of identifiers: database folders and table files carry the
// identifier with every character outside [0-9A-Za-z_] written as "@" and a code.

#include <QString>

// Identifier to file-name form.
QString EncodeMySqlFileName(const QString& name);
// File-name form to identifier. Sequences that are not valid codes are kept as they stand.
QString DecodeMySqlFileName(const QString& name);
// File-name form to the name of a file or folder written for the identifier: decoded, except
// for the characters no file name here can hold ("/", NUL, "\\" and the other control
// characters), which keep their codes; a name that would read "." or ".." keeps its codes whole.
QString MySqlNameForFile(const QString& name);
