#pragma once
// The one lexer of the server's SQL for text that comes from a data folder and goes into a
// statement: trigger bodies, view queries, defaults, generated columns, checks and partition
// clauses. Anyone who could write the folder's files chooses that text, so it is read the way
// every reader of it could: a server or the command-line client under any SQL mode that changes
// how text splits into tokens, with any of the text's executable comments (/*! ... */,
// /*M! ... */) run or passed over. Where a text must split into one statement, no reading is
// picked by modelling what one server version does: servers differ, and the reading nobody
// enumerated is the one a statement gets in by. What a text computes is another matter: that is
// what the server that made it ran, and a written text must run the same on every server it is
// for (CommentServer, AsSourceRanComments).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <array>

namespace values {
struct CharsetProperties;
}

namespace sqllex {

// What of an SQL mode changes how text splits into tokens, and the grammar a trigger is read in.
struct Mode {
    bool ansiQuotes = false;       // "..." is a name, not a string
    bool backslashEscapes = true;  // a backslash escapes the next character of a string
    // Not how text splits but how a stored program's statements nest: the grammar of sql_mode
    // ORACLE (DECLARE sections, <<labels>>, WHILE ... LOOP, EXCEPTION handlers, ELSIF). The lexer
    // does not look at it.
    bool oracle = false;
};
// Every way of splitting: ANSI_QUOTES and NO_BACKSLASH_ESCAPES each on and off. The first is the
// default mode.
inline constexpr std::array<Mode, 4> kEveryMode{{{false, true}, {true, true}, {false, false}, {true, false}}};

// The mode of a MariaDB sql_mode number, its combination modes expanded; the default for -1.
Mode ModeOfSqlMode(qint64 sqlMode);

// The kinds of server whose SQL modes differ: which modes each has, and how a trigger file numbers
// them. MySql5 is a MySQL server before 8.0, MySql8 one of 8.0 and later.
enum class ModeServer { MariaDb, MySql5, MySql8 };

// Whether a MariaDB server takes charset as a client's character set (the sets its byte classes
// were answered for; MySQL's gb18030 is none of them).
bool MariaDbHasCharset(QByteArrayView charset);

// The SQL mode a trigger was made under, as its source keeps it: a MariaDB number (a MariaDB
// folder's .TRG file) or the mode names (the MySQL 8.0 dictionary, and a MySQL 5.x trigger file's
// number read as names: OfMySql5Number); unknown when neither.
struct SqlMode {
    qint64 number = -1;
    bool named = false;
    QString names;  // comma-separated plain words, as SET sql_mode takes them; empty for the empty mode
    bool Known() const { return named || number >= 0; }
    // What SET SESSION sql_mode takes: the number, or the names as a string, as they were read.
    QString Value() const;
    // The modes it sets, upper-case: its names (a number's bits by MariaDB's names), each
    // combination mode followed by the modes it turns on in either server.
    QStringList ExpandedNames() const;
    // The first of its names (or a number's bit) that neither server knows; empty when none.
    QString UnknownName() const;
    // How a server splits text under it into tokens, and the grammar it reads a trigger in; the
    // default when unknown.
    Mode Lexing() const;

    // A MySQL 5.x trigger file's number, as names: its bits 0-31 are MariaDB's but bit 4, which
    // MySQL 5.x leaves unused (dropped: it changes nothing); a bit above 31 is none MySQL 5.x has
    // and is named "bit N", which no server knows. -1 stays unknown.
    static SqlMode OfMySql5Number(qint64 number);

    // The mode as a server of kind target sets it for an object its source (of kind source) made
    // under this mode: itself where target is source's kind; elsewhere its names, without those
    // target lacks that change nothing a trigger or view does (NO_AUTO_CREATE_USER). Unknown, with
    // *why, where it names a mode target lacks or reads otherwise than source did; unknown and no
    // why where it is unknown.
    SqlMode On(ModeServer source, ModeServer target, QString* why) const;
};

// Which executable comments run as code: bit i for the i-th opening ("/*!", "/*M!") that the text
// holds, counted in text order wherever it stands (inside a string too). doubt: the openings whose
// reading is not known (a server that runs such a comment in some of its versions and not in
// others, or reads it other than as a comment run or passed over); a lexer that meets one reads
// no further. Past the 32nd opening, every one is in doubt where doubt is all ones, else not run.
// plain: of those not run, the ones passed over as a plain comment, which ends at its first "*/"
// (MySQL's "/*M!"); every other is passed over as a server passes over a comment with a version,
// which reads a "/*" inside it, quoted or not, as the start of a comment of its own.
struct Reading {
    quint32 run = ~0u;
    quint32 doubt = 0;
    quint32 plain = 0;
};
// The reading that runs every executable comment, as the client reads them.
inline constexpr Reading kEveryCommentRuns{~0u};
// More executable comments than this in one text: no server wrote it, and the readings of every
// subset would be too many to try.
inline constexpr qsizetype kMaxExecutableComments = 8;

// A kind of server as it reads executable comments, and the versions it may be of (major * 10000 +
// minor * 100 + patch): those from lowest (0: any) up to highest (0: no bound). MariaDB runs
// "/*!" and "/*M!" without a version, "/*M!N" from version N on, and "/*!N" from version N on
// but never for MySQL's 50700 to 99999; "/*m!" is a plain comment to every server and client.
// MySQL runs "/*!" without a version and "/*!N" from version N on; every "/*M!" is a plain comment
// to it. Fewer than five digits are no version: both read them as code. Of six digits, MySQL 8.1
// and later read all six where a blank follows them, else five, and before 8.1 always five; of
// more, MySQL reads five and MariaDB six. Digits read as code where the lexer reads a version are
// a reading the lexer does not stand for (a doubt).
struct CommentServer {
    enum class Kind { MariaDb, MySql };
    Kind kind = Kind::MySql;
    quint32 lowest = 0;
    quint32 highest = 0;
    // "MariaDB", "MySQL 8.0 and later", "MySQL 9.7.4", "MySQL 5.7.44 or a later 5.x", ...
    QString Name() const;
};
// The servers of the program's scripts: any MariaDB (10.0 and later), MySQL 8.0 and later; the
// highest version of MySQL a data folder without a dictionary (5.x) can be of.
inline constexpr CommentServer kEveryMariaDb{CommentServer::Kind::MariaDb, 100000, 0};
inline constexpr CommentServer kMySql8AndLater{CommentServer::Kind::MySql, 80000, 0};
// Every MySQL whose folder holds views or triggers: 5.0 and later.
inline constexpr CommentServer kEveryMySql{CommentServer::Kind::MySql, 50000, 0};
inline constexpr quint32 kLastMySql5Version = 79999;

// The server that made a text (as far as its data folder tells) and the servers a written text of it
// is for.
struct CommentReaders {
    CommentServer source;
    QList<CommentServer> targets;
};

struct Token {
    // Word: a name or keyword. Number: what the server's lexer reads as one (digits; 0x and hex
    // digits; 0b and binary digits; digits with a fraction or an exponent that has digits, which
    // end the number even where a name's characters follow: 1e1INTO is 1e1 and INTO), never after
    // a name and a "." (t.1e1 names a column). Variable: @name or @@name, which a server never
    // takes for a keyword.
    enum Kind { End, Broken, Word, Number, Identifier, String, Variable, Symbol };
    Kind kind = End;
    qsizetype start = 0;
    qsizetype end = 0;
};

// How a server's lexer classes a character, by its first byte, in one character set: what that
// server itself answered (engine/ByteClasses.inc for MariaDB, engine/ByteClassesMySql.inc for
// MySQL, made by tools/gen-byte-classes). Where the two servers class a byte otherwise, it is of no
// class the program can vouch for.
enum ByteFlag : quint16 {
    kBlank = 1,          // parts tokens
    kName = 2,           // part of a name (a number's too, where it begins with a digit)
    kDigit = 4,
    kHexDigit = 8,
    kVariable = 16,      // part of a user variable's name (@name), which the server reads byte by byte
    kEndsDashes = 32,    // after "--", the server reads the rest of the line as a comment
    kLead = 64,          // begins a character of several bytes (the flags are that character's)
    kNoClass = 128,      // of no class the program can vouch for: no character the server has, or one
                         // the two servers class otherwise
    kServersDiffer = 256,  // MariaDB and MySQL class the byte otherwise
};

// The characters of a text as the server classes them: its character set's classes, and the form
// in which the text holds that set's bytes. A trigger or view is read in its client's set; text of
// Unicode code points (a view's query the server keeps in utf8, a default, a generated column, a
// check, a partition clause) reaches the server as utf8mb4.
class Characters {
  public:
    // Text of Unicode code points, read as the server reads their utf8mb4.
    static Characters Unicode();
    // Text of charset's bytes: byte text (each byte below 0x80 that is a character of its own as
    // itself, every other byte U+E000 plus the byte), or one byte to a QChar (Latin-1). A set no
    // table classes leaves every byte above 0x7F of no class.
    static Characters Bytes(QByteArrayView charset);

    // The set's name as its server names it ("utf8mb4" for Unicode text), for a reason.
    QString SetName() const { return QString::fromLatin1(m_name); }

    struct Character {
        quint16 flags = 0;  // ByteFlag
        int length = 1;     // QChars it takes
    };
    // The character at at (text[at] is not past the end). Where a byte of several that begins a
    // character is followed by none of them, it is of no class.
    Character At(QStringView text, qsizetype at) const;
    // True where a blank of the set stands at at.
    bool IsBlank(QStringView text, qsizetype at) const { return (At(text, at).flags & (kBlank | kNoClass)) == kBlank; }
    // The QChars of the character at at that a user variable's name takes: all of them, none, or
    // -1 where the server's reading of the name byte by byte would end inside the character.
    int VariablePart(QStringView text, qsizetype at) const;

  private:
    // The byte a QChar of bytes stands for; -1 where it stands for none.
    static int ByteOf(QChar c);
    // The bytes of text from at, up to four, for the length of a character of several bytes.
    int BytesFrom(QStringView text, qsizetype at, quint8 bytes[4]) const;

    const quint16* m_flags = nullptr;  // 256, by byte
    const values::CharsetProperties* m_set = nullptr;  // a set of characters of several bytes
    bool m_unicode = false;
    QByteArray m_name;
};

// Splits text into tokens as a server does under mode and reading, in its characters' classes.
// Blanks and comments are passed over; the inside of an executable comment the reading runs is
// read as code. Broken marks what no server could read alike: a quote or comment left open, a
// comment inside an executable comment (or a "/*" inside one passed over with its version), a
// backslash outside quotes (the client's command character; "\N" alone is taken), a
// control character outside quotes, a NUL anywhere, a character of no class outside quotes or a
// "--" that the server takes for a comment's start and the client does not.
class Lexer {
  public:
    Lexer(QStringView text, const Characters& characters, Mode mode, Reading reading = kEveryCommentRuns);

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
    // Why the text is Broken where the last Broken token stands, when it is for its characters'
    // classes, a comment that readers end at different places, or a quote left open after a
    // comment passed over that ends inside what its code reads as quotes; empty otherwise.
    QString WhyUnclassed() const { return m_unclassed; }
    // Where the executable comment opens whose reading is in doubt (Reading::doubt), where the text
    // is Broken for it; -1 otherwise.
    qsizetype DoubtAt() const { return m_doubtAt; }

    // One executable comment the lexer met: where it opens, where its version ends, whether the
    // reading runs it, and where its "*/" stands (run ones; -1 until met).
    struct ExecutableComment {
        qsizetype opening;
        qsizetype openingEnd;
        bool runs;
        qsizetype close = -1;
    };
    // Keeps each executable comment the lexer meets from here on in *comments (null: none kept).
    void KeepExecutableComments(QList<ExecutableComment>* comments) { m_comments = comments; }

  private:
    bool IsBlankAt(qsizetype at) const;
    bool IsNameAt(qsizetype at) const;
    bool IsDigitAt(qsizetype at) const;
    qsizetype WordEnd(qsizetype at) const;
    qsizetype NumberEnd(qsizetype at) const;
    qsizetype FractionEnd(qsizetype at) const;
    bool ReadQuoted(QChar quote, bool escapes);
    bool LineComment(qsizetype at) const;
    bool OpenComment();
    qsizetype OpeningIndex(qsizetype opening) const;
    bool Runs(qsizetype opening) const;
    bool InDoubt(qsizetype opening) const;
    bool PassedAsPlain(qsizetype opening) const;
    bool Broke(const QString& why);
    bool Unclassed(qsizetype at, const QString& what);

    QStringView m_text;
    Characters m_chars;
    Mode m_mode;
    Reading m_reading;
    QList<qsizetype> m_openings;  // where the executable comments open, for a reading that runs some
    qsizetype m_pos = 0;
    bool m_inExecutable = false;
    qsizetype m_executableEnd = -1;
    qsizetype m_lineComment = -1;
    // Where the name after a name and "." begins: the server reads it as a name, digits and all.
    qsizetype m_nameAfterDot = -1;
    QString m_unclassed;
    // Why a quote left open is so, where a comment passed over ended inside what its code reads as
    // quotes; empty otherwise.
    QString m_quotedEnd;
    qsizetype m_executableOpening = -1;  // of the executable comment the lexer is in
    qsizetype m_doubtAt = -1;
    QList<ExecutableComment>* m_comments = nullptr;
};

// How many executable comments' openings text holds, wherever they stand (inside a string too).
qsizetype ExecutableOpenings(QStringView text);
// Every reading of text: one for each subset of its executable comments run that holds every one
// all of the program's readers (kEveryMariaDb, kEveryMySql, and the clients) run, each passed over
// as a plain comment where none of those servers passes it over as a comment with a version. Empty
// when it holds more than kMaxExecutableComments of them.
QList<Reading> ReadingsOf(QStringView text);
// The reading of text by server: each executable comment runs or is passed over as every version of
// it does, or is in doubt (Reading::doubt).
Reading ReadingOf(QStringView text, const CommentServer& server);
// Why the executable comment that opens at opening in text is in doubt for server (ReadingOf), as a
// reason: "holds /*!100000, ...".
QString WhyCommentInDoubt(QStringView text, qsizetype opening, const CommentServer& server);
// Why text does not lex as server reads it, where a lexer of that reading met a Broken token: the
// comment in doubt at doubtAt (Lexer::DoubtAt), else broken (Lexer::WhyUnclassed), else that it
// does not read as statements.
QString WhyNotRead(QStringView text, qsizetype doubtAt, const QString& broken, const CommentServer& server);

// text with its executable comments as server reads them, so that no reader can read them
// otherwise: each it runs as code (its opening and its "*/" blanks, or an empty comment where a
// blank would make a "--" before it a comment's start), each it passes over as a plain comment
// (its "!" a blank). Empty with *why ("holds ...") where text does not lex so or a comment's
// reading is in doubt.
QString WithCommentsAsRun(QStringView text, const Characters& characters, Mode mode, const CommentServer& server, QString* why);

// Why written, read by a target of readers as that kind of server reads its executable comments in
// every version it may be of, splits into other tokens than text as readers' source read it; empty
// where every target reads the same tokens.
QString WhyCommentsRunOtherwise(QStringView text, QStringView written, const Characters& characters, Mode mode,
                                const CommentReaders& readers);

// text as every target of readers reads its executable comments as its source ran them: text itself
// where each does, else WithCommentsAsRun of the source, read back by each target and compared with
// the source's reading (WhyCommentsRunOtherwise). Empty with *why ("holds ...") where neither reads so.
QString AsSourceRanComments(const QString& text, const Characters& characters, Mode mode, const CommentReaders& readers,
                            QString* why);

// Why text, under reading, splits into other tokens in one mode of kEveryMode than in another (a
// quoted text whose backslash escapes in one and not in the other, or a double-quoted text read as
// a name by one and a string by the other that ends elsewhere), naming that text; empty when every
// mode splits it alike.
QString WhyModesDisagree(QStringView text, const Characters& characters, const Reading& reading);

// Why the command-line client, reading text inside a statement, could run a command of its own:
// a line whose first word is one of its command words, or the word DELIMITER anywhere. Empty when
// it cannot. The client's backslash commands are Broken tokens already.
QString WhyClientCommand(QStringView text, const Characters& characters, Mode mode, const Reading& reading);

// Why text cannot be written into a statement as one expression or one query (a view's SELECT, a
// default, a generated column, a check, a partition clause): it holds too many executable
// comments, or under some reading it splits differently by mode, does not lex, holds a ";",
// closes a parenthesis it did not open or leaves one open, ends in a line comment (which would take
// in what the writer puts after it), holds a NUL (which a client ends a statement at, wherever it
// stands), or the client would read a command in it. Empty when it can.
QString WhyNotOneExpression(QStringView text, const Characters& characters);

// text with each quote that a backslash escapes inside a string of the quote's own kind ("\'" in
// '...', "\"" in "...") written doubled, as text reads in mode, the mode it was made in. Where mode
// takes the backslash as an escape both forms stand for the one quote; the doubled one also ends
// the string at the same place in every mode, where the escaped one ends it early once a
// backslash escapes nothing. Every other escape ("\\", "\n", "\0", "\%", ...) keeps its bytes;
// text comes back as it is where mode escapes nothing or text does not lex in it.
QString WithDoubledQuotes(QStringView text, const Characters& characters, Mode mode);

// What a writer puts into a statement for a recovered query or expression made in mode: text
// WithDoubledQuotes when that is one expression, else empty with the reason (WhyNotOneExpression)
// in *why. A view's query and a table definition's expressions are read in the default mode, as
// the server reads its own print of them.
QString WritableExpression(QStringView text, const Characters& characters, QString* why, Mode mode = Mode());

} // namespace sqllex
