// Dictionary indexes and index columns: the clustered-index root, space id and data file of each
// table (every partition's for a partitioned one), and one KeysInformation per key part in key
// order, with its prefix length, order, comment and visibility.

#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/SqlText.h"
#include "platform/Paths.h"

#include <algorithm>

namespace {

using dict8::Row;
using dict8::RowReader;

constexpr quint64 kOrderDescending = 3;

QString KeyKind(quint64 type)
{
    switch (type) {
    case 1: return QStringLiteral("Primary Key");
    case 2: return QStringLiteral("Unique Key");
    case 4: return QStringLiteral("FULLTEXT Key");
    case 5: return QStringLiteral("SPATIAL Key");
    default: return QStringLiteral("Key");
    }
}

// Algorithms the user named (USING): the dictionary's BTREE, RTREE and HASH as the key records
// number them.
quint8 KeyAlgorithm(quint64 algorithm)
{
    switch (algorithm) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
    }
}

bool IsCharacterType(const QString& type)
{
    for (const char* name : {"char", "varchar", "tinytext", "text", "mediumtext", "longtext"})
        if (type == QLatin1String(name))
            return true;
    return false;
}

bool IsBlobOrText(const QString& type)
{
    for (const char* name : {"tinytext", "text", "mediumtext", "longtext", "tinyblob", "blob", "mediumblob", "longblob"})
        if (type == QLatin1String(name))
            return true;
    return false;
}

// A path the dictionary gives for a tablespace file, found in the data folder: relative paths
// ("./db/t.ibd") under it, without regard to case; absolute ones (a general tablespace made
// outside the server's data folder) by their file name in it. A path the dictionary gives is the
// source server's, which may be a running server's file: the file is looked for in the chosen
// folder only, and a missing one is reported there.
QString ResolveTablespaceFile(const QString& dataFolder, const QString& stored)
{
    QString path = stored;
    if (path.startsWith(QLatin1String("./")))
        path = path.mid(2);
    if (path.startsWith(QLatin1Char('/'))) {
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString found = platform::FindEntryNoCase(dataFolder, name);
        return dataFolder + (found.isEmpty() ? name : found);
    }
    QString folder = dataFolder;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String(".."))
            return {};  // never outside the data folder
        const QString found = platform::FindEntryNoCase(folder, parts[i]);
        folder += (found.isEmpty() ? parts[i] : found) + (i + 1 < parts.size() ? QStringLiteral("/") : QString());
    }
    return folder;
}

} // namespace

void MySqlRepair::ReadDictIndexRoots()
{
    dict8::Catalog& c = *m_pDict8;
    const RowReader r(c.Layout(QStringLiteral("indexes")));
    // Tablespace files and names by dictionary tablespace id.
    const RowReader f(c.Layout(QStringLiteral("tablespace_files")));
    QHash<quint64, QString> files;
    for (const Row& row : c.Rows(QStringLiteral("tablespace_files"))) {
        const quint64 id = f.UInt(row, QStringLiteral("tablespace_id"));
        if (!files.contains(id))
            files.insert(id, f.Text(row, QStringLiteral("file_name")));
    }
    const RowReader s(c.Layout(QStringLiteral("tablespaces")));
    QHash<quint64, QString> spaceNames;
    for (const Row& row : c.Rows(QStringLiteral("tablespaces")))
        spaceNames.insert(s.UInt(row, QStringLiteral("id")), s.Text(row, QStringLiteral("name")));
    const QString dataFolder = theApp.m_strDataFolder;
    const auto fileOf = [&](quint64 tablespaceId) {
        const QString stored = files.value(tablespaceId);
        if (stored.isEmpty())
            return QString();
        if (stored == QLatin1String("ibdata1") && !SystemTablespacePath().isEmpty())
            return SystemTablespacePath();
        return ResolveTablespaceFile(dataFolder, stored);
    };

    // The clustered index of each table is its first index.
    QHash<quint64, const Row*> clustered;
    for (const Row& row : c.Rows(QStringLiteral("indexes"))) {
        const quint64 tableId = r.UInt(row, QStringLiteral("table_id"));
        if (!c.tables.contains(tableId))
            continue;
        const Row*& first = clustered[tableId];
        if (!first || r.UInt(row, QStringLiteral("ordinal_position")) < r.UInt(*first, QStringLiteral("ordinal_position")))
            first = &row;
    }

    // Partitions in order, subpartitions in place of the partition that holds them.
    const RowReader p(c.Layout(QStringLiteral("table_partitions")));
    const dict8::Catalog::PartitionTree& tree = c.Partitions();
    const RowReader ip(c.Layout(QStringLiteral("index_partitions")));
    QHash<QPair<quint64, quint64>, const Row*> indexPartitions;  // (partition id, index id) -> row
    for (const Row& row : c.Rows(QStringLiteral("index_partitions")))
        indexPartitions.insert({ip.UInt(row, QStringLiteral("partition_id")), ip.UInt(row, QStringLiteral("index_id"))}, &row);

    for (auto it = c.tables.cbegin(); it != c.tables.cend(); ++it) {
        if (theApp.m_bStopRequested)
            return;
        TableInformation* table = it->table;
        const QString folder = dataFolder + table->strDatabase + QLatin1Char('/');
        QList<const Row*> leaves;
        for (const Row* part : tree.partitions.value(table->nDictId)) {
            const QList<const Row*> subs = tree.subpartitions.value(p.UInt(*part, QStringLiteral("id")));
            if (subs.isEmpty())
                leaves.append(part);
            leaves.append(subs);
        }
        if (!leaves.isEmpty() && !theApp.m_arrPartitionedTables.contains(table->strName))
            theApp.m_arrPartitionedTables.append(table->strName);

        // MySQL 8.0 partitions InnoDB tables only: a MyISAM table is one data file.
        if (table->strEngine.compare(QLatin1String("MyISAM"), Qt::CaseInsensitive) == 0) {
            const QString name = table->strName + QStringLiteral(".MYD");
            const QString found = platform::FindEntryNoCase(folder, name);
            table->strDataFile = folder + (found.isEmpty() ? name : found);
            continue;
        }
        const Row* index = clustered.value(table->nDictId);
        if (!index)
            continue;
        const QString privateData = r.Text(*index, QStringLiteral("se_private_data"));
        table->nRootPage = dict8::OptionValue(privateData, QStringLiteral("root")).toULongLong();
        table->nSpaceId = dict8::OptionValue(privateData, QStringLiteral("space_id")).toULongLong();
        const quint64 tablespace = r.UInt(*index, QStringLiteral("tablespace_id"));
        if (c.tableSpaces.contains(table->nDictId))
            table->strTablespace = spaceNames.value(c.tableSpaces.value(table->nDictId));
        if (leaves.isEmpty()) {
            table->strDataFile = fileOf(tablespace);
            continue;
        }
        const quint64 indexId = r.UInt(*index, QStringLiteral("id"));
        QStringList lost;
        for (const Row* leaf : leaves) {
            const Row* partIndex = indexPartitions.value({p.UInt(*leaf, QStringLiteral("id")), indexId});
            if (!partIndex) {
                lost.append(QuoteIdentifier(p.Text(*leaf, QStringLiteral("name"))));
                table->arrDataFiles.append(QString());
                table->arrPartitionRoots.append(0);
                continue;
            }
            table->arrDataFiles.append(fileOf(ip.UInt(*partIndex, QStringLiteral("tablespace_id"))));
            table->arrPartitionRoots.append(
                dict8::OptionValue(ip.Text(*partIndex, QStringLiteral("se_private_data")), QStringLiteral("root")).toULongLong());
        }
        // Without the record of its clustered index, a partition's rows cannot be found: the table
        // is not saved whole, however many rows the other partitions give.
        if (!lost.isEmpty()) {
            const QString reason = QStringLiteral("the data dictionary lost where %1 of its %2 partitions (%3) keep their rows")
                                       .arg(lost.size())
                                       .arg(leaves.size())
                                       .arg(lost.join(QStringLiteral(", ")));
            ReportDefinitionDamage(table, TableOutcome::Failed, reason, dict8::DamageLine(*table, reason));
        }
    }
}

void MySqlRepair::ReadDictKeys()
{
    dict8::Catalog& c = *m_pDict8;
    const RowReader r(c.Layout(QStringLiteral("indexes")));
    const RowReader u(c.Layout(QStringLiteral("index_column_usage")));
    QHash<quint64, QList<const Row*>> partsOf;
    for (const Row& row : c.Rows(QStringLiteral("index_column_usage")))
        partsOf[u.UInt(row, QStringLiteral("index_id"))].append(&row);
    QHash<quint64, QList<const Row*>> indexesOf;
    for (const Row& row : c.Rows(QStringLiteral("indexes"))) {
        const quint64 tableId = r.UInt(row, QStringLiteral("table_id"));
        if (c.tables.contains(tableId))
            indexesOf[tableId].append(&row);
    }
    for (auto it = indexesOf.begin(); it != indexesOf.end(); ++it) {
        if (theApp.m_bStopRequested)
            return;
        TableInformation* table = c.tables.value(it.key()).table;
        QList<const Row*>& indexes = it.value();
        std::sort(indexes.begin(), indexes.end(), [&](const Row* a, const Row* b) {
            return r.UInt(*a, QStringLiteral("ordinal_position")) < r.UInt(*b, QStringLiteral("ordinal_position"));
        });
        for (const Row* index : indexes) {
            // The engine's own indexes: the row id of a table without a primary key, FTS_DOC_ID_INDEX.
            if (r.Bool(*index, QStringLiteral("hidden")))
                continue;
            const QString name = r.Text(*index, QStringLiteral("name"));
            const quint64 type = r.UInt(*index, QStringLiteral("type"));
            const QString kind = KeyKind(type);
            const bool wholeOnly = type == 4 || type == 5;
            QList<const Row*> parts = partsOf.value(r.UInt(*index, QStringLiteral("id")));
            std::sort(parts.begin(), parts.end(), [&](const Row* a, const Row* b) {
                return u.UInt(*a, QStringLiteral("ordinal_position")) < u.UInt(*b, QStringLiteral("ordinal_position"));
            });
            qsizetype partCount = 0;
            for (const Row* part : parts)
                partCount += u.Bool(*part, QStringLiteral("hidden")) ? 0 : 1;
            table->arrKeyNames.append(name);
            for (const Row* part : parts) {
                if (u.Bool(*part, QStringLiteral("hidden")))
                    continue;  // the primary key's columns every secondary index carries
                const quint64 columnId = u.UInt(*part, QStringLiteral("column_id"));
                KeysInformation k;
                k.nKeyPartCount = quint8(qMin<qsizetype>(partCount, 255));
                k.strKeyType = kind;
                k.strIndexName = name;
                k.nColumnId = columnId;
                k.strComment = r.Text(*index, QStringLiteral("comment"));
                k.bInvisibleIndex = r.Bool(*index, QStringLiteral("is_visible")) ? 0 : 1;
                if (r.Bool(*index, QStringLiteral("is_algorithm_explicit")))
                    k.nAlgorithm = KeyAlgorithm(r.UInt(*index, QStringLiteral("algorithm")));
                k.bDescending = u.UInt(*part, QStringLiteral("order")) == kOrderDescending ? 1 : 0;
                const quint64 bytes = u.UInt(*part, QStringLiteral("length"));
                ColumnInformation* col = c.columns.value(columnId);
                if (!col) {
                    const auto expression = c.hiddenExpressions.constFind(columnId);
                    if (expression == c.hiddenExpressions.constEnd())
                        continue;  // a column of no table taken: nothing to name
                    k.strExpression = *expression;
                    table->arrKeys.append(k);
                    continue;
                }
                k.nColumnOrdinal = quint16(c.columnPositions.value(columnId));
                // Prefixes count characters of the column's own character set.
                const bool characters = IsCharacterType(col->strTypeName);
                const quint64 maxBytes = quint64(qMax(1, characters ? CollationMaxBytes(quint16(col->nCollationId)) : 1));
                k.nPrefixLength = quint16(qMin<quint64>(bytes / maxBytes, 0xFFFF));
                const bool whole = !IsBlobOrText(col->strTypeName) && k.nPrefixLength >= col->nLength;
                k.bPrefixable = !wholeOnly && !whole && (characters || IsBlobOrText(col->strTypeName)
                                                         || col->strTypeName.contains(QLatin1String("binary"))) ? 1 : 0;
                table->arrKeys.append(k);
                if (col->strKey.isEmpty()) {
                    col->strKey = kind;
                    col->strIndexName = name;
                }
            }
        }
    }
}
