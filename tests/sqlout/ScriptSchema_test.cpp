// CREATE TABLE text built from hand-made definition records.

#include "ScriptTestSupport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

using namespace scripttest;

namespace {

// Each test gets a fresh writer and a database record named shop. The writer settings on theApp
// are global and are reset in every SetUp.
class SchemaTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theApp.m_nServerKind = 5;
        theApp.m_bSourceMariaDb = 1;
        db.strName = QStringLiteral("shop");
    }
    // Builds the DROP TABLE IF EXISTS / CREATE TABLE text for one table, and records any problems
    // on that table.
    QString Text(TableInformation* table) { return repair.BuildCreateTableText(table); }

    MySqlRepair repair;
    MySqlInfo db;
};

struct ColumnCase {
    Col col;
    // The expected line has no trailing comma. The table holds this one column and no keys, so its
    // line is the last before the closing " )".
    const char* expected;  // the column's line, after its two leading blanks
};

class ColumnTextTest : public SchemaTextTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(ColumnTextTest, DeclaredTypeAndRecoveredDefault)
{
    // The search wraps the expected line in "\n  " and "\n )". A match therefore pins the whole
    // line, and a line with extra attributes after the expected text fails.
    TableInformation* table = AddTable(db, QStringLiteral("t"));
    AddColumn(*table, GetParam().col);
    const QString text = Text(table);
    const QString line = QStringLiteral("\n  ") + QString::fromUtf8(GetParam().expected) + QStringLiteral("\n )");
    EXPECT_TRUE(text.contains(line)) << text.toStdString() << "\nwanted: " << GetParam().expected;
}

// Test names are derived from each case's expected line. Among the cases: a datetime with length
// 26 and no decimals comes out as datetime(6), and a timestamp with length 23 as timestamp(3). A
// lower-case "null" default on a nullable column is written as DEFAULT NULL. A non-numeric default
// on an int column is quoted.
INSTANTIATE_TEST_SUITE_P(
    Columns, ColumnTextTest,
    ::testing::Values(
        // Declared lengths as they stand: no widening of VARCHAR or CHAR.
        ColumnCase{{"name", "varchar", 10, 0, "", true, "x"}, "`name` varchar(10) NULL DEFAULT 'x'"},
        ColumnCase{{"c", "char", 1, 0, "", false, "y"}, "`c` char(1) NOT NULL DEFAULT 'y'"},
        ColumnCase{{"c", "char", 300, 0, "", true, "NULL"}, "`c` char(300) NULL DEFAULT NULL"},
        // A one-character default and a default with quotes and a backslash.
        ColumnCase{{"q", "varchar", 20, 0, "", false, "it's a \\ \"x\""}, "`q` varchar(20) NOT NULL DEFAULT 'it\\'s a \\\\ \"x\"'"},
        // A NOT NULL string column with an empty default keeps it; one without a default has none.
        ColumnCase{{"e", "varchar", 5, 0, "", false, ""}, "`e` varchar(5) NOT NULL DEFAULT ''"},
        ColumnCase{{"e", "varchar", 5, 0, "", false, "", 0x40}, "`e` varchar(5) NOT NULL"},
        // Defaults of NOT NULL numeric columns, at their limits, unquoted and unchanged.
        ColumnCase{{"id", "int", 11, 0, "", false, "0"}, "`id` int(11) NOT NULL DEFAULT 0"},
        ColumnCase{{"t", "tinyint", 3, 0, "unsigned", false, "255"}, "`t` tinyint(3) unsigned NOT NULL DEFAULT 255"},
        ColumnCase{{"t", "tinyint", 4, 0, "signed", false, "-128"}, "`t` tinyint(4) NOT NULL DEFAULT -128"},
        ColumnCase{{"m", "mediumint", 8, 0, "unsigned", false, "16777215"}, "`m` mediumint(8) unsigned NOT NULL DEFAULT 16777215"},
        ColumnCase{{"i", "int", 11, 0, "", false, "-2147483648"}, "`i` int(11) NOT NULL DEFAULT -2147483648"},
        ColumnCase{{"z", "int", 5, 0, "unsigned zerofill", false, "7"}, "`z` int(5) unsigned zerofill NOT NULL DEFAULT 7"},
        ColumnCase{{"d", "decimal", 10, 2, "", false, "12.50"}, "`d` decimal(10,2) NOT NULL DEFAULT 12.50"},
        ColumnCase{{"f", "float", 12, 0, "", true, "NULL", 31}, "`f` float NULL DEFAULT NULL"},
        ColumnCase{{"f", "double", 8, 3, "", false, "1.5"}, "`f` double(8,3) NOT NULL DEFAULT 1.5"},
        ColumnCase{{"b", "bit", 5, 0, "", false, "b'101'"}, "`b` bit(5) NOT NULL DEFAULT b'101'"},
        ColumnCase{{"y", "year", 4, 0, "", true, "2001"}, "`y` year(4) NULL DEFAULT 2001"},
        // A default text that is not a number stays a quoted literal, even on a numeric column.
        ColumnCase{{"n", "int", 11, 0, "", false, "1); DROP TABLE x; --"}, "`n` int(11) NOT NULL DEFAULT '1); DROP TABLE x; --'"},
        // Temporal columns: precision from the stored width, defaults as recovered.
        ColumnCase{{"dt", "datetime", 26, 0, "", false, "2001-02-03 04:05:06.000007"},
                   "`dt` datetime(6) NOT NULL DEFAULT '2001-02-03 04:05:06.000007'"},
        ColumnCase{{"dt", "datetime", 19, 0, "", false, "0000-00-00 00:00:00"}, "`dt` datetime NOT NULL DEFAULT '0000-00-00 00:00:00'"},
        ColumnCase{{"ts", "timestamp", 19, 0, "", false, "current_timestamp() ON UPDATE current_timestamp()"},
                   "`ts` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp()"},
        ColumnCase{{"ts", "timestamp", 23, 0, "", true, "2020-01-01 00:00:00.500"}, "`ts` timestamp(3) NULL DEFAULT '2020-01-01 00:00:00.500'"},
        ColumnCase{{"tm", "time", 10, 0, "", false, "-838:59:59"}, "`tm` time NOT NULL DEFAULT '-838:59:59'"},
        ColumnCase{{"dd", "date", 10, 0, "", true, "NULL"}, "`dd` date NULL DEFAULT NULL"},
        // ENUM and SET values are quoted literals.
        ColumnCase{{"e", "enum", 1, 0, "", false, "b'c", 0, {"a", "b'c"}}, "`e` enum('a','b\\'c') NOT NULL DEFAULT 'b\\'c'"},
        ColumnCase{{"s", "set", 1, 0, "", true, "x,y", 0, {"x", "y", "z"}}, "`s` set('x','y','z') NULL DEFAULT 'x,y'"},
        // Binary kinds and blobs; spatial columns keep their own nullability.
        ColumnCase{{"h", "binary", 16, 0, "", false, "", 0x40}, "`h` binary(16) NOT NULL"},
        ColumnCase{{"v", "varbinary", 300, 0, "", true, "NULL"}, "`v` varbinary(300) NULL DEFAULT NULL"},
        ColumnCase{{"g", "point", 0, 0, "", false, "", 0x40}, "`g` point NOT NULL"},
        ColumnCase{{"l", "longtext", 0, 0, "", true, "NULL"}, "`l` longtext NULL DEFAULT NULL"},
        // Comments are literals too.
        ColumnCase{{"k", "int", 11, 0, "", true, "NULL", 0, {}, "größe 'x'"}, "`k` int(11) NULL DEFAULT NULL COMMENT 'größe \\'x\\''"},
        // A nullable DECIMAL whose NULL default came back in lower case.
        ColumnCase{{"p", "decimal", 5, 2, "", true, "null"}, "`p` decimal(5,2) NULL DEFAULT NULL"}),
    [](const auto& info) { return testsupport::TestNameOf(info.param.expected); });

// The table name is stored in its folder encoding, where @0020 is a space and @002d a hyphen. The
// written name is decoded, and a backquote inside a column name is doubled.
TEST_F(SchemaTextTest, NamesAreDecodedAndQuoted)
{
    TableInformation* table = AddTable(db, QStringLiteral("my@0020odd@002dname"));
    AddColumn(*table, {"we`ird col", "int", 11, 0, "", false, "1"});
    const QString text = Text(table);
    EXPECT_TRUE(text.contains(QStringLiteral("DROP TABLE IF EXISTS `my odd-name`;\nCREATE TABLE `my odd-name` (")));
    EXPECT_TRUE(text.contains(QStringLiteral("`we``ird col` int(11)")));
    // Writing the text decodes the name only in the output. The record keeps its encoded name.
    EXPECT_EQ(table->strName, QStringLiteral("my@0020odd@002dname"));
}

TEST_F(SchemaTextTest, KeysKeepTheirOwnColumnsAndPrefixes)
{
    TableInformation* table = AddTable(db, QStringLiteral("t"));
    // id has the AUTO_INCREMENT flag and is in the primary key, so AUTO_INCREMENT is written.
    // Compare AutoIncrementOnlyWithAKey, where the same column has no key.
    AddColumn(*table, {"id", "int", 11, 0, "", false, "NULL", 0, {}, "", true});
    AddColumn(*table, {"code", "varchar", 255, 0, "", false, ""});
    AddColumn(*table, {"body", "text", 0, 0, "", true, "NULL"});
    AddColumn(*table, {"region", "char", 2, 0, "", false, "", 0x40});
    // region is CHAR(2), so the prefix 2 is its full length and the primary key lists it without a
    // prefix.
    AddKey(*table, "Primary Key", "PRIMARY", {{1, 0}, {4, 2}});
    AddKey(*table, "Unique Key", "code", {{2, 255}});   // full column: no prefix
    AddKey(*table, "Unique Key", "code_p", {{2, 10}});  // its own prefix, and the column used again
    AddKey(*table, "Key", "body", {{3, 100}});          // TEXT always has one
    // A FULLTEXT key reuses body and code, whose other keys have prefixes. Its own parts carry
    // none, so none are written.
    AddKey(*table, "FULLTEXT Key", "ft", {{3, 0}, {2, 0}});
    AddKey(*table, "Key", "PRIMARY_like", {{4, 2}, {1, 0}});
    const QString text = Text(table);
    EXPECT_TRUE(text.contains(QStringLiteral("`id` int(11) NOT NULL AUTO_INCREMENT,")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n  PRIMARY KEY (`id`,`region`),"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  UNIQUE KEY `code` (`code`),")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n  UNIQUE KEY `code_p` (`code`(10)),")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n  KEY `body` (`body`(100)),")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n  FULLTEXT KEY `ft` (`body`,`code`),")));
    // The last key line ends without a comma. A table whose engine was never set is written with
    // ENGINE=InnoDB.
    EXPECT_TRUE(text.contains(QStringLiteral("\n  KEY `PRIMARY_like` (`region`,`id`)\n )ENGINE=InnoDB")));
}

// MySQL 8.0 definitions: descending and functional key parts, invisible keys, the spatial
// reference system of a column and the tablespace a table was put in.
TEST_F(SchemaTextTest, MySql8KeyPartsSridAndTablespace)
{
    TableInformation* table = AddTable(db, QStringLiteral("t"));
    AddColumn(*table, {"a", "int", 0, 0, "", false, ""});
    AddColumn(*table, {"g", "point", 0, 0, "", false, "", 0x40});
    // pLastColumn points at the column just added, which is g. Its SRID is written inside a
    // versioned comment.
    table->pLastColumn->nSrsId = 4326;
    table->strTablespace = QStringLiteral("ts_general");
    // Builds key parts by hand to reach fields AddKey does not take. Consecutive parts with the
    // same index name form one key.
    const auto key = [&](const char* kind, const char* name, int ordinal, const char* expression, bool descending, bool invisible) {
        KeysInformation part;
        part.strKeyType = QLatin1String(kind);
        part.strIndexName = QLatin1String(name);
        part.nColumnOrdinal = quint16(ordinal);
        part.strExpression = QLatin1String(expression);
        part.bDescending = descending ? 1 : 0;
        part.bInvisibleIndex = invisible ? 1 : 0;
        table->arrKeys.append(part);
    };
    key("Primary Key", "PRIMARY", 1, "", false, false);
    key("Key", "k_mixed", 1, "", true, true);
    // Ordinal 0 with an expression is a functional part. It is written inside its own parentheses
    // and followed by DESC, after the ordinary part a.
    key("Key", "k_mixed", 0, "(`a` + 1)", true, true);
    // The only part of k_bad is not a single expression, so the part is dropped, and with it the
    // whole key.
    key("Key", "k_bad", 0, "1); DROP TABLE t; -- ", false, false);
    const QString text = Text(table);
    EXPECT_TRUE(text.contains(QStringLiteral("`g` point NOT NULL /*!80003 SRID 4326 */,"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  KEY `k_mixed` (`a` DESC,((`a` + 1)) DESC) /*!80000 INVISIBLE */"))) << text.toStdString();
    // A key part that is not one expression is left out, and with it a key left without parts.
    EXPECT_FALSE(text.contains(QStringLiteral("k_bad")));
    // The tablespace goes in a versioned comment right after the closing parenthesis, before
    // ENGINE.
    EXPECT_TRUE(text.contains(QStringLiteral("\n )/*!50100 TABLESPACE `ts_general` */ ENGINE=InnoDB"))) << text.toStdString();
}

TEST_F(SchemaTextTest, UniqueKeyNamedPrimaryIsThePrimaryKeyAndBadPartsAreLeftOut)
{
    TableInformation* table = AddTable(db, QStringLiteral("t"), "myisam");
    AddColumn(*table, {"a", "int", 11, 0, "", false, "0"});
    // A unique key named PRIMARY is written as the PRIMARY KEY. The table's lower-case "myisam" is
    // printed as MyISAM.
    AddKey(*table, "Unique Key", "PRIMARY", {{1, 0}});
    // Ordinal 0 without an expression and ordinal 9 on a one-column table both name no column. The
    // key is left out entirely.
    AddKey(*table, "Key", "broken", {{0, 0}, {9, 0}});  // names no column of the table
    const QString text = Text(table);
    EXPECT_TRUE(text.contains(QStringLiteral("\n  PRIMARY KEY (`a`)\n )ENGINE=MyISAM;"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("broken")));
}

TEST_F(SchemaTextTest, ADefaultTextWithoutAKindIsJudgedByItsText)
{
    TableInformation* table = AddTable(db, QStringLiteral("t"));
    ColumnInformation* n = AddColumn(*table, {"n", "int", 11, 0, "", false, "5"});
    ColumnInformation* v = AddColumn(*table, {"v", "varchar", 5, 0, "", true, "a'b"});
    // A default kind of 0 leaves the decision to the text: "5" reads as a number and stays
    // unquoted, while "a'b" is quoted with a backslash-escaped quote.
    n->nDefaultKind = 0;
    v->nDefaultKind = 0;
    const QString text = Text(table);
    EXPECT_TRUE(text.contains(QStringLiteral("`n` int(11) NOT NULL DEFAULT 5,")));
    EXPECT_TRUE(text.contains(QStringLiteral("`v` varchar(5) NULL DEFAULT 'a\\'b'")));
}

TEST_F(SchemaTextTest, RecoveredExpressionsThatAreNotOneExpressionAreLeftOut)
{
    TableInformation* table = AddTable(db, QStringLiteral("t"));
    ColumnInformation* g = AddColumn(*table, {"g", "int", 11, 0, "", true, "NULL"});
    // The text closes a parenthesis it never opened. The generation clause is dropped, and g is
    // written as a plain nullable column.
    g->strGenerated = QStringLiteral("1); DROP TABLE x; (1");
    // An executable comment that hides a parenthesis from a reader that skips it.
    ColumnInformation* h = AddColumn(*table, {"h", "int", 11, 0, "", true, "NULL"});
    h->strCheck = QStringLiteral("1 /*!) STORED, `pwn_col` int AS (1 */");
    ColumnInformation* d = AddColumn(*table, {"d", "int", 11, 0, "", true, "1"});
    // Kind 3 marks the default as an expression, as in the expression tests below. Because it
    // holds a ";", it is left out, and d is written as bare NULL with no DEFAULT.
    d->nDefaultKind = 3;
    d->strDefault = QStringLiteral("1; DROP TABLE y");
    table->arrCheckExprs = {QStringLiteral("a > 0; DROP TABLE z")};
    const QString text = Text(table);
    for (const char* hostile : {"DROP TABLE x", "DROP TABLE y", "DROP TABLE z", "pwn_col"})
        EXPECT_FALSE(text.contains(QLatin1String(hostile))) << hostile;
    // The table is saved with a warning that names each expression left out.
    EXPECT_EQ(table->nSaveOutcome, TableOutcome::Damaged);
    // Problems are listed in column order and then the table checks. Table checks are numbered
    // from 1, so the first check is "the check 1".
    EXPECT_EQ(table->arrSaveProblems,
              (QStringList{"the generation expression of column `g` left out: it closes a parenthesis it did not open",
                           "the check of column `h` left out: it closes a parenthesis it did not open",
                           "the default of column `d` left out: it holds a \";\"", "the check 1 left out: it holds a \";\""}));
    EXPECT_TRUE(text.contains(QStringLiteral("`g` int(11) NULL DEFAULT NULL,")));
    EXPECT_TRUE(text.contains(QStringLiteral("`d` int(11) NULL\n )")));
    // At least one failure is counted on the writer, besides the Damaged outcome recorded on the
    // table.
    EXPECT_GE(repair.m_nScriptFailures, 1);
}

// A check the server kept without applying it may have rows that break it: it must not refuse them
// when the script is loaded.
TEST_F(SchemaTextTest, ChecksTheServerDidNotEnforceStayAsComments)
{
    TableInformation* table = AddTable(db, QStringLiteral("t"));
    AddColumn(*table, {"a", "int", 11, 0, "", true, "NULL"});
    table->arrCheckNames = {QStringLiteral("kept"), QStringLiteral("applied")};
    table->arrCheckExprs = {QStringLiteral("`a` > 0"), QStringLiteral("`a` < 10")};
    // The third list is matched by index to the names and expressions. Only "kept" is marked as
    // not enforced.
    table->arrCheckNotEnforced = {true, false};
    const QString text = Text(table);
    // An unenforced check is written as a comment after the last column, before the comma. An
    // applied check is written as a real CONSTRAINT line.
    EXPECT_TRUE(text.contains(QStringLiteral("`a` int(11) NULL DEFAULT NULL /* CONSTRAINT `kept` CHECK (`a` > 0) NOT ENFORCED */,")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  CONSTRAINT `applied` CHECK (`a` < 10)\n )"))) << text.toStdString();
}

TEST_F(SchemaTextTest, AutoIncrementOnlyWithAKey)
{
    TableInformation* table = AddTable(db, QStringLiteral("t"));
    AddColumn(*table, {"id", "int", 11, 0, "", false, "NULL", 0, {}, "", true});
    // Without a key, neither AUTO_INCREMENT nor a DEFAULT is written. The "NULL" default on a NOT
    // NULL column gives nothing.
    EXPECT_TRUE(Text(table).contains(QStringLiteral("`id` int(11) NOT NULL\n )")));
}

TEST_F(SchemaTextTest, PartitionClauseIsWrittenOnlyWhenItIsOneClause)
{
    TableInformation* table = AddTable(db, QStringLiteral("p"));
    AddColumn(*table, {"a", "int", 11, 0, "", false, "0"});
    // The semicolons inside `p;1` and inside the quoted 'a;b' do not end the clause. The clause is
    // written whole after the table options.
    table->strPartitionText = QStringLiteral(" PARTITION BY RANGE (`a`)\n(PARTITION `p0` VALUES LESS THAN (10) ENGINE = InnoDB,\n PARTITION `p;1` VALUES LESS THAN MAXVALUE COMMENT = 'a;b' ENGINE = InnoDB)");
    table->bDynamicRowFormat = 1;
    const QString text = Text(table);
    // The record's leading blank becomes a line break after ROW_FORMAT=DYNAMIC, and the statement
    // ends with ";\n".
    EXPECT_TRUE(text.endsWith(QStringLiteral(")ENGINE=InnoDB ROW_FORMAT=DYNAMIC\nPARTITION BY RANGE (`a`)\n(PARTITION `p0` VALUES LESS THAN (10) ENGINE = InnoDB,\n PARTITION `p;1` VALUES LESS THAN MAXVALUE COMMENT = 'a;b' ENGINE = InnoDB);\n")))
        << text.toStdString();

    // The same table is reused, now with a bare semicolon. The clause is dropped, and the text
    // ends straight after the row format.
    table->strPartitionText = QStringLiteral("PARTITION BY HASH (a) PARTITIONS 2; DROP DATABASE mysql");
    const QString hostile = Text(table);
    EXPECT_FALSE(hostile.contains(QStringLiteral("DROP DATABASE")));
    EXPECT_TRUE(hostile.endsWith(QStringLiteral(" ROW_FORMAT=DYNAMIC;\n")));
    // Exactly one failure is counted, because the fixture's writer is fresh and the first Text
    // call on this table counted none.
    EXPECT_EQ(repair.m_nScriptFailures, 1);
    EXPECT_TRUE(table->arrSaveProblems.contains(QStringLiteral("the partition clause left out: it holds a \";\"")));
}

} // namespace

// A default, check or other expression of a table names its databases as the save writes them:
// into a server, as it wrote them (a name it did not write leaves the expression out, named on
// the table and kept in the refused file); in a script, as the database's numbered SQL name.
TEST_F(SchemaTextTest, ExpressionsNameTheDatabasesAsTheSaveWritesThem)
{
    // The save target is a global. Each test sets it just before writing and returns it to
    // kSaveNone afterwards, so later tests do not inherit it.
    const auto road = [](quint8 target) { theApp.m_nSaveTarget = target; };
    // Adds a nullable int column whose default is the given expression, kind 3.
    const auto sequenceDefault = [](TableInformation* table, const char* name, const char* expression) {
        ColumnInformation* col = AddColumn(*table, {name, "int", 11, 0, "", true, "1"});
        col->nDefaultKind = 3;
        col->strDefault = QString::fromUtf8(expression);
    };
    // shop, written as shop1 into a server that had a shop.
    db.strSavedAs = QStringLiteral("shop1");
    repair.m_listSelected = {&db};
    repair.m_pCurrentDatabase = &db;
    repair.m_strCurrentDatabase = db.strName;
    repair.m_strTargetDatabase = db.strSavedAs;
    // The refused file is written below this folder, as shop/shop_refused.sql. The folder is
    // fresh, so earlier runs leave nothing in it.
    theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QLatin1Char('/');
    TableInformation* table = AddTable(db, QStringLiteral("t"));
    // A name of a database the save wrote is rewritten: `shop` becomes `shop1` inside the
    // expression.
    sequenceDefault(table, "id", "nextval(`shop`.`s1`)");
    // other is not a database this save made. Both this default and the table check naming other.f
    // are left out, each with its own problem text.
    sequenceDefault(table, "o", "nextval(`other`.`s`)");
    table->arrCheckExprs = {QStringLiteral("`id` > other.f(1)")};
    road(kSaveServer);
    const QString server = Text(table);
    road(kSaveNone);
    // An expression default is written in parentheses: DEFAULT (…).
    EXPECT_TRUE(server.contains(QStringLiteral("`id` int(11) NULL DEFAULT (nextval(`shop1`.`s1`)),"))) << server.toStdString();
    EXPECT_FALSE(server.contains(QLatin1String("other"))) << server.toStdString();
    const QString otherDefault = QStringLiteral("the default of column `o` left out: in \"`other`.`s`\", it names the database other: "
                                                "it would write into other, which this save did not make");
    EXPECT_EQ(table->arrSaveProblems,
              (QStringList{otherDefault, "the check 1 left out: in \"other.f\", it names the database other: it would read or use "
                                         "other, which this save did not make"}));
    // The refused file repeats the problem and keeps the dropped expression as the folder held it,
    // as a comment line.
    const QString refused = ReadText(theApp.m_strDestFolder + QStringLiteral("shop/shop_refused.sql"));
    EXPECT_TRUE(refused.contains(QStringLiteral("-- table `t`: ") + otherDefault
                                 + QStringLiteral("\n-- Its text as the data folder holds it, naming the databases as the folder did, "
                                                  "not as this save wrote them:\n-- nextval(`other`.`s`)\n")))
        << refused.toStdString();

    // Of two folders named real, the second is written in a script as real1, the first as real.
    theApp.m_strDestFolder.clear();
    repair.m_listDatabases.clear();
    // Two databases named real are set up in different folders. In script mode, the later one in
    // the list is given the numbered name real1.
    for (const char* folder : {"/data/real/", "/data/nest/real/"}) {
        auto named = std::make_unique<MySqlInfo>();
        named->strName = QStringLiteral("real");
        named->strFolder = QString::fromLatin1(folder);
        TableInformation* t = AddTable(*named, QStringLiteral("t"));
        sequenceDefault(t, "id", "nextval(`real`.`s1`)");
        repair.m_listDatabases.push_back(std::move(named));
    }
    repair.m_listSelected = {repair.m_listDatabases.front().get(), repair.m_listDatabases.back().get()};
    road(kSaveScript);
    QStringList scripts;
    for (MySqlInfo* named : std::as_const(repair.m_listSelected)) {
        // The current database is switched before each table's text, because the name written
        // depends on which database is being written.
        repair.m_pCurrentDatabase = named;
        scripts << Text(named->listTables.front().get());
    }
    road(kSaveNone);
    EXPECT_TRUE(scripts[0].contains(QStringLiteral("`id` int(11) NULL DEFAULT (nextval(`real`.`s1`))"))) << scripts[0].toStdString();
    EXPECT_TRUE(scripts[1].contains(QStringLiteral("`id` int(11) NULL DEFAULT (nextval(`real1`.`s1`))"))) << scripts[1].toStdString();
    // Both lists are emptied at the end. m_listSelected holds plain pointers to databases owned by
    // m_listDatabases.
    repair.m_listSelected.clear();
    repair.m_listDatabases.clear();
}
