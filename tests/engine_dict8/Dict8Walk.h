#pragma once
// Test helper: runs the MySQL 8.0 dictionary reader over a data folder with a recording main
// window, and reads the serialized definitions (SDI) the table files themselves carry, which the
// server wrote from the same dictionary and so tell what the reader must find.

#include "core/LumivaultApp.h"
#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"
#include "platform/ByteOrder.h"
#include "tests/support/RecordLookup.h"
#include "platform/PageChecksum.h"
#include "platform/Paths.h"
#include "tests/support/RecordingWindow.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <zlib.h>

namespace dict8test {

// Runs the dictionary reader over dataFolder (ending in "/") for the given database folders.
class Dict8Walk {
public:
    Dict8Walk(const QString& dataFolder, const QStringList& databases, const QString& mysqlIbd = {})
    {
        repair = theApp.m_pRepair;
        repair->ResetRecoveredData();
        repair->m_hWndMain = &window;
        theApp.m_nServerKind = 8;
        theApp.m_bStopRequested = 0;
        theApp.m_arrPartitionedTables.clear();
        theApp.m_bFolderMode = 1;  // the folder was chosen, as in the data-folder dialog
        theApp.m_strDataFolder = dataFolder;
        theApp.m_strIbdataPath = dataFolder + QStringLiteral("ibdata1");
        theApp.m_strMysqlIbdPath = mysqlIbd.isEmpty() ? dataFolder + QStringLiteral("mysql.ibd") : mysqlIbd;
        theApp.m_arrSelectedDatabases.clear();
        for (const QString& db : databases)
            theApp.m_arrSelectedDatabases << dataFolder + db + QLatin1Char('/');
        repair->ReadMySql8Dictionary();
    }
    ~Dict8Walk() { repair->m_hWndMain = nullptr; }

    const MySqlInfo* Database(const QString& name) const { return testsupport::FindDatabase(*repair, name); }
    static const TableInformation* Table(const MySqlInfo* db, const QString& name) { return testsupport::FindTable(db, name); }

    MySqlRepair* repair = nullptr;
    testsupport::RecordingWindow window;
};

// Layout of a dictionary table, from the definitions mysql.ibd keeps of its own tables.
inline dict8::TableLayout DictionaryTable(const QString& mysqlIbd, const char* table)
{
    dict8::DictFile file;
    if (!file.Open(mysqlIbd))
        return {};
    std::atomic<int> stop{0};
    quint32 version = 0;
    const auto sdi = dict8::ReadSdiTables(file, stop, [](quint32, int, const QString&) {}, &version);
    return dict8::LayoutFromSdi(sdi.value(QLatin1String(table)));
}

// The definitions of the tables a file-per-table .ibd (or a general tablespace) carries, by table
// name; a MyISAM or CSV table's .sdi file holds one as plain JSON.
inline QList<QJsonObject> SdiOfFile(const QString& path)
{
    QList<QJsonObject> out;
    if (path.endsWith(QLatin1String(".sdi"))) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out.append(QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("dd_object")).toObject());
        return out;
    }
    dict8::DictFile file;
    if (!file.Open(path))
        return out;
    std::atomic<int> stop{0};
    quint32 version = 0;
    const auto tables = dict8::ReadSdiTables(file, stop, [](quint32, int, const QString&) {}, &version);
    for (const QJsonObject& t : tables)
        out.append(t);
    return out;
}

// Where a field of a row of mysql.ibd lies, to plant a value in a copy of the file; each copy's
// page checksums are made anew, so the reader takes what was planted as the server's own.
inline constexpr qint64 kDictPage = 16384;

inline void SealPage(QByteArray& bytes, quint32 page)
{
    auto* p = reinterpret_cast<quint8*>(bytes.data()) + qint64(page) * kDictPage;
    const quint32 crc = platform::Crc32c(p + 4, 26 - 4) ^ platform::Crc32c(p + 38, kDictPage - 38 - 8);
    for (int i = 0; i < 4; ++i)
        p[i] = p[kDictPage - 8 + i] = quint8(crc >> (24 - 8 * i));
}

struct DictField {
    dict8::TableLayout layout;
    dict8::Row row;
    QString field;
    qint64 at = -1;
    qsizetype size = 0;
};

// The field of the row of a dictionary table whose name is name (every field before it is stored
// in the record).
inline DictField FindDictField(const QString& path, const char* table, const char* name, const char* field)
{
    DictField f;
    f.layout = DictionaryTable(path, table);
    f.field = QLatin1String(field);
    dict8::DictFile file;
    if (!file.Open(path))
        return f;
    std::atomic<int> stop{0};
    const dict8::RowReader r(f.layout);
    for (const dict8::Row& row : dict8::ReadRows(file, f.layout, stop, [](quint32, int, const QString&) {}))
        if (r.Text(row, QStringLiteral("name")) == QLatin1String(name)) {
            f.row = row;
            f.at = qint64(row.page) * kDictPage + row.origin;
            for (qsizetype i = 0; i < f.layout.fields.size() && f.layout.fields[i].name != f.field; ++i)
                f.at += row.values[i].size();
            f.size = r.Bytes(row, f.field).size();
        }
    return f;
}

// Writes value over the field, padded with pad to its length; false when it is longer.
inline bool PlantBytes(QByteArray& bytes, const DictField& f, const QByteArray& value, char pad = ' ')
{
    if (f.at < 0 || value.size() > f.size)
        return false;
    bytes.replace(f.at, f.size, value + QByteArray(f.size - value.size(), pad));
    SealPage(bytes, f.row.page);
    return true;
}

inline bool PlantField(QByteArray& bytes, const DictField& f, const QString& text) { return PlantBytes(bytes, f, text.toUtf8()); }

// Renames the members of a column of a dictionary table in the definition mysql.ibd keeps of it
// (its serialized record: zlib-compressed JSON that names each member in base64), each name to one
// of the same length: the definition is inflated, changed, deflated again and written over its
// record's data, padded with zero bytes, which inflating passes over. False when the record is not
// found, keeps its data on other pages, or the new data does not fit.
inline bool RenameSdiMembers(QByteArray& bytes, const QString& path, const char* table, const QList<QPair<QString, QString>>& renames)
{
    dict8::DictFile file;
    if (!file.Open(path))
        return false;
    const dict8::TableLayout sdi = dict8::SdiLayout(file);
    // The record's fixed fields come before its data.
    qint64 dataOffset = 0;
    for (const dict8::FieldLayout& f : sdi.fields)
        dataOffset += f.variable ? 0 : f.fixedLength;
    std::atomic<int> stop{0};
    for (const dict8::Row& row : dict8::ReadRows(file, sdi, stop, [](quint32, int, const QString&) {})) {
        const QByteArray& packed = row.values[6];
        QByteArray json(qsizetype(platform::ReadBE32(reinterpret_cast<const quint8*>(row.values[4].constData()))), '\0');
        uLongf length = uLongf(json.size());
        if (uncompress(reinterpret_cast<Bytef*>(json.data()), &length, reinterpret_cast<const Bytef*>(packed.constData()),
                       uLong(packed.size())) != Z_OK
            || !json.contains("\"name\":\"" + QByteArray(table) + "\""))
            continue;
        const qint64 at = qint64(row.page) * kDictPage + row.origin + dataOffset;
        if (bytes.mid(at, packed.size()) != packed)
            return false;  // the data lies on pages of its own
        for (const auto& [from, to] : renames) {
            const QByteArray oldName = "\"" + from.toUtf8().toBase64() + "\"";
            const QByteArray newName = "\"" + to.toUtf8().toBase64() + "\"";
            if (oldName.size() != newName.size() || !json.contains(oldName))
                return false;
            json.replace(oldName, newName);
        }
        QByteArray repacked(qsizetype(compressBound(uLong(json.size()))), '\0');
        uLongf repackedLength = uLongf(repacked.size());
        if (compress2(reinterpret_cast<Bytef*>(repacked.data()), &repackedLength, reinterpret_cast<const Bytef*>(json.constData()),
                      uLong(json.size()), Z_BEST_COMPRESSION) != Z_OK
            || qsizetype(repackedLength) > packed.size())
            return false;
        repacked.truncate(qsizetype(repackedLength));
        bytes.replace(at, packed.size(), repacked + QByteArray(packed.size() - repacked.size(), '\0'));
        SealPage(bytes, row.page);
        return true;
    }
    return false;
}

} // namespace dict8test
