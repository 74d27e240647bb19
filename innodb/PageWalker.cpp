// Leaf-page walker: hands the rows of each leaf page to the row sinks, in page order, and reports
// what the page's reading met (innodb/LeafReaders.cpp reads the pages).

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "innodb/InnoDbPlan.h"
#include "innodb/LeafReaders.h"

namespace {

// Rows a preview page gathers before it stops pulling in the following leaf pages.
constexpr qint32 kPreviewRows = 100;

// Reasons kept on the table once, whatever the number of pages or records they hit; the log names
// each place.
const QString kDamagedPages = QStringLiteral("damaged pages were skipped (the log says where)");
const QString kDamagedRecords = QString::fromLatin1(kDamagedRecordsSkipped);

QString Where(const QString& file, quint32 page, int offset)
{
    return QStringLiteral("%1 page %2 offset %3").arg(file).arg(page).arg(offset);
}

QString At(quint32 page, int offset, const QString& what)
{
    return QStringLiteral("page %1 offset %2 (%3)").arg(page).arg(offset).arg(what);
}

// A record that cannot be decoded costs itself: the log names its place and why.
void SkipDamagedRecord(MySqlRepair& engine, TableInformation* table, const QString& file, quint32 page, int offset,
                       const QString& why)
{
    NoteRowsLost(table);
    engine.ReportRepeatedDamage(table, TableOutcome::Damaged, kDamagedRecords, RepeatedDamage::DamagedRecord,
                                file, At(page, offset, why),
                                QStringLiteral("%1: damaged record (%2); skipped.")
                                    .arg(Where(file, page, offset), why));
}

// A record chain that breaks costs the rest of its page.
void ReportBrokenChain(MySqlRepair& engine, TableInformation* table, const QString& file, quint32 page, int offset,
                       int link)
{
    NoteRowsLost(table);
    engine.ReportRepeatedDamage(
        table, TableOutcome::Damaged, kDamagedPages, RepeatedDamage::BrokenRecordChain, file,
        At(page, offset, QStringLiteral("next record at %1").arg(link)),
        QStringLiteral("%1: record chain broken (next record at %2); rest of the page skipped.")
            .arg(Where(file, page, offset))
            .arg(link));
}

bool Previewing()
{
    return theApp.m_nSaveTarget == kSaveNone || !theApp.m_bSaveRequested;
}

} // namespace

int MySqlRepair::WalkInnoDbLeaf(const QString& file, quint32 pageNo, TableInformation* table)
{
    const innodb::LeafSource source{&m_pInnoDbPlan->layout, m_bRedundantFormat != 0, ScriptStatementMaker(table), {}};
    innodb::LeafRead& read = m_pInnoDbPlan->leaf;
    innodb::ReadLeaf(source, file, pageNo, m_hDataFile, &read);
    return HandOnLeafRead(source, file, pageNo, table, read, Previewing());
}

int MySqlRepair::HandOnLeafRead(const innodb::LeafSource& source, const QString& file, quint32 pageNo,
                                TableInformation* table, innodb::LeafRead& read, bool previewing)
{
    switch (read.state) {
    case innodb::LeafRead::State::Unopenable:
        LogUnreadableFile(table, file);
        return 0;
    case innodb::LeafRead::State::NotALeaf:
        NoteRowsLost(table);
        ReportRepeatedDamage(table, TableOutcome::Damaged, kDamagedPages, RepeatedDamage::NotALeaf, file,
                             QStringLiteral("page %1").arg(pageNo),
                             QStringLiteral("%1 page %2: not a leaf page of the table; skipped.")
                                 .arg(file)
                                 .arg(pageNo));
        return 0;
    case innodb::LeafRead::State::Read:
        break;
    }
    if (!read.checksumValid)
        NoteBadChecksum(file, pageNo, table);
    if (previewing)
        m_rowProgress.Start(m_hWndMain, read.recordsClaimed);
    // The page's statements lie one after the other in read: they go to the file a run at a time.
    HoldScriptRows(true);
    struct Release {
        MySqlRepair& engine;
        ~Release() { engine.HoldScriptRows(false); }
    } release{*this};
    int records = 0;
    HandOnLeafEvents(source, file, pageNo, table, read, previewing, &records);
    if (previewing)
        m_rowProgress.End(m_hWndMain);
    return records;
}

bool MySqlRepair::HandOnLeafEvents(const innodb::LeafSource& source, const QString& file, quint32 pageNo,
                                   TableInformation* table, innodb::LeafRead& read, bool previewing, int* records)
{
    using Kind = innodb::LeafEvent::Kind;
    // Statements of a record the walk decodes here lie in a read that the next one reuses.
    const bool lasting = records != nullptr;
    for (const innodb::LeafEvent& e : read.events) {
        if (theApp.m_bStopRequested)
            return false;
        if (records && e.IsRecord()) {
            ++*records;
            if (previewing)
                m_rowProgress.Step();
        }
        switch (e.kind) {
        case Kind::Row:
            HandRowToSinks(table, read.rows[size_t(e.index)].values, false);
            break;
        case Kind::Statement:
            HandStatementToScript(table, QByteArrayView(read.statements).sliced(e.index, e.size), e.notANumber, lasting);
            break;
        case Kind::DeletedRow:
        case Kind::MetadataRecord:
            ++m_nNonRowRecords;
            break;
        case Kind::DamagedRecord:
            SkipDamagedRecord(*this, table, file, pageNo, e.origin, e.text);
            break;
        case Kind::WrongStatus:
            NoteRowsLost(table);
            ReportRepeatedDamage(
                table, TableOutcome::Damaged, kDamagedRecords, RepeatedDamage::WrongStatusRecord, file,
                At(pageNo, e.origin, QStringLiteral("status %1").arg(e.value)),
                QStringLiteral("%1: record of status %2 on a leaf page; skipped.")
                    .arg(Where(file, pageNo, e.origin))
                    .arg(e.value));
            break;
        case Kind::Deferred: {
            // One record at a time, as it was read before the pages were read ahead.
            if ((m_hDataFile.Path() != file || !m_hDataFile.IsOpen()) && !OpenDataFile(file)) {
                SkipDamagedRecord(*this, table, file, pageNo, e.origin, QStringLiteral("the file cannot be opened"));
                break;
            }
            innodb::LeafRead& one = m_pInnoDbPlan->deferred;
            innodb::ReadDeferredRecord(source, read.page, e.origin, m_hDataFile, &one);
            if (!HandOnLeafEvents(source, file, pageNo, table, one, previewing, nullptr))
                return false;
            break;
        }
        case Kind::Unsupported:
            ReportTableDamage(table, TableOutcome::Failed,
                              QStringLiteral("it has instantly added or dropped columns, which cannot be read yet"),
                              QStringLiteral("Table %1 has instantly added or dropped columns, which cannot be read yet; no rows read.")
                                  .arg(MySqlNameForLog(table->strName)));
            StopLeafReaders();
            m_pInnoDbPlan->layout.readable = false;
            m_arrLeafPages.clear();
            return false;
        case Kind::BrokenChain:
            ReportBrokenChain(*this, table, file, pageNo, e.origin, int(e.value));
            break;
        case Kind::BadOffPage:
            NoteBadChecksum(file, quint32(e.value), table);
            break;
        }
    }
    return true;
}

void MySqlRepair::StopLeafReaders()
{
    m_pLeafReaders.reset();
    m_pLeafReadersTable = nullptr;
}

namespace {

// Where entry of m_arrLeafPages lies: for a partitioned table a position in the plan's list of
// partition leaves, else a page of the table's one file.
bool Locate(const innodb::TableLayout& layout, quint64 entry, QString* file, quint32* page)
{
    if (!layout.partitionLeaves.empty()) {
        if (entry >= layout.partitionLeaves.size())
            return false;
        const innodb::PartitionLeaf& leaf = layout.partitionLeaves[size_t(entry)];
        *file = layout.files[leaf.file];
        *page = leaf.page;
        return true;
    }
    if (layout.files.isEmpty())
        return false;
    *file = layout.files.first();
    *page = quint32(entry);
    return true;
}

// A save reads a table's leaves one after the other: threads read the pages that follow ahead of
// the one being written. Returns the records of entry's page, or -1 when it is not read so (a
// preview, a machine of one core, the last page of a table).
int WalkLeafReadAhead(MySqlRepair& engine, quint64 entry, TableInformation* table)
{
    const auto plan = engine.m_pInnoDbPlan;
    const QList<quint64>& leaves = engine.m_arrLeafPages;
    const bool following = engine.m_pLeafReaders && engine.m_pLeafReadersTable == table
        && engine.m_pLeafReaders->Source().layout == &plan->layout
        && engine.m_nLeafReadersNext < engine.m_pLeafReaders->Size()
        && leaves.value(engine.m_nLeafReadersFirst + qsizetype(engine.m_nLeafReadersNext)) == entry;
    if (!following) {
        engine.StopLeafReaders();
        const int threads = innodb::LeafReaders::ThreadsWorthStarting();
        const qsizetype first = leaves.indexOf(entry);
        if (threads == 0 || first < 0 || first + 1 >= leaves.size())
            return -1;
        std::vector<innodb::LeafReaders::Spot> spots;
        for (qsizetype i = first; i < leaves.size(); ++i) {
            innodb::LeafReaders::Spot spot;
            if (!Locate(plan->layout, leaves[i], &spot.file, &spot.page))
                break;
            spots.push_back(std::move(spot));
        }
        if (spots.size() < 2)
            return -1;
        innodb::LeafSource source{&plan->layout, engine.m_bRedundantFormat != 0, engine.ScriptStatementMaker(table), plan};
        engine.m_pLeafReaders = std::make_shared<innodb::LeafReaders>(std::move(source), std::move(spots), threads);
        engine.m_pLeafReadersTable = table;
        engine.m_nLeafReadersFirst = first;
        engine.m_nLeafReadersNext = 0;
    }
    const std::shared_ptr<innodb::LeafReaders> readers = engine.m_pLeafReaders;
    const size_t spot = engine.m_nLeafReadersNext++;
    std::unique_ptr<innodb::LeafRead> read = readers->Take(spot);
    QString file;
    quint32 page = 0;
    Locate(plan->layout, entry, &file, &page);
    const int records = engine.HandOnLeafRead(readers->Source(), file, page, table, *read, false);
    readers->Recycle(std::move(read));
    if (engine.m_pLeafReaders == readers && (engine.m_nLeafReadersNext >= readers->Size() || theApp.m_bStopRequested))
        engine.StopLeafReaders();
    return records;
}

} // namespace

// Walks the leaf page of one entry of m_arrLeafPages (for a partitioned table a position in the
// plan's list of partition leaves) and, for a preview, the following ones until the page is full.
static void WalkPages(MySqlRepair& engine, quint32 entry, TableInformation* table)
{
    const FilesRead reading(table);
    theApp.m_arrRowValues.clear();
    if (!engine.m_pInnoDbPlan || !engine.m_pInnoDbPlan->layout.readable)
        return;
    if (Previewing())
        engine.StopLeafReaders();
    const std::shared_ptr<MySqlRepair::InnoDbPlan> plan = engine.m_pInnoDbPlan;
    int pulledIn = 0;
    quint64 value = entry;
    for (;;) {
        QString file;
        quint32 page = 0;
        if (!Locate(plan->layout, value, &file, &page))
            break;
        int records = Previewing() ? -1 : WalkLeafReadAhead(engine, value, table);
        if (records < 0)
            records = engine.WalkInnoDbLeaf(file, page, table);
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
    // A preview's reading ends with its page, a save's with the table's last leaf (or where its
    // caller stops it, which says so).
    if (Previewing() || (!engine.m_arrLeafPages.isEmpty() && value == engine.m_arrLeafPages.last()))
        engine.FlushTableDamage();
}

void MySqlRepair::ReadInnoDbPage(quint32 page, TableInformation* table) { WalkPages(*this, page, table); }

void MySqlRepair::ReadInnoDbPageFiles(quint32 page, TableInformation* table) { WalkPages(*this, page, table); }
