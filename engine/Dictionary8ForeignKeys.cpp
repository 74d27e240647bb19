// Dictionary foreign keys: one FKeyTempInformation per foreign key of a table taken, with all its
// column pairs in order, the referenced schema and table, and its rules as the server shows them.

#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"

#include <algorithm>

namespace {

using dict8::Row;
using dict8::RowReader;

} // namespace

namespace dict8 {

// MySQL's enumeration of referential actions, as the dictionary's ENUM column numbers it (1-based).
QString RuleClause(const char* action, quint64 rule, bool* known)
{
    // Indexed by rule - 1, so rule 3 with action DELETE gives ON DELETE CASCADE.
    static const char* const kRules[] = {"NO ACTION", "RESTRICT", "CASCADE", "SET NULL", "SET DEFAULT"};
    *known = rule >= 1 && rule <= 5;
    // An out-of-range rule sets known to false and, like rule 1, gives an empty clause.
    if (!*known || rule == 1)
        return {};  // NO ACTION, the default, is not shown
    return QStringLiteral("ON %1 %2").arg(QLatin1String(action), QLatin1String(kRules[rule - 1]));
}

} // namespace dict8

void MySqlRepair::ReadDictForeignKeys()
{
    dict8::Catalog& c = *m_pDict8;
    const RowReader r(c.Layout(QStringLiteral("foreign_keys")));
    const RowReader u(c.Layout(QStringLiteral("foreign_key_column_usage")));
    QHash<quint64, QList<const Row*>> columnsOf;
    // Column pairs are grouped by their key's id, so each key finds its pairs without scanning the
    // whole table.
    for (const Row& row : c.Rows(QStringLiteral("foreign_key_column_usage")))
        columnsOf[u.UInt(row, QStringLiteral("foreign_key_id"))].append(&row);
    QList<const Row*> keys;
    // Only keys whose table_id is in c.tables are kept.
    for (const Row& row : c.Rows(QStringLiteral("foreign_keys")))
        if (c.tables.contains(r.UInt(row, QStringLiteral("table_id"))))
            keys.append(&row);
    // By table, then by name, as the server lists them.
    std::stable_sort(keys.begin(), keys.end(), [&](const Row* a, const Row* b) {
        return std::make_pair(r.UInt(*a, QStringLiteral("table_id")), r.Text(*a, QStringLiteral("name")))
            < std::make_pair(r.UInt(*b, QStringLiteral("table_id")), r.Text(*b, QStringLiteral("name")));
    });
    for (const Row* row : keys) {
        // A stop request ends the pass and leaves the keys added so far in m_arrForeignKeys.
        if (theApp.m_bStopRequested)
            return;
        const dict8::Catalog::TableRef ref = c.tables.value(r.UInt(*row, QStringLiteral("table_id")));
        FKeyTempInformation key;
        key.nDictId = r.UInt(*row, QStringLiteral("id"));
        key.strConstraintName = r.Text(*row, QStringLiteral("name"));
        key.strTableName = ref.table->strName;
        key.strDatabaseName = ref.database->strName;
        // The referenced schema and table go through EncodeMySqlFileName, while the key's own
        // table and database names are taken as they are stored on the table and database.
        key.strRefDatabaseName = EncodeMySqlFileName(r.Text(*row, QStringLiteral("referenced_table_schema")));
        key.strRefTableName = EncodeMySqlFileName(r.Text(*row, QStringLiteral("referenced_table_name")));
        bool updateKnown = false;
        bool deleteKnown = false;
        key.strOnUpdate = dict8::RuleClause("UPDATE", r.UInt(*row, QStringLiteral("update_rule")), &updateKnown);
        key.strOnDelete = dict8::RuleClause("DELETE", r.UInt(*row, QStringLiteral("delete_rule")), &deleteKnown);
        if (!updateKnown || !deleteKnown) {
            // A damaged rule is no NO ACTION: the key is kept without the rule, and the table says so.
            const QString reason = QStringLiteral("a rule of its foreign key %1 could not be read from the data dictionary")
                                       .arg(QuoteIdentifier(key.strConstraintName));
            ReportDefinitionDamage(ref.table, TableOutcome::Damaged, reason, dict8::DamageLine(*ref.table, reason));
        }
        // Pairs are ordered by ordinal_position, so arrColumns and arrRefColumns line up in the
        // key's column order.
        QList<const Row*> pairs = columnsOf.value(key.nDictId);
        std::sort(pairs.begin(), pairs.end(), [&](const Row* a, const Row* b) {
            return u.UInt(*a, QStringLiteral("ordinal_position")) < u.UInt(*b, QStringLiteral("ordinal_position"));
        });
        // A key with no pairs, or with a pair whose column_id is not in c.columns, is incomplete.
        // It is reported and dropped.
        bool complete = !pairs.isEmpty();
        for (const Row* pair : pairs) {
            const ColumnInformation* col = c.columns.value(u.UInt(*pair, QStringLiteral("column_id")));
            if (!col) {
                complete = false;
                break;
            }
            key.arrColumns.append(col->strName);
            key.arrRefColumns.append(u.Text(*pair, QStringLiteral("referenced_column_name")));
            // This is overwritten for each pair, so it ends as the last column's length.
            key.nColumnLength = col->nLength;
        }
        if (!complete) {
            c.damage(row->page, row->origin, QStringLiteral("foreign key %1 without its columns").arg(key.strConstraintName));
            const QString reason = QStringLiteral("its foreign key %1 is left out: the data dictionary lost its columns")
                                       .arg(QuoteIdentifier(key.strConstraintName));
            ReportDefinitionDamage(ref.table, TableOutcome::Damaged, reason, dict8::DamageLine(*ref.table, reason));
            continue;
        }
        key.strColumns = key.arrColumns.join(QLatin1Char(','));
        key.strRefColumns = key.arrRefColumns.join(QLatin1Char(','));
        // When a table has several keys, this ends as the last one in name order.
        ref.table->strForeignKeyName = key.strConstraintName;
        m_arrForeignKeys.append(key);
    }
}
