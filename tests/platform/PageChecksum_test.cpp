// Page checksums in every form real servers wrote them: each page of real tablespaces passes, and
// one changed byte anywhere that the checksum covers makes it fail.
#include "platform/PageChecksum.h"

#include "platform/ByteOrder.h"
#include "tests/support/Fixtures.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kPage = 16384;

TEST(PageChecksum, Crc32cOfTheStandardCheckString)
{
    const QByteArray check("123456789");
    EXPECT_EQ(platform::Crc32c(reinterpret_cast<const quint8*>(check.constData()), check.size()), 0xE3069283u);
    EXPECT_EQ(platform::Crc32c(nullptr, 0), 0u);
}

struct FixtureCase {
    const char* archive;
    const char* form;  // what the server wrote, for the report
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.archive; }

// A ROW_FORMAT=COMPRESSED tablespace: its pages are smaller and checked by a form of their own,
// and no reader of this program reads them (FSP_SPACE_FLAGS: not full_crc32, ZIP_SSIZE set).
bool Compressed(const QByteArray& firstPage)
{
    const quint32 flags = platform::ReadBE32(reinterpret_cast<const quint8*>(firstPage.constData()) + 38 + 16);
    return !(flags & 0x10) && ((flags >> 1) & 0xF) != 0;
}

class RealTablespaces : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(RealTablespaces, EveryPagePassesAndAChangedBytefails)
{
    QString why;
    const QString root = testsupport::UnpackFixture(QLatin1String(GetParam().archive), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    int pages = 0;
    QDirIterator it(root + QStringLiteral("/datadir"), {QStringLiteral("*.ibd")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && pages < 2000) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        if (Compressed(f.peek(kPage)))
            continue;
        for (qint64 n = 0; n < 8 && (n + 1) * kPage <= f.size(); ++n) {
            QByteArray page = f.read(kPage);
            auto* p = reinterpret_cast<quint8*>(page.data());
            SCOPED_TRACE(QStringLiteral("%1 page %2").arg(f.fileName()).arg(n).toStdString());
            EXPECT_TRUE(platform::PageChecksumValid(p, kPage));
            if (platform::ReadBE32(p + 4) != quint32(n))
                continue;  // an unused page (all zeros, or never written)
            ++pages;
            for (qint64 at : {qint64(10), qint64(200), kPage / 2, kPage - 12}) {
                p[at] ^= 0x01;
                EXPECT_FALSE(platform::PageChecksumValid(p, kPage)) << "byte " << at;
                p[at] ^= 0x01;
            }
        }
    }
    EXPECT_GT(pages, 0) << GetParam().form;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RealTablespaces,
    ::testing::Values(FixtureCase{"mariadb-10.11.19-generated-16k", "full_crc32"},
                      FixtureCase{"mysql-5.7.37-testsuite-datadir57", "crc32, and the legacy form in test/t1"},
                      FixtureCase{"mysql-5.6.34-hhorak-classicmodels", "crc32 or legacy"},
                      FixtureCase{"mariadb-10.1.21-hhorak-classicmodels", "legacy"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
        std::string name = info.param.archive;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(PageChecksum, APageWrittenWithoutAChecksumPassesWhileItsLsnCopiesAgree)
{
    QByteArray page(kPage, '\0');
    auto* p = reinterpret_cast<quint8*>(page.data());
    const quint8 magic[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    memcpy(p, magic, 4);
    memcpy(p + kPage - 8, magic, 4);
    p[23] = 7;          // the LSN's low half
    p[kPage - 1] = 7;   // and its copy in the trailer
    p[500] = 42;
    EXPECT_TRUE(platform::PageChecksumValid(p, kPage));
    p[kPage - 1] = 8;
    EXPECT_FALSE(platform::PageChecksumValid(p, kPage));
    EXPECT_TRUE(platform::PageChecksumValid(reinterpret_cast<const quint8*>(QByteArray(kPage, '\0').constData()), kPage))
        << "a page never written is not damage";
}

} // namespace
