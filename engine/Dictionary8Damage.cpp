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
#include "platform/ByteOrder.h"
#include "platform/DataFile.h"
#include "platform/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <string>

namespace {

QString FolderName(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The definition an .sdi file of a MyISAM or CSV table keeps (its "dd_object"); empty when the file
// cannot be read or holds none.
QJsonObject SdiFileDefinition(const QString& path)
{
    // An .sdi file is a few kilobytes of text; anything far larger is not one.
    constexpr qint64 kMaxSdiFileBytes = 64 * 1024 * 1024;
    platform::DataFile file;
    if (!file.Open(path) || file.Size() > kMaxSdiFileBytes)
        return {};
    return QJsonDocument::fromJson(file.ReadAt(0, file.Size())).object().value(QLatin1String("dd_object")).toObject();
}

// The names the server gives the .sdi files of the table storedName (file-name form): its first
// 16 characters, "_" and an id.
QString SdiFilePattern(const QString& storedName)
{
    constexpr qsizetype kSdiNameCharacters = 16;
    const QList<uint> characters = DecodeMySqlFileName(storedName).toUcs4();
    const QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                                           qMin(characters.size(), kSdiNameCharacters));
    return EncodeMySqlFileName(head) + QStringLiteral("_*.sdi");
}

bool SameTable(const QJsonObject& sdi, const TableInformation& table)
{
    return EncodeMySqlFileName(sdi.value(QLatin1String("name")).toString()) == table.strName
        && EncodeMySqlFileName(sdi.value(QLatin1String("schema_ref")).toString()) == table.strDatabase;
}

// The definition the table's own files keep of it; empty when none does. *failedPages names the
// pages it was read from that fail their checksum, empty when none does.
QJsonObject OwnDefinition(const TableInformation& table, QString* failedPages)
{
    failedPages->clear();
    if (table.strName.contains(QChar(0)) || table.strDatabase.contains(QChar(0)))
        return {};  // a damaged name names no file
    const QString folder = theApp.m_strDataFolder + table.strDatabase + QLatin1Char('/');
    // MyISAM and CSV tables: name_id.sdi beside the data files, plain JSON.
    for (const QString& name : platform::ListFolder(folder, platform::EntryKind::Files, {SdiFilePattern(table.strName)})) {
        const QJsonObject sdi = SdiFileDefinition(folder + name);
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
        for (const QJsonObject& sdi : dict8::ReadSdiTables(file, stop, quiet, &version)) {
            if (SameTable(sdi, table)) {
                *failedPages = dict8::ChecksumFailuresText(file, path);
                return sdi;
            }
        }
    }
    return {};
}

// The tables taken (by their dictionary ids) that a record of a dictionary table defines a piece
// of: most records name their table, the others one of its columns, indexes, foreign keys, its
// schema or its tablespace.
class DefinitionOwners {
public:
    explicit DefinitionOwners(dict8::Catalog& c) : m_c(c) {}

    QList<quint64> Of(const QString& table, const dict8::Row& row)
    {
        const dict8::RowReader r(m_c.Layout(table));
        const auto field = [&](const char* name) { return r.UInt(row, QLatin1String(name)); };
        if (table == QLatin1String("tables"))
            return {field("id")};
        if (table == QLatin1String("schemata")) {
            QList<quint64> ids;
            const MySqlInfo* database = m_c.schemata.value(field("id"));
            for (auto it = m_c.tables.cbegin(); database && it != m_c.tables.cend(); ++it)
                if (it->database == database)
                    ids.append(it.key());
            return ids;
        }
        if (table == QLatin1String("column_type_elements"))
            return {Lookup("columns", "id", m_columns).value(field("column_id"))};
        if (table == QLatin1String("index_column_usage"))
            return {Lookup("indexes", "id", m_indexes).value(field("index_id"))};
        if (table == QLatin1String("index_partitions"))
            return {Lookup("indexes", "id", m_indexes).value(field("index_id"))};
        if (table == QLatin1String("foreign_key_column_usage"))
            return {Lookup("foreign_keys", "id", m_foreignKeys).value(field("foreign_key_id"))};
        if (table == QLatin1String("tablespaces") || table == QLatin1String("tablespace_files")) {
            const quint64 space = field(table == QLatin1String("tablespaces") ? "id" : "tablespace_id");
            QList<quint64> ids = Lookup("indexes", "tablespace_id", m_spaces).values(space);
            for (auto it = m_c.tableSpaces.cbegin(); it != m_c.tableSpaces.cend(); ++it)
                if (it.value() == space)
                    ids.append(it.key());
            return ids;
        }
        // columns, indexes, table_partitions, triggers, foreign_keys, check_constraints
        return {field("table_id")};
    }

private:
    // key -> table_id over the rows of a dictionary table, made on first use.
    const QMultiHash<quint64, quint64>& Lookup(const char* table, const char* key, std::optional<QMultiHash<quint64, quint64>>& cache)
    {
        if (!cache) {
            cache.emplace();
            const dict8::RowReader r(m_c.Layout(QLatin1String(table)));
            for (const dict8::Row& row : m_c.Rows(QLatin1String(table)))
                cache->insert(r.UInt(row, QLatin1String(key)), r.UInt(row, QStringLiteral("table_id")));
        }
        return *cache;
    }
    dict8::Catalog& m_c;
    std::optional<QMultiHash<quint64, quint64>> m_columns, m_indexes, m_foreignKeys, m_spaces;
};

QJsonArray Array(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toArray(); }
QString Text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }

// Which pieces of the table definitions the damaged dictionary tables may have lost.
struct DictLosses {
    explicit DictLosses(dict8::Catalog& c)
    {
        const auto damaged = [&](const char* name) { return c.Damaged(QLatin1String(name)); };
        columns = damaged("columns");
        keys = damaged("indexes") || damaged("index_column_usage");
        checks = damaged("check_constraints");
        foreignKeys = damaged("foreign_keys") || damaged("foreign_key_column_usage");
        partitions = damaged("table_partitions") || damaged("index_partitions");
        triggers = damaged("triggers");
    }
    bool Any() const { return columns || keys || checks || foreignKeys || partitions || triggers; }
    // The pieces a table may miss that only its own file could tell, named for its result.
    QStringList Pieces(bool partitioned) const
    {
        QStringList pieces;
        if (columns)
            pieces << QStringLiteral("columns");
        if (keys)
            pieces << QStringLiteral("keys");
        if (checks)
            pieces << QStringLiteral("CHECK constraints");
        if (foreignKeys)
            pieces << QStringLiteral("foreign keys");
        if (partitions && partitioned)
            pieces << QStringLiteral("partitions");
        return pieces;
    }
    bool columns = false;
    bool keys = false;
    bool checks = false;
    bool foreignKeys = false;
    bool partitions = false;
    bool triggers = false;
};

// The columns of the user's (visible and invisible) that sdi names and table lacks.
QStringList LostColumns(const TableInformation& table, const QJsonObject& sdi)
{
    QStringList ours;
    for (const ColumnInformation* col = table.pFirstColumn.get(); col; col = col->pNext.get())
        ours.append(col->strName);
    QStringList lost;
    for (const QJsonValue& v : Array(sdi, "columns")) {
        const int hidden = v.toObject().value(QLatin1String("hidden")).toInt();
        const QString name = Text(v.toObject(), "name");
        if ((hidden == 1 || hidden == 4) && !ours.contains(name))
            lost.append(name);
    }
    return lost;
}

// The keys sdi names that table lacks, or holds with fewer parts.
QStringList LostKeys(const TableInformation& table, const QJsonObject& sdi)
{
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
        const auto read = std::count_if(table.arrKeys.cbegin(), table.arrKeys.cend(),
                                        [&](const KeysInformation& k) { return k.strIndexName == name; });
        if (!table.arrKeyNames.contains(name) || read < parts)
            lost.append(name);
    }
    return lost;
}

// Gives table the CHECK constraints sdi names and it lacks; returns their names.
QStringList RestoreChecks(TableInformation* table, const QJsonObject& sdi)
{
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
    return restored;
}

// Adds to keys the foreign keys of table that sdi names and keys lacks, where every column of
// theirs is known; returns their names.
QStringList RestoreForeignKeys(const TableInformation& table, const QJsonObject& sdi, QList<FKeyTempInformation>* keys)
{
    const QJsonArray sdiColumns = Array(sdi, "columns");
    QStringList restored;
    for (const QJsonValue& v : Array(sdi, "foreign_keys")) {
        const QJsonObject fk = v.toObject();
        const QString name = Text(fk, "name");
        const bool read = std::any_of(keys->cbegin(), keys->cend(), [&](const FKeyTempInformation& k) {
            return k.strDatabaseName == table.strDatabase && k.strTableName == table.strName && k.strConstraintName == name;
        });
        if (read)
            continue;
        FKeyTempInformation key;
        key.strConstraintName = name;
        key.strTableName = table.strName;
        key.strDatabaseName = table.strDatabase;
        key.strRefDatabaseName = EncodeMySqlFileName(Text(fk, "referenced_table_schema_name"));
        key.strRefTableName = EncodeMySqlFileName(Text(fk, "referenced_table_name"));
        bool known = false;
        key.strOnUpdate = dict8::RuleClause("UPDATE", quint64(fk.value(QLatin1String("update_rule")).toInt()), &known);
        key.strOnDelete = dict8::RuleClause("DELETE", quint64(fk.value(QLatin1String("delete_rule")).toInt()), &known);
        const QJsonArray elements = Array(fk, "elements");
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
        keys->append(key);
        restored.append(name);
    }
    return restored;
}

} // namespace

void MySqlRepair::CheckDictChecksums()
{
    dict8::Catalog& c = *m_pDict8;
    const QList<quint32> failed = c.file.ChecksumFailures();
    if (failed.isEmpty())
        return;
    const QString path = theApp.m_strMysqlIbdPath;
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QHash<quint64, QString> layoutsByIndex;  // index id -> dictionary table
    for (auto it = c.layouts.cbegin(); it != c.layouts.cend(); ++it)
        if (it->indexId)
            layoutsByIndex.insert(it->indexId, it.key());
    DefinitionOwners owners(c);
    QByteArray page;
    for (quint32 pageNo : failed) {
        LogMessage(QStringLiteral("Data dictionary %1, page %2: the page fails its checksum; what of it parses is read.").arg(path).arg(pageNo));
        if (!c.file.LoadPage(pageNo, &page))
            continue;
        const auto* p = reinterpret_cast<const quint8*>(page.constData());
        const QString table = layoutsByIndex.value(platform::ReadBE64(p + dict8::PAGE_INDEX_ID));
        // A page of no dictionary table holds the definitions mysql.ibd keeps of its own tables:
        // each of those records inflates under its own check, so one that inflates is whole and
        // one that does not was reported where it was read.
        if (table.isEmpty())
            continue;
        // A leaf holds the records of its own rows; every record of the table was reached
        // through a node page.
        const bool leaf = platform::ReadBE16(p + dict8::PAGE_LEVEL) == 0;
        QSet<quint64> ids;
        for (const dict8::Row& row : c.Rows(table))
            if (leaf ? row.page == pageNo : row.page != 0)  // page 0: rows made from a table's own file
                for (quint64 id : owners.Of(table, row))
                    ids.insert(id);
        const QString reason = QStringLiteral("its definition was read from page %1 of %2 (the dictionary's %3), which fails its checksum")
                                   .arg(pageNo).arg(fileName, table);
        QList<TableInformation*> lowered;
        for (quint64 id : std::as_const(ids))
            if (TableInformation* t = c.tables.value(id).table)
                lowered.append(t);
        // In the order the tables were read, so the log reads the same on every run.
        std::sort(lowered.begin(), lowered.end(), [](const TableInformation* a, const TableInformation* b) { return a->nDictId < b->nDictId; });
        for (TableInformation* t : std::as_const(lowered))
            ReportDefinitionDamage(t, TableOutcome::Damaged, reason, dict8::DamageLine(*t, reason));
    }
}

void MySqlRepair::CheckDictDamage()
{
    dict8::Catalog& c = *m_pDict8;
    const auto report = [&](TableInformation* table, TableOutcome outcome, const QString& reason) {
        ReportDefinitionDamage(table, outcome, reason, dict8::DamageLine(*table, reason));
    };
    for (quint64 id : std::as_const(c.tablesFromFiles)) {
        if (TableInformation* table = c.tables.value(id).table) {
            QString reason = QStringLiteral("the data dictionary lost its definition; it is read from the definition its own file keeps");
            const QString failedPages = c.ownFileChecksumFailures.value(id);
            if (!failedPages.isEmpty())
                reason += QStringLiteral(", read from %1, which fails its checksum").arg(failedPages);
            report(table, TableOutcome::Damaged, reason);
        }
    }
    if (c.Damaged(QStringLiteral("schemata")) || c.Damaged(QStringLiteral("tables")))
        NameLostDictTables(QStringLiteral("the data dictionary lost its definition"));
    const DictLosses lost(c);
    if (!lost.Any())
        return;

    for (auto it = c.tables.cbegin(); it != c.tables.cend(); ++it) {
        if (theApp.m_bStopRequested)
            return;
        TableInformation* table = it->table;
        // The serialized definition holds no triggers: a damaged triggers table is said as such.
        if (lost.triggers)
            report(table, TableOutcome::Damaged, QStringLiteral("the data dictionary lost records of its triggers table; "
                                                                "the table's triggers may be incomplete"));
        QString failedPages;
        const QJsonObject sdi = OwnDefinition(*table, &failedPages);
        if (!failedPages.isEmpty())
            report(table, TableOutcome::Damaged,
                   QStringLiteral("the definition its own file keeps, which its dictionary definition is checked against, was read "
                                  "from %1, which fails its checksum").arg(failedPages));
        if (sdi.isEmpty()) {
            const QStringList pieces = lost.Pieces(!table->strPartitionText.isEmpty());
            if (!pieces.isEmpty())
                report(table, TableOutcome::Damaged,
                       QStringLiteral("the data dictionary lost records of its %1, and no file of the table keeps its definition to "
                                      "check them against")
                           .arg(pieces.join(QStringLiteral(", "))));
            continue;
        }
        // Without all its columns no row of the table can be taken apart.
        if (const QStringList names = lost.columns ? LostColumns(*table, sdi) : QStringList(); !names.isEmpty())
            report(table, TableOutcome::Failed, QStringLiteral("the data dictionary lost its columns %1").arg(QuoteIdentifierList(names)));
        if (const QStringList names = lost.keys ? LostKeys(*table, sdi) : QStringList(); !names.isEmpty())
            report(table, TableOutcome::Damaged,
                   QStringLiteral("the data dictionary lost its keys %1 or parts of them").arg(QuoteIdentifierList(names)));
        if (const QStringList names = lost.checks ? RestoreChecks(table, sdi) : QStringList(); !names.isEmpty())
            report(table, TableOutcome::Damaged,
                   QStringLiteral("the data dictionary lost its CHECK constraints %1; they are taken from the table's own file")
                       .arg(QuoteIdentifierList(names)));
        if (const QStringList names = lost.foreignKeys ? RestoreForeignKeys(*table, sdi, &m_arrForeignKeys) : QStringList();
            !names.isEmpty())
            report(table, TableOutcome::Damaged,
                   QStringLiteral("the data dictionary lost its foreign keys %1; they are taken from the table's own file")
                       .arg(QuoteIdentifierList(names)));
        if (lost.partitions) {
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
        QStringList files{SystemTablespacePath()};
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
            if (name.endsWith(QLatin1String(".sdi"), Qt::CaseInsensitive)) {
                // The file's name keeps 16 characters of the table's; its definition, the whole.
                const QString defined = Text(SdiFileDefinition(path + name), "name");
                if (defined.isEmpty())
                    name.truncate(sdiSuffix.match(name).capturedStart());
                else
                    name = EncodeMySqlFileName(defined);
            } else {
                name.chop(4);
            }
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

QString ChecksumFailuresText(const DictFile& file, const QString& path)
{
    const QList<quint32>& pages = file.ChecksumFailures();
    if (pages.isEmpty())
        return {};
    QStringList numbers;
    for (quint32 page : pages)
        numbers.append(QString::number(page));
    return (pages.size() == 1 ? QStringLiteral("page ") : QStringLiteral("pages ")) + numbers.join(QStringLiteral(", "))
        + QStringLiteral(" of ") + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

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

// A table definition a file of a database folder keeps: the .ibd file it came from (none for an
// .sdi file) and the pages of it that fail their checksum.
struct FolderDefinition {
    QJsonObject sdi;
    QString file;
    QString failedPages;
};

// The table definitions the files of a database folder keep: .ibd files of tables (partitions
// left out) and .sdi files of other engines.
QList<FolderDefinition> DefinitionsInFolder(const QString& folder)
{
    static const QRegularExpression engineFile(QStringLiteral("^fts_[0-9a-f]{16}_"), QRegularExpression::CaseInsensitiveOption);
    QList<FolderDefinition> out;
    std::atomic<int> stop{0};
    const DamageReport quiet = [](quint32, int, const QString&) {};
    for (const QString& name : platform::ListFolder(folder, platform::EntryKind::Files, {QStringLiteral("*.ibd"), QStringLiteral("*.sdi")})) {
        if (engineFile.match(name).hasMatch() || name.contains(QLatin1String("#p#"), Qt::CaseInsensitive))
            continue;
        if (name.endsWith(QLatin1String(".sdi"), Qt::CaseInsensitive)) {
            out.append({SdiFileDefinition(folder + name), {}, {}});
            continue;
        }
        DictFile file;
        quint32 version = 0;
        if (!file.Open(folder + name))
            continue;
        const QHash<QString, QJsonObject> tables = ReadSdiTables(file, stop, quiet, &version);
        const QString failedPages = ChecksumFailuresText(file, folder + name);
        for (const QJsonObject& sdi : tables)
            out.append({sdi, name, failedPages});
    }
    return out;
}

// The dictionary rows of the tables made from the definitions their own files keep. Their ids lie
// far above any a server gives (they count up from 1), so made rows never meet read ones.
class MadeRows {
public:
    explicit MadeRows(Catalog& c) : m_c(c) {}

    // The rows of the table sdi defines, of schema schemaId (whose folder is schemaFolder), kept
    // in file of that folder (none for an .sdi file); returns the table's id.
    quint64 AddTable(quint64 schemaId, const QString& schemaFolder, const QJsonObject& sdi, const QString& file)
    {
        const quint64 tableId = ++m_nextId;
        Rows("tables").push_back(Make("tables").UInt("id", tableId).UInt("schema_id", schemaId).Text("name", sdi)
                                     .UInt("type", 1).UInt("hidden", 1).Text("engine", sdi).Number("collation_id", sdi)
                                     .Text("comment", sdi).Text("options", sdi).Text("se_private_data", sdi).Done());
        const quint64 firstColumn = AddColumns(tableId, sdi);
        const quint64 spaceId = ++m_nextId;
        if (!file.isEmpty())
            Rows("tablespace_files").push_back(Make("tablespace_files").UInt("tablespace_id", spaceId)
                                                   .Bytes("file_name", (QStringLiteral("./") + schemaFolder + QLatin1Char('/') + file).toUtf8())
                                                   .Done());
        AddIndexes(tableId, sdi, firstColumn, spaceId);
        for (const QJsonValue& v : sdi.value(QLatin1String("check_constraints")).toArray())
            Rows("check_constraints").push_back(Make("check_constraints").UInt("id", ++m_nextId).UInt("table_id", tableId)
                                                    .Text("name", v.toObject()).Text("check_clause_utf8", v.toObject())
                                                    .Number("enforced", v.toObject(), "state").Done());
        AddForeignKeys(tableId, sdi, firstColumn);
        return tableId;
    }

    // Adds the rows made to those the catalog read, when any table was made.
    void HandOver()
    {
        if (m_rows["tables"].empty())
            return;
        for (const char* table : {"tables", "columns", "column_type_elements", "indexes", "index_column_usage", "tablespace_files",
                                  "check_constraints", "foreign_keys", "foreign_key_column_usage"})
            m_c.AddRows(QLatin1String(table), std::move(m_rows[table]));
    }

private:
    std::vector<Row>& Rows(const char* table) { return m_rows[table]; }
    RowMaker Make(const char* table) { return RowMaker(m_c.Layout(QLatin1String(table))); }

    // The columns of the table and the members of their ENUM and SET types; returns the id of the
    // first column (the others follow it in order).
    quint64 AddColumns(quint64 tableId, const QJsonObject& sdi)
    {
        const quint64 firstColumn = m_nextId + 1;
        for (const QJsonValue& v : sdi.value(QLatin1String("columns")).toArray()) {
            const QJsonObject col = v.toObject();
            const quint64 columnId = ++m_nextId;
            RowMaker row = Make("columns");
            row.UInt("id", columnId).UInt("table_id", tableId).Text("name", col).Number("ordinal_position", col).Number("type", col)
                .Number("is_nullable", col).Number("is_zerofill", col).Number("is_unsigned", col).Number("collation_id", col)
                .Text("column_type_utf8", col).Number("is_auto_increment", col).Text("comment", col).Text("update_option", col)
                .Text("generation_expression_utf8", col).Number("is_virtual", col).Number("hidden", col).Number("srs_id", col)
                .Number("char_length", col).Number("numeric_precision", col).Number("numeric_scale", col)
                .Number("datetime_precision", col).Text("default_option", col).Number("has_no_default", col)
                .Text("se_private_data", col);
            if (!col.value(QLatin1String("default_value_null")).toBool())
                row.Text("default_value_utf8", col);
            Rows("columns").push_back(row.Done());
            for (const QJsonValue& e : col.value(QLatin1String("elements")).toArray())
                Rows("column_type_elements").push_back(Make("column_type_elements").UInt("column_id", columnId)
                                                           .Number("element_index", e.toObject(), "index")
                                                           .Bytes("name", QByteArray::fromBase64(e.toObject().value(QLatin1String("name")).toString().toLatin1()))
                                                           .Done());
        }
        return firstColumn;
    }

    // The indexes of the table and their parts, all in tablespace spaceId.
    void AddIndexes(quint64 tableId, const QJsonObject& sdi, quint64 firstColumn, quint64 spaceId)
    {
        for (const QJsonValue& v : sdi.value(QLatin1String("indexes")).toArray()) {
            const QJsonObject index = v.toObject();
            const quint64 indexId = ++m_nextId;
            Rows("indexes").push_back(Make("indexes").UInt("id", indexId).UInt("table_id", tableId).Text("name", index)
                                          .Number("type", index).Number("ordinal_position", index).Number("hidden", index)
                                          .Text("se_private_data", index).Text("comment", index).Number("is_visible", index)
                                          .Number("is_algorithm_explicit", index).Number("algorithm", index).UInt("tablespace_id", spaceId)
                                          .Done());
            for (const QJsonValue& e : index.value(QLatin1String("elements")).toArray()) {
                const QJsonObject part = e.toObject();
                Rows("index_column_usage").push_back(Make("index_column_usage").UInt("index_id", indexId)
                                                         .Number("ordinal_position", part).Number("length", part).Number("order", part)
                                                         .Number("hidden", part).UInt("column_id", firstColumn + quint64(part.value(QLatin1String("column_opx")).toInt()))
                                                         .Done());
            }
        }
    }

    // The foreign keys of the table and their columns.
    void AddForeignKeys(quint64 tableId, const QJsonObject& sdi, quint64 firstColumn)
    {
        for (const QJsonValue& v : sdi.value(QLatin1String("foreign_keys")).toArray()) {
            const QJsonObject fk = v.toObject();
            const quint64 keyId = ++m_nextId;
            Rows("foreign_keys").push_back(Make("foreign_keys").UInt("id", keyId).UInt("table_id", tableId).Text("name", fk)
                                               .Text("referenced_table_schema", fk, "referenced_table_schema_name")
                                               .Text("referenced_table_name", fk).Number("update_rule", fk).Number("delete_rule", fk).Done());
            for (const QJsonValue& e : fk.value(QLatin1String("elements")).toArray())
                Rows("foreign_key_column_usage").push_back(Make("foreign_key_column_usage").UInt("foreign_key_id", keyId)
                                                               .Number("ordinal_position", e.toObject())
                                                               .UInt("column_id", firstColumn + quint64(e.toObject().value(QLatin1String("column_opx")).toInt()))
                                                               .Text("referenced_column_name", e.toObject()).Done());
        }
    }

    Catalog& m_c;
    quint64 m_nextId = quint64(1) << 62;
    std::map<std::string, std::vector<Row>> m_rows;
};

} // namespace

void AddTablesFromOwnFiles(Catalog& c, const QString& dataFolder)
{
    const RowReader t(c.Layout(QStringLiteral("tables")));
    QSet<QPair<quint64, QString>> named;  // (schema id, table name) of every table the dictionary holds
    for (const Row& row : c.Rows(QStringLiteral("tables")))
        named.insert({t.UInt(row, QStringLiteral("schema_id")), t.Text(row, QStringLiteral("name"))});
    MadeRows made(c);
    for (auto s = c.schemata.cbegin(); s != c.schemata.cend(); ++s) {
        const QString folder = dataFolder + s.value()->strName + QLatin1Char('/');
        for (const auto& [sdi, file, failedPages] : DefinitionsInFolder(folder)) {
            const QString name = sdi.value(QLatin1String("name")).toString();
            if (name.isEmpty() || named.contains({s.key(), name}) || sdi.value(QLatin1String("partition_type")).toInt() != 0)
                continue;
            named.insert({s.key(), name});
            const quint64 tableId = made.AddTable(s.key(), s.value()->strName, sdi, file);
            c.tablesFromFiles.insert(tableId);
            if (!failedPages.isEmpty())
                c.ownFileChecksumFailures.insert(tableId, failedPages);
        }
    }
    made.HandOver();
}

} // namespace dict8
