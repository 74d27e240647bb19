// The rows of one table into the server: the live sink of the row readers gathers rows into
// multi-row INSERT statements; a refused statement is retried row by row, so that every row the
// server refuses is counted and named once per table, and no refused row is counted as saved.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"

using platform::Ado::ComError;

namespace {

// One statement carries at most this many rows or bytes (and at most half the session's
// max_allowed_packet): large enough that the round trips do not count.
constexpr qsizetype kBatchRows = 1000;
constexpr qsizetype kBatchBytes = 4 * 1024 * 1024;

const QString kSeparator(62, QLatin1Char('-'));

} // namespace

void MySqlRepair::WriteServerInsert(TableInformation* table, const QList<RowValue>& values, qsizetype count)
{
    m_rowProgress.Step();
    if (m_bServerTableLost || m_bServerGone)
        return;
    const QByteArray& prefix = InsertPrefix(table);
    if (m_arrServerBatchRows.isEmpty()) {
        m_bytesServerBatch.resize(0);
        m_bytesServerBatch.append(prefix);
    } else {
        m_bytesServerBatch.append(',');
    }
    m_arrServerBatchRows.append(m_bytesServerBatch.size());
    AppendInsertValues(m_bytesServerBatch, table, values, count);
    const qsizetype limit = m_nServerPacketBytes > 0 ? qMin<qsizetype>(kBatchBytes, m_nServerPacketBytes / 2) : kBatchBytes;
    if (m_bytesServerBatch.size() > limit && m_arrServerBatchRows.size() > 1) {
        // This row would make the statement too long for the server: the rows before go first.
        const qsizetype start = m_arrServerBatchRows.takeLast();
        const QByteArray row = m_bytesServerBatch.mid(start);
        m_bytesServerBatch.truncate(start - 1);  // and the "," before the row
        FlushServerRows(table);
        m_bytesServerBatch.resize(0);
        m_bytesServerBatch.append(prefix);
        m_arrServerBatchRows.append(m_bytesServerBatch.size());
        m_bytesServerBatch.append(row);
    }
    if (m_arrServerBatchRows.size() >= kBatchRows || m_bytesServerBatch.size() >= limit)
        FlushServerRows(table);
}

void MySqlRepair::FlushServerRows(TableInformation* table)
{
    if (m_arrServerBatchRows.isEmpty())
        return;
    const QList<qsizetype> starts = std::move(m_arrServerBatchRows);
    m_arrServerBatchRows.clear();
    auto noteRefusal = [this](const ComError& e, qint64 rows) {
        m_nServerRowsRefused += rows;
        if (m_strServerRowRefusal.isEmpty())
            m_strServerRowRefusal = e.Description();
    };
    auto noteLoss = [this, table](const ComError& e) {
        m_bServerTableLost = true;
        NoteTableProblem(table, TableOutcome::Failed,
                         QStringLiteral("the connection to the server was lost: ") + e.Description());
    };
    // This save alone writes into the table, so the server's count of its rows less the rows
    // counted so far is how many of the last statement's rows it kept; -1 when it gave no number.
    const QByteArray countSql = (QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(DecodeMySqlFileName(table->strName))).toUtf8();
    QString held;
    auto keptByServer = [&]() -> qint64 {
        const platform::Ado::Recordset count = RunServerStatement(countSql);
        held = count.RecordCount() ? count.Row(0).value(0) : QStringLiteral("?");
        bool ok = false;
        const qint64 rows = held.toLongLong(&ok);
        return ok && rows >= m_nRecordCount ? rows - m_nRecordCount : -1;
    };
    // No statement of rows is sent twice unseen. An InnoDB table takes a statement whole or not at
    // all: a refused one kept none of its rows, and one cut by a lost connection kept all of them
    // when the server committed it before the loss, else none. A table without transactions keeps
    // a statement's rows up to the one it refused, or up to where a lost connection cut it. What
    // the engine cannot tell, the count does: after every loss, and after a refusal without
    // transactions.
    const bool transactional = table->strServerEngine.compare(QLatin1String("innodb"), Qt::CaseInsensitive) == 0;
    bool cut = false;  // the connection was lost under the statement and opened again
    try {
        RunServerStatement(m_bytesServerBatch, false);
        m_nRecordCount += qint32(starts.size());
        return;
    } catch (const ComError& e) {
        if (theApp.m_bStopRequested) {
            // Cancelled by Stop, perhaps after the server had kept the statement: its count says
            // how many of the rows it holds, so that the result names what the table holds.
            try {
                const qint64 kept = keptByServer();
                if (kept > 0 && kept <= starts.size())
                    m_nRecordCount += qint32(kept);
            } catch (const ComError&) {
                // No answer: none of these rows is counted.
            }
            return;
        }
        cut = m_bServerReconnected && !m_bServerGone;
        if (!cut && (e.IsConnectionLost() || m_bServerGone)) {
            noteLoss(e);
            return;
        }
        if (!cut && starts.size() == 1) {
            noteRefusal(e, 1);
            return;
        }
    }
    qsizetype first = 0;
    if (cut || !transactional) {
        try {
            const qint64 kept = keptByServer();
            // A refused statement keeps fewer rows than it carried; a cut one may have kept them
            // all, and a cut InnoDB one none or all.
            const bool possible = kept >= 0 && kept <= starts.size() && (cut || kept < starts.size())
                && (!transactional || kept == 0 || kept == starts.size());
            if (!possible) {
                // Not what one refused or cut statement leaves: nothing more is sent, as rows could be doubled.
                const QString why = QStringLiteral("the server holds %1 row(s) after a statement it refused or lost, where %2 were counted")
                                        .arg(held)
                                        .arg(m_nRecordCount);
                m_bServerTableLost = true;
                NoteTableProblem(table, TableOutcome::Failed, why);
                LogMessage(QStringLiteral("Table %1: ").arg(MySqlNameForLog(table->strName)) + why);
                return;
            }
            m_nRecordCount += qint32(kept);
            first = kept;
        } catch (const ComError& e) {
            if (!theApp.m_bStopRequested)
                noteLoss(e);
            return;
        }
    }
    // One statement per row: only the refused rows stay out.
    const QByteArray batch = m_bytesServerBatch;
    const QByteArray prefix = batch.left(starts.first());
    qsizetype resent = -1;  // a row is sent again once at most
    for (qsizetype i = first; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] - 1 : batch.size();
        try {
            RunServerStatement(prefix + batch.mid(starts[i], end - starts[i]), false);
            ++m_nRecordCount;
        } catch (const ComError& e) {
            if (theApp.m_bStopRequested)
                return;
            if (m_bServerReconnected && !m_bServerGone) {
                // Cut under a single row: the table's count tells whether the server kept it.
                try {
                    const qint64 kept = keptByServer();
                    if (kept == 1) {
                        ++m_nRecordCount;
                        continue;
                    }
                    if (kept == 0 && resent != i) {
                        resent = i;
                        --i;  // not kept: sent again on the new session
                        continue;
                    }
                } catch (const ComError&) {
                    // The loss below names the table's end; the count's own error adds nothing.
                }
                noteLoss(e);
                return;
            }
            if (e.IsConnectionLost() || m_bServerGone) {
                noteLoss(e);
                return;
            }
            noteRefusal(e, 1);
        }
    }
}

void MySqlRepair::SaveTableRowsToServer(MySqlInfo* database, TableInformation* table)
{
    const QString decoded = DecodeMySqlFileName(table->strName);
    BeginTableSave(database, table);
    if (m_bServerGone) {
        LogMessage(QStringLiteral("Table %1 not saved: the server could not be reached").arg(decoded));
        NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("the server could not be reached"));
        platform::SendMessage(m_hWndMain, WM_RECOVERY_ITEM_SAVED, 0, 0);
        return;
    }
    if (!table->bCreated) {
        LogMessage(QStringLiteral("Corrupted Table"));
        NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("the table was not created on the server"));
        platform::SendMessage(m_hWndMain, WM_RECOVERY_ITEM_SAVED, 0, 0);
        return;
    }
    m_bytesServerBatch.resize(0);
    m_arrServerBatchRows.clear();
    m_nServerRowsRefused = 0;
    m_strServerRowRefusal.clear();
    m_bServerTableLost = false;

    const RowsRead read = ReadTableRows(table);
    FlushServerRows(table);  // the rows the server took are counted as their batches go
    // Rows the server refused, or that a lost connection kept from it, are named below as such:
    // the reader answers only for the rows it did not hand over.
    JudgeTableRows(table, read, m_bServerTableLost ? qMax<qint64>(read.found - m_nRecordCount, 0) : m_nServerRowsRefused);

    if (m_nServerRowsRefused > 0) {
        const QString why = QStringLiteral("%1 row(s) refused by the server: %2").arg(m_nServerRowsRefused).arg(m_strServerRowRefusal);
        LogMessage(QStringLiteral("Table %1: ").arg(decoded) + why);
        NoteTableProblem(table, TableOutcome::Failed, why);
    }
    if (m_bServerTableLost)
        LogMessage(QStringLiteral("Table %1: the connection to the server was lost; rows after %2 were not saved")
                       .arg(decoded).arg(m_nRecordCount));
    LogMessage(QStringLiteral("Total records recovered: %1").arg(m_nRecordCount));
    LogMessage(kSeparator);
    platform::SendMessage(m_hWndMain, WM_RECOVERY_ITEM_SAVED, 0, 0);
}
