// Dictionary schemata, tables and views: one MySqlInfo per selected schema, one TableInformation
// per base table with its options, partition clause and CHECK constraints, and one
// ViewVersion8Info per view.

#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/ProgressPacer.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "engine/StatementBytes.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using dict8::Row;
using dict8::RowReader;

// Values of the dictionary's ENUM columns (1-based, as stored).
constexpr quint64 kTableTypeBase = 1;
constexpr quint64 kTableTypeView = 2;
constexpr quint64 kHiddenVisible = 1;

QString FolderName(QString path)
{
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.mid(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// The server's own schemas. Names are compared as stored: where names are case-sensitive a schema
// "MySQL" is the user's own.
bool IsSystemSchema(const QString& name)
{
    for (const char* system : {"mysql", "information_schema", "performance_schema", "sys"})
        if (name == QLatin1String(system))
            return true;
    return false;
}

QString Enumerated(quint64 value, std::initializer_list<const char*> names)
{
    if (value == 0 || value > names.size())
        return {};
    return QLatin1String(*(names.begin() + (value - 1)));
}

// A partition name as SHOW CREATE TABLE writes it: bare when it is a plain word.
QString PartitionName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_$]+$"));
    return plain.match(name).hasMatch() ? name : QuoteIdentifier(name);
}

// "HASH (`a`)", "KEY ALGORITHM = 1 (`a`)", "RANGE  COLUMNS(`a`)", ... of a partition type.
QString PartitionMethod(quint64 type, const QString& expression)
{
    switch (type) {
    case 1: return QStringLiteral("HASH (") + expression + QLatin1Char(')');
    case 2: return QStringLiteral("KEY ALGORITHM = 1 (") + expression + QLatin1Char(')');
    case 3:
    case 11: return QStringLiteral("KEY (") + expression + QLatin1Char(')');
    case 4: return QStringLiteral("LINEAR HASH (") + expression + QLatin1Char(')');
    case 5: return QStringLiteral("LINEAR KEY ALGORITHM = 1 (") + expression + QLatin1Char(')');
    case 6:
    case 12: return QStringLiteral("LINEAR KEY (") + expression + QLatin1Char(')');
    case 7: return QStringLiteral("RANGE (") + expression + QLatin1Char(')');
    case 8: return QStringLiteral("LIST (") + expression + QLatin1Char(')');
    case 9: return QStringLiteral("RANGE  COLUMNS(") + expression + QLatin1Char(')');
    case 10: return QStringLiteral("LIST  COLUMNS(") + expression + QLatin1Char(')');
    default: return {};
    }
}

// The VALUES clause of one partition by the partition type and its stored description.
QString PartitionValues(quint64 type, const QString& description)
{
    if (description.isEmpty())
        return {};
    const bool list = type == 8 || type == 10;
    const bool columns = type == 9 || type == 10;
    if (!list && !columns && description == QLatin1String("MAXVALUE"))
        return QStringLiteral(" VALUES LESS THAN MAXVALUE");
    if (list)
        return QStringLiteral(" VALUES IN (") + description + QLatin1Char(')');
    return QStringLiteral(" VALUES LESS THAN (") + description + QLatin1Char(')');
}

} // namespace

void MySqlRepair::ReadDictSchemata()
{
    dict8::Catalog& c = *m_pDict8;
    const RowReader r(c.Layout(QStringLiteral("schemata")));
    QStringList folders;
    for (const QString& selected : std::as_const(theApp.m_arrSelectedDatabases))
        folders.append(FolderName(selected));
    const std::vector<Row>& rows = c.Rows(QStringLiteral("schemata"));
    // A folder matches its schema by the exact name first, then, as on servers that fold names,
    // without regard to case; each folder and each schema is taken once.
    QList<bool> taken(folders.size(), false);
    QHash<const MySqlInfo*, qsizetype> order;  // the folder each database was chosen as
    for (Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const Row& row : rows) {
            if (theApp.m_bStopRequested)
                return;
            const quint64 id = r.UInt(row, QStringLiteral("id"));
            const QString name = r.Text(row, QStringLiteral("name"));
            if (name.isEmpty() || IsSystemSchema(name) || c.schemata.contains(id))
                continue;
            const QString encoded = EncodeMySqlFileName(name);
            for (qsizetype i = 0; i < folders.size(); ++i) {
                if (taken[i] || folders[i].compare(encoded, sensitivity) != 0)
                    continue;
                taken[i] = true;
                auto database = std::make_unique<MySqlInfo>();
                database->strName = encoded;
                database->strFolder = theApp.m_arrSelectedDatabases.value(i);
                database->nDictId = id;
                c.schemata.insert(id, database.get());
                order.insert(database.get(), i);
                m_listDatabases.push_back(std::move(database));
                break;
            }
        }
    }
    // Databases in the order the user chose them.
    std::stable_sort(m_listDatabases.begin(), m_listDatabases.end(), [&](const auto& a, const auto& b) {
        return order.value(a.get()) < order.value(b.get());
    });
}

void MySqlRepair::ReadDictTables()
{
    dict8::Catalog& c = *m_pDict8;
    const RowReader r(c.Layout(QStringLiteral("tables")));
    const std::vector<Row>& rows = c.Rows(QStringLiteral("tables"));
    // The dictionary lists every table of the server: the window hears of them at its own pace.
    ProgressPacer progress;
    progress.Start(m_hWndMain, qint64(rows.size()));
    for (const Row& row : rows) {
        if (theApp.m_bStopRequested)
            break;
        progress.Step();
        MySqlInfo* database = c.schemata.value(r.UInt(row, QStringLiteral("schema_id")));
        if (!database)
            continue;
        const quint64 type = r.UInt(row, QStringLiteral("type"));
        const QString name = r.Text(row, QStringLiteral("name"));
        if (type == kTableTypeView) {
            ViewVersion8Info view;
            view.strName = EncodeMySqlFileName(name);
            // The server's print of the query in the character set of the client that made the
            // view, each string in its own set behind its introducer. Its UTF-8 copy
            // (view_definition_utf8) drops the introducers, so a _latin1 or _binary string there
            // reads as other characters, and holds "?" for every character beyond three bytes.
            const quint64 client = r.UInt(row, QStringLiteral("view_client_collation_id"));
            const QString charset = GetCollationCharsetInfo(client);
            const QByteArray definition = r.Bytes(row, QStringLiteral("view_definition"));
            view.strDefinition = ClientStatementText(definition, charset.toLatin1(), sqllex::Mode(), &view.strUnwritable);
            view.charset = charset.toLatin1();
            view.collation = GetMySqlCollationName(r.UInt(row, QStringLiteral("view_connection_collation_id"))).toLatin1();
            const sqllex::Mode serverMode;
            view.strText = stmtbytes::FromBytes(definition, view.charset, &serverMode).trimmed();
            if (charset.isEmpty()) {
                view.strText.clear();
                view.strDefinition = r.Text(row, QStringLiteral("view_definition_utf8"));
                view.strUnwritable = QStringLiteral("is in the character set of collation %1, which this program does not know").arg(client);
            }
            view.strAlgorithm = Enumerated(r.UInt(row, QStringLiteral("view_algorithm"), 1), {"UNDEFINED", "TEMPTABLE", "MERGE"});
            view.strDefiner = dict8::QuotedAccount(r.Text(row, QStringLiteral("view_definer")));
            view.strSecurity = r.UInt(row, QStringLiteral("view_security_type")) == 2 ? QStringLiteral("INVOKER") : QStringLiteral("DEFINER");
            const quint64 check = r.UInt(row, QStringLiteral("view_check_option"));
            view.strCheckOption = check == 2 ? QStringLiteral("LOCAL") : check == 3 ? QStringLiteral("CASCADED") : QString();
            database->listViews.append(view);
            continue;
        }
        // Tables the engine keeps for itself (full-text auxiliary tables and the like) are not the user's.
        if (type != kTableTypeBase || r.UInt(row, QStringLiteral("hidden"), kHiddenVisible) != kHiddenVisible)
            continue;
        auto table = std::make_unique<TableInformation>();
        table->strName = EncodeMySqlFileName(name);
        table->strDatabase = database->strName;
        table->nDictId = r.UInt(row, QStringLiteral("id"));
        table->strEngine = r.Text(row, QStringLiteral("engine"));
        table->strEngineName = table->strEngine;
        table->nCollationId = r.UInt(row, QStringLiteral("collation_id"));
        table->nMaxBytesPerChar = quint32(CollationMaxBytes(quint16(table->nCollationId)));
        table->strComment = r.Text(row, QStringLiteral("comment"));
        const QString options = r.Text(row, QStringLiteral("options"));
        // Only a row format the user gave is part of the definition.
        table->nRowFormat = quint8(qMin(6u, dict8::OptionValue(options, QStringLiteral("row_type")).toUInt()));
        table->bDynamicRowFormat = table->nRowFormat == 2 ? 1 : 0;
        if (!r.IsNull(row, QStringLiteral("tablespace_id")))
            c.tableSpaces.insert(r.UInt(row, QStringLiteral("id")), r.UInt(row, QStringLiteral("tablespace_id")));
        table->nKeyBlockSize = dict8::OptionValue(options, QStringLiteral("key_block_size")).toUInt();
        table->nMaxRows = dict8::OptionValue(options, QStringLiteral("max_rows")).toULongLong();
        table->nMinRows = dict8::OptionValue(options, QStringLiteral("min_rows")).toULongLong();
        table->nAvgRowLength = dict8::OptionValue(options, QStringLiteral("avg_row_length")).toULongLong();
        table->nInstantColumns =
            dict8::OptionValue(r.Text(row, QStringLiteral("se_private_data")), QStringLiteral("instant_col")).toUInt();
        c.tables.insert(table->nDictId, {database, table.get()});
        database->listTables.push_back(std::move(table));
    }
    progress.End(m_hWndMain);

    // Partition clauses and CHECK constraints.
    const RowReader p(c.Layout(QStringLiteral("table_partitions")));
    const dict8::Catalog::PartitionTree& tree = c.Partitions();
    for (const Row& row : rows) {
        const auto found = c.tables.constFind(r.UInt(row, QStringLiteral("id")));
        if (found == c.tables.constEnd() || r.IsNull(row, QStringLiteral("partition_type")))
            continue;
        TableInformation* table = found->table;
        const QList<const Row*> parts = tree.partitions.value(table->nDictId);
        const bool subpartitioned = !r.IsNull(row, QStringLiteral("subpartition_type"));
        const qsizetype lostSubparts = subpartitioned ? std::count_if(parts.begin(), parts.end(), [&](const Row* part) {
            return tree.subpartitions.value(p.UInt(*part, QStringLiteral("id"))).isEmpty();
        }) : 0;
        if (parts.isEmpty() || lostSubparts > 0) {
            // Without its partitions a partitioned table has no data file to read: never "whole, 0 rows".
            const QString reason = QStringLiteral("its partitions could not be read from the data dictionary, so its rows cannot be found");
            ReportDefinitionDamage(table, TableOutcome::Failed, reason, dict8::DamageLine(*table, reason));
            continue;
        }
        const quint64 type = r.UInt(row, QStringLiteral("partition_type"));
        QString text = QStringLiteral("PARTITION BY ")
            + PartitionMethod(type, r.Text(row, QStringLiteral("partition_expression_utf8")));
        const quint64 defaultParts = r.UInt(row, QStringLiteral("default_partitioning"));  // 1 NO, 2 YES, 3 NUMBER
        const quint64 defaultSubparts = r.UInt(row, QStringLiteral("default_subpartitioning"));
        if (subpartitioned) {
            text += QStringLiteral("\nSUBPARTITION BY ")
                + PartitionMethod(r.UInt(row, QStringLiteral("subpartition_type")),
                                  r.Text(row, QStringLiteral("subpartition_expression_utf8")));
            if (defaultSubparts > 1 && !parts.isEmpty())
                text += QStringLiteral("\nSUBPARTITIONS %1").arg(tree.subpartitions.value(p.UInt(*parts.first(), QStringLiteral("id"))).size());
        }
        // The engine goes into the statement only as a plain word.
        const QString engine = EngineName(table->strEngine);
        const QString engineClause = engine.isEmpty() ? QString() : QStringLiteral(" ENGINE = ") + engine;
        if (defaultParts > 1 && !subpartitioned) {
            text += QStringLiteral("\nPARTITIONS %1").arg(parts.size());
        } else {
            QStringList lines;
            for (const Row* part : parts) {
                QString line = QStringLiteral("PARTITION ") + PartitionName(p.Text(*part, QStringLiteral("name")))
                    + PartitionValues(type, p.Text(*part, QStringLiteral("description_utf8")));
                const QList<const Row*> subs = tree.subpartitions.value(p.UInt(*part, QStringLiteral("id")));
                if (subpartitioned && defaultSubparts <= 1 && !subs.isEmpty()) {
                    QStringList subLines;
                    for (const Row* sub : subs)
                        subLines.append(QStringLiteral("SUBPARTITION ") + PartitionName(p.Text(*sub, QStringLiteral("name")))
                                        + engineClause);
                    line += QStringLiteral("\n (") + subLines.join(QStringLiteral(",\n  ")) + QLatin1Char(')');
                } else {
                    line += engineClause;
                }
                lines.append(line);
            }
            text += QStringLiteral("\n(") + lines.join(QStringLiteral(",\n ")) + QLatin1Char(')');
        }
        table->strPartitionText = text;
    }
    const RowReader k(c.Layout(QStringLiteral("check_constraints")));
    for (const Row& row : c.Rows(QStringLiteral("check_constraints"))) {
        const auto found = c.tables.constFind(k.UInt(row, QStringLiteral("table_id")));
        if (found == c.tables.constEnd())
            continue;
        found->table->arrCheckNames.append(k.Text(row, QStringLiteral("name")));
        found->table->arrCheckExprs.append(k.Text(row, QStringLiteral("check_clause_utf8")));
        // ENUM('NO','YES'): 1 is a check the server does not apply to the rows it takes.
        found->table->arrCheckNotEnforced.append(k.UInt(row, QStringLiteral("enforced"), 2) == 1);
    }
}
