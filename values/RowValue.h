#pragma once
// One decoded column value, as the row readers hand it to the sinks (preview, script, export,
// server). The kind decides how a sink writes it; text is what a person sees.

#include <QByteArray>
#include <QString>

struct RowValue {
    enum class Kind {
        Null,    // SQL NULL
        Number,  // text is a numeric literal, written as it stands (integers, DECIMAL, FLOAT, BIT)
        Text,    // text is a character value, written as a quoted, escaped string literal
        Bytes,   // bytes are the exact value (BINARY, BLOB, spatial), written as a hex literal
    };
    Kind kind = Kind::Null;
    QString text;      // display text: the value for Number and Text, a readable form for Bytes
    QByteArray bytes;  // Bytes only
    // Text only: the stored bytes read as a date or time no server can hold (a month of 13, a
    // negative year, a time past 838 hours); only damage makes one. text shows what was read; a
    // save writes no such literal, which a server would refuse or silently turn into another value.
    bool impossible = false;

    static RowValue MakeNull() { return {}; }
    static RowValue MakeNumber(const QString& t) { return {Kind::Number, t, {}}; }
    static RowValue MakeText(const QString& t) { return {Kind::Text, t, {}}; }
    static RowValue MakeBytes(const QByteArray& b, const QString& shown) { return {Kind::Bytes, shown, b}; }
};
