// The names of the folders and files a save writes, and the names a script save writes in SQL.
//
// Each database gets a folder of its own under the destination and each table files of their own
// in it, named after the data folder's names made safe for a file name. Names that differ only
// where a file name cannot hold them (a backslash, a line break, a control character), or only in
// case, would meet there and one would overwrite the other: the later ones are numbered, and the
// log names each numbered one.
//
// In SQL two folders meet when they are two forms of one name: a folder a server before 5.1 named
// with the raw characters beside the coded folder a later server made for the same name (r\b and
// r@005cb), or the same name in another letter case, which a server that folds case takes for one.
// Loaded in turn, the second script's DROP TABLE would empty the first one's table: the later ones
// are numbered as a server numbers a database whose name it holds already, and the log names each.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "platform/Paths.h"

namespace {

// The SQL names of names (decoded, in order): each keeps its own unless one before it has it
// (without regard to case); those that meet are then numbered after every own name is kept, so
// that none takes the own name of one that comes later.
QStringList PlanSqlNames(NameNumbering& numbering, const QStringList& names)
{
    QStringList planned(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        if (numbering.Keep(names[i]))
            planned[i] = names[i];
    for (qsizetype i = 0; i < names.size(); ++i)
        if (planned[i].isEmpty())
            planned[i] = numbering.Take(names[i]);
    return planned;
}

} // namespace

MySqlRepair::OutputNames& MySqlRepair::OutputNamesOfSave()
{
    // Every save writes into a new folder of its own: the names taken belong to that folder.
    if (m_outputNames.destination != theApp.m_strDestFolder) {
        m_outputNames = OutputNames();
        m_outputNames.destination = theApp.m_strDestFolder;
        // The file of a script save's views that read another database lies beside the folders.
        m_outputNames.takenFolders.Keep(QLatin1String(kCrossDatabaseViewsFile));
    }
    return m_outputNames;
}

QString MySqlRepair::OutputFolderName(const QString& database)
{
    OutputNames& names = OutputNamesOfSave();
    // Databases of one name are told apart by the folder they were read from.
    const QString which = m_pCurrentDatabase && m_pCurrentDatabase->strName == database ? NamesakeNote(m_pCurrentDatabase) : QString();
    const QString key = which.isEmpty() ? database : m_pCurrentDatabase->strFolder;
    const auto found = names.folders.constFind(key);
    if (found != names.folders.constEnd())
        return *found;
    const QString plain = platform::SafeFileName(MySqlNameForFile(database));
    const QString folder = names.takenFolders.Take(plain);
    names.folders.insert(key, folder);
    if (folder != plain)
        LogMessage(QStringLiteral("Database %1%2 is saved in the folder %3: the name %4 is another database's.")
                       .arg(QuoteIdentifier(MySqlNameForLog(database)), which, folder, plain));
    else if (!which.isEmpty())
        LogMessage(QStringLiteral("Database %1%2 is saved in the folder %3.").arg(QuoteIdentifier(MySqlNameForLog(database)), which, folder));
    return folder;
}

QString MySqlRepair::OutputTableName(const QString& database, const TableInformation* table)
{
    OutputNames& names = OutputNamesOfSave();
    const auto found = names.tables.constFind(table);
    if (found != names.tables.constEnd())
        return *found;
    const QString plain = platform::SafeFileName(MySqlNameForFile(table->strName));
    const QString stem = names.takenTables[OutputFolderName(database)].Take(plain);
    names.tables.insert(table, stem);
    if (stem != plain)
        LogMessage(QStringLiteral("Table %1 of database %2 is saved in files named %3: the name %4 is another table's.")
                       .arg(QuoteIdentifier(MySqlNameForLog(table->strName)), QuoteIdentifier(MySqlNameForLog(database)), stem, plain));
    return stem;
}

const MySqlInfo* MySqlRepair::SavedDatabaseRecord(const QString& database)
{
    // The database being saved is the one meant where two of the save share its name; elsewhere
    // (a key or a view of another database naming it) the first of them.
    if (m_pCurrentDatabase && m_pCurrentDatabase->strName == database)
        return m_pCurrentDatabase;
    for (const MySqlInfo* selected : std::as_const(m_listSelected))
        if (selected->strName == database)
            return selected;
    if (m_listSelected.isEmpty())
        for (const auto& read : m_listDatabases)
            if (read->strName == database)
                return read.get();
    return nullptr;
}

QString MySqlRepair::SavedDatabaseKey(const MySqlInfo* database)
{
    // Two database folders of one name (a nested one, a link beside a folder) are told apart by
    // the folder each was read from.
    return NamesakeNote(database).isEmpty() ? database->strName : database->strFolder;
}

QString MySqlRepair::ScriptSqlDatabaseName(const QString& database)
{
    OutputNames& names = OutputNamesOfSave();
    if (!names.sqlDatabasesPlanned) {
        names.sqlDatabasesPlanned = true;
        QList<const MySqlInfo*> records;
        if (!m_listSelected.isEmpty()) {
            for (const MySqlInfo* selected : std::as_const(m_listSelected))
                records << selected;
        } else {
            for (const auto& read : m_listDatabases)
                records << read.get();
        }
        QStringList decoded;
        for (const MySqlInfo* record : std::as_const(records))
            decoded << DecodeMySqlFileName(record->strName);
        const QStringList planned = PlanSqlNames(names.sqlDatabaseNumbering, decoded);
        for (qsizetype i = 0; i < records.size(); ++i)
            names.sqlDatabases.insert(SavedDatabaseKey(records[i]), planned[i]);
    }
    const MySqlInfo* record = SavedDatabaseRecord(database);
    const auto found = names.sqlDatabases.constFind(record ? SavedDatabaseKey(record) : database);
    return found != names.sqlDatabases.constEnd() ? *found : DecodeMySqlFileName(database);
}

MySqlRepair::ScriptSqlTables& MySqlRepair::ScriptSqlTablesOf(const QString& database)
{
    // The tables of the database in the save (as ScriptSqlDatabaseName takes the save's databases).
    const MySqlInfo* record = SavedDatabaseRecord(database);
    ScriptSqlTables& tables = OutputNamesOfSave().sqlTables[record ? SavedDatabaseKey(record) : database];
    if (tables.planned)
        return tables;
    tables.planned = true;
    if (!record)
        return tables;
    QStringList decoded;
    for (const auto& table : record->listTables)
        decoded << DecodeMySqlFileName(table->strName);
    const QStringList planned = PlanSqlNames(tables.numbering, decoded);
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const TableInformation* table = record->listTables[size_t(i)].get();
        tables.names.insert(table, planned[i]);
        tables.byStored.insert(table->strName, table);
        if (!tables.byDecoded.contains(decoded[i]))
            tables.byDecoded.insert(decoded[i], table);
        if (!tables.byFolded.contains(decoded[i].toLower()))
            tables.byFolded.insert(decoded[i].toLower(), table);
    }
    return tables;
}

QString MySqlRepair::ScriptSqlTableName(const QString& database, const TableInformation* table)
{
    ScriptSqlTables& tables = ScriptSqlTablesOf(database);
    const auto found = tables.names.constFind(table);
    if (found != tables.names.constEnd())
        return *found;
    // A table outside its database's list when the names were planned: numbered after them.
    const QString name = tables.numbering.Take(DecodeMySqlFileName(table->strName));
    tables.names.insert(table, name);
    return name;
}

QString MySqlRepair::ScriptSqlTableNameOf(const QString& database, const QString& storedTable)
{
    const ScriptSqlTables& tables = ScriptSqlTablesOf(database);
    const QString decoded = DecodeMySqlFileName(storedTable);
    // By the name the folder stores, else by the decoded name: exactly (a server that keeps case
    // told the two apart), else without regard to case (one that folds it found the table so).
    const TableInformation* table = tables.byStored.value(storedTable);
    if (!table)
        table = tables.byDecoded.value(decoded);
    if (!table)
        table = tables.byFolded.value(decoded.toLower());
    return table ? tables.names.value(table, decoded) : decoded;
}

QString MySqlRepair::WrittenTableName(const TableInformation* table)
{
    if (theApp.m_nSaveTarget == kSaveScript && !m_strCurrentDatabase.isEmpty())
        return ScriptSqlTableName(m_strCurrentDatabase, table);
    return DecodeMySqlFileName(table->strName);
}

void MySqlRepair::LogScriptSqlRename(const TableInformation* table, const QString& file)
{
    const QString database = m_strCurrentDatabase;
    if (!table) {
        const QString name = ScriptSqlDatabaseName(database);
        const QString own = DecodeMySqlFileName(database);
        if (name == own)
            return;
        LogMessage(QStringLiteral("Database %1 in the folder %2 is written in SQL as %3: the name %4 is another database's.")
                       .arg(QuoteIdentifier(MySqlNameForLog(database)), OutputFolderName(database),
                            QuoteIdentifier(IdentifierForLog(name)),
                            QuoteIdentifier(IdentifierForLog(OutputNamesOfSave().sqlDatabaseNumbering.Holder(own)))));
        return;
    }
    const QString name = ScriptSqlTableName(database, table);
    const QString own = DecodeMySqlFileName(table->strName);
    if (name == own)
        return;
    LogMessage(QStringLiteral("Table %1 of database %2 in the file %3 is written in SQL as %4: the name %5 is another table's.")
                   .arg(QuoteIdentifier(MySqlNameForLog(table->strName)), QuoteIdentifier(MySqlNameForLog(database)), file,
                        QuoteIdentifier(IdentifierForLog(name)),
                        QuoteIdentifier(IdentifierForLog(ScriptSqlTablesOf(database).numbering.Holder(own)))));
}
