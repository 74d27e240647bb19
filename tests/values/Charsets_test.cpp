// Stored text of every character set read as its server reads it (MariaDB 10.11; MySQL 9.7 for
// gb18030, which MariaDB lacks), and the decision whether a statement may carry a value as text or
// must give its stored bytes.

#include "values/Charsets.h"
#include "values/ColumnValue.h"

#include "platform/CodePage.h"
#include "tests/support/Fixtures.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Every high byte of every single-byte set, as the server converted it when this file was recorded
// (data/single-byte-charsets.txt, apart from the generated tables): "?" where it has no character,
// which the program shows as U+FFFD.
TEST(Charsets, SingleByteSetsReadEveryByteAsTheServerDid)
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
        const values::CharsetProperties* set = values::FindCharset(charset);
        ASSERT_NE(set, nullptr) << charset.toStdString();
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char16_t server = char16_t(f[b - 0x80 + 1].toUShort(nullptr, 16));
            values::TextDecoding read;
            const QString decoded = values::DecodeText(set, QByteArray(1, char(b)), &read);
            EXPECT_EQ(decoded, QString(QChar(server == u'?' ? char16_t(0xFFFD) : server)))
                << charset.toStdString() << " byte 0x" << std::hex << b;
            EXPECT_EQ(read.noCharacter, server == u'?' || server == 0xFFFD) << charset.toStdString() << " byte 0x" << std::hex << b;
        }
        ++charsets;
    }
    EXPECT_EQ(charsets, 25);
}

// One stored sequence and what the server makes of it: the character it shows (U+FFFD where it
// has none), and whether a statement must give the bytes themselves (the server's own conversion
// of the character back into the set gives other bytes, or there is no character) or cannot (the
// server keeps no such bytes in the set, so the text with U+FFFD goes).
struct Sequence {
    const char* charset;
    const char* hex;
    const char* text;  // UTF-8
    bool asStored;
    bool invalid;      // shown as U+FFFD
};

constexpr Sequence kSequences[] = {
    {"sjis", "8160", "\u301C", false, false},        // WAVE DASH, not the fullwidth tilde of page 932
    {"sjis", "815F", "\\", false, false},            // the backslash's own form ...
    {"sjis", "5C", "\\", true, false},               // ... which the server writes for U+005C
    {"sjis", "8540", "\uFFFD", true, true},          // kept, but no character
    {"sjis", "81", "\uFFFD", false, true},           // a lead byte alone: never kept
    {"sjis", "8120", "\uFFFD ", false, true},
    {"euckr", "8141", "\uAC02", false, false},        // the cp949 extension the server's euckr holds
    {"euckr", "B0A1", "\uAC00", false, false},
    {"cp932", "ED40", "\u7E8A", true, false},         // an NEC duplicate: the server writes FA5C for it
    {"cp932", "FA5C", "\u7E8A", false, false},
    {"cp932", "8160", "\uFF5E", false, false},
    {"ujis", "8FA2B7", "~", true, false},              // three bytes, written back as one
    {"ujis", "A1C1", "\u301C", false, false},
    {"eucjpms", "A1C1", "\uFF5E", false, false},
    {"big5", "A15A", "\uFFFD", true, true},           // the server's own U+FFFD
    {"gb2312", "D6D0", "\u4E2D", false, false},
    {"ascii", "80", "\uFFFD", true, true},            // one byte a character: every byte kept
    {"latin1", "81", "\u0081", false, false},
    {"tis620", "DB", "\uFFFD", true, true},           // the server's own U+FFFD
    {"swe7", "5B7D", "\u00C4\u00E5", false, false},
    {"armscii8", "A4", ")", true, false},
    {"ucs2", "D800", "\uFFFD", true, true},           // a surrogate's code: kept, no character
    {"utf16", "D800", "\uFFFD", false, true},         // a lone surrogate: not valid
    {"utf16", "D834DD1E", "\U0001D11E", false, false},
    {"utf16le", "34D81EDD", "\U0001D11E", false, false},
    {"utf32", "0000D800", "\uFFFD", true, true},
    {"utf32", "00110000", "\uFFFD", false, true},
    {"utf8mb4", "EDA080", "\uFFFD", true, true},
    {"binary", "9D41FF", "\uFFFDA\uFFFD", true, true}, // the binary set keeps any byte
    // gb18030 as MySQL shows it, where the system's converter reads otherwise: the vertical
    // punctuation's two-byte forms are private-use code points, its four-byte forms U+FE10 on.
    {"gb18030", "D6D0CEC4A8A6", "中文é", false, false},
    {"gb18030", "A6D9", "\uE78D", false, false},
    {"gb18030", "84318236", "\uFE10", false, false},
    {"gb18030", "8431A437", "\uFFFD", false, false},    // MySQL's own U+FFFD, a character
    {"gb18030", "90308130E3329A35", "\U00010000\U0010FFFF", false, false},
    {"gb18030", "8431A530", "\uFFFD", true, true},      // kept, but MySQL shows "?": no character
    {"gb18030", "FE39FE39", "\uFFFD", true, true},      // past U+10FFFF, the same
    {"gb18030", "81308130", "\u0080", false, false},
    {"gb18030", "813081", "\uFFFD0\uFFFD", false, true},  // a four-byte form cut short: not valid
    {"gb18030", "817F80FF", "\uFFFD\x7F\uFFFD\uFFFD", false, true},
};

TEST(Charsets, EachSequenceIsShownAndWrittenAsTheServerHoldsIt)
{
    for (const Sequence& c : kSequences) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.hex);
        const values::CharsetProperties* set = values::FindCharset(QString::fromLatin1(c.charset));
        ASSERT_NE(set, nullptr);
        values::TextDecoding read;
        EXPECT_EQ(values::DecodeText(set, QByteArray::fromHex(c.hex), &read), QString::fromUtf8(c.text));
        EXPECT_EQ(read.NeedsStoredBytes(), c.asStored);
        EXPECT_EQ(read.noCharacter, c.invalid);
        bool invalid = false;
        EXPECT_EQ(values::CharsetText(QString::fromLatin1(c.charset).toUpper(), QByteArray::fromHex(c.hex), &invalid),
                  QString::fromUtf8(c.text));
        EXPECT_EQ(invalid, c.invalid);
    }
}

// A column's value carries the decision to the writers: its text, and its stored bytes where a
// statement must give them. A value that mixes readable text with one such sequence goes whole.
TEST(Charsets, ColumnValuesKeepTheBytesTheirTextWouldNotGiveBack)
{
    struct Case {
        const char* charset;
        const char* hex;
        const char* text;
        bool asStored;
    };
    const Case cases[] = {
        {"sjis", "3130 8E9E 8160 3132 8E9E", "10時〜12時", false},
        {"cp932", "41 ED40 42", "A\u7E8AB", true},
        {"euckr", "8141 8C63", "갂똠", false},
        {"ujis", "41 8FA2B7 20 20", "A~", true},  // CHAR: the bytes without the blanks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        values::ColumnAttributes a;
        a.typeCode = 254;  // CHAR
        a.length = 20;
        a.charset = values::CharsetInfoNamed(QString::fromLatin1(c.charset));
        const RowValue v = values::DecodeValue(values::ValueTypeOf(a), QByteArray::fromHex(c.hex));
        EXPECT_EQ(v.kind, RowValue::Kind::Text);
        EXPECT_EQ(v.Text(), QString::fromUtf8(c.text));
        EXPECT_FALSE(v.invalidText);
        EXPECT_EQ(v.writtenAsStored, c.asStored);
        if (c.asStored) {
            EXPECT_EQ(v.bytes.toHex(), QByteArray::fromHex(c.hex).trimmed().toHex());
            EXPECT_EQ(v.charset, a.charset.set);
        }
    }
}

// Every gb18030 sequence of the MySQL 9.7.4 fixture (each of two bytes, each of four for U+0080
// to U+FFFF, samples past them) is read as MySQL showed it: its CONVERT(v USING utf8mb4), or
// U+FFFD where MySQL showed "?" for bytes it keeps without a character, which a statement then
// gives as they are. Every other value is a character MySQL writes back as its bytes, since the
// fixture shows no other sequence for it: the text goes.
TEST(Charsets, Gb18030ReadsEverySequenceAsMySqlShowedIt)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    values::ColumnAttributes a;
    a.typeCode = 15;  // VARCHAR
    a.length = 10;
    a.charset = values::CharsetInfoNamed(QStringLiteral("gb18030"));
    const values::ValueType type = values::ValueTypeOf(a);
    QSet<QByteArray> shown;
    qsizetype read = 0;
    qsizetype shownTwice = 0;
    QStringList differing;
    for (const QString table : {QStringLiteral("g2"), QStringLiteral("g4")}) {
        for (const QString& row : testsupport::ExpectedRows(root, table)) {
            const QStringList f = row.split(QLatin1Char('\t'));
            ASSERT_EQ(f.size(), 3) << row.toStdString();
            const QByteArray bytes = QByteArray::fromHex(f[1].toLatin1());
            const bool none = f[2] == QLatin1String("3F");
            // As UTF-8: a QString made from it would drop U+FEFF at its start.
            const QByteArray text = none ? QByteArray("\xEF\xBF\xBD") : QByteArray::fromHex(f[2].toLatin1());
            const RowValue v = values::DecodeValue(type, bytes);
            const bool right = v.kind == RowValue::Kind::Text && v.Text().toUtf8() == text && v.invalidText == none
                && v.writtenAsStored == none && (!none || v.bytes == bytes);
            if (!right && differing.size() < 5)
                differing << QStringLiteral("%1: %2 for %3").arg(f[1], QString::fromLatin1(v.Text().toUtf8().toHex()), f[2]);
            if (!none && shown.contains(text))
                ++shownTwice;
            shown.insert(text);
            ++read;
        }
    }
    EXPECT_EQ(read, 23940 + 50632);
    EXPECT_EQ(shownTwice, 0);
    EXPECT_TRUE(differing.isEmpty()) << differing.join(QStringLiteral("; ")).toStdString();
}

TEST(Charsets, NamesMatchExactly)
{
    for (const char* name : {"", "UTF8MB4", "Latin1", "utf8mb4 ", "utf16x", "unknown", "uca1400"})
        EXPECT_EQ(CharsetToCodePage(QString::fromLatin1(name)), 0) << '"' << name << '"';
    EXPECT_EQ(values::FindCharset(QStringLiteral("Latin1")), nullptr);
    EXPECT_EQ(values::CharsetInfoNamed(QStringLiteral("Latin1 ")).set, values::FindCharset(QStringLiteral("latin1")));
    // A set nobody knows reads as UTF-8.
    EXPECT_EQ(values::CharsetText(QStringLiteral("klingon"), "caf\xC3\xA9"), QStringLiteral("café"));
}

TEST(Charsets, LatinOnePageKeepsEveryByteBothWays)
{
    // Page 1252, as written text may be: each byte must come back as it was written.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    const QString text = platform::MultiByteToWide(1252, all);
    EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    EXPECT_EQ(platform::WideToMultiByte(1252, text), all);
    EXPECT_EQ(values::DecodeText(values::FindCharset(QStringLiteral("latin1")), all), text);
    EXPECT_EQ(platform::WideToMultiByte(473, QStringLiteral("ČŘžA?")), QByteArray::fromHex("809E91413F"));
}

} // namespace
