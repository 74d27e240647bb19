#pragma once
// Helpers of the system-dictionary tests: the truth they compare against is read from the
// tablespace pages themselves or from what the server said, never through the code under test.

#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "engine/SqlText.h"
#include "platform/ByteOrder.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace dicttest {

constexpr int kLogicalPage = 16384;
constexpr quint16 FIL_PAGE_INDEX = 17855;
constexpr quint16 FIL_PAGE_TYPE_INSTANT = 18; // MariaDB: root of a clustered index altered instantly
constexpr int FIL_PAGE_TYPE = 24;
constexpr int PAGE_INDEX_ID = 38 + 28;

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Physical page size of a tablespace: the size at which pages 1 and 2 carry their own numbers
// (compressed tables store 1 to 8 KiB pages).
inline int PhysicalPageSize(const QByteArray& file)
{
    const auto* p = reinterpret_cast<const quint8*>(file.constData());
    for (int size : {16384, 8192, 4096, 2048, 1024}) {
        if (file.size() >= 3 * size && platform::ReadBE32(p + size + 4) == 1 &&
            platform::ReadBE32(p + 2 * size + 4) == 2)
            return size;
    }
    return 0;
}

// Root of the clustered index of a file-per-table tablespace, from its pages alone: the B-tree
// index with the lowest id (the clustered index is created first), at its highest level, which
// only its root page holds.
inline std::optional<quint32> ClusteredRootFromPages(const QString& ibdPath)
{
    const QByteArray file = ReadAll(ibdPath);
    const int size = PhysicalPageSize(file);
    if (size == 0)
        return std::nullopt;
    const auto* base = reinterpret_cast<const quint8*>(file.constData());
    std::optional<quint64> lowestId;
    QMap<quint64, QList<std::pair<quint16, quint32>>> pagesByIndex; // index id -> (level, page)
    for (qint64 n = 0; (n + 1) * size <= file.size(); ++n) {
        const quint8* p = base + n * size;
        const quint16 type = platform::ReadBE16(p + FIL_PAGE_TYPE);
        if ((type != FIL_PAGE_INDEX && type != FIL_PAGE_TYPE_INSTANT) || platform::ReadBE32(p + 4) != quint32(n))
            continue;
        const quint64 id = platform::ReadBE64(p + PAGE_INDEX_ID);
        pagesByIndex[id].append({platform::ReadBE16(p + PAGE_LEVEL), quint32(n)});
    }
    if (pagesByIndex.isEmpty())
        return std::nullopt;
    const auto& pages = pagesByIndex.first();
    std::pair<quint16, quint32> top{0, 0};
    int atTop = 0;
    for (const auto& lp : pages) {
        if (lp.first > top.first || atTop == 0) {
            top = lp;
            atTop = 1;
        } else if (lp.first == top.first) {
            ++atTop;
        }
    }
    if (atTop != 1)
        return std::nullopt;
    return top.second;
}

// One foreign key as one line, so that whole lists compare at once and a difference reads well.
// Table and database names in file-name form, as the engine keeps them; column lists as
// backquoted names ("`a`,`b,c`"), since a name may hold a comma.
inline QString Describe(const QString& db, const QString& table, const QString& name, const QString& columns,
                        const QString& refDb, const QString& refTable, const QString& refColumns,
                        const QString& onDelete, const QString& onUpdate)
{
    return QStringLiteral("%1.%2 %3 (%4) -> %5.%6 (%7) [%8] [%9]")
        .arg(db, table, name, columns, refDb, refTable, refColumns, onDelete, onUpdate);
}

inline QString QuotedList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QuoteIdentifier(name));
    return quoted.join(QLatin1Char(','));
}

inline QStringList Describe(const QList<FKeyTempInformation>& keys)
{
    QStringList lines;
    for (const FKeyTempInformation& k : keys)
        lines.append(Describe(k.strDatabaseName, k.strTableName, k.strConstraintName, QuotedList(k.arrColumns),
                              k.strRefDatabaseName, k.strRefTableName, QuotedList(k.arrRefColumns), k.strOnDelete,
                              k.strOnUpdate));
    lines.sort();
    return lines;
}

// "`a`, `b`" -> "`a`,`b`"
inline QString RequoteList(const QString& list)
{
    QStringList names;
    static const QRegularExpression ident(QStringLiteral("`((?:[^`]|``)*)`"));
    for (auto it = ident.globalMatch(list); it.hasNext();)
        names.append(it.next().captured(1).replace(QStringLiteral("``"), QStringLiteral("`")));
    return QuotedList(names);
}

// The foreign keys of a dump written by the server's own dump tool.
inline QStringList ForeignKeysOfDump(const QString& dumpPath)
{
    QStringList lines;
    QString database, table;
    static const QRegularExpression use(QStringLiteral("^USE `([^`]+)`;"));
    static const QRegularExpression create(QStringLiteral("^CREATE TABLE `([^`]+)`"));
    static const QRegularExpression constraint(QStringLiteral(
        "^\\s*CONSTRAINT `([^`]+)` FOREIGN KEY \\(([^)]*)\\) REFERENCES (?:`([^`]+)`\\.)?`([^`]+)` \\(([^)]*)\\)"
        "(?: (ON DELETE (?:CASCADE|SET NULL|NO ACTION|RESTRICT)))?(?: (ON UPDATE (?:CASCADE|SET NULL|NO "
        "ACTION|RESTRICT)))?"));
    for (const QString& line : QString::fromUtf8(ReadAll(dumpPath)).split(QLatin1Char('\n'))) {
        if (auto m = use.match(line); m.hasMatch())
            database = m.captured(1);
        else if (auto m = create.match(line); m.hasMatch())
            table = m.captured(1);
        else if (auto m = constraint.match(line); m.hasMatch()) {
            const QString refDb = m.captured(3).isEmpty() ? database : m.captured(3);
            // RESTRICT is what InnoDB does without a clause; the dictionary has no bit for it.
            QString onDelete = m.captured(6), onUpdate = m.captured(7);
            if (onDelete.endsWith(QLatin1String("RESTRICT")))
                onDelete.clear();
            if (onUpdate.endsWith(QLatin1String("RESTRICT")))
                onUpdate.clear();
            lines.append(Describe(EncodeMySqlFileName(database), EncodeMySqlFileName(table), m.captured(1),
                                  RequoteList(m.captured(2)), EncodeMySqlFileName(refDb),
                                  EncodeMySqlFileName(m.captured(4)), RequoteList(m.captured(5)), onDelete, onUpdate));
        }
    }
    lines.sort();
    return lines;
}

} // namespace dicttest
