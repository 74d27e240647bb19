// The side files of a database's SQL script save: its views, its triggers and its foreign keys,
// each statement whole and every name quoted. A side file gets its opening lines only with its
// first statement, so that a file without statements stays empty and is deleted afterwards.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/DefinitionFile.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "engine/StatementBytes.h"
#include "platform/DataFile.h"
#include "platform/Paths.h"
#include "sqlout/BodyFunctions.h"
#include "sqlout/ScriptText.h"
#include "sqlout/DatabaseQualifiers.h"
#include "sqlout/ServerText.h"
#include "sqlout/TriggerBody.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// Definition files are small; anything larger is not one.
constexpr qint64 kMaxDefinitionFileBytes = 64 * 1024 * 1024;

bool ReadDefinitionFile(const QString& path, QByteArray* bytes)
{
    platform::DataFile file;
    if (!file.Open(path) || file.Size() > kMaxDefinitionFileBytes)
        return false;
    *bytes = file.ReadAt(0, file.Size());
    return true;
}

// The object's name: the file's name up to its first ".", in file-name form.
QString ObjectNameOfFile(const QString& path)
{
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

// The table of database whose name is name: of that very name when there is one (a server that
// keeps case tells T and t apart), else without regard to case; or null.
TableInformation* TableNamed(MySqlInfo* database, const QString& name)
{
    TableInformation* folded = nullptr;
    for (const auto& table : database->listTables) {
        const QString decoded = DecodeMySqlFileName(table->strName);
        if (decoded == name)
            return table.get();
        if (!folded && decoded.compare(name, Qt::CaseInsensitive) == 0)
            folded = table.get();
    }
    return folded;
}

// The table database stores under storedName (file-name form), or null.
TableInformation* TableStored(MySqlInfo* database, const QString& storedName)
{
    for (const auto& table : database->listTables)
        if (table->strName == storedName)
            return table.get();
    return nullptr;
}

QString ClauseText(const QString& clause, const char* action)
{
    static const QRegularExpression rule(
        QStringLiteral("^ON\\s+(DELETE|UPDATE)\\s+(CASCADE|SET\\s+NULL|NO\\s+ACTION|RESTRICT|SET\\s+DEFAULT)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString c = clause.simplified();
    const auto m = rule.match(c);
    if (!m.hasMatch() || m.captured(1).compare(QLatin1String(action), Qt::CaseInsensitive) != 0)
        return {};
    return QLatin1Char(' ') + c.toUpper();
}

// The servers a save's views and triggers may be made on: the one it writes into, as it answered,
// or those a script may be loaded into (a MariaDB folder's scripts make them by MariaDB's own
// statements; a MySQL folder's are plain ones, for either).
unsigned ServersMadeOn(bool intoServer)
{
    if (intoServer)
        return theApp.m_targetService.strVersionText.isEmpty() ? bodyfunctions::kEveryServer
            : theApp.m_targetService.nKind == 1                 ? bodyfunctions::kMariaDb
                                                                : bodyfunctions::kMySql;
    return theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb ? bodyfunctions::kMariaDb : bodyfunctions::kEveryServer;
}

QString ColumnListText(const QStringList& columns) { return QuoteIdentifierList(columns); }

// Why MariaDB cannot make the object of database of kind ("table", "view") named name that its
// script holds, as its save named it among those one kind cannot make; empty where it can.
QString MariaDbLacks(const MySqlInfo* database, const QString& kind, const QString& name)
{
    for (const auto& [what, why] : std::as_const(database->listMadeByOneKind))
        if (what.compare(kind + QLatin1Char(' ') + name, Qt::CaseInsensitive) == 0 && why.startsWith(QLatin1String("MariaDB ")))
            return why;
    return {};
}

// How a MySQL folder's script, which is for MariaDB and for MySQL 8.0 and later alike, makes an
// object of its client's set and SQL mode: under the mode both kinds take (a mode one kind lacks
// that changes nothing the object does left out of it). An object one kind cannot make (a set or
// mode it lacks) is made under the other kind's mode and goes last in its file (server names that
// kind, lacks why); one neither can make is left out (why). whyNotOnMySql: why MySQL cannot make
// the object for its text, whyNotOnMariaDb why MariaDB cannot make it for what it is of, or empty.
struct ScriptMode {
    sqllex::SqlMode mode;
    QString server;
    QString lacks;
    QString why;
};
ScriptMode ScriptModeFor(const sqllex::SqlMode& sqlMode, const QByteArray& charset, const QString& whyNotOnMySql,
                         const QString& whyNotOnMariaDb)
{
    const sqllex::ModeServer source = MySqlRepair::SourceModeServer();
    QString whyMariaDb;
    QString whyMySql;
    const sqllex::SqlMode onMariaDb = sqlMode.On(source, sqllex::ModeServer::MariaDb, &whyMariaDb);
    const sqllex::SqlMode onMySql = sqlMode.On(source, sqllex::ModeServer::MySql8, &whyMySql);
    // One MySQL cannot make for its text alone goes under the mode both kinds take, so that the
    // server's refusal of it is for its text.
    const bool mySqlHasMode = whyMySql.isEmpty();
    if (whyMySql.isEmpty())
        whyMySql = whyNotOnMySql;
    if (whyMariaDb.isEmpty() && !charset.isEmpty() && !sqllex::MariaDbHasCharset(charset))
        whyMariaDb = QStringLiteral("its client's character set %1 is none MariaDB has").arg(QString::fromLatin1(charset));
    if (whyMariaDb.isEmpty())
        whyMariaDb = whyNotOnMariaDb;
    ScriptMode out;
    if (!whyMariaDb.isEmpty() && !whyMySql.isEmpty()) {
        out.why = QStringLiteral("no server kind its script is for can make it: for MariaDB %1; for MySQL %2").arg(whyMariaDb, whyMySql);
    } else if (!whyMariaDb.isEmpty()) {
        out = {onMySql, QStringLiteral("MariaDB"), whyMariaDb, {}};
    } else if (!mySqlHasMode) {
        out = {onMariaDb, QStringLiteral("MySQL 8.0 and later"), whyMySql, {}};
    } else if (!onMySql.Known() || !onMySql.named || !onMariaDb.named) {
        out.mode = onMySql;
    } else {
        // The names both kinds set.
        const QStringList mariaDb = onMariaDb.names.toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
        QStringList both;
        for (const QString& name : onMySql.names.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (mariaDb.contains(name.trimmed().toUpper()))
                both.append(name.trimmed());
        out.mode.named = true;
        out.mode.names = both.join(QLatin1Char(','));
    }
    if (out.why.isEmpty() && out.server.isEmpty() && !whyMySql.isEmpty()) {
        out.server = QStringLiteral("MySQL 8.0 and later");
        out.lacks = whyMySql;
    }
    return out;
}

} // namespace

sqllex::ModeServer MySqlRepair::SourceModeServer()
{
    return theApp.m_nServerKind == 8 ? sqllex::ModeServer::MySql8
        : theApp.m_bSourceMariaDb    ? sqllex::ModeServer::MariaDb
                                     : sqllex::ModeServer::MySql5;
}

sqllex::ModeServer MySqlRepair::TargetModeServer()
{
    if (theApp.m_targetService.nKind == 1)
        return sqllex::ModeServer::MariaDb;
    // "5.7.44-log", "8.0.36", "9.7.4": a server before 8.0 still has the modes 8.0 dropped.
    bool ok = false;
    const int major = theApp.m_targetService.strVersionText.section(QLatin1Char('.'), 0, 0).trimmed().toInt(&ok);
    return ok && major < 8 ? sqllex::ModeServer::MySql5 : sqllex::ModeServer::MySql8;
}

namespace {

// The version id (major * 10000 + minor * 100 + patch) a server's VERSION() begins with
// ("10.11.19-MariaDB-0+deb12u1", "9.7.4-2"); 0 where it begins with none.
quint32 VersionIdOf(const QString& text)
{
    static const QRegularExpression version(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{1,2})(?!\\d)"));
    const QRegularExpressionMatch m = version.match(text);
    return m.hasMatch() ? m.captured(1).toUInt() * 10000 + m.captured(2).toUInt() * 100 + m.captured(3).toUInt() : 0;
}

} // namespace

sqllex::CommentServer MySqlRepair::SourceCommentServer() const
{
    if (theApp.m_nServerKind == 8)
        return {sqllex::CommentServer::Kind::MySql, m_nDictServerVersion, 0};
    const quint32 version = quint32(std::max(theApp.m_nFrmVersionId, 0));
    if (theApp.m_bSourceMariaDb)
        return {sqllex::CommentServer::Kind::MariaDb, version, 0};
    return {sqllex::CommentServer::Kind::MySql, version <= sqllex::kLastMySql5Version ? version : 0, sqllex::kLastMySql5Version};
}

sqllex::CommentReaders MySqlRepair::ScriptCommentReaders() const
{
    if (theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb)
        return {SourceCommentServer(), {sqllex::kEveryMariaDb}};
    return {SourceCommentServer(), {sqllex::kEveryMariaDb, sqllex::kMySql8AndLater}};
}

sqllex::CommentReaders MySqlRepair::ServerCommentReaders() const
{
    const quint32 version = VersionIdOf(theApp.m_targetService.strVersionText);
    const auto kind = theApp.m_targetService.nKind == 1 ? sqllex::CommentServer::Kind::MariaDb : sqllex::CommentServer::Kind::MySql;
    return {SourceCommentServer(), {{kind, version, version}}};
}

QString MySqlRepair::ScriptSqlQualifiers(const MySqlInfo* database, const QString& text, sqllex::Mode mode, QString* why,
                                         const QByteArray* charset)
{
    const QString own = DecodeMySqlFileName(database->strName);
    const QString written = m_pSideStatements ? own : ScriptSqlDatabaseName(database->strName);
    if (written == own)
        return text;
    // Only its own name: the names of its twins are its own too, and which one another database's
    // text meant is not known.
    qualifiers::SavedDatabases saved;
    saved.databases = {{own, written}};
    if (charset) {
        QString unnamed;
        saved.databases = {{stmtbytes::NameIn(own, *charset, &unnamed), stmtbytes::NameIn(written, *charset, &unnamed)}};
        if (!unnamed.isEmpty()) {
            *why = QStringLiteral("under its database's SQL name %1: its text %2").arg(QuoteIdentifier(IdentifierForLog(written)), unnamed);
            return text;
        }
    }
    saved.othersStay = true;
    const sqllex::Characters characters = charset ? sqllex::Characters::Bytes(*charset) : sqllex::Characters::Unicode();
    const qualifiers::Rewritten rewritten = qualifiers::AsWritten(text, characters, saved, mode);
    if (!rewritten.why.isEmpty())
        *why = QStringLiteral("under its database's SQL name %1: %2").arg(QuoteIdentifier(IdentifierForLog(written)), rewritten.why);
    return rewritten.text;
}

bool MySqlRepair::OpenSideFile(const QString& suffix)
{
    if (m_pSideStatements)
        return true;
    FinishSideFile();
    CloseScriptFile();
    const QString folder = ScriptFolderPath();
    const QString name = scripttext::SqlFileName(OutputFolderName(m_strCurrentDatabase) + suffix);
    m_strSideFilePath = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    if (folder.isEmpty()) {
        m_strScriptFileError = QStringLiteral("its folder could not be created");
        return false;
    }
    return OpenScriptFile(m_strSideFilePath);
}

void MySqlRepair::EmitSideStatement(const QString& kind, const QString& label, const QString& sql, const QString& end,
                                    const QList<TableInformation*>& tables, const QByteArray& scriptText, const QByteArray& charset,
                                    const QByteArray& collation, const ViewVersion8Info* view)
{
    if (m_pSideStatements) {
        const bool key = kind == QLatin1String("foreign key");
        m_pSideStatements->append(
            {kind, label, sql, {}, key ? tables.value(0) : nullptr, key ? QList<TableInformation*>() : tables, charset, collation,
             view && IsQuotedAccount(view->strDefiner) ? view->strDefiner : QString(),
             view && view->strSecurity == QLatin1String("INVOKER")});
        return;
    }
    WriteSideStatement(scriptText.isEmpty() ? QString(QLatin1Char('\n') + sql + end).toUtf8() : scriptText);
    const QString what = kind + QLatin1Char(' ') + QuoteIdentifier(label) + (kind == QLatin1String("view") ? QStringLiteral(" that reads it") : QString());
    for (TableInformation* table : tables)
        m_arrSideFileHeld.append({table, what});
}

void MySqlRepair::FinishSideFile()
{
    if (m_strSideFilePath.isEmpty())
        return;
    const bool opened = theApp.m_fileScript.isOpen();
    const bool written = CloseScriptFile() && opened;
    const QString path = m_strSideFilePath;
    m_strSideFilePath.clear();
    const QList<SideFileEntry> held = std::exchange(m_arrSideFileHeld, {});
    const QList<QPair<MySqlInfo*, QString>> views = std::exchange(m_arrSideFileViews, {});
    const QList<MySqlInfo*> triggers = std::exchange(m_arrSideFileTriggers, {});
    if (written || (held.isEmpty() && views.isEmpty() && triggers.isEmpty()))
        return;
    // Part of a side file would give back some of its statements and name none of the others.
    if (opened)
        QFile::remove(path);
    const QString file = QFileInfo(path).fileName();
    for (const SideFileEntry& entry : held) {
        const QString reason = QStringLiteral("its %1 could not be written to %2 (%3)").arg(entry.what, file, m_strScriptFileError);
        ReportTableDamage(entry.table, TableOutcome::Damaged, reason,
                          QStringLiteral("Table %1: ").arg(MySqlNameForLog(entry.table->strName)) + reason);
    }
    // What it counted saved is not.
    for (const auto& [database, name] : views) {
        --database->nViewsSaved;
        m_setScriptViewsWritten.remove({database, name.toCaseFolded()});
        const QString why = QStringLiteral("not saved: %1 could not be written (%2)").arg(file, m_strScriptFileError);
        database->listViewsNotSaved.append({name, why});
    }
    // Each is named on its table above: a trigger of no table of the save is never written.
    for (MySqlInfo* database : triggers) {
        --database->nTriggersSaved;
        ++database->nTriggersNotSaved;
    }
}

QString MySqlRepair::WhyViewCannotRead(const MySqlInfo* database, const QString& from, const QString& name) const
{
    const QString what = QuoteIdentifier(from) + QLatin1Char('.') + QuoteIdentifier(name);
    if (servertext::IsServersOwnDatabase(from))
        return {};
    const MySqlInfo* source = DecodeMySqlFileName(database->strName) == from ? database : nullptr;
    for (const MySqlInfo* selected : m_listSelected)
        if (!source && DecodeMySqlFileName(selected->strName) == from)
            source = selected;
    // A save into a server leaves that to the rewrite of the names it wrote, which keeps the text.
    if (!source)
        return m_pSideStatements ? QString() : QStringLiteral("it reads %1, and this save does not hold database %2").arg(what, QuoteIdentifier(from));
    auto named = [&name](const QString& stored) { return DecodeMySqlFileName(stored).compare(name, Qt::CaseInsensitive) == 0; };
    // Views come after every table of the save is made (a script save holds back those that read
    // another database until every database is written).
    for (const auto& table : source->listTables)
        if (named(table->strName))
            return !table->bCreated   ? QStringLiteral("it reads %1, a table this save did not create").arg(what)
                : table->bNameRefused ? QStringLiteral("it reads %1, a table of a name no server creates").arg(what)
                                      : QString();
    if (std::any_of(source->arrUntickedTables.cbegin(), source->arrUntickedTables.cend(), named))
        return QStringLiteral("it reads %1, a table not ticked for this save").arg(what);
    for (const UnreadTable& unread : source->listUnreadTables)
        if (named(unread.strName))
            return QStringLiteral("it reads %1, a table whose definition could not be read").arg(what);
    // A script must hold the view before the one that reads it; a save into a server makes the
    // views it hands over in rounds until no round can make one more.
    if (!m_pSideStatements && m_setScriptViewsWritten.contains({source, name.toCaseFolded()}))
        return {};
    for (const auto& [view, reason] : source->listViewsNotSaved)
        if (view.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("it reads %1, a view left out").arg(what);
    const bool isView = theApp.m_nServerKind == 8
        ? std::any_of(source->listViews.cbegin(), source->listViews.cend(),
                      [&](const ViewVersion8Info& v) { return named(v.strName); })
        : std::any_of(source->arrViewFiles.cbegin(), source->arrViewFiles.cend(),
                      [&](const QString& path) { return named(ObjectNameOfFile(path)); });
    // Neither a table nor a view of the folder: what it is cannot be told, and the text goes as
    // the server kept it.
    if (!isView || m_pSideStatements)
        return {};
    return QStringLiteral("it reads %1, a view this save did not write").arg(what);
}

void MySqlRepair::LeaveViewOut(MySqlInfo* database, const QString& name, const QString& why, const QString& file)
{
    ++m_nScriptFailures;
    LogMessage(QStringLiteral("View %1 left out: %2 (%3)").arg(name, why, file));
    database->listViewsNotSaved.append({name, QStringLiteral("left out: ") + why});
}

void MySqlRepair::WriteViewScript(MySqlInfo* database)
{
    OpenSideFile(QStringLiteral("_views"));
    theApp.m_strSaveTrigger.clear();
    theApp.m_strSaveTable.clear();
    theApp.m_strSaveView.clear();
    // The views of the dictionary, or those the database's view files keep, each with its file.
    QList<ViewToWrite> views;
    auto take = [&](const ViewVersion8Info& view, const QString& file) {
        ViewToWrite v{database, view, DecodeMySqlFileName(view.strName), {}, view.strDefinition, file};
        const QString body = ScriptSqlQualifiers(database, view.strDefinition, {}, &v.refusal);
        if (v.refusal.isEmpty())
            v.view.strDefinition = body;
        if (!view.strText.isEmpty() && v.refusal.isEmpty())
            v.view.strText = ScriptSqlQualifiers(database, view.strText, {}, &v.refusal, &view.charset);
        views.append(v);
    };
    if (theApp.m_nServerKind == 8) {
        theApp.m_strSaveDatabase = database->strName;
        for (const ViewVersion8Info& view : std::as_const(database->listViews)) {
            if (!view.strUnwritable.isEmpty()) {
                LeaveViewOut(database, DecodeMySqlFileName(view.strName), QStringLiteral("its text ") + view.strUnwritable,
                             QStringLiteral("mysql.ibd"));
                continue;
            }
            take(view, QStringLiteral("mysql.ibd"));
        }
    } else {
        for (const QString& path : database->arrViewFiles) {
            QByteArray bytes;
            ViewVersion8Info view;
            QString why;
            if (!ReadDefinitionFile(path, &bytes))
                LeaveViewOut(database, DecodeMySqlFileName(ObjectNameOfFile(path)), QStringLiteral("its file could not be read"), path);
            else if (!ViewOfFile(bytes, ObjectNameOfFile(path), &view, ViewQuery::AsTheServerKeepsIt, &why)) {
                const QString name = DecodeMySqlFileName(ObjectNameOfFile(path));
                LeaveViewOut(database, name, why, path);
                // One its server could not read is kept as its file shows it, for the user to mend.
                if (!definitionfile::WhyViewFileUnread(bytes).isEmpty() && ViewOfFile(bytes, ObjectNameOfFile(path), &view, ViewQuery::AsWritten))
                    KeepLeftOutText(QStringLiteral("view %1 left out: %2").arg(QuoteIdentifier(name), why), CreateViewText(view),
                                    KeptNames::AsInFolder);
            }
            else {
                take(view, path);
                if (CheckViewText(bytes, &why) == ViewTextCheck::ReadFromCopy)
                    LogMessage(QStringLiteral("View %1: %2 (%3)").arg(DecodeMySqlFileName(ObjectNameOfFile(path)), why, path));
            }
        }
    }
    // A script loads every database's tables and views before the file at the top of the save
    // folder: a view that reads another database, or a view that reads such a view, waits for
    // that file, so that whatever it reads of any database is made before it.
    if (!m_pSideStatements) {
        const QString own = DecodeMySqlFileName(database->strName);
        QHash<QString, qsizetype> byName;  // case-folded name -> the view
        for (qsizetype i = 0; i < views.size(); ++i)
            byName.insert(views[i].name.toCaseFolded(), i);
        QList<QList<qsizetype>> readBy(views.size());  // the views of the database that read view i
        QList<qsizetype> waiting;
        QList<bool> waits(views.size(), false);
        for (qsizetype i = 0; i < views.size(); ++i) {
            for (const scripttext::QualifiedName& q : scripttext::TablesRead(views[i].serverText)) {
                if (q.database != own) {
                    waits[i] = waits[i] || !servertext::IsServersOwnDatabase(q.database);
                    continue;
                }
                if (const auto read = byName.constFind(q.name.toCaseFolded()); read != byName.cend())
                    readBy[*read].append(i);
            }
            if (waits[i])
                waiting.append(i);
        }
        while (!waiting.isEmpty())
            for (const qsizetype reader : readBy[waiting.takeLast()])
                if (!waits[reader]) {
                    waits[reader] = true;
                    waiting.append(reader);
                }
        QList<ViewToWrite> ownFile;
        for (qsizetype i = 0; i < views.size(); ++i)
            (waits[i] ? m_arrCrossDatabaseViews : ownFile).append(views[i]);
        views = ownFile;
    }
    // A MariaDB folder's views go to a MariaDB server, where each can be made so that the
    // server's refusal of one is shown and the client goes on with the others.
    WriteViews(views, !m_pSideStatements && theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb);
    m_strScriptText.clear();
}

void MySqlRepair::WriteViews(const QList<ViewToWrite>& views, bool guarded)
{
    QList<scripttext::QualifiedName> names;
    QList<QList<scripttext::QualifiedName>> reads;
    for (const ViewToWrite& v : views) {
        names.append({DecodeMySqlFileName(v.database->strName), v.name});
        reads.append(scripttext::TablesRead(v.serverText));
    }
    // A MySQL folder's script is for MariaDB too: a view whose client's set MariaDB lacks, and
    // every view that reads such a view (MariaDB cannot make those either), go after the others,
    // in the order that reads them, so that a client that stops at the first has made the others.
    QList<qsizetype> order = scripttext::ViewCreationOrder(names, reads);
    QHash<qsizetype, QString> notOnMariaDb;  // view -> why MariaDB cannot make it
    if (!guarded && !m_pSideStatements) {
        // What the save named among what MariaDB cannot make: an object of kind ("view", "table")
        // of a selected database.
        const auto named = [&](const QString& kind, const QString& database, const QString& name) -> QString {
            for (MySqlInfo* selected : std::as_const(m_listSelected))
                if (DecodeMySqlFileName(selected->strName) == database)
                    return MariaDbLacks(selected, kind, name);
            return {};
        };
        const auto lacking = [&](const QString& database, const QString& name) -> QString {
            for (qsizetype j = 0; j < views.size(); ++j)
                if (names[j].database == database && names[j].name.compare(name, Qt::CaseInsensitive) == 0)
                    return notOnMariaDb.value(j);
            // A view of another file, written last there.
            return named(QStringLiteral("view"), database, name);
        };
        for (const qsizetype i : std::as_const(order)) {
            const QByteArray& charset = views[i].view.charset;
            if (!views[i].view.strText.isEmpty() && !sqllex::MariaDbHasCharset(charset)) {
                notOnMariaDb.insert(i, QStringLiteral("its client's character set %1 is none MariaDB has").arg(QString::fromLatin1(charset)));
                continue;
            }
            for (const scripttext::QualifiedName& read : std::as_const(reads[i])) {
                if (notOnMariaDb.contains(i))
                    break;
                if (!lacking(read.database, read.name).isEmpty())
                    notOnMariaDb.insert(i, QStringLiteral("it reads view %1.%2, which MariaDB cannot make")
                                               .arg(QuoteIdentifier(read.database), QuoteIdentifier(read.name)));
                // A table whose file a load into MariaDB makes nothing of.
                else if (!named(QStringLiteral("table"), read.database, read.name).isEmpty())
                    notOnMariaDb.insert(i, QStringLiteral("it reads table %1.%2, which MariaDB cannot make")
                                               .arg(QuoteIdentifier(read.database), QuoteIdentifier(read.name)));
            }
        }
        std::stable_partition(order.begin(), order.end(), [&](qsizetype i) { return !notOnMariaDb.contains(i); });
    }
    for (const qsizetype i : std::as_const(order)) {
        const ViewToWrite& v = views[i];
        MySqlInfo* database = v.database;
        m_strCurrentDatabase = database->strName;
        m_pCurrentDatabase = database;
        theApp.m_strSaveView = v.view.strName;
        ViewVersion8Info view = v.view;
        // A view whose text is known as its client's bytes is made from them, under that client's
        // set and connection collation, so that its strings keep their bytes; one known only as
        // text is made from that text's UTF-8.
        const bool bytes = !view.strText.isEmpty();
        const scripttext::ClientSession session = bytes ? scripttext::ClientSession{view.charset, view.collation}
                                                        : scripttext::ClientSession{"utf8mb4", {}};
        const sqllex::Characters characters = bytes ? sqllex::Characters::Bytes(view.charset) : sqllex::Characters::Unicode();
        QString why;
        view.strDefinition = sqllex::WritableExpression(bytes ? view.strText : view.strDefinition, characters, &why);
        // A MySQL 8.0 or later folder's view whose text its own server could not read (nor will any).
        QString unread;
        if (!why.isEmpty() && bytes && theApp.m_nServerKind == 8) {
            QString unused;
            unread = stmtbytes::WhyMySqlCannotReadKeptView(stmtbytes::ToBytes(view.strText, view.charset, &unused), view.charset);
        }
        if (!unread.isEmpty())
            why = QStringLiteral("MySQL 8.0 and later ") + unread;
        else if (!why.isEmpty())
            why = QStringLiteral("its text ") + why;
        else if (bytes && !scripttext::WhySessionUnwritable(session).isEmpty())
            why = QStringLiteral("its text ") + scripttext::WhySessionUnwritable(session);
        else
            why = v.refusal;
        // The server's text names every table with its database: one the save does not make
        // would only have the server refuse the view. Such a view is left out for what it reads,
        // not for its text, which is not kept.
        const bool textWritable = why.isEmpty();
        for (const scripttext::QualifiedName& read : std::as_const(reads[i]))
            if (why.isEmpty())
                why = WhyViewCannotRead(database, read.database, read.name);
        const bool readsWhatIsNotMade = textWritable && !why.isEmpty();
        // The header's names go into the client's text as its characters.
        QString statement;
        // It runs as its definer for whoever reads it, on either road; left out for what it calls or
        // reads, its text is kept as any other left out for its text.
        if (why.isEmpty()) {
            why = bodyfunctions::WhyBeyondRows(view.strDefinition, characters, {}, ServersMadeOn(m_pSideStatements != nullptr),
                                               qualifiers::TextKind::Plain);
            if (bytes)
                why = stmtbytes::Shown(why, session.charset);
        }
        QByteArray statementBytes;
        if (why.isEmpty() && bytes) {
            QString unnamed;
            const QString head = stmtbytes::NameIn(CreateViewHead(view), session.charset, &unnamed);
            const QString tail = stmtbytes::NameIn(CreateViewTail(view, stmtbytes::Shown(view.strDefinition, session.charset)),
                                                   session.charset, &unnamed);
            if (!unnamed.isEmpty())
                why = QStringLiteral("its header ") + unnamed;
            statement = head + view.strDefinition + tail;
            if (why.isEmpty())
                statementBytes = stmtbytes::ToBytes(statement, session.charset, &why);
        } else if (why.isEmpty()) {
            statement = CreateViewText(view);
            statementBytes = statement.toUtf8();
        }
        const QString label = QStringLiteral("view ") + v.name;
        const QByteArray scriptText = why.isEmpty() && !m_pSideStatements
            ? scripttext::ObjectScript(statementBytes, {}, session, guarded ? label : QString(), theApp.m_bSourceMariaDb != 0,
                                       ScriptCommentReaders(), &why)
            : QByteArray();
        if (!why.isEmpty()) {
            LeaveViewOut(database, v.name, why, v.file);
            if (!readsWhatIsNotMade)
                KeepLeftOutText(QStringLiteral("view %1 left out: %2").arg(QuoteIdentifier(v.name), why),
                                bytes ? stmtbytes::Shown(v.view.strText, session.charset) : v.view.strDefinition,
                                v.refusal.isEmpty() ? KeptNames::AsWritten : KeptNames::AsInFolder);
            continue;
        }
        // The tables whose save names this statement should its file not be written whole.
        QList<TableInformation*> tables;
        for (const scripttext::QualifiedName& read : std::as_const(reads[i]))
            for (MySqlInfo* selected : m_listSelected)
                if (DecodeMySqlFileName(selected->strName) == read.database)
                    if (TableInformation* table = TableNamed(selected, read.name); table && !tables.contains(table))
                        tables.append(table);
        if (!m_pSideStatements) {
            NoteSavedDefiner(IsQuotedAccount(view.strDefiner) ? view.strDefiner : QString());
            ++database->nViewsSaved;
            m_setScriptViewsWritten.insert({database, v.name.toCaseFolded()});
            m_arrSideFileViews.append({database, v.name});
            if (notOnMariaDb.contains(i)) {
                const QString lacks = QStringLiteral("MariaDB cannot make it: ") + notOnMariaDb.value(i);
                LogMessage(QStringLiteral("View %1 written last in %2: %3").arg(QuoteIdentifier(v.name), QFileInfo(m_strSideFilePath).fileName(), lacks));
                database->listMadeByOneKind.append({QStringLiteral("view ") + v.name, lacks});
            } else if (!guarded) {
                NoteCollationsMariaDbLacks(database, QStringLiteral("view ") + v.name, {QString::fromLatin1(session.collation)});
            }
        }
        EmitSideStatement(QStringLiteral("view"), v.name, statement, QStringLiteral(";"), tables, scriptText,
                          bytes ? session.charset : QByteArray(), session.collation, &view);
    }
}

void MySqlRepair::BeginScriptSave()
{
    m_arrCrossDatabaseViews.clear();
    m_setScriptViewsWritten.clear();
    m_arrKeptFiles.clear();
    m_arrSavedDefiners.clear();
    m_nSavedWithoutDefiner = 0;
    for (MySqlInfo* database : std::as_const(m_listSelected))
        for (const auto& table : database->listTables)
            table->bCreated = 0;
}

void MySqlRepair::FinishScriptSave()
{
    const QList<ViewToWrite> views = std::move(m_arrCrossDatabaseViews);
    m_arrCrossDatabaseViews.clear();
    if (views.isEmpty())
        return;
    FinishSideFile();
    CloseScriptFile();
    m_strSideFilePath = QDir(theApp.m_strDestFolder).filePath(QLatin1String(kCrossDatabaseViewsFile));
    const QString path = m_strSideFilePath;
    OpenScriptFile(path);
    // One file of several databases: its views are MariaDB's, or not, as the folder is.
    WriteViews(views, theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb);
    // The tables were counted with their databases: what this file can lose is its views, which
    // are counted now.
    m_arrSideFileHeld.clear();
    FinishSideFile();
    if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0)
        QFile::remove(path);
    m_strScriptText.clear();
    m_strCurrentDatabase.clear();
    m_pCurrentDatabase = nullptr;
}

bool MySqlRepair::WriteTriggerScript(MySqlInfo* database)
{
    OpenSideFile(QStringLiteral("_trigger"));
    theApp.m_strSaveTrigger.clear();
    theApp.m_strSaveTable.clear();
    theApp.m_strSaveView.clear();
    const bool guarded = theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb;
    // A trigger of a MySQL folder's script that one kind of server cannot make is written after
    // the others of its file, so that a client that stops at it has made them; it precedes the
    // first trigger of its table, time and event that came after it, as it did on its server.
    struct Written {
        qsizetype position;
        QString table, timing, event, name;  // shown
    };
    struct Last {
        Written place;
        triggerbody::Trigger trigger;
        sqllex::SqlMode mode;
        scripttext::ClientSession session;
        TableInformation* table;
        QString label, file, server, lacks;
        QByteArray scriptText;
    };
    QList<Written> written;
    QList<Last> last;
    qsizetype position = 0;
    // label names the trigger in the log: its table's file for a trigger file, else its own name.
    // text is byte text (stmtbytes) of the character set of the client that made it, parsed on
    // the target under that set and the connection's collation (session), so that its strings
    // keep their bytes. unwritable: why the text cannot be what its server keeps, or empty;
    // fileUnread: why its server could not read its file (the trigger never ran there), or empty.
    auto writeTrigger = [&](const QString& text, const QString& label, const QString& file, const sqllex::SqlMode& sqlMode,
                            const QString& unwritable, const scripttext::ClientSession& session, const QString& fileUnread = {}) {
        const sqllex::Mode lexing = sqlMode.Lexing();
        triggerbody::Trigger trigger;
        QString refused;
        const QString rewritten = ScriptSqlQualifiers(database, text, lexing, &refused, &session.charset);
        // The body's strings that a backslash would end elsewhere are read through stand-ins; the
        // statement written holds them again.
        QString whyStrings;
        const sqllex::Characters characters = sqllex::Characters::Bytes(session.charset);
        const stmtbytes::MaskedText masked =
            stmtbytes::MaskBackslashStrings(refused.isEmpty() ? rewritten : text, characters, lexing, &whyStrings);
        // Read as it is written: for the server a save into one makes it on, else for the scripts' servers.
        QString why = triggerbody::Read(masked.text, characters, lexing, m_pSideStatements ? ServerCommentReaders() : ScriptCommentReaders(),
                                        &trigger);
        if (!whyStrings.isEmpty())
            why = QStringLiteral("its text ") + whyStrings;
        if (!refused.isEmpty())
            why = refused;
        if (const QString sessionWhy = scripttext::WhySessionUnwritable(session); !sessionWhy.isEmpty())
            why = QStringLiteral("its text ") + sessionWhy;
        if (!unwritable.isEmpty())
            why = QStringLiteral("its text ") + unwritable;
        if (!fileUnread.isEmpty())
            why = fileUnread;
        // A script is loaded into a server too: a body that acts beyond rows is made on neither road.
        QString beyond = why.isEmpty() ? triggerbody::WhyBeyondRows(trigger.body, characters, lexing) : QString();
        if (why.isEmpty() && beyond.isEmpty())
            beyond = bodyfunctions::WhyBeyondRows(trigger.body, characters, lexing, ServersMadeOn(m_pSideStatements != nullptr),
                                                  qualifiers::TextKind::Trigger);
        beyond = stmtbytes::Shown(beyond, session.charset);
        if (!beyond.isEmpty())
            why = beyond;
        trigger.body = stmtbytes::Unmasked(trigger.body, masked.strings);
        // The header names the table whenever it could be read; a trigger file is named after it,
        // which tells apart two tables of one name (one file named raw, one coded).
        const QString tableName = trigger.table.isEmpty() ? label : stmtbytes::Shown(trigger.table, session.charset);
        const QString shownName = trigger.name.isEmpty() ? label : stmtbytes::Shown(trigger.name, session.charset);
        TableInformation* table = TableNamed(database, tableName);
        TableInformation* own = TableStored(database, theApp.m_strSaveTrigger);
        if (own && (!table || DecodeMySqlFileName(own->strName).compare(DecodeMySqlFileName(table->strName), Qt::CaseInsensitive) == 0))
            table = own;
        // A trigger goes with its table: one left unticked, or whose definition could not be read
        // (the result names it), takes its triggers out of the save. So does a table the folder
        // holds no definition of at all (a trigger file left behind): its server lists no such
        // trigger, and no target makes one without its table.
        auto named = [&](const QString& name) { return DecodeMySqlFileName(name).compare(tableName, Qt::CaseInsensitive) == 0; };
        const bool unticked = std::any_of(database->arrUntickedTables.cbegin(), database->arrUntickedTables.cend(), named);
        const bool unread = std::any_of(database->listUnreadTables.cbegin(), database->listUnreadTables.cend(),
                                        [&](const UnreadTable& u) { return named(u.strName); });
        if (!table && (unticked || unread || why.isEmpty())) {
            const QString reason = QStringLiteral("its table %1 %2").arg(QuoteIdentifier(tableName),
                unticked ? QStringLiteral("is not ticked for this save")
                : unread ? QStringLiteral("could not be read")
                         : QStringLiteral("has no definition in the folder"));
            LogMessage(QStringLiteral("Trigger %1 not saved: %2").arg(QuoteIdentifier(shownName), reason));
            ++database->nTriggersNotSaved;
            database->listTriggersNotSaved.append({shownName, reason});
            return;
        }
        if (table && !m_pSideStatements && why.isEmpty()) {
            const QString written = ScriptSqlTableName(database->strName, table);
            if (written != DecodeMySqlFileName(table->strName)) {
                QString unnamed;
                trigger.table = stmtbytes::NameIn(written, session.charset, &unnamed);
                if (!unnamed.isEmpty())
                    why = QStringLiteral("its table's SQL name %1 %2").arg(QuoteIdentifier(written), unnamed);
            }
        }
        const QString statement = triggerbody::StatementOf(trigger);
        QByteArray bytes;
        if (why.isEmpty())
            bytes = stmtbytes::ToBytes(statement, session.charset, &why);
        const QString unknownMode = sqlMode.UnknownName();
        if (why.isEmpty() && !unknownMode.isEmpty())
            why = QStringLiteral("its SQL mode names %1, which no server knows").arg(unknownMode);
        // A MySQL folder's script sets a mode both kinds of server take.
        ScriptMode made{sqlMode, {}, {}, {}};
        if (why.isEmpty() && !m_pSideStatements && !guarded) {
            QString tableLacking;
            if (table && !MariaDbLacks(database, QStringLiteral("table"), DecodeMySqlFileName(table->strName)).isEmpty())
                tableLacking = QStringLiteral("its table %1 is one MariaDB cannot make").arg(QuoteIdentifier(tableName));
            made = ScriptModeFor(sqlMode, session.charset,
                                 stmtbytes::WhyMySqlCannotMakeTrigger(bytes, session.charset, lexing, SourceCommentServer(), true), tableLacking);
            why = made.why;
        }
        // One whose header orders it by a trigger written last cannot come before that one.
        if (why.isEmpty() && !m_pSideStatements && made.server.isEmpty() && !trigger.order.isEmpty()) {
            const QString by = stmtbytes::Shown(trigger.orderName, session.charset);
            for (const Last& l : std::as_const(last))
                if (made.server.isEmpty() && l.place.name.compare(by, Qt::CaseInsensitive) == 0) {
                    made.server = l.server;
                    made.lacks = QStringLiteral("it is ordered by trigger %1, which %2 cannot make").arg(QuoteIdentifier(by), l.server);
                }
        }
        // A MariaDB folder's triggers, as its views, are made so that a refusal of one is shown and
        // the client goes on; any other folder's are written as UTF-8 text, which every client reads alike.
        QByteArray scriptText;
        if (why.isEmpty() && !m_pSideStatements)
            scriptText = scripttext::ObjectScript(bytes, made.mode, session, guarded ? QStringLiteral("trigger ") + shownName : QString(),
                                                  theApp.m_bSourceMariaDb != 0, ScriptCommentReaders(), &why);
        // Left out for its table, not for its text, which is then not kept.
        const bool textWritable = why.isEmpty();
        if (why.isEmpty() && table && !table->bCreated)
            why = QStringLiteral("its table was not created");
        if (why.isEmpty() && table && table->bNameRefused)
            why = QStringLiteral("its table has a name no server creates");
        if (!why.isEmpty()) {
            ++m_nScriptFailures;
            ++database->nTriggersNotSaved;
            ReportTableDamage(table, TableOutcome::Damaged,
                              QStringLiteral("trigger %1 left out: %2").arg(shownName, why),
                              QStringLiteral("Trigger of %1 left out: %2 (%3)").arg(label, why, file));
            // No table of the save to name it on.
            if (!table)
                database->listTriggersNotSaved.append({shownName, QStringLiteral("left out: ") + why});
            // Its text is kept for the user to mend: rewritten to the names this save wrote, where it could be.
            if (!textWritable)
                KeepLeftOutText(QStringLiteral("trigger %1 left out: %2").arg(shownName, why),
                                stmtbytes::Shown(refused.isEmpty() ? rewritten : text, session.charset),
                                refused.isEmpty() ? KeptNames::AsWritten : KeptNames::AsInFolder);
            return;
        }
        if (trigger.textAfterBody) {
            ++m_nScriptFailures;
            ReportTableDamage(table, TableOutcome::Damaged,
                              QStringLiteral("the text after the body of trigger %1 left out").arg(shownName),
                              QStringLiteral("Trigger of %1: the text after its body left out").arg(label));
        }
        if (m_pSideStatements) {
            m_pSideStatements->append({QStringLiteral("trigger"), label, statement, sqlMode, table, {}, session.charset, session.collation, {}, false});
            return;
        }
        const Written place{position++, tableName, trigger.timing, trigger.event, shownName};
        if (!made.server.isEmpty()) {
            last.append({place, trigger, made.mode, session, table, label, file, made.server, made.lacks, scriptText});
            return;
        }
        written.append(place);
        if (!guarded)
            NoteCollationsMariaDbLacks(database, QStringLiteral("trigger ") + shownName, {QString::fromLatin1(session.collation)});
        ++database->nTriggersSaved;
        NoteSavedDefiner(trigger.hasDefiner ? stmtbytes::Shown(triggerbody::DefinerOf(trigger), session.charset) : QString());
        m_arrSideFileTriggers.append(database);
        WriteSideStatement(scriptText);
        if (table)
            m_arrSideFileHeld.append({table, QStringLiteral("trigger ") + QuoteIdentifier(shownName)});
    };
    auto writeLast = [&] {
        // Where both kinds have triggers here they cannot make, MariaDB's go first: a load into
        // MySQL, the folder's own kind, makes every trigger MySQL can, and a load into MariaDB,
        // which stops at the first of its own, makes none of those after it (the completion says so).
        std::stable_partition(last.begin(), last.end(), [](const Last& l) { return l.server == QLatin1String("MariaDB"); });
        QString stopsMariaDb;  // the first trigger written that MariaDB cannot make
        for (Last& l : last) {
            QString why;
            const auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
            const auto next = std::find_if(written.cbegin(), written.cend(), [&](const Written& w) {
                return w.position > l.place.position && same(w.table, l.place.table) && same(w.timing, l.place.timing)
                    && same(w.event, l.place.event);
            });
            if (l.trigger.order.isEmpty() && next != written.cend()) {
                l.trigger.order = QStringLiteral("PRECEDES");
                l.trigger.orderName = stmtbytes::NameIn(next->name, l.session.charset, &why);
                QByteArray bytes;
                if (why.isEmpty())
                    bytes = stmtbytes::ToBytes(triggerbody::StatementOf(l.trigger), l.session.charset, &why);
                if (why.isEmpty())
                    l.scriptText = scripttext::ObjectScript(bytes, l.mode, l.session, QString(), theApp.m_bSourceMariaDb != 0,
                                                            ScriptCommentReaders(), &why);
            }
            if (!why.isEmpty()) {
                why = QStringLiteral("%1 cannot make it (%2), and written last it cannot precede trigger %3 as it did: %4")
                          .arg(l.server, l.lacks, QuoteIdentifier(next->name), why);
                ++m_nScriptFailures;
                ++database->nTriggersNotSaved;
                ReportTableDamage(l.table, TableOutcome::Damaged, QStringLiteral("trigger %1 left out: %2").arg(l.place.name, why),
                                  QStringLiteral("Trigger of %1 left out: %2 (%3)").arg(l.label, why, l.file));
                if (!l.table)
                    database->listTriggersNotSaved.append({l.place.name, QStringLiteral("left out: ") + why});
                continue;
            }
            ++database->nTriggersSaved;
            m_arrSideFileTriggers.append(database);
            WriteSideStatement(l.scriptText);
            if (l.table)
                m_arrSideFileHeld.append({l.table, QStringLiteral("trigger ") + QuoteIdentifier(l.place.name)});
            QString lacks = QStringLiteral("%1 cannot make it: %2").arg(l.server, l.lacks);
            if (l.server == QLatin1String("MariaDB") && stopsMariaDb.isEmpty())
                stopsMariaDb = l.place.name;
            else if (l.server != QLatin1String("MariaDB") && !stopsMariaDb.isEmpty())
                lacks += QStringLiteral("; a load into MariaDB does not make it either, for it stops before it, at trigger %1")
                             .arg(QuoteIdentifier(stopsMariaDb));
            LogMessage(QStringLiteral("Trigger %1 written last in %2: %3").arg(QuoteIdentifier(l.place.name), QFileInfo(m_strSideFilePath).fileName(), lacks));
            database->listMadeByOneKind.append({QStringLiteral("trigger ") + l.place.name, lacks});
        }
    };
    if (theApp.m_nServerKind == 8) {
        for (const TRGVersion8Info& trigger : database->listTriggers) {
            // The header the program rebuilds, then the body its client sent; a trigger known only
            // as text goes as utf8mb4.
            const bool sent = !trigger.strHead.isEmpty();
            const scripttext::ClientSession session = sent ? scripttext::ClientSession{trigger.charset, trigger.collation}
                                                           : scripttext::ClientSession{"utf8mb4", {}};
            TRGVersion8Info head = trigger;
            head.strStatement = trigger.strHead;
            const sqllex::Mode lexing = trigger.sqlMode.Lexing();
            QString unnamed;
            const QString text = sent ? stmtbytes::NameIn(CreateTriggerText(head), session.charset, &unnamed)
                    + stmtbytes::FromBytes(trigger.bodyBytes, session.charset, &lexing)
                                      : stmtbytes::NameIn(CreateTriggerText(trigger), session.charset, &unnamed);
            writeTrigger(text, trigger.strName, QStringLiteral("mysql.ibd"), trigger.sqlMode,
                         !trigger.strUnwritable.isEmpty() ? trigger.strUnwritable
                                                          : unnamed.isEmpty() ? unnamed : QStringLiteral("header ") + unnamed,
                         session);
        }
        writeLast();
        m_strScriptText.clear();
        return true;
    }
    for (const QString& path : database->arrTriggerFiles) {
        theApp.m_strSaveTrigger = ObjectNameOfFile(path);
        QByteArray bytes;
        const QString unreadable = platform::WhyUnreadable(path);
        if (!unreadable.isEmpty() || !ReadDefinitionFile(path, &bytes)) {
            // How many triggers it held is not known: it stands for one, named on its table as
            // the folder's reading named it.
            const QString table = DecodeMySqlFileName(theApp.m_strSaveTrigger);
            TableInformation* own = TableStored(database, theApp.m_strSaveTrigger);
            ++m_nScriptFailures;
            ++database->nTriggersNotSaved;
            if (!unreadable.isEmpty())
                ReportTableDamage(own, TableOutcome::Damaged, TriggerFileUnreadable(path, unreadable));
            else
                ReportTableDamage(own, TableOutcome::Damaged, QStringLiteral("its triggers left out: their file could not be read"),
                                  QStringLiteral("Triggers of %1 left out: their file could not be read (%2)").arg(table, path));
            if (!own)
                database->listTriggersNotSaved.append(
                    {table, QStringLiteral("left out: the triggers of this table, whose file could not be read")});
            continue;
        }
        // A trigger's body is parsed under the SQL mode it was created with, which a MySQL 5.x
        // server numbers as MariaDB does but for one unused bit.
        const sqllex::ModeServer numbering = theApp.m_bSourceMariaDb ? sqllex::ModeServer::MariaDb : sqllex::ModeServer::MySql5;
        const QString unread = definitionfile::TriggerFileUnread(bytes, path);
        for (const scripttext::FileTrigger& trigger : scripttext::ParseTriggerFile(bytes, numbering))
            writeTrigger(trigger.text, DecodeMySqlFileName(theApp.m_strSaveTrigger), path, trigger.sqlMode, trigger.unwritable,
                         trigger.session, unread);
    }
    writeLast();
    m_strScriptText.clear();
    return true;
}

bool MySqlRepair::WriteForeignKeyScript(MySqlInfo* database)
{
    OpenSideFile(QStringLiteral("_foreignkey"));
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, platform::LPARAM(database->listTables.size()));
    // A MySQL folder's script is for MariaDB too: a foreign key of a table MariaDB cannot make, or
    // to one, goes after the others, so that the mariadb client, which stops at the first of them,
    // has added every other. Those of such a table come first: MariaDB refuses them, where it adds
    // one to a table it lacks (the file turns FOREIGN_KEY_CHECKS off).
    struct Last {
        QString name, sql, lacks;
        QList<TableInformation*> holder;
        bool references;
    };
    QList<Last> last;
    const auto lacking = [this](const QString& databaseName, const QString& storedTable) -> const TableInformation* {
        for (MySqlInfo* selected : std::as_const(m_listSelected)) {
            if (selected->strName != databaseName)
                continue;
            const TableInformation* table = TableStored(selected, storedTable);
            if (!table)
                table = TableNamed(selected, DecodeMySqlFileName(storedTable));
            return table && !WhyMariaDbCannotMakeTable(table).isEmpty() ? table : nullptr;
        }
        return nullptr;
    };
    for (const FKeyTempInformation& key : m_arrForeignKeys) {
        if (key.strDatabaseName != database->strName)
            continue;
        const QString refDatabase = key.strRefDatabaseName.isEmpty() ? key.strDatabaseName : key.strRefDatabaseName;
        // The databases' own names; the save into a server writes them as it wrote the databases.
        // A script writes each database and table under the name it writes them by.
        const bool script = !m_pSideStatements;
        const QString ownName = script ? ScriptSqlDatabaseName(key.strDatabaseName) : DecodeMySqlFileName(key.strDatabaseName);
        const QString refName = script ? ScriptSqlDatabaseName(refDatabase) : DecodeMySqlFileName(refDatabase);
        const QString tableName = script ? ScriptSqlTableNameOf(key.strDatabaseName, key.strTableName) : DecodeMySqlFileName(key.strTableName);
        const QString refTableName
            = script ? ScriptSqlTableNameOf(refDatabase, key.strRefTableName) : DecodeMySqlFileName(key.strRefTableName);
        m_strForeignKeyText = QStringLiteral("ALTER TABLE ") + QuoteIdentifier(ownName)
            + QLatin1Char('.') + QuoteIdentifier(tableName) + QStringLiteral(" ADD CONSTRAINT ")
            + QuoteIdentifier(DecodeMySqlFileName(key.strConstraintName)) + QStringLiteral(" FOREIGN KEY (")
            + ColumnListText(key.arrColumns) + QStringLiteral(") REFERENCES ")
            + QuoteIdentifier(refName) + QLatin1Char('.')
            + QuoteIdentifier(refTableName) + QStringLiteral(" (")
            + ColumnListText(key.arrRefColumns) + QLatin1Char(')') + ClauseText(key.strOnDelete, "DELETE")
            + ClauseText(key.strOnUpdate, "UPDATE");
        QList<TableInformation*> holder;
        if (TableInformation* table = TableStored(database, key.strTableName))
            holder.append(table);
        else if (TableInformation* named = TableNamed(database, DecodeMySqlFileName(key.strTableName)))
            holder.append(named);
        const QString name = DecodeMySqlFileName(key.strConstraintName);
        if (script && lacking(key.strDatabaseName, key.strTableName))
            last.append({name, m_strForeignKeyText,
                         QStringLiteral("MariaDB cannot make it: its table %1 is one MariaDB cannot make").arg(QuoteIdentifier(tableName)),
                         holder, false});
        else if (script && lacking(refDatabase, key.strRefTableName))
            last.append({name, m_strForeignKeyText,
                         QStringLiteral("MariaDB cannot make what it references, table %1.%2 (a load that reaches it adds it there all "
                                        "the same, and it then refuses every new row of %3 whose %4 holds no NULL)")
                             .arg(QuoteIdentifier(refName), QuoteIdentifier(refTableName), QuoteIdentifier(tableName),
                                  ColumnListText(key.arrColumns)),
                         holder, true});
        else
            EmitSideStatement(QStringLiteral("foreign key"), name, m_strForeignKeyText, QStringLiteral(";\n"), holder);
        m_strForeignKeyText.clear();
    }
    std::stable_partition(last.begin(), last.end(), [](const Last& l) { return !l.references; });
    for (const Last& l : std::as_const(last)) {
        EmitSideStatement(QStringLiteral("foreign key"), l.name, l.sql, QStringLiteral(";\n"), l.holder);
        LogMessage(QStringLiteral("Foreign key %1 written last in %2: %3").arg(QuoteIdentifier(l.name), QFileInfo(m_strSideFilePath).fileName(), l.lacks));
        database->listMadeByOneKind.append({QStringLiteral("foreign key ") + l.name, l.lacks});
    }
    m_fileText.Close();
    return true;
}
