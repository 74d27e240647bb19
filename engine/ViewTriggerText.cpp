// Definition text of a view (its .frm file) and of the triggers of a table (its .TRG file).
//
// Both files are the server's "key=value" text files: one key per line, string values escaped
// so that they hold no line break (\\ \n \0 \z \'), lists of strings written as quoted items
// separated by blanks. The original statement text is stored in the character set of the client
// that sent it, which the file names beside it.

#include "engine/MySqlRepair.h"

#include "core/Messages.h"
#include "engine/DefinitionFile.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "engine/StatementBytes.h"
#include "platform/CodePage.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <functional>

namespace {

// View and trigger files are a few kilobytes; a larger one is damaged, and reading it whole
// would only cost memory.
constexpr qint64 kMaxDefinitionFileSize = 64 * 1024 * 1024;

constexpr int kUtf8Page = 65001;

QByteArray ReadDefinitionFile(MySqlRepair& engine, const QString& path, bool* opened)
{
    *opened = engine.OpenTextFile(path);
    if (!*opened)
        return {};
    const qint64 size = std::min(engine.m_fileText.Size(), kMaxDefinitionFileSize);
    QByteArray bytes = engine.m_fileText.ReadAt(0, size);
    engine.CloseTextFile();
    return bytes;
}

using definitionfile::ListItems;
using definitionfile::TriggerFileUnread;
using definitionfile::ViewFileUnread;
using definitionfile::RawValue;
using definitionfile::Unescaped;

// The name a CREATE TRIGGER statement gives its trigger: the identifier after the word TRIGGER
// (and after IF NOT EXISTS), without its database; empty when the text names none. Quoted text
// before it (a definer such as `x TRIGGER y`@`h`) is stepped over whole.
QString TriggerNameOf(const QString& statement)
{
    QStringList words;  // the statement's first tokens; quoted identifiers unquoted, marked by a leading tab
    const qsizetype n = statement.size();
    for (qsizetype i = 0; i < n && words.size() < 64;) {
        const QChar c = statement[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('`') || c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString text;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (statement[j] == c && j + 1 < n && statement[j + 1] == c) {
                    text += c;
                    ++j;
                } else if (statement[j] == c) {
                    break;
                } else if (c != QLatin1Char('`') && statement[j] == QLatin1Char('\\') && j + 1 < n) {
                    text += statement[++j];
                } else {
                    text += statement[j];
                }
            }
            words << (c == QLatin1Char('\'') ? QStringLiteral("\t'") : QStringLiteral("\t")) + text;
            i = j + 1;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            qsizetype j = i;
            while (j < n && (statement[j].isLetterOrNumber() || statement[j] == QLatin1Char('_') || statement[j] == QLatin1Char('$')))
                ++j;
            words << statement.mid(i, j - i);
            i = j;
        } else {
            words << QString(c);
            ++i;
        }
    }
    qsizetype at = words.indexOf(QStringLiteral("TRIGGER"));
    for (qsizetype k = 0; k < words.size() && at < 0; ++k)
        if (words[k].compare(QLatin1String("trigger"), Qt::CaseInsensitive) == 0)
            at = k;
    if (at < 0)
        return {};
    qsizetype k = at + 1;
    if (k + 2 < words.size() && words[k].compare(QLatin1String("if"), Qt::CaseInsensitive) == 0
        && words[k + 1].compare(QLatin1String("not"), Qt::CaseInsensitive) == 0
        && words[k + 2].compare(QLatin1String("exists"), Qt::CaseInsensitive) == 0)
        k += 3;
    // "db.name": the name is the part after the dot.
    if (k + 2 < words.size() && words[k + 1] == QLatin1String("."))
        k += 2;
    if (k >= words.size() || words[k].startsWith(QLatin1String("\t'")))
        return {};
    const QString& word = words[k];
    if (word.startsWith(QLatin1Char('\t')))
        return word.mid(1);
    return word.size() == 1 && !word[0].isLetterOrNumber() && word[0] != QLatin1Char('_') ? QString() : word;
}

// Text a client sent, read whole in its character set by the server's own tables, as the column
// values are; files written before servers recorded the set hold UTF-8, which is what a set
// nobody names reads as.
QString ClientText(const QByteArray& charsetName, QByteArrayView bytes, bool* invalid = nullptr)
{
    return values::CharsetText(QString::fromLatin1(charsetName), bytes, invalid);
}

// A string holding text as the text of a mode reads it: with backslash escapes where the mode
// takes them, else with its quotes doubled.
QString StringLiteral(const QString& text, bool backslashEscapes)
{
    return backslashEscapes ? QuoteStringToken(text) : QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

bool IsUtf8Charset(QByteArrayView name)
{
    return name.compare("utf8", Qt::CaseInsensitive) == 0 || name.compare("utf8mb3", Qt::CaseInsensitive) == 0
        || name.compare("utf8mb4", Qt::CaseInsensitive) == 0;
}

QString NotValidIn(const QByteArray& charsetName)
{
    return QStringLiteral("holds bytes that are not valid %1").arg(QString::fromLatin1(charsetName.trimmed()));
}


} // namespace

QString ClientStatementText(const QByteArray& bytes, const QByteArray& charsetName, sqllex::Mode mode, QString* why)
{
    why->clear();
    const QByteArray charset = charsetName.trimmed().toLower();
    // The text is read byte by byte, as the server reads it: every byte below 0x80 is a character
    // of its own, but in a set whose later bytes may be one of them a character is taken whole,
    // in a string's value as where the lexer ends the string.
    const QString latin = QString::fromLatin1(bytes);
    const sqllex::Characters characters = sqllex::Characters::Bytes(charset);
    const stmtbytes::CharacterWidths widths = [&](qsizetype at) { return characters.At(latin, at).length; };
    const bool whole = stmtbytes::SplitsOnlyAsCharacters(charset);
    const values::CharsetProperties* clientSet = values::FindCharset(QString::fromLatin1(charset));
    bool invalid = false;
    const auto decode = [&](QByteArrayView piece) { return ClientText(charsetName, piece, &invalid); };
    const auto shown = [&](QByteArrayView piece) { return ClientText(charsetName, piece); };
    // A string as text the server reads as value, in its own form where that reads so.
    const auto written = [&](const QString& text, const QString& asTyped) {
        const QByteArray typed = asTyped.toUtf8();
        const QString typedValue = QString::fromUtf8(stmtbytes::LiteralValue(typed, 0, typed.size(), mode.backslashEscapes));
        return typedValue == text ? asTyped : StringLiteral(text, mode.backslashEscapes);
    };
    QString out;
    qsizetype copied = 0;
    sqllex::Lexer lex(latin, characters, mode);
    sqllex::Token introducer;
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End && t.kind != sqllex::Token::Broken; t = lex.Next()) {
        const sqllex::Token before = introducer;
        introducer = t.kind == sqllex::Token::Word && stmtbytes::IsIntroducer(QStringView(latin).mid(t.start, t.end - t.start)) ? t
                                                                                                                   : sqllex::Token();
        if (t.kind != sqllex::Token::String || (bytes[t.start] != '\'' && bytes[t.start] != '"'))
            continue;
        const bool introduced = before.kind == sqllex::Token::Word;
        const QByteArrayView token = QByteArrayView(bytes).sliced(t.start, t.end - t.start);
        const QByteArray value = stmtbytes::LiteralValue(bytes, t.start, t.end, mode.backslashEscapes, widths);
        // A string of the client's own set reads alike in its text's reading, unless a
        // character's later byte stood for a backslash there (sjis and the like, printed so), or
        // the server's conversion of its text back into the set gives other bytes (sjis's
        // backslash, cp932's second forms): those keep the client's set and their own bytes.
        values::TextDecoding decoding;
        if (!introduced && clientSet && !value.isEmpty())
            values::DecodeText(clientSet, value, &decoding);
        const bool asStored = !introduced && decoding.NeedsStoredBytes();
        if (!introduced && !whole && !asStored)
            continue;
        out += decode(QByteArrayView(bytes).sliced(copied, t.start - copied));
        copied = t.end;
        const QByteArrayView set = QByteArrayView(bytes).sliced(before.start + 1, before.end - before.start - 1);
        if (asStored) {
            if (!out.isEmpty() && !out.back().isSpace() && out.back() != QLatin1Char('(') && out.back() != QLatin1Char(','))
                out += QLatin1Char(' ');
            out += QStringLiteral("_%1 %2").arg(QString::fromLatin1(clientSet->name), HexLiteral(value));
        }
        else if (!introduced)
            out += written(decode(value), shown(token));
        else if (std::all_of(value.begin(), value.end(), [](char c) { return uchar(c) < 0x80; }))
            out += written(QString::fromLatin1(value), QString::fromLatin1(token));
        else if (IsUtf8Charset(set) && QString::fromUtf8(value).toUtf8() == value)
            out += written(QString::fromUtf8(value), QString::fromUtf8(token));
        else
            out += QLatin1Char(' ') + HexLiteral(value);
    }
    out += decode(QByteArrayView(bytes).sliced(copied));
    if (invalid)
        *why = NotValidIn(charsetName);
    return out;
}

bool IsQuotedAccount(const QString& account)
{
    // `user`@`host`, or a role alone (`role`), as MariaDB names a role definer.
    static const QRegularExpression quoted(QStringLiteral("^`([^`]|``)*`(@`([^`]|``)*`)?$"));
    return quoted.match(account).hasMatch();
}

QString CreateViewHead(const ViewVersion8Info& view)
{
    const QString algorithm = view.strAlgorithm == QLatin1String("TEMPTABLE") || view.strAlgorithm == QLatin1String("MERGE")
        ? view.strAlgorithm : QStringLiteral("UNDEFINED");
    const QString definer = IsQuotedAccount(view.strDefiner) ? view.strDefiner : QStringLiteral("CURRENT_USER");
    const QString security = view.strSecurity == QLatin1String("INVOKER") ? view.strSecurity : QStringLiteral("DEFINER");
    return QStringLiteral("CREATE ALGORITHM=") + algorithm + QStringLiteral("\nDEFINER=") + definer + QStringLiteral(" SQL SECURITY ")
        + security + QStringLiteral("\nVIEW ") + QuoteIdentifier(DecodeMySqlFileName(view.strName)) + QStringLiteral(" AS ");
}

QString CreateViewTail(const ViewVersion8Info& view, QStringView query)
{
    static const QRegularExpression checkOptionAtEnd(QStringLiteral("\\bcheck\\s+option$"), QRegularExpression::CaseInsensitiveOption);
    if ((view.strCheckOption == QLatin1String("LOCAL") || view.strCheckOption == QLatin1String("CASCADED"))
        && !checkOptionAtEnd.match(query.toString()).hasMatch())
        return QStringLiteral("\nWITH ") + view.strCheckOption + QStringLiteral(" CHECK OPTION");
    return {};
}

QString CreateViewText(const ViewVersion8Info& view)
{
    return CreateViewHead(view) + view.strDefinition + CreateViewTail(view, view.strDefinition);
}

ViewTextCheck CheckViewText(const QByteArray& file, QString* what)
{
    // The server writes the MD5 of the query's text, unescaped, as 32 hex digits; the file's
    // UTF-8 print of the query is byte for byte the same text unless the query holds strings of
    // another character set, and then it cannot pass.
    const QByteArray md5 = RawValue(file, "md5").trimmed().toLower();
    if (md5.isNull())
        return ViewTextCheck::Unchecked;
    auto passes = [&md5](const QByteArray& text) {
        return !text.isNull() && QCryptographicHash::hash(Unescaped(text), QCryptographicHash::Md5).toHex() == md5;
    };
    if (passes(RawValue(file, "query")))
        return ViewTextCheck::Passes;
    const bool copyPasses = passes(RawValue(file, "view_body_utf8"));
    if (what)
        *what = copyPasses ? QStringLiteral("its query text fails the checksum of its file; the file's other copy of the text "
                                            "passes and is the one read")
                           : QStringLiteral("its query text fails the checksum of its file, and no other copy of the text passes");
    return copyPasses ? ViewTextCheck::ReadFromCopy : ViewTextCheck::Fails;
}

bool ViewOfFile(const QByteArray& file, const QString& storedName, ViewVersion8Info* view, ViewQuery which, QString* why)
{
    *view = ViewVersion8Info();
    view->strName = storedName;
    if (why)
        why->clear();
    // "source" is the query as the user wrote it, in the client's character set; it means what it
    // meant only under the SQL mode and the current database of the moment the view was made,
    // which the file does not keep. The server's own text ("query", and "view_body_utf8" in
    // UTF-8) names every table with its database and reads alike in every mode.
    const QByteArray source = Unescaped(RawValue(file, "source"));
    const QByteArray clientCharset = RawValue(file, "client_cs_name");
    QByteArray serverQuery = Unescaped(RawValue(file, "query"));
    const QByteArray body = Unescaped(RawValue(file, "view_body_utf8"));
    // A file its server could not read kept a view that server never read.
    if (which == ViewQuery::AsTheServerKeepsIt) {
        if (const QString unread = ViewFileUnread(file, storedName); !unread.isEmpty()) {
            if (why)
                *why = unread;
            return false;
        }
    }
    // A statement is built only from text the file's checksum vouches for: a changed byte may
    // still read as a query, one that is not the view's.
    QString damage;
    const ViewTextCheck checked = CheckViewText(file, &damage);
    if (which == ViewQuery::AsTheServerKeepsIt && checked == ViewTextCheck::Fails && !(serverQuery.trimmed().isEmpty() && body.trimmed().isEmpty())) {
        if (why)
            *why = QStringLiteral("its file is damaged: ") + damage;
        return false;
    }
    // The copy that passes is byte for byte the query's text, to be read as the query is.
    if (checked == ViewTextCheck::ReadFromCopy)
        serverQuery = body;
    // In the order asked for: the server's query, its UTF-8 print for the information schema
    // (which drops the character sets of strings), and what the user wrote; or, to show the view,
    // what the user wrote first and the server's UTF-8 print before its query.
    enum Text { Source, Body, Query };
    const std::array<Text, 3> order = which == ViewQuery::AsWritten ? std::array<Text, 3>{Source, Body, Query}
                                                                     : std::array<Text, 3>{Query, Body, Source};
    for (const Text text : order) {
        if (text == Source && !source.trimmed().isEmpty()) {
            view->strDefinition = ClientText(clientCharset, source);
        } else if (text == Body && !body.trimmed().isEmpty()) {
            view->strDefinition = platform::MultiByteToWide(kUtf8Page, body);
        } else if (text == Query && !serverQuery.trimmed().isEmpty()) {
            QString unreadable;
            // The server reads its own print of a query in the default mode.
            view->strDefinition = ClientStatementText(serverQuery, clientCharset, sqllex::Mode(), &unreadable);
            view->charset = stmtbytes::ClientSetName(clientCharset);
            view->collation = RawValue(file, "connection_cl_name").trimmed().toLower();
            const sqllex::Mode serverMode;
            view->strText = stmtbytes::FromBytes(serverQuery, view->charset, &serverMode).trimmed();
            if (!unreadable.isEmpty()) {
                view->strDefinition.clear();
                if (why)
                    *why = QStringLiteral("its text ") + unreadable;
                return false;
            }
        } else {
            continue;
        }
        break;
    }
    view->strDefinition = view->strDefinition.trimmed();
    // MariaDB numbers the algorithms 1 MERGE, 2 TEMPTABLE (and takes 5 and 9, the numbers it holds
    // them by, as they are), whichever server wrote the file; MySQL the other way round. The
    // numbers are read as the server reads them, up to the first byte that is no digit.
    const bool mariaDb = definitionfile::IsMariaDbViewFile(file) || definitionfile::FolderReader() == definitionfile::Reader::MariaDb;
    const qint64 algorithm = definitionfile::Number(file, "algorithm", 0);
    view->strAlgorithm = (mariaDb ? algorithm == 1 || algorithm == 5 : algorithm == 2) ? QStringLiteral("MERGE")
        : (mariaDb ? algorithm == 2 || algorithm == 9 : algorithm == 1)               ? QStringLiteral("TEMPTABLE")
                                                                                      : QStringLiteral("UNDEFINED");
    // The definer as the file names it: an empty user is the anonymous account (''@'localhost'),
    // an empty host a MariaDB role. Files of servers before definers were kept name none, nor does
    // one without a user, whose view the server runs as the account that reads it; the view is then
    // made as the account that makes it (CURRENT_USER), and the save says so. MariaDB escapes the
    // definer as it does the query; MySQL keeps it as it stands.
    const QByteArray userValue = RawValue(file, "definer_user");
    const QByteArray hostValue = RawValue(file, "definer_host");
    const QString user = platform::MultiByteToWide(kUtf8Page, mariaDb ? Unescaped(userValue) : userValue);
    const QString host = platform::MultiByteToWide(kUtf8Page, mariaDb ? Unescaped(hostValue) : hostValue);
    if (userValue.isNull())
        view->strDefiner.clear();
    else if (host.isEmpty() && !user.isEmpty())
        view->strDefiner = QuoteIdentifier(user);
    else
        view->strDefiner = QuoteIdentifier(user) + QLatin1Char('@') + QuoteIdentifier(host);
    view->strSecurity = definitionfile::Number(file, "suid", 2) == 0 ? QStringLiteral("INVOKER") : QStringLiteral("DEFINER");
    const qint64 check = definitionfile::Number(file, "with_check_option", 0);
    view->strCheckOption = check == 1 ? QStringLiteral("LOCAL") : check == 2 ? QStringLiteral("CASCADED") : QString();
    if (view->strDefinition.isEmpty() && why)
        *why = QStringLiteral("its file keeps no text of its query");
    return !view->strDefinition.isEmpty();
}

void MySqlRepair::ReadViewDefinition(const QString& viewFilePath)
{
    m_strDefinitionText.clear();
    bool opened = false;
    const QByteArray file = ReadDefinitionFile(*this, viewFilePath, &opened);
    ViewVersion8Info view;
    if (!opened || !ViewOfFile(file, viewFilePath.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0), &view, ViewQuery::AsWritten))
        return;
    // The text as it was typed is not what the checksum covers: a damaged file is said above it,
    // as is one its server could not read.
    QString damage = ViewFileUnread(file, view.strName);
    if (!damage.isEmpty())
        m_strDefinitionText = QStringLiteral("-- Damaged: ") + damage + QLatin1Char('\n');
    else if (const ViewTextCheck check = CheckViewText(file, &damage); check == ViewTextCheck::ReadFromCopy || check == ViewTextCheck::Fails)
        m_strDefinitionText = QStringLiteral("-- Damaged: ") + damage + QLatin1Char('\n');
    m_strDefinitionText += CreateViewText(view);
}

void MySqlRepair::CheckViewFiles(MySqlInfo* database)
{
    database->mapViewDamage.clear();
    for (const QString& path : std::as_const(database->arrViewFiles)) {
        bool opened = false;
        const QByteArray file = ReadDefinitionFile(*this, path, &opened);
        QString what = opened ? ViewFileUnread(file, path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0)) : QString();
        const ViewTextCheck check = !what.isEmpty() ? ViewTextCheck::Fails : opened ? CheckViewText(file, &what) : ViewTextCheck::Unchecked;
        if (check != ViewTextCheck::ReadFromCopy && check != ViewTextCheck::Fails)
            continue;
        database->mapViewDamage.insert(path, {check, what});
        LogMessage(QStringLiteral("View %1 of database %2: %3 (%4).")
                       .arg(MySqlNameForLog(path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0)),
                            MySqlNameForLog(database->strName), what, path));
    }
}

QList<TRGVersion8Info> MySqlRepair::ReadTriggerFileEntries(const QString& triggerFilePath, QString* unread)
{
    QList<TRGVersion8Info> entries;
    if (unread)
        unread->clear();
    bool opened = false;
    const QByteArray file = ReadDefinitionFile(*this, triggerFilePath, &opened);
    if (!opened)
        return entries;
    const QList<QByteArray> statements = ListItems(RawValue(file, "triggers"));
    const QList<QByteArray> charsets = ListItems(RawValue(file, "client_cs_names"));
    // Each trigger of a file its server could not read shows why above its text.
    const QString why = TriggerFileUnread(file, triggerFilePath);
    if (unread)
        *unread = why;
    const QString tableName = triggerFilePath.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    for (qsizetype i = 0; i < statements.size(); ++i) {
        TRGVersion8Info trigger;
        trigger.strStatement = ClientText(charsets.value(i), statements[i]);
        trigger.strName = TriggerNameOf(trigger.strStatement);
        if (trigger.strName.isEmpty())
            trigger.strName = DecodeMySqlFileName(tableName);
        if (!why.isEmpty())
            trigger.strStatement = QStringLiteral("-- Damaged: ") + why + QLatin1Char('\n') + trigger.strStatement;
        entries.append(trigger);
    }
    return entries;
}

void MySqlRepair::ReadTriggerDefinition(const QString& triggerFilePath)
{
    m_strDefinitionText.clear();
    bool opened = false;
    const QByteArray file = ReadDefinitionFile(*this, triggerFilePath, &opened);
    if (opened) {
        const QList<QByteArray> statements = ListItems(RawValue(file, "triggers"));
        const QList<QByteArray> charsets = ListItems(RawValue(file, "client_cs_names"));
        if (const QString unread = TriggerFileUnread(file, triggerFilePath); !unread.isEmpty())
            m_strDefinitionText = QStringLiteral("-- Damaged: ") + unread + QLatin1Char('\n');
        // Every trigger of the table, each between its delimiter lines.
        for (qsizetype i = 0; i < statements.size(); ++i) {
            if (i > 0)
                m_strDefinitionText += QLatin1Char('\n');
            m_strDefinitionText += QStringLiteral("DELIMITER $$ \n");
            m_strDefinitionText += ClientText(charsets.value(i), statements[i]);
            m_strDefinitionText += QStringLiteral(";");
            m_strDefinitionText += QStringLiteral(" $$\n");
            m_strDefinitionText += QStringLiteral("DELIMITER ;");
        }
    }
    // Shown even when empty, so the pane never keeps the previous object's text.
    platform::SendMessage(m_hWndMain, WM_RECOVERY_SHOW_TEXT, 0, 0);
}
