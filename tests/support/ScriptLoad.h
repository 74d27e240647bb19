#pragma once
// Loads the scripts of a save into a private server with the command-line client, as a user
// restores them: the tables of every database first, then the foreign keys, views and triggers.

#include "tests/support/MariaDbServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport {

inline void LoadScripts(MariaDbServer& server, const QString& folder)
{
    QStringList tables;
    QStringList sides;
    QDirIterator files(folder, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString database = QFileInfo(path).dir().dirName();
        const QString name = QFileInfo(path).fileName();
        const bool side = name == database + QStringLiteral("_foreignkey.sql") || name == database + QStringLiteral("_views.sql")
            || name == database + QStringLiteral("_trigger.sql");
        (side ? sides : tables) << path;
    }
    ASSERT_FALSE(tables.isEmpty()) << "the save wrote no script";
    tables.sort();
    sides.sort();
    QString why;
    for (const QString& path : tables + sides)
        EXPECT_TRUE(server.LoadFile(path, &why)) << path.toStdString() << ": " << why.toStdString();
}

} // namespace testsupport
