#pragma once
// The server's binary JSON form (MySQL 5.7 and later JSON columns) turned into JSON text.
// Shared by the MyISAM decoders and the InnoDB decoders: both hand over the bytes of one whole
// document; off-page InnoDB documents are first gathered with ReadBlobPageChain.
//
// The text has the server's own layout: ", " between members and elements, ": " after a key,
// no line breaks; strings and keys are JSON-escaped.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace platform {
class DataFile;
}

namespace json {

// Nesting deeper than this is taken as damage (the server refuses documents deeper than 100).
inline constexpr int kMaxJsonDepth = 150;

// Converts one binary JSON document to text. An empty document is the JSON null, as the server
// reads it. Every count, size, offset and length is checked against the document; on damage the
// result is false and *error says what and where (byte offset in the document).
[[nodiscard]] bool BinaryJsonToText(const QByteArray& document, QString* text, QString* error = nullptr);

// Gathers the bytes of a value stored off-page in old-style BLOB pages: each page holds, at its
// header offset (the reference's offset on the first page, FIL_PAGE_DATA on the next ones), the
// part length and the next page's number, then the part. The chain is followed by those
// next-page numbers, whatever tablespace id the pages carry, until length bytes are gathered or
// the chain ends; every page is visited at most once and must lie inside the file. Returns false
// with *error when the chain is broken before length bytes were gathered (what was gathered is
// still in *out).
[[nodiscard]] bool ReadBlobPageChain(platform::DataFile& file, qint64 pageSize, quint32 firstPage, quint32 headerOffset,
                                     quint64 length, QByteArray* out, QString* error = nullptr);

// JSON string literal of text: quotes, backslash and control characters escaped.
QString JsonQuote(const QString& text);

} // namespace json
