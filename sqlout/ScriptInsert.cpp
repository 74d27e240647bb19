// The INSERT statement of one recovered row, as the script writes it.

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "engine/SqlText.h"

#include <algorithm>
#include <functional>

namespace {

// Dates, times, ENUM and SET keep the blank before their quoted value in the statement.
bool IsQuotedWithBlank(quint8 code)
{
    if (theApp.m_nServerKind == 8) {
        switch (code) {
        case 15: case 18: case 19: case 20: case 22: case 23: return true;
        default: return false;
        }
    }
    switch (code) {
    case 7: case 10: case 11: case 12: case 14: case 17: case 18: case 19: case 247: case 248: return true;
    default: return false;
    }
}

// The statement form of one value, appended as UTF-8 to the statement being built. False when
// v is a number whose text is no numeric literal (a non-finite FLOAT, the characters of a damaged
// old DECIMAL): it is written as null, as it stands it would break or change the statement.
[[nodiscard]] bool AppendSqlLiteral(QByteArray& out, const RowValue& v, quint8 code)
{
    switch (v.kind) {
    case RowValue::Kind::Null:
        out.append("null", 4);
        return true;
    case RowValue::Kind::Number:
        if (v.text.isEmpty()) {
            out.append("''", 2);
        } else if (IsNumericLiteral(v.text)) {
            AppendUtf8Text(out, v.text);
        } else {
            out.append("null", 4);
            return false;
        }
        return true;
    case RowValue::Kind::Text:
        if (IsQuotedWithBlank(code))
            out.append(' ');
        AppendQuotedString(out, v.text);
        return true;
    case RowValue::Kind::Bytes:
        AppendHexLiteral(out, v.bytes);
        return true;
    }
    out.append("null", 4);
    return true;
}

// The reason a table is noted with once per save when numbers of it were written as null.
const QString kNotNumbersReason = QStringLiteral("numbers whose stored bytes are damaged were saved as NULL");

// A statement longer than this does not pass the packet limit of a server whose default is raised
// to 64 MiB; the script says so after it.
constexpr qint64 kMaxStatementBytes = 64 * 1024 * 1024;
// A statement goes to the file whenever this much of it is built, so a long value is never held a
// second time as its literal.
constexpr qsizetype kWriteBytes = 1024 * 1024;

// Appends the literal of v, handing the statement built so far to write whenever it grows past
// kWriteBytes: the literal of a long value is made a piece at a time. False as AppendSqlLiteral.
[[nodiscard]] bool AppendLongLiteral(QByteArray& out, const RowValue& v, quint8 code, const std::function<void()>& write)
{
    const bool bytes = v.kind == RowValue::Kind::Bytes;
    const qsizetype units = bytes ? v.bytes.size() : v.text.size();
    if ((v.kind != RowValue::Kind::Text && !bytes) || units < kWriteBytes / 2)
        return AppendSqlLiteral(out, v, code);
    out.append(bytes ? "X'" : "'");
    const qsizetype piece = kWriteBytes / 4;
    for (qsizetype from = 0; from < units;) {
        qsizetype n = std::min(piece, units - from);
        const qsizetype at = out.size();
        if (bytes) {
            AppendHexLiteral(out, QByteArray::fromRawData(v.bytes.constData() + from, n));
            out.remove(at, 2);  // the piece's own X'
        } else {
            if (from + n < units && v.text[from + n - 1].isHighSurrogate())
                --n;  // a surrogate pair stays whole
            AppendQuotedString(out, QStringView(v.text).mid(from, n));
            out.remove(at, 1);
        }
        out.chop(1);
        from += n;
        write();
    }
    out.append('\'');
    return true;
}

// The bounds of a group of rows. Measured with tools/bench/innodb_script_bench: a client loads
// grouped rows several times faster than rows that commit one by one; past a few thousand rows a
// group gains nothing more, and a small group keeps the server's undo log small.
constexpr qint64 kRowGroupRows = 5000;
constexpr qint64 kRowGroupBytes = 4 * 1024 * 1024;

} // namespace

void MySqlRepair::BeginRowGroup(const TableInformation* table)
{
    if (!m_bytesRowGroupEnd.isEmpty() || !theApp.m_fileScript.isOpen())
        return;
    m_nRowGroupRows = 0;
    m_nRowGroupBytes = 0;
    // START TRANSACTION would release a table lock, and a lock is what spares a MyISAM table
    // flushing its keys after every statement; InnoDB needs the transaction.
    if (table->strEngine.compare(QLatin1String("myisam"), Qt::CaseInsensitive) == 0) {
        const QByteArray name = QuoteIdentifier(DecodeMySqlFileName(table->strName)).toUtf8();
        theApp.m_fileScript.write("LOCK TABLES " + name + " WRITE;\n");
        m_bytesRowGroupEnd = "UNLOCK TABLES;\n";
    } else {
        theApp.m_fileScript.write("START TRANSACTION;\n");
        m_bytesRowGroupEnd = "COMMIT;\n";
    }
}

void MySqlRepair::EndRowGroup()
{
    if (m_bytesRowGroupEnd.isEmpty())
        return;
    if (theApp.m_fileScript.isOpen())
        theApp.m_fileScript.write(m_bytesRowGroupEnd);
    m_bytesRowGroupEnd.clear();
}

const QByteArray& MySqlRepair::InsertPrefix(TableInformation* table)
{
    if (m_pInsertPrefixTable != table || m_strInsertPrefixName != table->strName
        || m_nInsertPrefixColumns != m_arrColumns.size()) {
        // Generated columns are left out: the server computes them and refuses given values.
        QStringList generated;
        for (const ColumnInformation* c = table->pFirstColumn.get(); c; c = c->pNext.get())
            if (!c->strGenerated.isEmpty() || c->IsComputedOnly())
                generated << c->strName;
        m_arrInsertSkips.clear();
        QString names;
        for (const tempColInfo& c : m_arrColumns) {
            const bool skip = c.bPrefixCopy || generated.contains(c.strName);
            m_arrInsertSkips.append(skip);
            if (skip)
                continue;
            if (!names.isEmpty())
                names += QStringLiteral(", ");
            names += QuoteIdentifier(c.strName);
        }
        m_bytesInsertPrefix = (QStringLiteral("insert into ") + QuoteIdentifier(DecodeMySqlFileName(table->strName))
                               + QStringLiteral(" (") + names + QStringLiteral(") values"))
                                  .toUtf8();
        m_pInsertPrefixTable = table;
        m_strInsertPrefixName = table->strName;
        m_nInsertPrefixColumns = m_arrColumns.size();
    }
    return m_bytesInsertPrefix;
}

void MySqlRepair::AppendInsertValues(QByteArray& out, TableInformation* table, const QList<RowValue>& values,
                                     qsizetype count, const std::function<void()>* write)
{
    out.append('(');
    bool first = true;
    for (qsizetype i = 0; i < count; ++i) {
        if (m_arrInsertSkips.value(i, true))
            continue;
        if (!first)
            out.append(" ,", 2);
        first = false;
        const quint8 code = m_arrColumns[i].nTypeCode;
        if (write ? !AppendLongLiteral(out, values[i], code, *write) : !AppendSqlLiteral(out, values[i], code))
            NoteNotANumber(table, m_arrColumns[i].strName);
    }
    out.append(')');
}

void MySqlRepair::NoteNotANumber(TableInformation* table, const QString& column)
{
    if (table && std::any_of(table->arrSaveProblems.cbegin(), table->arrSaveProblems.cend(),
                             [](const QString& p) { return p.startsWith(kNotNumbersReason); }))
        return;  // noted once per save, naming the first column that held one
    const QString why = kNotNumbersReason + QStringLiteral(" (the first in column %1)").arg(QuoteIdentifier(column));
    NoteTableProblem(table, TableOutcome::Damaged, why);
    LogMessage(QStringLiteral("Table %1: ").arg(table ? DecodeMySqlFileName(table->strName) : QString()) + why);
}

void MySqlRepair::WriteScriptInsert(TableInformation* table, const QList<RowValue>& values, qsizetype count)
{
    BeginRowGroup(table);
    QByteArray& statement = m_bytesInsertRow;
    statement.resize(0);  // unlike clear(), keeps the capacity of the rows before
    statement.append(QByteArrayView(InsertPrefix(table)));
    qint64 written = 0;
    const std::function<void()> write = [&] {
        if (statement.size() < kWriteBytes)
            return;
        written += statement.size();
        if (theApp.m_fileScript.isOpen())
            theApp.m_fileScript.write(statement);
        statement.resize(0);
    };
    AppendInsertValues(statement, table, values, count, &write);
    statement.append(";\n", 2);
    written += statement.size();
    if (theApp.m_fileScript.isOpen())
        theApp.m_fileScript.write(statement);
    m_nRowGroupBytes += written;
    if (++m_nRowGroupRows >= kRowGroupRows || m_nRowGroupBytes >= kRowGroupBytes)
        EndRowGroup();
    if (written > kMaxStatementBytes) {
        // A server takes a statement no longer than its max_allowed_packet, at most 1 GiB; no
        // statement can carry a value in parts, as every function that joins them stops there too.
        constexpr qint64 kLargestPacket = 1024 * 1024 * 1024;
        const qint64 packet = (written / (1024 * 1024) + 1) * 1024 * 1024;
        const QString loads = packet <= kLargestPacket
            ? QStringLiteral("it loads with max_allowed_packet=%1 or more").arg(packet)
            : QStringLiteral("no server loads it, as max_allowed_packet is at most %1").arg(kLargestPacket);
        if (theApp.m_fileScript.isOpen())
            theApp.m_fileScript.write(
                QStringLiteral("-- The statement above is %1 bytes long: %2.\n").arg(written).arg(loads).toUtf8());
        LogMessage(QStringLiteral("Table %1: a row's statement is %2 bytes long; %3")
                       .arg(DecodeMySqlFileName(table->strName))
                       .arg(written)
                       .arg(loads));
    }
}
