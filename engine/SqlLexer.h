#pragma once
// The one lexer of the server's SQL for text that comes from a data folder and goes into a
// statement: trigger bodies, view queries, defaults, generated columns, checks and partition
// clauses. Anyone who could write the folder's files chooses that text, so it is read the way
// every reader of it would: the server under the text's own SQL mode, a server of any version and
// kind with its executable comments (/*! ... */, /*M! ... */) run or passed over, and the
// command-line client that loads a script line by line.

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <limits>

namespace sqllex {

// What of an SQL mode changes how text splits into tokens.
struct Mode {
    bool ansiQuotes = false;       // "..." is a name, not a string
    bool backslashEscapes = true;  // a backslash escapes the next character of a string
};
// The mode of a MariaDB sql_mode number (ANSI_QUOTES, NO_BACKSLASH_ESCAPES); -1 for the default.
Mode ModeOfSqlMode(qint64 sqlMode);

// The SQL mode a trigger was made under, as its source keeps it: a MariaDB number (a .TRG file) or
// the mode names (the MySQL 8.0 dictionary, whose numbers are not MariaDB's); unknown when neither.
struct SqlMode {
    qint64 number = -1;
    bool named = false;
    QString names;  // comma-separated plain words, as SET sql_mode takes them; empty for the empty mode
    bool Known() const { return named || number >= 0; }
    // What SET SESSION sql_mode takes: the number, or the names as a string.
    QString Value() const;
    // How the server splits text under it into tokens; the default when unknown.
    Mode Lexing() const;
};

// Which executable comments a server runs as code: a MySQL server runs /*!v ... */ when v is at
// most its version and passes /*M! ... */ over; a MariaDB server runs both up to its version. A
// comment without a version has version 0.
struct Reading {
    bool mariaDb = true;
    qint64 version = -1;  // -1: no executable comment runs
};
// The reading that runs every executable comment, as the client reads /*! comments too.
inline constexpr Reading kEveryCommentRuns{true, std::numeric_limits<qint64>::max()};

struct Token {
    enum Kind { End, Broken, Word, Identifier, String, Symbol };
    Kind kind = End;
    qsizetype start = 0;
    qsizetype end = 0;
};

// Splits text into tokens as the server does under mode and reading. Blanks and comments are
// passed over; the inside of an executable comment the reading runs is read as code. Broken marks
// what no server could read alike: a quote or comment left open, a comment inside an executable
// comment, an executable comment with a version of other than 5 or 6 digits, a backslash outside
// quotes (the client's command character; "\N" alone is taken), a control character outside
// quotes, a NUL anywhere.
class Lexer {
  public:
    Lexer(QStringView text, Mode mode, Reading reading = kEveryCommentRuns);

    Token Next();
    Token Peek();
    // Passes over blanks and comments up to the next token; false where the text is Broken.
    bool SkipBlanks();
    // True while the last token read stands inside an executable comment that runs.
    bool InExecutableComment() const { return m_inExecutable; }
    // Where the last executable comment read as code ends (after its "*/").
    qsizetype ExecutableCommentEnd() const { return m_executableEnd; }
    // Where the last line comment ("#", "-- ") passed over starts, or -1.
    qsizetype LastLineComment() const { return m_lineComment; }

  private:
    bool ReadQuoted(QChar quote, bool escapes);
    bool OpenComment();

    QStringView m_text;
    Mode m_mode;
    Reading m_reading;
    qsizetype m_pos = 0;
    bool m_inExecutable = false;
    qsizetype m_executableEnd = -1;
    qsizetype m_lineComment = -1;
};

// Every way a server reads text: for each version an executable comment of it names (and none),
// what a MySQL and a MariaDB server of that version run. Empty when text names so many versions
// that it is no definition a server wrote.
QList<Reading> ReadingsOf(QStringView text);

// Why the command-line client, reading text inside a statement, could run a command of its own:
// a line whose first word is one of its command words, or the word DELIMITER anywhere. Empty when
// it cannot. The client's backslash commands are Broken tokens already.
QString WhyClientCommand(QStringView text, Mode mode, const Reading& reading);

// Why text cannot be written into a statement as one expression or one query (a view's SELECT, a
// default, a generated column, a check, a partition clause): under some reading it does not lex,
// holds a ";", closes a parenthesis it did not open or leaves one open, ends in a line comment
// (which would take in what the writer puts after it), or the client would read a command in it.
// Empty when it can.
QString WhyNotOneExpression(QStringView text, Mode mode = {});

} // namespace sqllex
