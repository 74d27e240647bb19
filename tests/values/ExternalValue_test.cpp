// The reader of off-page values: a sound chain reads back whole; every damaged reference or page
// header is reported, never followed outside the page or the file; a page whose checksum fails is
// named once and read all the same.
#include "values/ExternalValue.h"

#include "platform/DataFile.h"
#include "platform/PageChecksum.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <QList>

#include <functional>

namespace {

constexpr qint64 kPage = 16384;
constexpr quint32 kFirstPage = 5;
constexpr quint32 kFirstOffset = 200;
constexpr quint32 kDataOffset = 38;  // FIL_PAGE_DATA: the part header on the next pages

void PutBE(QByteArray* b, qint64 at, quint64 v, int n)
{
    for (int k = 0; k < n; ++k)
        (*b)[at + k] = char((v >> (8 * (n - 1 - k))) & 0xFF);
}

// A BLOB page carrying its own number, with one part at headerAt.
void Part(QByteArray* file, quint32 page, qint64 headerAt, const QByteArray& part, quint32 next)
{
    const qint64 base = page * kPage;
    PutBE(file, base + 4, page, 4);
    PutBE(file, base + 24, 10, 2);  // FIL_PAGE_TYPE_BLOB
    PutBE(file, base + headerAt, quint64(part.size()), 4);
    PutBE(file, base + headerAt + 4, next, 4);
    file->replace(base + headerAt + 8, part.size(), part);
}

QByteArray Value()
{
    QByteArray v;
    for (int i = 0; i < 30000; ++i)
        v += char('a' + i % 26);
    return v;
}

// Eight pages; the value's chain runs 5 -> 2 -> 6.
QByteArray File()
{
    const QByteArray v = Value();
    QByteArray file(8 * kPage, '\0');
    Part(&file, kFirstPage, kFirstOffset, v.left(10000), 2);
    Part(&file, 2, kDataOffset, v.mid(10000, 16000), 6);
    Part(&file, 6, kDataOffset, v.mid(26000), 0xFFFFFFFF);
    return file;
}

QByteArray Reference(quint32 page, quint32 offset, quint64 length)
{
    QByteArray r(values::kExternalReferenceBytes, '\0');
    PutBE(&r, 0, 7, 4);  // space id
    PutBE(&r, 4, page, 4);
    PutBE(&r, 8, offset, 4);
    PutBE(&r, 12, length, 8);
    return r;
}

// The value reference names in file, written to a fresh folder and opened as f.
bool ReadFrom(const QByteArray& file, const QByteArray& reference, platform::DataFile& f, QByteArray* out,
              QString* error, const values::BadPageReporter& onBadPage = {})
{
    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/t.ibd");
    EXPECT_TRUE(testsupport::WriteFile(path, file));
    EXPECT_TRUE(f.Open(path));
    const auto ref = values::ExternalReference::DecodeFrom(reinterpret_cast<const quint8*>(reference.constData()));
    return values::ReadExternalValue(f, kPage, ref, out, error, onBadPage);
}

class ExternalValueTest : public ::testing::Test {
  protected:
    bool Read(const QByteArray& file, const QByteArray& reference, QByteArray* out, QString* error)
    {
        platform::DataFile f;
        return ReadFrom(file, reference, f, out, error);
    }
};

TEST_F(ExternalValueTest, ReadsTheWholeChainAndIgnoresTheOwnershipFlags)
{
    QByteArray out;
    QString error;
    const quint64 flags = quint64(3) << 62;
    ASSERT_TRUE(Read(File(), Reference(kFirstPage, kFirstOffset, flags | 30000), &out, &error)) << error.toStdString();
    EXPECT_EQ(out, Value());
}

// A MySQL 8.0 large object of 20000 bytes whose first page is 5. The index list does not run in
// the order the entries lie: slot 2 of the first page (the first page's own piece), slot 0 (data
// page 7), then the entry on index page 9 (data page 8, version 2), which replaced slot 1 (data
// page 10, version 1) by a partial update.
constexpr quint32 kIndexPage = 9;
constexpr qint64 kFirstEntries = 96;
constexpr qint64 kEntryBytes = 60;
constexpr qint64 kIndexPageEntry = 39;

QByteArray OldPiece() { return QByteArray(9000, 'X'); }

void LobPage(QByteArray* file, quint32 page, quint16 type)
{
    PutBE(file, page * kPage + 4, page, 4);
    PutBE(file, page * kPage + 24, type, 2);
}

void LobData(QByteArray* file, quint32 page, const QByteArray& piece)
{
    LobPage(file, page, 23);
    PutBE(file, page * kPage + 39, quint64(piece.size()), 4);
    file->replace(page * kPage + 49, piece.size(), piece);
}

// The entry at (page, offset): its next entry, its data page, its version and its older versions.
void LobEntry(QByteArray* file, quint32 page, qint64 offset, quint32 nextPage, quint32 nextOffset, quint32 dataPage,
              quint32 version, quint32 olderPage = 0xFFFFFFFF, quint32 olderOffset = 0)
{
    const qint64 at = page * kPage + offset;
    PutBE(file, at + 6, nextPage, 4);
    PutBE(file, at + 10, nextOffset, 2);
    PutBE(file, at + 16, olderPage, 4);
    PutBE(file, at + 20, olderOffset, 2);
    PutBE(file, at + 48, dataPage, 4);
    PutBE(file, at + 56, version, 4);
}

QByteArray LobFile()
{
    const QByteArray v = Value().left(20000);
    QByteArray file(12 * kPage, '\0');
    LobPage(&file, kFirstPage, 24);
    PutBE(&file, kFirstPage * kPage + 54, 1000, 4);
    file.replace(kFirstPage * kPage + 696, 1000, v.left(1000));
    PutBE(&file, kFirstPage * kPage + 64, 3, 4);
    PutBE(&file, kFirstPage * kPage + 68, kFirstPage, 4);
    PutBE(&file, kFirstPage * kPage + 72, kFirstEntries + 2 * kEntryBytes, 2);
    LobEntry(&file, kFirstPage, kFirstEntries + 2 * kEntryBytes, kFirstPage, kFirstEntries, kFirstPage, 1);
    LobEntry(&file, kFirstPage, kFirstEntries, kIndexPage, kIndexPageEntry, 7, 1);
    LobPage(&file, kIndexPage, 22);
    LobEntry(&file, kIndexPage, kIndexPageEntry, 0xFFFFFFFF, 0, 8, 2, kFirstPage, kFirstEntries + kEntryBytes);
    LobEntry(&file, kFirstPage, kFirstEntries + kEntryBytes, 0xFFFFFFFF, 0, 10, 1);
    LobData(&file, 7, v.mid(1000, 10000));
    LobData(&file, 8, v.mid(11000));
    LobData(&file, 10, OldPiece());
    return file;
}

// The reference's offset field carries the version of the object it names.
QByteArray LobReference(quint32 version, quint64 length = 20000) { return Reference(kFirstPage, version, length); }

TEST_F(ExternalValueTest, LargeObjectIsReadInIndexListOrderAtTheReferencesVersion)
{
    QByteArray out;
    QString error;
    ASSERT_TRUE(Read(LobFile(), LobReference(2), &out, &error)) << error.toStdString();
    EXPECT_EQ(out, Value().left(20000));
    // Before the partial update the last piece was the older one.
    ASSERT_TRUE(Read(LobFile(), LobReference(1), &out, &error)) << error.toStdString();
    EXPECT_EQ(out, Value().left(11000) + OldPiece());
}

// Gives every page a full_crc32 checksum over its bytes, as MariaDB writes them.
QByteArray Checksummed(QByteArray file)
{
    for (qint64 at = 0; at < file.size(); at += kPage)
        PutBE(&file, at + kPage - 4, platform::Crc32c(reinterpret_cast<const quint8*>(file.constData() + at), kPage - 4), 4);
    return file;
}

// A byte of page changed where no part lies: the page is bad, the value unchanged.
QByteArray Flipped(QByteArray file, quint32 page)
{
    file[page * kPage + kPage - 100] = char(file[page * kPage + kPage - 100] ^ 0x40);
    return file;
}

struct ChecksumCase {
    const char* name;
    std::function<QByteArray()> file;
    QByteArray reference;
    QByteArray value;
    QList<quint32> badPages;  // in the order they are told, each once
};

class ExternalChecksums : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ExternalChecksums, NameEachBadPageOnceAndReadItAllTheSame)
{
    platform::DataFile f;
    QList<quint32> told;
    QByteArray out;
    QString error;
    ASSERT_TRUE(ReadFrom(GetParam().file(), GetParam().reference, f, &out, &error,
                         [&](quint32 page) { told.append(page); }))
        << error.toStdString();
    EXPECT_EQ(out, GetParam().value);
    EXPECT_EQ(told, GetParam().badPages);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ExternalChecksums,
    ::testing::Values(
        ChecksumCase{"SoundChain", [] { return Checksummed(File()); }, Reference(kFirstPage, kFirstOffset, 30000),
                     Value(), {}},
        ChecksumCase{"ChainPageChanged", [] { return Flipped(Checksummed(File()), 2); },
                     Reference(kFirstPage, kFirstOffset, 30000), Value(), {2}},
        ChecksumCase{"ChainWithoutChecksums", File, Reference(kFirstPage, kFirstOffset, 30000), Value(),
                     {kFirstPage, 2, 6}},
        ChecksumCase{"LargeObjectDataPageChanged", [] { return Flipped(Checksummed(LobFile()), 8); }, LobReference(2),
                     Value().left(20000), {8}},
        // The index returns to the first page, which is checked once.
        ChecksumCase{"LargeObjectWithoutChecksums", LobFile, LobReference(2), Value().left(20000),
                     {kFirstPage, 7, kIndexPage, 8}},
        ChecksumCase{"OlderLargeObjectWithoutChecksums", LobFile, LobReference(1), Value().left(11000) + OldPiece(),
                     {kFirstPage, 7, kIndexPage, 10}}),
    [](const ::testing::TestParamInfo<ChecksumCase>& info) { return std::string(info.param.name); });

struct DamageCase {
    const char* name;
    std::function<QByteArray()> file;
    QByteArray reference;
};

class ExternalDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ExternalDamage, IsReportedNotFollowed)
{
    platform::DataFile f;
    QByteArray out;
    QString error;
    EXPECT_FALSE(ReadFrom(GetParam().file(), GetParam().reference, f, &out, &error));
    EXPECT_FALSE(error.isEmpty());
    // Nothing is set aside for bytes the file cannot hold.
    EXPECT_LE(out.capacity(), f.Size());
}

QByteArray WithNext(quint32 page, qint64 headerAt, quint32 next)
{
    QByteArray file = File();
    PutBE(&file, page * kPage + headerAt + 4, next, 4);
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    References, ExternalDamage,
    ::testing::Values(
        // 0xFFFFFFF8 + 8 wraps to 0 in 32 bits and would pass a check made in them.
        DamageCase{"OffsetWrappingThirtyTwoBits", File, Reference(kFirstPage, 0xFFFFFFF8u, 30000)},
        DamageCase{"OffsetInTheTrailer", File, Reference(kFirstPage, kPage - 12, 30000)},
        DamageCase{"OffsetInThePageHeader", File, Reference(kFirstPage, 10, 30000)},
        DamageCase{"LengthOfAGibibyte", File, Reference(kFirstPage, kFirstOffset, quint64(1) << 30)},
        DamageCase{"LengthPastSixtyFourBitsOfFile", File, Reference(kFirstPage, kFirstOffset, quint64(1) << 61)},
        DamageCase{"PageBeyondTheFile", File, Reference(4000, kFirstOffset, 30000)},
        DamageCase{"NullPage", File, Reference(0xFFFFFFFF, kFirstOffset, 30000)},
        DamageCase{"NotABlobPage", File, Reference(1, kFirstOffset, 30000)},
        DamageCase{"ChainLoop", [] { return WithNext(2, kDataOffset, kFirstPage); }, Reference(kFirstPage, kFirstOffset, 30000)},
        DamageCase{"ChainEndsEarly", [] { return WithNext(2, kDataOffset, 0xFFFFFFFF); },
                   Reference(kFirstPage, kFirstOffset, 30000)},
        DamageCase{"LargeObjectIndexLoops",
                   [] {
                       QByteArray file = LobFile();
                       LobEntry(&file, kIndexPage, kIndexPageEntry, kFirstPage, kFirstEntries + 2 * kEntryBytes, 8, 2);
                       return file;
                   },
                   LobReference(2, 30000)},
        DamageCase{"LargeObjectDataPageOfAnotherType",
                   [] {
                       QByteArray file = LobFile();
                       LobPage(&file, 7, 10);
                       return file;
                   },
                   LobReference(2)},
        DamageCase{"LargeObjectShorterThanItsReference", LobFile, LobReference(2, 25000)},
        DamageCase{"LargeObjectFileCut", [] { return LobFile().left(kIndexPage * kPage); }, LobReference(2)},
        DamageCase{"LargeObjectWithoutTheReferencesVersion", LobFile, LobReference(0)},
        DamageCase{"CompressedLargeObject",
                   [] {
                       QByteArray file = LobFile();
                       LobPage(&file, kFirstPage, 25);
                       return file;
                   },
                   LobReference(2)},
        DamageCase{"PartLargerThanItsPage",
                   [] {
                       QByteArray file = File();
                       PutBE(&file, 2 * kPage + kDataOffset, 20000, 4);
                       return file;
                   },
                   Reference(kFirstPage, kFirstOffset, 30000)}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

} // namespace
