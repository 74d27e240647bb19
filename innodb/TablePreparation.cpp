// InnoDB table preparation: the clustered-index column list, the decoding plan and the leaf pages.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "engine/SysDictPage.h"
#include "innodb/InnoDbPlan.h"
#include "innodb/RecordDecoder.h"
#include "innodb/RedundantRecord.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"
#include "values/ExternalValue.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <bitset>
#include <functional>
#include <set>
#include <vector>

namespace {

using innodb::FieldLayout;

// Enough for any real B-tree (InnoDB refuses more than BTR_MAX_LEVELS = 100).
constexpr int kMaxTreeLevels = 64;
// Smallest COMPACT record: 5 header bytes and 1 data byte; bounds the records of one page.
constexpr int kMaxRecordsPerPage = int(kInnoDbPageSize / 6);
// Page of the first index (the clustered one) of a file-per-table tablespace.
constexpr quint32 kFirstIndexRootPage = 3;
// The tablespace flags in the FSP header of page 0: page size and compression of every page.
constexpr int FSP_HEADER_OFFSET = 38;                     // FIL_PAGE_DATA
constexpr int FSP_SIZE = FSP_HEADER_OFFSET + 8;           // pages it holds; after FSP_SPACE_ID, FSP_NOT_USED
constexpr int FSP_SPACE_FLAGS = FSP_HEADER_OFFSET + 16;   // after FSP_SIZE, FSP_FREE_LIMIT
constexpr quint32 FSP_FLAGS_FCRC32_MARKER = 1u << 4;      // MariaDB full_crc32: page size in bits 0-3
constexpr int FSP_FLAGS_POS_ZIP_SSIZE = 1;                // other layouts: compressed page size, 0 for none
constexpr int FSP_FLAGS_POS_PAGE_SSIZE = 6;               // other layouts: page size, 0 for 16 KiB

// Why the pages of a tablespace with these flags cannot be read yet; empty when they can.
QString UnreadablePages(quint32 flags)
{
    quint32 pageSsize = 0;
    if (flags & FSP_FLAGS_FCRC32_MARKER) {
        pageSsize = flags & 0xF;
    } else {
        if ((flags >> FSP_FLAGS_POS_ZIP_SSIZE) & 0xF)
            return QStringLiteral("it uses the COMPRESSED row format, which cannot be read yet");
        pageSsize = (flags >> FSP_FLAGS_POS_PAGE_SSIZE) & 0xF;
        if (pageSsize == 0)
            return {};
    }
    const qint64 pageSize = qint64(512) << pageSsize;
    if (pageSize == kInnoDbPageSize)
        return {};
    return QStringLiteral("its pages are %1 bytes long; only 16 KiB pages can be read yet").arg(pageSize);
}

struct KeyGroup {
    QString kind;
    QList<KeysInformation> parts;
};

bool IsKind(const QString& kind, const char* wanted) { return kind.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0; }

std::vector<KeyGroup> GroupKeys(const QList<KeysInformation>& parts)
{
    std::vector<KeyGroup> keys;
    for (qsizetype i = 0; i < parts.size();) {
        const int count = qMax<int>(1, parts[i].nKeyPartCount);
        KeyGroup key;
        key.kind = parts[i].strKeyType;
        for (int k = 0; k < count && i < parts.size(); ++k, ++i)
            key.parts.append(parts[i]);
        keys.push_back(key);
    }
    return keys;
}

tempColInfo EntryOf(const ColumnInformation& c)
{
    tempColInfo e;
    e.strName = c.strName;
    e.strType = c.strTypeName;
    e.strNull = c.strNull == QLatin1String("null") ? QStringLiteral("null") : QStringLiteral("not null");
    e.strSign = c.strSign;
    e.nTypeCode = c.nTypeCode;
    e.nCollation = c.nCollation;
    e.nLength = c.nLength;
    e.nScale = c.nDecimals;
    return e;
}

// A key part that holds only the start of its column, so the record also stores the whole column.
// Lengths of CHAR and VARCHAR columns and of their key parts count characters.
bool IsPrefixPart(const KeysInformation& part, const ColumnInformation& c)
{
    const quint8 code = innodb::StorageTypeCode(c.nTypeCode);
    if (innodb::IsBlobOrTextCode(code) || code == 245)
        return true;
    switch (code) {
    case 15:
    case 253:
    case 254:
    case 161:
    case 162:
        return part.nPrefixLength != 0 && part.nPrefixLength < c.nLength;
    default:
        return false;  // only strings can be indexed by a prefix
    }
}

QString PageLabel(const QString& file, quint32 page) { return QStringLiteral("%1 page %2").arg(file).arg(page); }

} // namespace

QString MySqlRepair::InnoDbDataFilePath(const TableInformation* table) const
{
    const QString ibdata = SystemTablespacePath();
    const QString path = table->strDataFile;
    if (path.isEmpty() || path == ibdata
        || QFileInfo(path).fileName().compare(QLatin1String("ibdata1"), Qt::CaseInsensitive) == 0)
        return ibdata.isEmpty() ? path : ibdata;
    const QFileInfo info(path);
    return platform::ResolveNoCase(info.path(), info.fileName());
}

void MySqlRepair::BuildInnoDbColumnList(TableInformation* table)
{
    m_arrColumns.clear();
    m_arrKeyColumns.clear();
    m_bPrimaryKeyFound = 0;
    m_nInstantColumnCount = 0;
    theApp.m_nNullableCount = 0;
    m_pInnoDbPlan = std::make_shared<InnoDbPlan>();
    m_pInsertPrefixTable = nullptr;
    innodb::TableLayout& layout = m_pInnoDbPlan->layout;
    const bool mariaDb = theApp.m_bSourceMariaDb != 0;

    std::vector<const ColumnInformation*> columns;
    for (const ColumnInformation* c = table->pFirstColumn.get(); c && columns.size() < size_t(kMaxColumnsPerRecord);
         c = c->pNext.get())
        columns.push_back(c);

    // The clustered key: the primary key, else the first unique key on whole NOT NULL columns;
    // without either InnoDB clusters on a hidden row id.
    const std::vector<KeyGroup> keys = GroupKeys(table->arrKeys);
    const KeyGroup* clustered = nullptr;
    for (const KeyGroup& key : keys)
        if (IsKind(key.kind, "Primary Key")) {
            clustered = &key;
            m_bPrimaryKeyFound = 1;
            break;
        }
    if (!clustered) {
        for (const KeyGroup& key : keys) {
            if (!IsKind(key.kind, "Unique Key"))
                continue;
            bool usable = true;
            for (const KeysInformation& part : key.parts) {
                const int ordinal = part.nColumnOrdinal;
                if (ordinal < 1 || ordinal > int(columns.size()) || columns[ordinal - 1]->strNull == QLatin1String("null")
                    || IsPrefixPart(part, *columns[ordinal - 1]))
                    usable = false;
            }
            if (usable) {
                clustered = &key;
                break;
            }
        }
    }

    // Virtual columns are computed by the server and have no field in the record. The others are
    // numbered as the server numbers its stored columns (instant ALTER's column map uses that).
    std::vector<bool> virtualColumn(columns.size(), false);
    std::vector<int> storedOrdinal(columns.size(), 0);
    for (size_t i = 0, stored = 0; i < columns.size(); ++i) {
        virtualColumn[i] = columns[i]->IsComputedOnly();
        if (!virtualColumn[i])
            storedOrdinal[i] = int(++stored);
    }

    std::vector<bool> wholeInKey(columns.size(), false);
    std::vector<const ColumnInformation*> entryColumns;
    std::vector<int> entryOrdinals;
    if (clustered) {
        for (const KeysInformation& part : clustered->parts) {
            const int ordinal = part.nColumnOrdinal;
            if (ordinal < 1 || ordinal > int(columns.size()))
                continue;
            const ColumnInformation& c = *columns[ordinal - 1];
            tempColInfo e = EntryOf(c);
            e.bKeyColumn = 1;
            e.nKeyLength = part.nPrefixLength;
            e.nNullIndex = ordinal;
            // The record keeps a key prefix and, among the other fields, the whole column; the
            // whole column carries the value.
            if (IsPrefixPart(part, c))
                e.bPrefixCopy = 1;
            else
                wholeInKey[ordinal - 1] = true;
            m_arrColumns.append(e);
            entryColumns.push_back(&c);
            entryOrdinals.push_back(storedOrdinal[size_t(ordinal - 1)]);
        }
    }
    layout.keyFields = int(m_arrColumns.size());

    for (size_t i = 0; i < columns.size(); ++i) {
        if (wholeInKey[i] || virtualColumn[i])
            continue;
        tempColInfo e = EntryOf(*columns[i]);
        if (e.strNull == QLatin1String("null"))
            e.nNullIndex = theApp.m_nNullableCount++;
        m_arrColumns.append(e);
        entryColumns.push_back(columns[i]);
        entryOrdinals.push_back(storedOrdinal[i]);
    }
    for (int k = 0; k < layout.keyFields; ++k)
        m_arrKeyColumns.append(m_arrColumns[k]);

    layout.nullBytes = (theApp.m_nNullableCount + 7) / 8;
    layout.readable = true;
    for (qsizetype i = 0; i < m_arrColumns.size(); ++i) {
        FieldLayout f = innodb::BuildFieldLayout(*this, m_arrColumns[i], *entryColumns[size_t(i)], table->nCollationId,
                                                 mariaDb);
        f.ordinal = entryOrdinals[size_t(i)];
        if (i < layout.keyFields) {
            f.nullable = false;
            f.hidden = m_arrColumns[i].bPrefixCopy != 0;
        } else if (f.nullable) {
            f.nullBit = m_arrColumns[i].nNullIndex;
        }
        if (f.kind == innodb::FieldKind::Unknown) {
            // The result follows once the row format tells what the column costs.
            ReportTableDamage(table, TableOutcome::Damaged, QString(),
                              QStringLiteral("Table %1: column %2 has type code %3, which cannot be read.")
                                  .arg(MySqlNameForLog(table->strName), m_arrColumns[i].strName)
                                  .arg(m_arrColumns[i].nTypeCode));
            ++layout.unknownFields;
        }
        layout.fields.push_back(f);
    }
}

bool MySqlRepair::CollectInnoDbLeaves(const QString& file, quint32 root, QList<quint32>* leaves,
                                      TableInformation* table, bool readLeaves)
{
    const innodb::TableLayout& layout = m_pInnoDbPlan->layout;
    const qint64 pagesInFile = m_hDataFile.Size() / kInnoDbPageSize;
    // Without a table the caller only looks at the first leaf; the walk that reads the rows
    // reports what is lost.
    auto lose = [&](quint32 lost, RepeatedDamage kind, const QString& at, const QString& line) {
        if (!table)
            return;
        m_pInnoDbPlan->lostPages[file].insert(lost);
        ReportRepeatedDamage(table, TableOutcome::Damaged, QString(), kind, file, at, line);
    };
    const QByteArray rootBytes = m_hDataFile.ReadAt(qint64(root) * kInnoDbPageSize, kInnoDbPageSize);
    const quint8* rootPage = reinterpret_cast<const quint8*>(rootBytes.constData());
    const quint64 indexId = platform::ReadBE64(rootPage + sysdict::PAGE_INDEX_ID);
    const int rootLevel = platform::ReadBE16(rootPage + PAGE_LEVEL);
    QSet<quint32> visited;
    QList<quint32> level{root};
    visited.insert(root);
    for (int depth = 0; depth <= qMin(rootLevel, kMaxTreeLevels) && !level.isEmpty(); ++depth) {
        const int expectedLevel = rootLevel - depth;  // every page of a level names pages one below
        if (!readLeaves && depth == rootLevel) {
            leaves->append(level);
            break;
        }
        QList<quint32> children;
        for (quint32 pageNo : level) {
            if (theApp.m_bStopRequested)
                return !leaves->isEmpty();
            const QByteArray bytes = m_hDataFile.ReadAt(qint64(pageNo) * kInnoDbPageSize, kInnoDbPageSize);
            const quint8* page = reinterpret_cast<const quint8*>(bytes.constData());
            const quint16 type = platform::ReadBE16(page + innodb::FIL_PAGE_TYPE);
            const int pageLevel = platform::ReadBE16(page + PAGE_LEVEL);
            if (platform::ReadBE32(page + FIL_PAGE_OFFSET) != pageNo
                || (type != innodb::FIL_PAGE_INDEX && !(type == innodb::FIL_PAGE_TYPE_INSTANT && pageNo == root))
                || platform::ReadBE64(page + sysdict::PAGE_INDEX_ID) != indexId
                || pageLevel != expectedLevel) {
                lose(pageNo, RepeatedDamage::NotAnIndexPage, QStringLiteral("page %1").arg(pageNo),
                     QStringLiteral("%1: not a page of the table's index at the level its node pointer names; "
                                    "skipped with what lies below it.")
                         .arg(PageLabel(file, pageNo)));
                continue;
            }
            if (pageLevel == 0) {  // the walk of the leaf checks its checksum
                leaves->append(pageNo);
                continue;
            }
            if (table)
                CheckPageChecksum(file, pageNo, bytes, table);
            // Node-pointer records: the key fields, then the child page number.
            int origin = innodb::PAGE_NEW_INFIMUM;
            for (int hops = 0; hops < kMaxRecordsPerPage; ++hops) {
                const int next = (origin + platform::ReadBE16(page + origin - innodb::REC_NEXT)) & 0x3FFF;
                if (next == innodb::PAGE_NEW_SUPREMUM)
                    break;
                if (next < innodb::PAGE_NEW_SUPREMUM_END || next >= kInnoDbPageSize - innodb::FIL_PAGE_DATA_END) {
                    lose(pageNo, RepeatedDamage::BrokenNodeChain,
                         QStringLiteral("page %1 offset %2").arg(pageNo).arg(origin),
                         QStringLiteral("%1: record chain leaves the page at offset %2; the children named after "
                                        "it are lost.")
                             .arg(PageLabel(file, pageNo))
                             .arg(origin));
                    break;
                }
                origin = next;
                int lens = origin - innodb::REC_N_NEW_EXTRA_BYTES - 1 - layout.nullBytes;
                int data = origin;
                if (layout.keyFields == 0)
                    data += 6;  // DB_ROW_ID
                for (int k = 0; k < layout.keyFields; ++k) {
                    const FieldLayout& f = layout.fields[size_t(k)];
                    int width = f.fixedWidth;
                    if (f.variable) {
                        // Length bytes never lie below the first record's header.
                        const bool twoBytes = f.twoByteLength && lens >= innodb::PAGE_NEW_SUPREMUM_END && (page[lens] & 0x80);
                        if (lens - (twoBytes ? 1 : 0) < innodb::PAGE_NEW_SUPREMUM_END) {
                            data = kInnoDbPageSize;
                            break;
                        }
                        const quint8 first = page[lens--];
                        width = twoBytes ? ((first & 0x3F) << 8) | page[lens--] : first;
                    }
                    data += width;
                }
                if (data + 4 > kInnoDbPageSize - innodb::FIL_PAGE_DATA_END) {
                    lose(pageNo, RepeatedDamage::UnreadableNodePointer,
                         QStringLiteral("page %1 offset %2").arg(pageNo).arg(origin),
                         QStringLiteral("%1: node pointer at offset %2 runs past the page; its child is lost.")
                             .arg(PageLabel(file, pageNo))
                             .arg(origin));
                    continue;
                }
                const quint32 child = platform::ReadBE32(page + data);
                if (child == 0 || qint64(child) >= pagesInFile || visited.contains(child)) {
                    const QString why = qint64(child) >= pagesInFile ? QStringLiteral("past the end of the file")
                                        : child == 0                 ? QStringLiteral("the file's header page")
                                                                     : QStringLiteral("a page named before");
                    lose(visited.contains(child) ? pageNo : child, RepeatedDamage::BadChild,
                         QStringLiteral("page %1 offset %2 (page %3, %4)").arg(pageNo).arg(origin).arg(child).arg(why),
                         QStringLiteral("%1: node pointer at offset %2 names page %3, which cannot be a child (%4); skipped.")
                             .arg(PageLabel(file, pageNo))
                             .arg(origin)
                             .arg(child)
                             .arg(why));
                    continue;
                }
                visited.insert(child);
                children.append(child);
            }
        }
        level = children;
    }
    return !leaves->isEmpty();
}

namespace {

// Next page of the same level (FIL_PAGE_NEXT) of page pageNo of the engine's open data file.
quint32 NextPageOf(MySqlRepair& engine, quint32 pageNo)
{
    quint8 next[4] = {};
    engine.m_hDataFile.ReadAt(qint64(pageNo) * kInnoDbPageSize + FIL_PAGE_NEXT, next, 4);
    return platform::ReadBE32(next);
}

// Whether page pageNo of the open data file is a leaf of the index indexId that carries its own
// number.
bool IsLeafOf(MySqlRepair& engine, quint32 pageNo, quint64 indexId)
{
    quint8 head[sysdict::PAGE_INDEX_ID + 8] = {};
    engine.m_hDataFile.ReadAt(qint64(pageNo) * kInnoDbPageSize, head, sizeof head);
    const quint16 type = platform::ReadBE16(head + innodb::FIL_PAGE_TYPE);
    return platform::ReadBE32(head + FIL_PAGE_OFFSET) == pageNo
        && (type == innodb::FIL_PAGE_INDEX || type == innodb::FIL_PAGE_TYPE_INSTANT) && platform::ReadBE16(head + PAGE_LEVEL) == 0
        && platform::ReadBE64(head + sysdict::PAGE_INDEX_ID) == indexId;
}

// Follows the chain of leaf pages along the leaves the tree named, in key order. A leaf whose next
// page is one the tree did not reach has it taken in when it is a leaf of the same index: the node
// page above it was lost, its rows were not. A next page that is no such leaf, or that lies past
// the end of the file, is lost (and named, unless the tree named it already). each, when given, is
// called with every leaf of the chain just after its page was read, while it is still at hand.
void FollowLeafChain(MySqlRepair& engine, const QString& file, quint32 root, QList<quint32>* leaves, TableInformation* table,
                     const std::function<void(quint32)>& each = {})
{
    if (leaves->isEmpty())
        return;
    const qint64 pagesInFile = engine.m_hDataFile.Size() / kInnoDbPageSize;
    quint8 rootHead[sysdict::PAGE_INDEX_ID + 8] = {};
    engine.m_hDataFile.ReadAt(qint64(root) * kInnoDbPageSize, rootHead, sizeof rootHead);
    const quint64 indexId = platform::ReadBE64(rootHead + sysdict::PAGE_INDEX_ID);
    std::set<quint32>& lost = engine.m_pInnoDbPlan->lostPages[file];
    QSet<quint32> known(leaves->begin(), leaves->end());
    QList<quint32> chained;
    chained.reserve(leaves->size());
    for (qsizetype i = 0; i < leaves->size(); ++i) {
        chained.append((*leaves)[i]);
        const quint32 expected = i + 1 < leaves->size() ? (*leaves)[i + 1] : FIL_NULL;
        quint32 from = (*leaves)[i];
        quint32 next = NextPageOf(engine, from);
        if (each)
            each(from);
        while (next != expected && next != FIL_NULL && !known.contains(next) && !lost.count(next)) {
            if (qint64(next) >= pagesInFile || !IsLeafOf(engine, next, indexId)) {
                lost.insert(next);
                NoteRowsLost(table);
                const QString why = qint64(next) >= pagesInFile ? QStringLiteral("lies past the end of the file")
                                                                : QStringLiteral("is not a leaf page of the table");
                engine.ReportRepeatedDamage(
                    table, TableOutcome::Damaged, QString(), RepeatedDamage::LostNextLeaf, file,
                    QStringLiteral("page %1 (next page %2 %3)").arg(from).arg(next).arg(why),
                    QStringLiteral("%1 page %2: its next leaf page %3 %4; the leaves after it are lost.")
                        .arg(file)
                        .arg(from)
                        .arg(next)
                        .arg(why));
                break;
            }
            known.insert(next);
            chained.append(next);
            from = next;
            next = NextPageOf(engine, next);
            if (each)
                each(from);
        }
    }
    *leaves = chained;
}

// Rows on a leaf page, from its header and its record headers alone: PAGE_N_RECS less the records
// marked deleted and MariaDB's instant ALTER metadata record, which the walk of the rows leaves
// out the same way.
qint64 LeafRowCount(MySqlRepair& engine, quint32 pageNo, bool redundant)
{
    const QByteArray bytes = engine.m_hDataFile.ReadAt(qint64(pageNo) * kInnoDbPageSize, kInnoDbPageSize);
    const quint8* page = reinterpret_cast<const quint8*>(bytes.constData());
    qint64 rows = platform::ReadBE16(page + PAGE_N_RECS);
    constexpr quint8 kNoRow = innodb::REC_INFO_DELETED_FLAG | innodb::REC_INFO_MIN_REC_FLAG;
    if (redundant) {
        for (int origin : sysdict::RedundantRecordOrigins(page))
            if (page[origin - sysdict::REC_OLD_INFO_BITS] & kNoRow)
                --rows;
        return qMax<qint64>(rows, 0);
    }
    std::bitset<kInnoDbPageSize> visited;
    int origin = innodb::PAGE_NEW_INFIMUM;
    for (;;) {
        const int next = (origin + platform::ReadBE16(page + origin - innodb::REC_NEXT)) & 0x3FFF;
        if (next == innodb::PAGE_NEW_SUPREMUM || next < innodb::PAGE_NEW_SUPREMUM_END
            || next >= kInnoDbPageSize - innodb::FIL_PAGE_DATA_END || visited.test(size_t(next)))
            break;  // a broken chain is the walk's to report; what lies past it still counts
        visited.set(size_t(next));
        origin = next;
        if (page[origin - innodb::REC_NEW_INFO_BITS] & kNoRow)
            --rows;
    }
    return qMax<qint64>(rows, 0);
}

// "46 to 90 and 93": a sorted set of page numbers, runs joined.
QString PageRuns(const std::set<quint32>& pages)
{
    QStringList runs;
    for (auto it = pages.begin(); it != pages.end();) {
        const quint32 first = *it;
        quint32 last = first;
        for (++it; it != pages.end() && *it == last + 1; ++it)
            last = *it;
        runs << (last == first ? QString::number(first) : QStringLiteral("%1 to %2").arg(first).arg(last));
    }
    if (runs.size() < 2)
        return runs.join(QString());
    const QString tail = runs.takeLast();
    return runs.join(QStringLiteral(", ")) + QStringLiteral(" and ") + tail;
}

// "pages 46 to 90 of orders.ibd": the pages lost in each file, or empty when none were.
QString LostPagesText(const std::map<QString, std::set<quint32>>& lostPages)
{
    QStringList parts;
    for (const auto& [file, pages] : lostPages)
        if (!pages.empty())
            parts << QStringLiteral("%1 %2 of %3")
                         .arg(pages.size() == 1 ? QStringLiteral("page") : QStringLiteral("pages"), PageRuns(pages),
                              QFileInfo(file).fileName());
    return parts.join(QStringLiteral("; "));
}

// Opens a table's data file as the engine's current data file and finds its clustered root.
// Returns the root page, or FIL_NULL when the file holds no usable root.
quint32 FindRoot(MySqlRepair& engine, const QString& file, quint64 rootFromDictionary, bool filePerTable, bool* redundant,
                 bool* instant)
{
    auto isRoot = [&](quint64 root) {
        if (root == 0 || root >= quint64(FIL_NULL))
            return false;
        const QByteArray bytes = engine.m_hDataFile.ReadAt(qint64(root) * kInnoDbPageSize, kInnoDbPageSize);
        const quint8* page = reinterpret_cast<const quint8*>(bytes.constData());
        const quint16 type = platform::ReadBE16(page + innodb::FIL_PAGE_TYPE);
        if (platform::ReadBE32(page + FIL_PAGE_OFFSET) != root
            || (type != innodb::FIL_PAGE_INDEX && type != innodb::FIL_PAGE_TYPE_INSTANT))
            return false;
        *redundant = (platform::ReadBE16(page + innodb::PAGE_N_HEAP) & 0x8000) == 0;
        *instant = type == innodb::FIL_PAGE_TYPE_INSTANT;
        return true;
    };
    if (isRoot(rootFromDictionary))
        return quint32(rootFromDictionary);
    if (filePerTable && isRoot(kFirstIndexRootPage))
        return kFirstIndexRootPage;
    return FIL_NULL;
}

} // namespace

bool MySqlRepair::PrepareInstantLayout(const QString& file, quint32 root)
{
    innodb::TableLayout& layout = m_pInnoDbPlan->layout;
    innodb::InstantLayout& in = layout.instant;
    in = innodb::InstantLayout();
    const QByteArray rootBytes = m_hDataFile.ReadAt(qint64(root) * kInnoDbPageSize, kInnoDbPageSize);
    const quint8* rootPage = reinterpret_cast<const quint8*>(rootBytes.constData());
    // PAGE_INSTANT: the top 13 bits of the 2-byte PAGE_DIRECTION field.
    in.coreFields = platform::ReadBE16(rootPage + PAGE_HEADER + 12) >> 3;
    const int keyCount = layout.keyFields > 0 ? layout.keyFields : 1;
    const int coreOthers = in.coreFields - keyCount - 2;
    if (coreOthers < 0)
        return false;
    // After a drop or reorder the server zeroes the infimum and supremum texts and keeps the size
    // of the old records' null bitmap in the supremum's last byte.
    bool zeroed = true;
    for (int i = 0; i < 8; ++i)
        zeroed = zeroed && rootPage[innodb::PAGE_NEW_INFIMUM + i] == 0 && (i == 7 || rootPage[innodb::PAGE_NEW_SUPREMUM + i] == 0);
    std::vector<int> others;  // entries of m_arrColumns that are not key fields, in table order
    for (int k = layout.keyFields; k < int(layout.fields.size()); ++k)
        others.push_back(k);
    if (zeroed) {
        in.coreNullBytes = rootPage[innodb::PAGE_NEW_SUPREMUM + 7];
    } else {
        int nullable = 0;
        for (int i = 0; i < coreOthers && i < int(others.size()); ++i)
            nullable += layout.fields[size_t(others[size_t(i)])].nullable ? 1 : 0;
        in.coreNullBytes = (nullable + 7) / 8;
    }
    // The metadata record is the first record of the leftmost leaf.
    const int savedNullBytes = layout.nullBytes;
    layout.nullBytes = in.coreNullBytes;  // node pointers size their bitmap like the old records
    QList<quint32> leaves;
    CollectInnoDbLeaves(file, root, &leaves);
    if (leaves.isEmpty())
        return false;
    const QByteArray leafBytes = m_hDataFile.ReadAt(qint64(leaves.first()) * kInnoDbPageSize, kInnoDbPageSize);
    const quint8* leaf = reinterpret_cast<const quint8*>(leafBytes.constData());
    const int origin = (innodb::PAGE_NEW_INFIMUM + platform::ReadBE16(leaf + innodb::PAGE_NEW_INFIMUM - innodb::REC_NEXT)) & 0x3FFF;
    if (origin < innodb::PAGE_NEW_SUPREMUM_END || origin >= kInnoDbPageSize - innodb::FIL_PAGE_DATA_END)
        return false;
    const quint8 info = leaf[origin - innodb::REC_NEW_INFO_BITS];
    if (!(info & innodb::REC_INFO_MIN_REC_FLAG) || (leaf[origin - innodb::REC_NEW_STATUS] & 7) != innodb::REC_STATUS_INSTANT)
        return false;
    const innodb::ExternalFetch fetch = innodb::FetchFrom(m_hDataFile);
    if (info & innodb::REC_INFO_DELETED_FLAG) {
        // Column map: 4-byte count, then per field 2 bytes: 0x8000 dropped (0x4000 NOT NULL, low
        // bits 0 short variable, 1 long variable, n fixed n - 1 bytes), else the column's
        // position in the table. Key fields of the metadata record are stored with no bytes when
        // variable, so the map's reference follows the fixed ones and the system fields.
        int at = origin;
        for (int k = 0; k < layout.keyFields; ++k)
            at += layout.fields[size_t(k)].variable ? 0 : layout.fields[size_t(k)].fixedWidth;
        at += (layout.keyFields == 0 ? 6 : 0) + 13;
        if (at + values::kExternalReferenceBytes > kInnoDbPageSize)
            return false;
        QString why;
        QByteArray map;
        if (!innodb::ReadExternal(m_hDataFile, leaf + at, &map, &why) || !innodb::ApplyInstantColumnMap(map, &layout))
            return false;
    } else {
        innodb::ApplyTableOrder(&layout);
    }
    in.active = true;
    QList<RowValue> keys;
    std::vector<RowValue> defaults;
    QString why;
    if (!innodb::DecodeInstantFields(leafBytes, origin, layout, fetch, &keys, &defaults, &why)) {
        in.active = false;
        layout.nullBytes = savedNullBytes;
        return false;
    }
    in.defaults = defaults;
    return true;
}

namespace {

const ColumnInformation* ColumnNamed(const TableInformation* table, const QString& name)
{
    for (const ColumnInformation* c = table->pFirstColumn.get(); c; c = c->pNext.get())
        if (c->strName == name)
            return c;
    return nullptr;
}

// MySQL 8.0's instant columns: the fields after the system fields in the order records keep them
// (by physical position once a column was added anywhere or dropped), with the row version each
// came and went in and the value records written before it take.
void PrepareRowVersions(MySqlRepair& engine, TableInformation* table)
{
    innodb::TableLayout& layout = engine.m_pInnoDbPlan->layout;
    std::vector<std::pair<qint32, innodb::VersionedField>> fields;
    bool positioned = true;
    auto add = [&](const ColumnInformation& c, const FieldLayout& f, int entry) {
        innodb::VersionedField v;
        v.field = f;
        v.entry = entry;
        v.versionAdded = c.nVersionAdded;
        v.versionDropped = c.nVersionDropped;
        v.addedByCount = c.bInstantAdded && c.nVersionAdded == 0;
        if (c.bInstantAdded && !c.bInstantDefaultNull)
            v.instantDefault = innodb::ValueFromBytes(f, c.abInstantDefault);
        positioned = positioned && c.nPhysicalPos >= 0;
        fields.push_back({c.nPhysicalPos, v});
    };
    for (int k = layout.keyFields; k < int(layout.fields.size()); ++k) {
        const ColumnInformation* c = ColumnNamed(table, engine.m_arrColumns[k].strName);
        if (!c)
            return;
        add(*c, layout.fields[size_t(k)], k);
    }
    for (const auto& dropped : table->listDroppedColumns) {
        tempColInfo e = EntryOf(*dropped);
        FieldLayout f = innodb::BuildFieldLayout(engine, e, *dropped, table->nCollationId, false);
        f.dropped = true;
        add(*dropped, f, -1);
    }
    if (positioned)
        std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    innodb::RowVersions& rv = layout.versions;
    rv.fields.clear();
    for (auto& [position, field] : fields)
        rv.fields.push_back(std::move(field));
    rv.active = true;
}

} // namespace

// Prepares the table's reading: its decoding plan, its leaf pages in key order and the count of its
// rows. quick is the Repair's look at it instead: the pages above the leaves only, no rows counted
// and no leaf list kept.
static void PrepareInnoDb(MySqlRepair& engine, TableInformation* table, bool partitioned, bool quick)
{
    engine.FlushTableDamage();  // what the reading before met is said before this one begins
    const FilesRead reading(table);
    engine.StopLeafReaders();  // they read the table prepared before
    theApp.m_bPageSplit = 0;
    theApp.m_nPagePart = 0;
    theApp.m_arrPageParts.clear();
    engine.m_arrLeafPages.clear();
    engine.m_bRedundantFormat = 0;
    engine.CloseDataFile();
    engine.BuildInnoDbColumnList(table);
    innodb::TableLayout& layout = engine.m_pInnoDbPlan->layout;
    if (theApp.m_nServerKind == 8 && table->bHasInstantColumns)
        PrepareRowVersions(engine, table);

    NoteFileProblems(table);
    if (!table->arrDataFiles.isEmpty()) {
        for (const QString& f : table->arrDataFiles) {
            const QFileInfo info(f);
            layout.files.append(platform::ResolveNoCase(info.path(), info.fileName()));
        }
    } else if (table->strPartitionText.isEmpty()) {
        layout.files.append(engine.InnoDbDataFilePath(table));
    } else {
        // A partitioned table without partition files has nothing to read (its rows are not in
        // ibdata1): none of them can be given.
        layout.readable = false;
        NoteRowsLost(table);
        const QString why = QStringLiteral("no data file of its partitions is known");
        engine.ReportTableDamage(table, TableOutcome::Failed, why,
                                 QStringLiteral("Table %1: %2; no rows read.").arg(MySqlNameForLog(table->strName), why));
    }

    theApp.m_nRecordTotal = 0;
    qint64 rows = 0;  // rows on the leaves reached: the records counted less those that are no rows
    qint64 leavesReached = 0;  // by the quick look, which counts no rows
    for (int i = 0; i < layout.files.size() && layout.readable; ++i) {
        const QString& file = layout.files[i];
        if (theApp.m_bStopRequested)
            break;
        const bool filePerTable = QFileInfo(file).fileName().compare(QLatin1String("ibdata1"), Qt::CaseInsensitive) != 0;
        // A file of the table's own (not the system tablespace, not a general one) that is a link
        // is read only under the table's file name.
        if (filePerTable && table->strTablespace.isEmpty() && engine.RefuseForeignDataLink(table, file))
            continue;
        if (!engine.OpenDataFile(file)) {
            engine.LogUnreadableFile(table, file);
            continue;
        }
        quint8 flags[4] = {};
        engine.m_hDataFile.ReadAt(FSP_SPACE_FLAGS, flags, 4);
        if (const QString why = UnreadablePages(platform::ReadBE32(flags)); !why.isEmpty()) {
            layout.readable = false;
            engine.ReportTableDamage(table, TableOutcome::Failed, why,
                                     QStringLiteral("Table %1: %2; no rows read.").arg(MySqlNameForLog(table->strName), why));
            break;
        }
        // A tablespace file holds at least the pages its header counts; a shorter one was cut (the
        // system tablespace may span several files).
        quint8 sizeField[4] = {};
        engine.m_hDataFile.ReadAt(FSP_SIZE, sizeField, 4);
        const qint64 counted = platform::ReadBE32(sizeField);
        const qint64 held = engine.m_hDataFile.Size() / kInnoDbPageSize;
        if (filePerTable && held < counted)
            engine.ReportTableDamage(table, TableOutcome::Damaged,
                                     QStringLiteral("%1 is cut short: it holds %2 of the %3 pages its header counts")
                                         .arg(QFileInfo(file).fileName())
                                         .arg(held)
                                         .arg(counted),
                                     QStringLiteral("%1 is cut short: it holds %2 of the %3 pages its header counts.")
                                         .arg(file)
                                         .arg(held)
                                         .arg(counted));
        bool redundant = false;
        bool instant = false;
        // Each partition file has its own root; the dictionary names it when it has read one.
        const quint64 dictionaryRoot = i < table->arrPartitionRoots.size() ? table->arrPartitionRoots[i] : table->nRootPage;
        const quint32 root = FindRoot(engine, file, dictionaryRoot, filePerTable, &redundant, &instant);
        if (root == FIL_NULL) {
            engine.ReportTableDamage(table, TableOutcome::Failed,
                                     QStringLiteral("the root page of its rows was not found in %1").arg(file),
                                     QStringLiteral("%1: the clustered index root page %2 was not found; no rows read.")
                                         .arg(file)
                                         .arg(table->nRootPage));
            continue;
        }
        engine.m_bRedundantFormat = redundant ? 1 : 0;
        if (layout.unknownFields > 0 && (!redundant || layout.unknownFields == int(layout.fields.size()))) {
            // COMPACT records give no width for a field of an unknown type, so nothing after it
            // can be read; REDUNDANT ones lose only such fields, unless no field is left.
            layout.readable = false;
            NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("a column has a type that cannot be read"));
            break;
        }
        if (redundant && layout.unknownFields > 0)
            NoteTableProblem(table, TableOutcome::Damaged, QStringLiteral("a column has a type that cannot be read; its values are saved as NULL"));
        QList<quint32> leaves;
        if (redundant) {
            auto lose = [&](quint32 page, RepeatedDamage kind, const QString& why) {
                engine.m_pInnoDbPlan->lostPages[file].insert(page);
                NoteRowsLost(table);
                engine.ReportRepeatedDamage(table, TableOutcome::Damaged, QString(), kind, file,
                                            QStringLiteral("page %1 (%2)").arg(page).arg(why),
                                            QStringLiteral("%1 page %2: %3; skipped.").arg(file).arg(page).arg(why));
            };
            auto badChecksum = [&](quint32 page) { engine.NoteBadChecksum(file, page, table); };
            const QList<quint64> found =
                sysdict::CollectLeafPages(engine.m_hDataFile, root, theApp.m_bStopRequested, {}, badChecksum, lose, !quick);
            for (quint64 leaf : found)
                leaves.append(quint32(leaf));
        }
        if (instant
            && !(redundant ? !leaves.isEmpty() && innodb::PrepareRedundantInstantLayout(engine.m_hDataFile, leaves.first(), &layout)
                           : engine.PrepareInstantLayout(file, root))) {
            layout.readable = false;
            engine.ReportTableDamage(table, TableOutcome::Failed,
                                     QStringLiteral("it has instantly added or dropped columns whose layout cannot be read"),
                                     QStringLiteral("Table %1 has instantly added or dropped columns whose layout cannot be read; no rows read.")
                                         .arg(MySqlNameForLog(table->strName)));
            break;
        }
        if (!redundant)
            engine.CollectInnoDbLeaves(file, root, &leaves, table, !quick);
        if (quick) {
            // The Repair looks no further: what the leaves hold is read by the preview and the save.
            leavesReached += leaves.size();
            engine.CloseDataFile();
            continue;
        }
        // The records of every leaf (PAGE_N_RECS) set the range of the progress and the save's
        // judgment, which leaves out the records its walk finds are no rows; the rows are what a
        // user is told. Neither decodes a row. Each leaf is counted as the chain reaches it, while
        // its page is still in the file's cache: the first page of a large table's preview waits
        // for the count.
        const auto count = [&](quint32 leaf) {
            if (theApp.m_bStopRequested)
                return;
            quint8 n[2] = {};
            engine.m_hDataFile.ReadAt(qint64(leaf) * kInnoDbPageSize + PAGE_N_RECS, n, 2);
            theApp.m_nRecordTotal += platform::ReadBE16(n);
            rows += LeafRowCount(engine, leaf, redundant);
        };
        if (!theApp.m_bStopRequested)
            FollowLeafChain(engine, file, root, &leaves, table, count);
        for (quint32 leaf : leaves) {
            if (partitioned || !table->arrDataFiles.isEmpty()) {
                layout.partitionLeaves.push_back({i, leaf});
                engine.m_arrLeafPages.append(quint64(layout.partitionLeaves.size() - 1));
            } else {
                engine.m_arrLeafPages.append(leaf);
            }
        }
        engine.CloseDataFile();
    }
    // Callers walk every entry of m_arrLeafPages when the root level is not 0.
    engine.m_nRootPageLevel = engine.m_arrLeafPages.isEmpty() ? 0 : 1;
    if (!layout.readable)
        engine.m_arrLeafPages.clear();
    engine.FlushTableDamage();  // each kind of what the walk of the trees met, before what it cost
    // What the walk of the trees lost is said once, with the rows that could be read: all of the
    // table's rows when none could.
    const QString lost = LostPagesText(engine.m_pInnoDbPlan->lostPages);
    if (quick) {
        // The log has just said where each page was lost; the Repair's summary names the table.
        if (!lost.isEmpty() && layout.readable)
            NoteTableProblem(table, leavesReached == 0 ? TableOutcome::Failed : TableOutcome::Damaged,
                             QStringLiteral("%1 not readable").arg(lost));
        engine.m_arrLeafPages.clear();
        engine.CloseDataFile();
        return;
    }
    QString count = QString::number(rows);
    if (!lost.isEmpty() && layout.readable) {
        NoteRowsLost(table);
        engine.ReportTableDamage(table, rows == 0 ? TableOutcome::Failed : TableOutcome::Damaged,
                                 QStringLiteral("%1 rows read; %2 not readable").arg(rows).arg(lost));
        count = QStringLiteral("at least %1 (%2 not readable)").arg(rows).arg(lost);
    } else if (rows == 0 && table->nSaveOutcome == TableOutcome::Failed) {
        // None of its rows could be looked for: a 0 would read as an empty table. Why was said
        // in the lines before.
        count = QStringLiteral("unknown (none of its rows could be read)");
    } else if (theApp.m_bStopRequested) {
        count = QStringLiteral("at least %1 (the count was stopped)").arg(rows);
    }
    if (theApp.m_nSaveTarget != kSaveNone)
        engine.LogMessage(QStringLiteral("Total records present: %1").arg(count));
    theApp.m_szRecordCount = count;
    engine.CloseDataFile();
}

void MySqlRepair::PrepareInnoDbTable(TableInformation* table) { PrepareInnoDb(*this, table, false, false); }

void MySqlRepair::PrepareInnoDbTableFiles(TableInformation* table) { PrepareInnoDb(*this, table, true, false); }

void MySqlRepair::CheckInnoDbTable(TableInformation* table)
{
    PrepareInnoDb(*this, table, !table->arrDataFiles.isEmpty(), true);
}
