// Dictionary triggers: one TRGVersion8Info per trigger of a table taken, with its timing, event,
// table, body and definer, in the order the server fires them.

#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/SqlText.h"

#include <QRegularExpression>

#include <algorithm>

QString CreateTriggerText(const TRGVersion8Info& trigger)
{
    const QString definer = IsQuotedAccount(trigger.strDefiner)
        ? QStringLiteral("DEFINER=") + trigger.strDefiner + QLatin1Char(' ') : QString();
    return QStringLiteral("CREATE ") + definer + QStringLiteral("TRIGGER ") + QuoteIdentifier(trigger.strName) + QLatin1Char(' ')
        + trigger.strStatement;
}

using dict8::Row;
using dict8::RowReader;

namespace {

// The body of the trigger of a row of the dictionary's triggers table, read under the trigger's
// SQL mode; where it cannot be written as the server keeps it, trigger.strUnwritable says why.
QString DictTriggerBody(MySqlRepair& engine, const RowReader& r, const Row& row, TRGVersion8Info& trigger)
{
    // The body as it was written, in the character set of the client that sent it. Its UTF-8
    // copy (action_statement_utf8) is the one information_schema shows: the server has undone the
    // escapes of its strings there ('x\\y' is 'x\y', 'it''s' is 'it's') and put "?" for every
    // character beyond three bytes, so it is another statement or none.
    const quint64 collation = r.UInt(row, QStringLiteral("client_collation_id"));
    const QString charset = engine.GetCollationCharsetInfo(collation);
    const QByteArray written = r.Bytes(row, QStringLiteral("action_statement"));
    trigger.bodyBytes = written;
    trigger.charset = charset.toLatin1();
    trigger.collation = engine.GetMySqlCollationName(r.UInt(row, QStringLiteral("connection_collation_id"))).toLatin1();
    if (charset.isEmpty()) {
        trigger.strUnwritable = QStringLiteral("is in the character set of collation %1, which this program does not know").arg(collation);
        return r.Text(row, QStringLiteral("action_statement_utf8"));
    }
    return ClientStatementText(written, charset.toLatin1(), trigger.sqlMode.Lexing(), &trigger.strUnwritable);
}

} // namespace

void MySqlRepair::ReadDictTriggers()
{
    dict8::Catalog& c = *m_pDict8;
    const dict8::TableLayout& layout = c.Layout(QStringLiteral("triggers"));
    const RowReader r(layout);
    const int modeField = layout.Field(QStringLiteral("sql_mode"));
    const QStringList modeNames = modeField >= 0 ? layout.fields[modeField].members : QStringList();
    QList<const Row*> rows;
    for (const Row& row : c.Rows(QStringLiteral("triggers")))
        if (c.tables.contains(r.UInt(row, QStringLiteral("table_id"))))
            rows.append(&row);
    // By table, then event and timing, then the order the server fires them in.
    const auto key = [&](const Row* row) {
        return std::make_tuple(r.UInt(*row, QStringLiteral("table_id")), r.UInt(*row, QStringLiteral("event_type")),
                               r.UInt(*row, QStringLiteral("action_timing")), r.UInt(*row, QStringLiteral("action_order")));
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row* a, const Row* b) { return key(a) < key(b); });
    for (const Row* row : rows) {
        if (theApp.m_bStopRequested)
            return;
        const dict8::Catalog::TableRef ref = c.tables.value(r.UInt(*row, QStringLiteral("table_id")));
        const quint64 timing = r.UInt(*row, QStringLiteral("action_timing"));
        const quint64 event = r.UInt(*row, QStringLiteral("event_type"));
        if (timing < 1 || timing > 2 || event < 1 || event > 3) {
            c.damage(row->page, row->origin, QStringLiteral("trigger with an unknown timing or event"));
            const QString reason = QStringLiteral("its trigger %1 is left out: its timing or event could not be read")
                                       .arg(QuoteIdentifier(r.Text(*row, QStringLiteral("name"))));
            ReportDefinitionDamage(ref.table, TableOutcome::Damaged, reason, dict8::DamageLine(*ref.table, reason));
            continue;
        }
        static const char* const kTimings[] = {"BEFORE", "AFTER"};
        static const char* const kEvents[] = {"INSERT", "UPDATE", "DELETE"};
        TRGVersion8Info trigger;
        trigger.strName = r.Text(*row, QStringLiteral("name"));
        trigger.strDefiner = dict8::QuotedAccount(r.Text(*row, QStringLiteral("definer")));
        // The mode the body was written under: the server reads the body under it, and so do the
        // checks of the script writer.
        if (modeField >= 0) {
            const std::optional<QString> mode =
                dict8::SetMembers(r.UInt(*row, QStringLiteral("sql_mode")), modeNames);
            if (mode && !r.IsNull(*row, QStringLiteral("sql_mode"))) {
                trigger.sqlMode.named = true;
                trigger.sqlMode.names = *mode;
            } else {
                c.damage(row->page, row->origin, QStringLiteral("trigger with an unknown SQL mode"));
                const QString reason = QStringLiteral("the SQL mode of its trigger %1 could not be read; it is written under the "
                                                      "session's mode")
                                           .arg(QuoteIdentifier(trigger.strName));
                ReportDefinitionDamage(ref.table, TableOutcome::Damaged, reason, dict8::DamageLine(*ref.table, reason));
            }
        }
        trigger.strHead = QLatin1String(kTimings[timing - 1]) + QLatin1Char(' ') + QLatin1String(kEvents[event - 1])
            + QStringLiteral(" ON ") + QuoteIdentifier(DecodeMySqlFileName(ref.table->strName)) + QStringLiteral(" FOR EACH ROW ");
        trigger.strStatement = trigger.strHead + DictTriggerBody(*this, r, *row, trigger);
        ref.database->listTriggers.append(trigger);
    }
}
