// Foreign keys of a .frm folder from the system dictionary in ibdata1: one SYS_FOREIGN row per key,
// one SYS_FOREIGN_COLS row per column pair. Both tables are found through SYS_TABLES and
// SYS_INDEXES like any other table, since their roots differ from server to server.

#include "engine/MySqlRepair.h"
#include "engine/SysDictPage.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"

#include <QMap>
#include <QSet>

namespace {

// Rule bits in the top byte of SYS_FOREIGN.N_COLS; no bit means RESTRICT, the default clause.
constexpr quint32 DICT_FOREIGN_ON_DELETE_CASCADE = 1;
constexpr quint32 DICT_FOREIGN_ON_DELETE_SET_NULL = 2;
constexpr quint32 DICT_FOREIGN_ON_UPDATE_CASCADE = 4;
constexpr quint32 DICT_FOREIGN_ON_UPDATE_SET_NULL = 8;
constexpr quint32 DICT_FOREIGN_ON_DELETE_NO_ACTION = 16;
constexpr quint32 DICT_FOREIGN_ON_UPDATE_NO_ACTION = 32;
constexpr quint32 kForeignColumnCountMask = 0x3FF;

QString DeleteClause(quint32 rules)
{
    if (rules & DICT_FOREIGN_ON_DELETE_CASCADE)
        return QStringLiteral("ON DELETE CASCADE");
    if (rules & DICT_FOREIGN_ON_DELETE_SET_NULL)
        return QStringLiteral("ON DELETE SET NULL");
    if (rules & DICT_FOREIGN_ON_DELETE_NO_ACTION)
        return QStringLiteral("ON DELETE NO ACTION");
    return {};
}

QString UpdateClause(quint32 rules)
{
    if (rules & DICT_FOREIGN_ON_UPDATE_CASCADE)
        return QStringLiteral("ON UPDATE CASCADE");
    if (rules & DICT_FOREIGN_ON_UPDATE_SET_NULL)
        return QStringLiteral("ON UPDATE SET NULL");
    if (rules & DICT_FOREIGN_ON_UPDATE_NO_ACTION)
        return QStringLiteral("ON UPDATE NO ACTION");
    return {};
}

// "database/name" split at its first "/": the database part is in file-name form and holds no
// "/", while a constraint name may.
bool SplitQualified(const QByteArray& qualified, QString* database, QString* name)
{
    const qsizetype slash = qualified.indexOf('/');
    if (slash <= 0 || slash + 1 >= qualified.size())
        return false;
    *database = sysdict::DictText(qualified.left(slash));
    *name = sysdict::DictText(qualified.mid(slash + 1));
    return true;
}

QList<quint64> LeavesOf(MySqlRepair& repair, const QString& systemTable)
{
    const auto id = repair.m_mapSysTableIds.constFind(systemTable);
    if (id == repair.m_mapSysTableIds.constEnd())
        return {};
    const quint32 root = repair.m_mapClusteredRoots.value(*id, 0);
    if (root == 0)
        return {};
    return sysdict::CollectLeafPages(repair.m_hDataFile, root, theApp.m_bStopRequested, {},
                                     repair.DictionaryChecksumReporter());
}

} // namespace

void MySqlRepair::ReadSysForeign()
{
    // SYS_FOREIGN: ID, DB_TRX_ID, DB_ROLL_PTR, FOR_NAME, REF_NAME, N_COLS.
    const QList<quint64> leaves = LeavesOf(*this, QStringLiteral("SYS_FOREIGN"));
    QList<SysForeignRow> rows;
    QList<FKeyTempInformation> keys;
    sysdict::ForEachLeafRecord(m_hDataFile, leaves, theApp.m_bStopRequested, [&](const sysdict::DictRecord& r) {
        FKeyTempInformation key;
        QString forDatabase;
        quint64 nCols = 0;
        const QByteArray id = r.Bytes(0);
        if (r.FieldCount() < 6 || !r.Unsigned(5, 4, &nCols) ||
            !SplitQualified(id, &key.strDatabaseName, &key.strConstraintName) ||
            !SplitQualified(r.Bytes(3), &forDatabase, &key.strTableName) ||
            !SplitQualified(r.Bytes(4), &key.strRefDatabaseName, &key.strRefTableName))
            return true;
        const quint32 rules = quint32(nCols >> 24);
        key.strOnDelete = DeleteClause(rules);
        key.strOnUpdate = UpdateClause(rules);
        rows.append(SysForeignRow{id, quint32(nCols) & kForeignColumnCountMask, 0});
        keys.append(key);
        return true;
    }, DictionaryChecksumReporter());

    if (!keys.isEmpty()) {
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            rows[i].nPendingIndex = m_arrPendingForeignKeys.size();
            m_arrPendingForeignKeys.append(keys[i]);
            m_bSysForeignRead = 1;
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        }
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    }
    ReadSysForeignCols(rows);
}

void MySqlRepair::ReadSysForeignCols(const QList<SysForeignRow>& rows)
{
    if (!rows.isEmpty()) {
        QSet<QByteArray> wanted;
        for (const SysForeignRow& row : rows)
            wanted.insert(row.id);

        // SYS_FOREIGN_COLS: ID, POS, DB_TRX_ID, DB_ROLL_PTR, FOR_COL_NAME, REF_COL_NAME.
        QHash<QByteArray, QMap<quint32, std::pair<QString, QString>>> columns;
        const QList<quint64> leaves = LeavesOf(*this, QStringLiteral("SYS_FOREIGN_COLS"));
        sysdict::ForEachLeafRecord(m_hDataFile, leaves, theApp.m_bStopRequested, [&](const sysdict::DictRecord& r) {
            quint64 pos = 0;
            const QByteArray id = r.Bytes(0);
            if (r.FieldCount() < 6 || !r.Unsigned(1, 4, &pos) || r.Field(4).isNull || r.Field(5).isNull ||
                !wanted.contains(id))
                return true;
            auto& pairs = columns[id];
            if (!pairs.contains(quint32(pos)))
                pairs.insert(quint32(pos), {sysdict::DictText(r.Bytes(4)), sysdict::DictText(r.Bytes(5))});
            return true;
        }, DictionaryChecksumReporter());

        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, rows.size());
        for (const SysForeignRow& row : rows) {
            // A key is written only whole: a column pair missing from its rows would make it a
            // different constraint.
            const auto pairs = columns.value(row.id);
            if (row.nColumns == 0 || quint32(pairs.size()) != row.nColumns || pairs.firstKey() != 0 ||
                pairs.lastKey() != row.nColumns - 1)
                continue;
            FKeyTempInformation key = m_arrPendingForeignKeys.at(row.nPendingIndex);
            QStringList forColumns, refColumns;
            for (const auto& pair : pairs) {
                forColumns.append(pair.first);
                refColumns.append(pair.second);
            }
            key.strColumns = forColumns.join(QLatin1Char(','));
            key.strRefColumns = refColumns.join(QLatin1Char(','));
            key.arrColumns = forColumns;
            key.arrRefColumns = refColumns;
            m_arrForeignKeys.append(key);
            platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        }
    }
    // Hands the progress range back to the .frm reader, which counts the selected databases.
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart, theApp.m_arrSelectedDatabases.size());
}
