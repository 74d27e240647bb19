// View and trigger text read from the files real servers wrote, compared with what the servers
// report for the same objects. data/ holds files a MariaDB 10.11 server wrote for statements
// with escapes, several line breaks, non-ASCII and latin1 client text, and the words the old
// reading cut at ("CREATE", "sql_mo", "source=").

#include "engine/MySqlRepair.h"

#include "core/Messages.h"
#include "tests/engine_dict8/Dict8Walk.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kDataDir = QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/engine_catalogue/data/");

class TextPane : public platform::WindowTarget {
public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        if (msg == WM_RECOVERY_SHOW_TEXT && wParam == 0 && lParam == 0)
            shown.append(engine ? engine->m_strDefinitionText : QString());
        return 0;
    }
    MySqlRepair* engine = nullptr;
    QStringList shown;
};

struct Harness {
    Harness()
    {
        pane.engine = &engine;
        engine.m_hWndMain = &pane;
    }
    MySqlRepair engine;
    TextPane pane;
};

QString Framed(const QStringList& statements)
{
    QStringList blocks;
    for (const QString& s : statements)
        blocks.append(QStringLiteral("DELIMITER $$ \n") + s + QStringLiteral("; $$\nDELIMITER ;"));
    return blocks.join(QLatin1Char('\n'));
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The query of a CREATE VIEW statement as the window shows it: what follows "AS " on the line of
// the view's name, up to a check option line.
QString QueryOf(const QString& statement)
{
    const qsizetype name = statement.indexOf(QLatin1String("\nVIEW "));
    if (name < 0)
        return {};
    QString query = statement.mid(statement.indexOf(QLatin1String(" AS "), name) + 4);
    static const QRegularExpression checkOption(QStringLiteral("\nWITH (LOCAL|CASCADED) CHECK OPTION$"));
    return query.remove(checkOption);
}

struct ViewCase {
    const char* file;
    const char* text;  // UTF-8: the statement's text after AS, as the client sent it
};

const ViewCase kViewCases[] = {
    {"v_esc.frm",
     "SELECT 'it''s', 'back\\\\slash', 'tab\\there', 'nl\\nx', \"dq\\\"x\", 'ctrlz\\Z', 'zero\\0', "
     "'h\xc3\xa9llo \xe2\x82\xac\xf0\x9d\x84\x9e \xe6\x97\xa5\xe6\x9c\xac', 'source=fake' AS `a b`, s FROM t\n"
     "  WHERE s <> 'CREATE DEFINER'\n  \n  AND n > 0"},
    // Sent by a latin1 client: the file holds latin1 bytes and says so.
    {"v_latin1.frm", "SELECT 'h\xc3\xa9llo' AS x"},
    // A raw Ctrl-Z (stored as \z) and a raw carriage return (stored as it is).
    {"v_ctl.frm", "SELECT 'a\x1a" "b' AS x, 'c\rd' AS y"},
};

TEST(ViewDefinition, SourceTextAsTheClientSentIt)
{
    for (const ViewCase& c : kViewCases) {
        Harness h;
        h.engine.ReadViewDefinition(kDataDir + QLatin1String(c.file));
        EXPECT_EQ(QueryOf(h.engine.m_strDefinitionText), QString::fromUtf8(c.text)) << c.file;
        EXPECT_TRUE(h.pane.shown.isEmpty()) << "the caller shows the view text";
        EXPECT_FALSE(h.engine.m_fileText.IsOpen());
    }
}

TEST(ViewDefinition, MariaDbFixtureViewMatchesItsCreateStatement)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString schema = QString::fromUtf8(ReadAll(root + QStringLiteral("/schema.sql")));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("VIEW v_child_parent AS\\s+([^;]*);")).match(schema);
    ASSERT_TRUE(m.hasMatch());
    Harness h;
    h.engine.ReadViewDefinition(root + QStringLiteral("/datadir/fixdb/v_child_parent.frm"));
    EXPECT_EQ(h.engine.m_strDefinitionText, QStringLiteral("CREATE ALGORITHM=MERGE\nDEFINER=`root`@`localhost` SQL SECURITY INVOKER\n"
                                                           "VIEW `v_child_parent` AS ")
                                                + m.captured(1));
}

TEST(ViewDefinition, EverySysViewOfMySql57)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-5.7.37-testsuite-datadir57");
    const QString sys = root + QStringLiteral("/datadir/sys/");
    Harness h;
    h.engine.ReadViewDefinition(sys + QStringLiteral("version.frm"));
    EXPECT_EQ(QueryOf(h.engine.m_strDefinitionText), QStringLiteral("SELECT '1.5.2' AS sys_version, version() AS mysql_version"));

    int views = 0;
    for (const QString& name : QDir(sys).entryList({QStringLiteral("*.frm")}, QDir::Files, QDir::Name)) {
        if (!ReadAll(sys + name).startsWith("TYPE=VIEW"))
            continue;
        h.engine.ReadViewDefinition(sys + name);
        const QString text = QueryOf(h.engine.m_strDefinitionText);
        EXPECT_TRUE(text.startsWith(QLatin1String("SELECT ")) || text.startsWith(QLatin1String("( SELECT ")))
            << name.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("\\'"))) << name.toStdString();
        EXPECT_FALSE(text.contains(QLatin1Char('\n'))) << name.toStdString() << ": the text stops at its own line";
        ++views;
    }
    EXPECT_EQ(views, 100);
}

// The same view, made by the same statement on a MariaDB server (a .frm view file) and on a MySQL
// 8.0 server (its dictionary), shows as a CREATE VIEW statement laid out over the same lines, and
// the script holds that statement with the server's own text of the query: the dictionary keeps
// only that, and the view file shows the query as it was typed.
TEST(ViewDefinition, BothRoadsShowTheStatementTheScriptHoldsOverTheSameLines)
{
    struct RoadCase {
        const char* fixture;
        bool dictionary;
    };
    const RoadCase cases[] = {{"mariadb-10.11.19-generated-16k", false}, {"mysql-9.7.4-generated", true}};
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        QString why;
        const QString root = testsupport::UnpackFixture(QLatin1String(c.fixture), &why);
        if (root.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const QString data = root + QStringLiteral("/datadir/");
        MySqlInfo sides;
        sides.strName = QStringLiteral("fixdb");
        QString shown;
        QString written;
        std::optional<dict8test::Dict8Walk> walk;
        if (c.dictionary) {
            walk.emplace(data, QStringList{QStringLiteral("fixdb")});
            const MySqlInfo* db = walk->Database(QStringLiteral("fixdb"));
            ASSERT_TRUE(db);
            ASSERT_EQ(db->listViews.size(), 1);
            sides.listViews = db->listViews;
            shown = CreateViewText(db->listViews[0]);  // what the tree puts on the view's item
            written = shown;
        } else {
            const QString path = data + QStringLiteral("fixdb/v_child_parent.frm");
            Harness h;
            h.engine.ReadViewDefinition(path);
            shown = h.engine.m_strDefinitionText;
            ViewVersion8Info server;
            ASSERT_TRUE(ViewOfFile(ReadAll(path), QStringLiteral("v_child_parent"), &server));
            EXPECT_TRUE(server.strDefinition.startsWith(QLatin1String("select `c`.`id` AS `id`"))) << server.strDefinition.toStdString();
            written = shown.left(shown.indexOf(QLatin1String(" AS ")) + 4) + server.strDefinition;
            sides.arrViewFiles = {path};
            theApp.m_nServerKind = 5;
        }
        const QStringList lines = shown.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << shown.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("CREATE ALGORITHM=MERGE"));
        EXPECT_EQ(lines[1], QStringLiteral("DEFINER=`root`@`localhost` SQL SECURITY INVOKER"));
        EXPECT_TRUE(lines[2].startsWith(QLatin1String("VIEW `v_child_parent` AS select "), Qt::CaseInsensitive)) << lines[2].toStdString();

        MySqlRepair& repair = *theApp.m_pRepair;
        testsupport::RecordingWindow window;
        repair.m_hWndMain = &window;
        theApp.m_nSaveTarget = kSaveScript;
        theApp.m_strDestFolder = testsupport::FreshWorkFolder(QLatin1String(c.fixture));
        repair.m_strCurrentDatabase = sides.strName;
        repair.SaveDatabaseAsScript(&sides);
        theApp.m_nSaveTarget = kSaveNone;
        repair.m_hWndMain = nullptr;
        const QString script = QString::fromUtf8(ReadAll(theApp.m_strDestFolder + QStringLiteral("/fixdb/fixdb_views.sql")));
        // Between delimiter lines, read as UTF-8.
        EXPECT_TRUE(script.contains(QLatin1Char('\n') + written + QStringLiteral(" $$\n"))) << script.toStdString();
    }
}

TEST(ViewDefinition, MissingDamagedAndOlderFiles)
{
    const QString dir = testsupport::FreshWorkFolder();
    struct FileCase {
        const char* name;
        QByteArray bytes;
        const char* text;
    };
    const FileCase cases[] = {
        // Without "source", the server's UTF-8 body stands in, and without that its query.
        {"body_only.frm", "TYPE=VIEW\nquery=select 1 AS `x`\nview_body_utf8=select \\'\xc3\xa9\\' AS `x`\n",
         "select '\xc3\xa9' AS `x`"},
        {"no_text.frm", "TYPE=VIEW\nquery=select 1\n", "select 1"},
        {"last_line.frm", "TYPE=VIEW\nsource=SELECT 2", "SELECT 2"},
        {"empty_source.frm", "TYPE=VIEW\nsource=\nview_body_utf8=select 3\n", "select 3"},
        {"bad_escape.frm", "TYPE=VIEW\nsource=SELECT \\q\\", "SELECT \\q\\"},
        {"tiny.frm", "s", ""},
    };
    for (const FileCase& c : cases) {
        ASSERT_TRUE(testsupport::WriteFile(dir + QLatin1Char('/') + QLatin1String(c.name), c.bytes));
        Harness h;
        h.engine.m_strDefinitionText = QStringLiteral("previous");
        h.engine.ReadViewDefinition(dir + QLatin1Char('/') + QLatin1String(c.name));
        EXPECT_EQ(QueryOf(h.engine.m_strDefinitionText), QString::fromUtf8(c.text)) << c.name;
        // A file that keeps no query shows nothing, never the previous object's text.
        EXPECT_EQ(h.engine.m_strDefinitionText.isEmpty(), *c.text == '\0') << c.name;
    }
    Harness h;
    h.engine.m_strDefinitionText = QStringLiteral("previous");
    h.engine.ReadViewDefinition(dir + QStringLiteral("/absent.frm"));
    EXPECT_TRUE(h.engine.m_strDefinitionText.isEmpty());
}

// The md5= line of a view file checks the text of its query= line: a statement is built only from
// text that passes it, the file's UTF-8 copy of the query standing in where only that passes. The
// text as it was typed, which it does not cover, is still shown, under a line naming the damage.
TEST(ViewDefinition, TheFilesChecksumVouchesForTheTextWritten)
{
    const QByteArray esc = ReadAll(kDataDir + QStringLiteral("v_esc.frm"));
    const QByteArray latin1 = ReadAll(kDataDir + QStringLiteral("v_latin1.frm"));
    ViewVersion8Info whole;
    ASSERT_TRUE(ViewOfFile(esc, QStringLiteral("v"), &whole));
    // file with the first `from` of its line `key=` made `to`.
    auto changed = [](QByteArray file, const QByteArray& key, const QByteArray& from, const QByteArray& to) {
        const qsizetype at = file.indexOf(from, file.indexOf("\n" + key + '=') + 1);
        return file.replace(at, from.size(), to);
    };
    const struct {
        const char* name;
        QByteArray file;
        ViewTextCheck check;
    } cases[] = {
        {"sound", esc, ViewTextCheck::Passes},
        {"a byte of the query changed", changed(esc, "query", "back", "bac+"), ViewTextCheck::ReadFromCopy},
        // A file without its query is one its server cannot read, whatever copy of it passes.
        {"the query's key changed", changed(esc, "query", "query=", "qu3ry="), ViewTextCheck::ReadFromCopy},
        {"the checksum changed", changed(esc, "md5", "d0ee", "d1ee"), ViewTextCheck::Fails},
        {"a copy of other bytes", changed(latin1, "query", "llo", "l)o"), ViewTextCheck::Fails},
        {"no checksum", changed(esc, "md5", "md5=", "md4="), ViewTextCheck::Unchecked},
    };
    const QString dir = testsupport::FreshWorkFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString what;
        EXPECT_EQ(CheckViewText(c.file, &what), c.check);
        ViewVersion8Info view;
        QString why;
        const bool written = ViewOfFile(c.file, QStringLiteral("v"), &view, ViewQuery::AsTheServerKeepsIt, &why);
        const bool queryless = !c.file.contains("\nquery=");
        EXPECT_EQ(written, c.check != ViewTextCheck::Fails && !queryless);
        if (written) {
            EXPECT_EQ(view.strDefinition, whole.strDefinition);
        } else if (queryless) {
            EXPECT_TRUE(why.startsWith(QLatin1String("its file v.frm holds no query="))) << why.toStdString();
        } else {
            EXPECT_EQ(why, QStringLiteral("its file is damaged: its query text fails the checksum of its file, and no other copy "
                                          "of the text passes"));
        }
        if (c.check == ViewTextCheck::ReadFromCopy) {
            EXPECT_EQ(what, QStringLiteral("its query text fails the checksum of its file; the file's other copy of the text "
                                           "passes and is the one read"));
        }
        ASSERT_TRUE(testsupport::WriteFile(dir + QStringLiteral("/v.frm"), c.file));
        Harness h;
        h.engine.ReadViewDefinition(dir + QStringLiteral("/v.frm"));
        const bool damaged = c.check == ViewTextCheck::ReadFromCopy || c.check == ViewTextCheck::Fails;
        const QString said = queryless ? QStringLiteral("-- Damaged: its file v.frm holds no query=")
                                       : QStringLiteral("-- Damaged: ") + what + QStringLiteral("\nCREATE ");
        EXPECT_EQ(h.engine.m_strDefinitionText.startsWith(said), damaged)
            << h.engine.m_strDefinitionText.toStdString();
        EXPECT_TRUE(h.engine.m_strDefinitionText.contains(QLatin1String("\nVIEW `v` AS SELECT '"))) << h.engine.m_strDefinitionText.toStdString();
    }
}

QStringList ExpectedStatements(const QString& path)
{
    QStringList statements;
    for (const QByteArray& line : ReadAll(path).split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        statements.append(QString::fromUtf8(QByteArray::fromHex(line.split('\t').value(1))));
    }
    return statements;
}

TEST(TriggerDefinition, EveryTriggerOfTheFileInFullAndShownOnce)
{
    const QStringList expected = ExpectedStatements(kDataDir + QStringLiteral("t.TRG.expected"));
    ASSERT_EQ(expected.size(), 4);
    Harness h;
    h.engine.ReadTriggerDefinition(kDataDir + QStringLiteral("t.TRG"));
    EXPECT_EQ(h.engine.m_strDefinitionText, Framed(expected));
    ASSERT_EQ(h.pane.shown.size(), 1);
    EXPECT_EQ(h.pane.shown[0], Framed(expected));
    EXPECT_FALSE(h.engine.m_fileText.IsOpen());
}

TEST(TriggerDefinition, MariaDbFixtureTriggersMatchTheDump)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    // The dump writes each trigger as /*!50003 CREATE*/ /*!50017 DEFINER=...*/ /*!50003 TRIGGER ... */;;
    const QString dump = QString::fromUtf8(ReadAll(root + QStringLiteral("/expected/dump.sql")));
    const QRegularExpression re(QStringLiteral("/\\*!50003 CREATE\\*/ /\\*!50017 (DEFINER=\\S+)\\*/ /\\*!50003 (TRIGGER .*?)\\s*\\*/;;"),
                                QRegularExpression::DotMatchesEverythingOption);
    QStringList expected;
    for (auto it = re.globalMatch(dump); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        expected.append(QStringLiteral("CREATE ") + m.captured(1) + QLatin1Char(' ') + m.captured(2));
    }
    ASSERT_EQ(expected.size(), 2);
    Harness h;
    h.engine.ReadTriggerDefinition(root + QStringLiteral("/datadir/fixdb/t_child.TRG"));
    EXPECT_EQ(h.engine.m_strDefinitionText, Framed(expected));
    EXPECT_EQ(h.pane.shown.size(), 1);
}

// Each trigger of a file by its own name and whole statement, whatever comes before the name.
TEST(TriggerDefinition, EntriesAreNamedByTheirOwnStatements)
{
    const QString dir = testsupport::FreshWorkFolder();
    ASSERT_TRUE(testsupport::WriteFile(dir + QStringLiteral("/t@002d1.TRG"),
                                       "TYPE=TRIGGERS\n"
                                       "triggers='CREATE DEFINER=`x TRIGGER y`@`h` TRIGGER `my``trg` BEFORE INSERT ON t FOR EACH ROW SET @a = 1' "
                                       "'CREATE TRIGGER IF NOT EXISTS shop.trg2 AFTER INSERT ON t FOR EACH ROW SET @b = \\'x\\'' "
                                       "'create trigger \"trg 3\" after delete on t for each row set @c = 1' "
                                       "'CREATE TRIGGER'\n"
                                       "sql_modes=0 0 0 0\n"));
    Harness h;
    const QList<TRGVersion8Info> entries = h.engine.ReadTriggerFileEntries(dir + QStringLiteral("/t@002d1.TRG"));
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].strName, QStringLiteral("my`trg"));
    EXPECT_EQ(entries[0].strStatement,
              QStringLiteral("CREATE DEFINER=`x TRIGGER y`@`h` TRIGGER `my``trg` BEFORE INSERT ON t FOR EACH ROW SET @a = 1"));
    EXPECT_EQ(entries[1].strName, QStringLiteral("trg2"));
    EXPECT_TRUE(entries[1].strStatement.endsWith(QStringLiteral("SET @b = 'x'")));
    EXPECT_EQ(entries[2].strName, QStringLiteral("trg 3"));
    EXPECT_EQ(entries[3].strName, QStringLiteral("t-1")) << "a statement that names none: the file's table";
}

TEST(TriggerDefinition, MySql57SysConfigTriggers)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-5.7.37-testsuite-datadir57");
    const QString body = QStringLiteral(" on sys_config FOR EACH ROW BEGIN IF @sys.ignore_sys_config_triggers != true AND "
                                        "NEW.set_by IS NULL THEN SET NEW.set_by = USER(); END IF; END");
    const QString definer = QStringLiteral("CREATE DEFINER=`mysql.sys`@`localhost` TRIGGER ");
    Harness h;
    h.engine.ReadTriggerDefinition(root + QStringLiteral("/datadir/sys/sys_config.TRG"));
    EXPECT_EQ(h.engine.m_strDefinitionText,
              Framed({definer + QStringLiteral("sys_config_insert_set_user BEFORE INSERT") + body,
                      definer + QStringLiteral("sys_config_update_set_user BEFORE UPDATE") + body}));
}

TEST(TriggerDefinition, MissingAndDamagedFilesShowWhatIsThere)
{
    const QString dir = testsupport::FreshWorkFolder();
    struct FileCase {
        const char* name;
        QByteArray bytes;
        QStringList statements;
        bool unread = false;  // a file its server could not read: said above the text
    };
    const FileCase cases[] = {
        {"no_list.TRG", "TYPE=TRIGGERS\nsql_modes=0\n", {}},
        // A server before 5.0.17 wrote no definer; a cut file ends inside its quote.
        {"old.TRG", "TYPE=TRIGGERS\ntriggers='CREATE TRIGGER a BEFORE INSERT ON t FOR EACH ROW SET @a=1'\n",
         {QStringLiteral("CREATE TRIGGER a BEFORE INSERT ON t FOR EACH ROW SET @a=1")}},
        {"cut.TRG", "TYPE=TRIGGERS\ntriggers='CREATE DEFINER=`u`@`h` TRIGGER b AFTER DELETE ON t FOR EACH ROW SET @b=\\'x",
         {QStringLiteral("CREATE DEFINER=`u`@`h` TRIGGER b AFTER DELETE ON t FOR EACH ROW SET @b='x")}, true},
        {"trailing_backslash.TRG", "TYPE=TRIGGERS\ntriggers='x\\", {QStringLiteral("x\\")}, true},
    };
    for (const FileCase& c : cases) {
        ASSERT_TRUE(testsupport::WriteFile(dir + QLatin1Char('/') + QLatin1String(c.name), c.bytes));
        Harness h;
        h.engine.ReadTriggerDefinition(dir + QLatin1Char('/') + QLatin1String(c.name));
        const QString unread = c.unread ? QStringLiteral("-- Damaged: its file %1 holds a list item not closed in triggers=, "
                                                         "which its server does not read: its server could not read the file, and ran "
                                                         "none of its triggers\n")
                                                  .arg(QLatin1String(c.name))
                                        : QString();
        EXPECT_EQ(h.engine.m_strDefinitionText, unread + Framed(c.statements)) << c.name;
        EXPECT_EQ(h.pane.shown.size(), 1) << c.name;
    }
    // The pane is emptied rather than left showing the object clicked before.
    Harness h;
    h.engine.m_strDefinitionText = QStringLiteral("previous");
    h.engine.ReadTriggerDefinition(dir + QStringLiteral("/absent.TRG"));
    EXPECT_EQ(h.pane.shown, QStringList({QString()}));
}

// The same kinds of statements given to the installed server: its files must give back what it
// reports, trigger for trigger, and the view text as it was sent.
TEST(TriggerDefinition, FilesOfTheInstalledServerGiveWhatItReports)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    const QString viewText = QStringLiteral(
        "SELECT 'it''s \\\\ \\n', 'h\u00e9llo \u65e5\u672c', 'source=x' AS `a b`, s FROM t\n  WHERE s <> 'CREATE DEFINER'");
    QString why;
    ASSERT_TRUE(server.Exec(QStringLiteral(
        "CREATE DATABASE vt; USE vt;\n"
        "CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(100), n INT);\n"
        "CREATE TABLE log (msg VARCHAR(200));\n"
        "CREATE VIEW v AS ") + viewText + QStringLiteral(";\n"
        "DELIMITER $$\n"
        "CREATE TRIGGER t_one BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n"
        "  INSERT INTO log VALUES (CONCAT('CREATE ', 'it''s \\\\', '\\n', '\u00e9\u65e5\U0001d11e', NEW.s));\n"
        "  SET NEW.n = IFNULL(NEW.n, 0);\nEND$$\n"
        "CREATE TRIGGER t_two AFTER INSERT ON t FOR EACH ROW INSERT INTO log VALUES ('sql_mode CREATE')$$\n"
        "DELIMITER ;\n"), &why)) << why.toStdString();
    // A client that sends latin1: the file keeps its bytes and names the character set.
    const QString latin1File = testsupport::FreshWorkFolder() + QStringLiteral("/latin1.sql");
    ASSERT_TRUE(testsupport::WriteFile(latin1File, "\\C latin1\nUSE vt;\n"
                                                   "CREATE TRIGGER t_three BEFORE DELETE ON t FOR EACH ROW SET @x = 'caf\xe9';\n"));
    ASSERT_TRUE(server.LoadFile(latin1File, &why)) << why.toStdString();

    QStringList reported;
    for (const char* name : {"t_one", "t_two", "t_three"}) {
        const QStringList fields = server.Query(QStringLiteral("SHOW CREATE TRIGGER vt.") + QLatin1String(name)).split(QLatin1Char('\t'));
        ASSERT_GE(fields.size(), 3) << name;
        reported.append(testsupport::MariaDbServer::UnescapeField(fields[2]));
    }
    EXPECT_TRUE(reported[2].endsWith(QStringLiteral("'caf\u00e9'")));

    // Read from a copy: no file of a running server's folders is read.
    const QString copy = testsupport::FreshWorkFolder(QStringLiteral("copy"));
    for (const char* name : {"t.TRG", "v.frm"})
        ASSERT_TRUE(QFile::copy(server.DataDir() + QStringLiteral("/vt/") + QLatin1String(name), copy + QLatin1Char('/') + QLatin1String(name)))
            << name;
    Harness h;
    h.engine.ReadTriggerDefinition(copy + QStringLiteral("/t.TRG"));
    EXPECT_EQ(h.engine.m_strDefinitionText, Framed(reported));
    h.engine.ReadViewDefinition(copy + QStringLiteral("/v.frm"));
    EXPECT_EQ(h.engine.m_strDefinitionText,
              QStringLiteral("CREATE ALGORITHM=UNDEFINED\nDEFINER=`root`@`localhost` SQL SECURITY DEFINER\nVIEW `v` AS ") + viewText);
}

} // namespace
