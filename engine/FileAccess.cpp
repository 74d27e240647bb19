/*
 * Low-level file access for MySqlRepair: big-endian number reads from the text or data file, seeks
 * and skips in the data file that keep m_liFilePos in step, and page-checksum checks. Failed
 * checks go to the table's damage report when a table is known, else to the log once per file and
 * page.
 */
#include "engine/MySqlRepair.h"

#include "platform/ByteOrder.h"
#include "platform/PageChecksum.h"

// Reads n bytes as one big-endian number. A source other than kReadText or kReadData takes the
// text file while it is open, else the data file. An n outside 1 to 8, or a closed file, gives 0.
quint64 MySqlRepair::ReadBigEndian(int n, quint8 source)
{
    if (n < 1 || n > 8)
        return 0;
    platform::DataFile* file = nullptr;
    if (source == kReadText)
        file = &m_fileText;
    else if (source == kReadData)
        file = &m_hDataFile;
    else
        file = m_fileText.IsOpen() ? &m_fileText : &m_hDataFile;
    if (!file->IsOpen())
        return 0;
    quint8 bytes[8] = {};
    file->Read(bytes, n);  // a short read leaves zeros in the low positions
    return platform::ReadBEN(bytes, n);
}

void MySqlRepair::SeekPage(quint64 page, qint64 offset)
{
    // Page numbers can come from damaged fields: the product wraps instead of overflowing, and a
    // position outside the file reads as zeros.
    m_liFilePos = qint64(page * quint64(kInnoDbPageSize) + quint64(offset));
    m_hDataFile.Seek(m_liFilePos);
}

void MySqlRepair::SkipBytes(qint64 distance)
{
    m_hDataFile.Skip(distance);
    // The position is read back rather than added up, so m_liFilePos matches wherever Skip really
    // stopped.
    m_liFilePos = m_hDataFile.Pos();
}

bool MySqlRepair::OpenDataFile(const QString& path) { return m_hDataFile.Open(path); }

void MySqlRepair::CloseDataFile() { m_hDataFile.Close(); }

bool MySqlRepair::OpenTextFile(const QString& path) { return m_fileText.Open(path); }

void MySqlRepair::CloseTextFile() { m_fileText.Close(); }

bool MySqlRepair::CheckPageChecksum(const QString& file, quint32 pageNo, const QByteArray& page, TableInformation* table)
{
    if (platform::PageChecksumValid(reinterpret_cast<const quint8*>(page.constData()), page.size()))
        return true;
    NoteBadChecksum(file, pageNo, table);
    return false;
}

// With a table, a bad page goes through ReportRepeatedDamage under BadChecksum. Without one,
// m_setBadChecksumPages keeps each file and page to a single log line.
void MySqlRepair::NoteBadChecksum(const QString& file, quint32 pageNo, TableInformation* table)
{
    // The table carries one reason however many of its pages are bad; the log names the pages.
    const QString reason =
        QStringLiteral("pages whose checksum does not match were read as they stand (the log says where)");
    const QString line = QStringLiteral("%1 page %2: the page checksum does not match its bytes; the page is read as "
                                        "it stands and its rows may hold damaged values.")
                             .arg(file)
                             .arg(pageNo);
    if (table) {
        ReportRepeatedDamage(table, TableOutcome::Damaged, reason, RepeatedDamage::BadChecksum, file,
                             QStringLiteral("page %1").arg(pageNo), line);
        return;
    }
    // The key is the file and the page number, e.g. "ibdata1 7".
    const QString key = file + QLatin1Char(' ') + QString::number(pageNo);
    if (m_setBadChecksumPages.contains(key))
        return;
    m_setBadChecksumPages.insert(key);
    LogMessage(line);
}

std::function<void(quint32)> MySqlRepair::DictionaryChecksumReporter()
{
    // The callback gets only a page number, so the data file open at the time of each call names
    // the page.
    return [this](quint32 pageNo) { NoteBadChecksum(m_hDataFile.Path(), pageNo, nullptr); };
}
