// Character-set code pages judged by what a MariaDB 10.11 server makes of the same bytes: every
// high byte of every single-byte character set (data/single-byte-charsets.txt), and stored text
// of the multi-byte and Unicode character sets.

#include "engine/MySqlRepair.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {

QString Decode(const char* charset, const QByteArray& bytes)
{
    const qint32 page = CharsetToCodePage(QString::fromLatin1(charset));
    EXPECT_NE(page, 0) << charset;
    return platform::MultiByteToWide(page, bytes);
}

// Bytes where MySQL's own table differs from the standard page: a few punctuation marks and
// unassigned positions. Text in these character sets loses nothing else.
const QMap<QString, QList<int>>& KnownDeviations()
{
    static const QMap<QString, QList<int>> deviations = {
        {QStringLiteral("dec8"), {0xA0}},
        {QStringLiteral("hebrew"), {0xAF}},
        {QStringLiteral("koi8u"), {0x95}},
        {QStringLiteral("greek"), {0xA1, 0xA2}},
        {QStringLiteral("armscii8"), {0xA1, 0xA2, 0xAD, 0xFE, 0xFF}},
        {QStringLiteral("cp866"), {0xFC, 0xFD}},
        {QStringLiteral("macroman"), {0xC6, 0xF0}},
        {QStringLiteral("geostd8"), {0x80, 0xFD}},
        // MySQL passes C1 controls through in tis620; Windows' Thai page puts € and quotes there.
        {QStringLiteral("tis620"), [] {
             QList<int> c1;
             for (int b = 0x80; b <= 0x9F; ++b)
                 c1.append(b);
             return c1;
         }()},
    };
    return deviations;
}

TEST(CharsetCodePage, SingleByteCharsetsDecodeLikeTheServer)
{
    QFile file(QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/engine_catalogue/data/single-byte-charsets.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int charsets = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 129) << line.toStdString();
        const QString charset = f[0];
        const QList<int> deviations = KnownDeviations().value(charset);
        const qint32 page = CharsetToCodePage(charset);
        ASSERT_NE(page, 0) << charset.toStdString();
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char16_t server = char16_t(f[b - 0x80 + 1].toUShort(nullptr, 16));
            if (server == u'?' || server == 0xFFFD || deviations.contains(b))
                continue;
            const QString decoded = platform::MultiByteToWide(page, QByteArray(1, char(b)));
            EXPECT_EQ(decoded, QString(QChar(server)))
                << charset.toStdString() << " byte 0x" << std::hex << b << " page " << std::dec << page;
        }
        ++charsets;
    }
    EXPECT_EQ(charsets, 25);
}

struct StoredText {
    const char* charset;
    const char* hex;   // the bytes the server stored
    const char* text;  // UTF-8
};

// Written by MariaDB 10.11 (CONVERT(text USING charset)); gb18030 from its standard.
constexpr StoredText kStoredTexts[] = {
    {"ucs2", "03A900E965E50041", "Ωé日A"},
    {"utf16", "03A900E9D834DD1E0041", "Ωé𝄞A"},
    {"utf16le", "A903E90034D81EDD4100", "Ωé𝄞A"},
    {"utf32", "000003A9000000E90001D11E00000041", "Ωé𝄞A"},
    {"gb18030", "D6D0CEC4A8A6", "中文é"},
    {"ujis", "C6FCCBDCB8ECA1C1", "日本語〜"},
    {"eucjpms", "C6FCCBDCB8ECA1C1ADA1", "日本語～①"},
    {"sjis", "93FA967B8CEA5C7E", "日本語\\~"},
    {"cp932", "93FA967B8CEA81608740", "日本語～①"},
    {"big5", "A4A4A4E5B4FAB8D5", "中文測試"},
    {"euckr", "C7D1B1B9BEEE", "한국어"},
    {"gbk", "D6D0CEC4B2E2CAD4", "中文测试"},
    {"gb2312", "D6D0CEC4B2E2CAD4", "中文测试"},
    {"utf8", "C3A9E697A5", "é日"},
    {"utf8mb3", "C3A9E697A5", "é日"},
    {"utf8mb4", "C3A9F09D849E", "é𝄞"},
    {"latin1", "E9808190", "é€\u0081\u0090"},
    {"binary", "9D41FF", "\u009dAÿ"},
    {"latin2", "A3BCC8", "ŁźČ"},
    {"latin5", "D0DEDD", "ĞŞİ"},
    {"latin7", "C2D0DE", "ĀŠŽ"},
    {"hp8", "C5A1", "éÀ"},
    {"keybcs2", "809E91", "ČŘž"},
    {"dec8", "E9C6", "éÆ"},
    {"armscii8", "B2B5B7", "Աբգ"},
    {"geostd8", "C0C1C2", "აბგ"},
};

TEST(CharsetCodePage, StoredTextDecodesToWhatTheServerHolds)
{
    for (const StoredText& c : kStoredTexts)
        EXPECT_EQ(Decode(c.charset, QByteArray::fromHex(c.hex)), QString::fromUtf8(c.text)) << c.charset;
}

TEST(CharsetCodePage, LatinOneKeepsEveryByteBothWays)
{
    // A latin1 or binary column may hold any byte; each must come back as it was written.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    const QString text = platform::MultiByteToWide(CharsetToCodePage(QStringLiteral("latin1")), all);
    EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    EXPECT_EQ(platform::WideToMultiByte(1252, text), all);
    EXPECT_EQ(platform::WideToMultiByte(473, QStringLiteral("ČŘžA?")), QByteArray::fromHex("809E91413F"));
}

TEST(CharsetCodePage, NamesMatchExactly)
{
    for (const char* name : {"", "UTF8MB4", "Latin1", "utf8mb4 ", "utf16x", "unknown", "uca1400"})
        EXPECT_EQ(CharsetToCodePage(QString::fromLatin1(name)), 0) << '"' << name << '"';
    EXPECT_EQ(CharsetToCodePage(QStringLiteral("utf16le")), 1200);
    EXPECT_EQ(CharsetToCodePage(QStringLiteral("utf16")), 1201);
    EXPECT_EQ(CharsetToCodePage(QStringLiteral("utf32")), 12001);
}

} // namespace
