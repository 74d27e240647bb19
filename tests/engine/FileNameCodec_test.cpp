#include "engine/FileNameCodec.h"

#include <gtest/gtest.h>

namespace {

struct CodecCase {
    const char* identifier;  // UTF-8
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
                                           CodecCase{"Ölçü @x", "@1Il@0n@1o@0020@0040x"}, CodecCase{"日本", "@65e5@672c"},
                                           CodecCase{"€", "@20ac"}));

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

} // namespace
