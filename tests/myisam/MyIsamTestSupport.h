/*
 * Turns hand-written column lists into table definitions, decodes a table's .MYD using the header
 * of its .MYI, and renders both expected and decoded rows as comparable text. A test calls
 * MakeTable, passes the result and the index path to DecodeTable, and compares AsCells of the rows
 * with ReadTsv or with server output. On both sides a NULL is the word NULL, binary values are
 * upper-case hex, and AsCells orders the decoded rows by their numeric first cell.
 */
#pragma once
// Helpers of the MyISAM tests: table definitions written by hand (as the .frm reader would give
// them), the server's expected rows, and the decoded rows in the same text form.

#include "engine/Records.h"
#include "values/RowValue.h"
#include "myisam/MyIsamFormat.h"
#include "platform/DataFile.h"
#include "tests/support/TableBuilder.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace myisamtest {

// One column as a test writes it: name, type name, type code, length, scale, nullability, sign
// text, and enum or set members. name and type are raw pointers that MakeTable converts to
// strings.
struct Col {
    const char* name;
    const char* type;
    quint8 code;
    quint16 length;
    quint16 scale = 0;
    bool nullable = true;
    const char* sign = "";
    QStringList values = {};
};

// Default collation id for MakeTable, paired with DecodeTable's latin1 default.
inline constexpr quint64 kLatin1Collation = 8;

// n bytes of v, most significant first, as the ".MYI" and the dynamic record headers keep numbers.
inline QByteArray BE(quint64 v, int n)
{
    QByteArray b;
    for (int i = n - 1; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}

// Each Col becomes a column with the table's collation, and the column and nullable counters are
// raised to match.
inline std::unique_ptr<TableInformation> MakeTable(const QString& name, const QString& dataFile, const QList<Col>& cols,
                                                   quint64 collation = kLatin1Collation)
{
    auto table = std::make_unique<TableInformation>();
    table->strName = name;
    table->strEngine = QStringLiteral("myisam");
    table->strDataFile = dataFile;
    table->nCollationId = collation;
    for (const Col& c : cols) {
        ColumnInformation* ci = testsupport::AppendColumn(*table, QString::fromUtf8(c.name), c.code, c.length, c.scale,
                                                          c.nullable, QString::fromUtf8(c.sign), collation, c.values);
        ci->strTypeName = QString::fromUtf8(c.type);
        ++table->nColumnCount;
        if (c.nullable)
            ++table->nNullableCount;
    }
    return table;
}

// The client's batch format: tab-separated, "NULL" for NULL, \t \n \\ \0 escaped. Header skipped.
inline QList<QStringList> ReadTsv(const QString& path)
{
    QFile f(path);
    QList<QStringList> rows;
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        QStringList cells;
        for (const QByteArray& raw : lines[i].split('\t')) {
            QByteArray cell;
            for (qsizetype k = 0; k < raw.size(); ++k) {
                if (raw[k] == '\\' && k + 1 < raw.size()) {
                    const char e = raw[++k];
                    cell += e == 't' ? '\t' : e == 'n' ? '\n' : e == '0' ? '\0' : e;
                } else {
                    cell += raw[k];
                }
            }
            cells.append(QString::fromUtf8(cell));
        }
        rows.append(cells);
    }
    return rows;
}

// A decoded value as the expected files show it: NULL, binary values as upper-case hex.
inline QString Cell(const RowValue& v)
{
    switch (v.kind) {
    case RowValue::Kind::Null:
        return QStringLiteral("NULL");
    case RowValue::Kind::Bytes:
        return QString::fromLatin1(v.bytes.toHex().toUpper());
    default:
        return v.Text();
    }
}

// Every live record of a table through the file-level readers, each value as Cell() gives it.
struct Decoded {
    QString error;
    QStringList damage;
    QList<QList<RowValue>> rows;
};

// Reads the index head to learn the header's full length, then reads the whole header. It builds
// field plans and column views from the header and the columns, then walks the data file,
// recording damaged records and decoding each live one field by field. A failure before the walk
// sets error and returns no rows.
inline Decoded DecodeTable(const TableInformation& table, const QString& indexPath, const char* charset = "latin1",
                           bool mysql8 = false)
{
    Decoded out;
    platform::DataFile index;
    if (!index.Open(indexPath)) {
        out.error = QStringLiteral("cannot open ") + indexPath;
        return out;
    }
    myisam::IndexHeader header;
    const QByteArray bytes = index.ReadAt(0, myisam::IndexHeaderLength(index.ReadAt(0, myisam::kIndexStateHeadBytes)));
    if (!myisam::ParseIndexHeader(bytes, &header, &out.error))
        return out;
    QList<const ColumnInformation*> cols;
    for (const ColumnInformation* c = table.pFirstColumn.get(); c; c = c->pNext.get())
        cols.append(c);
    QList<myisam::FieldPlan> plans;
    if (!myisam::BuildFieldPlans(header, cols, mysql8, &plans, &out.error))
        return out;
    QList<myisam::ColumnView> views;
    for (const ColumnInformation* c : cols) {
        tempColInfo info;
        info.strName = c->strName;
        info.strType = c->strTypeName;
        info.strNull = c->strNull;
        info.strSign = c->strSign;
        info.nTypeCode = c->nTypeCode;
        info.nLength = c->nLength;
        info.nScale = c->nDecimals;
        views.append(myisam::MakeColumnView(info, c, mysql8, QString::fromLatin1(charset)));
    }
    platform::DataFile data;
    if (!data.Open(table.strDataFile)) {
        out.error = QStringLiteral("cannot open ") + table.strDataFile;
        return out;
    }
    myisam::RecordWalker walker(data, header);
    qint64 pos = 0;
    myisam::Record rec;
    QString damage;
    for (int guard = 0; guard < 1000000; ++guard) {
        const auto step = walker.Next(&pos, &rec, &damage);
        if (step == myisam::RecordWalker::Step::End)
            break;
        if (step == myisam::RecordWalker::Step::Damaged) {
            out.damage.append(damage);
            continue;
        }
        QList<RowValue> row(views.size());
        for (qsizetype i = 0; i < views.size(); ++i)
            myisam::DecodeFieldInto(views[i], plans[i], header, rec, &row[i]);
        out.rows.append(row);
    }
    return out;
}

inline QList<QStringList> AsCells(const QList<QList<RowValue>>& rows)
{
    QList<QStringList> out;
    for (const auto& r : rows) {
        QStringList cells;
        for (const RowValue& v : r)
            cells.append(Cell(v));
        out.append(cells);
    }
    // The expected files are ordered by their first column, a number.
    std::stable_sort(out.begin(), out.end(), [](const QStringList& a, const QStringList& b) {
        return a.value(0).toLongLong() < b.value(0).toLongLong();
    });
    return out;
}

} // namespace myisamtest
