#pragma once
// Reads a data folder through the engine and saves every table as scripts, as the save job drives
// it; returns the log, each table's INSERT lines, save outcome and reasons, and the triggers.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "sqlout/ScriptText.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptSave.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace damagetest {

inline const QString kDb = QStringLiteral("fixdb");

// A copy of the fixture's ibdata1, mysql.ibd and shared tablespaces, mysql_upgrade_info and the
// database folder db/ under a fresh folder.
inline QString CopyFixture(const QString& fixture, const QString& tag, const QString& db = kDb)
{
    const QString work = testsupport::FreshWorkFolder(tag);
    const QString from = fixture + QStringLiteral("/datadir/");
    const QString to = work + QStringLiteral("/datadir/");
    QDir().mkpath(to + db);
    QFile::copy(from + QStringLiteral("ibdata1"), to + QStringLiteral("ibdata1"));
    QFile::copy(from + QStringLiteral("mysql_upgrade_info"), to + QStringLiteral("mysql_upgrade_info"));
    for (const QString& name : QDir(from).entryList({QStringLiteral("*.ibd")}, QDir::Files))
        QFile::copy(from + name, to + name);
    for (const QString& name : QDir(from + db).entryList(QDir::Files))
        QFile::copy(from + db + QLatin1Char('/') + name, to + db + QLatin1Char('/') + name);
    return to;
}

struct Recovered {
    QString dest;                             // the folder the scripts went to, with "/"
    QString log;
    QMap<QString, QStringList> rows;          // "db.table" -> its INSERT lines
    QMap<QString, TableOutcome> outcomes;     // "db.table" -> outcome of the save
    QMap<QString, QStringList> problems;      // "db.table" -> reasons
    QString triggers;                         // every trigger script, joined
    QStringList listed;                       // the database folders the listing found
    QStringList unread;                       // "db.table" of tables whose definition could not be read
    int triggersSaved = 0;                    // as the save counted them
    int triggersNotSaved = 0;
    QString triggersSaid;                     // every reason the save gave a table, and each trigger named not saved
};

inline QStringList InsertLines(const QString& path)
{
    QFile f(path);
    QStringList out;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("insert into"))
                out << QString::fromUtf8(line);
    return out;
}

// Reads the databases of dataDir and saves them all as scripts, as the save job drives the engine:
// from the dictionary of mysql.ibd when the folder has one, else from the .frm files. The scripts
// go under dest when it is given (with "/"); onLog sees each log line as it is sent.
inline Recovered RecoverFolder(const QString& dataDir, const QStringList& databases, QString dest = {},
                               const std::function<void(const QString&)>& onLog = {})
{
    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::RecordingWindow window;
    window.onLog = onLog;
    repair.m_hWndMain = &window;
    Recovered out;
    out.listed = testsupport::ReadFolderDefinitions(dataDir, databases);

    if (dest.isEmpty())
        dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QStringLiteral("/Recovered_Script/");
    QDir().mkpath(dest);
    testsupport::SaveAllAsScripts(repair, dest);
    repair.m_hWndMain = nullptr;

    out.dest = dest;
    out.log = window.logs.join(QLatin1Char('\n'));
    for (const auto& db : repair.m_listDatabases)
        for (const auto& table : db->listTables) {
            const QString key = db->strName + QLatin1Char('.') + table->strName;
            // The folder and file the save gave them (a name taken is numbered).
            const QString folder = repair.OutputFolderName(db->strName);
            out.rows[key] = InsertLines(dest + folder + QLatin1Char('/')
                                        + scripttext::SqlFileName(folder + QLatin1Char('_') + MySqlNameForFile(table->strName)));
            out.outcomes[key] = table->nSaveOutcome;
            out.problems[key] = table->arrSaveProblems;
        }
    for (const auto& db : repair.m_listDatabases) {
        for (const UnreadTable& unread : db->listUnreadTables)
            out.unread << db->strName + QLatin1Char('.') + unread.strName;
        out.triggersSaved += db->nTriggersSaved;
        out.triggersNotSaved += db->nTriggersNotSaved;
        for (const auto& [name, reason] : db->listTriggersNotSaved)
            out.triggersSaid += QStringLiteral("%1: %2\n").arg(name, reason);
        for (const auto& table : db->listTables)
            for (const QString& reason : table->arrSaveProblems)
                out.triggersSaid += reason + QLatin1Char('\n');
    }
    QDirIterator it(dest, {QStringLiteral("*_trigger.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        out.triggers += QString::fromUtf8(f.readAll());
    }
    return out;
}

// A line of the log that only informs: the save's own lines, and facts that cost no table
// anything. Every other line names damage.
inline bool InformsOnly(const QString& line)
{
    static const QRegularExpression informs(QStringLiteral(
        "^(|-+|Saving Table: .*|Total columns present: \\d+|Total records present: \\d+|Total records saved: \\d+"
        "|Data dictionary written by MySQL [0-9.]+\\."
        "|What was not created in database .+ is kept in .+"
        "|Table .+: row \\d+ is written in pieces; it loads with max_allowed_packet=\\d+ or more"
        "|Table .+: a row's statement is \\d+ bytes long; it loads with max_allowed_packet=\\d+ or more"
        "|Table .+: data file .+ is a symbolic link; the table's data lives in .+"
        "|Database folder .+ is a symbolic link; its files live in .+"
        "|Database .+ is saved in the folder .+: the name .+ is another database's\\."
        "|Table .+ of database .+ is saved in (the file|files named) .+: the name .+ is another table's\\."
        "|Database .+ in the folder .+ is written in SQL as .+: the name .+ is another database's\\."
        "|Table .+ of database .+ in the file .+ is written in SQL as .+: the name .+ is another table's\\."
        "|Table .+: its index counts \\d+ rows, its data files hold \\d+ \\(the count was not brought up to date\\); "
        "the save is judged by the rows found)$"));
    return informs.match(line).hasMatch();
}

// Damage has one channel: each line of the log that names damage lowers the result of the table
// it is about (the table whose save it stands in, else the one it names), or is about a file the
// whole folder shares; and no table's result is lowered without such a line.
inline void ExpectEveryDamageLineLowersItsTable(const Recovered& got)
{
    QMap<QString, bool> lowered;  // table name -> its result is not whole (any database)
    for (auto it = got.outcomes.begin(); it != got.outcomes.end(); ++it)
        lowered[it.key().section(QLatin1Char('.'), 1)] |= it.value() != TableOutcome::Whole;
    for (const QString& key : got.unread)
        lowered[key.section(QLatin1Char('.'), 1)] = true;
    // The longest table name the line names as a table or as one of its files.
    auto named = [&](const QString& line) {
        QString best;
        for (auto it = lowered.begin(); it != lowered.end(); ++it) {
            const QRegularExpression name(QStringLiteral("(^|[ /`'])%1(\\.(frm|ibd|MYD|MYI|par|TRG)\\b|#[Pp]#|:| |$)")
                                              .arg(QRegularExpression::escape(it.key())));
            if (it.key().size() > best.size() && name.match(line).hasMatch())
                best = it.key();
        }
        return best;
    };
    QSet<QString> said;  // tables a damage line is about
    QString block;       // the table whose save the log is in
    for (const QString& line : got.log.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Saving Table: ")))
            block = line.mid(14);
        else if (line.startsWith(QLatin1String("---")))
            block.clear();
        if (InformsOnly(line))
            continue;
        const QString table = block.isEmpty() ? named(line) : block;
        // A trigger of the data dictionary is named by its own name; the problem its table was
        // given says the same.
        if (table.isEmpty() && line.startsWith(QLatin1String("Trigger of ")))
            for (auto it = got.problems.cbegin(); it != got.problems.cend(); ++it)
                for (const QString& problem : it.value())
                    if (problem.startsWith(QLatin1String("trigger ")) && problem.contains(QLatin1String(" left out: "))
                        && line.contains(problem.section(QStringLiteral(" left out: "), 1)))
                        said.insert(it.key().section(QLatin1Char('.'), 1));
        if (table.isEmpty()) {
            EXPECT_TRUE(line.contains(QLatin1String("ibdata1")) || line.contains(QLatin1String("mysql.ibd"))
                        || line.contains(QLatin1String("ata dictionary")))
                << "a damage line about no table: " << line.toStdString();
            continue;
        }
        said.insert(table);
        EXPECT_TRUE(lowered.value(table)) << table.toStdString() << " is saved whole, yet the log says: " << line.toStdString();
    }
    for (auto it = lowered.begin(); it != lowered.end(); ++it) {
        if (it.value()) {
            EXPECT_TRUE(said.contains(it.key())) << it.key().toStdString() << " is not saved whole, yet no line of the log says why";
        }
    }
}

} // namespace damagetest
