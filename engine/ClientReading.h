#pragma once
// How the command-line clients (mysql 9.7, mariadb 10.11, each plain and with --binary-mode) split
// a script's UTF-8 text before the server sees it: where they take a quote to open and close, where
// a comment runs to, and where they find a command of their own (a backslash outside quotes: \C,
// \!, \d ...). The server's lexer may read the same text otherwise; a writer compares the two.
//
// What each client does, as measured on the clients themselves: the mysql client reads /*+ ... */
// as code up to its "*/" or the line's end, opens no quote there and no comment at "#" or "-- ",
// and runs a backslash command there; the mariadb client reads /*M! ... */ as code and a hint as
// a comment; both read /*! ... */ as code and take a backslash in '...' for an escape unless the
// server said NO_BACKSLASH_ESCAPES (and in "..." unless it said ANSI_QUOTES); the mariadb client
// with --binary-mode takes a backslash right before a line break inside a string for something
// else than the server does (it sends other bytes and may end the string there).

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace clientread {

// One way a client may read a script.
struct Reading {
    bool hintsAreCode;           // the mysql client: /*+ ... */ is code to the line's end or "*/"
    bool hintQuotesOpen;         // a quote opens inside a hint (no client measured does; read on doubt)
    bool mariaDbCommentsAreCode; // the mariadb client: /*M! ... */ is code
    bool escapesInSingle;        // a backslash escapes in '...'
    bool escapesInDouble;        // a backslash escapes in "..."
};

// Every reading: each choice on and off.
QList<Reading> EveryReading();
// The readings of the clients themselves, for a session whose mode takes backslash escapes or
// not and "..." for a name or not.
QList<Reading> ClientsReadings(bool backslashEscapes, bool ansiQuotes);

struct Split {
    // Where the client reads a command of its own (a backslash outside quotes and plain comments,
    // "\N" apart), or a backslash before a line break in a string; -1 where it reads none.
    qsizetype command = -1;
    bool lineBreakEscaped = false;  // command is a backslash before a line break in a string
    // The quoted texts it reads, each from its opening quote to past its closing one.
    QList<std::pair<qsizetype, qsizetype>> quotes;
    // Where it reads a comment (a hint too, where it opens no quote), each from its start to its end.
    QList<std::pair<qsizetype, qsizetype>> comments;
    bool InComment(qsizetype at) const;
};

// text as reading splits it, up to its first command; the quotes and comments only with spans.
Split SplitAs(QByteArrayView text, const Reading& reading, bool spans = false);

} // namespace clientread
