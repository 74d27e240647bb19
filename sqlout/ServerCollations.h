#pragma once
// Collations a target server lacks: the folder's tables name the collations of the server that
// wrote them (MySQL 8.0's utf8mb4_0900_ai_ci, say), which another server may not have. A save
// into a running server takes the nearest collation that server reports instead.

#include <QList>
#include <QString>

namespace servercollations {

// One row of the server's SHOW COLLATION. MariaDB 10.10 and later list the collations of the
// Unicode Collation Algorithm 14.0 once for all the Unicode character sets, without a character
// set ("uca1400_ai_ci"); a table takes one under its full name ("utf8mb4_uca1400_ai_ci").
struct ServerCollation {
    QString name;
    QString charset;  // empty for a collation of every Unicode character set
    bool isDefault = false;
};

// The rows of SHOW COLLATION (columns Collation, Charset, Id, Default, ...).
QList<ServerCollation> FromShowCollation(const QStringList& columns, const QList<QStringList>& rows);

// The collation to create with on a server of these collations: wanted itself when the server
// has it; else the server's collation of the same character set that sorts most alike (the
// newest Unicode Collation Algorithm it has, with the same accent and case sensitivity; binary
// where only a stricter one keeps apart what wanted keeps apart); else the character set's
// default; empty when the server lacks the character set too. A collation the server lists for
// every Unicode character set counts as the server's under its full name.
QString Nearest(const QString& wanted, const QString& charset, const QList<ServerCollation>& server);

} // namespace servercollations
