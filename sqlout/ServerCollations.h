#pragma once
// Collations a target server lacks: the folder's tables name the collations of the server that
// wrote them (MySQL 8.0's utf8mb4_0900_ai_ci, say), which another server may not have. A save
// into a running server takes the nearest collation that server reports instead.

#include <QList>
#include <QString>

namespace servercollations {

// One row of the server's SHOW COLLATION.
struct ServerCollation {
    QString name;
    QString charset;
    bool isDefault = false;
};

// The rows of SHOW COLLATION (columns Collation, Charset, Id, Default, ...).
QList<ServerCollation> FromShowCollation(const QStringList& columns, const QList<QStringList>& rows);

// The collation to create with on a server of these collations: wanted itself when the server
// has it; else the server's collation of the same character set that sorts most alike (the
// newest Unicode Collation Algorithm it has, with the same accent and case sensitivity; binary
// where only a stricter one keeps apart what wanted keeps apart); else the character set's
// default; empty when the server lacks the character set too.
QString Nearest(const QString& wanted, const QString& charset, const QList<ServerCollation>& server);

} // namespace servercollations
