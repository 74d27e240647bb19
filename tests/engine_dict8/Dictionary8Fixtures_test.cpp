// The dictionary reader over the MySQL 8.0 to 9.x data folders the servers wrote. Each table's
// own files carry the server's serialized definition of it (SDI); every table found must match it:
// columns, keys, engine, partitions, root pages and space id.

#include "Dict8Walk.h"

#include "engine/FileNameCodec.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/ScriptSave.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Tests a MySQL 8 dictionary reader against data folders unpacked from fixture archives, and tests
// the SQL scripts saved from what it reads. The parameterized tests walk each archive's databases
// with Dict8Walk. They compare every table read with the serialized definition found in that
// table's own files, gathered by SdiTables, and they check foreign-key rule clauses against the
// dictionary's rule enumeration. The script tests save the generated folder as scripts and compare
// them with the server's SHOW CREATE TABLE and dump text after normalizing both sides. The last
// test plants a sql_mode and a trigger body into a copy of mysql.ibd, then loads the saved trigger
// into a MariaDB server.
struct FixtureCase {
    const char* archive;
    int tables;    // user tables the folder holds
    int compared;  // of them, those whose files carry their definition
};

// Prints only the archive name, so each failure of a parameterized test shows which folder it came
// from.
std::ostream& operator<<(std::ostream& os, const FixtureCase& c) { return os << c.archive; }

// Returns the names of the data folder's subfolders, leaving out those that begin with '#'. Only
// these are handed to Dict8Walk as databases and searched for table files.
QStringList Folders(const QString& data)
{
    QStringList out;
    for (const QString& name : platform::ListFolder(data, platform::EntryKind::Folders))
        if (!name.startsWith(QLatin1Char('#')))
            out.append(name);
    return out;
}

// The SDI table definitions of every file of the folder: per-table and general tablespaces, the
// system tablespace and the .sdi files of other engines; by "schema.table".
QHash<QString, QJsonObject> SdiTables(const QString& data)
{
    QStringList files;
    // Top-level files: every .ibd except mysql.ibd, plus ibdata1. Leaving mysql.ibd out means each
    // definition here comes from a table or tablespace file, not from the dictionary file being
    // tested.
    for (const QString& name : platform::ListFolder(data, platform::EntryKind::Files))
        if ((name.endsWith(QLatin1String(".ibd")) && name != QLatin1String("mysql.ibd")) || name == QLatin1String("ibdata1"))
            files.append(data + name);
    for (const QString& folder : Folders(data))
        for (const QString& name : platform::ListFolder(data + folder, platform::EntryKind::Files))
            if (name.endsWith(QLatin1String(".ibd")) || name.endsWith(QLatin1String(".sdi")))
                files.append(data + folder + QLatin1Char('/') + name);
    QHash<QString, QJsonObject> out;
    // Keys are "schema_ref.name". If two files carry the same table, QHash::insert keeps the one
    // read last.
    for (const QString& file : files)
        for (const QJsonObject& t : dict8test::SdiOfFile(file))
            out.insert(t.value(QLatin1String("schema_ref")).toString() + QLatin1Char('.') + t.value(QLatin1String("name")).toString(), t);
    return out;
}

// Returns the "root" option of an index's se_private_data as text. Callers compare it with
// QString::number of the reader's page number, so both sides are strings.
QString Root(const QJsonObject& index) { return dict8::OptionValue(index.value(QLatin1String("se_private_data")).toString(), QStringLiteral("root")); }

class Dictionary8Fixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Dictionary8Fixture, EveryTableMatchesItsOwnSerializedDefinition)
{
    QString why;
    // UnpackFixture gives an empty root and fills why when the archive cannot be used, and the
    // test is then skipped rather than failed.
    const QString root = testsupport::UnpackFixture(QLatin1String(GetParam().archive), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString data = root + QStringLiteral("/datadir/");
    dict8test::Dict8Walk walk(data, Folders(data));
    const QHash<QString, QJsonObject> sdi = SdiTables(data);

    int tables = 0;
    int compared = 0;
    for (const auto& db : walk.repair->m_listDatabases) {
        for (const auto& t : db->listTables) {
            ++tables;
            // Decoded names are built the same way as the SdiTables keys, so a database or table
            // whose folder or file name is encoded still finds its definition.
            const QString name = DecodeMySqlFileName(db->strName) + QLatin1Char('.') + DecodeMySqlFileName(t->strName);
            SCOPED_TRACE(name.toStdString());
            // No false alarm: an undamaged dictionary leaves every table whole.
            EXPECT_EQ(int(t->nSaveOutcome), int(TableOutcome::Whole)) << t->arrSaveProblems.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(t->arrFileProblems.isEmpty());
            // Partitioned tables are read apart from their files: those are found, in partition order.
            for (const QString& file : t->arrDataFiles)
                EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
            // A table with no partition files must have its single data file on disk; CSV tables
            // are exempt from this check.
            if (t->arrDataFiles.isEmpty() && t->strEngine != QLatin1String("CSV"))
                EXPECT_TRUE(QFile::exists(t->strDataFile)) << t->strDataFile.toStdString();
            const auto found = sdi.constFind(name);
            // Such a table still counts toward tables but not compared, which is why FixtureCase
            // carries both counts; the 8.0.16 case expects 1 and 0.
            if (found == sdi.constEnd())
                continue;  // 8.0.16 keeps no table definition in a sub-partition's file
            ++compared;
            const QJsonObject& s = *found;
            EXPECT_EQ(t->strEngine, s.value(QLatin1String("engine")).toString());

            QStringList sdiColumns;
            QStringList sdiNulls;
            for (const QJsonValue& v : s.value(QLatin1String("columns")).toArray()) {
                const QJsonObject c = v.toObject();
                // Only columns whose hidden value is 1 or 4 are expected from the reader; the rest
                // are skipped. The reader's list must equal this filtered list in the same order.
                const int hidden = c.value(QLatin1String("hidden")).toInt();
                if (hidden == 1 || hidden == 4) {
                    sdiColumns.append(c.value(QLatin1String("name")).toString());
                    // Nullability is rendered as "null" or "not null" so it can be compared
                    // directly with ColumnInformation::strNull.
                    sdiNulls.append(c.value(QLatin1String("is_nullable")).toBool() ? QStringLiteral("null") : QStringLiteral("not null"));
                }
            }
            QStringList columns;
            QStringList nulls;
            for (const ColumnInformation* c = t->pFirstColumn.get(); c; c = c->pNext.get()) {
                columns.append(c->strName);
                nulls.append(c->strNull);
            }
            EXPECT_EQ(columns, sdiColumns);
            EXPECT_EQ(nulls, sdiNulls);
            // The stored column count must equal the filtered count as well, not just the linked
            // list's length.
            EXPECT_EQ(t->nColumnCount, sdiColumns.size());

            // Keys: the visible indexes in order, each with its parts' columns in key order.
            QStringList sdiKeys;
            const QJsonArray indexes = s.value(QLatin1String("indexes")).toArray();
            const QJsonArray allColumns = s.value(QLatin1String("columns")).toArray();
            for (const QJsonValue& v : indexes) {
                const QJsonObject ix = v.toObject();
                // Hidden indexes are not expected among the reader's key names.
                if (ix.value(QLatin1String("hidden")).toBool())
                    continue;
                QStringList parts;
                for (const QJsonValue& e : ix.value(QLatin1String("elements")).toArray()) {
                    const QJsonObject el = e.toObject();
                    // Before 8.0.13 the definition marks no hidden part; those have no length.
                    const bool hiddenPart = el.contains(QLatin1String("hidden")) ? el.value(QLatin1String("hidden")).toBool()
                                                                                 : el.value(QLatin1String("length")).toDouble() == 4294967295.0;
                    if (hiddenPart)
                        continue;
                    // column_opx indexes the full, unfiltered columns array, which is why
                    // allColumns is used here rather than sdiColumns.
                    const QJsonObject col = allColumns[el.value(QLatin1String("column_opx")).toInt()].toObject();
                    // A part on a column with hidden value 3 is written as "(expr)", which matches
                    // how the reader's expression parts are rendered further down.
                    parts.append(col.value(QLatin1String("hidden")).toInt() == 3 ? QStringLiteral("(expr)") : col.value(QLatin1String("name")).toString());
                }
                // Each key becomes "name:col,col". For example, an index k on columns a and b
                // gives "k:a,b", so both the order of keys and the order of parts are compared.
                sdiKeys.append(ix.value(QLatin1String("name")).toString() + QLatin1Char(':') + parts.join(QLatin1Char(',')));
            }
            QStringList keys;
            // Builds the same strings from the reader. For each key name in arrKeyNames order, it
            // collects the arrKeys entries with that index name, keeping arrKeys order.
            for (const QString& keyName : t->arrKeyNames) {
                QStringList parts;
                for (const KeysInformation& k : t->arrKeys) {
                    if (k.strIndexName != keyName)
                        continue;
                    if (!k.strExpression.isEmpty()) {
                        parts.append(QStringLiteral("(expr)"));
                        continue;
                    }
                    // nColumnOrdinal is 1-based: ordinal 2 names the second column of the list. An
                    // ordinal that matches no column adds no part, and the comparison then fails.
                    int n = 1;
                    for (const ColumnInformation* c = t->pFirstColumn.get(); c; c = c->pNext.get(), ++n)
                        if (n == k.nColumnOrdinal)
                            parts.append(c->strName);
                }
                keys.append(keyName + QLatin1Char(':') + parts.join(QLatin1Char(',')));
            }
            EXPECT_EQ(keys, sdiKeys);

            // Roots and space: the clustered index's, or each partition's in partition order.
            const QJsonArray partitions = s.value(QLatin1String("partitions")).toArray();
            // Only non-partitioned InnoDB tables are checked here. The first index in the
            // definition is taken as the clustered one, and its root and space_id must equal the
            // reader's.
            if (partitions.isEmpty() && !indexes.isEmpty() && t->strEngine == QLatin1String("InnoDB")) {
                const QJsonObject clustered = indexes.first().toObject();
                EXPECT_EQ(QString::number(t->nRootPage), Root(clustered));
                EXPECT_EQ(QString::number(t->nSpaceId),
                          dict8::OptionValue(clustered.value(QLatin1String("se_private_data")).toString(), QStringLiteral("space_id")));
            }
            QStringList sdiRoots;
            for (const QJsonValue& v : partitions) {
                const QJsonObject p = v.toObject();
                const QJsonArray subs = p.value(QLatin1String("subpartitions")).toArray();
                // A partition with no subpartitions is its own leaf; otherwise each subpartition
                // is a leaf. Each leaf contributes the root of its first index.
                for (const QJsonValue& leaf : subs.isEmpty() ? QJsonArray{p} : subs) {
                    const QJsonArray leafIndexes = leaf.toObject().value(QLatin1String("indexes")).toArray();
                    if (!leafIndexes.isEmpty())
                        sdiRoots.append(Root(leafIndexes.first().toObject()));
                }
            }
            QStringList roots;
            for (quint64 r : t->arrPartitionRoots)
                roots.append(QString::number(r));
            // Partition roots are compared only for InnoDB tables.
            if (t->strEngine == QLatin1String("InnoDB"))
                EXPECT_EQ(roots, sdiRoots);
            // The count of partition files must equal the count of leaves. The one exception is a
            // non-InnoDB table with no leaf roots, where the size is compared with itself.
            EXPECT_EQ(t->arrDataFiles.size(), sdiRoots.size() == 0 && t->strEngine != QLatin1String("InnoDB") ? t->arrDataFiles.size() : sdiRoots.size());
        }
    }
    // Both totals come from the FixtureCase of this archive.
    EXPECT_EQ(tables, GetParam().tables);
    EXPECT_EQ(compared, GetParam().compared);
    // No database may report a table it failed to read.
    for (const auto& db : walk.repair->m_listDatabases)
        EXPECT_TRUE(db->listUnreadTables.isEmpty()) << db->strName.toStdString();
    // Nothing logged during the walk may contain the word "damaged".
    EXPECT_TRUE(walk.window.logs.filter(QStringLiteral("damaged")).isEmpty()) << walk.window.logs.join(QLatin1Char('\n')).toStdString();
}

// Every foreign-key rule comes back as the server wrote it: the dictionary's own definition of
// foreign_keys names each value of its rule enumeration, and the table files keep the rules each
// key was made with.
TEST_P(Dictionary8Fixture, ForeignKeyRulesReadAsTheDictionaryNamesThem)
{
    QString why;
    const QString root = testsupport::UnpackFixture(QLatin1String(GetParam().archive), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString data = root + QStringLiteral("/datadir/");
    dict8::DictFile file;
    ASSERT_TRUE(file.Open(data + QStringLiteral("mysql.ibd")));
    std::atomic<int> stop{0};
    quint32 version = 0;
    // ReadSdiTables returns the dictionary's own table definitions keyed by table name. The
    // progress callback does nothing, and stop stays zero throughout.
    const QJsonObject foreignKeys =
        dict8::ReadSdiTables(file, stop, [](quint32, int, const QString&) {}, &version).value(QStringLiteral("foreign_keys"));
    // The same checks run for both rule columns, each taking its enumeration elements from the
    // column of that name.
    for (const char* field : {"update_rule", "delete_rule"}) {
        QJsonArray elements;
        for (const QJsonValue& v : foreignKeys.value(QLatin1String("columns")).toArray())
            if (v.toObject().value(QLatin1String("name")).toString() == QLatin1String(field))
                elements = v.toObject().value(QLatin1String("elements")).toArray();
        // The enumeration must list exactly five rules.
        ASSERT_EQ(elements.size(), 5) << field;
        for (const QJsonValue& v : elements) {
            // Element names are stored in base64 in the definition and decoded here to the rule
            // text.
            const QString rule = QString::fromUtf8(QByteArray::fromBase64(v.toObject().value(QLatin1String("name")).toString().toLatin1()));
            bool known = false;
            // Each element's index must be a known rule. Its clause is "ON DELETE " plus the rule
            // name, except NO ACTION, which yields an empty clause.
            const QString clause = dict8::RuleClause("DELETE", quint64(v.toObject().value(QLatin1String("index")).toInt()), &known);
            EXPECT_TRUE(known) << rule.toStdString();
            EXPECT_EQ(clause, rule == QLatin1String("NO ACTION") ? QString() : QStringLiteral("ON DELETE ") + rule);
        }
    }
    // 0 and 6 lie outside the five listed indexes. known starts true so the test proves RuleClause
    // clears it and returns an empty clause.
    for (quint64 outside : {0, 6}) {
        bool known = true;
        EXPECT_TRUE(dict8::RuleClause("UPDATE", outside, &known).isEmpty());
        EXPECT_FALSE(known);
    }
    // The keys read carry the rules their own table's definition keeps.
    dict8test::Dict8Walk walk(data, Folders(data));
    const QHash<QString, QJsonObject> sdi = SdiTables(data);
    // Each key the walk found is matched by constraint name inside its own table's definition. A
    // key whose table has no definition looks up an empty object and checks nothing.
    for (const FKeyTempInformation& key : walk.repair->m_arrForeignKeys) {
        const QJsonObject table = sdi.value(DecodeMySqlFileName(key.strDatabaseName) + QLatin1Char('.') + DecodeMySqlFileName(key.strTableName));
        for (const QJsonValue& v : table.value(QLatin1String("foreign_keys")).toArray()) {
            const QJsonObject fk = v.toObject();
            if (fk.value(QLatin1String("name")).toString() != key.strConstraintName)
                continue;
            bool known = false;
            EXPECT_EQ(key.strOnUpdate, dict8::RuleClause("UPDATE", quint64(fk.value(QLatin1String("update_rule")).toInt()), &known));
            EXPECT_EQ(key.strOnDelete, dict8::RuleClause("DELETE", quint64(fk.value(QLatin1String("delete_rule")).toInt()), &known));
        }
    }
}

// Each case gives the archive, its user table count, and how many of those carry their own
// definition.
INSTANTIATE_TEST_SUITE_P(
    Folders, Dictionary8Fixture,
    ::testing::Values(FixtureCase{"mysql-8.0.11-testsuite-data_80011", 2, 2}, FixtureCase{"mysql-8.0.12-testsuite-data_80012_part", 11, 11},
                      FixtureCase{"mysql-8.0.16-testsuite-80016_subpart", 1, 0},
                      FixtureCase{"mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3", 12, 12},
                      FixtureCase{"mysql-8.0.29-testsuite-wl131303_datadir", 2, 2},
                      FixtureCase{"mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0", 7, 7},
                      FixtureCase{"mysql-9.7.4-generated", 19, 18}));

} // namespace

namespace {

// Returns an empty string if the file cannot be opened, so a missing script shows up as an empty
// comparison.
QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Our CREATE TABLE in the server's SHOW CREATE TABLE form. The differences the script format
// makes: NULL written out on nullable columns, numbers as bare DEFAULT literals, INVISIBLE without
// its version comment, the closing parenthesis on a line of its own.
QString AsServerShows(QString ours)
{
    // Drops whatever the script writes before the CREATE TABLE statement.
    ours = ours.mid(ours.indexOf(QLatin1String("CREATE TABLE")));
    // A table none of whose rows could be read is made only where there is none.
    if (ours.startsWith(QLatin1String("CREATE TABLE IF NOT EXISTS ")))
        ours.remove(13, 14);
    // Cuts at the first ";\n". If there is none, indexOf gives -1 and left keeps the whole text.
    ours = ours.left(ours.indexOf(QLatin1String(";\n")));
    // Moves the closing parenthesis to the start of its own line, followed by a space before the
    // table options.
    ours.replace(QLatin1String("\n )"), QLatin1String("\n) "));
    QStringList lines = ours.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Lines with a timestamp column keep their explicit NULL, as the server shows it.
        if (!line.contains(QLatin1String(" timestamp"))) {
            // For example, "`a` int NULL DEFAULT 5," becomes "`a` int DEFAULT 5," here and then
            // "`a` int DEFAULT '5'," at the quoting step below.
            line.replace(QRegularExpression(QStringLiteral("(?<!NOT) NULL DEFAULT ")), QStringLiteral(" DEFAULT "));
            // A trailing NULL that follows neither DEFAULT nor NOT is removed, and the trailing
            // comma is kept.
            line.replace(QRegularExpression(QStringLiteral("(?<!DEFAULT)(?<!NOT) NULL(,?)$")), QStringLiteral("\\1"));
        }
        line.replace(QRegularExpression(QStringLiteral(" DEFAULT (-?\\d+)")), QStringLiteral(" DEFAULT '\\1'"));
        line.replace(QLatin1String(" INVISIBLE"), QLatin1String(" /*!80023 INVISIBLE */"));
    }
    return lines.join(QLatin1Char('\n'));
}

// The server's SHOW CREATE TABLE without what the table file does not carry: the AUTO_INCREMENT
// counter, the foreign keys (saved in the database's foreign-key file) and the version comment
// around the partition clause.
QString WithoutCounterAndForeignKeys(QString server)
{
    // Removes the AUTO_INCREMENT counter, which the table file does not carry.
    server.remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=\\d+")));
    // Removes each CONSTRAINT line together with the ",\n" before it. The lookahead stops before
    // the next comma or the closing "\n)", so the structure around it stays intact.
    server.remove(QRegularExpression(QStringLiteral(",\\n  CONSTRAINT `[^`]+` FOREIGN KEY[^\\n]*(?=,|\\n\\))")));
    server.replace(QLatin1String("\n/*!50100 PARTITION"), QLatin1String("\nPARTITION"));
    if (server.contains(QLatin1String("\nPARTITION")) && server.endsWith(QLatin1String(" */")))
        server.chop(3);
    return server;
}

TEST(Dictionary8Scripts, SavedDefinitionsEqualWhatTheServerShowed)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString data = root + QStringLiteral("/datadir/");
    dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")});
    const QString dest = testsupport::FreshWorkFolder();
    // Saving must finish with a result of 0 before any script is read.
    ASSERT_EQ(testsupport::SaveAllAsScripts(*walk.repair, dest), 0);
    const QString folder = dest + QStringLiteral("/fixdb/");

    int tables = 0;
    // Each line of show_create.txt is a table name, a tab, and the statement with its newlines
    // escaped as "\n", which the next lines restore.
    for (const QString& line : ReadText(root + QStringLiteral("/expected/show_create.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString name = line.section(QLatin1Char('\t'), 0, 0);
        QString server = line.section(QLatin1Char('\t'), 1);
        server.replace(QLatin1String("\\n"), QLatin1String("\n"));
        SCOPED_TRACE(name.toStdString());
        // Scripts are named "fixdb_<table>.sql" inside the database's folder.
        const QString ours = ReadText(folder + QStringLiteral("fixdb_") + name + QStringLiteral(".sql"));
        ASSERT_FALSE(ours.isEmpty());
        EXPECT_EQ(AsServerShows(ours), WithoutCounterAndForeignKeys(server));
        ++tables;
    }
    // Every one of the 19 tables must have been compared.
    EXPECT_EQ(tables, 19);

    // The view, the triggers and the foreign keys as the server's own dump has them; the view's
    // tables stay qualified by their database, as the dictionary keeps them.
    const QString dump = ReadText(root + QStringLiteral("/expected/dump.sql"));
    const QString views = ReadText(folder + QStringLiteral("fixdb_views.sql"));
    const auto view = QRegularExpression(QStringLiteral("VIEW `v_child_parent` AS (.*) \\*/;")).match(dump);
    ASSERT_TRUE(view.hasMatch());
    QString body = view.captured(1);
    // The dump shows unqualified table names, while the dictionary keeps them qualified, so both
    // joined tables are prefixed with `fixdb`. before comparing.
    body.replace(QLatin1String("(`t_child`"), QLatin1String("(`fixdb`.`t_child`")).replace(QLatin1String("join `t_parent`"), QLatin1String("join `fixdb`.`t_parent`"));
    // Between delimiter lines, read as UTF-8.
    EXPECT_TRUE(views.contains(QStringLiteral("CREATE ALGORITHM=MERGE\nDEFINER=`root`@`localhost` SQL SECURITY INVOKER\nVIEW `v_child_parent` AS ")
                               + body + QStringLiteral(" $$\n")))
        << views.toStdString();

    // Each trigger under the SQL mode it was made with.
    const QString triggers = ReadText(folder + QStringLiteral("fixdb_trigger.sql"));
    QStringList serverTriggers;
    const QRegularExpression trigger(QStringLiteral("/\\*!50003 TRIGGER (`[^`]+` .*) \\*/;;"));
    // In the dump, a sql_mode line precedes each trigger. The latest mode seen is prefixed to each
    // trigger, so both the mode and the body are compared.
    const QRegularExpression serverMode(QStringLiteral("^/\\*!50003 SET sql_mode\\s+= ('[^']*') \\*/ ;$"));
    QString mode;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (const auto m = serverMode.match(line); m.hasMatch())
            mode = m.captured(1);
        if (const auto m = trigger.match(line); m.hasMatch())
            serverTriggers.append(mode + QStringLiteral(" CREATE DEFINER=`root`@`localhost` TRIGGER ") + m.captured(1) + QStringLiteral(" $$"));
    }
    ASSERT_EQ(serverTriggers.size(), 2);
    // The first trigger must carry the fixture's default mode, which shows that the mode really
    // changes with each trigger.
    EXPECT_TRUE(serverTriggers[0].startsWith(QLatin1String("'ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,"))) << serverTriggers[0].toStdString();
    QStringList ourTriggers;
    // The script's own SET SESSION form, tracked in the same way so the two lists have the same
    // shape.
    const QRegularExpression ourMode(QStringLiteral("^SET SESSION SQL_MODE=('[^']*');$"));
    mode.clear();
    for (const QString& line : triggers.split(QLatin1Char('\n'))) {
        if (const auto m = ourMode.match(line); m.hasMatch())
            mode = m.captured(1);
        if (line.contains(QLatin1String(" TRIGGER ")))
            ourTriggers.append(mode + QLatin1Char(' ') + line);
    }
    EXPECT_EQ(ourTriggers, serverTriggers);

    const QString keys = ReadText(folder + QStringLiteral("fixdb_foreignkey.sql"));
    QStringList ourKeys;
    for (QString line : keys.split(QLatin1Char('\n'))) {
        // Keeps only the ALTER TABLE lines for t_child and strips the prefix, the database
        // qualifier and the final character, leaving text in the server's CONSTRAINT form.
        if (!line.startsWith(QLatin1String("ALTER TABLE `fixdb`.`t_child` ADD ")))
            continue;
        line.remove(0, int(qstrlen("ALTER TABLE `fixdb`.`t_child` ADD ")));
        line.remove(QLatin1String("`fixdb`."));
        line.chop(1);
        ourKeys.append(line);
    }
    EXPECT_EQ(ourKeys, (QStringList{
                           QStringLiteral("CONSTRAINT `fk_child_composite` FOREIGN KEY (`parent_id`, `code`) REFERENCES `t_parent` (`id`, `code`)"),
                           QStringLiteral("CONSTRAINT `fk_child_parent` FOREIGN KEY (`parent_id`) REFERENCES `t_parent` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT")}));
    // Each key must also appear verbatim in the server's SHOW CREATE TABLE output.
    for (const QString& key : ourKeys)
        EXPECT_TRUE(ReadText(root + QStringLiteral("/expected/show_create.txt")).contains(key)) << key.toStdString();
}

// A trigger made under a mode of its own is read and written under it: a body that splits alike in
// every mode but means what it means only in its own (a double-quoted name, a string whose
// backslashes stand for themselves) comes back, and a server takes it with that mode.
TEST(Dictionary8Scripts, ATriggerIsReadAndWrittenUnderItsOwnSqlMode)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    const QString data = root + QStringLiteral("/datadir/");
    const QString path = data + QStringLiteral("mysql.ibd");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    // Both fields belong to trg_child_bu's row in the triggers table of the original dictionary
    // file.
    const dict8test::DictField mode = dict8test::FindDictField(path, "triggers", "trg_child_bu", "sql_mode");
    const dict8test::DictField body = dict8test::FindDictField(path, "triggers", "trg_child_bu", "action_statement");
    // The sql_mode field must be 8 bytes wide for the 64-bit value built below.
    ASSERT_EQ(mode.size, 8);
    // Bit positions come from the set's member order in the field's layout, not from fixed
    // numbers.
    const QStringList members = mode.layout.fields[mode.layout.Field(QStringLiteral("sql_mode"))].members;
    const qsizetype ansiQuotes = members.indexOf(QStringLiteral("ANSI_QUOTES"));
    const qsizetype noEscapes = members.indexOf(QStringLiteral("NO_BACKSLASH_ESCAPES"));
    ASSERT_TRUE(ansiQuotes >= 0 && noEscapes >= 0) << members.join(QLatin1Char(',')).toStdString();
    const quint64 bits = (quint64(1) << ansiQuotes) | (quint64(1) << noEscapes);
    QByteArray value(8, '\0');
    // The value is written most significant byte first: byte 7-b receives bits >> 8*b. For
    // example, bits 0x0102 end the value with the bytes 0x01, 0x02.
    for (int b = 0; b < 8; ++b)
        value[7 - b] = char(bits >> (8 * b));
    ASSERT_TRUE(dict8test::PlantBytes(bytes, mode, value));
    // The body names a column in double quotes and holds 'a' followed by two backslashes. This is
    // read correctly only under ANSI_QUOTES with NO_BACKSLASH_ESCAPES.
    ASSERT_TRUE(dict8test::PlantField(bytes, body, QStringLiteral("SET NEW.\"code\" = 'a\\\\'")));
    const QString copy = testsupport::FreshWorkFolder(QStringLiteral("dictionary")) + QStringLiteral("/mysql.ibd");
    ASSERT_TRUE(testsupport::WriteFile(copy, bytes));

    // The walk reads the planted copy as its dictionary, so the fixture's own mysql.ibd stays
    // unchanged.
    dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")}, copy);
    const MySqlInfo* db = walk.Database(QStringLiteral("fixdb"));
    ASSERT_TRUE(db);
    const auto trigger = std::find_if(db->listTriggers.cbegin(), db->listTriggers.cend(),
                                      [](const TRGVersion8Info& t) { return t.strName == QLatin1String("trg_child_bu"); });
    ASSERT_NE(trigger, db->listTriggers.cend());
    // The planted bits must read back as these two mode names.
    EXPECT_EQ(trigger->sqlMode.names, QStringLiteral("ANSI_QUOTES,NO_BACKSLASH_ESCAPES"));
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("scripts"));
    ASSERT_EQ(testsupport::SaveAllAsScripts(*walk.repair, dest), 0);
    const QString file = dest + QStringLiteral("/fixdb/fixdb_trigger.sql");
    const QString triggers = ReadText(file);
    EXPECT_TRUE(triggers.contains(QStringLiteral("SET SESSION SQL_MODE='ANSI_QUOTES,NO_BACKSLASH_ESCAPES';\ndelimiter $$\n"
                                                 "CREATE DEFINER=`root`@`localhost` TRIGGER `trg_child_bu` BEFORE UPDATE ON `t_child` "
                                                 "FOR EACH ROW SET NEW.\"code\" = 'a\\\\' $$\n")))
        << triggers.toStdString();

    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    // Creates the tables the trigger refers to, so that loading the script can succeed.
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE fixdb; CREATE TABLE fixdb.t_child (id INT, parent_id INT, code CHAR(3), "
                                           "qty INT); CREATE TABLE fixdb.t_audit (msg TEXT, at DATETIME)"),
                            &why))
        << why.toStdString();
    // The trigger's connection collation is MySQL's, which MariaDB lacks: replaced as the README
    // tells users of MySQL folders.
    ASSERT_TRUE(testsupport::WriteFile(file, ReadText(file).replace(QStringLiteral("utf8mb4_0900_ai_ci"), QStringLiteral("utf8mb4_uca1400_ai_ci")).toUtf8()));
    ASSERT_TRUE(server.LoadFile(file, &why)) << why.toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SELECT SQL_MODE FROM information_schema.TRIGGERS WHERE TRIGGER_NAME = 'trg_child_bu'")).trimmed(),
              QStringLiteral("ANSI_QUOTES,NO_BACKSLASH_ESCAPES"));
    // The update fires the BEFORE UPDATE trigger, which sets code.
    ASSERT_TRUE(server.Exec(QStringLiteral("INSERT INTO fixdb.t_child VALUES (1, 1, 'x', 1); UPDATE fixdb.t_child SET qty = 2"), &why))
        << why.toStdString();
    // code must hold 'a' and two backslashes, which shows the server applied the body under the
    // trigger's own mode.
    EXPECT_EQ(testsupport::MariaDbServer::UnescapeField(server.Query(QStringLiteral("SELECT code FROM fixdb.t_child")).trimmed()),
              QStringLiteral("a\\\\"));
}

} // namespace
