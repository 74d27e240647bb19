// Leaf-page record walker: follows the record chain of a leaf page (COMPACT/DYNAMIC or REDUNDANT)
// from the infimum to the supremum and hands every record to the row sinks.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "innodb/InnoDbPlan.h"
#include "innodb/RecordDecoder.h"
#include "innodb/RedundantRecord.h"
#include "engine/SysDictPage.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <bitset>

namespace {

// Rows a preview page gathers before it stops pulling in the following leaf pages.
constexpr qint32 kPreviewRows = 100;

// Reasons kept on the table once, whatever the number of pages or records they hit; the log names
// each place.
const QString kDamagedPages = QStringLiteral("damaged pages were skipped (the log names each)");
const QString kDamagedRecords = QString::fromLatin1(kDamagedRecordsSkipped);

QString Where(const QString& file, quint32 page, int offset)
{
    return QStringLiteral("%1 page %2 offset %3").arg(file).arg(page).arg(offset);
}

// A record that cannot be decoded costs itself: the log names its place and why.
void SkipDamagedRecord(MySqlRepair& engine, TableInformation* table, const QString& where, const QString& why)
{
    engine.ReportTableDamage(table, TableOutcome::Damaged, kDamagedRecords,
                             QStringLiteral("%1: damaged record (%2); skipped.").arg(where, why));
}

// The fetch of off-page values of the rows of file: their pages are checksummed like the leaves.
innodb::ExternalFetch OffPageFetch(MySqlRepair& engine, const QString& file, TableInformation* table)
{
    return innodb::FetchFrom(engine.m_hDataFile, [&engine, file, table](quint32 page) { engine.NoteBadChecksum(file, page, table); });
}

// A record chain that breaks costs the rest of its page.
void ReportBrokenChain(MySqlRepair& engine, TableInformation* table, const QString& where, int link)
{
    engine.ReportTableDamage(table, TableOutcome::Damaged, kDamagedPages,
                             QStringLiteral("%1: record chain broken (next record at %2); rest of the page skipped.").arg(where).arg(link));
}

// The records of a REDUNDANT leaf page whose record heap ends at heapTop; returns how many were
// visited.
int WalkRedundantRecords(MySqlRepair& engine, const QString& file, quint32 pageNo, const QByteArray& bytes, int heapTop,
                         TableInformation* table, bool previewing)
{
    const innodb::TableLayout& layout = engine.m_pInnoDbPlan->layout;
    const innodb::ExternalFetch fetch = OffPageFetch(engine, file, table);
    const quint8* page = reinterpret_cast<const quint8*>(bytes.constData());
    innodb::DecodedRecord& record = engine.m_pInnoDbPlan->record;
    int records = 0;
    int brokenAfter = -1;
    int brokenLink = 0;
    const QList<int> origins = sysdict::RedundantRecordOrigins(page, &brokenAfter, &brokenLink);
    for (qsizetype i = 0; i < origins.size(); ++i) {
        const int origin = origins[i];
        if (theApp.m_bStopRequested)
            return records;
        if (origin >= heapTop) {
            brokenAfter = i > 0 ? origins[i - 1] : PAGE_INFIMUM_REDUNDANT_NEXT + sysdict::REC_NEXT;
            brokenLink = origin;
            break;
        }
        ++records;
        if (previewing)
            engine.m_rowProgress.Step();
        if (page[origin - sysdict::REC_OLD_INFO_BITS] & innodb::REC_INFO_MIN_REC_FLAG) {
            ++engine.m_nNonRowRecords;
            continue;  // MariaDB's instant ALTER metadata: defaults, not a row
        }
        if (!innodb::DecodeRedundantRecord(bytes, origin, layout, fetch, &record)) {
            SkipDamagedRecord(engine, table, Where(file, pageNo, origin), record.error);
            continue;
        }
        engine.HandRowToSinks(table, record.values, record.deleteMarked);
    }
    if (brokenAfter >= 0)
        ReportBrokenChain(engine, table, Where(file, pageNo, brokenAfter), brokenLink);
    return records;
}

} // namespace

int MySqlRepair::WalkInnoDbLeaf(const QString& file, quint32 pageNo, TableInformation* table)
{
    innodb::TableLayout& layout = m_pInnoDbPlan->layout;
    if (m_hDataFile.Path() != file || !m_hDataFile.IsOpen()) {
        if (!OpenDataFile(file)) {
            LogUnreadableFile(table, file);
            return 0;
        }
    }
    const QByteArray bytes = m_hDataFile.ReadAt(qint64(pageNo) * kInnoDbPageSize, kInnoDbPageSize);
    const quint8* page = reinterpret_cast<const quint8*>(bytes.constData());
    if (platform::ReadBE32(page + FIL_PAGE_OFFSET) != pageNo
        || (platform::ReadBE16(page + innodb::FIL_PAGE_TYPE) != innodb::FIL_PAGE_INDEX
            && platform::ReadBE16(page + innodb::FIL_PAGE_TYPE) != innodb::FIL_PAGE_TYPE_INSTANT)
        || platform::ReadBE16(page + PAGE_LEVEL) != 0
        || ((platform::ReadBE16(page + innodb::PAGE_N_HEAP) & 0x8000) == 0) != (m_bRedundantFormat != 0)) {
        ReportTableDamage(table, TableOutcome::Damaged, kDamagedPages,
                          QStringLiteral("%1 page %2: not a leaf page of the table; skipped.").arg(file).arg(pageNo));
        return 0;
    }
    CheckPageChecksum(file, pageNo, bytes, table);
    // The record heap ends where the page directory begins: a damaged header that claims more
    // would let the walk take free space and directory slots for records.
    const int directory = kInnoDbPageSize - innodb::FIL_PAGE_DATA_END
                          - innodb::PAGE_DIR_SLOT_SIZE * platform::ReadBE16(page + innodb::PAGE_N_DIR_SLOTS);
    const int heapTop = std::min<int>(platform::ReadBE16(page + PAGE_HEAP_TOP), directory);
    const bool previewing = theApp.m_nSaveTarget == kSaveNone || !theApp.m_bSaveRequested;
    if (previewing)
        m_rowProgress.Start(m_hWndMain, platform::ReadBE16(page + PAGE_N_RECS));
    if (m_bRedundantFormat) {
        const int records = WalkRedundantRecords(*this, file, pageNo, bytes, heapTop, table, previewing);
        if (previewing)
            m_rowProgress.End(m_hWndMain);
        return records;
    }

    const innodb::ExternalFetch fetch = OffPageFetch(*this, file, table);
    std::bitset<kInnoDbPageSize> visited;
    int records = 0;
    int origin = innodb::PAGE_NEW_INFIMUM;
    innodb::DecodedRecord& record = m_pInnoDbPlan->record;
    while (!theApp.m_bStopRequested) {
        const int next = (origin + platform::ReadBE16(page + origin - innodb::REC_NEXT)) & 0x3FFF;
        if (next == innodb::PAGE_NEW_SUPREMUM)
            break;
        if (next < innodb::PAGE_NEW_SUPREMUM_END || next >= heapTop || visited.test(size_t(next))) {
            ReportBrokenChain(*this, table, Where(file, pageNo, origin), next);
            break;
        }
        visited.set(size_t(next));
        origin = next;
        ++records;
        if (previewing)
            m_rowProgress.Step();
        const quint8 info = page[origin - innodb::REC_NEW_INFO_BITS];
        const int status = page[origin - innodb::REC_NEW_STATUS] & 7;
        // A leaf holds rows only (and, in a table altered instantly, MariaDB's records of the
        // later shape): a node pointer, an infimum or a supremum here is damage.
        const bool rowStatus = status == innodb::REC_STATUS_ORDINARY || status == innodb::REC_STATUS_INSTANT;
        if (!rowStatus || (status == innodb::REC_STATUS_INSTANT && layout.versions.active)) {
            ReportTableDamage(table, TableOutcome::Damaged, kDamagedRecords,
                              QStringLiteral("%1: record of status %2 on a leaf page; skipped.").arg(Where(file, pageNo, origin)).arg(status));
            continue;
        }
        if (layout.versions.active || layout.instant.active) {
            if (layout.instant.active && (info & innodb::REC_INFO_MIN_REC_FLAG)) {
                ++m_nNonRowRecords;
                continue;  // the metadata record: defaults, not a row
            }
            const bool decoded = layout.versions.active ? innodb::DecodeVersionedRecord(bytes, origin, layout, fetch, &record)
                                                        : innodb::DecodeInstantRecord(bytes, origin, layout, fetch, &record);
            if (!decoded) {
                SkipDamagedRecord(*this, table, Where(file, pageNo, origin), record.error);
                continue;
            }
            HandRowToSinks(table, record.values, record.deleteMarked);
            continue;
        }
        if (info & innodb::REC_INFO_MIN_REC_FLAG || status == innodb::REC_STATUS_INSTANT) {
            // MariaDB's instant ALTER metadata: rows of different shapes follow, which this reader
            // does not decode yet; reading them with today's shape would give wrong values.
            ReportTableDamage(table, TableOutcome::Failed,
                              QStringLiteral("it has instantly added or dropped columns, which cannot be read yet"),
                              QStringLiteral("Table %1 has instantly added or dropped columns, which cannot be read yet; no rows read.")
                                  .arg(DecodeMySqlFileName(table->strName)));
            layout.readable = false;
            m_arrLeafPages.clear();
            break;
        }
        if (!innodb::DecodeCompactRecord(bytes, origin, layout, fetch, &record)) {
            SkipDamagedRecord(*this, table, Where(file, pageNo, origin), record.error);
            continue;
        }
        HandRowToSinks(table, record.values, record.deleteMarked);
    }
    if (previewing)
        m_rowProgress.End(m_hWndMain);
    return records;
}

// Walks the leaf page of one entry of m_arrLeafPages (for a partitioned table a position in the
// plan's list of partition leaves) and, for a preview, the following ones until the page is full.
static void WalkPages(MySqlRepair& engine, quint32 entry, TableInformation* table)
{
    theApp.m_arrRowValues.clear();
    if (!engine.m_pInnoDbPlan || !engine.m_pInnoDbPlan->layout.readable)
        return;
    const innodb::TableLayout& layout = engine.m_pInnoDbPlan->layout;
    auto locate = [&](quint64 value, QString* file, quint32* page) {
        if (!layout.partitionLeaves.empty()) {
            if (value >= layout.partitionLeaves.size())
                return false;
            const innodb::PartitionLeaf& leaf = layout.partitionLeaves[size_t(value)];
            *file = layout.files[leaf.file];
            *page = leaf.page;
            return true;
        }
        if (layout.files.isEmpty())
            return false;
        *file = layout.files.first();
        *page = quint32(value);
        return true;
    };
    int pulledIn = 0;
    quint64 value = entry;
    for (;;) {
        QString file;
        quint32 page = 0;
        if (!locate(value, &file, &page))
            break;
        const int records = engine.WalkInnoDbLeaf(file, page, table);
        theApp.m_nPageCount = int(engine.m_arrLeafPages.size());
        theApp.m_nPreviewRowsRead += records;
        if (theApp.m_bSaveRequested || theApp.m_nPreviewRowsRead >= kPreviewRows || theApp.m_bStopRequested)
            break;
        const int t = theApp.m_nPageIndex + theApp.m_bPageSplit + 1;
        if (t >= theApp.m_nPageCount)
            break;
        ++theApp.m_bPageSplit;
        ++pulledIn;
        value = engine.m_arrLeafPages[t];
    }
    // Each walk of the preview page (the first and every one pulled in) records the split, as
    // the Previous and Next commands expect.
    for (int i = 0; i <= pulledIn; ++i)
        if (theApp.m_bPageSplit != 0)
            theApp.m_arrPageParts.append(theApp.m_bPageSplit);
    theApp.m_nPreviewRowsRead = 0;
}

void MySqlRepair::ReadInnoDbPage(quint32 page, TableInformation* table) { WalkPages(*this, page, table); }

void MySqlRepair::ReadInnoDbPageFiles(quint32 page, TableInformation* table) { WalkPages(*this, page, table); }
