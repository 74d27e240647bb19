#pragma once
// The server's binary JSON form (MySQL 5.7 and later JSON columns) turned into JSON text.
// Shared by every row reader: each hands over the bytes of one whole document; off-page InnoDB
// documents are first gathered by values/ExternalValue.h.
//
// The text has the server's own layout: ", " between members and elements, ": " after a key,
// no line breaks; strings and keys are JSON-escaped.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace values {

// Nesting deeper than this is taken as damage (the server refuses documents deeper than 100).
inline constexpr int kMaxJsonDepth = 150;

// How a double without a fraction is written: MySQL 8.0 and later give it ".0" ("1.0"), so that it
// reads back as a double; MySQL 5.7 writes it as the integer would be ("1").
enum class JsonDoubles { MarkIntegral, AsMySql57 };

// Converts one binary JSON document to text. An empty document is the JSON null, as the server
// reads it. Every count, size, offset and length is checked against the document; on damage the
// result is false and *error says what and where (byte offset in the document). The text is
// bounded by the document's own size: entries that share a sub-container are damage.
[[nodiscard]] bool BinaryJsonToText(const QByteArray& document, QString* text, QString* error = nullptr,
                                    JsonDoubles doubles = JsonDoubles::MarkIntegral);

} // namespace values
