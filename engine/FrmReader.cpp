// Table definitions of MySQL 5.x and MariaDB data folders: the walk over the selected database
// folders, their .frm and .TRG files, and the reading of one table .frm into the engine's records.

#include "engine/FileNameCodec.h"
#include "engine/FrmFormat.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "platform/DataFile.h"
#include "platform/Paths.h"

namespace {

// A .frm is a few kilobytes; anything far larger is not a table definition.
constexpr qint64 kMaxFrmSize = 64 * 1024 * 1024;
constexpr quint32 kFirstMariaDbVersion = 100000;
constexpr int FRM_SERVER_VERSION = 51;

QString LastComponent(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Base name of a file path: between the last "/" and the last ".".
QString BaseName(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// Names of the entries of folder matching pattern, hidden ones (dot files) left out. Links, FIFOs,
// devices and folders are listed too, so that a definition that cannot be read is named.
QStringList VisibleFiles(const QString& folder, const QString& pattern)
{
    QStringList names = platform::ListFolder(folder, platform::EntryKind::Any, {pattern});
    names.removeIf([](const QString& n) { return n.startsWith(QLatin1Char('.')); });
    return names;
}

// Version id (major * 10000 + minor * 100 + patch) and kind of the server named by the data
// folder's upgrade marker ("10.11.19-MariaDB-0+deb12u1", "5.7.37"); 0 when there is none.
quint32 FolderServerVersion(const QString& dataFolder, bool* mariaDb)
{
    platform::DataFile marker;
    if (dataFolder.isEmpty() || !marker.Open(platform::ResolveNoCase(dataFolder, QStringLiteral("mysql_upgrade_info"))))
        return 0;
    const QString text = QString::fromLatin1(marker.ReadAt(0, qMin<qint64>(marker.Size(), 128))).trimmed();
    const QStringList parts = text.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'));
    if (parts.size() < 3)
        return 0;
    bool ok[3] = {};
    const quint32 major = parts[0].toUInt(&ok[0]);
    const quint32 minor = parts[1].toUInt(&ok[1]);
    const quint32 patch = parts[2].toUInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || minor > 99 || patch > 99)
        return 0;
    *mariaDb = text.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) || major >= 10;
    return major * 10000 + minor * 100 + patch;
}

} // namespace

QString MySqlRepair::TriggerFileUnreadable(const QString& path, const QString& why)
{
    return QStringLiteral("Trigger file %1 cannot be read: %2; the table is saved without its triggers.").arg(path, why);
}

bool MySqlRepair::ReadFrmTable(const QString& frmPath, MySqlInfo* database)
{
    return ReadFrmTableBytes(m_fileText.ReadAt(0, qMin(m_fileText.Size(), kMaxFrmSize)), frmPath, database);
}

bool MySqlRepair::ReadFrmTableBytes(const QByteArray& bytes, const QString& frmPath, MySqlInfo* database)
{
    frm::FrmImage image;
    QString why;
    if (!frm::ParseFrm(bytes, &image, &why)) {
        LogMessage(QStringLiteral("Table definition %1 could not be read: %2.").arg(frmPath, why));
        database->listUnreadTables.append({BaseName(frmPath), why});
        return false;
    }

    auto table = std::make_unique<TableInformation>();
    table->strName = BaseName(frmPath);
    table->strDatabase = database->strName;
    table->nFrmVersion = image.version;
    table->bDynamicRowFormat = image.rowType == 2 ? 1 : 0;
    table->nCollationId = image.tableCollation;
    table->nMaxBytesPerChar = quint32(CollationMaxBytes(image.tableCollation));
    if (theApp.m_bSourceMariaDb)
        GetMariaDbCollationName(image.tableCollation);
    else
        GetMySqlCollationName(image.tableCollation);

    ReadFrmColumns(image, table.get());
    ReadFrmKeysAndEngine(image, frmPath, table.get());
    database->listTables.push_back(std::move(table));
    return true;
}

void MySqlRepair::ReadFrmDefinitions()
{
    const platform::FolderListingScope listing;  // each database folder listed once, not per table
    m_arrSysTablesPages.clear();
    m_strDataDir.clear();
    theApp.m_strMessage.clear();
    if (theApp.m_arrSelectedDatabases.isEmpty()) {
        m_pWorkBuffer.clear();
        return;
    }

    // A data folder without ibdata1 (database folders copied alone, a MyISAM-only server) is read
    // from the tables' own files.
    const QString ibdata = SystemTablespacePath();
    const int ibdataSlash = ibdata.lastIndexOf(QLatin1Char('/'));
    if (ibdata.isEmpty() || !platform::WhyUnreadable(platform::ResolveNoCase(ibdata.left(ibdataSlash), ibdata.mid(ibdataSlash + 1))).isEmpty())
        LogIbdataMissing();
    const int databaseCount = int(theApp.m_arrSelectedDatabases.size());
    quint32 newestTableVersion = 0;
    for (const QString& selected : std::as_const(theApp.m_arrSelectedDatabases)) {
        if (theApp.m_bStopRequested)
            break;
        const QString dbName = LastComponent(selected);
        if (dbName == QLatin1String("mysql"))
            continue;
        QString folder = selected;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');

        // A database folder may be a link to a folder elsewhere; one that leads nowhere, back to
        // the data folder, or into a running server's folder, is named with the folders that
        // cannot be read.
        QString why = platform::WhyFolderLinkRefused(folder, theApp.m_strDataFolder);
        if (why.isEmpty())
            why = platform::WhyFolderUnreadable(folder);
        if (!why.isEmpty()) {
            LogMessage(QStringLiteral("Database folder %1 cannot be read: %2; its tables are not recovered.").arg(folder, why));
            m_listUnreadDatabases.append({dbName, why});
            continue;
        }
        if (const QString target = platform::FolderLinkTarget(folder); !target.isEmpty())
            LogMessage(QStringLiteral("Database folder %1 is a symbolic link; its files live in %2.").arg(folder, target));
        QStringList definitionFiles;
        QStringList triggerFiles;
        for (int pass = 0; pass < 2 && !theApp.m_bStopRequested; ++pass) {
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, databaseCount);
            const QStringList names = VisibleFiles(folder, pass == 0 ? QStringLiteral("*.frm") : QStringLiteral("*.TRG"));
            for (const QString& name : names) {
                if (theApp.m_bStopRequested)
                    break;
                if (pass == 0)
                    definitionFiles.append(name);
                else
                    triggerFiles.append(folder + name);
                platform::SendMessage(m_hWndNotify, WM_RECOVERY_PROGRESS, kProgressStep, 0);
            }
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
        }

        auto info = std::make_unique<MySqlInfo>();
        info->strName = dbName;
        info->strFolder = folder;
        QStringList tableFiles;
        QStringList viewFiles;
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, definitionFiles.size());
        for (const QString& name : std::as_const(definitionFiles)) {
            if (theApp.m_bStopRequested)
                break;
            m_nDefaultCursorState = 0;
            m_wNullFlagIndex = 0;
            m_pWorkBuffer.clear();
            m_nNullableColumns = 0;
            m_bBitFields = 0;
            m_arrBitLengths.clear();
            theApp.m_bTablesFound = 1;
            const QString path = folder + name;
            // A definition that is a link is the table's only under the table's own name.
            if (const QString target = platform::ForeignLinkTarget(path); !target.isEmpty()) {
                const QString reason = QStringLiteral("it links to %1, a file of another name").arg(target);
                LogMessage(QStringLiteral("Table definition %1 is not read: %2; the table is not recovered.").arg(path, reason));
                info->listUnreadTables.append({BaseName(path), reason});
                platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
                continue;
            }
            if (!m_fileText.Open(path)) {
                const QString why = platform::WhyUnreadable(path);
                const QString reason = why.isEmpty() ? QStringLiteral("it cannot be opened") : why;
                LogMessage(QStringLiteral("Table definition %1 cannot be read: %2; the table is not recovered.").arg(path, reason));
                info->listUnreadTables.append({BaseName(path), reason});
                platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
                continue;
            }
            // A view file names no server version: the folder's kind stays that of its tables.
            const QByteArray head = m_fileText.ReadAt(0, 64);
            if (frm::IsViewFile(head)) {
                viewFiles.append(path);
            } else {
                const quint32 versionId = frm::ByteView(head).LE24(FRM_SERVER_VERSION);
                theApp.m_nFrmVersionId = qint32(versionId);
                theApp.m_strFrmVersionHex = QString::number(versionId, 16).left(2);
                theApp.m_bSourceMariaDb = versionId >= kFirstMariaDbVersion ? 1 : 0;
                newestTableVersion = qMax(newestTableVersion, versionId);
                if (ReadFrmTable(path, info.get()))
                    tableFiles.append(path);
            }
            m_fileText.Close();
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        }
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);

        for (const QString& path : std::as_const(tableFiles))
            info->arrTableNames.append(BaseName(path));
        // A trigger file that cannot be read costs its table's triggers, not the table.
        const auto ownerOf = [&](const QString& path) {
            TableInformation* owner = nullptr;
            for (const auto& table : info->listTables)
                if (table->strName == BaseName(path))
                    owner = table.get();
            return owner;
        };
        // It stays with the others: every save counts it as a trigger not saved.
        info->arrTriggerFiles = triggerFiles;
        // Each trigger by its own name, for the tree; a file its server could not read costs the
        // table its triggers too, which every save leaves out.
        for (const QString& path : std::as_const(triggerFiles)) {
            if (const QString why = platform::WhyUnreadable(path); !why.isEmpty()) {
                ReportDefinitionDamage(ownerOf(path), TableOutcome::Damaged, TriggerFileUnreadable(path, why));
                continue;
            }
            QString unread;
            info->listTriggers += ReadTriggerFileEntries(path, &unread);
            if (!unread.isEmpty())
                ReportDefinitionDamage(ownerOf(path), TableOutcome::Damaged, QStringLiteral("its triggers are left out: ") + unread,
                                       QStringLiteral("Triggers of %1 left out: %2 (%3)").arg(MySqlNameForLog(BaseName(path)), unread, path));
        }
        info->arrViewFiles = viewFiles;
        if (!info->arrTableNames.isEmpty() || !info->arrTriggerFiles.isEmpty() || !info->arrViewFiles.isEmpty()
            || !info->listUnreadTables.isEmpty())
            m_listDatabases.push_back(std::move(info));
    }

    // The folder's server, for the log and the readers that follow: what the folder itself says,
    // else its newest table definition (never whichever file happened to be read last).
    bool markerMariaDb = false;
    const quint32 folderVersion = FolderServerVersion(theApp.m_strDataFolder, &markerMariaDb);
    if (folderVersion != 0 || newestTableVersion != 0) {
        theApp.m_nFrmVersionId = qint32(folderVersion != 0 ? folderVersion : newestTableVersion);
        theApp.m_strFrmVersionHex = QString::number(theApp.m_nFrmVersionId, 16).left(2);
        theApp.m_bSourceMariaDb = (folderVersion != 0 ? markerMariaDb : newestTableVersion >= kFirstMariaDbVersion) ? 1 : 0;
    }

    theApp.m_bOldVersionTables = 0;
    if (!theApp.m_bTablesFound) {
        m_listDatabases.clear();
        theApp.m_strMessage = QStringLiteral("\n\nEither incorrect path or no tables in the databases.");
        theApp.m_dlgUserMessage.strCaption = QStringLiteral("Incorrect Path");
    }
    m_pWorkBuffer.clear();
}
