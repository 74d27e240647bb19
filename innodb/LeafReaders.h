#pragma once
// What a read of one leaf page finds, and the threads that read the leaves of a table ahead of
// the one that writes its rows.
//
// Reading a leaf (the page, its record chain, every record's values and, for a script, each row's
// INSERT statement) touches nothing of the engine: it is written down in a LeafRead, in page
// order, with the damage met on the way. The engine then hands the rows on and reports the damage
// on its own thread, so a table's rows reach every target in their clustered-index order and the
// log reads as it would if one thread had done it all.

#include "innodb/RecordDecoder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
class DataFile;
}

namespace innodb {

struct LeafEvent {
    enum class Kind : quint8 {
        Row,            // a row decoded into LeafRead::rows[index]
        Statement,      // a row whose INSERT statement is LeafRead::statements[index, index + size)
        DeletedRow,     // a record marked deleted: no row of the table
        MetadataRecord, // an instant ALTER's metadata record: defaults, not a row
        DamagedRecord,  // the record at origin could not be decoded, for the reason in text
        WrongStatus,    // a record of status value at origin, which a leaf does not hold
        Unsupported,    // MariaDB's instant ALTER metadata in a table read with today's shape
        Deferred,       // the record at origin, left for the taker to decode itself (see ReadLeaf)
        BrokenChain,    // the chain breaks after the record at origin, pointing at value
        BadOffPage,     // page value of an off-page value fails its checksum
    };
    Kind kind = Kind::Row;
    int origin = 0;
    qint64 value = 0;
    qsizetype index = 0;
    qsizetype size = 0;
    qsizetype notANumber = -1;  // Statement: the first column whose number went in as null
    QString text;

    // Whether the event is one record of the page's chain (the others only report).
    bool IsRecord() const { return kind < Kind::BrokenChain; }
};

// A row's INSERT statement made where the row is read, for a row that needs nothing of the
// engine's state: appends it to out and returns true (*notANumber as LeafEvent's); false when the
// row has to go through the engine's own writer.
using StatementMaker = MySqlRepair::RowStatementMaker;

struct LeafRead {
    enum class State { Read, Unopenable, NotALeaf };
    State state = State::Read;
    bool checksumValid = true;
    int recordsClaimed = 0;  // the page header's record count
    QByteArray page;         // the page as read, for the records left to the taker
    std::vector<LeafEvent> events;
    std::vector<DecodedRecord> rows;  // the first rowCount are in use; the rest keep their buffers
    qsizetype rowCount = 0;
    QByteArray statements;
    qint64 heldBytes = 0;  // of the rows' values and the statements

    void Clear();
    // Roughly what the read holds, to bound the reads kept ahead of the writer.
    qint64 Bytes() const { return heldBytes + qint64(events.size() * sizeof(LeafEvent)); }
};

// What every read of a table's leaves shares. Read-only while readers run.
struct LeafSource {
    const TableLayout* layout = nullptr;
    bool redundant = false;
    StatementMaker makeStatement;  // empty: every row is handed on as values
    std::shared_ptr<const void> keepAlive;  // what layout lies in, while threads read
};

// Reads leaf page pageNo of file (opened in data, reopened when data holds another file) into out.
// A read holds a few megabytes at most, whatever the page's rows: a record with a large off-page
// value, and every record after the read holds its bound, is left Deferred, for the taker to
// decode one at a time with ReadDeferredRecord, as it hands the rows on.
void ReadLeaf(const LeafSource& source, const QString& file, quint32 pageNo, platform::DataFile& data, LeafRead* out);
// Decodes the record at origin of page (a LeafRead's page) into out, whole, reading off-page
// values from data.
void ReadDeferredRecord(const LeafSource& source, const QByteArray& page, int origin, platform::DataFile& data,
                        LeafRead* out);

// Threads that read the leaves spots[first...] in order ahead of the one thread that takes them,
// each reading with its own file handle. At most a few reads, and a bounded number of bytes, wait
// untaken, so memory stays flat however large the table.
class LeafReaders {
public:
    struct Spot {
        QString file;
        quint32 page = 0;
    };

    // The threads worth starting on this machine for one table (0: read on the caller's thread).
    static int ThreadsWorthStarting();
    // Sets the threads started for a table from now on, whatever the machine; -1 gives the choice
    // back to ThreadsWorthStarting. For measuring what the threads give, and for the tests.
    static void SetThreads(int threads);

    LeafReaders(LeafSource source, std::vector<Spot> spots, int threads);
    ~LeafReaders();
    LeafReaders(const LeafReaders&) = delete;
    LeafReaders& operator=(const LeafReaders&) = delete;

    size_t Size() const { return m_spots.size(); }
    const LeafSource& Source() const { return m_source; }
    // The read of spot i, waiting for it; spots are taken in order, each once.
    std::unique_ptr<LeafRead> Take(size_t i);
    // Hands a taken read back, so that its buffers serve a later page.
    void Recycle(std::unique_ptr<LeafRead> read);

private:
    void Run();

    const LeafSource m_source;
    const std::vector<Spot> m_spots;
    size_t m_threadCount = 0;  // set before the first starts
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_nextToRead = 0;
    size_t m_nextToTake = 0;
    qint64 m_bytesWaiting = 0;
    bool m_stopping = false;
    std::map<size_t, std::unique_ptr<LeafRead>> m_done;
    std::vector<std::unique_ptr<LeafRead>> m_spare;
    std::vector<std::thread> m_threads;
};

} // namespace innodb
