#include "engine/FileNameCodec.h"

#include "engine/SqlText.h"
#include "platform/Paths.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/TestNames.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

struct CodecCase {
    const char* identifier; // UTF-8
    const char* fileName;
};

class FileNameCodecTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(FileNameCodecTest, EncodesAndDecodes)
{
    const QString identifier = QString::fromUtf8(GetParam().identifier);
    const QString fileName = QString::fromUtf8(GetParam().fileName);
    EXPECT_EQ(EncodeMySqlFileName(identifier), fileName);
    EXPECT_EQ(DecodeMySqlFileName(fileName), identifier);
}

// File names as a MariaDB 10.11 server wrote them for these identifiers.
INSTANTIATE_TEST_SUITE_P(Names, FileNameCodecTest,
                         ::testing::Values(CodecCase{"my table", "my@0020table"}, CodecCase{"a-b]", "a@002db@005d"},
                                           CodecCase{"50%", "50@0025"}, CodecCase{"a@b", "a@0040b"},
                                           CodecCase{"x y@z", "x@0020y@0040z"}, CodecCase{"tbl_1", "tbl_1"},
                                           CodecCase{"", ""}, CodecCase{"café", "caf@0p"},
                                           CodecCase{"Ölçü @x", "@1Il@0n@1o@0020@0040x"},
                                           CodecCase{"日本", "@65e5@672c"}, CodecCase{"€", "@20ac"}),
                         [](const auto& info) { return testsupport::TestNameOf(info.param.fileName); });

TEST(FileNameCodec, DecodesLeftToRightInOnePass)
{
    EXPECT_EQ(DecodeMySqlFileName(QStringLiteral("@0040005b")), QStringLiteral("@005b"));
    EXPECT_EQ(DecodeMySqlFileName(QStringLiteral("sales@002dq1")), QStringLiteral("sales-q1"));
}

TEST(FileNameCodec, KeepsWhatIsNotACode)
{
    for (const char* s : {"A@002Ab", "trailing@", "@00", "@!!", "@@"})
        EXPECT_EQ(DecodeMySqlFileName(QString::fromLatin1(s)), QString::fromLatin1(s)) << s;
}

// The name a written file takes: what the user reads, except what no file name can hold.
TEST(FileNameCodec, NamesForFilesAreDecodedSaveWhatAFileNameCannotHold)
{
    const struct {
        const char* stored;
        const char* file;  // UTF-8
    } cases[] = {{"my@002dshop", "my-shop"},
                 {"customer@0020notes", "customer notes"},
                 {"lager@002dbestand_m@1onchen", "lager-bestand_m\u00fcnchen"},
                 {"a@002fb", "a@002fb"},
                 {"nul@0000", "nul@0000"},
                 {"back@005cslash", "back@005cslash"},
                 {"tab@0009", "tab@0009"},
                 {"@002e@002e", "@002e@002e"},
                 {"@002e", "@002e"},
                 {"@002e@002e@002e", "..."}};
    for (const auto& c : cases)
        EXPECT_EQ(MySqlNameForFile(QString::fromLatin1(c.stored)), QString::fromUtf8(c.file)) << c.stored;
}

// A folder or file name that is not UTF-8 reads with its bytes written out, in the name shown and
// written into SQL and in the name of a file written for it; a log line keeps control characters
// from breaking it.
TEST(FileNameCodec, BytesThatAreNotUtf8AreWrittenOut)
{
    const QString stored = platform::PathText("caf\xe9" "@002ddb");
    EXPECT_EQ(DecodeMySqlFileName(stored), QStringLiteral("caf\\xe9-db"));
    EXPECT_EQ(MySqlNameForFile(stored), QStringLiteral("caf\\xe9-db"));
    EXPECT_EQ(MySqlNameForLog(platform::PathText("r\nb\x01\t\xff@000a")), QStringLiteral("r\\nb\\x01\\t\\xff\\n"));
    // A name a server took (no file-name form): its own "@" stays, its line break is written out.
    EXPECT_EQ(IdentifierForLog(QStringLiteral("shop@0041\n1")), QStringLiteral("shop@0041\\n1"));
}

// The one-line form of a name, as the log, the tree, the lists and the status bar show it: two
// names never show alike, however one of them holds what another's form writes out. Only the raw
// and the coded file name of one identifier (one group) show alike.
TEST(FileNameCodec, NamesOnOneLineNeverShowAlike)
{
    const struct {
        QByteArray stored;  // the folder's or file's name, as its directory entry holds it
        int group;          // names of one group are one identifier
        const char* shown;
    } cases[] = {
        {"r\tb", 1, "r\\tb"},         {"r\\tb", 2, "r\\\\tb"},     {"r@005ctb", 2, "r\\\\tb"},
        {"r\nb", 3, "r\\nb"},         {"r\\nb", 4, "r\\\\nb"},     {"caf\xe9", 5, "caf\\xe9"},
        {"caf\\xe9", 6, "caf\\\\xe9"}, {"caf@005cxe9", 6, "caf\\\\xe9"}, {"a\x01", 7, "a\\x01"},
        {"a\\x01", 8, "a\\\\x01"},     {"a\\", 9, "a\\\\"},         {"a\\\\", 10, "a\\\\\\\\"},
    };
    for (const auto& c : cases) {
        const QString shown = MySqlNameForLog(platform::PathText(c.stored));
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.stored.toHex().constData();
        for (const auto& other : cases)
            if (other.group != c.group)
                EXPECT_NE(shown, MySqlNameForLog(platform::PathText(other.stored)))
                    << c.stored.toHex().constData() << " shows as " << other.stored.toHex().constData();
    }
    // An identifier a server holds shows as the name it is: a backslash it holds doubled.
    EXPECT_EQ(IdentifierForLog(QStringLiteral("caf\\xe9db")), QStringLiteral("caf\\\\xe9db"));
    EXPECT_EQ(IdentifierForLog(QStringLiteral("r\tb")), QStringLiteral("r\\tb"));
}

// Identifiers whose file names the server itself wrote: the codec must give exactly those names,
// and read them back, for every script and path built from a recovered name.
TEST(FileNameCodec, MatchesTheNamesARealServerWrites)
{
    const char* const tables[] = {"caf\u00e9",
                                  "\u00d6l\u00e7\u00fc @x",
                                  "\u65e5\u672c",
                                  "\u20acuro",
                                  "x y@z",
                                  "a-b]",
                                  "\u30c7\u30fc\u30bf",
                                  "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",
                                  "tab$le",
                                  "my.table",
                                  "50%",
                                  "Stra\u00dfe",
                                  "na\u00efve r\u00e9sum\u00e9",
                                  "\u4e2d\u6587\u8868",
                                  "a@0040b",
                                  "\u00c0\u00ff\u0100\u017f",
                                  "\u0416\u0436",
                                  "x\\y/z",
                                  "\u05e9\u05dc\u05d5\u05dd",
                                  "\uac00\ud7a3",
                                  "\u0e01",
                                  "back`quote",
                                  "\u00a0nbsp",
                                  "\u2028sep"};
    const char* const databases[] = {"caf\u00e9-db", "\u65e5\u672c", "\u00e5\u00e4\u00f6 @0040", "My.DB",
                                     "\u00dfp\u00e4\u00df"};

    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString sql = QStringLiteral("CREATE DATABASE names;");
    QStringList expectedTables;
    for (const char* t : tables) {
        const QString name = QString::fromUtf8(t);
        sql +=
            QStringLiteral("CREATE TABLE names.") + QuoteIdentifier(name) + QStringLiteral(" (i INT) ENGINE=MyISAM;");
        expectedTables << EncodeMySqlFileName(name) + QStringLiteral(".frm");
    }
    QStringList expectedFolders{QStringLiteral("names")};
    for (const char* d : databases) {
        const QString name = QString::fromUtf8(d);
        sql += QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(name) + QLatin1Char(';');
        expectedFolders << EncodeMySqlFileName(name);
    }
    QString why;
    ASSERT_TRUE(server.Exec(sql, &why)) << why.toStdString();

    QStringList written =
        QDir(server.DataDir() + QStringLiteral("/names")).entryList({QStringLiteral("*.frm")}, QDir::Files);
    expectedTables.sort();
    written.sort();
    EXPECT_EQ(written, expectedTables);
    for (const QString& file : written) {
        const QString decoded = DecodeMySqlFileName(file.chopped(4));
        EXPECT_EQ(EncodeMySqlFileName(decoded), file.chopped(4));
        EXPECT_TRUE(std::any_of(std::begin(tables), std::end(tables), [&](const char* t) {
            return QString::fromUtf8(t) == decoded;
        })) << file.toStdString();
    }

    QStringList folders = QDir(server.DataDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const char* system : {"mysql", "performance_schema", "sys"})
        folders.removeAll(QLatin1String(system));
    folders.sort();
    expectedFolders.sort();
    EXPECT_EQ(folders, expectedFolders);
}

} // namespace
