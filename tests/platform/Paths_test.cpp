// Windows names meet a case-sensitive file system here: expected files are found whatever their
// case, and folder walks are sorted and stay off symbolic links.
#include "platform/Paths.h"

#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFile>

#include <optional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::EntryKind;

// Files b.frm, A.frm, a.TRG, C.FRM, T1.MYI; folder Zdir; links link.frm -> b.frm, linkdir -> Zdir;
// a FIFO pipe.frm.
QString MakeFolder()
{
    // The names mix upper and lower case so the listing order shows case is ignored. The link to a
    // file, the link to a folder and the FIFO show which entry kinds each listing takes in.
    const QString folder = testsupport::FreshWorkFolder();
    for (const char* name : {"b.frm", "A.frm", "a.TRG", "C.FRM", "T1.MYI"})
        EXPECT_TRUE(testsupport::WriteFile(folder + QLatin1Char('/') + QLatin1String(name), "x"));
    // Zdir is the only real folder. linkdir, made below, points at it and must never be listed as
    // one.
    EXPECT_TRUE(QDir(folder).mkdir(QStringLiteral("Zdir")));
    // Nothing but the target's name tells link.frm from b.frm, so a walk that followed links would
    // list it among the files.
    EXPECT_TRUE(QFile::link(folder + QStringLiteral("/b.frm"), folder + QStringLiteral("/link.frm")));
    EXPECT_TRUE(QFile::link(folder + QStringLiteral("/Zdir"), folder + QStringLiteral("/linkdir")));
    // A FIFO is neither a regular file nor a folder. IsReadableFile must refuse it, since reading
    // it could block.
    EXPECT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.frm")).constData(), 0600), 0);
    return folder;
}

TEST(Paths, ListFolderSortsWithoutCaseAndLeavesLinksOut)
{
    const QString folder = MakeFolder();
    // Sorted without case, A.frm precedes a.TRG and b.frm precedes C.FRM. link.frm and pipe.frm
    // are missing, so Files takes only regular files reached without a link.
    EXPECT_EQ(platform::ListFolder(folder, EntryKind::Files),
              (QStringList{QStringLiteral("A.frm"), QStringLiteral("a.TRG"), QStringLiteral("b.frm"),
                           QStringLiteral("C.FRM"), QStringLiteral("T1.MYI")}));
    // The lower-case pattern also takes C.FRM, so patterns match without case too.
    EXPECT_EQ(platform::ListFolder(folder, EntryKind::Files, {QStringLiteral("*.frm")}),
              (QStringList{QStringLiteral("A.frm"), QStringLiteral("b.frm"), QStringLiteral("C.FRM")}));
    // linkdir leads to a folder but is left out, like link.frm among the files.
    EXPECT_EQ(platform::ListFolder(folder, EntryKind::Folders), QStringList{QStringLiteral("Zdir")});
    // Any takes the link and the FIFO that Files leaves out. linkdir is missing only because it
    // does not match *.FRM.
    EXPECT_EQ(platform::ListFolder(folder, EntryKind::Any, {QStringLiteral("*.FRM")}),
              (QStringList{QStringLiteral("A.frm"), QStringLiteral("b.frm"), QStringLiteral("C.FRM"),
                           QStringLiteral("link.frm"), QStringLiteral("pipe.frm")}));
    // With several patterns an entry is taken when it matches any one of them. z* takes Zdir, not
    // linkdir.
    EXPECT_EQ(platform::ListFolder(folder, EntryKind::Both, {QStringLiteral("*.myi"), QStringLiteral("z*")}),
              (QStringList{QStringLiteral("T1.MYI"), QStringLiteral("Zdir")}));
    // A folder that does not exist gives an empty list rather than failing.
    EXPECT_TRUE(platform::ListFolder(folder + QStringLiteral("/missing"), EntryKind::Both).isEmpty());
}

TEST(Paths, NamesThatDifferOnlyInCaseKeepOneOrder)
{
    const QString folder = testsupport::FreshWorkFolder();
    for (const char* name : {"ab", "AB", "Ab", "aB", "a"})
        ASSERT_TRUE(testsupport::WriteFile(folder + QLatin1Char('/') + QLatin1String(name), "x"));
    // Names equal without case keep one fixed order: AB before Ab before aB before ab. At the
    // first letter that differs only in case, the upper-case one comes first. The shorter "a", a
    // prefix of the rest, leads.
    EXPECT_EQ(platform::ListFolder(folder, EntryKind::Files),
              (QStringList{QStringLiteral("a"), QStringLiteral("AB"), QStringLiteral("Ab"), QStringLiteral("aB"),
                           QStringLiteral("ab")}));
}

TEST(Paths, ResolveNoCaseFindsTheRealSpelling)
{
    const QString folder = MakeFolder();
    // With a.frm beside A.frm, an exact spelling must win: "a.frm" finds a.frm. "A.FRM", exact for
    // neither, finds A.frm.
    ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("/a.frm"), "x")); // beside A.frm
    const struct {
        const char* asked;
        const char* found;
    } cases[] = {
        {"t1.myi", "T1.MYI"}, {"T1.MYI", "T1.MYI"}, {"a.frm", "a.frm"},       {"A.frm", "A.frm"},
        {"A.FRM", "A.frm"},   {"zdir", "Zdir"},     {"LINK.FRM", "link.frm"}, {"t1.myd", "t1.myd"},
    };
    // The same answers from a fresh listing and, within a job, from the folder's kept listing.
    for (const bool kept : {false, true}) {
        // The scope lives for one pass of the loop, so the second pass asks with a kept listing
        // and the first does not.
        std::optional<platform::FolderListingScope> scope;
        if (kept)
            scope.emplace();
        for (const auto& c : cases) {
            // "t1.myd" has no entry, so ResolveNoCase gives back the asked name joined to the
            // folder, unlike FindEntryNoCase below.
            EXPECT_EQ(platform::ResolveNoCase(folder, QLatin1String(c.asked)),
                      folder + QLatin1Char('/') + QLatin1String(c.found))
                << c.asked << (kept ? " (kept listing)" : "");
            // A doubled trailing slash on the folder still gives a single slash in the result.
            EXPECT_EQ(platform::ResolveNoCase(folder + QStringLiteral("//"), QLatin1String(c.asked)),
                      folder + QLatin1Char('/') + QLatin1String(c.found))
                << c.asked;
        }
        // FindEntryNoCase gives an empty string both for a name that is not there and for an empty
        // name.
        EXPECT_EQ(platform::FindEntryNoCase(folder, QStringLiteral("t1.myd")), QString());
        EXPECT_EQ(platform::FindEntryNoCase(folder, QString()), QString());
    }
    // A job's listing ends with the job: the next one sees what changed in between.
    ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("/Later.MYD"), "x"));
    // The kept listing went with the scope at the end of the loop, so the file written after it is
    // found.
    EXPECT_EQ(platform::FindEntryNoCase(folder, QStringLiteral("later.myd")), QStringLiteral("Later.MYD"));
}

TEST(Paths, FolderAndFileChecksAndSafeNames)
{
    const QString folder = MakeFolder();
    EXPECT_TRUE(platform::IsFolder(folder + QStringLiteral("/Zdir")));
    EXPECT_FALSE(platform::IsFolder(folder + QStringLiteral("/b.frm")));
    EXPECT_FALSE(platform::IsFolder(folder + QStringLiteral("/none")));
    EXPECT_TRUE(platform::IsReadableFile(folder + QStringLiteral("/b.frm")));
    EXPECT_FALSE(platform::IsReadableFile(folder + QStringLiteral("/Zdir")));
    // The FIFO is refused here just as a folder and a missing path are.
    EXPECT_FALSE(platform::IsReadableFile(folder + QStringLiteral("/pipe.frm")));
    EXPECT_FALSE(platform::IsReadableFile(folder + QStringLiteral("/none")));

    const struct {
        const char* name;
        const char* safe;
    } names[] = {{"t1", "t1"}, {"a/b", "a_b"},       {"..", "_"},    {".", "_"},
                 {"", "_"},    {"a\\b\tc", "a_b_c"}, {"...", "..."}, {"caf\u00e9", "caf\u00e9"}};
    // "/", "\" and tab each become "_", and ".", ".." and "" become "_". "..." and a non-ASCII
    // letter stay as they are.
    for (const auto& n : names)
        EXPECT_EQ(platform::SafeFileName(QString::fromUtf8(n.name)), QString::fromUtf8(n.safe)) << n.name;
}

// Names are bytes: every name, UTF-8 or not, comes back from its text as the bytes it was.
TEST(Paths, NamesThatAreNotUtf8KeepTheirBytes)
{
    const struct {
        const char* bytes;
        const char* shown;
    } names[] = {
        {"caf\xe9" "db", "caf\\xe9db"},                // a byte of a one-byte code page
        {"m\xfc" "nchen.frm", "m\\xfcnchen.frm"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},                // UTF-8 stays as it is
        {"\xf0\x9f\x92\x80", "\xf0\x9f\x92\x80"},     // a character beyond the BMP: its low surrogate is no byte
        {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong "/"
        {"\xed\xb2\x80", "\\xed\\xb2\\x80"},           // a surrogate written as UTF-8
        {"\xe2\x82", "\\xe2\\x82"},                    // a character cut short
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
    };
    for (const auto& n : names) {
        const QByteArray bytes(n.bytes);
        // PathText and PathBytes must round-trip every byte string. ShownPath writes each byte
        // that is not valid UTF-8 as \xNN and leaves valid UTF-8 alone.
        const QString text = platform::PathText(bytes);
        EXPECT_EQ(platform::PathBytes(text), bytes) << n.bytes;
        EXPECT_EQ(platform::ShownPath(text), QString::fromUtf8(n.shown)) << n.bytes;
    }
    // Distinct bytes, distinct texts.
    EXPECT_NE(platform::PathText("caf\xe9"), platform::PathText("caf\xe8"));
    // A byte that is not UTF-8 must not turn into the same text as a valid sequence, or two files
    // would share one name.
    EXPECT_NE(platform::PathText("caf\xe9"), platform::PathText("caf\xef\xbf\xbd"));

    // Listed, found, opened and matched by their own bytes.
    const QString folder = testsupport::FreshWorkFolder();
    // The name is built as raw bytes and made with open(), so no text encoding stands between the
    // test and the file system.
    const QByteArray native = QFile::encodeName(folder) + "/m\xfc" "nchen.frm";
    const int fd = ::open(native.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "xyz", 3), 3);
    ::close(fd);
    ASSERT_EQ(::mkdir((QFile::encodeName(folder) + "/caf\xe9" "db").constData(), 0755), 0);
    const QString frm = platform::PathText("m\xfc" "nchen.frm");
    // The pattern and the case-blind match apply to the ASCII letters. The byte that is not UTF-8
    // still matches itself.
    EXPECT_EQ(platform::ListFolder(folder, EntryKind::Files, {QStringLiteral("*.FRM")}), QStringList{frm});
    EXPECT_EQ(platform::ListFolder(folder, EntryKind::Folders), QStringList{platform::PathText("caf\xe9" "db")});
    EXPECT_EQ(platform::FindEntryNoCase(folder, platform::PathText("M\xfc" "NCHEN.frm")), frm);
    EXPECT_TRUE(platform::IsReadableFile(folder + QLatin1Char('/') + frm));
    EXPECT_TRUE(platform::WhyUnreadable(folder + QLatin1Char('/') + frm).isEmpty());
    EXPECT_EQ(platform::FileSize(folder + QLatin1Char('/') + frm), 3);
    EXPECT_TRUE(platform::IsFolder(folder + QLatin1Char('/') + platform::PathText("caf\xe9" "db")));
    // The result matches the shown form caf\xe9db with its backslash turned to "_", as a\b became
    // a_b above.
    EXPECT_EQ(platform::SafeFileName(platform::PathText("caf\xe9" "db")), QStringLiteral("caf_xe9db"));
}

// A database folder may be a link to a folder elsewhere; a link that leads nowhere, loops or
// leads back to the data folder is not followed, and a data file that is a link is the table's
// only when its target has the link's own name.
TEST(Paths, FolderLinksAndDataFileLinks)
{
    // Two separate folders, so a link from data to elsewhere leads outside the data folder.
    const QString data = testsupport::FreshWorkFolder(QStringLiteral("data"));
    const QString elsewhere = testsupport::FreshWorkFolder(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/shop")));
    ASSERT_TRUE(testsupport::WriteFile(elsewhere + QStringLiteral("/t.MYD"), "x"));
    ASSERT_TRUE(testsupport::WriteFile(elsewhere + QStringLiteral("/other.MYD"), "x"));
    const struct {
        const char* link;
        QString target;
        const char* refused;  // nullptr: followed
    } links[] = {
        {"shop", elsewhere + QStringLiteral("/shop"), nullptr},
        {"gone", elsewhere + QStringLiteral("/gone"), "it is a symbolic link to nothing"},
        {"loop", data + QStringLiteral("/loop"), "it is a symbolic link loop"},
        {"self", data, "it is a symbolic link to the data folder or a folder that holds it"},
        {"up", data + QStringLiteral("/.."), "it is a symbolic link to the data folder or a folder that holds it"},
        {"file", elsewhere + QStringLiteral("/t.MYD"), "it is a symbolic link to something that is not a folder"},
    };
    // Each link is made and then asked about with a trailing slash, so the check must see the link
    // itself and not the folder it would resolve to.
    for (const auto& l : links) {
        const QString path = data + QLatin1Char('/') + QLatin1String(l.link);
        ASSERT_TRUE(QFile::link(l.target, path)) << l.link;
        EXPECT_EQ(platform::WhyFolderLinkRefused(path + QLatin1Char('/'), data), QLatin1String(l.refused)) << l.link;
    }
    // The target comes back without the trailing slash. A link to a file has no folder target and
    // gives an empty string.
    EXPECT_EQ(platform::FolderLinkTarget(data + QStringLiteral("/shop/")), elsewhere + QStringLiteral("/shop"));
    EXPECT_EQ(platform::FolderLinkTarget(data + QStringLiteral("/file")), QString());
    EXPECT_EQ(platform::WhyFolderLinkRefused(elsewhere + QStringLiteral("/shop"), data), QString()) << "no link";

    // T.myd and t.MYD differ only in case yet count as the same name. t2.MYD leads to other.MYD
    // and so is foreign.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/t.MYD"), data + QStringLiteral("/T.myd")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/other.MYD"), data + QStringLiteral("/t2.MYD")));
    EXPECT_EQ(platform::ForeignLinkTarget(data + QStringLiteral("/T.myd")), QString()) << "the table's own name";
    EXPECT_EQ(platform::ForeignLinkTarget(data + QStringLiteral("/t2.MYD")), elsewhere + QStringLiteral("/other.MYD"));
    EXPECT_EQ(platform::ForeignLinkTarget(elsewhere + QStringLiteral("/t.MYD")), QString()) << "no link";
}

} // namespace

// A folder lies within another by what it is, not by how its path is spelled.
TEST(Paths, AFolderIsWithinAnotherByDeviceAndInodeNotByItsText)
{
    // data sits several levels down, so the folder above it, a copy of its whole path under backup
    // and a folder whose name starts like it can all be set beside it.
    const QString root = testsupport::FreshWorkFolder();
    const QString data = root + QStringLiteral("/var/lib/mysql");
    for (const QString& folder : {data + QStringLiteral("/shop"), root + QStringLiteral("/var/lib/mysql-copy"),
                                  root + QStringLiteral("/backup") + data})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Two links, to data and to a folder inside it, show that containment follows what a path
    // leads to.
    ASSERT_TRUE(QFile::link(data, root + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(data + QStringLiteral("/shop"), root + QStringLiteral("/shoplink")));
    const struct {
        const char* name;
        QString folder;
        bool within;
    } cases[] = {
        {"the folder itself", data, true},
        {"with a trailing slash", data + QStringLiteral("/"), true},
        {"a folder inside it", data + QStringLiteral("/shop"), true},
        {"a link to it", root + QStringLiteral("/link"), true},
        {"a link to a folder inside it", root + QStringLiteral("/shoplink"), true},
        {"spelled with dot-dot", data + QStringLiteral("/shop/.."), true},
        {"a folder whose name starts like it", root + QStringLiteral("/var/lib/mysql-copy"), false},
        {"a copy under its whole path", root + QStringLiteral("/backup") + data, false},
        {"the folder above it", root + QStringLiteral("/var/lib"), false},
        {"a folder that does not exist", data + QStringLiteral("/gone"), false},
    };
    // Each case asks whether the folder lies within data. Text prefixes would give the wrong
    // answer for mysql-copy and the backup copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::FolderIsWithin(c.folder, data), c.within);
    }
    // Through a link to it, the container is the folder it names.
    EXPECT_TRUE(platform::FolderIsWithin(data + QStringLiteral("/shop"), root + QStringLiteral("/link")));
    // A container that does not exist, or an empty one, holds nothing, so the answer is false.
    EXPECT_FALSE(platform::FolderIsWithin(data, root + QStringLiteral("/gone")));
    EXPECT_FALSE(platform::FolderIsWithin(data, QString()));
}
