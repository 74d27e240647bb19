/*
 * Helpers shared by the InnoDB row tests. MakeTable, TypesColumns and AddKey build a table
 * definition by hand; SaveRowsAsScript runs the engine over the table's leaf pages into an SQL
 * script and parses each INSERT back with ParseInsertValues; ReadTsv loads the server's rows and
 * header. ExpectSameRows then matches the two sides by key and compares them column by column,
 * using VisibleColumns for the recovered column names and BitBytes to turn BIT numbers into the
 * client's bytes. Everything works on the single engine inside theApp, so the helpers set and
 * restore its flags, and LogRecorder stands as its main window while it lives.
 */
#pragma once
// Helpers of the InnoDB row tests: hand-made table definitions, the rows of a table as the engine
// writes them into an SQL script (parsed back into values), and the server's own rows from the
// client's batch-format TSV files.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TableBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace innodbtest {

// Stands in for the main frame: keeps the log lines the engine sends.
class LogRecorder : public testsupport::RecordingWindow {
public:
    // Registers as the engine's main window for its lifetime; the destructor clears the pointer,
    // so with two recorders alive the later one gets the lines and destroying either leaves none
    // registered.
    LogRecorder() { theApp.m_pRepair->m_hWndMain = this; }
    ~LogRecorder() override { theApp.m_pRepair->m_hWndMain = nullptr; }
    // Every log line received so far, joined by newlines.
    QString All() const { return logs.join(QLatin1Char('\n')); }
};

// Rows of a MariaDB folder, read as the repair job reads them, with the engine's log kept.
class MariaDbRowsTest : public ::testing::Test {
protected:
    // Runs before each test body; the log member is already built and registered by then.
    void SetUp() override
    {
        theApp.m_nServerKind = 5;
        theApp.m_bSourceMariaDb = 1;
        theApp.m_bStopRequested = 0;
    }
    LogRecorder log;
};

using Cell = std::optional<QByteArray>;  // nullopt: SQL NULL
using Row = std::vector<Cell>;

// One column as the tests write it; the defaulted fields let an entry give only name, type code
// and length.
struct ColumnDef {
    const char* name;
    quint8 code;
    quint16 length;  // as the definitions give it: characters for CHAR and VARCHAR, else bytes or digits
    quint16 scale = 0;
    bool nullable = true;
    // Either empty or "unsigned".
    const char* sign = "";
    // 0 unless given; MakeTable also stores it truncated to 8 bits.
    quint64 collation = 0;
    // Member names, given in TypesColumns only for c_enum and c_set.
    QStringList values = {};
};

// Builds an InnoDB TableInformation whose columns are numbered 1, 2, ... in list order; root is
// the index root page number, and tableCollation defaults to 45, the value kUtf8mb4 has in the
// tests.
inline std::unique_ptr<TableInformation> MakeTable(const QString& name, const QString& dataFile, quint64 root,
                                                   const std::vector<ColumnDef>& cols, quint64 tableCollation = 45)
{
    auto t = std::make_unique<TableInformation>();
    t->strName = name;
    t->strEngine = QStringLiteral("innodb");
    t->strDataFile = dataFile;
    t->nRootPage = root;
    t->nCollationId = tableCollation;
    quint32 ordinal = 0;
    for (const ColumnDef& c : cols) {
        ColumnInformation* ci = testsupport::AppendColumn(*t, QString::fromUtf8(c.name), c.code, c.length, c.scale,
                                                          c.nullable, QString::fromLatin1(c.sign), c.collation, c.values);
        // nCollation keeps only the low 8 bits of the collation; the ids used here (8, 45, 46, 63)
        // fit.
        ci->nCollation = quint8(c.collation);
        // Ordinals start at 1, and AddKey's parts refer to these numbers.
        ci->nOrdinal = ++ordinal;
        if (c.nullable)
            ++t->nNullableCount;
    }
    // The number of columns appended, for example 27 for TypesColumns.
    t->nColumnCount = quint16(ordinal);
    return t;
}

// The columns of the MariaDB 10.11 fixture's t_types_* tables (the VIRTUAL column has no bytes).
inline std::vector<ColumnDef> TypesColumns()
{
    // Of these, only utf8mb4Bin is used just once, for c_json.
    constexpr quint64 utf8mb4 = 45, utf8mb4Bin = 46, latin1 = 8, binary = 63;
    // Order matters: the tests index recovered rows by it, so index 1 is c_tiny and index 15 is
    // c_year.
    return {
        {"id", 3, 11, 0, false},
        {"c_tiny", 1, 4},
        {"c_utiny", 1, 3, 0, true, "unsigned"},
        {"c_small", 2, 6},
        {"c_med", 9, 9},
        {"c_big", 8, 20},
        {"c_ubig", 8, 20, 0, true, "unsigned"},
        {"c_dec", 246, 20, 6},
        {"c_float", 4, 12, 31},
        {"c_double", 5, 22, 31},
        {"c_bit", 16, 13},
        {"c_date", 14, 10},
        {"c_time", 19, 14},
        {"c_dt", 18, 26},
        {"c_ts", 17, 19},
        {"c_year", 13, 4},
        {"c_char", 254, 10, 0, true, "", utf8mb4},
        {"c_vchar", 15, 300, 0, true, "", utf8mb4},
        {"c_bin", 161, 4, 0, true, "", binary},
        {"c_vbin", 162, 100, 0, true, "", binary},
        {"c_enum", 247, 1, 0, true, "", utf8mb4, {"red", "green", "blue"}},
        {"c_set", 248, 1, 0, true, "", utf8mb4, {"a", "b", "c", "d"}},
        {"c_text", 252, 65535, 0, true, "", utf8mb4},
        {"c_blob", 166, 0, 0, true, "", binary},
        {"c_json", 251, 0, 0, true, "", utf8mb4Bin},
        {"c_latin1", 15, 20, 0, true, "", latin1},
        {"c_stored", 15, 40, 0, true, "", utf8mb4},
    };
}

// Adds one KeysInformation per (column ordinal, prefix length) pair, in order, each carrying the
// total part count; {{1, 4}, {2, 3}} gives two entries, both with part count 2.
inline void AddKey(TableInformation* t, const char* kind, const std::vector<std::pair<int, int>>& parts)
{
    for (const auto& [ordinal, prefix] : parts) {
        KeysInformation k;
        k.nColumnOrdinal = quint8(ordinal);
        k.nKeyPartCount = quint8(parts.size());
        k.strKeyType = QString::fromLatin1(kind);
        k.nPrefixLength = quint16(prefix);
        t->arrKeys.append(k);
    }
}

// Values of one "insert into ... values(...);" statement: NULL, numbers as their text, strings
// unescaped (UTF-8), hex literals as their bytes.
inline Row ParseInsertValues(const QByteArray& statement, bool* ok)
{
    // ok stays false unless the closing parenthesis of the value list is reached.
    Row row;
    *ok = false;
    qsizetype i = statement.indexOf(") values(");
    if (i < 0)
        return row;
    // Skips the 9 characters of ") values(" so that i points at the first value.
    i += 9;
    const qsizetype n = statement.size();
    while (i < n) {
        // Values are separated by spaces and commas.
        while (i < n && (statement[i] == ' ' || statement[i] == ','))
            ++i;
        if (i >= n)
            return row;
        const char c = statement[i];
        // A ')' outside any string ends the list successfully.
        if (c == ')') {
            *ok = true;
            return row;
        }
        if (c == '\'') {
            QByteArray v;
            for (++i; i < n && statement[i] != '\''; ++i) {
                if (statement[i] == '\\' && i + 1 < n) {
                    const char e = statement[++i];
                    // Backslash-0, -n, -r and -Z give NUL, newline, carriage return and 0x1A; any
                    // other escaped character stands for itself, so an escaped backslash or quote
                    // gives that character.
                    v += e == '0' ? '\0' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 'Z' ? '\x1a' : e;
                } else {
                    v += statement[i];
                }
            }
            // Steps past the closing quote.
            ++i;
            row.emplace_back(v);
        } else if ((c == 'X' || c == 'x') && i + 1 < n && statement[i + 1] == '\'') {
            const qsizetype end = statement.indexOf('\'', i + 2);
            row.emplace_back(QByteArray::fromHex(statement.mid(i + 2, end - i - 2)));
            i = end + 1;
        } else {
            // A bare token runs up to a space, comma or ')'; lowercase null becomes SQL NULL and
            // anything else, such as -12 or 3.5, is kept as its text.
            qsizetype end = i;
            while (end < n && statement[end] != ' ' && statement[end] != ',' && statement[end] != ')')
                ++end;
            const QByteArray token = statement.mid(i, end - i);
            if (token == "null")
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(token);
            i = end;
        }
    }
    // Running off the end without ')' returns the values read so far with ok still false.
    return row;
}

// Reads the .frm definitions of one database folder into the engine, as the recovery job does.
inline void ReadDatabaseDefinitions(const QString& folder)
{
    // Same preparation as the end-to-end test: reset the data, clear folder mode and the partition
    // list, select the one folder, send notifications to the main window, then read the .frm
    // files.
    MySqlRepair& engine = *theApp.m_pRepair;
    engine.ResetRecoveredData();
    theApp.m_bFolderMode = 0;
    theApp.m_arrPartitionedTables.clear();
    theApp.m_arrSelectedDatabases = {folder};
    engine.m_hWndNotify = engine.m_hWndMain;
    engine.ReadFrmDefinitions();
}

// The rows the engine writes for the table into an SQL script, in leaf order.
inline std::vector<Row> SaveRowsAsScript(TableInformation* table, QByteArray* scriptText = nullptr)
{
    MySqlRepair& engine = *theApp.m_pRepair;
    // The script is written to rows.sql in the folder FreshWorkFolder returns.
    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/rows.sql");
    // These flags direct the engine's saved rows into m_fileScript; they are reset after the
    // script is closed.
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveScript;
    theApp.m_fileScript.setFileName(path);
    theApp.m_fileScript.open(QIODevice::WriteOnly);
    // The record count and leaf list are reset so that only this table's leaves are walked.
    engine.m_nRecordCount = 0;
    engine.m_arrLeafPages.clear();
    // A table with listed partition files goes through the file-list variants of preparing and
    // reading.
    const bool partitioned = !table->arrDataFiles.isEmpty();
    if (partitioned)
        engine.PrepareInnoDbTableFiles(table);
    else
        engine.PrepareInnoDbTable(table);
    // The loop walks a copy taken after preparation, so it stays fixed whatever the reads do to
    // the engine's list.
    const QList<quint64> leaves = engine.m_arrLeafPages;
    for (quint64 leaf : leaves) {
        if (partitioned)
            engine.ReadInnoDbPageFiles(quint32(leaf), table);
        else
            engine.ReadInnoDbPage(quint32(leaf), table);
    }
    // Closed before the file is opened again for reading.
    engine.CloseScriptFile();
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    if (scriptText)
        *scriptText = text;
    std::vector<Row> rows;
    for (const QByteArray& line : text.split('\n')) {
        // The lines that group rows for a loading client hold no row.
        if (line.isEmpty() || line == "START TRANSACTION;" || line == "COMMIT;" || line == "UNLOCK TABLES;"
            || (line.startsWith("LOCK TABLES ") && line.endsWith(" WRITE;")))
            continue;
        bool ok = false;
        rows.push_back(ParseInsertValues(line, &ok));
        // A line that isn't a complete INSERT still counts as a row, but an empty one, so it fails
        // the width check in ExpectSameRows instead of vanishing.
        if (!ok)
            rows.back().clear();
    }
    return rows;
}

// The server's rows from a batch-format TSV (header line skipped).
inline std::vector<Row> ReadTsv(const QString& path, QList<QByteArray>* header = nullptr)
{
    QFile f(path);
    std::vector<Row> rows;
    // A missing file gives no rows, which ExpectSameRows rejects as having nothing to compare
    // with.
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype li = 0; li < lines.size(); ++li) {
        if (lines[li].isEmpty())
            continue;
        Row row;
        for (const QByteArray& field : lines[li].split('\t')) {
            // The client writes SQL NULL as the bare word NULL.
            if (field == "NULL") {
                row.emplace_back(std::nullopt);
                continue;
            }
            QByteArray v;
            for (qsizetype i = 0; i < field.size(); ++i) {
                if (field[i] == '\\' && i + 1 < field.size()) {
                    const char e = field[++i];
                    // Batch-format escapes: backslash-0, -n and -t give NUL, newline and tab; any
                    // other escaped character, such as a backslash, stands for itself.
                    v += e == '0' ? '\0' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    v += field[i];
                }
            }
            row.emplace_back(v);
        }
        // The first line holds the column names; it goes to header, with a NULL name stored as
        // empty, and never into rows.
        if (li == 0) {
            if (header)
                for (const Cell& c : row)
                    header->append(c.value_or(QByteArray()));
            continue;
        }
        rows.push_back(row);
    }
    return rows;
}

// A BIT value as the client shows it: ceil(bits / 8) big-endian bytes.
inline QByteArray BitBytes(const QByteArray& number, int bits)
{
    // Parses the recovered decimal text: "5" with 13 bits gives the 2 bytes 0x00 0x05, and bits
    // above the width's whole bytes are dropped.
    quint64 v = number.toULongLong();
    QByteArray out((bits + 7) / 8, '\0');
    // Fills from the last byte backwards, 8 bits at a time.
    for (qsizetype i = out.size() - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xFF);
    return out;
}

inline std::string Show(const Cell& c)
{
    if (!c)
        return "NULL";
    // Long values are cut for failure messages: a 65535-byte text prints its first 40 bytes and
    // "...(65535 bytes)".
    if (c->size() > 80)
        return c->left(40).toStdString() + "...(" + std::to_string(c->size()) + " bytes)";
    return c->toStdString();
}

// Names of the columns the sinks write, in their order.
inline QStringList VisibleColumns()
{
    // Reads the engine's current column arrays, not a given table, so it names the columns of
    // whatever table the engine handled last; the tests call it only after SaveRowsAsScript.
    const MySqlRepair& engine = *theApp.m_pRepair;
    QStringList names;
    for (qsizetype i = 0; i < engine.m_arrColumns.size(); ++i) {
        // m_arrInsertSkips decides when it holds one flag per column; otherwise any column with
        // bPrefixCopy set is left out.
        const bool skipped = engine.m_arrInsertSkips.size() == engine.m_arrColumns.size() ? engine.m_arrInsertSkips[i]
                                                                                           : engine.m_arrColumns[i].bPrefixCopy != 0;
        if (!skipped)
            names << engine.m_arrColumns[i].strName;
    }
    return names;
}

// Compares recovered rows with the server's, matching columns by name and rows by keyColumn.
// bitColumns lists BIT columns with their widths (the client prints their bytes).
inline void ExpectSameRows(const std::vector<Row>& mine, const QStringList& myColumns, const std::vector<Row>& server,
                           const QList<QByteArray>& header, const char* keyColumn,
                           const std::map<QString, int>& bitColumns = {})
{
    // With an empty server list every later check would pass without comparing anything.
    ASSERT_FALSE(server.empty()) << "no expected rows to compare with";
    ASSERT_EQ(mine.size(), server.size());
    // keyColumn: one name, or several joined by commas.
    std::vector<int> myKeys, serverKeys;
    // For example "id,k" gives two indices on each side, each found by name in its own column
    // list.
    for (const QString& k : QString::fromLatin1(keyColumn).split(QLatin1Char(','))) {
        myKeys.push_back(int(myColumns.indexOf(k)));
        serverKeys.push_back(int(header.indexOf(k.toUtf8())));
        ASSERT_GE(myKeys.back(), 0);
        ASSERT_GE(serverKeys.back(), 0);
    }
    // Joins the key cells with 0x1F separators, writing NULL as the text NULL: id 1 and k 2 give
    // "1", 0x1F, "2", 0x1F.
    auto keyOf = [](const Row& r, const std::vector<int>& at) {
        QByteArray key;
        for (int i : at)
            key += r[size_t(i)].value_or("NULL") + '\x1f';
        return key;
    };
    std::map<QByteArray, const Row*> byKey;
    for (const Row& r : mine) {
        ASSERT_EQ(r.size(), size_t(myColumns.size()));
        // A repeated key overwrites its entry, so the map ends up smaller than mine.
        byKey[keyOf(r, myKeys)] = &r;
    }
    ASSERT_EQ(byKey.size(), mine.size()) << "a key value was recovered twice";
    // With equal counts and unique recovered keys, finding every server key pairs the two lists
    // one to one as long as the server's keys are unique too.
    for (const Row& expected : server) {
        const QByteArray key = keyOf(expected, serverKeys);
        auto it = byKey.find(key);
        ASSERT_NE(it, byKey.end()) << "row " << key.toStdString() << " not recovered";
        const Row& got = *it->second;
        for (int c = 0; c < myColumns.size(); ++c) {
            // Server columns are found by name, so their order may differ and extra server columns
            // are ignored, but every recovered column must exist there.
            const int e = int(header.indexOf(myColumns[c].toUtf8()));
            ASSERT_GE(e, 0) << myColumns[c].toStdString();
            Cell value = got[size_t(c)];
            auto bit = bitColumns.find(myColumns[c]);
            // Only non-NULL BIT values are converted; a NULL compares as NULL.
            if (value && bit != bitColumns.end())
                value = BitBytes(*value, bit->second);
            EXPECT_EQ(value, expected[size_t(e)]) << "row " << key.toStdString() << " column "
                                                   << myColumns[c].toStdString() << ": got " << Show(value)
                                                   << ", server " << Show(expected[size_t(e)]);
        }
    }
}

} // namespace innodbtest
