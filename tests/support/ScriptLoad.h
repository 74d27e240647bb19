#pragma once
// Loads the scripts of a save into a private server with the command-line client, as a user
// restores them, in the order the program states: every database's sequence files, then every
// database's table files (the databases in name order), then each database's views, trigger,
// foreign-key and refused files, then the files at the top of the save folder. LoadScripts loads
// them with the server's own client (mariadb into MariaDB, mysql into MySQL); LoadScriptsWith with
// either client into either server, over TCP with an account of it:
//
//     testsupport::LoadScriptsWith(ScriptClient::Mysql, {server.Port(), "loader", "pw"}, dest,
//                                  {"--binary-mode"});

#include "tests/support/MySqlClient.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/MySqlServer.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport {

// The .sql files under folder in the order that loads them.
inline QStringList ScriptLoadOrder(const QString& folder)
{
    QStringList sequences;
    QStringList tables;
    QStringList sides;
    const QDir top(folder);
    for (const QString& database : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir dir(top.filePath(database));
        const QStringList files = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
        for (const char* kind : {"_views.sql", "_trigger.sql", "_foreignkey.sql", "_refused.sql"})
            if (files.contains(database + QLatin1String(kind)))
                sides << dir.filePath(database + QLatin1String(kind));
        for (const QString& file : files)
            if (file.endsWith(QLatin1String("_sequence.sql")))
                sequences << dir.filePath(file);
            else if (!sides.contains(dir.filePath(file)))
                tables << dir.filePath(file);
    }
    QStringList last;
    for (const QString& file : top.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        last << top.filePath(file);
    return sequences + tables + sides + last;
}

inline void LoadScripts(SqlServer& server, const QString& folder)
{
    const QStringList files = ScriptLoadOrder(folder);
    ASSERT_FALSE(files.isEmpty()) << "the save wrote no script";
    QString why;
    for (const QString& path : files)
        EXPECT_TRUE(server.LoadFile(path, &why)) << path.toStdString() << ": " << why.toStdString();
}

// The same with client as the account of login, with further client options ("--binary-mode").
// The files named in stopping (by their names) are to stop with an error, the others to load whole.
inline void LoadScriptsWith(ScriptClient client, const ClientLogin& login, const QString& folder,
                            const QStringList& options = {}, const QStringList& stopping = {})
{
    const QStringList files = ScriptLoadOrder(folder);
    ASSERT_FALSE(files.isEmpty()) << "the save wrote no script";
    QString why;
    for (const QString& path : files)
        EXPECT_EQ(ClientLoad(client, login, path, options, &why), !stopping.contains(QFileInfo(path).fileName()))
            << path.toStdString() << ": " << why.toStdString();
}

} // namespace testsupport
