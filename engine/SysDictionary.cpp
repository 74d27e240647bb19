// Clustered-index roots of the InnoDB tables of a .frm folder, from the system dictionary in
// ibdata1: the table's id from SYS_TABLES, the root of its clustered index from SYS_INDEXES.

#include "engine/MySqlRepair.h"
#include "engine/SysDictPage.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <optional>

namespace {

// The clustered index of a file-per-table tablespace is the first index created in it, and its
// root is the first page after the file header, insert buffer bitmap and inode pages.
constexpr quint64 kFilePerTableClusteredRoot = 3;

// Closes the engine's data file when a lookup ends, however it ends.
class DataFileCloser {
  public:
    explicit DataFileCloser(MySqlRepair& repair) : m_repair(repair) {}
    ~DataFileCloser() { m_repair.CloseDataFile(); }
    DataFileCloser(const DataFileCloser&) = delete;
    DataFileCloser& operator=(const DataFileCloser&) = delete;

  private:
    MySqlRepair& m_repair;
};

} // namespace

quint64 MySqlRepair::FindClusteredIndexRoot(TableInformation* table)
{
    if (!table)
        return 0;
    QString database = table->strDatabase;
    if (database.isEmpty() && m_pCurrentDatabase)
        database = m_pCurrentDatabase->strName;
    const QString name = database + QLatin1Char('/') + table->strName;
    quint64 root = FindTableInSysTables(name);
    // The tablespace the dictionary gives the table: not 0 means a file of its own, which must not
    // be looked for in ibdata1 when it is missing.
    if (root != 0) {
        auto id = m_mapSysTableIds.constFind(name);
        if (id == m_mapSysTableIds.constEnd())
            id = m_mapSysTableIdsNoCase.constFind(name.toLower());
        if (id != m_mapSysTableIds.constEnd() && id != m_mapSysTableIdsNoCase.constEnd())
            table->nSpaceId = m_mapClusteredSpaces.value(*id, 0);
    }
    const bool ownFiles =
        !table->arrDataFiles.isEmpty() || table->strDataFile.endsWith(QLatin1String(".ibd"), Qt::CaseInsensitive);
    if (root == 0 && ownFiles)
        root = kFilePerTableClusteredRoot;
    table->nRootPage = root;
    return root;
}

QString MySqlRepair::SystemTablespacePath() const
{
    return theApp.m_bFolderMode ? theApp.m_strIbdataPath : m_strIbdataPath;
}

quint32 MySqlRepair::FindTableInSysTables(const QString& name)
{
    m_dwBytesRead = 0;
    if (theApp.m_bStopRequested)
        return 0;
    const QString configured = SystemTablespacePath();
    const QFileInfo info(configured);
    const QString path = configured.isEmpty() ? QString() : platform::ResolveNoCase(info.path(), info.fileName());
    if (path.isEmpty() || !OpenDataFile(path)) {
        LogIbdataMissing();
        return 0;
    }
    DataFileCloser closer(*this);

    quint32 root = 0;
    if (LoadSysDictionary()) {
        std::optional<quint64> id;
        if (const auto exact = m_mapSysTableIds.constFind(name); exact != m_mapSysTableIds.constEnd())
            id = *exact;
        else if (const auto folded = m_mapSysTableIdsNoCase.constFind(name.toLower());
                 folded != m_mapSysTableIdsNoCase.constEnd())
            id = *folded;
        if (id)
            root = m_mapClusteredRoots.value(*id, 0);
    }
    if (!m_bSysForeignRead)
        ReadSysForeign();
    return root;
}

void MySqlRepair::LogIbdataMissing()
{
    if (m_bIbdataMissingLogged)
        return;
    m_bIbdataMissingLogged = 1;
    const QString configured = SystemTablespacePath();
    QString why = configured.isEmpty() ? QString() : platform::WhyUnreadable(configured);
    if (why.isEmpty() || why == QLatin1String("it does not exist"))
        why = QStringLiteral("it is not in the data folder");
    LogMessage(QStringLiteral("%1 cannot be read (%2): foreign keys and tables stored in ibdata1 are not available; "
                              "every other table is read from its own files.")
                   .arg(configured.isEmpty() ? QStringLiteral("ibdata1") : configured, why));
}

bool MySqlRepair::LoadSysDictionary()
{
    if (!m_arrSysTablesPages.isEmpty())
        return true;
    m_arrDictPages.clear();
    m_mapSysTableIds.clear();
    m_mapSysTableIdsNoCase.clear();
    m_mapClusteredRoots.clear();

    quint32 tablesRoot = sysdict::kDefaultSysTablesRoot;
    quint32 indexesRoot = sysdict::kDefaultSysIndexesRoot;
    const QByteArray header =
        m_hDataFile.ReadAt(qint64(sysdict::FSP_DICT_HDR_PAGE_NO) * kInnoDbPageSize, kInnoDbPageSize);
    const auto* bytes = reinterpret_cast<const quint8*>(header.constData());
    if (header.size() == kInnoDbPageSize &&
        platform::ReadBE32(bytes + FIL_PAGE_OFFSET) == sysdict::FSP_DICT_HDR_PAGE_NO) {
        tablesRoot = platform::ReadBE32(bytes + sysdict::DICT_HDR_TABLES);
        indexesRoot = platform::ReadBE32(bytes + sysdict::DICT_HDR_INDEXES);
    }

    const std::atomic<int>& stop = theApp.m_bStopRequested;
    const auto step = [this] { platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0); };
    const auto badChecksum = DictionaryChecksumReporter();
    QList<quint64> tablesLeaves = sysdict::CollectLeafPages(m_hDataFile, tablesRoot, stop, step, badChecksum);
    QList<quint64> indexesLeaves = sysdict::CollectLeafPages(m_hDataFile, indexesRoot, stop, step, badChecksum);
    if (tablesLeaves.isEmpty() || indexesLeaves.isEmpty())
        return false;

    // SYS_TABLES: NAME, DB_TRX_ID, DB_ROLL_PTR, ID, N_COLS, TYPE, MIX_ID, MIX_LEN, CLUSTER_NAME, SPACE.
    bool complete = sysdict::ForEachLeafRecord(m_hDataFile, tablesLeaves, stop, [this](const sysdict::DictRecord& r) {
        quint64 id = 0;
        if (r.FieldCount() < 4 || r.Field(0).isNull || !r.Unsigned(3, 8, &id))
            return true;
        const QString name = sysdict::DictText(r.Bytes(0));
        if (!m_mapSysTableIds.contains(name))
            m_mapSysTableIds.insert(name, id);
        const QString folded = name.toLower();
        if (!m_mapSysTableIdsNoCase.contains(folded))
            m_mapSysTableIdsNoCase.insert(folded, id);
        return true;
    }, badChecksum);
    // SYS_INDEXES: TABLE_ID, ID, DB_TRX_ID, DB_ROLL_PTR, NAME, N_FIELDS, TYPE, SPACE, PAGE_NO and,
    // in records written since MySQL 5.7 and MariaDB 10.2, MERGE_THRESHOLD.
    complete =
        complete && sysdict::ForEachLeafRecord(m_hDataFile, indexesLeaves, stop, [this](const sysdict::DictRecord& r) {
            quint64 tableId = 0, type = 0, pageNo = 0, space = 0;
            if (r.FieldCount() < 9 || !r.Unsigned(0, 8, &tableId) || !r.Unsigned(6, 4, &type) ||
                !r.Unsigned(8, 4, &pageNo))
                return true;
            // FIL_NULL marks an index whose tree is gone (a discarded tablespace): no root to offer.
            if ((type & sysdict::DICT_CLUSTERED) && pageNo != FIL_NULL && !m_mapClusteredRoots.contains(tableId)) {
                m_mapClusteredRoots.insert(tableId, quint32(pageNo));
                if (r.Unsigned(7, 4, &space))
                    m_mapClusteredSpaces.insert(tableId, quint32(space));
            }
            return true;
        }, badChecksum);
    if (!complete) {
        m_mapSysTableIds.clear();
        m_mapSysTableIdsNoCase.clear();
        m_mapClusteredRoots.clear();
        m_mapClusteredSpaces.clear();
        return false;
    }
    m_arrSysTablesPages = tablesLeaves;
    m_arrDictPages = indexesLeaves;
    return true;
}
