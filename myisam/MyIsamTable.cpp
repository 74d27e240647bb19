// MyISAM rows: the table reader (index headers, column list, data files) and the record walker
// that hands each live record to the row sinks. A partitioned table is read partition after
// partition; a walk position then carries the partition's number above its file offset.
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "myisam/MyIsamFormat.h"
#include "platform/DataFile.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <bit>
#include <limits>

// One data file of the table (the table's own, or one partition's) and its layout.
struct MyIsamPart {
    QString dataPath;
    myisam::IndexHeader header;
    QList<myisam::FieldPlan> plans;
    myisam::DeletedRecords deleted;
};

// What RecoverMyIsamTable learnt of the table, for every walk over its records.
struct MyIsamTableState {
    QList<MyIsamPart> parts;
    QList<myisam::ColumnView> views;
};

namespace {

constexpr qint64 kPreviewWindow = 100;
// A value's buffers are kept for the next record up to this size.
constexpr qsizetype kKeptValueBytes = 64 * 1024;
constexpr int kPartShift = 48; // walk position: partition number above a 48-bit file offset
constexpr qint64 kOffsetMask = (qint64(1) << kPartShift) - 1;
const QString kMydSuffix = QStringLiteral(".MYD");

qint64 PackPosition(qsizetype part, qint64 offset)
{
    return (qint64(part) << kPartShift) | offset;
}

// The ".MYI" beside a ".MYD", found without regard to case.
QString IndexPathOf(const QString& dataPath)
{
    const QFileInfo fi(dataPath);
    QString name = fi.fileName();
    if (name.endsWith(kMydSuffix, Qt::CaseInsensitive))
        name.chop(kMydSuffix.size());
    return platform::ResolveNoCase(fi.absolutePath(), name + QStringLiteral(".MYI"));
}

QString ResolvedDataPath(const QString& path)
{
    const QFileInfo fi(path);
    return platform::ResolveNoCase(fi.absolutePath(), fi.fileName());
}

QList<const ColumnInformation*> ColumnsOf(const TableInformation* table)
{
    QList<const ColumnInformation*> out;
    for (const ColumnInformation* c = table->pFirstColumn.get(); c; c = c->pNext.get())
        out.append(c);
    return out;
}

bool IsNullable(const ColumnInformation* c)
{
    return c->strNull.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

// The data files of a table: its own, or its partitions'.
QStringList MyIsamDataFiles(const TableInformation* table)
{
    if (!table->strDataFile.isEmpty())
        return {table->strDataFile};
    return table->arrDataFiles;
}

// The index header of each data file, each checked against its data file without reading a
// record: an index that cannot be read, a compressed table and a data file that is missing or
// whose length is not the index's are reported. uncounted, when given, collects why records may
// lie where a count of the data file does not reach.
QList<MyIsamPart> ReadMyIsamParts(MySqlRepair& repair, TableInformation* table, const QStringList& dataFiles,
                                  const QList<const ColumnInformation*>& columns, QStringList* uncounted)
{
    const bool mysql8 = theApp.m_nServerKind == 8;
    QList<MyIsamPart> parts;
    for (const QString& file : dataFiles) {
        // The index of each data file: its record count and the layout of its records.
        const QString indexPath = IndexPathOf(file);
        if (repair.RefuseForeignDataLink(table, indexPath, "index"))
            continue;
        if (!repair.OpenTextFile(indexPath)) {
            repair.LogUnreadableFile(table, indexPath);
            continue;
        }
        const QByteArray head = repair.m_fileText.ReadAt(0, myisam::kIndexStateHeadBytes);
        const QByteArray headerBytes = repair.m_fileText.ReadAt(0, myisam::IndexHeaderLength(head));
        repair.CloseTextFile();
        MyIsamPart part;
        part.dataPath = ResolvedDataPath(file);
        QString error;
        if (!myisam::ParseIndexHeader(headerBytes, &part.header, &error) ||
            !myisam::BuildFieldPlans(part.header, columns, mysql8, &part.plans, &error)) {
            repair.ReportTableDamage(table, TableOutcome::Failed, QStringLiteral("%1: %2").arg(indexPath, error));
            continue;
        }
        if (part.header.Compressed()) {
            repair.ReportTableDamage(table, TableOutcome::Failed,
                                     QStringLiteral("it is a compressed MyISAM table, which cannot be read yet"),
                                     QStringLiteral("%1: compressed MyISAM tables are not supported; no rows read")
                                         .arg(indexPath));
            continue;
        }
        if (repair.RefuseForeignDataLink(table, part.dataPath))
            continue;
        if (!platform::IsReadableFile(part.dataPath)) {
            repair.LogUnreadableFile(table, part.dataPath);
            continue;
        }
        const qint64 size = platform::FileSize(part.dataPath);
        if (quint64(size) != part.header.dataFileLength) {
            // The index's length is the data file's as the server last closed it: after a crash
            // rows may lie past it, and a file of another length may not be this table's at all.
            // A link's target is taken only when its length agrees too.
            if (const QString target = platform::LinkTarget(part.dataPath); !target.isEmpty()) {
                repair.ReportTableDamage(table, TableOutcome::Failed,
                                         QStringLiteral("%1 links to %2, which holds %3 bytes where the table's "
                                                        "index says its data file holds %4; it is not read as the "
                                                        "table's data")
                                             .arg(part.dataPath, target)
                                             .arg(size)
                                             .arg(part.header.dataFileLength));
                continue;
            }
            repair.ReportTableDamage(
                table, TableOutcome::Damaged,
                QStringLiteral("%1 holds %2 bytes where its index says %3; its rows may be damaged")
                    .arg(part.dataPath)
                    .arg(size)
                    .arg(part.header.dataFileLength));
            if (quint64(size) < part.header.dataFileLength) {
                NoteRowsLost(table);
                if (uncounted)
                    uncounted->append(QStringLiteral("%1 holds %2 bytes where its index says %3")
                                          .arg(QFileInfo(part.dataPath).fileName())
                                          .arg(size)
                                          .arg(part.header.dataFileLength));
            }
        }
        parts.append(part);
    }
    return parts;
}

// The next live record from *pos on, across the partitions; the data file follows the walk.
myisam::RecordWalker::Step NextRecord(MySqlRepair& repair, const MyIsamTableState& state, qint64* pos,
                                      myisam::Record* record, QString* damage)
{
    qsizetype part = qsizetype(*pos >> kPartShift);
    qint64 offset = *pos & kOffsetMask;
    while (part < state.parts.size()) {
        const MyIsamPart& p = state.parts[part];
        if (repair.m_hDataFile.Path() != p.dataPath && !repair.OpenDataFile(p.dataPath)) {
            *damage = p.dataPath + QStringLiteral(" cannot be opened");
            *pos = PackPosition(part + 1, 0);
            return myisam::RecordWalker::Step::Damaged;
        }
        myisam::RecordWalker walker(repair.m_hDataFile, p.header, &p.deleted);
        const myisam::RecordWalker::Step step = walker.Next(&offset, record, damage);
        if (step != myisam::RecordWalker::Step::End) {
            if (step == myisam::RecordWalker::Step::Damaged)
                *damage = p.dataPath + QStringLiteral(": ") + *damage;
            *pos = PackPosition(part, offset);
            return step;
        }
        ++part;
        offset = 0;
    }
    *pos = PackPosition(qMax<qsizetype>(part, 0), offset);
    return myisam::RecordWalker::Step::End;
}

} // namespace

void MySqlRepair::RecoverMyIsamTable(TableInformation* table)
{
    FlushTableDamage();  // what the reading before met is said before this one begins
    const FilesRead reading(table);
    CloseDataFile();
    m_pMyIsam.reset();
    m_arrLeafPages.clear();
    m_arrColumns.clear();
    m_listPreviewCells.clear();
    theApp.m_arrRowValues.clear();
    m_nMyIsamPos = 0;
    theApp.m_nPreviewRecordsLeft = 0;
    theApp.m_nMyIsamNextPos = 0;
    theApp.m_nRecordTotal = 0;
    if (!table)
        return;

    NoteFileProblems(table);
    const QStringList dataFiles = MyIsamDataFiles(table);
    if (dataFiles.isEmpty()) {
        ReportTableDamage(table, TableOutcome::Failed, table->strName + kMydSuffix + QStringLiteral(" is not present"));
        return;
    }

    auto state = std::make_shared<MyIsamTableState>();
    const bool mysql8 = theApp.m_nServerKind == 8;
    const QList<const ColumnInformation*> columns = ColumnsOf(table);
    quint64 indexRecords = 0;
    // The records are counted in the data files themselves, as the index's count may be stale after
    // a crash. Where damage, a short file or a file not read leaves records uncounted, the count is
    // a least count and uncounted says why.
    qint64 counted = 0;
    qint64 lost = 0;
    QStringList uncounted;
    QString countDamage;
    bool countStopped = false;
    for (MyIsamPart part : ReadMyIsamParts(*this, table, dataFiles, columns, &uncounted)) {
        platform::DataFile data;
        if (!data.Open(part.dataPath)) {
            LogUnreadableFile(table, part.dataPath);
            continue;
        }
        part.deleted = myisam::ReadDeletedRecords(data, part.header);
        const myisam::RecordCount count = myisam::CountRecords(data, part.header, theApp.m_bStopRequested, &part.deleted);
        // Records marked deleted that the server did not delete are rows the walk cannot read:
        // they count, and the walk names each.
        counted += qint64(count.records + count.lost);
        lost += qint64(count.lost);
        countStopped = countStopped || count.stopped;
        if (!count.damage.isEmpty() && countDamage.isEmpty())
            countDamage = QFileInfo(part.dataPath).fileName() + QStringLiteral(": ") + count.damage;
        indexRecords += part.header.records;
        state->parts.append(part);
    }
    if (state->parts.isEmpty())
        return;
    if (const qsizetype unread = dataFiles.size() - state->parts.size(); unread > 0)
        uncounted.append(QStringLiteral("%1 of its %2 data files not read").arg(unread).arg(dataFiles.size()));
    if (!countDamage.isEmpty())
        uncounted.prepend(countDamage);

    const bool exact = !countStopped && uncounted.isEmpty();
    QString countText = QString::number(counted);
    if (countStopped) {
        countText = QStringLiteral("at least %1 (the count was stopped)").arg(counted);
    } else if (!uncounted.isEmpty()) {
        countText = QStringLiteral("at least %1 (%2)").arg(counted).arg(uncounted.join(QStringLiteral("; ")));
    } else if (quint64(counted) != indexRecords) {
        LogMessage(QStringLiteral("Table %1: its index counts %2 rows, its data files hold %3 (the count was not "
                                  "brought up to date)%4")
                       .arg(MySqlNameForLog(table->strName))
                       .arg(indexRecords)
                       .arg(counted)
                       .arg(theApp.m_bSaveRequested ? QStringLiteral("; the save is judged by the rows found") : QString()));
    }
    // A save is judged against the rows counted; where some could not be, against the index's count
    // when that is higher.
    const qint64 total = exact ? counted : qMax(counted, qint64(indexRecords));
    theApp.m_nRecordTotal = total;
    theApp.m_nPreviewRecordsLeft = total;
    if (theApp.m_nSaveTarget >= kSaveCsv && theApp.m_nSaveTarget <= kSaveXls)
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(total));

    // The column list and each column's place in the record.
    const MyIsamPart& first = state->parts.first();
    int packIndex = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnInformation* c = columns[i];
        const myisam::FieldPlan& plan = first.plans[i];
        tempColInfo info;
        info.strName = c->strName;
        info.strType = c->strTypeName;
        info.strNull = IsNullable(c) ? QStringLiteral("null") : QStringLiteral("not null");
        info.strSign = c->strSign;
        info.nTypeCode = c->nTypeCode;
        info.nCollation = quint8(c->nCollationId ? c->nCollationId : table->nCollationId);
        info.nLength = c->nLength;
        info.nScale = c->nDecimals;
        info.nNullIndex = plan.nullByte >= 0 ? plan.nullByte * 8 + std::countr_zero(unsigned(plan.nullMask)) : 0;
        if (plan.def >= 0) {
            const quint16 type = first.header.defs[plan.def].type;
            if (type != myisam::FIELD_NORMAL && type != myisam::FIELD_VARCHAR && type != myisam::FIELD_CHECK) {
                info.bHasEmptyBit = 1;
                info.nEmptyBitIndex = packIndex++;
            }
        }
        m_arrColumns.append(info);

        const quint64 collation = c->nCollationId ? c->nCollationId : table->nCollationId;
        const QString charset =
            theApp.m_bSourceMariaDb ? GetCollationCharset(collation) : GetCollationCharsetInfo(collation);
        state->views.append(myisam::MakeColumnView(info, c, mysql8, charset));
    }

    if (!OpenDataFile(first.dataPath)) {
        ReportTableDamage(table, TableOutcome::Failed, first.dataPath + QStringLiteral(" cannot be opened"));
        return;
    }
    m_pMyIsam = state;
    // Damage the count passed over costs the records there: it lowers the table's result, which
    // a save's walk then names record by record.
    if (!countDamage.isEmpty() || lost > 0) {
        NoteRowsLost(table);
        ReportTableDamage(table, TableOutcome::Damaged, QString::fromLatin1(kDamagedRecordsSkipped),
                          QStringLiteral("Total records present: %1").arg(countText));
    } else {
        LogMessage(QStringLiteral("Total records present: %1").arg(countText));
    }
    theApp.m_szRecordCount = countText;

    // The ".MYI" count may be stale or zeroed after a crash: a save walks every file to its end,
    // and the preview's first window takes 100 records whatever the count says.
    if (!theApp.m_bSaveRequested) {
        ReadMyIsamRecords(kPreviewWindow, table, 0);
        qint64 pos = theApp.m_nMyIsamNextPos;
        myisam::Record probe;
        QString damage;
        myisam::RecordWalker::Step step;
        while ((step = NextRecord(*this, *state, &pos, &probe, &damage)) == myisam::RecordWalker::Step::Damaged) {
        }
        if (step == myisam::RecordWalker::Step::Record)
            m_arrLeafPages.append(0);
        return;
    }
    const bool exportTarget = theApp.m_nSaveTarget >= kSaveCsv && theApp.m_nSaveTarget <= kSaveXls;
    if (exportTarget) {
        const FilesRead writing(table, false);
        OpenExport(theApp.m_nSaveTarget, table);
    }
    ReadMyIsamRecords(std::numeric_limits<qint64>::max(), table, 0);
    if (exportTarget) {
        const FilesRead writing(table, false);
        CloseExport(theApp.m_nSaveTarget, table);
    }
}

void MySqlRepair::ReadMyIsamRecords(qint64 count, TableInformation* table, qint64 position)
{
    const FilesRead reading(table);
    theApp.m_arrRowValues.clear();
    m_listPreviewCells.clear();
    m_nMyIsamPos = position;
    if (!m_pMyIsam || !table)
        return;
    MyIsamTableState& state = *m_pMyIsam;
    // The column records may have been rebuilt since the table was opened: take them afresh.
    const QList<const ColumnInformation*> columns = ColumnsOf(table);
    if (columns.size() != state.views.size()) {
        ReportTableDamage(table, TableOutcome::Failed, QStringLiteral("its definition changed since it was opened"),
                          QStringLiteral("%1: the table's definition changed since it was opened").arg(MySqlNameForLog(table->strName)));
        return;
    }
    for (qsizetype i = 0; i < columns.size(); ++i) {
        state.views[i].column = columns[i];
        state.views[i].preview = !theApp.m_bSaveRequested;
    }

    m_rowProgress.Start(m_hWndMain, qMin<qint64>(count, qMax<qint64>(theApp.m_nRecordTotal, 0)));
    qint64 pos = position;
    bool inDamage = false;
    myisam::Record record;
    QString damage;
    // Record after record is decoded into the same values, keeping their buffers; a long value is
    // let go before the next record is gathered, so two are never held at once.
    QList<RowValue> values(state.views.size());
    while (count > 0 && !theApp.m_bStopRequested) {
        for (RowValue& v : values)
            v.ReleaseAbove(kKeptValueBytes);
        record.blobs.clear();  // the image, of the table's record length, keeps its room
        const myisam::RecordWalker::Step step = NextRecord(*this, state, &pos, &record, &damage);
        if (step == myisam::RecordWalker::Step::End) {
            theApp.m_nPreviewRows = 0;
            break;
        }
        if (step == myisam::RecordWalker::Step::Damaged) {
            // One place per damaged stretch: the walk re-synchronises a few bytes at a time.
            if (!inDamage) {
                NoteRowsLost(table);
                const qsizetype colon = damage.indexOf(QStringLiteral(": "));
                ReportRepeatedDamage(table, TableOutcome::Damaged, QString::fromLatin1(kDamagedRecordsSkipped),
                                     RepeatedDamage::DamagedStretch, colon < 0 ? QString() : damage.left(colon),
                                     colon < 0 ? damage : damage.mid(colon + 2),
                                     damage + QStringLiteral("; record skipped"));
            }
            inDamage = true;
            continue;
        }
        inDamage = false;
        // A save counts the rows its sink takes; a preview the records it reads.
        if (!theApp.m_bSaveRequested)
            m_rowProgress.Step();
        const QList<myisam::FieldPlan>& plans = state.parts[qsizetype(pos >> kPartShift)].plans;
        const myisam::IndexHeader& header = state.parts[qsizetype(pos >> kPartShift)].header;
        for (qsizetype i = 0; i < state.views.size(); ++i)
            myisam::DecodeFieldInto(state.views[i], plans[i], header, record, &values[i]);
        HandRowToSinks(table, values, false);
        --count;
    }
    theApp.m_nMyIsamNextPos = pos;
    m_rowProgress.End(m_hWndMain);
    FlushTableDamage();  // a window of the preview, or the whole table of a save
}

void MySqlRepair::CheckMyIsamTable(TableInformation* table)
{
    FlushTableDamage();
    const FilesRead reading(table);
    NoteFileProblems(table);
    const QStringList dataFiles = MyIsamDataFiles(table);
    if (dataFiles.isEmpty()) {
        ReportTableDamage(table, TableOutcome::Failed, table->strName + kMydSuffix + QStringLiteral(" is not present"));
        return;
    }
    // Each file that cannot be read is reported as it is met.
    ReadMyIsamParts(*this, table, dataFiles, ColumnsOf(table), nullptr);
}
