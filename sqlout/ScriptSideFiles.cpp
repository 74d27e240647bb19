// The side files of a database's SQL script save: its views, its triggers and its foreign keys,
// each statement whole and every name quoted. A side file gets its opening lines only with its
// first statement, so that a file without statements stays empty and is deleted afterwards.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"
#include "platform/Paths.h"
#include "sqlout/ScriptText.h"
#include "sqlout/TriggerBody.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Definition files are small; anything larger is not one.
constexpr qint64 kMaxDefinitionFileBytes = 64 * 1024 * 1024;

bool ReadDefinitionFile(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDefinitionFileBytes)
        return false;
    *bytes = file.readAll();
    return true;
}

// The object's name: the file's name up to its first ".", in file-name form.
QString ObjectNameOfFile(const QString& path)
{
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

QString StatementDelimiter(const QString& body)
{
    for (const char* candidate : {"$$", ";;", "//", "$$$$", "%%"})
        if (!body.contains(QLatin1String(candidate)))
            return QLatin1String(candidate);
    return {};
}

const char* const kAlgorithms[] = {"UNDEFINED", "TEMPTABLE", "MERGE"};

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

QString ColumnListText(const QStringList& columns)
{
    QStringList out;
    for (const QString& name : columns)
        out.append(QuoteIdentifier(name));
    return out.join(QStringLiteral(", "));
}

} // namespace

bool MySqlRepair::OpenSideFile(const QString& suffix)
{
    if (m_pSideStatements)
        return true;
    CloseScriptFile();
    const QString folder = ScriptFolderPath();
    if (folder.isEmpty())
        return false;
    return OpenScriptFile(folder + QLatin1Char('/') + scripttext::SqlFileName(MySqlNameForFile(m_strCurrentDatabase) + suffix));
}

void MySqlRepair::EmitSideStatement(const QString& kind, const QString& label, const QString& sql, const QString& end)
{
    if (m_pSideStatements)
        m_pSideStatements->append({kind, label, sql, -1});
    else
        WriteSideStatement(QLatin1Char('\n') + sql + end);
}

void MySqlRepair::WriteViewScript(MySqlInfo* database)
{
    if (!OpenSideFile(QStringLiteral("_views")))
        return;
    theApp.m_strSaveTrigger.clear();
    theApp.m_strSaveTable.clear();
    theApp.m_strSaveView.clear();
    if (theApp.m_nServerKind == 8) {
        theApp.m_strSaveDatabase = database->strName;
        // A view that uses another view must follow it in the file.
        QStringList viewNames;
        QStringList viewBodies;
        for (const ViewVersion8Info& view : database->listViews) {
            viewNames.append(DecodeMySqlFileName(view.strName));
            viewBodies.append(view.strDefinition);
        }
        static const QRegularExpression account(QStringLiteral("^`([^`]|``)*`@`([^`]|``)*`$"));
        for (const qsizetype i : scripttext::ViewCreationOrder(viewNames, viewBodies)) {
            const ViewVersion8Info& view = database->listViews[i];
            if (!scripttext::IsSafeSqlPiece(view.strDefinition, false)) {
                ++m_nScriptFailures;
                LogMessage(QStringLiteral("View %1 left out: its text is not a single query").arg(viewNames[i]));
                continue;
            }
            const QString algorithm = view.strAlgorithm == QLatin1String("TEMPTABLE") || view.strAlgorithm == QLatin1String("MERGE")
                ? view.strAlgorithm : QStringLiteral("UNDEFINED");
            const QString definer = account.match(view.strDefiner).hasMatch() ? view.strDefiner : QStringLiteral("CURRENT_USER");
            QString statement = QStringLiteral("CREATE ALGORITHM=") + algorithm + QStringLiteral(" DEFINER=") + definer
                + QStringLiteral(" SQL SECURITY ")
                + (view.strSecurity == QLatin1String("INVOKER") ? QStringLiteral("INVOKER") : QStringLiteral("DEFINER"))
                + QStringLiteral(" VIEW ") + QuoteIdentifier(viewNames[i]) + QStringLiteral(" AS ") + view.strDefinition;
            if (view.strCheckOption == QLatin1String("LOCAL") || view.strCheckOption == QLatin1String("CASCADED"))
                statement += QStringLiteral(" WITH ") + view.strCheckOption + QStringLiteral(" CHECK OPTION");
            EmitSideStatement(QStringLiteral("view"), viewNames[i], statement);
        }
        m_strScriptText.clear();
        return;
    }
    // Read every view first: a view that uses another view must follow it in the file.
    QStringList names;
    QStringList bodies;
    QStringList stored;
    QList<scripttext::ViewFile> views;
    for (const QString& path : database->arrViewFiles) {
        QByteArray bytes;
        if (!ReadDefinitionFile(path, &bytes))
            continue;
        const scripttext::ViewFile view = scripttext::ParseViewFile(bytes);
        if (!view.ok)
            continue;
        stored.append(ObjectNameOfFile(path));
        names.append(DecodeMySqlFileName(stored.last()));
        bodies.append(view.body);
        views.append(view);
    }
    for (const qsizetype i : scripttext::ViewCreationOrder(names, bodies)) {
        const scripttext::ViewFile& view = views[i];
        const QString& name = names[i];
        theApp.m_strSaveView = stored[i];
        if (!scripttext::IsSafeSqlPiece(view.body, false)) {
            ++m_nScriptFailures;
            LogMessage(QStringLiteral("View %1 left out: its text is not a single query").arg(name));
            continue;
        }
        const int algorithm = view.algorithm >= 0 && view.algorithm <= 2 ? view.algorithm : 0;
        m_strScriptText = QStringLiteral("CREATE ALGORITHM=") + QLatin1String(kAlgorithms[algorithm])
            + QStringLiteral(" DEFINER=") + QuoteIdentifier(view.definerUser) + QLatin1Char('@')
            + QuoteIdentifier(view.definerHost) + QStringLiteral(" SQL SECURITY ")
            + (view.suid == 0 ? QStringLiteral("INVOKER") : QStringLiteral("DEFINER")) + QStringLiteral(" VIEW ")
            + QuoteIdentifier(name) + QStringLiteral(" AS ") + view.body;
        if (!view.bodyHasCheckOption && view.checkOption == 1)
            m_strScriptText += QStringLiteral(" WITH LOCAL CHECK OPTION");
        else if (!view.bodyHasCheckOption && view.checkOption == 2)
            m_strScriptText += QStringLiteral(" WITH CASCADED CHECK OPTION");
        EmitSideStatement(QStringLiteral("view"), name, m_strScriptText);
    }
    m_strScriptText.clear();
}

bool MySqlRepair::WriteTriggerScript(MySqlInfo* database)
{
    if (!OpenSideFile(QStringLiteral("_trigger")))
        return true;
    theApp.m_strSaveTrigger.clear();
    theApp.m_strSaveTable.clear();
    theApp.m_strSaveView.clear();
    auto writeTrigger = [&](const QString& text, const QString& label, qint64 sqlMode) {
        const bool noBackslashEscapes = sqlMode >= 0 && (sqlMode & scripttext::kSqlModeNoBackslashEscapes);
        // The server would run text after the trigger's body as statements of their own.
        const qsizetype length = triggerbody::StatementLength(text, !noBackslashEscapes);
        const QString statement = text.left(std::max<qsizetype>(length, 0));
        const QString delimiter = StatementDelimiter(statement);
        // Under NO_BACKSLASH_ESCAPES the client splits the text without escapes: it must be one
        // statement read either way.
        const bool safe = length > 0 && scripttext::IsSafeSqlPiece(statement, true)
            && (!noBackslashEscapes || scripttext::IsSafeSqlPiece(statement, true, false));
        if (delimiter.isEmpty() || !safe) {
            ++m_nScriptFailures;
            LogMessage(QStringLiteral("Trigger of %1 left out: its text is not a single statement").arg(label));
            return;
        }
        if (!QStringView(text).mid(length).trimmed().isEmpty()) {
            ++m_nScriptFailures;
            LogMessage(QStringLiteral("Trigger of %1: the text after its body left out").arg(label));
        }
        if (m_pSideStatements) {
            m_pSideStatements->append({QStringLiteral("trigger"), label, statement, sqlMode});
            return;
        }
        m_strScriptText = QStringLiteral("\nDELIMITER ") + delimiter + QLatin1Char('\n') + statement + QLatin1Char(' ')
            + delimiter + QStringLiteral("\ndelimiter ;");
        if (sqlMode >= 0)
            m_strScriptText = QStringLiteral("\nSET SESSION SQL_MODE=%1;").arg(sqlMode) + m_strScriptText
                + QStringLiteral("\nSET SESSION SQL_MODE='NO_AUTO_VALUE_ON_ZERO';");
        WriteSideStatement(m_strScriptText);
    };
    if (theApp.m_nServerKind == 8) {
        for (const TRGVersion8Info& trigger : database->listTriggers)
            writeTrigger(CreateTriggerText(trigger), trigger.strName, -1);
        m_strScriptText.clear();
        return true;
    }
    for (const QString& path : database->arrTriggerFiles) {
        theApp.m_strSaveTrigger = ObjectNameOfFile(path);
        QByteArray bytes;
        if (!ReadDefinitionFile(path, &bytes))
            continue;
        const QStringList statements = scripttext::ParseTriggerFile(bytes);
        // A trigger's body is parsed under the SQL mode it was created with; the numbers are
        // MariaDB's, so only a MariaDB folder's triggers get theirs back.
        const QList<qint64> modes = theApp.m_bSourceMariaDb ? scripttext::ParseTriggerSqlModes(bytes) : QList<qint64>();
        for (qsizetype i = 0; i < statements.size(); ++i)
            writeTrigger(statements[i], DecodeMySqlFileName(theApp.m_strSaveTrigger), modes.value(i, -1));
    }
    m_strScriptText.clear();
    return true;
}

bool MySqlRepair::WriteForeignKeyScript(MySqlInfo* database)
{
    if (!OpenSideFile(QStringLiteral("_foreignkey")))
        return true;
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, platform::LPARAM(database->listTables.size()));
    for (const FKeyTempInformation& key : m_arrForeignKeys) {
        if (key.strDatabaseName != database->strName)
            continue;
        const QString refDatabase = key.strRefDatabaseName.isEmpty() ? key.strDatabaseName : key.strRefDatabaseName;
        // The live save addresses the database by the name it was created under.
        const QString ownName = m_strTargetDatabase.isEmpty() ? DecodeMySqlFileName(key.strDatabaseName) : m_strTargetDatabase;
        const QString refName = refDatabase == key.strDatabaseName ? ownName : DecodeMySqlFileName(refDatabase);
        m_strForeignKeyText = QStringLiteral("ALTER TABLE ") + QuoteIdentifier(ownName)
            + QLatin1Char('.') + QuoteIdentifier(DecodeMySqlFileName(key.strTableName)) + QStringLiteral(" ADD CONSTRAINT ")
            + QuoteIdentifier(DecodeMySqlFileName(key.strConstraintName)) + QStringLiteral(" FOREIGN KEY (")
            + ColumnListText(key.arrColumns) + QStringLiteral(") REFERENCES ")
            + QuoteIdentifier(refName) + QLatin1Char('.')
            + QuoteIdentifier(DecodeMySqlFileName(key.strRefTableName)) + QStringLiteral(" (")
            + ColumnListText(key.arrRefColumns) + QLatin1Char(')') + ClauseText(key.strOnDelete, "DELETE")
            + ClauseText(key.strOnUpdate, "UPDATE");
        EmitSideStatement(QStringLiteral("foreign key"), DecodeMySqlFileName(key.strConstraintName), m_strForeignKeyText,
                          QStringLiteral(";\n"));
        m_strForeignKeyText.clear();
    }
    m_fileText.Close();
    return true;
}
