// Keys, storage engine, partitions and data files of a .frm table.

#include "engine/FileNameCodec.h"
#include "engine/FrmFormat.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "platform/DataFile.h"
#include "platform/Paths.h"

#include <algorithm>

namespace {

// Engines by the legacy code of the .frm header, for files that do not name theirs.
QString LegacyEngineName(quint8 code)
{
    switch (code) {
    case 6: return QStringLiteral("MEMORY");
    case 9: return QStringLiteral("MyISAM");
    case 10: return QStringLiteral("MRG_MyISAM");
    case 12: return QStringLiteral("InnoDB");
    case 16: return QStringLiteral("ARCHIVE");
    case 17: return QStringLiteral("CSV");
    case 18: return QStringLiteral("FEDERATED");
    case 19: return QStringLiteral("BLACKHOLE");
    case 20: return QStringLiteral("partition");
    default: return {};
    }
}

QString KeyKind(const frm::KeyEntry& key, const QString& name)
{
    if (key.flags & frm::kKeyFulltext)
        return QStringLiteral("FULLTEXT Key");
    if (key.flags & frm::kKeySpatial)
        return QStringLiteral("SPATIAL Key");
    if (!(key.flags & frm::kKeyNotUnique))
        return name == QLatin1String("PRIMARY") ? QStringLiteral("Primary Key") : QStringLiteral("Unique Key");
    if (key.flags & frm::kKeyGenerated)
        return QStringLiteral("Foreign Key");  // made by the server for a foreign key's columns
    return QStringLiteral("Key");
}

// What a .par file says: its partition names in partition order (sub-partitions as
// "p0#SP#p0sp0"), how many it declares, why the names are not all there, and whether the file
// fails its checksum (then a damaged count or name may hide partitions it does not name).
struct ParContents {
    QStringList names;
    qint64 declared = 0;
    QString problem;
    bool checksumFails = false;
};

// The server's check of a .par file: its first word counts the 32-bit words the check covers,
// which XOR to zero (the second word is set so that they do). Words past them are not covered.
bool ParChecksumPasses(const frm::ByteView& view)
{
    constexpr qint64 PAR_WORD_COUNT = 0;
    constexpr qint64 kWord = 4;
    constexpr qint64 kHeaderWords = 4;  // word count, checksum, partition count, names' length
    const qint64 words = view.LE32(PAR_WORD_COUNT);
    if (words < kHeaderWords || words > view.Size() / kWord)
        return false;
    quint32 sum = 0;
    for (qint64 i = 0; i < words; ++i)
        sum ^= view.LE32(i * kWord);
    return sum == 0;
}

ParContents ReadParFile(const QString& parPath)
{
    ParContents out;
    platform::DataFile par;
    // Like a data file, the partition list is the table's only under the table's own name.
    if (const QString target = platform::ForeignLinkTarget(parPath); !target.isEmpty()) {
        out.problem = QStringLiteral("it links to %1, a file of another name").arg(target);
        return out;
    }
    if (!par.Open(parPath)) {
        out.problem = platform::WhyUnreadable(parPath);
        if (out.problem.isEmpty())
            out.problem = QStringLiteral("it cannot be opened");
        return out;
    }
    const QByteArray bytes = par.ReadAt(0, qMin<qint64>(par.Size(), 16 * 1024 * 1024));
    const frm::ByteView view(bytes);
    out.checksumFails = !ParChecksumPasses(view);
    constexpr qint64 PAR_PARTITION_COUNT = 8;
    constexpr qint64 PAR_ENGINES = 12;
    constexpr qint64 kMaxPartitions = 8192;
    const qint64 count = view.LE32(PAR_PARTITION_COUNT);
    if (view.Size() < PAR_ENGINES || count <= 0 || count > kMaxPartitions) {
        out.problem = QStringLiteral("it holds no partition count");
        return out;
    }
    out.declared = count;
    const qint64 namesLengthPos = PAR_ENGINES + ((count + 3) / 4) * 4;
    const qint64 namesLength = view.LE32(namesLengthPos);
    const frm::ByteView names = view.Sub(namesLengthPos + 4, qMin<qint64>(namesLength, view.Size() - namesLengthPos - 4));
    qint64 start = 0;
    for (qint64 i = 0; i < names.Size() && out.names.size() < count; ++i) {
        if (names.U8(i) == 0) {
            out.names.append(QString::fromUtf8(names.Bytes(start, i - start)));
            start = i + 1;
        }
    }
    if (out.names.size() < count)
        out.problem = QStringLiteral("it is cut short: it names %1 of its %2 partitions").arg(out.names.size()).arg(count);
    return out;
}

// The data files of a partitioned table with one extension.
struct PartitionFileSet {
    QStringList files;      // what the table's rows are read from
    QStringList missing;    // files of partitions the .par names that are not there
    QStringList unclaimed;  // partition files of the table no name of the .par claims
};

// The data file of each partition the .par names (folder + base#P#name + ext, whatever the case
// on disk; the expected path when it is missing), then the other partition files of the table in
// name order: the .par's names may not all be there, or may be damaged, and a partition file
// left out would be rows lost without a word.
PartitionFileSet PartitionFiles(const QString& folder, const QString& base, const ParContents& par, const QString& ext)
{
    const QString prefix = base + QStringLiteral("#P#");
    const QStringList entries = platform::ListFolder(folder, platform::EntryKind::Any, {prefix + QLatin1Char('*') + ext});
    PartitionFileSet out;
    for (const QString& part : par.names) {
        const QString wanted = prefix + part + ext;
        // Older servers name only the sub-partition ("p0sp0" for t#P#p0#SP#p0sp0).
        const QString subPartition = QStringLiteral("#SP#") + part + ext;
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const QString& e) {
            return e.compare(wanted, Qt::CaseInsensitive) == 0 || e.endsWith(subPartition, Qt::CaseInsensitive);
        });
        if (it == entries.end())
            out.missing.append(wanted);
        const QString path = folder + (it == entries.end() ? wanted : *it);
        if (!out.files.contains(path))
            out.files.append(path);
    }
    for (const QString& e : entries) {
        if (out.files.contains(folder + e))
            continue;
        out.files.append(folder + e);
        out.unclaimed.append(e);
    }
    return out;
}

} // namespace

void MySqlRepair::ReadFrmKeysAndEngine(const frm::FrmImage& image, const QString& frmPath, TableInformation* table)
{
    // Keys: one record per key part, in key order.
    std::vector<const ColumnInformation*> columns;
    for (const ColumnInformation* c = table->pFirstColumn.get(); c; c = c->pNext.get())
        columns.push_back(c);
    for (const frm::KeyEntry& key : image.keys) {
        if (theApp.m_bStopRequested)
            break;
        const QString name = QString::fromUtf8(key.name);
        const QString kind = KeyKind(key, name);
        table->arrKeyNames.append(name);
        for (const frm::KeyPartEntry& part : key.parts) {
            KeysInformation k;
            k.nColumnOrdinal = part.fieldNr;
            k.nKeyPartCount = quint8(qMin<qsizetype>(key.parts.size(), 255));
            k.strKeyType = kind;
            k.strComment = QString::fromUtf8(key.comment);
            k.nAlgorithm = key.algorithm <= 5 ? key.algorithm : 0;
            k.bIgnored = key.ignored ? 1 : 0;
            k.nPrefixLength = part.length;
            if (part.fieldNr >= 1 && part.fieldNr <= image.fields.size()) {
                const frm::FieldEntry& f = image.fields[part.fieldNr - 1];
                const quint8 type = frm::RealFieldType(f);
                const bool text = type == 254 || type == 253 || type == 15;
                const bool blob = type >= 249 && type <= 252;
                const quint16 collation = type == 255 ? 63 : f.charsetId;
                if (text || blob) {
                    // Prefix lengths count characters of the column's own character set.
                    k.nPrefixLength = quint16(part.length / qMax(1, CollationMaxBytes(collation)));
                    const bool whole = (text && part.length >= f.length) || part.length == 0;
                    k.bPrefixable = !whole && !(key.flags & (frm::kKeyFulltext | frm::kKeySpatial)) ? 1 : 0;
                }
            }
            table->arrKeys.append(k);
        }
    }

    // Table options.
    table->strComment = QString::fromUtf8(image.comment);
    table->nRowFormat = image.rowType;
    table->nKeyBlockSize = image.keyBlockSize;
    table->nCreateOptions = image.createOptions;
    table->nMaxRows = image.maxRows;
    table->nMinRows = image.minRows;
    table->nAvgRowLength = image.avgRowLength;
    table->bSystemVersioned = image.systemVersioned ? 1 : 0;
    table->bSequence = image.sequence ? 1 : 0;
    for (const frm::TableCheck& check : image.checks) {
        table->arrCheckNames.append(QString::fromUtf8(check.name));
        table->arrCheckExprs.append(QString::fromUtf8(check.expr));
    }

    // Engine: the one the definition names; a partitioned table's is its partitions'.
    QString engine = QString::fromUtf8(image.engineName);
    if (engine.isEmpty())
        engine = LegacyEngineName(image.legacyDbType);
    const bool partitioned = !image.partitionText.isEmpty();
    if (partitioned || engine.compare(QLatin1String("partition"), Qt::CaseInsensitive) == 0) {
        QString partEngine = QString::fromUtf8(image.partitionEngine);
        if (partEngine.isEmpty())
            partEngine = LegacyEngineName(image.defaultPartDbType);
        if (!partEngine.isEmpty() && partEngine.compare(QLatin1String("partition"), Qt::CaseInsensitive) != 0)
            engine = partEngine;
    }
    table->strEngineName = engine;

    // Data files sit beside the .frm under the same base name; only the extension changes.
    const int slash = frmPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = frmPath.left(slash + 1);
    QString base = frmPath.mid(slash + 1);
    if (base.endsWith(QLatin1String(".frm"), Qt::CaseInsensitive))
        base.chop(4);
    const QString shown = DecodeMySqlFileName(base);  // the table's name in the log
    auto existing = [&](const QString& ext) {
        const QString found = platform::FindEntryNoCase(folder, base + ext);
        return found.isEmpty() ? QString() : folder + found;
    };
    const bool isInnoDb = engine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) == 0;
    const bool isMyIsam = engine.compare(QLatin1String("MyISAM"), Qt::CaseInsensitive) == 0;

    // A data file is read only when it is a regular file or a link to one of its own name; such a
    // link is said, as the table's data then lives elsewhere (MyISAM's DATA DIRECTORY). The row
    // readers refuse a link to a file of another name.
    auto checkDataFiles = [&](const QStringList& paths) {
        for (const QString& path : paths) {
            const QString why = platform::WhyUnreadable(path);
            // The reason is the one the row readers give when they meet the file, so that the
            // result says it once.
            if (!why.isEmpty() && why != QLatin1String("it does not exist"))
                ReportDefinitionDamage(table, TableOutcome::Failed, QStringLiteral("%1 cannot be read: %2").arg(path, why),
                                       QStringLiteral("Table %1: data file %2 cannot be read: %3.").arg(shown, path, why));
            else if (const QString target = platform::LinkTarget(path); !target.isEmpty() && platform::ForeignLinkTarget(path).isEmpty())
                LogMessage(QStringLiteral("Table %1: data file %2 is a symbolic link; the table's data lives in %3.")
                               .arg(shown, path, target));
        }
    };

    if (partitioned) {
        table->strPartitionText = QString::fromUtf8(image.partitionText);
        if (!theApp.m_arrPartitionedTables.contains(base))
            theApp.m_arrPartitionedTables.append(base);
        const QString par = existing(QStringLiteral(".par"));
        const ParContents names = par.isEmpty() ? ParContents() : ReadParFile(par);
        if (!names.problem.isEmpty())
            ReportDefinitionDamage(table, TableOutcome::Damaged,
                                   QStringLiteral("Partition file %1 cannot be read whole: %2.").arg(par, names.problem));
        if (names.checksumFails)
            ReportDefinitionDamage(table, TableOutcome::Damaged,
                                   QStringLiteral("Partition file %1 fails its checksum: the partitions it counts and names may not "
                                                  "be the table's.").arg(par));
        const PartitionFileSet ibd = PartitionFiles(folder, base, names, QStringLiteral(".ibd"));
        const PartitionFileSet myd = PartitionFiles(folder, base, names, QStringLiteral(".MYD"));
        // The partitions' engine: the definition's, else the one whose files are there.
        const bool innoDbParts = isInnoDb || (!isMyIsam && ibd.files.size() > ibd.missing.size());
        const bool myIsamParts = !innoDbParts && (isMyIsam || myd.files.size() > myd.missing.size());
        if (innoDbParts || myIsamParts) {
            const PartitionFileSet& parts = innoDbParts ? ibd : myd;
            table->strEngine = innoDbParts ? QStringLiteral("innodb") : QStringLiteral("myisam");
            table->arrDataFiles = parts.files;
            const bool noneThere = parts.files.size() == parts.missing.size();
            // A damaged .par may name a partition wrongly: a file it does not name may then be
            // that partition's, and its rows are read.
            const bool mayBeMisnamed = names.checksumFails && parts.unclaimed.size() >= parts.missing.size();
            for (const QString& name : noneThere ? QStringList() : parts.missing)
                ReportDefinitionDamage(table, mayBeMisnamed ? TableOutcome::Damaged : TableOutcome::Failed,
                                       mayBeMisnamed
                                           ? QStringLiteral("Table %1: the partition file names a partition whose data file, %2, "
                                                            "is not there; the name may be damaged.").arg(shown, folder + name)
                                           : QStringLiteral("Table %1: the data file of a partition, %2, is missing.").arg(shown, folder + name));
            // Complete names leave no file of the table unclaimed; where they are cut short the
            // files past them are read as a matter of course, and that damage is said above.
            if (!parts.unclaimed.isEmpty() && !names.names.isEmpty() && names.problem.isEmpty())
                ReportDefinitionDamage(table, TableOutcome::Damaged,
                                       QStringLiteral("Table %1: partition files that no partition name of %2 claims are read as "
                                                      "its partitions: %3.").arg(shown, par, parts.unclaimed.join(QStringLiteral(", "))));
            if (noneThere)
                ReportDefinitionDamage(table, TableOutcome::Failed,
                                       QStringLiteral("Table %1 is partitioned, but none of its partition data files (%2) is in %3.")
                                           .arg(shown, base + QStringLiteral("#P#*") + (innoDbParts ? QStringLiteral(".ibd") : QStringLiteral(".MYD")), folder));
            checkDataFiles(table->arrDataFiles);
            if (innoDbParts)
                FindClusteredIndexRoot(table);
        } else {
            table->strEngine = engine.toLower();
        }
        return;
    }

    const QString ibd = existing(QStringLiteral(".ibd"));
    const QString myd = existing(QStringLiteral(".MYD"));
    if (!ibd.isEmpty() && !isMyIsam) {
        table->strEngine = QStringLiteral("innodb");
        table->strDataFile = ibd;
        checkDataFiles({ibd});
        FindClusteredIndexRoot(table);
    } else if (!myd.isEmpty() && (isMyIsam || engine.isEmpty())) {
        table->strEngine = QStringLiteral("myisam");
        table->strDataFile = myd;
        checkDataFiles({myd});
    } else if (isInnoDb || engine.isEmpty()) {
        // A table of the system tablespace.
        table->strEngine = QStringLiteral("innodb");
        table->strDataFile = SystemTablespacePath();
        FindClusteredIndexRoot(table);
        // The dictionary puts it in a file of its own, which is missing: ibdata1's page of that
        // number belongs to something else.
        if (table->nSpaceId != 0)
            table->strDataFile = folder + base + QStringLiteral(".ibd");
    } else {
        // Another engine (Aria, MEMORY, CSV, ...): listed with its definition, no rows to read.
        table->strEngine = engine.toLower();
    }
}
