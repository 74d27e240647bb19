// What a damaged MySQL 8.0 dictionary cost each table. A lost page of a dictionary table cannot
// be traced to the tables whose records it held, so every table taken is checked against the
// definition its own file keeps (every file-per-table .ibd, a general tablespace and the .sdi file
// of a MyISAM table carry one, written by the server from the same dictionary): what is missing is
// named in the table's result, and what that definition gives back whole is taken from it. Tables
// the dictionary lost altogether are named as not saved.

#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "platform/Paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString FolderName(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool SameTable(const QJsonObject& sdi, const TableInformation& table)
{
    return EncodeMySqlFileName(sdi.value(QLatin1String("name")).toString()) == table.strName
        && EncodeMySqlFileName(sdi.value(QLatin1String("schema_ref")).toString()) == table.strDatabase;
}

// The definition the table's own files keep of it; empty when none does.
QJsonObject OwnDefinition(const TableInformation& table)
{
    if (table.strName.contains(QChar(0)) || table.strDatabase.contains(QChar(0)))
        return {};  // a damaged name names no file
    const QString folder = theApp.m_strDataFolder + table.strDatabase + QLatin1Char('/');
    // MyISAM and CSV tables: name_id.sdi beside the data files, plain JSON.
    for (const QString& name : platform::ListFolder(folder, platform::EntryKind::Files, {table.strName + QStringLiteral("_*.sdi")})) {
        QFile file(folder + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject sdi = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("dd_object")).toObject();
        if (SameTable(sdi, table))
            return sdi;
    }
    QStringList files = table.arrDataFiles;
    if (!table.strDataFile.isEmpty())
        files.prepend(table.strDataFile);
    std::atomic<int> stop{0};
    const dict8::DamageReport quiet = [](quint32, int, const QString&) {};
    for (const QString& path : std::as_const(files)) {
        dict8::DictFile file;
        if (path.isEmpty() || path.contains(QChar(0)) || !file.Open(path))
            continue;
        quint32 version = 0;
        for (const QJsonObject& sdi : dict8::ReadSdiTables(file, stop, quiet, &version))
            if (SameTable(sdi, table))
                return sdi;
    }
    return {};
}

QJsonArray Array(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toArray(); }
QString Text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }

} // namespace

void MySqlRepair::CheckDictDamage()
{
    dict8::Catalog& c = *m_pDict8;
    for (quint64 id : std::as_const(c.tablesFromFiles)) {
        if (TableInformation* table = c.tables.value(id).table) {
            const QString reason = QStringLiteral("the data dictionary lost its definition; it is read from the definition its own file keeps");
            ReportDefinitionDamage(table, TableOutcome::Damaged, reason, dict8::DamageLine(*table, reason));
        }
    }
    const auto damaged = [&](const char* name) { return c.Damaged(QLatin1String(name)); };
    if (damaged("schemata") || damaged("tables"))
        NameLostDictTables(QStringLiteral("the data dictionary lost its definition"));
    const bool columns = damaged("columns");
    const bool keys = damaged("indexes") || damaged("index_column_usage");
    const bool checks = damaged("check_constraints");
    const bool foreignKeys = damaged("foreign_keys") || damaged("foreign_key_column_usage");
    const bool partitions = damaged("table_partitions") || damaged("index_partitions");
    const bool triggers = damaged("triggers");
    if (!columns && !keys && !checks && !foreignKeys && !partitions && !triggers)
        return;

    const auto report = [&](TableInformation* table, TableOutcome outcome, const QString& reason) {
        ReportDefinitionDamage(table, outcome, reason, dict8::DamageLine(*table, reason));
    };
    for (auto it = c.tables.cbegin(); it != c.tables.cend(); ++it) {
        if (theApp.m_bStopRequested)
            return;
        TableInformation* table = it->table;
        // The serialized definition holds no triggers: a damaged triggers table is said as such.
        if (triggers)
            report(table, TableOutcome::Damaged, QStringLiteral("the data dictionary lost records of its triggers table; "
                                                                "the table's triggers may be incomplete"));
        const QJsonObject sdi = OwnDefinition(*table);
        if (sdi.isEmpty()) {
            QStringList pieces;
            if (columns)
                pieces << QStringLiteral("columns");
            if (keys)
                pieces << QStringLiteral("keys");
            if (checks)
                pieces << QStringLiteral("CHECK constraints");
            if (foreignKeys)
                pieces << QStringLiteral("foreign keys");
            if (partitions && !table->strPartitionText.isEmpty())
                pieces << QStringLiteral("partitions");
            if (!pieces.isEmpty())
                report(table, TableOutcome::Damaged,
                       QStringLiteral("the data dictionary lost records of its %1, and no file of the table keeps its definition to "
                                      "check them against")
                           .arg(pieces.join(QStringLiteral(", "))));
            continue;
        }
        const QJsonArray sdiColumns = Array(sdi, "columns");
        if (columns) {
            QStringList ours;
            for (const ColumnInformation* col = table->pFirstColumn.get(); col; col = col->pNext.get())
                ours.append(col->strName);
            QStringList lost;
            for (const QJsonValue& v : sdiColumns) {
                const int hidden = v.toObject().value(QLatin1String("hidden")).toInt();
                const QString name = Text(v.toObject(), "name");
                if ((hidden == 1 || hidden == 4) && !ours.contains(name))
                    lost.append(name);
            }
            // Without all its columns no row of the table can be taken apart.
            if (!lost.isEmpty())
                report(table, TableOutcome::Failed, QStringLiteral("the data dictionary lost its columns %1").arg(QuoteIdentifierList(lost)));
        }
        if (keys) {
            QStringList lost;
            for (const QJsonValue& v : Array(sdi, "indexes")) {
                const QJsonObject index = v.toObject();
                if (index.value(QLatin1String("hidden")).toBool())
                    continue;
                const QString name = Text(index, "name");
                const QJsonArray elements = Array(index, "elements");
                // Before 8.0.13 the definition marks no hidden part; those have no length.
                const auto parts = std::count_if(elements.begin(), elements.end(), [](const QJsonValue& e) {
                    const QJsonObject part = e.toObject();
                    return part.contains(QLatin1String("hidden")) ? !part.value(QLatin1String("hidden")).toBool()
                                                                  : part.value(QLatin1String("length")).toDouble() != 4294967295.0;
                });
                const auto read = std::count_if(table->arrKeys.cbegin(), table->arrKeys.cend(),
                                                [&](const KeysInformation& k) { return k.strIndexName == name; });
                if (!table->arrKeyNames.contains(name) || read < parts)
                    lost.append(name);
            }
            if (!lost.isEmpty())
                report(table, TableOutcome::Damaged, QStringLiteral("the data dictionary lost its keys %1 or parts of them").arg(QuoteIdentifierList(lost)));
        }
        if (checks) {
            QStringList restored;
            for (const QJsonValue& v : Array(sdi, "check_constraints")) {
                const QJsonObject check = v.toObject();
                const QString name = Text(check, "name");
                if (table->arrCheckNames.contains(name))
                    continue;
                table->arrCheckNames.append(name);
                table->arrCheckExprs.append(Text(check, "check_clause_utf8"));
                table->arrCheckNotEnforced.append(check.value(QLatin1String("state")).toInt() == 1);
                restored.append(name);
            }
            if (!restored.isEmpty())
                report(table, TableOutcome::Damaged,
                       QStringLiteral("the data dictionary lost its CHECK constraints %1; they are taken from the table's own file")
                           .arg(QuoteIdentifierList(restored)));
        }
        if (foreignKeys) {
            QStringList restored;
            for (const QJsonValue& v : Array(sdi, "foreign_keys")) {
                const QJsonObject fk = v.toObject();
                const QString name = Text(fk, "name");
                const bool read = std::any_of(m_arrForeignKeys.cbegin(), m_arrForeignKeys.cend(), [&](const FKeyTempInformation& k) {
                    return k.strDatabaseName == table->strDatabase && k.strTableName == table->strName && k.strConstraintName == name;
                });
                if (read)
                    continue;
                FKeyTempInformation key;
                key.strConstraintName = name;
                key.strTableName = table->strName;
                key.strDatabaseName = table->strDatabase;
                key.strRefDatabaseName = EncodeMySqlFileName(Text(fk, "referenced_table_schema_name"));
                key.strRefTableName = EncodeMySqlFileName(Text(fk, "referenced_table_name"));
                bool known = false;
                key.strOnUpdate = dict8::RuleClause("UPDATE", quint64(fk.value(QLatin1String("update_rule")).toInt()), &known);
                key.strOnDelete = dict8::RuleClause("DELETE", quint64(fk.value(QLatin1String("delete_rule")).toInt()), &known);
                QJsonArray elements = Array(fk, "elements");
                for (const QJsonValue& e : elements) {
                    const int opx = e.toObject().value(QLatin1String("column_opx")).toInt(-1);
                    if (opx < 0 || opx >= sdiColumns.size())
                        continue;
                    key.arrColumns.append(Text(sdiColumns[opx].toObject(), "name"));
                    key.arrRefColumns.append(Text(e.toObject(), "referenced_column_name"));
                }
                if (key.arrColumns.isEmpty() || key.arrColumns.size() != elements.size())
                    continue;
                key.strColumns = key.arrColumns.join(QLatin1Char(','));
                key.strRefColumns = key.arrRefColumns.join(QLatin1Char(','));
                m_arrForeignKeys.append(key);
                restored.append(name);
            }
            if (!restored.isEmpty())
                report(table, TableOutcome::Damaged,
                       QStringLiteral("the data dictionary lost its foreign keys %1; they are taken from the table's own file")
                           .arg(QuoteIdentifierList(restored)));
        }
        if (partitions) {
            const qsizetype read = c.Partitions().partitions.value(table->nDictId).size();
            const qsizetype kept = Array(sdi, "partitions").size();
            if (read < kept)
                report(table, TableOutcome::Failed,
                       QStringLiteral("the data dictionary lost %1 of its %2 partitions").arg(kept - read).arg(kept));
        }
    }
}

void MySqlRepair::NameLostDictTables(const QString& why)
{
    static const QRegularExpression engineFile(QStringLiteral("^fts_[0-9a-f]{16}_"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sdiSuffix(QStringLiteral("_[0-9]+\\.sdi$"), QRegularExpression::CaseInsensitiveOption);
    // Tables in the system tablespace and in general tablespaces have no file in their database
    // folder: the definitions those files keep name them, with their schema.
    QHash<QString, QStringList> shared;  // folder name -> tables
    {
        QStringList files{theApp.m_strIbdataPath};
        for (const QString& name : platform::ListFolder(theApp.m_strDataFolder, platform::EntryKind::Files, {QStringLiteral("*.ibd")}))
            if (name.compare(QLatin1String("mysql.ibd"), Qt::CaseInsensitive) != 0)
                files.append(theApp.m_strDataFolder + name);
        std::atomic<int> stop{0};
        const dict8::DamageReport quiet = [](quint32, int, const QString&) {};
        for (const QString& path : std::as_const(files)) {
            dict8::DictFile file;
            quint32 version = 0;
            if (!path.isEmpty() && file.Open(path))
                for (const QJsonObject& sdi : dict8::ReadSdiTables(file, stop, quiet, &version))
                    shared[EncodeMySqlFileName(Text(sdi, "schema_ref"))].append(EncodeMySqlFileName(Text(sdi, "name")));
        }
    }
    for (const QString& selected : std::as_const(theApp.m_arrSelectedDatabases)) {
        const QString folder = FolderName(selected);
        MySqlInfo* database = nullptr;
        for (const auto& d : m_listDatabases)
            if (d->strName.compare(folder, Qt::CaseInsensitive) == 0)
                database = d.get();
        QStringList names;
        const QString path = theApp.m_strDataFolder + folder + QLatin1Char('/');
        QStringList found = platform::ListFolder(path, platform::EntryKind::Files, {QStringLiteral("*.ibd"), QStringLiteral("*.sdi")});
        for (const QString& name : shared.value(folder))
            found.append(name + QStringLiteral(".ibd"));
        for (QString name : std::as_const(found)) {
            if (engineFile.match(name).hasMatch())
                continue;  // the engine's own full-text tables
            if (name.endsWith(QLatin1String(".sdi"), Qt::CaseInsensitive))
                name.truncate(sdiSuffix.match(name).capturedStart());
            else
                name.chop(4);
            const qsizetype part = name.indexOf(QLatin1String("#p#"), 0, Qt::CaseInsensitive);
            if (part > 0)
                name.truncate(part);
            if (name.isEmpty() || names.contains(name))
                continue;
            const bool known = database && std::any_of(database->listTables.cbegin(), database->listTables.cend(), [&](const auto& t) {
                return t->strName.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (!known)
                names.append(name);
        }
        if (names.isEmpty())
            continue;
        if (!database) {
            auto created = std::make_unique<MySqlInfo>();
            created->strName = folder;
            database = created.get();
            m_listDatabases.push_back(std::move(created));
        }
        for (const QString& name : std::as_const(names)) {
            if (std::any_of(database->listUnreadTables.cbegin(), database->listUnreadTables.cend(),
                            [&](const UnreadTable& u) { return u.strName == name; }))
                continue;
            database->listUnreadTables.append({name, why});
            ReportTableDamage(nullptr, TableOutcome::Failed, why,
                              QStringLiteral("Table %1.%2 is not saved: %3.").arg(folder, name, why));
        }
    }
}

namespace dict8 {

namespace {

// One dictionary row made field by field in the layout's own encoding; fields not set are NULL,
// or zero where the layout allows no NULL.
class RowMaker {
public:
    explicit RowMaker(const TableLayout& layout) : m_layout(layout)
    {
        m_row.values.resize(layout.fields.size());
        m_row.nulls.fill(true, layout.fields.size());
    }
    RowMaker& UInt(const char* name, quint64 value)
    {
        const int i = m_layout.Field(QLatin1String(name));
        if (i < 0 || m_layout.fields[i].variable || m_layout.fields[i].fixedLength < 1 || m_layout.fields[i].fixedLength > 8)
            return *this;
        const int width = m_layout.fields[i].fixedLength;
        if (m_layout.fields[i].signedInt)
            value ^= quint64(1) << (8 * width - 1);
        QByteArray bytes(width, '\0');
        for (int b = 0; b < width; ++b)
            bytes[width - 1 - b] = char(value >> (8 * b));
        return Set(i, bytes);
    }
    RowMaker& Bytes(const char* name, const QByteArray& bytes)
    {
        const int i = m_layout.Field(QLatin1String(name));
        return i < 0 || !m_layout.fields[i].variable ? *this : Set(i, bytes);
    }
    RowMaker& Text(const char* name, const QJsonObject& from, const char* key = nullptr)
    {
        const QJsonValue v = from.value(QLatin1String(key ? key : name));
        return v.isString() ? Bytes(name, v.toString().toUtf8()) : *this;
    }
    RowMaker& Number(const char* name, const QJsonObject& from, const char* key = nullptr)
    {
        const QJsonValue v = from.value(QLatin1String(key ? key : name));
        return v.isDouble() || v.isBool() ? UInt(name, v.isBool() ? quint64(v.toBool()) : quint64(qint64(v.toDouble()))) : *this;
    }
    Row Done()
    {
        for (qsizetype i = 0; i < m_row.values.size(); ++i)
            if (m_row.nulls[i] && !m_layout.fields[i].nullable)
                Set(int(i), QByteArray(m_layout.fields[i].variable ? 0 : m_layout.fields[i].fixedLength, '\0'));
        return m_row;
    }

private:
    RowMaker& Set(int i, const QByteArray& bytes)
    {
        m_row.values[i] = bytes;
        m_row.nulls[i] = false;
        return *this;
    }
    const TableLayout& m_layout;
    Row m_row;
};

// The table definitions the files of a database folder keep, by table name: .ibd files of tables
// (partitions left out) and .sdi files of other engines, with the file each came from.
QList<QPair<QJsonObject, QString>> DefinitionsInFolder(const QString& folder)
{
    static const QRegularExpression engineFile(QStringLiteral("^fts_[0-9a-f]{16}_"), QRegularExpression::CaseInsensitiveOption);
    QList<QPair<QJsonObject, QString>> out;
    std::atomic<int> stop{0};
    const DamageReport quiet = [](quint32, int, const QString&) {};
    for (const QString& name : platform::ListFolder(folder, platform::EntryKind::Files, {QStringLiteral("*.ibd"), QStringLiteral("*.sdi")})) {
        if (engineFile.match(name).hasMatch() || name.contains(QLatin1String("#p#"), Qt::CaseInsensitive))
            continue;
        if (name.endsWith(QLatin1String(".sdi"), Qt::CaseInsensitive)) {
            QFile file(folder + name);
            if (file.open(QIODevice::ReadOnly))
                out.append({QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("dd_object")).toObject(), QString()});
            continue;
        }
        DictFile file;
        quint32 version = 0;
        if (file.Open(folder + name))
            for (const QJsonObject& sdi : ReadSdiTables(file, stop, quiet, &version))
                out.append({sdi, name});
    }
    return out;
}

} // namespace

void AddTablesFromOwnFiles(Catalog& c, const QString& dataFolder)
{
    const TableLayout& tables = c.Layout(QStringLiteral("tables"));
    const RowReader t(tables);
    QSet<QPair<quint64, QString>> named;  // (schema id, table name) of every table the dictionary holds
    for (const Row& row : c.Rows(QStringLiteral("tables")))
        named.insert({t.UInt(row, QStringLiteral("schema_id")), t.Text(row, QStringLiteral("name"))});
    // Ids far above any a server gives (they count up from 1): made rows never meet read ones.
    quint64 nextId = quint64(1) << 62;
    const auto layout = [&](const char* name) -> const TableLayout& { return c.Layout(QLatin1String(name)); };
    std::vector<Row> tableRows, columnRows, elementRows, indexRows, partRows, fileRows, checkRows, keyRows, keyPartRows;
    for (auto s = c.schemata.cbegin(); s != c.schemata.cend(); ++s) {
        const QString folder = dataFolder + s.value()->strName + QLatin1Char('/');
        for (const auto& [sdi, file] : DefinitionsInFolder(folder)) {
            const QString name = sdi.value(QLatin1String("name")).toString();
            if (name.isEmpty() || named.contains({s.key(), name}) || sdi.value(QLatin1String("partition_type")).toInt() != 0)
                continue;
            named.insert({s.key(), name});
            const quint64 tableId = ++nextId;
            c.tablesFromFiles.insert(tableId);
            tableRows.push_back(RowMaker(tables).UInt("id", tableId).UInt("schema_id", s.key()).Text("name", sdi)
                                    .UInt("type", 1).UInt("hidden", 1).Text("engine", sdi).Number("collation_id", sdi)
                                    .Text("comment", sdi).Text("options", sdi).Text("se_private_data", sdi).Done());
            const QJsonArray columns = sdi.value(QLatin1String("columns")).toArray();
            const quint64 firstColumn = nextId + 1;
            for (qsizetype i = 0; i < columns.size(); ++i) {
                const QJsonObject col = columns[i].toObject();
                const quint64 columnId = ++nextId;
                RowMaker row(layout("columns"));
                row.UInt("id", columnId).UInt("table_id", tableId).Text("name", col).Number("ordinal_position", col).Number("type", col)
                    .Number("is_nullable", col).Number("is_zerofill", col).Number("is_unsigned", col).Number("collation_id", col)
                    .Text("column_type_utf8", col).Number("is_auto_increment", col).Text("comment", col).Text("update_option", col)
                    .Text("generation_expression_utf8", col).Number("is_virtual", col).Number("hidden", col).Number("srs_id", col)
                    .Number("char_length", col).Number("numeric_precision", col).Number("numeric_scale", col)
                    .Number("datetime_precision", col).Text("default_option", col).Number("has_no_default", col)
                    .Text("se_private_data", col);
                if (!col.value(QLatin1String("default_value_null")).toBool())
                    row.Text("default_value_utf8", col);
                columnRows.push_back(row.Done());
                for (const QJsonValue& e : col.value(QLatin1String("elements")).toArray())
                    elementRows.push_back(RowMaker(layout("column_type_elements")).UInt("column_id", columnId)
                                              .Number("element_index", e.toObject(), "index")
                                              .Bytes("name", QByteArray::fromBase64(e.toObject().value(QLatin1String("name")).toString().toLatin1()))
                                              .Done());
            }
            const quint64 spaceId = ++nextId;
            if (!file.isEmpty())
                fileRows.push_back(RowMaker(layout("tablespace_files")).UInt("tablespace_id", spaceId)
                                       .Bytes("file_name", (QStringLiteral("./") + s.value()->strName + QLatin1Char('/') + file).toUtf8()).Done());
            for (const QJsonValue& v : sdi.value(QLatin1String("indexes")).toArray()) {
                const QJsonObject index = v.toObject();
                const quint64 indexId = ++nextId;
                indexRows.push_back(RowMaker(layout("indexes")).UInt("id", indexId).UInt("table_id", tableId).Text("name", index)
                                        .Number("type", index).Number("ordinal_position", index).Number("hidden", index)
                                        .Text("se_private_data", index).Text("comment", index).Number("is_visible", index)
                                        .Number("is_algorithm_explicit", index).Number("algorithm", index).UInt("tablespace_id", spaceId)
                                        .Done());
                for (const QJsonValue& e : index.value(QLatin1String("elements")).toArray()) {
                    const QJsonObject part = e.toObject();
                    partRows.push_back(RowMaker(layout("index_column_usage")).UInt("index_id", indexId)
                                           .Number("ordinal_position", part).Number("length", part).Number("order", part)
                                           .Number("hidden", part).UInt("column_id", firstColumn + quint64(part.value(QLatin1String("column_opx")).toInt()))
                                           .Done());
                }
            }
            for (const QJsonValue& v : sdi.value(QLatin1String("check_constraints")).toArray())
                checkRows.push_back(RowMaker(layout("check_constraints")).UInt("id", ++nextId).UInt("table_id", tableId)
                                        .Text("name", v.toObject()).Text("check_clause_utf8", v.toObject())
                                        .Number("enforced", v.toObject(), "state").Done());
            for (const QJsonValue& v : sdi.value(QLatin1String("foreign_keys")).toArray()) {
                const QJsonObject fk = v.toObject();
                const quint64 keyId = ++nextId;
                keyRows.push_back(RowMaker(layout("foreign_keys")).UInt("id", keyId).UInt("table_id", tableId).Text("name", fk)
                                      .Text("referenced_table_schema", fk, "referenced_table_schema_name")
                                      .Text("referenced_table_name", fk).Number("update_rule", fk).Number("delete_rule", fk).Done());
                for (const QJsonValue& e : fk.value(QLatin1String("elements")).toArray())
                    keyPartRows.push_back(RowMaker(layout("foreign_key_column_usage")).UInt("foreign_key_id", keyId)
                                              .Number("ordinal_position", e.toObject())
                                              .UInt("column_id", firstColumn + quint64(e.toObject().value(QLatin1String("column_opx")).toInt()))
                                              .Text("referenced_column_name", e.toObject()).Done());
            }
        }
    }
    if (tableRows.empty())
        return;
    c.AddRows(QStringLiteral("tables"), std::move(tableRows));
    c.AddRows(QStringLiteral("columns"), std::move(columnRows));
    c.AddRows(QStringLiteral("column_type_elements"), std::move(elementRows));
    c.AddRows(QStringLiteral("indexes"), std::move(indexRows));
    c.AddRows(QStringLiteral("index_column_usage"), std::move(partRows));
    c.AddRows(QStringLiteral("tablespace_files"), std::move(fileRows));
    c.AddRows(QStringLiteral("check_constraints"), std::move(checkRows));
    c.AddRows(QStringLiteral("foreign_keys"), std::move(keyRows));
    c.AddRows(QStringLiteral("foreign_key_column_usage"), std::move(keyPartRows));
}

} // namespace dict8
