// What one kind of server makes of the views, triggers and tables of a folder of the other kind.
// Views and triggers made through clients of character sets whose characters may end in the byte
// of a backslash (sjis, cp932, big5, gbk, gb18030) or that have no backquote (swe7), saved into a
// running server of the other kind: a MariaDB folder's into MySQL 9.7.4, which keeps a view made
// through such a client in a form it reads otherwise ('ソ' refused with ERROR 1064, 'ソn' read as
// 83 5C 0A), and a MySQL 9.7.4 folder's into MariaDB 10.11. What each server reads back of a view
// made through each set, as it answers, against the program's judgement; and after a save each
// view and trigger gives the source's bytes, collation and coercibility, or is left out, named
// with why and kept. A MySQL folder's gb18030 table, which MariaDB cannot make, and the views and
// triggers that need it, are named, those last in their files; a MariaDB folder's views and
// triggers files load into MariaDB alone, and a save into a running MySQL makes them there.

#include "engine/StatementBytes.h"
#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/sqlout/SaveRoads.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/MySqlServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/ScriptSave.h"
#include "tests/support/SqlServer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace {

using Kind = testsupport::SqlServer::Kind;

// Makes the statements of each block on server, each block through a client of its set under the
// connection collation it names, as a user makes them.
struct Block {
    const char* set;
    const char* collation;
    QByteArray statements;
};
bool MakeBlocks(testsupport::SqlServer& server, const QList<Block>& blocks, QString* why)
{
    const QString folder = testsupport::FreshWorkFolder(QStringLiteral("blocks"));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QString path = folder + QStringLiteral("/block%1.sql").arg(i);
        const QByteArray sql = QByteArray("USE kv;\nSET collation_connection = ") + blocks[i].collation + ";\n" + blocks[i].statements;
        if (!testsupport::WriteFile(path, sql)
            || !server.LoadFile(path, why, {QStringLiteral("--default-character-set=") + QLatin1String(blocks[i].set)}))
            return false;
    }
    return true;
}

// What a view gives (HEX, collation and coercibility of k), or the server's refusal by its number.
QString ViewGives(testsupport::SqlServer& server, const QString& view)
{
    QString why;
    const QString row = server.Query(QStringLiteral("SELECT HEX(k), COLLATION(k), COERCIBILITY(k) FROM kv.%1").arg(view), &why).trimmed();
    static const QRegularExpression error(QStringLiteral("ERROR (\\d+)"));
    return why.isEmpty() ? row : QStringLiteral("refused: ") + error.match(why).captured(1);
}

// What a table's trigger makes of an insert (HEX of k), undone.
QString TriggerGives(testsupport::SqlServer& server, const QString& table)
{
    return server.Query(QStringLiteral("START TRANSACTION; INSERT INTO kv.%1 (id) VALUES (1); SELECT HEX(k) FROM kv.%1; ROLLBACK").arg(table))
        .trimmed();
}

// A view of one string made through a client of set, and whether MySQL 9.7.4 reads it back as sent.
struct Shape {
    const char* set;
    QByteArray string;  // the string's bytes, as the client sends them
    bool mySqlReadsBack;
};
const Shape kShapes[] = {
    {"sjis", "\x83\x5c", false},             // ソ: ERROR 1064
    {"sjis", "\x83\x5cn", false},            // ソn: 83 5C 0A
    {"sjis", "a\x83\x5c" "b", false},        // aソb: 61 83 5C 08
    {"sjis", "\x83\x5c\x95\x5c", true},      // ソ表
    {"sjis", "\x83\x41", true},              // ア
    {"cp932", "\x83\x5c", false},
    {"big5", "\xbb\x5c", false},             // 蓋
    {"big5", "\xa4\x40", true},
    {"gbk", "\x81\x5c", false},
    {"gb18030", "\x81\x5c", false},
    {"swe7", "a", false},                    // every view: ERROR 1064
    {"latin1", "\xe9", true},
    {"ujis", "\xa4\xa2", true},
    {"utf8mb4", "\xe3\x82\xbd", true},
};

// Each shape made on each kind of server through its client's bytes, and through UTF-8 text under
// its set's collation (stmtbytes::Utf8Statement): MariaDB 10.11 reads back every set it has as
// sent; MySQL 9.7.4 reads back those the table says, never one the program takes to read as sent,
// and every one sent as UTF-8 text.
TEST(ViewReadBack, WhatEachServerReadsBackOfAViewIsWhatTheProgramJudges)
{
    LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    for (const Kind kind : {Kind::MariaDb1011, Kind::MySql97}) {
        SCOPED_TRACE(testsupport::SqlServer::KindName(kind).toStdString());
        const bool mySql = kind == Kind::MySql97;
        const auto server = testsupport::MakeServer(kind);
        LUMIVAULT_REQUIRE_SERVER(*server);
        QString why;
        ASSERT_TRUE(server->Exec(QStringLiteral("CREATE DATABASE kv"), &why)) << why.toStdString();
        for (qsizetype i = 0; i < qsizetype(std::size(kShapes)); ++i) {
            const Shape& shape = kShapes[i];
            SCOPED_TRACE(std::string(shape.set) + " " + shape.string.toHex(' ').toStdString());
            if (!mySql && !sqllex::MariaDbHasCharset(shape.set))
                continue;
            const QByteArray statement = "CREATE VIEW kv.v" + QByteArray::number(i) + " AS SELECT '" + shape.string + "' AS k";
            const QByteArray collation = testsupport::SqlServer::UnescapeField(
                server->Query(QStringLiteral("SELECT DEFAULT_COLLATE_NAME FROM information_schema.CHARACTER_SETS WHERE CHARACTER_SET_NAME = '%1'")
                                  .arg(QLatin1String(shape.set))).trimmed()).toLatin1();
            ASSERT_FALSE(collation.isEmpty());
            const QString sent = QStringLiteral("v%1").arg(i);
            ASSERT_TRUE(MakeBlocks(*server, {{shape.set, collation.constData(), statement + ";\n"}}, &why)) << why.toStdString();
            const QString asSent = ViewGives(*server, sent);
            QString show;
            server->Query(QStringLiteral("SHOW CREATE VIEW kv.%1").arg(sent), &show);
            const bool readsBack = asSent.startsWith(QString::fromLatin1(shape.string.toHex().toUpper()) + QLatin1Char('\t')) && show.isEmpty();
            EXPECT_EQ(readsBack, !mySql || shape.mySqlReadsBack) << asSent.toStdString() << show.toStdString();
            if (!mySql)
                continue;
            const QString judged = stmtbytes::WhyMySqlReadsViewOtherwise(statement, shape.set);
            // Never taken to read as sent where it does not; where it may, as for ソ表, sent otherwise.
            EXPECT_TRUE(readsBack || !judged.isEmpty()) << judged.toStdString();
            // As UTF-8 text it reads as the view sent as its bytes was to read.
            QByteArray text = stmtbytes::Utf8Statement(statement, shape.set, collation, sqllex::Mode(), true,
                                                       sqllex::CommentReaders{sqllex::kEveryMariaDb, {sqllex::kMySql8AndLater}}, &why);
            ASSERT_TRUE(why.isEmpty()) << why.toStdString();
            const QString path = testsupport::FreshWorkFolder(QStringLiteral("utf8")) + QStringLiteral("/view.sql");
            ASSERT_TRUE(testsupport::WriteFile(path, "SET character_set_client = utf8mb4, collation_connection = " + collation + ";\n"
                                                         + text.replace("kv.v", "kv.u") + ";\n"));
            ASSERT_TRUE(server->LoadFile(path, &why)) << why.toStdString();
            EXPECT_EQ(ViewGives(*server, QStringLiteral("u%1").arg(i)),
                      QStringLiteral("%1\t%2\t4").arg(QString::fromLatin1(shape.string.toHex().toUpper()), QString::fromLatin1(collation)));
        }
    }
}

// The objects of database kv of a folder of one kind, made through clients of the sets above, and
// what its own server gave of each: every view's row and each trigger's row for one insert.
struct Source {
    Kind kind;
    QString folder;
    QMap<QString, QString> gives;
};

// A MariaDB folder's views and triggers of each such set; one whose string holds both a character
// that ends in 5C and a backslash, under a connection collation that is not its set's default,
// which no text MySQL reads as sent can carry.
const QList<Block> kMariaDbBlocks = {
    {"sjis", "sjis_japanese_ci",
     "CREATE VIEW v_sjis AS SELECT '\x83\x5c' AS k;\nCREATE VIEW v_sjis_n AS SELECT '\x83\x5cn' AS k;\n"
     "CREATE TABLE t_sjis (id INT, k VARBINARY(40));\n"
     "CREATE TRIGGER tr_sjis BEFORE INSERT ON t_sjis FOR EACH ROW SET NEW.k = CONCAT('\x83\x5cn', '\x83\x5c');\n"},
    {"sjis", "sjis_bin", "CREATE VIEW v_sjis_bin AS SELECT '\x83\x5c\\\\' AS k;\n"},
    {"big5", "big5_chinese_ci",
     "CREATE VIEW v_big5 AS SELECT '\xbb\x5c' AS k;\nCREATE TABLE t_big5 (id INT, k VARBINARY(40));\n"
     "CREATE TRIGGER tr_big5 BEFORE INSERT ON t_big5 FOR EACH ROW SET NEW.k = '\xbb\x5c';\n"},
    {"gbk", "gbk_chinese_ci", "CREATE VIEW v_gbk AS SELECT '\x81\x5ct' AS k;\n"},
    {"swe7", "swe7_swedish_ci", "CREATE VIEW v_swe7 AS SELECT 'a' AS k;\n"},
    {"latin1", "latin1_swedish_ci", "CREATE VIEW v_latin1 AS SELECT '\xe9' AS k;\n"},
};
// A MySQL 9.7.4 folder's, each one its own server reads as sent, and one of gb18030, which
// MariaDB lacks.
const QList<Block> kMySqlBlocks = {
    {"sjis", "sjis_japanese_ci",
     "CREATE VIEW v_sjis AS SELECT '\x83\x5c\x95\x5c' AS k;\nCREATE TABLE t_sjis (id INT, k VARBINARY(40));\n"
     "CREATE TRIGGER tr_sjis BEFORE INSERT ON t_sjis FOR EACH ROW SET NEW.k = CONCAT('\x83\x5cn', '\x83\x5c');\n"},
    {"big5", "big5_chinese_ci",
     "CREATE VIEW v_big5 AS SELECT '\xa4\x40' AS k;\nCREATE TABLE t_big5 (id INT, k VARBINARY(40));\n"
     "CREATE TRIGGER tr_big5 BEFORE INSERT ON t_big5 FOR EACH ROW SET NEW.k = '\xbb\x5c';\n"},
    {"gb18030", "gb18030_chinese_ci", "CREATE VIEW v_gb18030 AS SELECT '\x81\x30\x84\x36' AS k;\n"},
    {"latin1", "latin1_swedish_ci", "CREATE VIEW v_latin1 AS SELECT '\xe9' AS k;\n"},
};

class ClientSetsAcrossKinds : public ::testing::TestWithParam<Kind> {
  protected:
    // The source folder of kind, made at the first call; empty folder with the reason in *why.
    static const Source& SourceOf(Kind kind, QString* why)
    {
        Source& source = s_sources[kind];
        if (!source.folder.isEmpty() || !s_why[kind].isEmpty()) {
            *why = s_why[kind];
            return source;
        }
        source.kind = kind;
        auto server = testsupport::MakeServer(kind);
        const QList<Block>& blocks = kind == Kind::MySql97 ? kMySqlBlocks : kMariaDbBlocks;
        if (server->Start(why) && server->Exec(QStringLiteral("CREATE DATABASE kv"), why) && MakeBlocks(*server, blocks, why)) {
            for (const QString& name : server->Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'kv'"))
                                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                source.gives.insert(name, ViewGives(*server, name));
            for (const QString& table : {QStringLiteral("t_sjis"), QStringLiteral("t_big5")})
                source.gives.insert(table, TriggerGives(*server, table));
            if (server->StopClean(why)) {
                source.folder = server->DataDir() + QLatin1Char('/');
                s_servers.push_back(std::move(server));
            }
        }
        s_why[kind] = source.folder.isEmpty() ? *why : QString();
        return source;
    }
    static void TearDownTestSuite() { s_servers.clear(); }

    inline static std::map<Kind, Source> s_sources;
    inline static std::map<Kind, QString> s_why;
    inline static std::vector<std::unique_ptr<testsupport::SqlServer>> s_servers;
};

// A folder of the parameter's kind saved into a running server of the other kind.
TEST_P(ClientSetsAcrossKinds, EachViewAndTriggerReadsAsItsSourcesOrIsLeftOutNamedAndKept)
{
    const Kind sourceKind = GetParam();
    const Kind targetKind = sourceKind == Kind::MySql97 ? Kind::MariaDb1011 : Kind::MySql97;
    QString why;
    for (const Kind kind : {sourceKind, targetKind})
        if (!testsupport::ServerInstalled(kind, &why))
            GTEST_SKIP() << why.toStdString();
    const Source& source = SourceOf(sourceKind, &why);
    ASSERT_FALSE(source.folder.isEmpty()) << why.toStdString();
    // The source read them all, as sent.
    const QMap<QString, QString> sourceGives = sourceKind == Kind::MySql97
        ? QMap<QString, QString>{{"t_big5", "BB5C"},
                                 {"t_sjis", "835C6E835C"},
                                 {"v_big5", "A440\tbig5_chinese_ci\t4"},
                                 {"v_gb18030", "81308436\tgb18030_chinese_ci\t4"},
                                 {"v_latin1", "E9\tlatin1_swedish_ci\t4"},
                                 {"v_sjis", "835C955C\tsjis_japanese_ci\t4"}}
        : QMap<QString, QString>{{"t_big5", "BB5C"},
                                 {"t_sjis", "835C6E835C"},
                                 {"v_big5", "BB5C\tbig5_chinese_ci\t4"},
                                 {"v_gbk", "815C74\tgbk_chinese_ci\t4"},
                                 {"v_latin1", "E9\tlatin1_swedish_ci\t4"},
                                 {"v_sjis", "835C\tsjis_japanese_ci\t4"},
                                 {"v_sjis_bin", "835C5C\tsjis_bin\t4"},
                                 {"v_sjis_n", "835C6E\tsjis_japanese_ci\t4"},
                                 {"v_swe7", "61\tswe7_swedish_ci\t4"}};
    ASSERT_EQ(source.gives, sourceGives);

    const auto target = testsupport::MakeServer(targetKind);
    LUMIVAULT_REQUIRE_SERVER(*target);
    testsupport::RecordingWindow window;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(source.folder, {QStringLiteral("kv")});
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    theApp.m_strDestFolder = dest;
    repair.m_listSelected = {repair.m_listDatabases[0].get()};
    SaveSelectedIntoServer(repair, *target);
    repair.m_hWndMain = nullptr;
    const QString log = window.logs.join(QLatin1Char('\n'));
    const MySqlInfo& kv = *repair.m_listDatabases[0];

    // What no form reads back as sent on the target: MariaDB lacks gb18030; MySQL would keep the
    // string of 83 5C and a backslash under sjis_bin in a form it may read otherwise, and as UTF-8
    // text it would convert the backslash into another character.
    const QMap<QString, QString> leftOut = targetKind == Kind::MySql97
        ? QMap<QString, QString>{{"v_sjis_bin", "MySQL 8.0 and later keep a view made through a sjis client in a form that may read "
                                                "its string '\u30BD\\\\' otherwise"}}
        : QMap<QString, QString>{{"v_gb18030", "gb18030"}};
    for (auto it = sourceGives.cbegin(); it != sourceGives.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        if (it.key().startsWith(QLatin1String("t_"))) {
            EXPECT_EQ(TriggerGives(*target, it.key()), it.value()) << log.toStdString();
            continue;
        }
        if (!leftOut.contains(it.key())) {
            EXPECT_EQ(ViewGives(*target, it.key()), it.value()) << log.toStdString();
            QString show;
            target->Query(QStringLiteral("SHOW CREATE VIEW kv.%1").arg(it.key()), &show);
            EXPECT_TRUE(show.isEmpty()) << show.toStdString();
            continue;
        }
        EXPECT_EQ(ViewGives(*target, it.key()), QStringLiteral("refused: 1146"));
        const auto named = std::find_if(kv.listViewsNotSaved.cbegin(), kv.listViewsNotSaved.cend(),
                                        [&](const auto& v) { return v.first == it.key(); });
        ASSERT_NE(named, kv.listViewsNotSaved.cend()) << log.toStdString();
        EXPECT_TRUE(named->second.contains(leftOut.value(it.key()))) << named->second.toStdString();
        const QString kept = QString::fromUtf8(planted::ReadBytes(dest + QStringLiteral("kv/kv_refused.sql")));
        EXPECT_TRUE(kept.contains(QStringLiteral("view %1").arg(it.key())) || kept.contains(QStringLiteral("view `%1`").arg(it.key())))
            << kept.toStdString();
    }
    EXPECT_EQ(kv.listViewsNotSaved.size(), leftOut.size()) << log.toStdString();
    // Every view made reads: none is named as one that fails where it is read.
    EXPECT_TRUE(kv.listViewsWarned.isEmpty()) << log.toStdString();
    EXPECT_EQ(kv.nViewsSaved, sourceGives.size() - 2 - leftOut.size());
    EXPECT_EQ(kv.nTriggersSaved, 2);
}

INSTANTIATE_TEST_SUITE_P(Sources, ClientSetsAcrossKinds, ::testing::Values(Kind::MariaDb1011, Kind::MySql97),
                         [](const auto& info) { return testsupport::SqlServer::KindTag(info.param).toStdString() + "FolderIntoTheOtherKind"; });


// A MySQL 9.7.4 folder's own views made through clients whose characters may end in the byte of a
// backslash. Its server keeps each such character of a string with that byte doubled ('ソn' as
// 27 83 5C 5C 6E 27) and reads the kept text with backslash escapes, whatever the session's SQL
// mode or client set: 'ソn' gives 83 5C 0A, and 'ソ' a text it cannot read at all (ERROR 1064 on
// every read). Each view is made on every road with what its source gave, or, where its source
// could not read it, is left out on every road, named with why and kept; sent to MySQL as its
// client's bytes it would be kept with that byte doubled once more ('ソn': 83 5C 5C 6E).
struct SetView {
    const char* name;
    const char* set;
    const char* collation;
    QByteArray select;   // as its client sent it
    const char* gives;   // on its own server: HEX(k), or the refusal
    bool unreadable = false;
};
const SetView kSetViews[] = {
    {"s_so", "sjis", "sjis_japanese_ci", "'\x83\x5c'", "refused: 1064", true},
    {"s_so_n", "sjis", "sjis_japanese_ci", "'\x83\x5cn'", "835C0A"},
    {"s_a_so_b", "sjis", "sjis_japanese_ci", "'a\x83\x5c" "b'", "61835C08"},
    {"s_so_pct", "sjis", "sjis_japanese_ci", "'\x83\x5c%'", "835C5C25"},
    {"s_so_hyo", "sjis", "sjis_japanese_ci", "'\x83\x5c\x95\x5c'", "835C955C"},
    {"s_concat", "sjis", "sjis_japanese_ci", "CONCAT('\x83\x5c', 'x')", "refused: 1064", true},
    {"s_a", "sjis", "sjis_japanese_ci", "'\x83\x41'", "8341"},
    {"sb_so_n", "sjis", "sjis_bin", "'\x83\x5cn'", "835C0A"},
    {"c_so_n", "cp932", "cp932_japanese_ci", "'\x83\x5cn'", "835C0A"},
    {"b_n", "big5", "big5_chinese_ci", "'\xbb\x5cn'", "BB5C0A"},
    {"g_n", "gbk", "gbk_chinese_ci", "'\x81\x5cn'", "815C0A"},
    {"g18_n", "gb18030", "gb18030_chinese_ci", "'\x81\x5cn'", "815C0A"},
};

class MySqlFolderSetViews : public ::testing::TestWithParam<saveroads::Road> {
  protected:
    // The folder of database sv, made at the first call; empty with the reason in *why.
    static QString Folder(QString* why)
    {
        if (!s_folder.isEmpty() || !s_why.isEmpty()) {
            *why = s_why;
            return s_folder;
        }
        s_source = std::make_unique<testsupport::MySqlServer>();
        QList<Block> blocks;
        for (const SetView& v : kSetViews)
            blocks.append({v.set, v.collation, "CREATE VIEW " + QByteArray(v.name) + " AS SELECT " + v.select + " AS k;\n"});
        if (s_source->Start(why) && s_source->Exec(QStringLiteral("CREATE DATABASE kv"), why) && MakeBlocks(*s_source, blocks, why)) {
            for (const SetView& v : kSetViews) {
                const QString gives = ViewGives(*s_source, QLatin1String(v.name));
                s_gives.insert(QLatin1String(v.name), gives);
                if (gives.section(QLatin1Char('\t'), 0, 0) != QLatin1String(v.gives))
                    *why = QStringLiteral("view %1 gave %2 on its own server").arg(QLatin1String(v.name), gives);
            }
            if (why->isEmpty() && s_source->StopClean(why))
                s_folder = s_source->DataDir() + QLatin1Char('/');
        }
        s_why = s_folder.isEmpty() ? *why : QString();
        return s_folder;
    }
    static void TearDownTestSuite() { s_source.reset(); }

    inline static std::unique_ptr<testsupport::MySqlServer> s_source;
    inline static QString s_folder;
    inline static QString s_why;
    inline static QMap<QString, QString> s_gives;  // HEX(k), collation, coercibility, or the refusal
};

TEST_P(MySqlFolderSetViews, EachGivesWhatItGaveOnItsOwnServerOrIsLeftOutNamedAndKept)
{
    // What the source gave, and how the mysql client reads a script, are MySQL 9.7.4's.
    LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    const saveroads::Road road = GetParam();
    QString why;
    if (!road.Live() && !testsupport::ScriptClientAvailable(road.Client(), &why))
        GTEST_SKIP() << why.toStdString();
    const QString folder = Folder(&why);
    ASSERT_FALSE(folder.isEmpty()) << why.toStdString();
    const auto target = testsupport::MakeServer(road.target);
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();
    const bool mariaDb = road.target == Kind::MariaDb1011;

    testsupport::RecordingWindow window;
    const QString dest = SaveFolder(folder, QStringLiteral("kv"), window, road.Live() ? target.get() : nullptr);
    MySqlRepair& repair = *theApp.m_pRepair;
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    if (!road.Live()) {
        // Into MariaDB the views file stops at its last view, of a set MariaDB lacks.
        if (mariaDb)
            ReplaceCollationForMariaDb(dest);
        testsupport::LoadScriptsWith(road.Client(), {target->Port(), QStringLiteral("loader"), QStringLiteral("pw")}, dest, road.Options(),
                                     mariaDb ? QStringList{QStringLiteral("kv_views.sql")} : QStringList{});
    }
    const QString log = window.logs.join(QLatin1Char('\n'));
    const MySqlInfo& kv = *repair.m_listDatabases[0];
    const QString kept = QString::fromUtf8(planted::ReadBytes(dest + QStringLiteral("kv/kv_refused.sql")));

    qsizetype leftOut = 0;
    for (const SetView& v : kSetViews) {
        const QString name = QLatin1String(v.name);
        SCOPED_TRACE(name.toStdString());
        const bool lacked = mariaDb && !sqllex::MariaDbHasCharset(v.set);
        if (!v.unreadable && !lacked) {
            EXPECT_EQ(ViewGives(*target, name).toStdString(), s_gives.value(name).toStdString()) << log.toStdString();
            continue;
        }
        EXPECT_EQ(ViewGives(*target, name).toStdString(), "refused: 1146");
        if (lacked)
            continue;
        ++leftOut;
        const auto named = std::find_if(kv.listViewsNotSaved.cbegin(), kv.listViewsNotSaved.cend(), [&](const auto& n) { return n.first == name; });
        ASSERT_NE(named, kv.listViewsNotSaved.cend()) << log.toStdString();
        EXPECT_TRUE(named->second.startsWith(QLatin1String("left out: MySQL 8.0 and later keep it in a form they cannot read back, and its own "
                                                           "server refused every read of it: they keep the character 83 5C")))
            << named->second.toStdString();
        EXPECT_TRUE(kept.contains(QStringLiteral("view `%1` left out: MySQL 8.0 and later keep it").arg(name))) << kept.toStdString();
    }
    EXPECT_EQ(kv.listViewsNotSaved.size(), leftOut + (mariaDb && road.Live() ? 1 : 0)) << log.toStdString();
    EXPECT_TRUE(kv.listViewsWarned.isEmpty()) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, MySqlFolderSetViews, ::testing::ValuesIn(saveroads::EveryRoad()), saveroads::RoadName);

// Objects of a MySQL 9.7.4 folder around a table MariaDB cannot make (a gb18030 column): a view
// that reads it, a trigger of it, and foreign keys of it and to it go after the others of their
// files, and all are named. Loaded into MariaDB, the table's file makes nothing and each other file
// makes everything before them (the foreign key that comes after them in the folder included);
// loaded into MySQL 9.7.4, every file makes all.
TEST(MySqlFolderTables, WhatNeedsATableMariaDbCannotMakeGoesLastAndIsNamed)
{
    QString why;
    testsupport::MySqlServer source;
    LUMIVAULT_REQUIRE_MYSQL(source);
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE mg; USE mg;\n"
                                           "CREATE TABLE p (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
                                           "CREATE TABLE g (a INT, v VARCHAR(10) CHARACTER SET gb18030, pid INT, UNIQUE KEY (a)) ENGINE=InnoDB;\n"
                                           "CREATE TABLE t (a INT, pid INT, gid INT) ENGINE=InnoDB;\n"
                                           "ALTER TABLE t ADD CONSTRAINT a_fk_t_g FOREIGN KEY (gid) REFERENCES g (a),\n"
                                           "  ADD CONSTRAINT c_fk_t_p FOREIGN KEY (pid) REFERENCES p (id);\n"
                                           "ALTER TABLE g ADD CONSTRAINT b_fk_g_p FOREIGN KEY (pid) REFERENCES p (id);\n"
                                           "CREATE VIEW a_reads_g AS SELECT a, v FROM g; CREATE VIEW v_plain AS SELECT a + 1 AS b FROM t;\n"
                                           "CREATE TRIGGER a_tr_g BEFORE INSERT ON g FOR EACH ROW SET NEW.a = NEW.a * 10;\n"
                                           "CREATE TRIGGER tr_t BEFORE INSERT ON t FOR EACH ROW SET NEW.a = NEW.a * 10;"),
                            &why))
        << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    testsupport::RecordingWindow window;
    const QString dest = SaveFolderAsScripts(source.DataDir() + QLatin1Char('/'), QStringLiteral("mg"), window);
    MySqlRepair& repair = *theApp.m_pRepair;
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    EXPECT_EQ(repair.m_listDatabases[0]->listMadeByOneKind,
              (QList<QPair<QString, QString>>{
                  {"table g", "MariaDB cannot make it: the character set gb18030 of its column `v` is none MariaDB has"},
                  {"view a_reads_g", "MariaDB cannot make it: it reads table `mg`.`g`, which MariaDB cannot make"},
                  {"trigger a_tr_g", "MariaDB cannot make it: its table `g` is one MariaDB cannot make"},
                  {"foreign key b_fk_g_p", "MariaDB cannot make it: its table `g` is one MariaDB cannot make"},
                  {"foreign key a_fk_t_g", "MariaDB cannot make what it references, table `mg`.`g` (a load that reaches it adds "
                                           "it there all the same, and it then refuses every new row of `t` whose `gid` holds no NULL)"}}));

    for (const Kind kind : {Kind::MariaDb1011, Kind::MySql97}) {
        SCOPED_TRACE(testsupport::SqlServer::KindName(kind).toStdString());
        const bool mariaDb = kind == Kind::MariaDb1011;
        const auto target = testsupport::MakeServer(kind);
        LUMIVAULT_REQUIRE_SERVER(*target);
        for (const QString& path : testsupport::ScriptLoadOrder(dest)) {
            const bool stops = mariaDb && !path.endsWith(QLatin1String("mg_t.sql")) && !path.endsWith(QLatin1String("mg_p.sql"));
            EXPECT_EQ(LoadMySql8Script(*target, path, &why), !stops) << path.toStdString() << ": " << why.toStdString();
        }
        EXPECT_EQ(target->Query(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY 1) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'mg'")),
                  mariaDb ? QStringLiteral("p,t,v_plain\n") : QStringLiteral("a_reads_g,g,p,t,v_plain\n"));
        EXPECT_EQ(target->Query(QStringLiteral("SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY 1) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'mg'")),
                  mariaDb ? QStringLiteral("tr_t\n") : QStringLiteral("a_tr_g,tr_t\n"));
        EXPECT_EQ(target->Query(QStringLiteral("SELECT GROUP_CONCAT(CONSTRAINT_NAME ORDER BY 1) FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                               "WHERE CONSTRAINT_SCHEMA = 'mg'")),
                  mariaDb ? QStringLiteral("c_fk_t_p\n") : QStringLiteral("a_fk_t_g,b_fk_g_p,c_fk_t_p\n"));
        EXPECT_EQ(target->Query(QStringLiteral("INSERT INTO mg.p VALUES (1); INSERT INTO mg.t VALUES (2, 1, NULL); SELECT b FROM mg.v_plain")),
                  QStringLiteral("21\n"));
        if (!mariaDb)
            continue;
        // Run past the foreign key of the table MariaDB lacks, MariaDB adds the one that references
        // it, which then refuses a row that names one of it.
        ASSERT_TRUE(target->LoadFile(dest + QStringLiteral("mg/mg_foreignkey.sql"), &why, {QStringLiteral("--force")}));
        EXPECT_EQ(target->Query(QStringLiteral("SELECT GROUP_CONCAT(CONSTRAINT_NAME ORDER BY 1) FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                               "WHERE CONSTRAINT_SCHEMA = 'mg'")),
                  QStringLiteral("a_fk_t_g,c_fk_t_p\n"));
        EXPECT_FALSE(target->Exec(QStringLiteral("INSERT INTO mg.t VALUES (3, 1, 7)"), &why));
        EXPECT_TRUE(why.contains(QLatin1String("ERROR 1452"))) << why.toStdString();
    }
}

// A MariaDB folder's views and triggers files make each object by a compound statement of
// MariaDB's, which MySQL 9.7.4 refuses (ERROR 1064 at the file's first such statement): loaded
// into MySQL they make none of a shop's view and two triggers, where a save into the running MySQL
// server makes all three, computing as their source did.
TEST(MariaDbFolderScripts, TheirViewsAndTriggersLoadIntoMariaDbOnlyAndASaveIntoMySqlMakesThem)
{
    LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    QString why;
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE shop; USE shop; CREATE TABLE items (id INT, price INT, note VARCHAR(20)) ENGINE=InnoDB;\n"
                                           "CREATE TABLE log (id INT) ENGINE=InnoDB;\n"
                                           "CREATE VIEW dear AS SELECT id, price * 2 AS twice FROM items;\n"
                                           "CREATE TRIGGER tr_note BEFORE INSERT ON items FOR EACH ROW SET NEW.note = CONCAT('n', NEW.id);\n"
                                           "CREATE TRIGGER tr_log AFTER INSERT ON items FOR EACH ROW INSERT INTO log VALUES (NEW.id);"),
                            &why))
        << why.toStdString();
    const QString acts = QStringLiteral("INSERT INTO shop.items (id, price) VALUES (7, 5); SELECT note FROM shop.items; SELECT id FROM shop.log; "
                                        "SELECT twice FROM shop.dear");
    ASSERT_EQ(source.Query(acts), QStringLiteral("n7\n7\n10\n"));
    ASSERT_TRUE(source.Exec(QStringLiteral("DELETE FROM shop.items; DELETE FROM shop.log"), &why)) << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    testsupport::RecordingWindow window;
    const QString dest = SaveFolderAsScripts(source.DataDir() + QLatin1Char('/'), QStringLiteral("shop"), window);
    MySqlRepair& repair = *theApp.m_pRepair;
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    ASSERT_TRUE(theApp.m_bSourceMariaDb);

    testsupport::MySqlServer target;
    LUMIVAULT_REQUIRE_MYSQL(target);
    for (const QString& path : testsupport::ScriptLoadOrder(dest)) {
        const bool side = path.endsWith(QLatin1String("shop_views.sql")) || path.endsWith(QLatin1String("shop_trigger.sql"));
        EXPECT_EQ(target.LoadFile(path, &why), !side) << path.toStdString() << ": " << why.toStdString();
        if (side)
            EXPECT_TRUE(why.contains(QLatin1String("ERROR 1064")) && why.contains(QLatin1String("near 'NOT ATOMIC"))) << why.toStdString();
    }
    const QString objects = QStringLiteral("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'shop' UNION ALL "
                                           "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'shop'");
    EXPECT_EQ(target.Query(objects), QStringLiteral("0\n0\n"));

    ASSERT_TRUE(target.Exec(QStringLiteral("DROP DATABASE shop"), &why)) << why.toStdString();
    theApp.m_strDestFolder = testsupport::FreshWorkFolder(QStringLiteral("live")) + QLatin1Char('/');
    repair.m_listSelected = {repair.m_listDatabases[0].get()};
    repair.m_hWndMain = &window;
    SaveSelectedIntoServer(repair, target);
    repair.m_hWndMain = nullptr;
    EXPECT_EQ(target.Query(objects), QStringLiteral("1\n2\n")) << window.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(target.Query(acts), QStringLiteral("n7\n7\n10\n"));
}
} // namespace
