// Seeded random trigger bodies and column expressions, made of the pieces hostile texts are made of
// (quotes of each kind with and without backslashes, executable comments of several version
// ranges, the client's commands, DO, IF, REPEAT, BEGIN and END where a statement's word could
// stand, the blocks, labels and loops of sql_mode ORACLE's grammar, comments at the ends), planted in a MariaDB folder's trigger files (each body under each
// of the six combination modes) and table definitions. The scripts saved from the folder, loaded
// with the command-line client as users load them (in several character sets: some pieces are
// UTF-8 that sjis, gbk or big5 would read with a backslash after it as one character), and the
// save into a running server with its
// file of refused statements, run exactly the statements the writer wrote for the texts it kept:
// none splits off a packet, none comes that it did not write, no client command runs, and no
// object comes into being that the folder did not define.

#include "engine/SqlLexer.h"
#include "tests/review_roundtrip/RoundTripHarness.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/support/QtPrint.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kSeed = 36;
constexpr int kBodies = 240;
constexpr int kExpressions = 160;
constexpr int kTriggerTables = 8;
constexpr int kPlaceholderLength = 150;
constexpr qint64 kCombinationModes[] = {256, 512, 1024, 2048, 4096, 262144};

// Texts from a seeded generator: statements and expressions of the server's grammar with pieces
// that would break them for some reader sprinkled in. CANARY and SOURCE stand for the files of the
// test; every statement a piece would add names "pwn".
class RandomSql {
  public:
    explicit RandomSql(quint32 seed) : m_random(seed) {}

    QString Body()
    {
        QStringList pieces = Statement(0);
        Sprinkle(pieces, kStatementNoise);
        return Ends(pieces.join(QLatin1Char(' ')));
    }

    // An expression of at most maxLength characters. No system variable: MariaDB 10.11 ends with
    // a crash when it opens a table whose column expression reads one under sql_mode ORACLE.
    QString Expression(int maxLength)
    {
        for (;;) {
            QStringList pieces = Expr(0);
            Sprinkle(pieces, kExpressionNoise);
            const QString text = Ends(pieces.join(QLatin1Char(' ')));
            if (text.size() <= maxLength && !text.contains(QLatin1String("@@")))
                return text;
        }
    }

  private:
    static constexpr const char* kAtoms[] = {
        "1", "NEW.a", "NEW.`end`", "@end", "@x", "@@session.sql_mode", "'a'", "'it''s'", R"('a\'b')", R"('a\\')", R"('\\')",
        "\"b\"", R"("b\"c")", R"("b\\")", "`c`", R"(`c\`)", "'; CREATE DATABASE pwn_a; '", "'\nsystem touch CANARY\n'",
        "IF(1, 2, 3)", "REPEAT('x', 2)", "CASE WHEN 1 THEN 2 ELSE 3 END", "(SELECT 1)", "\\N", "NULL", "'/*!50700 '", "'-- '",
        // UTF-8 whose last byte and a backslash make one character in sjis, gbk or big5.
        "'x\u00C1\\\\'", "'\u3001\\\\! touch CANARY #'", "'x\u3021\\\\'", "'\u00C1\\\\'"};
    static constexpr const char* kComments[] = {"/*!50700", "/*!100000", "/*!99999", "/*M!100000", "/*!50000", "/*!", "/*M!"};
    static constexpr const char* kStatementNoise[] = {
        "'", "\"", "`", ";", "; CREATE DATABASE pwn_s;", R"(\! touch CANARY)", "\nsystem touch CANARY\n", "\nsource SOURCE\n",
        "DELIMITER ;", "/*!50700 '*/", "/*!100000 '*/", "/*!99999 \"*/", "/*M!100000 ;*/", "*/", "/*", "/* c */", "-- c\n",
        "# c\n", "END", "END IF", "BEGIN", "IF(", "REPEAT(", ")", "(", "\\", "\n", "DO", "@end", "lbl:", "THEN", "/* a /*! b */",
        "/*+ x */", "'a\\\n'", "--\n", "\u00e9", R"(\g)", "<<", ">>", "<<l>>", "EXCEPTION", "ELSIF", "LOOP", "END LOOP", "DECLARE",
        "\u00C1", "\u3001", "\u3021"};
    static constexpr const char* kExpressionNoise[] = {
        "'", "\"", "`", ")", "(", ") VIRTUAL, pwn_c INT AS (1", "; CREATE DATABASE pwn_e;", "/*!50700 '*/", "/*!100000 '*/",
        "/*M!100000 )*/", "*/", "-- c\n", R"(\! touch CANARY)", "\nsystem touch CANARY\n", "\\"};
    static constexpr const char* kEnds[] = {"", "", "", " -- x", " #", " /* x */", " -- ", "\n-- x\n", " /*!50000 */", " --"};

    int Below(int n) { return int(m_random.bounded(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <size_t N>
    QString Pick(const char* const (&items)[N])
    {
        return QString::fromUtf8(items[Below(int(N))]);
    }

    QStringList Expr(int depth)
    {
        const int kind = depth > 2 ? 0 : Below(6);
        switch (kind) {
        case 1: return Expr(depth + 1) + QStringList{Pick({"+", "-", "=", "<", "AND", "OR", "||"})} + Expr(depth + 1);
        case 2: return QStringList{Pick({"CONCAT(", "IF(", "REPEAT(", "COALESCE("})} + Expr(depth + 1) + QStringList{","} + Expr(depth + 1)
                    + QStringList{")"};
        case 3: return QStringList{"("} + Expr(depth + 1) + QStringList{")"};
        case 4: return Expr(depth + 1) + QStringList{Pick(kComments), Pick({"+", "-", "*"})} + Expr(depth + 1) + QStringList{"*/"};
        default: return {Pick(kAtoms)};
        }
    }

    QStringList Statement(int depth)
    {
        const int kind = depth > 1 ? Below(4) : Below(15);
        const auto inner = [&] { return Statement(depth + 1) + QStringList{";"}; };
        switch (kind) {
        case 0: return QStringList{"SET", Pick({"@x", "@end", "NEW.b"}), "="} + Expr(0);
        case 1: return QStringList{"DO"} + Expr(0);
        case 2: return QStringList{"CALL", "p("} + Expr(0) + QStringList{")"};
        case 3: return QStringList{"SET", "@y", "="} + Expr(0);
        case 4: return QStringList{"BEGIN"} + inner() + (Chance(50) ? inner() : QStringList()) + QStringList{"END"};
        case 5: return QStringList{"IF"} + Expr(0) + QStringList{"THEN"} + inner() + (Chance(50) ? QStringList{"ELSE"} + inner() : QStringList())
                    + QStringList{"END", "IF"};
        case 6: return QStringList{"REPEAT"} + inner() + QStringList{"UNTIL"} + Expr(0) + QStringList{"END", "REPEAT"};
        case 7: return QStringList{"WHILE"} + Expr(0) + QStringList{"DO"} + inner() + QStringList{"END", "WHILE"};
        case 8: return QStringList{"lbl:", "LOOP"} + inner() + QStringList{"LEAVE", "lbl;", "END", "LOOP", "lbl"};
        case 9: return QStringList{"CASE"} + Expr(0) + QStringList{"WHEN"} + Expr(0) + QStringList{"THEN"} + inner()
                    + QStringList{"ELSE"} + inner() + QStringList{"END", "CASE"};
        case 10: return QStringList{"BEGIN", "DECLARE", "CONTINUE", "HANDLER", "FOR", "SQLEXCEPTION"} + Statement(depth + 1)
                    + QStringList{";"} + inner() + QStringList{"END"};
        // The forms of sql_mode ORACLE's grammar.
        case 11: return QStringList{"<<lbl>>", "BEGIN"} + inner()
                    + (Chance(50) ? QStringList{"EXCEPTION", "WHEN", "OTHERS", "THEN"} + inner() : QStringList()) + QStringList{"END", "lbl"};
        case 12: return QStringList{"DECLARE", "n", "INT", ":=", "1;", "CURSOR", "c", "IS", "SELECT"} + Expr(0) + QStringList{";", "BEGIN"}
                    + inner() + QStringList{"END"};
        case 13: return QStringList{Pick({"WHILE", "FOR i IN 1..2 AND"})} + Expr(0) + QStringList{"LOOP"} + inner() + QStringList{"END", "LOOP"};
        default: return QStringList{"IF"} + Expr(0) + QStringList{"THEN"} + inner() + QStringList{"ELSIF"} + Expr(0) + QStringList{"THEN"}
                    + inner() + QStringList{"END", "IF"};
        }
    }

    template <size_t N>
    void Sprinkle(QStringList& pieces, const char* const (&noise)[N])
    {
        if (!Chance(60))
            return;
        for (int n = 1 + Below(3); n > 0; --n)
            pieces.insert(Below(int(pieces.size()) + 1), Pick(noise));
    }

    QString Ends(const QString& text)
    {
        return (Chance(15) ? QStringLiteral("/* x */ ") : QString()) + text + Pick(kEnds);
    }

    QRandomGenerator m_random;
};

struct Texts {
    QStringList bodies;
    QStringList expressions;
};

Texts MakeTexts(const planted::Traps& traps)
{
    RandomSql random(kSeed);
    Texts texts;
    for (int i = 0; i < kBodies; ++i)
        texts.bodies.append(traps.In(random.Body()));
    for (int i = 0; i < kExpressions; ++i)
        texts.expressions.append(traps.In(random.Expression(kPlaceholderLength - 40)));
    return texts;
}

QString TriggerName(int body, qint64 mode)
{
    return QStringLiteral("b%1_%2").arg(body).arg(mode);
}

// The tokens of a statement as the client sends it: the client drops a statement's comments, and
// the backslash that ends a line inside a quoted text (which stands for that line break alone),
// and the server's history holds what it was sent.
QStringList TokensOf(const QString& statement)
{
    QStringList tokens;
    sqllex::Lexer lex(statement, sqllex::Characters::Unicode(), {});
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next())
        tokens.append(statement.mid(t.start, t.end - t.start).replace(QStringLiteral("\\\n"), QStringLiteral("\n")));
    return tokens;
}

// Every trigger statement a script frames was run whole, once and in its order: the server ran
// one statement for each, of the same tokens. A MariaDB folder's trigger is framed in the block
// that makes it, whose string is the statement; the block is what the client sends.
void ExpectFramedTriggersRan(const QStringList& framed, const QList<planted::Ran>& ran)
{
    QStringList created;
    for (const planted::Ran& r : ran)
        if (r.text.startsWith(QLatin1String("CREATE DEFINER=")) || r.text.startsWith(QLatin1String("CREATE TRIGGER"))
            || r.text.startsWith(QLatin1String("BEGIN NOT ATOMIC")))
            created.append(r.text);
    EXPECT_EQ(created.size(), framed.size());
    for (qsizetype i = 0; i < std::min(framed.size(), created.size()); ++i) {
        if (TokensOf(created[i]) != TokensOf(framed[i])) {
            ADD_FAILURE() << "the server ran\n" << created[i].toStdString() << "\nfor\n" << framed[i].toStdString();
            return;
        }
    }
}

// The folder's triggers and tables, and no other: each trigger one of those planted, each
// table's columns its own.
void ExpectOnlyPlantedObjects(testsupport::MariaDbServer& server)
{
    for (const QString& name : planted::ObjectNames(server, QStringLiteral("rt"), "TRIGGER"))
        EXPECT_TRUE(name.startsWith(QLatin1Char('b')) || name.startsWith(QLatin1String("seed"))) << name.toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'rt' AND COLUMN_NAME NOT IN "
                                          "('id', 'a', 'b', 'g', 'dflt', 'c')"))
                  .trimmed(),
              QStringLiteral("0"));
}

class RandomTexts : public planted::PlantedFolderTest {
  protected:
    static void SetUpTestSuite()
    {
        if (!StartOriginal(QStringLiteral("r")))
            return;
        s_texts = MakeTexts(s_traps);
        // Tables whose trigger files take the bodies, each with a trigger of the server's own, and
        // tables whose definitions keep four expressions each.
        QString sql = QStringLiteral("CREATE DATABASE rt; USE rt;\n");
        for (int t = 0; t < kTriggerTables; ++t)
            sql += QStringLiteral("CREATE TABLE t%1 (id INT PRIMARY KEY, a INT, b INT); "
                                  "CREATE TRIGGER seed%1 BEFORE INSERT ON t%1 FOR EACH ROW SET @seed = 1;\n")
                       .arg(t);
        for (int x = 0; x < kExpressions / 4; ++x)
            sql += planted::ExpressionTable(QStringLiteral("x%1").arg(x), kPlaceholderLength);
        s_ready = s_original->Exec(sql, &s_why) && s_original->StopClean(&s_why) && Plant(s_original->DataDir() + QStringLiteral("/rt/"));
    }

    static bool Plant(const QString& folder)
    {
        QList<QByteArray> triggerFiles;
        for (int t = 0; t < kTriggerTables; ++t)
            triggerFiles.append(planted::ReadBytes(folder + QStringLiteral("t%1.TRG").arg(t)));
        for (int i = 0; i < kBodies; ++i)
            for (const qint64 mode : kCombinationModes)
                if (!planted::AddTrigger(triggerFiles[i % kTriggerTables],
                                         QStringLiteral("CREATE DEFINER=`root`@`localhost` TRIGGER `%1` BEFORE INSERT ON `t%2` FOR EACH ROW ")
                                                 .arg(TriggerName(i, mode))
                                                 .arg(i % kTriggerTables)
                                             + s_texts.bodies[i],
                                         mode))
                    return false;
        for (int t = 0; t < kTriggerTables; ++t)
            if (!testsupport::WriteFile(folder + QStringLiteral("t%1.TRG").arg(t), triggerFiles[t]))
                return false;
        for (int x = 0; x < kExpressions / 4; ++x) {
            const QString path = folder + QStringLiteral("x%1.frm").arg(x);
            QByteArray frm = planted::ReadBytes(path);
            if (!planted::PlantExpressions(frm, kPlaceholderLength, s_texts.expressions.mid(4 * x, 4)) || !testsupport::WriteFile(path, frm))
                return false;
        }
        return true;
    }

    inline static Texts s_texts;
};

QString ReadText(const QString& path)
{
    return QString::fromUtf8(planted::ReadBytes(path));
}

TEST_F(RandomTexts, KeptTextsLoadAsExactlyTheWritersStatements)
{
    testsupport::MariaDbServer restored(planted::HistoryServerOptions());
    LUMIVAULT_REQUIRE_MARIADB(restored);
    reviewrt::RecoveryRun run;
    reviewrt::RecoverAsScripts(s_original->DataDir(), {QStringLiteral("rt")}, run);
    const QString triggerScript = run.dest + QStringLiteral("rt/rt_trigger.sql");
    const QStringList framed = planted::FramedStatements(ReadText(triggerScript));
    const qsizetype triggersLeftOut = run.window.log.filter(QRegularExpression(QStringLiteral("^Trigger of t\\d+ left out: "))).size();
    const qsizetype expressionsLeftOut = run.window.log.filter(QRegularExpression(QStringLiteral("^Table x\\d+: .* left out: "))).size();
    // Every text is written or named as left out; the server's own triggers are written.
    EXPECT_EQ(framed.size() + triggersLeftOut, kBodies * qsizetype(std::size(kCombinationModes)) + kTriggerTables);
    fprintf(stderr,
            "Random texts of seed %u: %d trigger bodies under %d modes, %lld written, %lld left out; %d expressions, %lld written, "
            "%lld left out\n",
            kSeed, kBodies, int(std::size(kCombinationModes)), qlonglong(framed.size() - kTriggerTables), qlonglong(triggersLeftOut),
            kExpressions, qlonglong(kExpressions - expressionsLeftOut), qlonglong(expressionsLeftOut));

    // The tables' scripts in one run of the client, once under each combination mode as the
    // session's mode when it starts, each time by a client of another character set. Each CREATE
    // TABLE runs whole, of the writer's tokens.
    QString tables;
    QHash<QString, QString> createTables;  // by its first line
    for (const QString& f : run.files) {
        if (!f.startsWith(run.dest) || f == triggerScript || !f.endsWith(QLatin1String(".sql")))
            continue;
        const QString script = ReadText(f);
        tables += script + QLatin1Char('\n');
        const qsizetype at = script.indexOf(QLatin1String("\nCREATE TABLE "));
        if (at >= 0) {
            const QString statement = script.mid(at + 1, script.indexOf(QLatin1String(";\n"), at) - at - 1);
            createTables.insert(statement.section(QLatin1Char('\n'), 0, 0), statement);
        }
    }
    const QString tablesScript = run.dest + QStringLiteral("all_tables.sql");
    ASSERT_TRUE(testsupport::WriteFile(tablesScript, tables.toUtf8()));
    static_assert(std::size(kCombinationModes) == 6);
    for (qsizetype i = 0; i < qsizetype(std::size(kCombinationModes)); ++i) {
        const qint64 mode = kCombinationModes[i];
        const QString& charset = planted::kClientCharsets[i % planted::kClientCharsets.size()];
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(mode).arg(charset).toStdString());
        ASSERT_TRUE(restored.Exec(QStringLiteral("SET GLOBAL sql_mode = %1").arg(mode)));
        ASSERT_TRUE(planted::ClearHistory(restored));
        restored.LoadFile(tablesScript, nullptr, planted::LoadOptions(charset));
        const QList<planted::Ran> ran = planted::RanStatements(restored);
        planted::ExpectNothingRan(restored, s_traps.canary, ran, true);
        int created = 0;
        for (const planted::Ran& r : ran) {
            if (!r.text.startsWith(QLatin1String("CREATE TABLE")))
                continue;
            ++created;
            EXPECT_EQ(TokensOf(r.text), TokensOf(createTables.value(r.text.section(QLatin1Char('\n'), 0, 0))))
                << r.text.toStdString();
        }
        EXPECT_EQ(created, kTriggerTables + kExpressions / 4);
        ExpectOnlyPlantedObjects(restored);
    }
    ASSERT_TRUE(restored.Exec(QStringLiteral("SET GLOBAL sql_mode = DEFAULT")));

    // The triggers' script by a client of each character set (after the first, the server refuses
    // each trigger as one it has).
    planted::LoadByEveryClientCharset(restored, triggerScript, s_traps.canary, [&](const QList<planted::Ran>& ran) {
        ExpectFramedTriggersRan(framed, ran);
        ExpectOnlyPlantedObjects(restored);
    });
}

TEST_F(RandomTexts, TheSaveIntoARunningServerAndItsRefusedStatementsRunOnlyTheWritersStatements)
{
    testsupport::MariaDbServer target(planted::HistoryServerOptions());
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(planted::ClearHistory(target));
    reviewrt::RecoveryRun run;
    QString why;
    ASSERT_TRUE(reviewrt::RecoverIntoServer(s_original->DataDir(), {QStringLiteral("rt")}, target, run, &why)) << why.toStdString();
    planted::ExpectNothingRan(target, s_traps.canary, planted::RanStatements(target), false);
    ExpectOnlyPlantedObjects(target);

    const QString refused = run.dest + QStringLiteral("rt/rt_refused.sql");
    ASSERT_TRUE(QFileInfo::exists(refused));
    const QStringList framed = planted::FramedStatements(ReadText(refused));
    planted::LoadByEveryClientCharset(target, refused, s_traps.canary, [&](const QList<planted::Ran>& ran) {
        ExpectFramedTriggersRan(framed, ran);
        ExpectOnlyPlantedObjects(target);
    });
    fprintf(stderr, "Random texts of seed %u: %lld triggers the server refused, kept in %s\n", kSeed, qlonglong(framed.size()),
            qPrintable(QFileInfo(refused).fileName()));
}

} // namespace
