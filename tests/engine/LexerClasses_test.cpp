// The lexer reads a client's bytes as the server does: every byte above 0x7F of every character set
// of one byte a character, where a blank matters (between two keywords, after "--", inside a
// name), is what the server's own preparation of the statement shows it to be.

#include "engine/SqlLexer.h"
#include "engine/StatementBytes.h"
#include "tests/support/MariaDbServer.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// What a reader makes of the byte in one place.
enum class Reading { Yes, No, Doubt };

struct Place {
    const char* name;
    QByteArray before;
    QByteArray between;  // where not empty, the byte stands a second time after it
    QByteArray after;
    // Whether the server's answer (ok, or its error) says the byte is what the place asks.
    bool (*serverSays)(bool ok, int error);
    // Whether the lexer's tokens of the statement say so.
    bool (*lexerSays)(QStringView text, const QList<sqllex::Token>& tokens);
};

QStringView TextOf(QStringView text, const sqllex::Token& t) { return text.mid(t.start, t.end - t.start); }

// The error of a name the lexer read whole but whose characters no name may hold.
constexpr int kInvalidCharacterString = 1300;

const Place kPlaces[] = {
    // A blank parts IS from NULL; anything else makes one word of them or a symbol between them.
    {"between keywords", "SELECT 1 FROM DUAL WHERE 1 IS", {}, "NULL", [](bool ok, int) { return ok; },
     [](QStringView text, const QList<sqllex::Token>& tokens) {
         return tokens.size() == 8 && TextOf(text, tokens[6]) == QLatin1String("IS") && TextOf(text, tokens[7]) == QLatin1String("NULL");
     }},
    // "--" and the byte open a comment that takes in the rest; else ")" is left unmatched.
    {"after --", "SELECT 1 --", {}, "x)", [](bool ok, int) { return ok; },
     [](QStringView, const QList<sqllex::Token>& tokens) { return tokens.size() == 2; }},
    // Part of a name: a and z are one name in both places.
    {"inside a name", "SELECT a", "z FROM (SELECT 1 AS a", "z) t",
     [](bool ok, int error) { return ok || error == kInvalidCharacterString; },
     [](QStringView text, const QList<sqllex::Token>& tokens) {
         return tokens.size() == 10 && tokens[1].kind == sqllex::Token::Word && TextOf(text, tokens[1]).size() == 3
             && tokens[7].kind == sqllex::Token::Word && TextOf(text, tokens[7]).size() == 3;
     }},
};

QByteArray Statement(const Place& place, char byte)
{
    QByteArray s = place.before + byte;
    if (!place.between.isEmpty())
        s += place.between + byte;
    return s + place.after;
}

// The lexer's reading of a statement a client of charset sent, as byte text.
Reading LexerReading(const Place& place, const QByteArray& statement, const QByteArray& charset)
{
    const sqllex::Mode mode;
    const QString text = stmtbytes::FromBytes(statement, charset, &mode);
    sqllex::Lexer lex(text, sqllex::Characters::Bytes(charset), mode);
    QList<sqllex::Token> tokens;
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next()) {
        if (t.kind == sqllex::Token::Broken)
            return Reading::Doubt;
        tokens.append(t);
    }
    return place.lexerSays(text, tokens) ? Reading::Yes : Reading::No;
}

TEST(LexerClasses, EveryByteOfEverySingleByteSetReadsAsTheServerReadsIt)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    const QStringList sets = server.Query(QStringLiteral("SELECT CHARACTER_SET_NAME FROM information_schema.CHARACTER_SETS WHERE "
                                                         "MAXLEN = 1 ORDER BY 1"),
                                          &why)
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(sets.size(), 25) << why.toStdString();

    // Every case, prepared by the server as a client of its set sends it.
    struct Case {
        QByteArray charset;
        int byte;
        const Place* place;
    };
    QList<Case> cases;
    QString rows;
    for (const QString& set : sets)
        for (int b = 0x80; b < 0x100; ++b)
            for (const Place& place : kPlaces) {
                rows += QStringLiteral("%1(%2, '%3', X'%4')")
                            .arg(rows.isEmpty() ? QString() : QStringLiteral(",\n"))
                            .arg(cases.size())
                            .arg(set, QString::fromLatin1(Statement(place, char(b)).toHex()));
                cases.append({set.toLatin1(), b, &place});
            }
    const QString answers = server.Query(QStringLiteral(R"SQL(
CREATE DATABASE lc; USE lc;
CREATE TABLE cases (id INT PRIMARY KEY, cs VARCHAR(32), stmt VARBINARY(255)) ENGINE=MEMORY;
INSERT INTO cases VALUES %1;
CREATE TABLE answers (id INT PRIMARY KEY, ok INT, error INT) ENGINE=MEMORY;
DELIMITER //
CREATE PROCEDURE ask()
BEGIN
  DECLARE done INT DEFAULT 0;
  DECLARE n INT;
  DECLARE cs VARCHAR(32);
  DECLARE s VARBINARY(255);
  DECLARE ok INT;
  DECLARE error INT;
  DECLARE c CURSOR FOR SELECT id, cases.cs, stmt FROM cases ORDER BY id;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
  DECLARE CONTINUE HANDLER FOR SQLEXCEPTION
    BEGIN
      GET DIAGNOSTICS CONDITION 1 error = MYSQL_ERRNO;
      SET ok = 0;
    END;
  OPEN c;
  cases: LOOP
    FETCH c INTO n, cs, s;
    IF done THEN LEAVE cases; END IF;
    SET ok = 1, error = 0;
    SET SESSION character_set_client = cs;
    SET @s = s;
    PREPARE asked FROM @s;
    IF ok THEN DEALLOCATE PREPARE asked; END IF;
    INSERT INTO answers VALUES (n, ok, error);
  END LOOP;
END//
DELIMITER ;
CALL ask();
SELECT id, ok, error FROM answers ORDER BY id;
)SQL").arg(rows),
                                         &why);
    const QStringList lines = answers.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), cases.size()) << why.toStdString();

    QStringList doubts;
    int blanks = 0;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        const Case& c = cases[fields[0].toInt()];
        const bool server = c.place->serverSays(fields[1] == QLatin1String("1"), fields[2].toInt());
        const Reading lexer = LexerReading(*c.place, Statement(*c.place, char(c.byte)), c.charset);
        const QString where = QStringLiteral("%1 0x%2 %3").arg(QString::fromLatin1(c.charset)).arg(c.byte, 2, 16).arg(QLatin1String(c.place->name));
        blanks += server && c.place == &kPlaces[0];
        if (lexer == Reading::Doubt) {
            // Refused on doubt: a byte the set gives no class (no character of it), or one after
            // "--" that the server takes for a comment's start and the client does not.
            const sqllex::Characters characters = sqllex::Characters::Bytes(c.charset);
            const QString one = QString(QChar(char16_t(0xE000 + c.byte)));
            const bool noClass = characters.At(one, 0).flags & sqllex::kNoClass;
            EXPECT_TRUE(noClass || (c.place == &kPlaces[1] && server && !characters.IsBlank(one, 0))) << where.toStdString();
            doubts << where;
            continue;
        }
        EXPECT_EQ(lexer == Reading::Yes, server) << where.toStdString();
    }
    // latin1's 0xA0, cp852's 0xFF and the like are blanks.
    EXPECT_GE(blanks, 13);
    RecordProperty("refused on doubt", int(doubts.size()));
}

} // namespace
