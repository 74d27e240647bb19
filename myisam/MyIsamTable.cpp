// MyISAM rows: the table reader (index header, column list, data file) and the record walker
// that hands each live record to the row sinks.
#include "engine/MySqlRepair.h"

#include "app/core/LumivaultApp.h"
#include "app/core/Messages.h"
#include "myisam/MyIsamFormat.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <bit>
#include <limits>

// What RecoverMyIsamTable learnt of the table, for every walk over its records.
struct MyIsamTableState {
    QString dataPath;
    myisam::IndexHeader header;
    QList<myisam::FieldPlan> plans;
    QList<myisam::ColumnView> views;
};

namespace {

constexpr qint64 kPreviewWindow = 100;
const QString kMydSuffix = QStringLiteral(".MYD");

// The ".MYI" beside a ".MYD", found without regard to case.
QString IndexPathOf(const QString& dataPath)
{
    const QFileInfo fi(dataPath);
    QString name = fi.fileName();
    if (name.endsWith(kMydSuffix, Qt::CaseInsensitive))
        name.chop(kMydSuffix.size());
    return platform::ResolveNoCase(fi.absolutePath(), name + QStringLiteral(".MYI"));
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

} // namespace

void MySqlRepair::RecoverMyIsamTable(TableInformation* table)
{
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

    const QString dataPath =
        platform::ResolveNoCase(QFileInfo(table->strDataFile).absolutePath(), QFileInfo(table->strDataFile).fileName());
    const QString indexPath = IndexPathOf(table->strDataFile);
    if (!platform::IsReadableFile(indexPath) || !OpenTextFile(indexPath)) {
        LogMessage(indexPath + QStringLiteral(" is not present"));
        return;
    }
    const QByteArray head = m_fileText.ReadAt(0, myisam::kIndexStateHeadBytes);
    const QByteArray headerBytes = m_fileText.ReadAt(0, myisam::IndexHeaderLength(head));
    CloseTextFile();

    auto state = std::make_shared<MyIsamTableState>();
    state->dataPath = dataPath;
    QString error;
    if (!myisam::ParseIndexHeader(headerBytes, &state->header, &error)) {
        LogMessage(QStringLiteral("%1: %2").arg(indexPath, error));
        return;
    }
    const myisam::IndexHeader& header = state->header;
    if (header.Compressed()) {
        LogMessage(QStringLiteral("%1: compressed MyISAM tables are not supported; no rows read").arg(indexPath));
        return;
    }
    theApp.m_nRecordTotal = qint64(header.records);
    theApp.m_nPreviewRecordsLeft = qint64(header.records);
    if (theApp.m_nSaveTarget >= kSaveCsv && theApp.m_nSaveTarget <= kSaveXls)
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(header.records));

    // The column list and each column's place in the record.
    const bool mysql8 = theApp.m_nServerKind == 8;
    const QList<const ColumnInformation*> columns = ColumnsOf(table);
    if (!myisam::BuildFieldPlans(header, columns, mysql8, &state->plans, &error)) {
        LogMessage(QStringLiteral("%1: %2").arg(indexPath, error));
        return;
    }
    int packIndex = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnInformation* c = columns[i];
        const myisam::FieldPlan& plan = state->plans[i];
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
            const quint16 type = header.defs[plan.def].type;
            if (type != myisam::FIELD_NORMAL && type != myisam::FIELD_VARCHAR && type != myisam::FIELD_CHECK) {
                info.bHasEmptyBit = 1;
                info.nEmptyBitIndex = packIndex++;
            }
        }
        m_arrColumns.append(info);

        myisam::ColumnView view;
        view.info = info;
        view.column = c;
        view.kind = myisam::KindOf(c->nTypeCode, c->strTypeName, mysql8);
        const quint64 collation = c->nCollationId ? c->nCollationId : table->nCollationId;
        const QString charset =
            theApp.m_bSourceMariaDb ? GetCollationCharset(collation) : GetCollationCharsetInfo(collation);
        view.codePage = CharsetToCodePage(charset);
        state->views.append(view);
    }

    if (!platform::IsReadableFile(dataPath)) {
        LogMessage(dataPath + QStringLiteral(" is not present"));
        theApp.m_nPreviewRecordsLeft = 0;
        theApp.m_nRecordTotal = 0;
        return;
    }
    if (!OpenDataFile(dataPath)) {
        LogMessage(dataPath + QStringLiteral(" cannot be opened"));
        return;
    }
    m_pMyIsam = state;
    LogMessage(QStringLiteral("Total records present: %1").arg(header.records));
    theApp.m_szRecordCount = QString::number(header.records);

    // The ".MYI" count may be stale or zeroed after a crash: a save walks the whole file, and
    // the preview's first window takes 100 records whatever the count says.
    if (!theApp.m_bSaveRequested) {
        ReadMyIsamRecords(kPreviewWindow, table, 0);
        myisam::Record probe;
        QString damage;
        qint64 pos = theApp.m_nMyIsamNextPos;
        myisam::RecordWalker walker(m_hDataFile, header);
        myisam::RecordWalker::Step step;
        while ((step = walker.Next(&pos, &probe, &damage)) == myisam::RecordWalker::Step::Damaged) {
        }
        if (step == myisam::RecordWalker::Step::Record)
            m_arrLeafPages.append(0);
    } else {
        ReadMyIsamRecords(std::numeric_limits<qint64>::max(), table, 0);
    }
}

void MySqlRepair::ReadMyIsamRecords(qint64 count, TableInformation* table, qint64 position)
{
    theApp.m_arrRowValues.clear();
    m_listPreviewCells.clear();
    m_nMyIsamPos = position;
    if (!m_pMyIsam || !m_hDataFile.IsOpen() || !table)
        return;
    MyIsamTableState& state = *m_pMyIsam;
    // The column records may have been rebuilt since the table was opened: take them afresh.
    const QList<const ColumnInformation*> columns = ColumnsOf(table);
    if (columns.size() != state.views.size()) {
        LogMessage(QStringLiteral("%1: the table's definition changed since it was opened").arg(state.dataPath));
        return;
    }
    for (qsizetype i = 0; i < columns.size(); ++i) {
        state.views[i].column = columns[i];
        state.views[i].preview = !theApp.m_bSaveRequested;
    }

    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart,
                          platform::LPARAM(qMin<qint64>(count, qMax<qint64>(theApp.m_nRecordTotal, 0))));
    myisam::RecordWalker walker(m_hDataFile, state.header);
    qint64 pos = position;
    bool inDamage = false;
    myisam::Record record;
    QString damage;
    QList<RowValue> values;
    while (count > 0 && !theApp.m_bStopRequested) {
        const myisam::RecordWalker::Step step = walker.Next(&pos, &record, &damage);
        if (step == myisam::RecordWalker::Step::End) {
            theApp.m_nPreviewRows = 0;
            break;
        }
        if (step == myisam::RecordWalker::Step::Damaged) {
            // One line per damaged stretch: the walk re-synchronises a few bytes at a time.
            if (!inDamage)
                LogMessage(QStringLiteral("%1: %2; record skipped").arg(state.dataPath, damage));
            inDamage = true;
            continue;
        }
        inDamage = false;
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        values.clear();
        for (qsizetype i = 0; i < state.views.size(); ++i)
            values.append(myisam::DecodeField(state.views[i], state.plans[i], state.header, record));
        HandRowToSinks(table, values, false);
        --count;
    }
    theApp.m_nMyIsamNextPos = pos;
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
}
