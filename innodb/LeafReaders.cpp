#include "innodb/LeafReaders.h"

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "engine/SysDictPage.h"
#include "innodb/RedundantRecord.h"
#include "values/ExternalValue.h"
#include "platform/ByteOrder.h"
#include "platform/DataFile.h"
#include "platform/PageChecksum.h"

#include <algorithm>
#include <atomic>
#include <bitset>

namespace innodb {

namespace {

// Reads kept ahead of the writer: enough that no reader waits while the writer works through a
// page, few enough that a table of large rows (a page of off-page texts makes megabytes of
// statements) stays within a few tens of megabytes.
constexpr size_t kReadsAheadPerThread = 2;
constexpr qint64 kBytesAhead = 24 * 1024 * 1024;
// Readers besides the writer's own thread: past four, the writer is what bounds a save.
constexpr int kMostReaders = 4;

// A read stops decoding rows once it holds this much: the records after it are left to the taker,
// so that a page of large rows costs no more memory than one row at a time did.
constexpr qint64 kMostBytesHeld = 8 * 1024 * 1024;
// An off-page value longer than this is read by the taker alone, one value at a time.
constexpr quint64 kLargeValue = 4 * 1024 * 1024;

LeafEvent& Add(LeafRead* out, LeafEvent::Kind kind, int origin = 0, qint64 value = 0)
{
    LeafEvent& e = out->events.emplace_back();
    e.kind = kind;
    e.origin = origin;
    e.value = value;
    return e;
}

qint64 ValueBytes(const QList<RowValue>& values)
{
    qint64 bytes = 0;
    for (const RowValue& v : values)
        bytes += v.bytes.size() + (v.Utf8() ? v.Utf8()->size() : 2 * v.Text().size());
    return bytes;
}

DecodedRecord& NextRowSlot(LeafRead* out)
{
    if (size_t(out->rowCount) == out->rows.size())
        out->rows.emplace_back();
    return out->rows[size_t(out->rowCount)];
}

// A decoded record goes on as its statement when the source makes statements and the row lets it,
// else as its values (the slot is then kept).
void AddDecodedRow(const LeafSource& source, DecodedRecord& record, LeafRead* out)
{
    if (record.deleteMarked) {
        Add(out, LeafEvent::Kind::DeletedRow);
        return;
    }
    if (source.makeStatement) {
        const qsizetype at = out->statements.size();
        qsizetype notANumber = -1;
        if (source.makeStatement(record.values, out->statements, &notANumber)) {
            LeafEvent& e = Add(out, LeafEvent::Kind::Statement);
            e.index = at;
            e.size = out->statements.size() - at;
            e.notANumber = notANumber;
            out->heldBytes += e.size;
            return;
        }
        out->statements.resize(at);
    }
    Add(out, LeafEvent::Kind::Row).index = out->rowCount++;
    out->heldBytes += ValueBytes(record.values);
}

bool DecodeAt(const LeafSource& source, const QByteArray& page, int origin, const ExternalFetch& fetch,
              DecodedRecord* record)
{
    const TableLayout& layout = *source.layout;
    if (source.redundant)
        return DecodeRedundantRecord(page, origin, layout, fetch, record);
    if (layout.versions.active)
        return DecodeVersionedRecord(page, origin, layout, fetch, record);
    if (layout.instant.active)
        return DecodeInstantRecord(page, origin, layout, fetch, record);
    return DecodeCompactRecord(page, origin, layout, fetch, record);
}

// The fetch of a read: a page of an off-page value that fails its checksum is written down. With
// deferred, a large value is not read: *deferred is set and the record's decoding fails.
ExternalFetch MakeFetch(platform::DataFile& data, LeafRead* out, bool* deferred)
{
    ExternalFetch read = FetchFrom(data, [out](quint32 badPage) { Add(out, LeafEvent::Kind::BadOffPage, 0, badPage); });
    if (!deferred)
        return read;
    return [read = std::move(read), deferred](const quint8* reference, QString* error) {
        if (values::ExternalReference::DecodeFrom(reference).length > kLargeValue) {
            *deferred = true;
            *error = QStringLiteral("left to the writer");
            return QByteArray();
        }
        return read(reference, error);
    };
}

// Decodes the record at origin into out, or leaves it Deferred (deferred: the read may do so).
void ReadRecord(const LeafSource& source, const QByteArray& page, int origin, const ExternalFetch& fetch, bool* deferred,
                LeafRead* out)
{
    if (deferred && out->heldBytes >= kMostBytesHeld) {
        Add(out, LeafEvent::Kind::Deferred, origin);
        return;
    }
    const size_t eventsBefore = out->events.size();
    if (deferred)
        *deferred = false;
    DecodedRecord& record = NextRowSlot(out);
    if (!DecodeAt(source, page, origin, fetch, &record)) {
        if (deferred && *deferred) {
            out->events.resize(eventsBefore);  // the taker reads the record again, pages and all
            Add(out, LeafEvent::Kind::Deferred, origin);
            return;
        }
        Add(out, LeafEvent::Kind::DamagedRecord, origin).text = record.error;
        return;
    }
    AddDecodedRow(source, record, out);
}

void ReadRedundantRecords(const LeafSource& source, const QByteArray& bytes, int heapTop, const ExternalFetch& fetch,
                          bool* deferred, LeafRead* out)
{
    const quint8* page = reinterpret_cast<const quint8*>(bytes.constData());
    int brokenAfter = -1;
    int brokenLink = 0;
    const QList<int> origins = sysdict::RedundantRecordOrigins(page, &brokenAfter, &brokenLink);
    for (qsizetype i = 0; i < origins.size(); ++i) {
        const int origin = origins[i];
        if (theApp.m_bStopRequested)
            return;
        if (origin >= heapTop) {
            brokenAfter = i > 0 ? origins[i - 1] : PAGE_INFIMUM_REDUNDANT_NEXT + sysdict::REC_NEXT;
            brokenLink = origin;
            break;
        }
        if (page[origin - sysdict::REC_OLD_INFO_BITS] & REC_INFO_MIN_REC_FLAG) {
            Add(out, LeafEvent::Kind::MetadataRecord);  // MariaDB's instant ALTER metadata: defaults, not a row
            continue;
        }
        ReadRecord(source, bytes, origin, fetch, deferred, out);
    }
    if (brokenAfter >= 0)
        Add(out, LeafEvent::Kind::BrokenChain, brokenAfter, brokenLink);
}

void ReadCompactRecords(const LeafSource& source, const QByteArray& bytes, int heapTop, const ExternalFetch& fetch,
                        bool* deferred, LeafRead* out)
{
    const TableLayout& layout = *source.layout;
    const quint8* page = reinterpret_cast<const quint8*>(bytes.constData());
    std::bitset<kInnoDbPageSize> visited;
    int origin = PAGE_NEW_INFIMUM;
    while (!theApp.m_bStopRequested) {
        const int next = (origin + platform::ReadBE16(page + origin - REC_NEXT)) & 0x3FFF;
        if (next == PAGE_NEW_SUPREMUM)
            break;
        if (next < PAGE_NEW_SUPREMUM_END || next >= heapTop || visited.test(size_t(next))) {
            Add(out, LeafEvent::Kind::BrokenChain, origin, next);
            break;
        }
        visited.set(size_t(next));
        origin = next;
        const quint8 info = page[origin - REC_NEW_INFO_BITS];
        const int status = page[origin - REC_NEW_STATUS] & 7;
        // A leaf holds rows only (and, in a table altered instantly, MariaDB's records of the
        // later shape): a node pointer, an infimum or a supremum here is damage.
        const bool rowStatus = status == REC_STATUS_ORDINARY || status == REC_STATUS_INSTANT;
        if (!rowStatus || (status == REC_STATUS_INSTANT && layout.versions.active)) {
            Add(out, LeafEvent::Kind::WrongStatus, origin, status);
            continue;
        }
        const bool reshaped = layout.versions.active || layout.instant.active;
        if (reshaped && layout.instant.active && (info & REC_INFO_MIN_REC_FLAG)) {
            Add(out, LeafEvent::Kind::MetadataRecord);  // the metadata record: defaults, not a row
            continue;
        }
        if (!reshaped && (info & REC_INFO_MIN_REC_FLAG || status == REC_STATUS_INSTANT)) {
            // MariaDB's instant ALTER metadata: rows of different shapes follow, which this reader
            // does not decode yet; reading them with today's shape would give wrong values.
            Add(out, LeafEvent::Kind::Unsupported, origin);
            break;
        }
        ReadRecord(source, bytes, origin, fetch, deferred, out);
    }
}

} // namespace

void LeafRead::Clear()
{
    state = State::Read;
    checksumValid = true;
    recordsClaimed = 0;
    page.clear();
    events.clear();
    rowCount = 0;
    statements.resize(0);  // keeps the room of the pages before
    heldBytes = 0;
}

void ReadLeaf(const LeafSource& source, const QString& file, quint32 pageNo, platform::DataFile& data, LeafRead* out)
{
    out->Clear();
    if ((data.Path() != file || !data.IsOpen()) && !data.Open(file)) {
        out->state = LeafRead::State::Unopenable;
        return;
    }
    out->page = data.ReadAt(qint64(pageNo) * kInnoDbPageSize, kInnoDbPageSize);
    const QByteArray& bytes = out->page;
    const quint8* page = reinterpret_cast<const quint8*>(bytes.constData());
    if (platform::ReadBE32(page + FIL_PAGE_OFFSET) != pageNo
        || (platform::ReadBE16(page + FIL_PAGE_TYPE) != FIL_PAGE_INDEX
            && platform::ReadBE16(page + FIL_PAGE_TYPE) != FIL_PAGE_TYPE_INSTANT)
        || platform::ReadBE16(page + PAGE_LEVEL) != 0
        || ((platform::ReadBE16(page + PAGE_N_HEAP) & 0x8000) == 0) != source.redundant) {
        out->state = LeafRead::State::NotALeaf;
        return;
    }
    out->checksumValid = platform::PageChecksumValid(page, bytes.size());
    out->recordsClaimed = platform::ReadBE16(page + PAGE_N_RECS);
    // The record heap ends where the page directory begins: a damaged header that claims more
    // would let the walk take free space and directory slots for records.
    const int directory =
        kInnoDbPageSize - FIL_PAGE_DATA_END - PAGE_DIR_SLOT_SIZE * platform::ReadBE16(page + PAGE_N_DIR_SLOTS);
    const int heapTop = std::min<int>(platform::ReadBE16(page + PAGE_HEAP_TOP), directory);
    bool deferred = false;
    const ExternalFetch fetch = MakeFetch(data, out, &deferred);
    if (source.redundant)
        ReadRedundantRecords(source, bytes, heapTop, fetch, &deferred, out);
    else
        ReadCompactRecords(source, bytes, heapTop, fetch, &deferred, out);
}

void ReadDeferredRecord(const LeafSource& source, const QByteArray& page, int origin, platform::DataFile& data,
                        LeafRead* out)
{
    out->Clear();
    ReadRecord(source, page, origin, MakeFetch(data, out, nullptr), nullptr, out);
}

namespace {
std::atomic<int> s_threadsSet{-1};
}


int LeafReaders::ThreadsWorthStarting()
{
    if (s_threadsSet >= 0)
        return s_threadsSet;
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 0, kMostReaders);
}

void LeafReaders::SetThreads(int threads)
{
    s_threadsSet = threads;
}

LeafReaders::LeafReaders(LeafSource source, std::vector<Spot> spots, int threads)
    : m_source(std::move(source)), m_spots(std::move(spots))
{
    m_threadCount = size_t(std::clamp<int>(threads, 1, int(std::max<size_t>(m_spots.size(), 1))));
    for (size_t i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this] { Run(); });
}

LeafReaders::~LeafReaders()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void LeafReaders::Run()
{
    platform::DataFile data;
    const size_t ahead = kReadsAheadPerThread * m_threadCount;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The read the writer waits for always goes; the others while little waits untaken.
        m_changed.wait(lock, [&] {
            return m_stopping || m_nextToRead >= m_spots.size() || m_nextToRead == m_nextToTake
                || (m_nextToRead < m_nextToTake + ahead && m_bytesWaiting < kBytesAhead);
        });
        if (m_stopping || m_nextToRead >= m_spots.size())
            return;
        const size_t i = m_nextToRead++;
        std::unique_ptr<LeafRead> read;
        if (!m_spare.empty()) {
            read = std::move(m_spare.back());
            m_spare.pop_back();
        } else {
            read = std::make_unique<LeafRead>();
        }
        lock.unlock();
        ReadLeaf(m_source, m_spots[i].file, m_spots[i].page, data, read.get());
        const qint64 bytes = read->Bytes();
        lock.lock();
        m_bytesWaiting += bytes;
        m_done.emplace(i, std::move(read));
        m_changed.notify_all();
    }
}

std::unique_ptr<LeafRead> LeafReaders::Take(size_t i)
{
    std::unique_lock lock(m_mutex);
    m_nextToTake = i;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_done.count(i) != 0; });
    auto found = m_done.find(i);
    std::unique_ptr<LeafRead> read = std::move(found->second);
    m_done.erase(found);
    m_bytesWaiting -= read->Bytes();
    m_nextToTake = i + 1;
    m_changed.notify_all();
    return read;
}

void LeafReaders::Recycle(std::unique_ptr<LeafRead> read)
{
    std::lock_guard lock(m_mutex);
    m_spare.push_back(std::move(read));
}

} // namespace innodb
