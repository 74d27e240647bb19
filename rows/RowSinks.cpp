// Row sinks shared by the InnoDB and MyISAM walkers: preview cells, export row, script INSERT.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "engine/SqlText.h"
#include "values/Charsets.h"

#include <QLocale>

#include <algorithm>

namespace {

// A value as an export file holds it: the value, "null" for NULL, binary values always as 0x and
// their hex digits - a reader's display text for bytes ("<Blob Data>") is no value to save.
QString ExportText(const RowValue& v)
{
    if (v.kind == RowValue::Kind::Bytes)
        return QStringLiteral("0x") + QString::fromLatin1(v.bytes.toHex().toUpper());
    return v.kind == RowValue::Kind::Null ? QStringLiteral("null") : v.Text();
}

// What a person sees: the value, "null" for NULL, binary values as 0x and their hex digits.
QString PreviewText(const RowValue& v)
{
    switch (v.kind) {
    case RowValue::Kind::Null:
        return QStringLiteral("null");
    case RowValue::Kind::Bytes:
        return v.TextIsEmpty() ? QStringLiteral("0x") + QString::fromLatin1(v.bytes.toHex().toUpper()) : v.Text();
    default:
        return v.Text();
    }
}

// A grid cell holds the start of a long value and says how long the whole is: an off-page value
// can be a gigabyte, and its hex form twice that. The save paths take the whole value.
constexpr qsizetype kPreviewCellChars = 4096;

QString WholeLength(qsizetype length, const char* unit)
{
    return QStringLiteral(" ... (%1 %2 in all)").arg(QLocale(QLocale::English).toString(qlonglong(length)), QLatin1String(unit));
}

QString PreviewCell(const RowValue& v)
{
    if (v.kind == RowValue::Kind::Bytes && v.TextIsEmpty()) {
        const qsizetype shownBytes = (kPreviewCellChars - 2) / 2;
        if (v.bytes.size() <= shownBytes)
            return PreviewText(v);
        return QStringLiteral("0x") + QString::fromLatin1(v.bytes.left(shownBytes).toHex().toUpper())
            + WholeLength(v.bytes.size(), "bytes");
    }
    const QString text = PreviewText(v);
    if (v.kind == RowValue::Kind::Null || text.size() <= kPreviewCellChars)
        return text;
    qsizetype cut = kPreviewCellChars;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;  // never half a character
    qsizetype characters = 0;
    for (const QChar c : text)
        characters += c.isLowSurrogate() ? 0 : 1;
    return text.left(cut) + WholeLength(characters, "characters");
}

// The reason a table is noted with, once per read, when dates or times of it cannot be stored.
const QString kImpossibleTemporalReason =
    QStringLiteral("dates or times no server can store were written as NULL, or as the zero value where the "
                   "column is NOT NULL");

// What a save writes for a date or time no server can store: NULL where the column takes it, else
// the zero value of the same form (a NOT NULL column refuses NULL, and the zero value is what a
// server gives such a column in place of a value it cannot take).
RowValue StandInForImpossible(const RowValue& v, const tempColInfo& column)
{
    if (column.strNull.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return RowValue::MakeNull();
    const QString shown = v.Text();
    const QStringView text = QStringView(shown).mid(shown.startsWith(QLatin1Char('-')) ? 1 : 0);
    const bool date = text.contains(QLatin1Char('-'));
    const bool time = text.contains(QLatin1Char(':'));
    if (date && time)
        return RowValue::MakeText(QStringLiteral("0000-00-00 00:00:00"));
    return RowValue::MakeText(date ? QStringLiteral("0000-00-00") : QStringLiteral("00:00:00"));
}

} // namespace

void MySqlRepair::HandRowToSinks(TableInformation* table, const QList<RowValue>& values, bool deleteMarked)
{
    // A delete-marked record is no row of the table, for any sink.
    if (deleteMarked) {
        ++m_nNonRowRecords;
        return;
    }
    const qsizetype count = qMin(values.size(), m_arrColumns.size());

    // A date or time no server can store is damage: the preview shows what was read, a save writes
    // a stand-in, and the table is noted once per read with the first such value. Text with
    // sequences its character set has no character for, or that are not valid there (damage), is
    // named once per column: where the sink writes only the text (the preview, an export, bytes
    // the server would refuse in the set), each such sequence becomes U+FFFD.
    QList<RowValue> standIns;
    const bool statement = theApp.m_bSaveRequested
        && (theApp.m_nSaveTarget == kSaveScript || theApp.m_nSaveTarget == kSaveServer);
    for (qsizetype i = 0; i < count; ++i) {
        if (values[i].invalidText)
            NoteInvalidText(table, values[i], m_arrColumns[i], statement);
        if (!values[i].impossible)
            continue;
        if (standIns.isEmpty())
            standIns = values;
        standIns[i] = StandInForImpossible(values[i], m_arrColumns[i]);
        if (table && std::none_of(table->arrSaveProblems.cbegin(), table->arrSaveProblems.cend(),
                                  [](const QString& p) { return p.startsWith(kImpossibleTemporalReason); })) {
            const QString reason = kImpossibleTemporalReason
                + QStringLiteral(" (the first in column %1, read as %2)").arg(QuoteIdentifier(m_arrColumns[i].strName), values[i].Text());
            ReportTableDamage(table, TableOutcome::Damaged, reason,
                              QStringLiteral("Table %1: ").arg(MySqlNameForLog(table->strName)) + reason);
        }
    }

    if (!theApp.m_bSaveRequested) {
        for (qsizetype i = 0; i < count; ++i)
            if (!m_arrColumns[i].bPrefixCopy)
                m_listPreviewCells.append({m_arrColumns[i].strName, PreviewCell(values[i])});
        return;
    }
    const QList<RowValue>& row = standIns.isEmpty() ? values : standIns;
    const FilesRead writing(table, false);  // what the target makes of the row is the save's
    switch (theApp.m_nSaveTarget) {
    case kSaveCsv:
    case kSaveHtml:
    case kSaveXls:
        for (qsizetype i = 0; i < count; ++i)
            if (!m_arrColumns[i].bPrefixCopy)
                theApp.m_arrRowValues.append(ExportText(row[i]));
        ++m_nRecordCount;
        m_rowProgress.Step();
        ExportRow(table);
        break;
    case kSaveScript:
        if (WriteScriptInsert(table, row, count))
            ++m_nRecordCount;
        m_rowProgress.Step();
        break;
    case kSaveServer:
        WriteServerInsert(table, row, count);
        break;
    default:
        break;
    }
}

void MySqlRepair::NoteInvalidText(TableInformation* table, const RowValue& v, const tempColInfo& column, bool statement)
{
    if (!table || column.bPrefixCopy || (statement && v.writtenAsStored))
        return;
    // Bytes a statement would give back as they are stand for no character: the set keeps them.
    // The preview reads them whole and only shows them otherwise.
    if (v.writtenAsStored && !theApp.m_bSaveRequested) {
        const QString name = QuoteIdentifier(column.strName);
        if (!table->arrPreviewNotes.contains(name))
            table->arrPreviewNotes.append(name);
        return;
    }
    const QString reason = (v.writtenAsStored ? QStringLiteral("values of column %1 hold bytes for which %2 has no character; each was replaced by U+FFFD")
                                              : QStringLiteral("values of column %1 hold bytes that are not valid %2; each was replaced by U+FFFD"))
                               .arg(QuoteIdentifier(column.strName),
                                    v.charset ? QString::fromLatin1(v.charset->name) : QStringLiteral("UTF-8 (its character set is unknown)"));
    if (!table->arrSaveProblems.contains(reason))
        ReportTableDamage(table, TableOutcome::Damaged, reason, QStringLiteral("Table %1: ").arg(MySqlNameForLog(table->strName)) + reason);
}

void MySqlRepair::HandStatementToScript(TableInformation* table, QByteArrayView statement, qsizetype notANumber,
                                        bool lasting)
{
    const FilesRead writing(table, false);
    WriteScriptStatement(table, statement, notANumber, lasting);
    ++m_nRecordCount;
    m_rowProgress.Step();
}
