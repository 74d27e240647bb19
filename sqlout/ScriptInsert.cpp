// The INSERT statement of one recovered row, as the script writes it.

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "engine/SqlText.h"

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

// The statement form of one value, appended as UTF-8 to the statement being built.
void AppendSqlLiteral(QByteArray& out, const RowValue& v, quint8 code)
{
    switch (v.kind) {
    case RowValue::Kind::Null:
        out.append("null", 4);
        return;
    case RowValue::Kind::Number:
        if (v.text.isEmpty())
            out.append("''", 2);
        else
            AppendUtf8Text(out, v.text);
        return;
    case RowValue::Kind::Text:
        if (IsQuotedWithBlank(code))
            out.append(' ');
        AppendQuotedString(out, v.text);
        return;
    case RowValue::Kind::Bytes:
        AppendHexLiteral(out, v.bytes);
        return;
    }
    out.append("null", 4);
}

} // namespace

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

void MySqlRepair::AppendInsertValues(QByteArray& out, const QList<RowValue>& values, qsizetype count)
{
    out.append('(');
    bool first = true;
    for (qsizetype i = 0; i < count; ++i) {
        if (m_arrInsertSkips.value(i, true))
            continue;
        if (!first)
            out.append(" ,", 2);
        first = false;
        AppendSqlLiteral(out, values[i], m_arrColumns[i].nTypeCode);
    }
    out.append(')');
}

void MySqlRepair::WriteScriptInsert(TableInformation* table, const QList<RowValue>& values, qsizetype count)
{
    QByteArray& statement = m_bytesInsertRow;
    statement.resize(0);  // unlike clear(), keeps the capacity of the rows before
    statement.append(QByteArrayView(InsertPrefix(table)));
    AppendInsertValues(statement, values, count);
    statement.append(";\n", 2);
    if (theApp.m_fileScript.isOpen())
        theApp.m_fileScript.write(statement);
}
