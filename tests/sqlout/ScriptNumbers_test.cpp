// Numbers whose stored bytes are damaged: a FLOAT that decodes to no finite value and an old
// DECIMAL holding characters other than a number's go into the script as NULL, the table is noted
// damaged once, and the script still loads.

#if __has_include("tests/support/MariaDbServer.h")

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "values/ColumnValue.h"

#include <gtest/gtest.h>

namespace {

// Decodes stored bytes the way a column with this type code, length and scale would be decoded,
// through the value type those attributes map to.
RowValue Decode(quint8 typeCode, int length, int scale, const QByteArray& stored)
{
    values::ColumnAttributes column;
    column.typeCode = typeCode;
    column.length = length;
    column.scale = scale;
    return values::DecodeValue(values::ValueTypeOf(column), stored);
}

TEST(ScriptNumbers, NumbersThatAreNoLiteralsGoInAsNullAndTheScriptLoads)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE d; CREATE TABLE d.t (i INT, f FLOAT, o DECIMAL(10,2));")));

    theApp.m_nServerKind = 5;
    MySqlRepair repair;
    testsupport::RecordingWindow window;
    repair.m_hWndMain = &window;
    TableInformation table;
    table.strName = QStringLiteral("t");
    table.strEngine = QStringLiteral("MyISAM");
    // The three columns follow d.t's i, f and o in order, and each gets the type code that Decode
    // is given for that column's values below.
    for (const auto& [name, code] : {std::pair{"i", 3}, std::pair{"f", 4}, std::pair{"o", 0}}) {
        tempColInfo column;
        column.strName = QString::fromLatin1(name);
        column.nTypeCode = quint8(code);
        repair.m_arrColumns.append(column);
    }

    const RowValue nan = Decode(4, 12, 31, QByteArray::fromHex("0000c07f"));
    const RowValue minusInf = Decode(4, 12, 31, QByteArray::fromHex("000080ff"));
    const RowValue oneAndHalf = Decode(4, 12, 31, QByteArray::fromHex("0000c03f"));
    const RowValue oldDecimal = Decode(0, 12, 2, QByteArrayLiteral("      -12.50"));
    // A DECIMAL whose stored characters form statement text; the script must carry it as NULL, not
    // as a literal.
    const RowValue crafted = Decode(0, 20, 2, QByteArrayLiteral("1); DROP TABLE t; #"));
    // The decoded text keeps its raw form, so only the script writer turns these values into NULL.
    ASSERT_EQ(nan.Text(), QStringLiteral("nan"));  // what the preview shows stays as it is
    ASSERT_EQ(crafted.Text(), QStringLiteral("1); DROP TABLE t; #"));

    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/d_t.sql");
    // The script file is opened on path, and the USE line is written first, so the inserts that
    // follow load into database d.
    theApp.m_fileScript.setFileName(path);
    ASSERT_TRUE(theApp.m_fileScript.open(QIODevice::WriteOnly));
    theApp.m_fileScript.write("USE d;\n");
    const RowValue one = RowValue::MakeNumber(QStringLiteral("1"));
    const RowValue two = RowValue::MakeNumber(QStringLiteral("2"));
    const RowValue three = RowValue::MakeNumber(QStringLiteral("3"));
    // Rows 1 and 3 carry damaged floats in f and row 2 a damaged DECIMAL in o, so three values in
    // two columns are damaged, while oldDecimal is readable and must come back as -12.50.
    repair.WriteScriptInsert(&table, {one, nan, oldDecimal}, 3);
    repair.WriteScriptInsert(&table, {two, oneAndHalf, crafted}, 3);
    repair.WriteScriptInsert(&table, {three, minusInf, oldDecimal}, 3);
    repair.CloseScriptFile();

    // Three values in two columns: the table is noted and logged once.
    EXPECT_EQ(table.nSaveOutcome, TableOutcome::Damaged);
    // The problem names f, where row 1 held the first damaged value, although row 2's damage is in
    // o.
    EXPECT_EQ(table.arrSaveProblems,
              QStringList{QStringLiteral("numbers whose stored bytes are damaged were saved as NULL (the first in column `f`)")});
    EXPECT_EQ(window.logs.filter(QStringLiteral("saved as NULL")).size(), 1) << window.logs.join(QLatin1Char('\n')).toStdString();

    QString why;
    // The load succeeding, with row 2 holding NULL in o, shows the crafted text went into the
    // script as no statement.
    ASSERT_TRUE(server.LoadFile(path, &why)) << why.toStdString();
    EXPECT_EQ(server.TableRows(QStringLiteral("d"), QStringLiteral("t")),
              (QStringList{QStringLiteral("1\tNULL\t-12.50"), QStringLiteral("2\t1.5\tNULL"), QStringLiteral("3\tNULL\t-12.50")}));
}

} // namespace

#endif
