#pragma once
// The table of damaged and odd copies of real data folders: each case names the damage made to a
// fresh copy of a fixture, the table it hits, the log line it must give and the result that table
// must end with. The engine's test and the window's test run the same cases.

#include "DamageHarness.h"

#include "platform/PageChecksum.h"
#include "platform/Paths.h"
#include "sqlout/ScriptLimits.h"
#include "tests/support/MariaDbServer.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace damagetest {

// What becomes of the damaged table's rows.
enum class Rows { Kept, Fewer, Altered, Unknown };

struct DamageCase {
    const char* name;
    std::function<void(const QString& db)> damage;  // db: the database folder, with "/"
    const char* table;       // the damaged table ("" when it is left out of the tree)
    const char* logLine;     // a text the log must hold
    TableOutcome outcome;    // of the damaged table
    Rows rows;
    bool needsFileRights;    // the damage is a file mode that root reads through
    const char* triggerGone = nullptr;  // a trigger the trigger script must leave out
    const char* problem = nullptr;      // a text the table's reasons must hold
    const char* fixture = "mariadb-10.11.19-generated-16k";
    const char* db = "fixdb";
    const char* scriptHolds = nullptr;  // bytes the damaged table's script must hold
    // The table's script, loaded with the client into a fresh server, answers this query as the
    // server that made the folder did (kMadeFolder only).
    const char* loadedAnswers = nullptr;
    ScriptLimits limits;                // the script writer's for the run (the program's own unless given)
    // The window's test loads every script into the server beside it, and the table holds what
    // the fixture's server returned of it (all its rows, or only some, as rows says).
    bool loaded = false;
    // The triggers the save counts, saved or not: the undamaged folder's where negative (a trigger
    // file that cannot be read stands for one).
    int triggersCounted = -1;
};

inline void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

inline void Cut(const QString& path, qint64 size) { QFile(path).resize(size); }

// Writes bytes over the file at offset.
inline void Overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.seek(offset);
    f.write(bytes);
}

inline QByteArray ReadBytes(const QString& path, qint64 offset, qint64 n)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    f.seek(offset);
    return f.read(n);
}

inline constexpr qint64 kPage = 16384;

inline void ZeroPage(const QString& path, qint64 page) { Overwrite(path, page * kPage, QByteArray(kPage, '\0')); }

inline void SwapPages(const QString& path, qint64 a, qint64 b)
{
    const QByteArray first = ReadBytes(path, a * kPage, kPage);
    Overwrite(path, a * kPage, ReadBytes(path, b * kPage, kPage));
    Overwrite(path, b * kPage, first);
}

inline void FlipByte(const QString& path, qint64 offset) { Overwrite(path, offset, QByteArray(1, char(ReadBytes(path, offset, 1).at(0) ^ 0x5A))); }

// Gives a page of a MySQL file its crc32 checksum again (at its head and in its trailer), as the
// server would write it, so that only what was changed on it is damaged.
inline void SealMySqlPage(const QString& path, qint64 page)
{
    QByteArray bytes = ReadBytes(path, page * kPage, kPage);
    const auto* p = reinterpret_cast<const quint8*>(bytes.constData());
    const quint32 crc = platform::Crc32c(p + 4, 26 - 4) ^ platform::Crc32c(p + 38, kPage - 38 - 8);
    for (int i = 0; i < 4; ++i)
        bytes[i] = bytes[kPage - 8 + i] = char(crc >> (24 - 8 * i));
    ASSERT_TRUE(platform::PageChecksumValid(reinterpret_cast<const quint8*>(bytes.constData()), kPage));
    Overwrite(path, page * kPage, bytes);
}

// t_many_nopk of the MariaDB folder: 4,500 rows on 40 leaves (5 to 41 and 64 to 71, with gaps; 22
// and 23 follow each other) of a two-level tree whose root, page 3, holds a node pointer of a
// 6-byte row id and a child page number for each.
inline const QString kNoPk = QStringLiteral("t_many_nopk.ibd");
inline constexpr qint64 FIL_PAGE_OFFSET_AT = 4;
inline constexpr qint64 kSecondNodePointerChild = 3 * kPage + 142 + 6;

// Moves a data file out of the database folder and leaves a link to it, as DATA DIRECTORY does;
// extraBytes makes the moved file longer than the table's index says; movedAs names the file
// where it went (its own name when empty).
inline void MoveAwayAndLink(const QString& db, const QString& name, int extraBytes, const QString& movedAs = {})
{
    const QString away = db + QStringLiteral("../../elsewhere/");
    const QString moved = away + (movedAs.isEmpty() ? name : movedAs);
    QDir().mkpath(away);
    QFile::rename(db + name, moved);
    QFile f(moved);
    f.open(QIODevice::Append);
    f.write(QByteArray(extraBytes, 'x'));
    f.close();
    QFile::link(QFileInfo(moved).absoluteFilePath(), db + name);
}

// Moves the database folder out of the data folder and leaves a link to it, as the server's
// documentation shows for a database kept on another disk.
inline void MoveDatabaseAwayAndLink(const QString& db)
{
    const QString folder = QDir(db).absolutePath();
    const QString away = QDir(db + QStringLiteral("../../elsewhere-databases")).absolutePath();
    QDir().mkpath(away);
    const QString moved = away + QLatin1Char('/') + QDir(folder).dirName();
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QFile::link(moved, folder));
}

// Writes to over the one place of from in a file; with reseal, the page that holds it gets its
// full_crc32 checksum again, so that only the value is wrong.
inline void Replace(const QString& path, const QByteArray& from, const QByteArray& to, bool reseal = false)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(from);
    ASSERT_GE(at, 0);
    ASSERT_EQ(bytes.indexOf(from, at + 1), -1);
    bytes.replace(at, to.size(), to);
    if (reseal) {
        const qsizetype page = at / kPage * kPage;
        const quint32 crc = platform::Crc32c(reinterpret_cast<const quint8*>(bytes.constData()) + page, kPage - 4);
        for (int i = 0; i < 4; ++i)
            bytes[page + kPage - 4 + i] = char(crc >> (24 - 8 * i));
    }
    f.seek(0);
    f.write(bytes);
}

// A DATE as InnoDB stores it: day | month << 5 | year << 9, big-endian, its top bit set.
inline QByteArray InnoDbDate(quint32 year, quint32 month, quint32 day)
{
    const quint32 v = (day | month << 5 | year << 9) | 0x800000;
    const char bytes[] = {char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 3);
}

// Raises the row count a .MYI header holds (big-endian, 28 bytes in), as a crash leaves it.
inline void RaiseIndexCount(const QString& path, quint64 more)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.seek(28);
    QByteArray count = f.read(8);
    quint64 v = 0;
    for (char b : count)
        v = v << 8 | quint8(b);
    v += more;
    for (int i = 7; i >= 0; --i, v >>= 8)
        count[i] = char(v & 0xFF);
    f.seek(28);
    f.write(count);
}

// Tables copied from fixdb into database folders whose names are bytes that are not UTF-8, or that
// differ only in a byte no output file name can hold (all four of r\b, r<LF>b, r<01>b, r<TAB>b
// would be r_b); two tables of one of them meet that way too. Each copy keeps its source's rows.
struct RawNamedTable {
    QByteArray database;  // the folder's name, as its directory entry holds it
    QByteArray table;     // the files' base name, the same way
    const char* source;   // the table of fixdb it copies
};

inline const QList<RawNamedTable>& RawNamedTables()
{
    static const QList<RawNamedTable> tables = {
        {"caf\xe9" "db", "m\xfc" "nchen", "t_myisam"}, {"caf\xe9" "db", "t_parent", "t_parent"},
        {"r\\b", "t_myisam", "t_myisam"},              {"r\nb", "t_myisam", "t_myisam"},
        {"r\x01" "b", "a\\b", "t_myisam"},              {"r\x01" "b", "a\nb", "t_myisam"},
        {"r\tb", "t_parent", "t_parent"},
    };
    return tables;
}

// The folders of RawNamedTables, each once, as the engine names them.
inline QStringList RawNamedDatabases()
{
    QStringList names;
    for (const RawNamedTable& t : RawNamedTables())
        if (!names.contains(platform::PathText(t.database)))
            names << platform::PathText(t.database);
    return names;
}

// Copies the files of fixdb's table source in dataDir to the folder database (made when missing)
// under the name table, both as their directory entries hold them.
inline void CopyTableRaw(const QString& dataDir, const QByteArray& database, const QByteArray& table, const char* source)
{
    const QByteArray folder = QFile::encodeName(dataDir) + database + '/';
    ::mkdir(folder.constData(), 0755);
    for (const char* ext : {".frm", ".MYD", ".MYI", ".ibd"}) {
        QFile from(dataDir + kDb + QLatin1Char('/') + QLatin1String(source) + QLatin1String(ext));
        if (from.open(QIODevice::ReadOnly))
            ASSERT_TRUE(testsupport::WriteRawFile(folder + table + ext, from.readAll())) << table.constData() << ext;
    }
}

// Makes the folders of RawNamedTables in dataDir, whose fixdb holds the sources.
inline void MakeRawNamedDatabases(const QString& dataDir)
{
    for (const RawNamedTable& t : RawNamedTables())
        CopyTableRaw(dataDir, t.database, t.table, t.source);
}

// A folder no fixture holds, made once per test program by a private MariaDB server: fixdb with a
// REDUNDANT table whose tree has three levels (500-byte keys, so that about 30 node pointers fill
// a page, over some 300 leaves), a MyISAM table of dates and times in fixed-length rows, a row of
// 1.6 MB with a TIMESTAMP the server sets on UPDATE, a system-versioned table with history rows,
// and UTF-8 text. What the server answered to kMadeQueries is kept (MadeFolderAnswer).
inline const char* const kMadeFolder = "made-by-mariadb-10.11";

inline const char* const kPiecesQuery = "SELECT id, ts, LENGTH(b), MD5(b) FROM fixdb.t_pieces ORDER BY id";
inline const char* const kHistoryQuery =
    "SELECT id, owner, balance, row_start, row_end FROM fixdb.t_versioned FOR SYSTEM_TIME ALL ORDER BY id, row_start";
inline const char* const kMadeQueries[] = {kPiecesQuery, kHistoryQuery};

inline QMap<QString, QString>& MadeFolderAnswers()
{
    static QMap<QString, QString> answers;
    return answers;
}

inline QString MadeFolderAnswer(const char* query) { return MadeFolderAnswers().value(QLatin1String(query)); }

inline QString MadeFolder(QString* why)
{
    static QString made;
    static QString failed;
    if (!made.isEmpty() || !failed.isEmpty()) {
        *why = failed;
        if (!failed.isEmpty())
            ADD_FAILURE() << failed.toStdString();
        return made;
    }
    if (!testsupport::MariaDbServer::Installed(why))
        return {};
    testsupport::MariaDbServer server;
    bool answered = server.Start(&failed)
        && server.Exec(QStringLiteral(
                           "SET sql_mode=''; SET SESSION max_recursive_iterations = 1000000; CREATE DATABASE fixdb; USE fixdb;"
                           "CREATE TABLE t_deep_redundant (k VARCHAR(500) NOT NULL PRIMARY KEY, n INT NOT NULL, pad VARCHAR(1000)) "
                           "  ENGINE=InnoDB ROW_FORMAT=REDUNDANT DEFAULT CHARSET=latin1;"
                           "INSERT INTO t_deep_redundant WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 3000) "
                           "  SELECT LPAD(n, 500, 'k'), n, REPEAT(CHAR(97 + n % 26), 1000) FROM s;"
                           "CREATE TABLE t_myisam_dates (id INT PRIMARY KEY, d DATETIME, t TIME) ENGINE=MyISAM ROW_FORMAT=FIXED;"
                           "INSERT INTO t_myisam_dates VALUES (1, '2021-03-04 05:06:07', '10:11:12'), (2, '1999-12-31 23:59:59', NULL), "
                           "  (3, NULL, NULL);"
                           "CREATE TABLE t_pieces (id INT NOT NULL PRIMARY KEY, "
                           "  ts TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6) ON UPDATE CURRENT_TIMESTAMP(6), b LONGBLOB) ENGINE=InnoDB;"
                           "INSERT INTO t_pieces VALUES (1, '2001-02-03 04:05:06.789012', REPEAT(CONCAT(MD5('lumivault'), 'x'), 50000)), "
                           "  (2, '2002-03-04 05:06:07.000001', 'short');"
                           "CREATE TABLE t_versioned (id INT NOT NULL PRIMARY KEY, owner VARCHAR(20), balance INT, UNIQUE KEY uo (owner)) "
                           "  ENGINE=InnoDB WITH SYSTEM VERSIONING;"
                           "INSERT INTO t_versioned VALUES (1, 'ann', 100), (2, 'bob', 50), (3, 'cid', 7);"
                           "UPDATE t_versioned SET balance = 120 WHERE id = 1;"
                           "DELETE FROM t_versioned WHERE id = 2;"
                           "CREATE TABLE t_text (id INT NOT NULL PRIMARY KEY, city VARCHAR(40)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;"
                           "INSERT INTO t_text VALUES (1, 'Z\u00fcrich-lumivault'), (2, 'Gen\u00e8ve');"),
                       &failed);
    for (const char* query : kMadeQueries) {
        if (!answered)
            break;
        const QString answer = server.Query(QLatin1String(query), &failed);
        answered = !answer.isEmpty();
        MadeFolderAnswers().insert(QLatin1String(query), answer);
    }
    if (!answered || !server.StopClean(&failed)) {
        failed = QStringLiteral("the folder of a private MariaDB server could not be made: ") + failed;
        *why = failed;
        ADD_FAILURE() << failed.toStdString();
        return {};
    }
    const QString root = testsupport::FreshWorkFolder(QLatin1String(kMadeFolder));
    const QString from = server.DataDir() + QLatin1Char('/');
    const QString to = root + QStringLiteral("/datadir/");
    QDir().mkpath(to + kDb);
    QFile::copy(from + QStringLiteral("ibdata1"), to + QStringLiteral("ibdata1"));
    for (const QString& name : QDir(from + kDb).entryList(QDir::Files))
        QFile::copy(from + kDb + QLatin1Char('/') + name, to + kDb + QLatin1Char('/') + name);
    made = root;
    return made;
}

// The folder a case's fixture names: an unpacked archive, or the made folder.
inline QString CaseFixture(const char* fixture, QString* why)
{
    if (QLatin1String(fixture) == QLatin1String(kMadeFolder))
        return MadeFolder(why);
    return testsupport::UnpackFixture(QLatin1String(fixture), why);
}

// What the undamaged copy of a fixture's database gives, read once per test program.
inline const Recovered& Baseline(const QString& fixture, const QString& db)
{
    static QMap<QString, Recovered> baselines;
    const QString key = fixture + QLatin1Char('/') + db;
    if (!baselines.contains(key))
        baselines.insert(key, RecoverFolder(CopyFixture(fixture, QStringLiteral("baseline"), db), {db}));
    return baselines[key];
}

// The pages of an index of a file-per-table tablespace at one level of its tree, in file order:
// those of the same index as its root, page 3.
inline QList<qint64> IndexPagesAtLevel(const QString& path, int level)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    auto at = [&](qint64 page, int offset, int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | quint8(bytes.at(page * kPage + offset + i));
        return v;
    };
    constexpr int kPageType = 24, kPageLevel = 38 + 26, kIndexId = 38 + 28;
    QList<qint64> pages;
    for (qint64 page = 3; page < bytes.size() / kPage; ++page)
        if (at(page, kPageType, 2) == 17855 && at(page, kIndexId, 8) == at(3, kIndexId, 8) && int(at(page, kPageLevel, 2)) == level)
            pages << page;
    return pages;
}

// A DATETIME as MySQL 5.6 and later store it: 40 bits, big-endian, with its sign bit set.
inline QByteArray PackedDateTime(quint64 year, quint64 month, quint64 day, quint64 hour, quint64 minute, quint64 second)
{
    const quint64 ymd = (year * 13 + month) << 5 | day;
    const quint64 v = (ymd << 17 | hour << 12 | minute << 6 | second) + 0x8000000000ULL;
    QByteArray bytes(5, '\0');
    for (int i = 0; i < 5; ++i)
        bytes[i] = char(v >> (32 - 8 * i));
    return bytes;
}

inline const DamageCase kDamageCases[] = {
    {"ParCutShort", [](const QString& db) { Cut(db + QStringLiteral("t_part_range.par"), 0x1A); },
     "t_part_range", "t_part_range.par cannot be read whole: it is cut short: it names 1 of its 3 partitions",
     TableOutcome::Damaged, Rows::Kept, false},
    // The partition count of the .par made 2 of its 3: the file fails its checksum, and the third
    // partition's file, which no name claims, is still read.
    {"ParCountFlipped", [](const QString& db) { Overwrite(db + QStringLiteral("t_part_myisam.par"), 8, QByteArray(1, '\x02')); },
     "t_part_myisam", "t_part_myisam.par fails its checksum", TableOutcome::Damaged, Rows::Kept, false},
    // The same count with the checksum made to match it, as a .par written without the third
    // partition's name: the file no name claims is read, and named.
    {"ParClaimsTwoOfThreePartitionFiles",
     [](const QString& db) {
         const QString par = db + QStringLiteral("t_part_myisam.par");
         Overwrite(par, 8, QByteArray(1, '\x02'));
         Overwrite(par, 4, QByteArray(1, char(ReadBytes(par, 4, 1).at(0) ^ 0x01)));
     },
     "t_part_myisam", "claims are read as its partitions: t_part_myisam#P#p2.MYD", TableOutcome::Damaged, Rows::Kept, false},
    {"PartitionFileGone", [](const QString& db) { QFile::remove(db + QStringLiteral("t_part_range#P#p2020.ibd")); },
     "t_part_range", "t_part_range#P#p2020.ibd, is missing", TableOutcome::Failed, Rows::Fewer, false},
    {"PartitionedWithItsFilesGone",
     [](const QString& db) {
         for (const char* p : {"p0", "p1", "p2"})
             for (const char* ext : {".MYD", ".MYI"})
                 QFile::remove(db + QStringLiteral("t_part_myisam#P#") + QLatin1String(p) + QLatin1String(ext));
     },
     "t_part_myisam", "none of its partition data files", TableOutcome::Failed, Rows::Fewer, false},
    {"FrmIsAFifo",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_audit.frm"));
         ::mkfifo(QFile::encodeName(db + QStringLiteral("t_audit.frm")).constData(), 0644);
     },
     "", "t_audit.frm cannot be read: it is a FIFO", TableOutcome::Failed, Rows::Unknown, false},
    {"FrmIsADanglingLink",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_geo.frm"));
         QFile::link(db + QStringLiteral("gone.frm"), db + QStringLiteral("t_geo.frm"));
     },
     "", "t_geo.frm cannot be read: it is a symbolic link to nothing", TableOutcome::Failed, Rows::Unknown, false},
    {"FrmIsALinkLoop",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_fulltext.frm"));
         QFile::link(db + QStringLiteral("t_fulltext.frm"), db + QStringLiteral("t_fulltext.frm"));
     },
     "", "t_fulltext.frm cannot be read: it is a symbolic link loop", TableOutcome::Failed, Rows::Unknown, false},
    {"MydLinksToPasswd",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_myisam.MYD"));
         QFile::link(QStringLiteral("/etc/passwd"), db + QStringLiteral("t_myisam.MYD"));
     },
     // Not one of its rows is in that file: nothing of the table was saved.
     "t_myisam", "t_myisam.MYD links to /etc/passwd, a file of another name; it is not read as the table's data",
     TableOutcome::Failed, Rows::Unknown, false},
    // A file outside the folder of just the length the index claims, but of another name than the
    // table's (a server keeps the table's own name where DATA DIRECTORY puts it): none of it is read.
    {"MydLinkedToAFileOfAnotherName",
     [](const QString& db) { MoveAwayAndLink(db, QStringLiteral("t_myisam.MYD"), 0, QStringLiteral("t_keys.bin")); },
     "t_myisam", "t_keys.bin, a file of another name; it is not read as the table's data", TableOutcome::Failed, Rows::Fewer,
     false, nullptr, "a file of another name; it is not read as the table's data", "mariadb-10.11.19-generated-16k", "fixdb",
     nullptr, nullptr, {}, true},
    {"IbdLinkedToAFileOfAnotherName",
     [](const QString& db) { MoveAwayAndLink(db, QStringLiteral("t_parent.ibd"), 0, QStringLiteral("t_parent.ibd.old")); },
     "t_parent", "t_parent.ibd.old, a file of another name; it is not read as the table's data", TableOutcome::Failed,
     Rows::Fewer, false, nullptr, "a file of another name; it is not read as the table's data"},
    // The database folder lives elsewhere, behind a link: it is read through the link, whole.
    {"DatabaseFolderIsALink", [](const QString& db) { MoveDatabaseAwayAndLink(db); },
     "t_myisam", "fixdb/ is a symbolic link; its files live in", TableOutcome::Whole, Rows::Kept, false, nullptr, nullptr,
     "mariadb-10.11.19-generated-16k", "fixdb", nullptr, nullptr, {}, true},
    {"MydLinksToAFolder",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_myisam_fixed.MYD"));
         QFile::link(QStringLiteral("/etc"), db + QStringLiteral("t_myisam_fixed.MYD"));
     },
     "t_myisam_fixed", "t_myisam_fixed.MYD cannot be read: it is a symbolic link to something that is not a file",
     TableOutcome::Failed, Rows::Fewer, false},
    {"MydLinkedToAFileOfTheWrongSize",
     [](const QString& db) { MoveAwayAndLink(db, QStringLiteral("t_myisam.MYD"), 7); },
     "t_myisam", "which holds", TableOutcome::Failed, Rows::Fewer, false},
    {"MydLinkedToItsDataElsewhere",
     [](const QString& db) { MoveAwayAndLink(db, QStringLiteral("t_myisam.MYD"), 0); },
     "t_myisam", "t_myisam.MYD is a symbolic link; the table's data lives in", TableOutcome::Whole, Rows::Kept, false},
    {"MyiCountStale",
     [](const QString& db) { RaiseIndexCount(db + QStringLiteral("t_myisam_fixed.MYI"), 5); },
     "t_myisam_fixed", "the save is judged by the rows found", TableOutcome::Whole, Rows::Kept, false},
    {"MydCutShortUnderAStaleCount",
     [](const QString& db) {
         RaiseIndexCount(db + QStringLiteral("t_myisam_fixed.MYI"), 5);
         const QString myd = db + QStringLiteral("t_myisam_fixed.MYD");
         Cut(myd, QFileInfo(myd).size() / 2);
     },
     "t_myisam_fixed", "its rows may be damaged", TableOutcome::Damaged, Rows::Fewer, false},
    {"DateOfMonth13InInnoDb",
     [](const QString& db) {
         Replace(db + QStringLiteral("t_types_dynamic.ibd"), InnoDbDate(2024, 2, 29), InnoDbDate(2024, 13, 29), true);
     },
     "t_types_dynamic", "dates or times no server can store were written as NULL", TableOutcome::Damaged, Rows::Altered,
     false},
    {"FrmOfNoBytes", [](const QString& db) { Cut(db + QStringLiteral("t_audit.frm"), 0); },
     "", "t_audit.frm could not be read", TableOutcome::Failed, Rows::Unknown, false},
    {"LeafByteFlippedInAPartition",
     [](const QString& db) {
         // Page 3, the root and only leaf of the small partition: one byte of a record's data.
         QFile f(db + QStringLiteral("t_part_range#P#p2020.ibd"));
         f.open(QIODevice::ReadWrite);
         f.seek(3 * 16384 + 130);
         char byte = 0;
         f.getChar(&byte);
         f.seek(3 * 16384 + 130);
         f.putChar(char(byte ^ 0x5A));
     },
     "t_part_range", "t_part_range#P#p2020.ibd page 3: the page checksum does not match", TableOutcome::Damaged, Rows::Altered,
     false},
    {"TrgWithMode000", [](const QString& db) { ::chmod(QFile::encodeName(db + QStringLiteral("t_child.TRG")).constData(), 0); },
     "t_child", "t_child.TRG cannot be read: permission denied; the table is saved without its triggers",
     TableOutcome::Damaged, Rows::Kept, true, "trg_child_ai", nullptr, "mariadb-10.11.19-generated-16k", "fixdb", nullptr, nullptr, {},
     false, 1},
    // A trigger file holding an escape its server does not read: the server ran none of its
    // triggers (it answers every statement on the table with an error), so every save leaves both
    // out; the table keeps its rows.
    {"TrgWithAnEscapeItsServerDoesNotRead",
     [](const QString& db) {
         QFile f(db + QStringLiteral("t_child.TRG"));
         f.open(QIODevice::ReadOnly);
         const QByteArray bytes = f.readAll().replace("FOR EACH ROW\\n  INSERT", "FOR EACH ROW\\t  INSERT");
         f.close();
         f.open(QIODevice::WriteOnly | QIODevice::Truncate);
         f.write(bytes);
     },
     "t_child", "Triggers of t_child left out: its file t_child.TRG holds \\t in triggers=, an escape its server does not read",
     TableOutcome::Damaged, Rows::Kept, false, "trg_child_ai", "trigger trg_child_bu left out: its file t_child.TRG holds \\t"},
    {"IbdataWithMode000",
     [](const QString& db) { ::chmod(QFile::encodeName(db + QStringLiteral("../ibdata1")).constData(), 0); },
     "t_in_ibdata1", "ibdata1 cannot be read (permission denied): foreign keys and tables stored in ibdata1 are not available",
     TableOutcome::Failed, Rows::Fewer, true},
    // The tree walk: what it cannot reach is named, and the result says how many rows it read.
    {"NoPkIbdCutShort", [](const QString& db) { Cut(db + kNoPk, 40 * kPage); },
     "t_many_nopk", "Table t_many_nopk: 10 node pointers name pages that cannot be children, first at ",
     TableOutcome::Damaged, Rows::Fewer, false, nullptr, "3369 rows read; pages 40 to 41 and 64 to 71 of t_many_nopk.ibd not readable"},
    // A script that lacks rows says so first.
    {"LeafZeroed", [](const QString& db) { ZeroPage(db + kNoPk, 22); },
     "t_many_nopk", "t_many_nopk.ibd page 22: not a page of the table's index", TableOutcome::Damaged, Rows::Fewer, false,
     nullptr, "rows read; page 22 of t_many_nopk.ibd not readable", "mariadb-10.11.19-generated-16k", "fixdb",
     "-- INCOMPLETE: this script holds 4387 row(s) of table `t_many_nopk`, not the whole table: "},
    {"LeavesSwapped", [](const QString& db) { SwapPages(db + kNoPk, 22, 23); },
     "t_many_nopk", "2 pages are not pages of the table's index at the level their node pointers name, at ",
     TableOutcome::Damaged, Rows::Fewer, false,
     nullptr, "rows read; pages 22 to 23 of t_many_nopk.ibd not readable"},
    {"LeafRenumbered", [](const QString& db) { Overwrite(db + kNoPk, 22 * kPage + FIL_PAGE_OFFSET_AT, QByteArray::fromHex("00000063")); },
     "t_many_nopk", "t_many_nopk.ibd page 22: not a page of the table's index", TableOutcome::Damaged, Rows::Fewer, false,
     nullptr, "rows read; page 22 of t_many_nopk.ibd not readable"},
    // The leaf the node pointer lost is still on the chain of leaves: every row comes back, and
    // the damaged node page is named.
    {"NodePointerPastTheEnd", [](const QString& db) { Overwrite(db + kNoPk, kSecondNodePointerChild, QByteArray::fromHex("0000ffff")); },
     "t_many_nopk", "node pointer at offset 142 names page 65535, which cannot be a child", TableOutcome::Damaged, Rows::Kept,
     false, nullptr, "4500 rows read; page 65535 of t_many_nopk.ibd not readable"},
    {"RootNodePageZeroed", [](const QString& db) { ZeroPage(db + kNoPk, 3); },
     "t_many_nopk", "t_many_nopk.ibd: the clustered index root page", TableOutcome::Failed, Rows::Fewer, false, nullptr,
     "the root page of its rows was not found"},
    // The primary key made the order date: node pointers read with a 3-byte key name no child.
    {"FrmKeyOnTheWrongColumn", [](const QString& db) { Overwrite(db + QStringLiteral("orders.frm"), 0x100E, QByteArray(1, 2)); },
     "orders", "Table orders: 2 node pointers name pages that cannot be children, at ", TableOutcome::Failed, Rows::Fewer,
     false, nullptr,
     "0 rows read; pages ", "mysql-5.6.34-hhorak-classicmodels", "classicmodels"},
    // Off-page values: a page that fails its checksum is still read, and named; the script holds
    // every row and says what its damage is, not that it is incomplete.
    {"BlobPageByteFlipped", [](const QString& db) { FlipByte(db + QStringLiteral("t_types_dynamic.ibd"), 10 * kPage + 1000); },
     "t_types_dynamic", "t_types_dynamic.ibd page 10: the page checksum does not match", TableOutcome::Damaged, Rows::Altered,
     false, nullptr, "pages whose checksum does not match were read as they stand", "mariadb-10.11.19-generated-16k", "fixdb",
     "-- WARNING: this script holds 4 row(s) of table `t_types_dynamic`, every row its files hold, with damage: pages whose"},
    {"LobDataPageByteFlipped", [](const QString& db) { FlipByte(db + QStringLiteral("t_types_dynamic.ibd"), 10 * kPage + 1000); },
     "t_types_dynamic", "t_types_dynamic.ibd page 10: the page checksum does not match", TableOutcome::Damaged, Rows::Altered,
     false, nullptr, "pages whose checksum does not match were read as they stand", "mysql-9.7.4-generated"},
    {"LobFirstPageByteFlipped", [](const QString& db) { FlipByte(db + QStringLiteral("t_types_compact.ibd"), 9 * kPage + 16000); },
     "t_types_compact", "t_types_compact.ibd page 9: the page checksum does not match", TableOutcome::Damaged, Rows::Altered,
     false, nullptr, "pages whose checksum does not match were read as they stand", "mysql-9.7.4-generated"},
    // Page 6 of the general tablespace is the first page of t_gen2's LOB, its data in the page.
    {"LobInAGeneralTablespaceByteFlipped", [](const QString& db) { FlipByte(db + QStringLiteral("../ts_general.ibd"), 6 * kPage + 2000); },
     "t_gen2", "ts_general.ibd page 6: the page checksum does not match", TableOutcome::Damaged, Rows::Altered, false, nullptr,
     "pages whose checksum does not match were read as they stand", "mysql-9.7.4-generated"},
    // A tree of three levels in REDUNDANT records loses a node page and a leaf: the leaves below
    // the node are still reached along the chain of leaves, the rows of the lost leaf are not.
    {"RedundantTreeLostANodeAndALeaf",
     [](const QString& db) {
         const QString file = db + QStringLiteral("t_deep_redundant.ibd");
         ASSERT_EQ(IndexPagesAtLevel(file, 2), QList<qint64>{3}) << "the tree has three levels";
         const QList<qint64> nodes = IndexPagesAtLevel(file, 1);
         ASSERT_GE(nodes.size(), 3);
         ZeroPage(file, nodes.at(1));
         ZeroPage(file, IndexPagesAtLevel(file, 0).last());
     },
     "t_deep_redundant", "not a page of the index at level 1; what lies below it is lost", TableOutcome::Damaged, Rows::Fewer,
     false, nullptr, "rows read; pages ", kMadeFolder},
    // The table's collation in its .frm (bytes 38 and 41) made 1023, which no server names: the
    // table is created with the loading server's default, and says so.
    {"FrmCollationUnknown",
     [](const QString& db) {
         Overwrite(db + QStringLiteral("t_myisam_fixed.frm"), 38, QByteArray(1, char(0xFF)));
         Overwrite(db + QStringLiteral("t_myisam_fixed.frm"), 41, QByteArray(1, char(0x03)));
     },
     "t_myisam_fixed", "Table t_myisam_fixed: the collation id 1023 of the table is unknown", TableOutcome::Damaged, Rows::Kept,
     false, nullptr, "the collation id 1023 of the table is unknown; the loading server's default is used"},
    // The first byte of a fixed-format record zeroed: it reads as deleted, but the index records no
    // deleted record, so it is a row lost to damage, named, and counted.
    {"MyIsamRecordHeaderZeroed",
     [](const QString& db) { Overwrite(db + QStringLiteral("t_myisam_fixed.MYD"), 0, QByteArray(1, '\0')); },
     "t_myisam_fixed", "t_myisam_fixed.MYD: record at offset 0 is marked deleted, but the index records no deleted record",
     TableOutcome::Damaged, Rows::Fewer, false, nullptr, "only 1 of its 2 rows could be read", "mariadb-10.11.19-generated-16k",
     "fixdb", nullptr, nullptr, {}, true},
    // A zeroed DATETIME is a negative one, which no server stores: the value is not written.
    {"MyIsamDateTimeZeroed",
     [](const QString& db) { Replace(db + QStringLiteral("t_myisam_dates.MYD"), PackedDateTime(2021, 3, 4, 5, 6, 7), QByteArray(5, '\0')); },
     "t_myisam_dates", "dates or times no server can store were written as NULL", TableOutcome::Damaged, Rows::Altered, false,
     nullptr, "dates or times no server can store were written as NULL", kMadeFolder},
    // Not damage: a row longer than the longest statement (scaled down to 3 MiB here, which its
    // value of 1.6 MB passes as a hex literal) goes as an INSERT and UPDATEs of pieces, each of
    // which sets the row's ON UPDATE TIMESTAMP to its own value. Loaded, the row is the server's,
    // its TIMESTAMP too.
    {"PiecesRowKeepsItsOnUpdateTimestamp", [](const QString&) {}, "t_pieces", "Table t_pieces: row 1 is written in pieces",
     TableOutcome::Whole, Rows::Unknown, false, nullptr, nullptr, kMadeFolder, "fixdb",
     "update `t_pieces` set `ts` = `ts`, `b` = concat(`b`, X'", kPiecesQuery,
     ScriptLimits{2 * 1024 * 1024, 3 * 1024 * 1024, 3 * 1024 * 1024}},
    // Not damage either: a system-versioned table is made WITH SYSTEM VERSIONING and its history
    // rows (an old balance, a deleted row) load as history.
    {"SystemVersionedTableKeepsItsHistory", [](const QString&) {}, "t_versioned", "Saving Table: t_versioned",
     TableOutcome::Whole, Rows::Kept, false, nullptr, nullptr, kMadeFolder, "fixdb",
     "WITH SYSTEM VERSIONING;\n-- Its rows hold the table's history", kHistoryQuery},
    // A byte of UTF-8 text made invalid: no utf8mb4 column takes it, so the value is written with
    // U+FFFD in its place and the table is saved with a warning that names the column.
    {"TextWithAnInvalidUtf8Byte",
     [](const QString& db) {
         Replace(db + QStringLiteral("t_text.ibd"), "Z\xC3\xBCrich-lumivault", "Z\xC3(rich-lumivault", true);
     },
     "t_text", "Table t_text: values of column `city` hold bytes that are not valid utf8mb4", TableOutcome::Damaged,
     Rows::Altered, false, nullptr, "values of column `city` hold bytes that are not valid utf8mb4; each was replaced by U+FFFD",
     kMadeFolder, "fixdb", "(1 ,'Z\xEF\xBF\xBD(rich-lumivault')"},
};

// The script of table of database db under the folder a save wrote.
inline QByteArray ScriptOf(const QString& dest, const QString& db, const QString& table)
{
    QFile f(dest + db + QLatin1Char('/') + db + QLatin1Char('_') + table + QStringLiteral(".sql"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The table's script, loaded with the client into a fresh running server as a user loads it,
// answers c.loadedAnswers as the server that made the folder did.
inline void ExpectLoadedAnswers(const DamageCase& c, testsupport::MariaDbServer& server, const QString& scriptPath)
{
    QString why;
    ASSERT_TRUE(server.LoadFile(scriptPath, &why)) << why.toStdString();
    const QString expected = MadeFolderAnswer(c.loadedAnswers);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(server.Query(QLatin1String(c.loadedAnswers)).toStdString(), expected.toStdString());
}

// ---- A destination that fills up --------------------------------------------------------------

// A destination of its own: a tmpfs mounted on a fresh folder for the life of the object, which
// a test fills up at the step of the save it chooses. Mounting takes root's rights (the tests run
// as root); where they are missing, Active() is false and Why() says so.
class SmallDisk {
public:
    SmallDisk() : m_path(testsupport::FreshWorkFolder(QStringLiteral("small-disk")))
    {
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, "size=64m,mode=0755") == 0)
            m_mounted = true;
        else
            m_why = QStringLiteral("a tmpfs cannot be mounted here (%1)").arg(qt_error_string(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Active() const { return m_mounted; }
    QString Why() const { return m_why; }
    QString Path() const { return m_path; }

    // Takes the room left on the disk but leave bytes, with a file outside every folder of a save.
    void Fill(qint64 leave)
    {
        struct statvfs fs {};
        if (::statvfs(QFile::encodeName(m_path).constData(), &fs) != 0)
            return;
        const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_frsize) - leave;
        const int fd = ::open(QFile::encodeName(m_path + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return;
        struct stat st {};
        ::fstat(fd, &st);
        if (room > 0)
            ::posix_fallocate(fd, st.st_size, room);
        ::close(fd);
    }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_why;
};

// Where in the save the destination fills up.
enum class DiskFull {
    MidTable,       // as the table's rows are written: its file is cut
    HeaderRewrite,  // once the table's rows are written, before the first lines that name its damage
    SideFiles,      // after the last table, before the views, triggers and foreign keys
};

struct DiskCase {
    const char* name;
    std::function<void(const QString& db)> damage;  // db: the database folder, with "/"
    const char* table;       // the table the filling is about
    DiskFull when;
    TableOutcome outcome;    // its result
    const char* problem;     // a text its reasons hold
};

inline void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

// The names of the triggers the trigger files of a database folder (with "/") hold, as their
// statements name them.
inline QStringList FolderTriggers(const QString& db)
{
    static const QRegularExpression named(QStringLiteral("TRIGGER `?(\\w+)`? (BEFORE|AFTER) "));
    QStringList names;
    for (const QString& file : QDir(db).entryList({QStringLiteral("*.TRG")}, QDir::Files))
        for (auto m = named.globalMatch(QString::fromUtf8(ReadBytes(db + file, 0, 1 << 20))); m.hasNext();)
            names << m.next().captured(1);
    return names;
}

inline const DiskCase kDiskCases[] = {
    {"FillsMidTable", [](const QString&) {}, "t_many_nopk", DiskFull::MidTable, TableOutcome::Failed,
     "its script file could not be written (No space left on device); the file was removed"},
    // The script lacks rows (a leaf lost): without its first lines it keeps its rows, but its DROP
    // TABLE is taken out in place, which needs no byte more.
    {"FillsBeforeTheFirstLinesOfAnIncompleteScript", [](const QString& db) { ZeroPage(db + kNoPk, 22); }, "t_many_nopk",
     DiskFull::HeaderRewrite, TableOutcome::Damaged, "rows read; page 22 of t_many_nopk.ibd not readable"},
    // The script holds every row: it stays as it is, and counts as what it holds.
    {"FillsBeforeTheFirstLinesOfAWholeScript",
     [](const QString& db) {
         Overwrite(db + QStringLiteral("t_myisam_fixed.frm"), 38, QByteArray(1, char(0xFF)));
         Overwrite(db + QStringLiteral("t_myisam_fixed.frm"), 41, QByteArray(1, char(0x03)));
     },
     "t_myisam_fixed", DiskFull::HeaderRewrite, TableOutcome::Damaged, "the collation id 1023 of the table is unknown"},
    {"FillsBeforeTheSideFiles", [](const QString&) {}, "t_child", DiskFull::SideFiles, TableOutcome::Damaged,
     "its trigger `trg_child_ai` could not be written to fixdb_trigger.sql (No space left on device)"},
    // A trigger file whose table's definition is gone beside the others.
    {"FillsBeforeTheSideFilesWithATriggerFileOfNoTable",
     [](const QString& db) {
         const QByteArray triggers = ReadBytes(db + QStringLiteral("t_child.TRG"), 0, 1 << 20);
         QFile f(db + QStringLiteral("t_gone.TRG"));
         f.open(QIODevice::WriteOnly);
         f.write(QByteArray(triggers).replace("t_child", "t_gone").replace("trg_child_", "trg_gone_"));
     },
     "t_child", DiskFull::SideFiles, TableOutcome::Damaged,
     "its trigger `trg_child_ai` could not be written to fixdb_trigger.sql (No space left on device)"},
};

// The fixture a disk case reads and its copy damaged as the case says, under a folder of tag; an
// empty text, else why the case cannot run.
inline QString PrepareDiskCase(const DiskCase& c, const QString& tag, QString* fixture, QString* dataDir)
{
    QString why;
    *fixture = testsupport::UnpackFixture(QStringLiteral("mariadb-10.11.19-generated-16k"), &why);
    if (fixture->isEmpty())
        return why;
    *dataDir = CopyFixture(*fixture, tag);
    c.damage(*dataDir + kDb + QLatin1Char('/'));
    return {};
}

// The log hook that fills disk at the case's step; lastTable is the table the save ends with.
inline std::function<void(const QString&)> FillAtStep(const DiskCase& c, SmallDisk& disk, const QString& lastTable)
{
    auto block = std::make_shared<QString>();
    return [&c, &disk, lastTable, block](const QString& line) {
        if (line.startsWith(QLatin1String("Saving Table: ")))
            *block = line.mid(14);
        const bool ours = *block == QLatin1String(c.table);
        switch (c.when) {
        case DiskFull::MidTable:
            if (ours && line.startsWith(QLatin1String("Saving Table: ")))
                disk.Fill(8 * 1024);
            break;
        case DiskFull::HeaderRewrite:
            if (ours && line.startsWith(QLatin1String("Total records saved: ")))
                disk.Fill(0);
            break;
        case DiskFull::SideFiles:
            if (*block == lastTable && line.startsWith(QLatin1String("---")))
                disk.Fill(0);
            break;
        }
    };
}

// The last table of db a save writes, as the log of a save names them.
inline QString LastTableSaved(const QString& log)
{
    return log.section(QStringLiteral("Saving Table: "), -1).section(QLatin1Char('\n'), 0, 0);
}

// The table scripts (side files left out) a save wrote for db, by table name.
inline QMap<QString, QString> TableScripts(const QString& dest, const QString& db)
{
    QMap<QString, QString> files;
    const QString prefix = db + QLatin1Char('_');
    for (const QString& name : QDir(dest + db).entryList({QStringLiteral("*.sql")}, QDir::Files)) {
        const QString table = name.mid(prefix.size()).chopped(4);
        if (table != QLatin1String("views") && table != QLatin1String("trigger") && table != QLatin1String("foreignkey"))
            files.insert(table, dest + db + QLatin1Char('/') + name);
    }
    return files;
}

// The results agree with the files: a table whose file could not be written has none and is not
// saved; every other table the undamaged save wrote has its file.
inline void ExpectResultsAgreeWithTheFiles(const QMap<QString, QString>& files, const QMap<QString, QString>& baselineFiles,
                                           const QMap<QString, TableOutcome>& outcomes, const QMap<QString, QString>& reasons)
{
    for (auto it = baselineFiles.begin(); it != baselineFiles.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QString why = reasons.value(it.key());
        if (why.contains(QLatin1String("could not be written")) && why.contains(QLatin1String("file was removed"))) {
            EXPECT_EQ(outcomes.value(it.key()), TableOutcome::Failed) << why.toStdString();
            EXPECT_FALSE(files.contains(it.key()));
        } else {
            EXPECT_TRUE(files.contains(it.key())) << why.toStdString();
        }
    }
}

// No file a save left on the full disk drops or empties a table: loaded after the undamaged
// save's scripts into a fresh running server, as a user loads them, they leave every table's rows
// as they were.
inline void ExpectNoLeftoverFileDropsAnything(const QMap<QString, QString>& files, const QMap<QString, QString>& baselineFiles,
                                              const QString& db, testsupport::MariaDbServer& server)
{
    QString why;
    for (const QString& path : baselineFiles)
        server.LoadFile(path, &why);  // a script the server refuses loads nothing to compare
    QMap<QString, QStringList> held;
    for (auto it = baselineFiles.begin(); it != baselineFiles.end(); ++it)
        held.insert(it.key(), server.TableRows(db, it.key()));
    for (const QString& path : files)
        server.LoadFile(path, &why);  // a script that stops at its CREATE TABLE is what is meant
    for (auto it = held.begin(); it != held.end(); ++it) {
        const QStringList rows = server.TableRows(db, it.key());
        EXPECT_EQ(rows.size(), it.value().size()) << it.key().toStdString();
        EXPECT_TRUE(rows == it.value()) << it.key().toStdString();
    }
}

} // namespace damagetest
