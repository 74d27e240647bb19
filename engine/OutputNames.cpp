// The names of the folders and files a save writes. Each database gets a folder of its own under
// the destination and each table files of their own in it, named after the data folder's names
// made safe for a file name. Names that differ only where a file name cannot hold them (a
// backslash, a line break, a control character), or only in case, would meet there and one would
// overwrite the other: the later ones are numbered, and the log names each numbered one.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "platform/Paths.h"

QString MySqlRepair::TakeDistinctName(QSet<QString>* taken, const QString& name, const std::function<QString(const QString&)>& form)
{
    // Compared without regard to case, so that the output also stays whole when it is copied to
    // a file system that ignores case.
    for (int n = 1;; ++n) {
        const QString numbered = n == 1 ? name : name + QLatin1Char('_') + QString::number(n);
        const QString candidate = form ? form(numbered) : numbered;
        if (!taken->contains(candidate.toLower())) {
            taken->insert(candidate.toLower());
            return candidate;
        }
    }
}

MySqlRepair::OutputNames& MySqlRepair::OutputNamesOfSave()
{
    // Every save writes into a new folder of its own: the names taken belong to that folder.
    if (m_outputNames.destination != theApp.m_strDestFolder) {
        m_outputNames = OutputNames();
        m_outputNames.destination = theApp.m_strDestFolder;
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
    const QString folder = TakeDistinctName(&names.takenFolders, plain);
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
    const QString stem = TakeDistinctName(&names.takenTables[OutputFolderName(database)], plain);
    names.tables.insert(table, stem);
    if (stem != plain)
        LogMessage(QStringLiteral("Table %1 of database %2 is saved in files named %3: the name %4 is another table's.")
                       .arg(QuoteIdentifier(MySqlNameForLog(table->strName)), QuoteIdentifier(MySqlNameForLog(database)), stem, plain));
    return stem;
}
