#pragma once
// Test helper: runs the MySQL 8.0 dictionary reader over a data folder with a recording main
// window, and reads the serialized definitions (SDI) the table files themselves carry, which the
// server wrote from the same dictionary and so tell what the reader must find.

#include "core/LumivaultApp.h"
#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"
#include "tests/support/RecordLookup.h"
#include "platform/Paths.h"
#include "tests/support/RecordingWindow.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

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

} // namespace dict8test
