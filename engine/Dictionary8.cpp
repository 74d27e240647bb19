// Road 8 entry: opens mysql.ibd, finds the dictionary tables through the definitions the file
// keeps of them, and runs the readers of schemata, tables, columns, indexes, triggers and foreign
// keys in that order.

#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"

namespace {

// The dictionary tables the readers use; the first three are needed for any table at all.
const char* const kDictionaryTables[] = {
    "schemata", "tables", "columns", "indexes", "index_column_usage", "column_type_elements",
    "table_partitions", "index_partitions", "tablespaces", "tablespace_files", "triggers",
    "foreign_keys", "foreign_key_column_usage", "check_constraints"};
constexpr int kRequiredTables = 3;
// Damaged pages and records are logged one by one up to this count, then only counted.
constexpr int kMaxDamageLines = 50;

QString VersionText(quint32 id)
{
    return QStringLiteral("%1.%2.%3").arg(id / 10000).arg(id / 100 % 100).arg(id % 100);
}

} // namespace

void MySqlRepair::ReadMySql8Dictionary()
{
    if (theApp.m_bStopRequested)
        return;
    m_arrForeignKeys.clear();

    auto catalog = std::make_shared<dict8::Catalog>();
    catalog->stop = &theApp.m_bStopRequested;
    const QString path = theApp.m_strMysqlIbdPath;
    dict8::Catalog* c = catalog.get();
    catalog->damage = [this, c, path](quint32 page, int offset, const QString& why) {
        if (++c->damageCount <= kMaxDamageLines)
            LogMessage(QStringLiteral("Data dictionary %1, page %2, offset %3: %4.").arg(path).arg(page).arg(offset).arg(why));
    };
    if (!catalog->file.Open(path)) {
        LogMessage(QStringLiteral("The data dictionary %1 could not be opened: no table definitions can be read.").arg(path));
        return;
    }
    const QHash<QString, QJsonObject> sdi =
        dict8::ReadSdiTables(catalog->file, theApp.m_bStopRequested, catalog->damage, &catalog->serverVersion);
    for (const char* name : kDictionaryTables) {
        const auto it = sdi.constFind(QLatin1String(name));
        if (it != sdi.constEnd())
            catalog->layouts.insert(QLatin1String(name), dict8::LayoutFromSdi(*it));
    }
    for (int i = 0; i < kRequiredTables; ++i) {
        if (catalog->Layout(QLatin1String(kDictionaryTables[i])).root == 0) {
            LogMessage(QStringLiteral("The data dictionary %1 could not be read: the definition of its table \"%2\" is missing "
                                      "or damaged.")
                           .arg(path, QLatin1String(kDictionaryTables[i])));
            NameLostDictTables(QStringLiteral("the data dictionary could not be read"));
            return;
        }
    }
    // A dictionary table the damaged serialized information no longer defines is read as empty:
    // its records count as lost. (Older servers lack some tables; they lose nothing.)
    if (catalog->damageCount > 0)
        for (const char* name : kDictionaryTables)
            if (catalog->Layout(QLatin1String(name)).root == 0)
                catalog->damagedTables.insert(QLatin1String(name));
    if (catalog->serverVersion)
        LogMessage(QStringLiteral("Data dictionary written by MySQL %1.").arg(VersionText(catalog->serverVersion)));
    m_nDictServerVersion = catalog->serverVersion;

    m_pDict8 = catalog;
    ReadDictSchemata();
    if (!catalog->Rows(QStringLiteral("tables")).empty() && catalog->Damaged(QStringLiteral("tables")))
        dict8::AddTablesFromOwnFiles(*catalog, theApp.m_strDataFolder);
    ReadDictTables();
    ReadDictColumns();
    ReadDictIndexRoots();
    ReadDictKeys();
    ReadDictTriggers();
    ReadDictForeignKeys();
    CheckDictChecksums();
    CheckDictDamage();
    if (catalog->damageCount > kMaxDamageLines)
        LogMessage(QStringLiteral("Data dictionary %1: %2 damaged pages or records in all.").arg(path).arg(catalog->damageCount));
    m_pDict8.reset();
}
