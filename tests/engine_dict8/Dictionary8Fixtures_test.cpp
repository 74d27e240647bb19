// The dictionary reader over the MySQL 8.0 to 9.x data folders the servers wrote. Each table's
// own files carry the server's serialized definition of it (SDI); every table found must match it:
// columns, keys, engine, partitions, root pages and space id.

#include "Dict8Walk.h"

#include "engine/FileNameCodec.h"
#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

struct FixtureCase {
    const char* archive;
    int tables;    // user tables the folder holds
    int compared;  // of them, those whose files carry their definition
};

std::ostream& operator<<(std::ostream& os, const FixtureCase& c) { return os << c.archive; }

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
    for (const QString& name : platform::ListFolder(data, platform::EntryKind::Files))
        if ((name.endsWith(QLatin1String(".ibd")) && name != QLatin1String("mysql.ibd")) || name == QLatin1String("ibdata1"))
            files.append(data + name);
    for (const QString& folder : Folders(data))
        for (const QString& name : platform::ListFolder(data + folder, platform::EntryKind::Files))
            if (name.endsWith(QLatin1String(".ibd")) || name.endsWith(QLatin1String(".sdi")))
                files.append(data + folder + QLatin1Char('/') + name);
    QHash<QString, QJsonObject> out;
    for (const QString& file : files)
        for (const QJsonObject& t : dict8test::SdiOfFile(file))
            out.insert(t.value(QLatin1String("schema_ref")).toString() + QLatin1Char('.') + t.value(QLatin1String("name")).toString(), t);
    return out;
}

QString Root(const QJsonObject& index) { return dict8::OptionValue(index.value(QLatin1String("se_private_data")).toString(), QStringLiteral("root")); }

class Dictionary8Fixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Dictionary8Fixture, EveryTableMatchesItsOwnSerializedDefinition)
{
    QString why;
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
            const QString name = DecodeMySqlFileName(db->strName) + QLatin1Char('.') + DecodeMySqlFileName(t->strName);
            SCOPED_TRACE(name.toStdString());
            // Partitioned tables are read apart from their files: those are found, in partition order.
            for (const QString& file : t->arrDataFiles)
                EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
            if (t->arrDataFiles.isEmpty() && t->strEngine != QLatin1String("CSV"))
                EXPECT_TRUE(QFile::exists(t->strDataFile)) << t->strDataFile.toStdString();
            const auto found = sdi.constFind(name);
            if (found == sdi.constEnd())
                continue;  // 8.0.16 keeps no table definition in a sub-partition's file
            ++compared;
            const QJsonObject& s = *found;
            EXPECT_EQ(t->strEngine, s.value(QLatin1String("engine")).toString());

            QStringList sdiColumns;
            QStringList sdiNulls;
            for (const QJsonValue& v : s.value(QLatin1String("columns")).toArray()) {
                const QJsonObject c = v.toObject();
                const int hidden = c.value(QLatin1String("hidden")).toInt();
                if (hidden == 1 || hidden == 4) {
                    sdiColumns.append(c.value(QLatin1String("name")).toString());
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
            EXPECT_EQ(t->nColumnCount, sdiColumns.size());

            // Keys: the visible indexes in order, each with its parts' columns in key order.
            QStringList sdiKeys;
            const QJsonArray indexes = s.value(QLatin1String("indexes")).toArray();
            const QJsonArray allColumns = s.value(QLatin1String("columns")).toArray();
            for (const QJsonValue& v : indexes) {
                const QJsonObject ix = v.toObject();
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
                    const QJsonObject col = allColumns[el.value(QLatin1String("column_opx")).toInt()].toObject();
                    parts.append(col.value(QLatin1String("hidden")).toInt() == 3 ? QStringLiteral("(expr)") : col.value(QLatin1String("name")).toString());
                }
                sdiKeys.append(ix.value(QLatin1String("name")).toString() + QLatin1Char(':') + parts.join(QLatin1Char(',')));
            }
            QStringList keys;
            for (const QString& keyName : t->arrKeyNames) {
                QStringList parts;
                for (const KeysInformation& k : t->arrKeys) {
                    if (k.strIndexName != keyName)
                        continue;
                    if (!k.strExpression.isEmpty()) {
                        parts.append(QStringLiteral("(expr)"));
                        continue;
                    }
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
                for (const QJsonValue& leaf : subs.isEmpty() ? QJsonArray{p} : subs) {
                    const QJsonArray leafIndexes = leaf.toObject().value(QLatin1String("indexes")).toArray();
                    if (!leafIndexes.isEmpty())
                        sdiRoots.append(Root(leafIndexes.first().toObject()));
                }
            }
            QStringList roots;
            for (quint64 r : t->arrPartitionRoots)
                roots.append(QString::number(r));
            if (t->strEngine == QLatin1String("InnoDB"))
                EXPECT_EQ(roots, sdiRoots);
            EXPECT_EQ(t->arrDataFiles.size(), sdiRoots.size() == 0 && t->strEngine != QLatin1String("InnoDB") ? t->arrDataFiles.size() : sdiRoots.size());
        }
    }
    EXPECT_EQ(tables, GetParam().tables);
    EXPECT_EQ(compared, GetParam().compared);
    EXPECT_TRUE(walk.window.logs.filter(QStringLiteral("damaged")).isEmpty()) << walk.window.logs.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, Dictionary8Fixture,
    ::testing::Values(FixtureCase{"mysql-8.0.11-testsuite-data_80011", 2, 2}, FixtureCase{"mysql-8.0.12-testsuite-data_80012_part", 11, 11},
                      FixtureCase{"mysql-8.0.16-testsuite-80016_subpart", 1, 0},
                      FixtureCase{"mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3", 12, 12},
                      FixtureCase{"mysql-8.0.29-testsuite-wl131303_datadir", 2, 2},
                      FixtureCase{"mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0", 7, 7},
                      FixtureCase{"mysql-9.7.4-generated", 19, 18}));

} // namespace
