// The INSERT statement of one recovered row, as the script writes it.

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "sqlout/KeyGroups.h"
#include "sqlout/ScriptLimits.h"
#include "values/Charsets.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <QStringList>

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

// The few bytes a row's statement adds at a time (punctuation, "null", a number): QByteArray's
// own append goes the general way of an insert, which costs more than the bytes.
inline void Put(QByteArray& out, QByteArrayView bytes)
{
    const qsizetype at = out.size();
    out.resize(at + bytes.size());
    std::memcpy(out.data() + at, bytes.data(), size_t(bytes.size()));
}

void AppendBare(QByteArray& out, QByteArrayView utf8)
{
    Put(out, utf8);
}

void AppendBare(QByteArray& out, QStringView text)
{
    AppendUtf8Text(out, text);
}

// The number's text as it stands when it is a numeric literal; false when it is none.
template <typename View>
bool AppendNumber(QByteArray& out, View text, bool printed)
{
    if (text.isEmpty()) {
        Put(out, "''");
        return true;
    }
    if (!printed && !IsNumericLiteral(text))
        return false;
    AppendBare(out, text);
    return true;
}

// The statement form of one value, appended as UTF-8 to the statement being built. False when
// v is a number whose text is no numeric literal (a non-finite FLOAT, the characters of a damaged
// old DECIMAL): it is written as null, as it stands it would break or change the statement. A
// number the decoder printed from stored binary is one.
[[nodiscard]] bool AppendSqlLiteral(QByteArray& out, const RowValue& v, quint8 code)
{
    switch (v.kind) {
    case RowValue::Kind::Null:
        Put(out, "null");
        return true;
    case RowValue::Kind::Number: {
        const QByteArray* utf8 = v.Utf8();
        if (utf8 ? AppendNumber(out, QByteArrayView(*utf8), v.IsPrintedNumber())
                 : AppendNumber(out, QStringView(v.Text()), false))
            return true;
        Put(out, "null");
        return false;
    }
    case RowValue::Kind::Text:
        if (IsQuotedWithBlank(code))
            Put(out, " ");
        if (v.writtenAsStored) {
            // Bytes whose text the server would write back otherwise: the set's own introducer and
            // their hex, which a client of any character set splits alike.
            AppendIntroducedHex(out, v.charset->name, v.bytes);
        } else if (const QByteArray* utf8 = v.Utf8()) {
            AppendQuotedUtf8(out, *utf8);
        } else {
            AppendQuotedString(out, v.Text());
        }
        return true;
    case RowValue::Kind::Bytes:
        AppendHexLiteral(out, v.bytes);
        return true;
    }
    Put(out, "null");
    return true;
}

// The reason a table is noted with once per save when numbers of it were written as null.
const QString kNotNumbersReason = QStringLiteral("numbers whose stored bytes are damaged were saved as NULL");

// A statement goes to the file whenever this much of it is built, so a long value is never held a
// second time as its literal.
constexpr qsizetype kWriteBytes = 1024 * 1024;
// Units (bytes or UTF-16 code units) of a value whose literal is made a piece at a time; the
// literal of one such piece is at most six bytes a unit.
constexpr qsizetype kLiteralPieceUnits = kWriteBytes / 4;

// A value whose literal is its bytes in hex.
bool IsHexLiteral(const RowValue& v)
{
    return v.kind == RowValue::Kind::Bytes || v.writtenAsStored;
}

qsizetype ValueUnits(const RowValue& v)
{
    if (IsHexLiteral(v))
        return v.bytes.size();
    if (v.kind != RowValue::Kind::Text)
        return 0;
    // Text held as UTF-8 is never long: RowValue::kMaxUtf8Bytes lies below the bound.
    static_assert(RowValue::kMaxUtf8Bytes < kWriteBytes / 2);
    return v.Utf8() ? v.Utf8()->size() : v.Text().size();
}

// Bytes of v's value as the server holds it from the literal: its UTF-8 for text (which the escapes
// and the hex of its literal do not lengthen), its bytes otherwise.
qint64 ValueBytes(const RowValue& v)
{
    if (v.kind != RowValue::Kind::Text || IsHexLiteral(v))
        return v.bytes.size();
    if (const QByteArray* utf8 = v.Utf8())
        return utf8->size();
    const QString text = v.Text();
    qint64 bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            // A half of a pair alone is written as one byte ("?").
            bytes += c < 0x80 || QChar::isSurrogate(c) ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return bytes;
}

// A value whose literal is made and measured a piece at a time.
bool IsLongValue(const RowValue& v)
{
    return ValueUnits(v) >= kWriteBytes / 2;
}

// The form of a long value's literal, which its pieces share: quoted text, the value's bytes in
// hex, or the hex of its text's UTF-8 (where QuoteString writes text so).
enum class LongForm { Quoted, Hex, Utf8Hex };

// Looks through the whole of a text value: call it once for each value.
LongForm LongFormOf(const RowValue& v)
{
    if (IsHexLiteral(v))
        return LongForm::Hex;
    return IsQuotedAsHex(v.Text()) ? LongForm::Utf8Hex : LongForm::Quoted;
}

// Appends what stands between the quotes of the literal of v's units from, from + n, in form;
// returns the units taken (a surrogate pair stays whole).
qsizetype AppendLiteralBody(QByteArray& out, const RowValue& v, LongForm form, qsizetype from, qsizetype n)
{
    const qsizetype at = out.size();
    if (form == LongForm::Hex) {
        AppendHexLiteral(out, QByteArray::fromRawData(v.bytes.constData() + from, n));
        out.remove(at, 2);  // the piece's own X'
    } else {
        const QString text = v.Text();  // a long value's text is held as a QString: shared, not made
        if (from + n < text.size() && text[from + n - 1].isHighSurrogate())
            --n;
        const QStringView piece = QStringView(text).mid(from, n);
        if (form == LongForm::Utf8Hex) {
            AppendHexLiteral(out, piece.toUtf8());
            out.remove(at, 2);
        } else {
            // No piece of a text whose whole is quoted is written in hex.
            AppendQuotedString(out, piece);
            Q_ASSERT(out[at] == '\'');
            out.remove(at, 1);
        }
    }
    out.chop(1);
    return n;
}

// The opening of v's literal in form: X' for bytes (with the character set of text written as
// stored, or of UTF-8), ' for text.
QByteArray LiteralOpening(const RowValue& v, LongForm form)
{
    if (form == LongForm::Quoted)
        return "'";
    if (form == LongForm::Utf8Hex)
        return QByteArray(kUtf8Introducer) + "X'";
    return v.kind == RowValue::Kind::Bytes ? QByteArray("X'") : "_" + QByteArray(v.charset->name) + " X'";
}

// Appends the literal of v, handing the statement built so far to write whenever it grows past
// kWriteBytes: the literal of a long value is made a piece at a time. False as AppendSqlLiteral.
[[nodiscard]] bool AppendLongLiteral(QByteArray& out, const RowValue& v, quint8 code, const std::function<void()>& write)
{
    if (!IsLongValue(v))
        return AppendSqlLiteral(out, v, code);
    const LongForm form = LongFormOf(v);
    out.append(LiteralOpening(v, form));
    const qsizetype units = ValueUnits(v);
    for (qsizetype from = 0; from < units;) {
        from += AppendLiteralBody(out, v, form, from, std::min(kLiteralPieceUnits, units - from));
        write();
    }
    out.append('\'');
    return true;
}

// "(v1 ,v2, ...)": the literals of the row's columns that skips does not leave out, codes their
// type codes. With write, a long value's literal is made a piece at a time. Returns the first
// column whose number went in as null, -1 when none did.
qsizetype AppendRowLiterals(QByteArray& out, const QList<bool>& skips, const QList<quint8>& codes,
                            const QList<RowValue>& values, qsizetype count, const std::function<void()>* write)
{
    Put(out, "(");
    qsizetype notANumber = -1;
    bool first = true;
    for (qsizetype i = 0; i < count; ++i) {
        if (skips.value(i, true))
            continue;
        if (!first)
            Put(out, " ,");
        first = false;
        const quint8 code = codes.value(i);
        const bool literal = write ? AppendLongLiteral(out, values[i], code, *write) : AppendSqlLiteral(out, values[i], code);
        if (!literal && notANumber < 0)
            notANumber = i;
    }
    Put(out, ")");
    return notANumber;
}

// The bounds of a group of rows. Measured with tools/bench/innodb_script_bench: a client loads
// grouped rows several times faster than rows that commit one by one; past a few thousand rows a
// group gains nothing more, and a small group keeps the server's undo log small.
constexpr qint64 kRowGroupRows = 5000;
constexpr qint64 kRowGroupBytes = 4 * 1024 * 1024;

// Bytes of v's literal in a statement, quotes included; scratch is working space.
qint64 LiteralBytes(QByteArray& scratch, const RowValue& v, quint8 code)
{
    scratch.resize(0);
    if (!IsLongValue(v)) {
        (void)AppendSqlLiteral(scratch, v, code);  // a number that is no literal is noted when written
        return scratch.size();
    }
    const LongForm form = LongFormOf(v);
    if (form != LongForm::Quoted)
        return 2 * ValueBytes(v) + LiteralOpening(v, form).size() + 1;
    qint64 bytes = 2;
    const qsizetype units = ValueUnits(v);
    for (qsizetype from = 0; from < units;) {
        scratch.resize(0);
        from += AppendLiteralBody(scratch, v, form, from, std::min(kLiteralPieceUnits, units - from));
        bytes += scratch.size();
    }
    return bytes;
}

// Types whose value a server takes only whole: a piece of one is no valid value.
bool TakesOnlyWholeValues(const QString& type)
{
    static const QStringList whole = {"json", "geometry", "point", "linestring", "polygon", "multipoint",
                                      "multilinestring", "multipolygon", "geometrycollection", "geomcollection"};
    return whole.contains(type.toLower());
}

// Whether an INSERT into table may open a sequence: a column's default takes from one (NEXT VALUE
// FOR, PREVIOUS VALUE FOR, NEXTVAL, LASTVAL, SETVAL, s.NEXTVAL), which the server opens with the
// table even for a row that gives that column its value. Any of those words in any reading of a
// default counts, and so does a default that does not lex: such a table is only written without a
// lock, which costs time and loses nothing.
bool DefaultsMayOpenASequence(const TableInformation& table)
{
    for (const ColumnInformation* col = table.pFirstColumn.get(); col; col = col->pNext.get()) {
        if (col->nDefaultKind == 1 || col->nDefaultKind == 2 || col->strDefault.isEmpty())
            continue;
        const QString& text = col->strDefault;
        sqllex::Lexer lexer(text, sqllex::Characters::Unicode(), sqllex::Mode());
        for (sqllex::Token t = lexer.Next(); t.kind != sqllex::Token::End; t = lexer.Next()) {
            if (t.kind == sqllex::Token::Broken)
                return true;
            if (t.kind != sqllex::Token::Word)
                continue;
            const QStringView word = QStringView(text).mid(t.start, t.end - t.start);
            for (const char* sequenceWord : {"NEXT", "PREVIOUS", "NEXTVAL", "LASTVAL", "SETVAL", "CURRVAL"})
                if (word.compare(QLatin1String(sequenceWord), Qt::CaseInsensitive) == 0)
                    return true;
        }
    }
    return false;
}

// Rounded up to whole MiB, as max_allowed_packet is given.
qint64 PacketFor(qint64 bytes)
{
    constexpr qint64 kMiB = 1024 * 1024;
    return (bytes + kMiB - 1) / kMiB * kMiB;
}

} // namespace

ScriptLimits& ScriptWriterLimits()
{
    static ScriptLimits limits;
    return limits;
}

void MySqlRepair::ScriptOut(QByteArrayView bytes, bool lasting)
{
    if (!theApp.m_fileScript.isOpen())
        return;
    if (m_bHoldScriptRows && lasting) {
        if (m_viewHeldRows.isEmpty() || m_viewHeldRows.data() + m_viewHeldRows.size() != bytes.data()) {
            WriteHeldScriptRows();
            m_viewHeldRows = bytes;
        } else {
            m_viewHeldRows = QByteArrayView(m_viewHeldRows.data(), m_viewHeldRows.size() + bytes.size());
        }
        return;
    }
    WriteHeldScriptRows();
    theApp.m_fileScript.write(bytes.data(), bytes.size());
}

void MySqlRepair::WriteHeldScriptRows()
{
    if (!m_viewHeldRows.isEmpty() && theApp.m_fileScript.isOpen())
        theApp.m_fileScript.write(m_viewHeldRows.data(), m_viewHeldRows.size());
    m_viewHeldRows = QByteArrayView();
}

void MySqlRepair::HoldScriptRows(bool hold)
{
    if (!hold)
        WriteHeldScriptRows();
    m_bHoldScriptRows = hold;
}

void MySqlRepair::BeginRowGroup(const TableInformation* table)
{
    if (!m_bytesRowGroupEnd.isEmpty() || !theApp.m_fileScript.isOpen())
        return;
    m_nRowGroupRows = 0;
    m_nRowGroupBytes = 0;
    // START TRANSACTION would release a table lock, and a lock is what spares a MyISAM table
    // flushing its keys after every statement; InnoDB needs the transaction. A MyISAM table's
    // non-unique keys are also built once, after its last row, rather than row by row: measured
    // with tools/bench/myisam_load_bench, the two together load in about three quarters of the
    // time the lock alone takes. A table whose default takes from a sequence is not locked: its
    // INSERT opens the sequence too, which a lock of the table alone makes the server refuse, and
    // every row of the group would be lost; its group is a transaction, which MyISAM passes over.
    if (table->strEngine.compare(QLatin1String("myisam"), Qt::CaseInsensitive) == 0) {
        const QByteArray name = QuoteIdentifier(WrittenTableName(table)).toUtf8();
        const bool locks = !DefaultsMayOpenASequence(*table);
        ScriptOut(locks ? "LOCK TABLES " + name + " WRITE;\n" : QByteArray("START TRANSACTION;\n"));
        m_bytesRowGroupEnd = locks ? "UNLOCK TABLES;\n" : "COMMIT;\n";
        if (m_bytesKeysEnd.isEmpty()) {
            ScriptOut("ALTER TABLE " + name + " DISABLE KEYS;\n");
            m_bytesKeysEnd = "ALTER TABLE " + name + " ENABLE KEYS;\n";
        }
    } else {
        ScriptOut("START TRANSACTION;\n");
        m_bytesRowGroupEnd = "COMMIT;\n";
    }
}

void MySqlRepair::EndRowGroup()
{
    if (m_bytesRowGroupEnd.isEmpty())
        return;
    ScriptOut(m_bytesRowGroupEnd);
    m_bytesRowGroupEnd.clear();
}

void MySqlRepair::EndTableRows()
{
    EndRowGroup();
    if (m_bytesKeysEnd.isEmpty())
        return;
    ScriptOut(m_bytesKeysEnd);
    m_bytesKeysEnd.clear();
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
        m_arrInsertCodes.clear();
        QString names;
        for (const tempColInfo& c : m_arrColumns) {
            const bool skip = c.bPrefixCopy || generated.contains(c.strName);
            m_arrInsertSkips.append(skip);
            m_arrInsertCodes.append(c.nTypeCode);
            if (skip)
                continue;
            if (!names.isEmpty())
                names += QStringLiteral(", ");
            names += QuoteIdentifier(c.strName);
        }
        m_bytesInsertPrefix = (QStringLiteral("insert into ") + QuoteIdentifier(WrittenTableName(table))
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
    const qsizetype notANumber = AppendRowLiterals(out, m_arrInsertSkips, m_arrInsertCodes, values, count, write);
    if (notANumber >= 0)
        NoteNotANumber(table, m_arrColumns[notANumber].strName);
}

MySqlRepair::RowStatementMaker MySqlRepair::ScriptStatementMaker(TableInformation* table)
{
    if (!theApp.m_bSaveRequested || theApp.m_nSaveTarget != kSaveScript)
        return {};
    const QByteArray prefix = InsertPrefix(table);
    return [prefix, skips = m_arrInsertSkips, codes = m_arrInsertCodes,
            columns = m_arrColumns.size()](const QList<RowValue>& values, QByteArray& out, qsizetype* notANumber) {
        const qsizetype count = qMin(values.size(), columns);
        // A date no server can store takes a stand-in the engine notes, text not valid in its
        // character set is noted, and a long value goes a piece at a time: these rows are the
        // engine's own to write.
        for (qsizetype i = 0; i < count; ++i)
            if (values[i].impossible || values[i].invalidText || (!skips.value(i, true) && IsLongValue(values[i])))
                return false;
        Put(out, prefix);
        *notANumber = AppendRowLiterals(out, skips, codes, values, count, nullptr);
        Put(out, ";\n");
        return true;
    };
}

void MySqlRepair::NoteNotANumber(TableInformation* table, const QString& column)
{
    if (table && std::any_of(table->arrSaveProblems.cbegin(), table->arrSaveProblems.cend(),
                             [](const QString& p) { return p.startsWith(kNotNumbersReason); }))
        return;  // noted once per save, naming the first column that held one
    const QString why = kNotNumbersReason + QStringLiteral(" (the first in column %1)").arg(QuoteIdentifier(column));
    ReportTableDamage(table, TableOutcome::Damaged, why,
                      QStringLiteral("Table %1: ").arg(table ? MySqlNameForLog(table->strName) : QString()) + why);
}

bool MySqlRepair::WriteScriptInsert(TableInformation* table, const QList<RowValue>& values, qsizetype count)
{
    BeginRowGroup(table);
    QByteArray& statement = m_bytesInsertRow;
    const QByteArray& prefix = InsertPrefix(table);
    // A row with a long value is measured first: a statement longer than any server takes is
    // written as an INSERT and UPDATEs that add the long values a piece at a time.
    QList<qsizetype> longColumns;
    for (qsizetype i = 0; i < count; ++i)
        if (!m_arrInsertSkips.value(i, true) && IsLongValue(values[i]))
            longColumns.append(i);
    if (!longColumns.isEmpty()) {
        qint64 size = prefix.size() + 4;  // "(", ");\n"
        for (qsizetype i = 0; i < count; ++i)
            if (!m_arrInsertSkips.value(i, true))
                size += LiteralBytes(statement, values[i], m_arrColumns[i].nTypeCode) + 2;
        if (size > ScriptWriterLimits().largestPacketBytes) {
            // A row of a gigabyte is a group of its own.
            const bool written = WriteScriptInsertInPieces(table, values, count, longColumns);
            EndRowGroup();
            return written;
        }
    }
    statement.resize(0);  // unlike clear(), keeps the capacity of the rows before
    statement.append(QByteArrayView(prefix));
    if (longColumns.isEmpty()) {
        const qsizetype notANumber = AppendRowLiterals(statement, m_arrInsertSkips, m_arrInsertCodes, values, count, nullptr);
        Put(statement, ";\n");
        WriteScriptStatement(table, statement, notANumber, false);
        return true;
    }
    qint64 written = 0;
    const std::function<void()> write = [&] {
        if (statement.size() < kWriteBytes)
            return;
        written += statement.size();
        ScriptOut(statement);
        statement.resize(0);
    };
    AppendInsertValues(statement, table, values, count, &write);
    Put(statement, ";\n");
    written += statement.size();
    ScriptOut(statement);
    FinishScriptRow(table, written);
    return true;
}

void MySqlRepair::WriteScriptStatement(TableInformation* table, QByteArrayView statement, qsizetype notANumber,
                                       bool lasting)
{
    BeginRowGroup(table);
    if (notANumber >= 0)
        NoteNotANumber(table, m_arrColumns[notANumber].strName);
    ScriptOut(statement, lasting);
    FinishScriptRow(table, statement.size());
}

void MySqlRepair::FinishScriptRow(TableInformation* table, qint64 written)
{
    m_nRowGroupBytes += written;
    if (++m_nRowGroupRows >= kRowGroupRows || m_nRowGroupBytes >= kRowGroupBytes)
        EndRowGroup();
    if (written > ScriptWriterLimits().statementBytes) {
        const qint64 packet = PacketFor(written);
        const QString loads = QStringLiteral("it loads with max_allowed_packet=%1 or more").arg(packet);
        ScriptOut(
                QStringLiteral("-- The statement above is %1 bytes long: %2.\n").arg(written).arg(loads).toUtf8());
        LogMessage(QStringLiteral("Table %1: a row's statement is %2 bytes long; %3")
                       .arg(MySqlNameForLog(table->strName))
                       .arg(written)
                       .arg(loads));
    }
}

QByteArray MySqlRepair::RowKeyCondition(TableInformation* table, const QList<RowValue>& values, qsizetype count,
                                        const QList<qsizetype>& longColumns)
{
    // The primary key first, then each unique key, as the definition lists them.
    QList<KeyGroup> keys = GroupKeys(*table);
    std::stable_partition(keys.begin(), keys.end(), [](const KeyGroup& k) { return k.kind == KeyKind::Primary; });
    QByteArray condition;
    for (const KeyGroup& key : std::as_const(keys)) {
        if (key.kind != KeyKind::Primary && key.kind != KeyKind::Unique)
            continue;
        condition.resize(0);
        bool usable = true;
        for (const KeysInformation* part : key.parts) {
            const ColumnInformation* column = table->pFirstColumn.get();
            while (column && (part->nColumnOrdinal == 0 || column->nOrdinal != part->nColumnOrdinal))
                column = column->pNext.get();
            qsizetype at = -1;
            for (qsizetype i = 0; column && i < count && at < 0; ++i)
                if (!m_arrColumns[i].bPrefixCopy && m_arrColumns[i].strName == column->strName)
                    at = i;
            // Each part names a column the INSERT writes whole and the row holds a value of; a
            // floating-point value need not compare equal to its own text.
            const QString type = at < 0 ? QString() : m_arrColumns[at].strType.toLower();
            usable = at >= 0 && !m_arrInsertSkips.value(at, true) && !longColumns.contains(at)
                && values[at].kind != RowValue::Kind::Null && type != QLatin1String("float")
                && type != QLatin1String("double") && type != QLatin1String("real");
            if (!usable)
                break;
            condition.append(condition.isEmpty() ? " where " : " and ");
            AppendUtf8Text(condition, QuoteIdentifier(column->strName));
            condition.append(" = ", 3);
            (void)AppendSqlLiteral(condition, values[at], m_arrColumns[at].nTypeCode);
        }
        if (usable && !condition.isEmpty())
            return condition;
    }
    return {};
}

bool MySqlRepair::WriteScriptInsertInPieces(TableInformation* table, const QList<RowValue>& values, qsizetype count,
                                            const QList<qsizetype>& longColumns)
{
    const QString tableName = WrittenTableName(table);
    const QByteArray where = RowKeyCondition(table, values, count, longColumns);
    QByteArray& statement = m_bytesInsertRow;
    // What the server needs: every statement within its packet, and every value, as CONCAT makes
    // nothing longer than the packet either.
    const ScriptLimits& limits = ScriptWriterLimits();
    qint64 needed = 0;
    QString refusal;
    for (qsizetype i : longColumns) {
        const qint64 literal = LiteralBytes(statement, values[i], m_arrColumns[i].nTypeCode);
        const qint64 value = ValueBytes(values[i]);
        const QString column = QuoteIdentifier(m_arrColumns[i].strName);
        if (value > limits.largestPacketBytes)
            refusal = QStringLiteral("its value of column %1 is %2 bytes long, more than any server holds (1 GiB)").arg(column).arg(value);
        else if (TakesOnlyWholeValues(m_arrColumns[i].strType))
            refusal = QStringLiteral("its value of column %1 is longer than any server takes in one statement, and a %2 "
                                     "value cannot be written in pieces")
                          .arg(column, m_arrColumns[i].strType);
        else if (where.isEmpty())
            refusal = QStringLiteral("its value of column %1 is longer than any server takes in one statement, and the "
                                     "table has no primary or unique key to write it in pieces by")
                          .arg(column);
        else if (RebuildsVersioning(table))
            refusal = QStringLiteral("its value of column %1 is longer than any server takes in one statement, and in a "
                                     "system-versioned table each UPDATE of a piece would add a history row")
                          .arg(column);
        needed = std::max({needed, value, std::min(literal, limits.pieceBytes) + 256 + qint64(where.size())});
    }
    if (!refusal.isEmpty()) {
        ++m_nScriptRowsKeptOut;
        NoteRowsLost(table);
        ReportTableDamage(table, TableOutcome::Damaged,
                          QStringLiteral("rows that no statement can carry were not saved (the log names each)"),
                          QStringLiteral("Table %1: row %2 not saved: %3")
                              .arg(MySqlNameForLog(table->strName))
                              .arg(m_nRecordCount + m_nScriptRowsKeptOut)
                              .arg(refusal));
        return false;
    }

    auto write = [this, &statement] {
        ScriptOut(statement);
        statement.resize(0);
    };
    // The row with its long values empty, then each long value a piece a statement.
    statement.resize(0);
    statement.append(InsertPrefix(table));
    QList<RowValue> row = values;
    for (qsizetype i : longColumns)
        row[i] = values[i].kind == RowValue::Kind::Bytes ? RowValue::MakeBytes(QByteArray(), QString()) : RowValue::MakeText(QString());
    AppendInsertValues(statement, table, row, count);
    row.clear();
    statement.append(";\n", 2);
    needed = std::max<qint64>(needed, statement.size());
    statement.prepend(QStringLiteral("-- The row below is written in pieces, as one statement of it would be longer than "
                                     "any server takes: it loads with max_allowed_packet=%1 or more, on the server and the "
                                     "client.\n")
                          .arg(PacketFor(needed))
                          .toUtf8());
    write();
    // A server sets the ON UPDATE columns of a row an UPDATE changes unless the UPDATE sets them.
    QByteArray keep;
    for (const ColumnInformation* c = table->pFirstColumn.get(); c; c = c->pNext.get()) {
        if (c->strOnUpdate.isEmpty())
            continue;
        const QByteArray name = QuoteIdentifier(c->strName).toUtf8();
        keep += name + " = " + name + ", ";
    }
    for (qsizetype i : longColumns) {
        const RowValue& v = values[i];
        const LongForm form = LongFormOf(v);
        const QByteArray column = QuoteIdentifier(m_arrColumns[i].strName).toUtf8();
        const QByteArray update = "update " + QuoteIdentifier(tableName).toUtf8() + " set " + keep + column + " = concat("
            + column + ", " + LiteralOpening(v, form);
        const qsizetype units = ValueUnits(v);
        for (qsizetype from = 0; from < units;) {
            statement.append(update);
            qint64 piece = 0;
            // Each statement takes at least one run of the literal, whatever the limits.
            while (from < units && (piece == 0 || piece < limits.pieceBytes - kWriteBytes * 2)) {
                const qsizetype before = statement.size();
                from += AppendLiteralBody(statement, v, form, from, std::min(kLiteralPieceUnits, units - from));
                piece += statement.size() - before;
                if (statement.size() >= kWriteBytes)
                    write();
            }
            statement.append("')", 2);
            statement.append(where);
            statement.append(";\n", 2);
            write();
        }
    }
    LogMessage(QStringLiteral("Table %1: row %2 is written in pieces; it loads with max_allowed_packet=%3 or more")
                   .arg(MySqlNameForLog(table->strName))
                   .arg(m_nRecordCount + m_nScriptRowsKeptOut + 1)
                   .arg(PacketFor(needed)));
    return true;
}
