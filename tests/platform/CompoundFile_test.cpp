// The compound-file writer: a stream of any size reads back through the file's own allocation
// tables (the mini stream below 4096 bytes, DIFAT sectors once the FAT outgrows the header), and a
// file that cannot be created says why and leaves nothing behind.

#include "platform/CompoundFile.h"
#include "platform/ByteOrder.h"
#include "tests/support/Fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using platform::ReadLE16;
using platform::ReadLE32;

constexpr quint32 kEnd = 0xFFFFFFFE;

// Follows the header, the DIFAT, the FAT and the directory the way a reader does, and returns the
// name and bytes of the root storage's one stream.
struct ReadBack {
    QString name;
    QByteArray data;
    QString error;
};

ReadBack ReadCompoundFile(const QByteArray& file)
{
    ReadBack out;
    const auto* b = reinterpret_cast<const quint8*>(file.constData());
    auto sector = [&](quint32 s) { return b + 512 + qint64(s) * 512; };
    if (file.size() < 512 || file.left(8) != QByteArray::fromHex("D0CF11E0A1B11AE1") || (file.size() % 512) != 0) {
        out.error = QStringLiteral("bad header or size");
        return out;
    }
    const quint32 sectors = quint32(file.size() / 512 - 1);
    QList<quint32> fatSectors;
    for (int i = 0; i < 109 && fatSectors.size() < int(ReadLE32(b + 44)); ++i)
        fatSectors << ReadLE32(b + 76 + i * 4);
    for (quint32 d = ReadLE32(b + 68); d != kEnd && fatSectors.size() < int(ReadLE32(b + 44));) {
        for (int i = 0; i < 127 && fatSectors.size() < int(ReadLE32(b + 44)); ++i)
            fatSectors << ReadLE32(sector(d) + i * 4);
        d = ReadLE32(sector(d) + 127 * 4);
    }
    QList<quint32> fat;
    for (quint32 s : fatSectors)
        for (int i = 0; i < 128; ++i)
            fat << ReadLE32(sector(s) + i * 4);
    auto chain = [&](quint32 first) {
        QByteArray bytes;
        for (quint32 s = first, hops = 0; s != kEnd && hops <= sectors; s = fat.value(int(s), kEnd), ++hops)
            bytes.append(reinterpret_cast<const char*>(sector(s)), 512);
        return bytes;
    };
    const QByteArray dir = chain(ReadLE32(b + 48));
    const auto* root = reinterpret_cast<const quint8*>(dir.constData());
    const auto* entry = root + 128 * ReadLE32(root + 76);
    out.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(entry), ReadLE16(entry + 64) / 2 - 1);
    const quint32 size = ReadLE32(entry + 120);
    if (size < ReadLE32(b + 56)) {
        const QByteArray ministream = chain(ReadLE32(root + 116));
        QList<quint32> miniFat;
        const QByteArray miniFatBytes = chain(ReadLE32(b + 60));
        for (int i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            miniFat << ReadLE32(reinterpret_cast<const quint8*>(miniFatBytes.constData()) + i);
        for (quint32 s = ReadLE32(entry + 116); s != kEnd && out.data.size() < size; s = miniFat.value(int(s), kEnd))
            out.data.append(ministream.mid(qsizetype(s) * 64, 64));
    } else {
        out.data = chain(ReadLE32(entry + 116));
    }
    out.data.truncate(size);
    return out;
}

QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

TEST(CompoundFile, EveryStreamSizeReadsBackThroughTheFilesOwnTables)
{
    const QString folder = testsupport::FreshWorkFolder();
    // Empty, mini-stream sizes around a 64-byte sector, the 4096-byte cutoff, sizes around a
    // 512-byte sector, and one past 109 FAT sectors (7.1 MB), which needs a DIFAT sector.
    for (const qsizetype size : {0, 1, 64, 65, 867, 4095, 4096, 4097, 512 * 40, 512 * 40 + 1, 8 * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const QString path = folder + QStringLiteral("/f%1.xls").arg(size);
        const QByteArray data = Pattern(size);
        platform::CompoundFile file;
        ASSERT_TRUE(file.Create(path) && file.CreateStream(QStringLiteral("Workbook"))
                    && file.WriteStream(QStringLiteral("Workbook"), data) && file.Commit())
            << file.ErrorString().toStdString();
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const ReadBack back = ReadCompoundFile(in.readAll());
        EXPECT_TRUE(back.error.isEmpty()) << back.error.toStdString();
        EXPECT_EQ(back.name, QStringLiteral("Workbook"));
        EXPECT_TRUE(back.data == data);
    }
}

TEST(CompoundFile, AFileThatCannotBeCreatedSaysWhyAndLeavesNothing)
{
    const QString folder = testsupport::FreshWorkFolder();
    const QString tooLong = folder + QLatin1Char('/') + QString(300, QLatin1Char('x')) + QStringLiteral(".xls");
    platform::CompoundFile file;
    const bool ok = file.Create(tooLong) && file.CreateStream(QStringLiteral("Workbook"))
        && file.WriteStream(QStringLiteral("Workbook"), Pattern(100)) && file.Commit();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(file.ErrorString().isEmpty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
