// The side files of a database's SQL script save: its views, its triggers and its foreign keys,
// each statement whole and every name quoted. A side file gets its opening lines only with its
// first statement, so that a file without statements stays empty and is deleted afterwards.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "platform/DataFile.h"
#include "platform/Paths.h"
#include "sqlout/ScriptText.h"
#include "sqlout/DatabaseQualifiers.h"
#include "sqlout/ServerText.h"
#include "sqlout/TriggerBody.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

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

QString ColumnListText(const QStringList& columns) { return QuoteIdentifierList(columns); }

} // namespace

QString MySqlRepair::ScriptSqlQualifiers(const MySqlInfo* database, const QString& text, sqllex::Mode mode, QString* why)
{
    const QString own = DecodeMySqlFileName(database->strName);
    const QString written = m_pSideStatements ? own : ScriptSqlDatabaseName(database->strName);
    if (written == own)
        return text;
    // Only its own name: the names of its twins are its own too, and which one another database's
    // text meant is not known.
    qualifiers::SavedDatabases saved;
    saved.databases = {{own, written}};
    saved.othersStay = true;
    const qualifiers::Rewritten rewritten = qualifiers::AsWritten(text, saved, mode);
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
                                    const QList<TableInformation*>& tables, const QString& scriptText)
{
    if (m_pSideStatements) {
        const bool key = kind == QLatin1String("foreign key");
        m_pSideStatements->append({kind, label, sql, {}, key ? tables.value(0) : nullptr, key ? QList<TableInformation*>() : tables});
        return;
    }
    WriteSideStatement(scriptText.isEmpty() ? QLatin1Char('\n') + sql + end : scriptText);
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
    const QList<SideFileEntry> held = std::move(m_arrSideFileHeld);
    m_arrSideFileHeld.clear();
    if (written || held.isEmpty())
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
}

QString MySqlRepair::WhyViewCannotRead(const MySqlInfo* database, const QString& from, const QString& name,
                                       const QSet<QString>& viewsLeftOut) const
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
    for (const auto& table : source->listTables)
        if (named(table->strName))
            // A table of a database the save reaches later is not made yet: only the view's own
            // database has had its tables made.
            return source != database || table->bCreated ? QString() : QStringLiteral("it reads %1, a table this save could not create").arg(what);
    if (std::any_of(source->arrUntickedTables.cbegin(), source->arrUntickedTables.cend(), named))
        return QStringLiteral("it reads %1, a table not ticked for this save").arg(what);
    for (const UnreadTable& unread : source->listUnreadTables)
        if (named(unread.strName))
            return QStringLiteral("it reads %1, a table whose definition could not be read").arg(what);
    if (source == database && viewsLeftOut.contains(name.toCaseFolded()))
        return QStringLiteral("it reads %1, a view left out").arg(what);
    return {};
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
    QList<ViewVersion8Info> views;
    QStringList files;
    if (theApp.m_nServerKind == 8) {
        theApp.m_strSaveDatabase = database->strName;
        for (const ViewVersion8Info& view : std::as_const(database->listViews)) {
            if (!view.strUnwritable.isEmpty()) {
                LeaveViewOut(database, DecodeMySqlFileName(view.strName), QStringLiteral("its text ") + view.strUnwritable,
                             QStringLiteral("mysql.ibd"));
                continue;
            }
            views.append(view);
            files.append(QStringLiteral("mysql.ibd"));
        }
    } else {
        for (const QString& path : database->arrViewFiles) {
            QByteArray bytes;
            ViewVersion8Info view;
            QString why;
            if (!ReadDefinitionFile(path, &bytes))
                LeaveViewOut(database, DecodeMySqlFileName(ObjectNameOfFile(path)), QStringLiteral("its file could not be read"), path);
            else if (!ViewOfFile(bytes, ObjectNameOfFile(path), &view, ViewQuery::AsTheServerKeepsIt, &why))
                LeaveViewOut(database, DecodeMySqlFileName(ObjectNameOfFile(path)), why, path);
            else {
                views.append(view);
                files.append(path);
                if (CheckViewText(bytes, &why) == ViewTextCheck::ReadFromCopy)
                    LogMessage(QStringLiteral("View %1: %2 (%3)").arg(DecodeMySqlFileName(ObjectNameOfFile(path)), why, path));
            }
        }
    }
    // A view that uses another view must follow it in the file.
    QStringList names;
    QStringList bodies;
    QStringList refusals;  // why a view cannot name its database as the script writes it
    QStringList serverTexts;  // as the server keeps them, naming the databases as the folder does
    for (const ViewVersion8Info& view : std::as_const(views)) {
        names.append(DecodeMySqlFileName(view.strName));
        serverTexts.append(view.strDefinition);
        QString refused;
        const QString body = ScriptSqlQualifiers(database, view.strDefinition, {}, &refused);
        bodies.append(refused.isEmpty() ? body : view.strDefinition);
        refusals.append(refused);
    }
    // A MariaDB folder's views go to a MariaDB server, where each can be made so that the
    // server's refusal of one is shown and the client goes on with the others.
    const bool guarded = !m_pSideStatements && theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb;
    QSet<QString> leftOut;
    for (const qsizetype i : scripttext::ViewCreationOrder(names, bodies)) {
        theApp.m_strSaveView = views[i].strName;
        QString why;
        views[i].strDefinition = sqllex::WritableExpression(bodies[i], &why);
        if (!why.isEmpty())
            why = QStringLiteral("its text ") + why;
        else
            why = refusals[i];
        // The server's text names every table with its database: one the save does not make
        // would only have the server refuse the view.
        for (const scripttext::QualifiedName& read : scripttext::TablesRead(serverTexts[i]))
            if (why.isEmpty())
                why = WhyViewCannotRead(database, read.database, read.name, leftOut);
        const QString statement = why.isEmpty() ? CreateViewText(views[i]) : QString();
        const QString scriptText = guarded && why.isEmpty() ? scripttext::GuardedStatement(statement, QStringLiteral("view ") + names[i]) : QString();
        if (guarded && why.isEmpty() && scriptText.isEmpty())
            why = QStringLiteral("its text holds every statement delimiter");
        if (!why.isEmpty()) {
            LeaveViewOut(database, names[i], why, files[i]);
            leftOut.insert(names[i].toCaseFolded());
            continue;
        }
        QList<TableInformation*> reads;
        const QSet<QString> used = scripttext::NamesUsed(bodies[i]);
        for (const auto& table : database->listTables)
            if (used.contains(DecodeMySqlFileName(table->strName).toCaseFolded()))
                reads.append(table.get());
        if (!m_pSideStatements)
            ++database->nViewsSaved;
        EmitSideStatement(QStringLiteral("view"), names[i], statement, QStringLiteral(";"), reads, scriptText);
    }
    m_strScriptText.clear();
}

bool MySqlRepair::WriteTriggerScript(MySqlInfo* database)
{
    OpenSideFile(QStringLiteral("_trigger"));
    theApp.m_strSaveTrigger.clear();
    theApp.m_strSaveTable.clear();
    theApp.m_strSaveView.clear();
    const bool guarded = !m_pSideStatements && theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb;
    // label names the trigger in the log: its table's file for a trigger file, else its own name.
    // unwritable: why the text cannot be what its server keeps (ClientStatementText), or empty.
    auto writeTrigger = [&](const QString& text, const QString& label, const QString& file, const sqllex::SqlMode& sqlMode,
                            const QString& unwritable) {
        triggerbody::Trigger trigger;
        QString refused;
        const QString rewritten = ScriptSqlQualifiers(database, text, sqlMode.Lexing(), &refused);
        QString why = triggerbody::Read(refused.isEmpty() ? rewritten : text, sqlMode.Lexing(), &trigger);
        if (!refused.isEmpty())
            why = refused;
        if (!unwritable.isEmpty())
            why = QStringLiteral("its text ") + unwritable;
        // The header names the table whenever it could be read; a trigger file is named after it,
        // which tells apart two tables of one name (one file named raw, one coded).
        const QString tableName = trigger.table.isEmpty() ? label : trigger.table;
        const QString shownName = trigger.name.isEmpty() ? label : trigger.name;
        TableInformation* table = TableNamed(database, tableName);
        TableInformation* own = TableStored(database, theApp.m_strSaveTrigger);
        if (own && (!table || DecodeMySqlFileName(own->strName).compare(DecodeMySqlFileName(table->strName), Qt::CaseInsensitive) == 0))
            table = own;
        // A trigger goes with its table: one left unticked, or whose definition could not be read
        // (the result names it), takes its triggers out of the save.
        auto named = [&](const QString& name) { return DecodeMySqlFileName(name).compare(tableName, Qt::CaseInsensitive) == 0; };
        const bool unticked = std::any_of(database->arrUntickedTables.cbegin(), database->arrUntickedTables.cend(), named);
        const bool unread = std::any_of(database->listUnreadTables.cbegin(), database->listUnreadTables.cend(),
                                        [&](const UnreadTable& u) { return named(u.strName); });
        if (!table && (unticked || unread)) {
            LogMessage(QStringLiteral("Trigger %1 not saved: its table %2 %3")
                           .arg(QuoteIdentifier(shownName), QuoteIdentifier(tableName),
                                unticked ? QStringLiteral("is not ticked for this save") : QStringLiteral("could not be read")));
            return;
        }
        if (table && !m_pSideStatements && why.isEmpty()) {
            const QString written = ScriptSqlTableName(database->strName, table);
            if (written != DecodeMySqlFileName(table->strName))
                trigger.table = written;
        }
        const QString statement = triggerbody::StatementOf(trigger);
        const QString unknownMode = sqlMode.UnknownName();
        if (why.isEmpty() && !unknownMode.isEmpty())
            why = QStringLiteral("its SQL mode names %1, which no server knows").arg(unknownMode);
        // A MariaDB folder's triggers, as its views, are made so that a refusal of one is shown and
        // the client goes on.
        const QString scriptText = !why.isEmpty() ? QString()
            : guarded                             ? scripttext::GuardedTriggerText(statement, sqlMode, QStringLiteral("trigger ") + shownName)
                                                  : scripttext::TriggerScriptText(statement, sqlMode);
        if (why.isEmpty() && scriptText.isEmpty())
            why = QStringLiteral("its text holds every statement delimiter");
        if (why.isEmpty() && table && !table->bCreated)
            why = QStringLiteral("its table could not be created");
        if (!why.isEmpty()) {
            ++m_nScriptFailures;
            ++database->nTriggersNotSaved;
            ReportTableDamage(table, TableOutcome::Damaged,
                              QStringLiteral("trigger %1 left out: %2").arg(shownName, why),
                              QStringLiteral("Trigger of %1 left out: %2 (%3)").arg(label, why, file));
            return;
        }
        if (trigger.textAfterBody) {
            ++m_nScriptFailures;
            ReportTableDamage(table, TableOutcome::Damaged,
                              QStringLiteral("the text after the body of trigger %1 left out").arg(trigger.name),
                              QStringLiteral("Trigger of %1: the text after its body left out").arg(label));
        }
        if (m_pSideStatements) {
            m_pSideStatements->append({QStringLiteral("trigger"), label, statement, sqlMode, table});
            return;
        }
        ++database->nTriggersSaved;
        m_strScriptText = scriptText;
        WriteSideStatement(m_strScriptText);
        if (table)
            m_arrSideFileHeld.append({table, QStringLiteral("trigger ") + QuoteIdentifier(shownName)});
    };
    if (theApp.m_nServerKind == 8) {
        for (const TRGVersion8Info& trigger : database->listTriggers)
            writeTrigger(CreateTriggerText(trigger), trigger.strName, QStringLiteral("mysql.ibd"), trigger.sqlMode, trigger.strUnwritable);
        m_strScriptText.clear();
        return true;
    }
    for (const QString& path : database->arrTriggerFiles) {
        theApp.m_strSaveTrigger = ObjectNameOfFile(path);
        QByteArray bytes;
        if (!ReadDefinitionFile(path, &bytes))
            continue;
        // A trigger's body is parsed under the SQL mode it was created with; the numbers are
        // MariaDB's, so only a MariaDB folder's triggers get theirs back.
        for (const scripttext::FileTrigger& trigger : scripttext::ParseTriggerFile(bytes, theApp.m_bSourceMariaDb))
            writeTrigger(trigger.statement, DecodeMySqlFileName(theApp.m_strSaveTrigger), path, trigger.sqlMode, trigger.unwritable);
    }
    m_strScriptText.clear();
    return true;
}

bool MySqlRepair::WriteForeignKeyScript(MySqlInfo* database)
{
    OpenSideFile(QStringLiteral("_foreignkey"));
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, platform::LPARAM(database->listTables.size()));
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
        EmitSideStatement(QStringLiteral("foreign key"), DecodeMySqlFileName(key.strConstraintName), m_strForeignKeyText,
                          QStringLiteral(";\n"), holder);
        m_strForeignKeyText.clear();
    }
    m_fileText.Close();
    return true;
}
