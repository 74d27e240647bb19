// Every character set the server has, every sequence of one and two bytes (and of three where a
// set has them) that it keeps in a column of that set, in an InnoDB and a MyISAM table, through the
// user's three roads: a script loaded by the client, a save into a running server, and a CSV file.
// The server itself is the oracle: HEX(v) after each statement road is the source's HEX(v), and
// the CSV text is the source's CONVERT(v USING utf8mb4) wherever that is a character (U+FFFD where
// the server has none). gb18030, which only MySQL has, is read from a MySQL 9.7.4 folder, checked
// against what that server returned.

#include "core/LumivaultApp.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/LumivaultView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

// The sequences of set asked for, as SQL giving columns id (the sequence's length above its bytes
// as a number) and b (the bytes): each the server keeps as one character goes into the tables.
QString Sequences(const QString& set, int maxlen)
{
    auto bytes = [](int length, const QString& from, const QString& bytesSql) {
        return QStringLiteral("SELECT (%1 << 32) | CONV(HEX(b), 16, 10) id, b FROM (SELECT %2 b FROM %3) s%1")
            .arg(length)
            .arg(bytesSql, from);
    };
    QStringList parts = {bytes(1, QStringLiteral("seq_0_to_255"), QStringLiteral("CHAR(seq USING binary)"))};
    const QString pair = QStringLiteral("UNHEX(LPAD(HEX(seq), 4, '0'))");
    const bool units = set == QLatin1String("ucs2") || set == QLatin1String("utf16") || set == QLatin1String("utf16le");
    if (units)
        parts << bytes(2, QStringLiteral("seq_0_to_65535"), pair);
    else if (maxlen >= 2 && set != QLatin1String("utf32"))
        parts << bytes(2, QStringLiteral("seq_32768_to_65535"), pair);
    if (set == QLatin1String("ujis") || set == QLatin1String("eucjpms"))
        parts << bytes(3, QStringLiteral("seq_160_to_255 a, seq_160_to_255 c"), QStringLiteral("CHAR(0x8F, a.seq, c.seq USING binary)"));
    if (set.startsWith(QLatin1String("utf8"))) {
        // Three bytes where the readings part: the first of them, the surrogates' codes, the last.
        parts << bytes(3, QStringLiteral("(SELECT 0xE0 + 0 l UNION SELECT 0xED + 0 UNION SELECT 0xEF + 0) l, seq_128_to_191 a, seq_128_to_191 c"),
                       QStringLiteral("CHAR(l.l, a.seq, c.seq USING binary)"));
        parts << bytes(4, QStringLiteral("(SELECT 0xF09080 + 0 p UNION SELECT 0xF48FBF + 0) p, seq_128_to_191 c"),
                       QStringLiteral("CHAR(p.p >> 16, p.p >> 8 & 0xFF, p.p & 0xFF, c.seq USING binary)"));
    }
    if (set == QLatin1String("utf16"))
        parts << bytes(4, QStringLiteral("(SELECT 0xD800DC + 0 p UNION SELECT 0xDBFFDF + 0) p, seq_0_to_255 c"),
                       QStringLiteral("CHAR(p.p >> 16, p.p >> 8 & 0xFF, p.p & 0xFF, c.seq USING binary)"));
    if (set == QLatin1String("utf16le"))
        parts << bytes(4, QStringLiteral("(SELECT 0x00D8 + 0 p UNION SELECT 0xFFDB + 0) p, seq_0_to_255 c"),
                       QStringLiteral("CHAR(p.p >> 8, p.p & 0xFF, c.seq, IF(p.p = 0x00D8, 220, 223) USING binary)"));
    if (set == QLatin1String("utf32"))
        parts << bytes(4, QStringLiteral("(SELECT seq FROM seq_0_to_1023 UNION SELECT seq FROM seq_55296_to_57343 UNION SELECT seq FROM "
                                         "seq_65024_to_66559 UNION SELECT seq FROM seq_1113856_to_1114120) c"),
                       QStringLiteral("UNHEX(LPAD(HEX(c.seq), 8, '0'))"));
    return parts.join(QStringLiteral(" UNION ALL "));
}

// What the source server holds of one table: id -> HEX(v); id -> CONVERT(v USING utf8mb4), and the
// ids of the values that are the set's own "?" and its own U+FFFD (a character like any other).
struct Held {
    QMap<qint64, QByteArray> hex;
    QMap<qint64, QByteArray> utf8;
    QSet<qint64> questionMarks;
    QSet<qint64> replacementCharacters;
};

Held HeldBy(testsupport::MariaDbServer& server, const QString& table, bool withText, QString* why)
{
    Held held;
    const QString text = QStringLiteral(", HEX(CONVERT(v USING utf8mb4)), BINARY v = BINARY CONVERT('?' USING %1), "
                                        "BINARY v = BINARY CONVERT(_utf8mb4 X'EFBFBD' USING %1)")
                             .arg(table.section(QLatin1Char('_'), 0, 0));
    const QByteArray out = server.QueryBytes(QStringLiteral("SELECT id, HEX(v)%1 FROM cs.%2").arg(withText ? text : QString(), table), why);
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 2)
            continue;
        const qint64 id = f[0].toLongLong();
        held.hex.insert(id, f[1]);
        if (withText && f.size() > 4) {
            held.utf8.insert(id, QByteArray::fromHex(f[2]));
            if (f[3] == "1")
                held.questionMarks.insert(id);
            if (f[4] == "1")
                held.replacementCharacters.insert(id);
        }
    }
    return held;
}

// The rows of a table's CSV files (each field quoted, a comma after each, CRLF a row): id -> text.
QMap<qint64, QByteArray> CsvRows(const QString& folder, const QString& table)
{
    QMap<qint64, QByteArray> rows;
    for (int part = 0;; ++part) {
        QFile file(QStringLiteral("%1/%2_%3.csv").arg(folder, table).arg(part));
        if (!file.open(QIODevice::ReadOnly))
            break;
        const QByteArray text = file.readAll();
        QList<QByteArray> fields;
        bool header = true;
        for (qsizetype i = 0; i < text.size();) {
            if (text.mid(i, 2) == "\r\n") {
                if (!header && fields.size() == 2)
                    rows.insert(fields[0].toLongLong(), fields[1]);
                header = false;
                fields.clear();
                i += 2;
                continue;
            }
            QByteArray field;
            if (text[i] == '"') {
                for (++i; i < text.size(); ++i) {
                    if (text[i] == '"' && (i + 1 >= text.size() || text[i + 1] != '"'))
                        break;
                    field += text[i];
                    i += text[i] == '"' ? 1 : 0;
                }
                ++i;
            }
            fields << field;
            if (i < text.size() && text[i] == ',')
                ++i;
        }
    }
    return rows;
}

// The road with only database cs ticked.
struct CharsetRoad : testsupport::ScriptedRoad {
    CharsetRoad() { databases = {QStringLiteral("cs")}; }
};

// The first few sequences whose held bytes differ, for the report (text as its hex).
QString Differing(const QMap<qint64, QByteArray>& got, const QMap<qint64, QByteArray>& want, bool text = false)
{
    const auto shown = [text](const QByteArray& b) { return QString::fromLatin1(text ? b.toHex() : b); };
    QStringList differing;
    for (auto it = want.cbegin(); it != want.cend() && differing.size() < 5; ++it)
        if (!got.contains(it.key()) || got.value(it.key()) != it.value())
            differing << QStringLiteral("%1: %2 for %3")
                             .arg(it.key() & 0xFFFFFFFF, 0, 16)
                             .arg(got.contains(it.key()) ? shown(got.value(it.key())) : QStringLiteral("(missing)"), shown(it.value()));
    return differing.join(QStringLiteral("; "));
}

TEST(CharsetValues, EverySequenceOfEverySetComesBackByEveryRoad)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    QList<QPair<QString, int>> sets;
    for (const QString& line : source.Query(QStringLiteral("SHOW CHARACTER SET"), &why).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 4 && f[0] != QLatin1String("binary"))
            sets.append({f[0], f[3].toInt()});
    }
    ASSERT_GE(sets.size(), 39) << why.toStdString();
    QString sql = QStringLiteral("SET SESSION sql_mode=''; CREATE DATABASE cs; USE cs;");
    QStringList tables;
    for (const auto& [set, maxlen] : sets)
        for (const QString engine : {QStringLiteral("InnoDB"), QStringLiteral("MyISAM")}) {
            const QString table = set + QLatin1Char('_') + engine.toLower();
            tables << table;
            sql += QStringLiteral("CREATE TABLE cs.%1 (id BIGINT NOT NULL PRIMARY KEY, v VARCHAR(2) CHARACTER SET %2) ENGINE=%3;"
                                  "INSERT INTO cs.%1 SELECT id, c FROM (SELECT id, b, CONVERT(b USING %2) c FROM (%4) q) x "
                                  "WHERE CHAR_LENGTH(c) = 1 AND BINARY c = b;")
                       .arg(table, set, engine, Sequences(set, maxlen));
        }
    ASSERT_TRUE(source.Exec(sql, &why)) << why.toStdString();
    QMap<QString, Held> before;
    qsizetype rows = 0;
    for (const QString& table : tables) {
        before[table] = HeldBy(source, table, true, &why);
        ASSERT_FALSE(before[table].hex.isEmpty()) << table.toStdString() << ": " << why.toStdString();
        rows += before[table].hex.size();
    }
    EXPECT_GT(before[QStringLiteral("euckr_innodb")].hex.size(), 17000);  // the cp949 extension is there
    // The longest sequences asked of the Unicode sets are there (the id's high part is the length).
    for (const auto& [table, length] : {std::pair{"utf8mb3_innodb", 3}, {"utf8mb4_innodb", 4}, {"utf16_innodb", 4}, {"utf16le_innodb", 4}})
        EXPECT_EQ(before[QString::fromLatin1(table)].hex.lastKey() >> 32, length) << table;
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    testsupport::MariaDbServer restored;
    ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
    ASSERT_TRUE(restored.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';"), &why));
    const QString work = testsupport::FreshWorkFolder();
    for (const QString road : {QStringLiteral("script"), QStringLiteral("server")}) {
        SCOPED_TRACE(road.toStdString());
        CharsetRoad r;
        r.dataFolder = source.DataDir() + QLatin1Char('/');
        r.destination = work + QLatin1Char('/') + road;
        if (road == QLatin1String("server")) {
            ASSERT_TRUE(restored.Exec(QStringLiteral("DROP DATABASE cs"), &why)) << why.toStdString();
            r.target = &CSaveAsDlg::m_radMariaDb;
            r.host = QStringLiteral("127.0.0.1:%1").arg(restored.Port());
            r.user = QStringLiteral("saver");
            r.password = QStringLiteral("pw");
        }
        {
            testsupport::WindowRoad window(r);
            window.Open();
            theApp.m_bEnableServerTarget = road == QLatin1String("server") ? 1 : 0;
            const QString saved = window.SaveAll();
            theApp.m_bEnableServerTarget = 0;
            theApp.m_targetService = {};
            // Every value goes as text or as its own bytes: no table is saved with a warning.
            EXPECT_FALSE(window.Log().contains(QLatin1String("hold bytes"))) << window.Log().toStdString();
            if (road == QLatin1String("script"))
                testsupport::LoadScripts(restored, saved);
        }
        for (const QString& table : tables) {
            const Held after = HeldBy(restored, table, false, &why);
            EXPECT_EQ(after.hex.size(), before[table].hex.size()) << table.toStdString();
            EXPECT_TRUE(after.hex == before[table].hex) << table.toStdString() << ": " << Differing(after.hex, before[table].hex).toStdString();
        }
    }

    // The CSV text is what the server shows for each value; where it shows "?" for a sequence, or
    // its own U+FFFD, or bytes that are no UTF-8 (a surrogate's code), the file holds U+FFFD.
    CharsetRoad r;
    r.dataFolder = source.DataDir() + QLatin1Char('/');
    r.destination = work + QStringLiteral("/csv");
    r.target = &CSaveAsDlg::m_radCsv;
    testsupport::WindowRoad window(r);
    window.Open();
    const QString saved = window.SaveAll();
    const QString log = window.Log();
    // Every sequence here is one the server keeps: none is called not valid.
    EXPECT_FALSE(log.contains(QLatin1String("are not valid"))) << log.toStdString();
    qsizetype compared = 0;
    for (const QString& table : tables) {
        const QMap<qint64, QByteArray> csv = CsvRows(saved + QStringLiteral("/cs"), table);
        QMap<qint64, QByteArray> expected;
        bool noCharacter = false;
        const Held& held = before[table];
        for (auto it = held.utf8.cbegin(); it != held.utf8.cend(); ++it) {
            const bool question = it.value() == "?" && !held.questionMarks.contains(it.key());
            const bool none = question || it.value() == "\xEF\xBF\xBD" || !QByteArrayView(it.value()).isValidUtf8();
            expected.insert(it.key(), none ? QByteArray("\xEF\xBF\xBD") : it.value());
            noCharacter = noCharacter || (none && !held.replacementCharacters.contains(it.key()));
        }
        compared += csv.size();
        EXPECT_TRUE(csv == expected) << table.toStdString() << ": " << Differing(csv, expected, true).toStdString();
        // The log names the column of a table as holding bytes without a character exactly where
        // the server has none for one of its values (not where the value is U+FFFD itself).
        const QString named = QStringLiteral("Table saved with warnings: %1: values of column `v` hold bytes for which %2 has no character")
                                  .arg(table, table.section(QLatin1Char('_'), 0, 0));
        EXPECT_EQ(log.contains(named), noCharacter) << named.toStdString();
    }
    EXPECT_EQ(compared, rows);
}

// The code points of UTF-8 text, a U+FEFF at its start kept (QString::fromUtf8 drops it).
QList<uint> CodePoints(const QByteArray& utf8)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decode(utf8);
    return text.toUcs4();
}

// The rows of a table's INSERT statements in a script (one row each, an id and one value): id ->
// the bytes the value's literal gives a gb18030 column. A quoted text goes through the set's own
// conversion back, given as code point -> bytes; a character it lacks, or another form, gives "?".
QMap<qint64, QByteArray> ScriptRows(const QByteArray& script, const QByteArray& table, const QMap<uint, QByteArray>& back)
{
    QMap<qint64, QByteArray> rows;
    const QByteArray insert = "insert into `" + table + "` (";
    for (const QByteArray& line : script.split('\n')) {
        const qsizetype values = line.indexOf(") values(");
        const qsizetype comma = line.indexOf(" ,", values);
        if (!line.startsWith(insert) || values < 0 || comma < 0 || !line.endsWith(");"))
            continue;
        const qint64 id = line.mid(values + 9, comma - values - 9).toLongLong();
        const QByteArray literal = line.mid(comma + 2, line.size() - comma - 4);
        QByteArray value = "?";
        if (literal.startsWith("_gb18030 X'")) {
            value = QByteArray::fromHex(literal.mid(11, literal.size() - 12));
        } else if (literal.startsWith('\'') && literal.endsWith('\'')) {
            QByteArray utf8;
            for (qsizetype i = 1; i + 1 < literal.size(); ++i) {
                if (literal[i] == '\\')
                    ++i;  // no value here is a control character: an escape stands for the next byte
                utf8 += literal[i];
            }
            value.clear();
            for (const uint cp : CodePoints(utf8))
                value += cp < 0x80 ? QByteArray(1, char(cp)) : back.value(cp, "?");
        }
        rows.insert(id, value);
    }
    return rows;
}

// gb18030, which only MySQL has: every sequence of the MySQL 9.7.4 fixture's tables mt.g2 (each of
// two bytes) and mt.g4 (each of four for U+0080 to U+FFFF, samples past them, sequences MySQL keeps
// without a character). The CSV text is MySQL's CONVERT(v USING utf8mb4), U+FFFD where it shows "?"
// for want of a character; the script gives every value the source's bytes, as text where MySQL's
// conversion of it back gives them (the fixture shows no other sequence for any character) and as
// its bytes where there is none; and a save into a MariaDB server, which has no gb18030, names
// both tables as not saved.
TEST(CharsetValues, EveryGb18030SequenceOfAMySqlFolderKeepsItsBytes)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    QMap<QByteArray, QMap<qint64, QByteArray>> hex;   // table -> id -> HEX(v)
    QMap<QByteArray, QMap<qint64, QByteArray>> text;  // table -> id -> the CSV text MySQL's answer makes
    QMap<uint, QByteArray> back;
    for (const QByteArray table : {QByteArray("g2"), QByteArray("g4")}) {
        for (const QString& row : testsupport::ExpectedRows(root, QString::fromLatin1(table))) {
            const QStringList f = row.split(QLatin1Char('\t'));
            ASSERT_EQ(f.size(), 3) << row.toStdString();
            const qint64 id = f[0].toLongLong();
            const QByteArray bytes = QByteArray::fromHex(f[1].toLatin1());
            const QByteArray utf8 = QByteArray::fromHex(f[2].toLatin1());
            hex[table].insert(id, bytes);
            const bool none = utf8 == "?";
            text[table].insert(id, none ? QByteArray("\xEF\xBF\xBD") : utf8);
            if (!none) {
                const uint cp = CodePoints(utf8).value(0);
                ASSERT_FALSE(back.contains(cp)) << "two sequences show U+" << std::hex << cp;
                back.insert(cp, bytes);
            }
        }
    }
    ASSERT_EQ(hex["g2"].size(), 23940);
    ASSERT_EQ(hex["g4"].size(), 50632);

    // Saves database mt by the road chosen into work/<tag>: the folder the files went to, and the log.
    const QString work = testsupport::FreshWorkFolder();
    struct MtRoad : testsupport::ScriptedRoad {
        MtRoad() { databases = {QStringLiteral("mt")}; }
    };
    const auto save = [&](const char* tag, QRadioButton* CSaveAsDlg::*target, const QString& host = {}) {
        MtRoad r;
        r.dataFolder = root + QStringLiteral("/datadir/");
        r.destination = work + QLatin1Char('/') + QLatin1String(tag);
        r.target = target;
        r.host = host;
        r.user = QStringLiteral("saver");
        r.password = QStringLiteral("pw");
        testsupport::WindowRoad window(r);
        window.Open();
        theApp.m_bEnableServerTarget = host.isEmpty() ? 0 : 1;
        const QString saved = window.SaveAll();
        theApp.m_bEnableServerTarget = 0;
        theApp.m_targetService = {};
        return std::pair{saved, window.Log()};
    };

    {
        SCOPED_TRACE("script");
        const auto [saved, log] = save("script", &CSaveAsDlg::m_radScript);
        // A statement gives each value the source's bytes: nothing is said of them.
        EXPECT_FALSE(log.contains(QLatin1String("g2: values of column"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("g4: values of column"))) << log.toStdString();
        QByteArray script;
        QDirIterator files(saved, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            script += file.readAll();
        }
        for (const QByteArray table : {QByteArray("g2"), QByteArray("g4")}) {
            const QMap<qint64, QByteArray> written = ScriptRows(script, table, back);
            EXPECT_EQ(written.size(), hex[table].size()) << table.toStdString();
            EXPECT_TRUE(written == hex[table]) << table.toStdString() << ": " << Differing(written, hex[table], true).toStdString();
        }
    }
    {
        SCOPED_TRACE("csv");
        const auto [saved, log] = save("csv", &CSaveAsDlg::m_radCsv);
        for (const QByteArray table : {QByteArray("g2"), QByteArray("g4")}) {
            const QMap<qint64, QByteArray> csv = CsvRows(saved + QStringLiteral("/mt"), QString::fromLatin1(table));
            EXPECT_TRUE(csv == text[table]) << table.toStdString() << ": " << Differing(csv, text[table], true).toStdString();
        }
        // Only g4 holds bytes MySQL keeps without a character; none is called not valid.
        EXPECT_TRUE(log.contains(QLatin1String("g4: values of column `v` hold bytes for which gb18030 has no character")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("g2: values of column"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("not valid gb18030"))) << log.toStdString();
    }
    {
        SCOPED_TRACE("server");
        testsupport::MariaDbServer target;
        LUMIVAULT_REQUIRE_MARIADB(target);
        QString why;
        ASSERT_TRUE(target.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';"), &why));
        const QString log = save("server", &CSaveAsDlg::m_radMariaDb, QStringLiteral("127.0.0.1:%1").arg(target.Port())).second;
        // The server's own refusal names each table as not saved.
        for (const char* table : {"g2", "g4"})
            EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("Table not saved: %1: the server refused its definition: "
                                                                       "[^\\n]*Unknown character set: 'gb18030'")
                                                            .arg(QLatin1String(table)))))
                << log.toStdString();
    }
}

} // namespace

namespace {

// The preview of a table whose ENUM and SET members hold bytes MySQL keeps without a character
// (gb18030 FE39FE39) reads every record whole: it says the values are shown as U+FFFD, never that
// records could not be read, and marks no table; a table of no such bytes says nothing.
TEST(CharsetValues, ThePreviewSaysMembersOfNoCharacterAreShownNotThatRecordsWereLost)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    testsupport::ScriptedRoad road;
    road.dataFolder = root + QStringLiteral("/datadir/");
    road.destination = testsupport::FreshWorkFolder(QStringLiteral("saved"));
    testsupport::WindowRoad window(road);
    window.Open();
    QTreeWidgetItem* database = testsupport::FindItem(window.frame->GetLeftView()->m_hRoot, ItemKind::Database, QStringLiteral("mt"));
    ASSERT_TRUE(database);
    CLumivaultView* view = window.frame->GetPreview();
    for (const char* name : {"e_gb18030", "e_sjis"}) {
        SCOPED_TRACE(name);
        QTreeWidgetItem* item = testsupport::FindItem(database, ItemKind::Table, QLatin1String(name));
        ASSERT_TRUE(item);
        window.frame->GetLeftView()->OnLabelClick(item);
        testsupport::WaitForJobs("the clicked table's preview");
        const TableInformation* table = theApp.m_pPreviewTable;
        ASSERT_TRUE(table);
        EXPECT_EQ(view->m_pDataGrid->rowCount(), testsupport::ExpectedRows(root, QLatin1String(name)).size());
        EXPECT_EQ(table->nSaveOutcome, TableOutcome::Whole);
        EXPECT_EQ(table->nRepairOutcome, TableOutcome::Whole);
        testsupport::Shoot(window.frame.get(), QStringLiteral("preview-") + QLatin1String(name));
        if (QLatin1String(name) == QLatin1String("e_gb18030"))
            EXPECT_EQ(view->m_labelNotice->text(),
                      QStringLiteral("Every record was read. Values of `d3`, `e`, `s` hold bytes their character set has no "
                                     "character for, shown as U+FFFD; a script or a server gets their bytes."));
        else
            EXPECT_FALSE(view->m_labelNotice->isVisible());
    }
}

} // namespace
