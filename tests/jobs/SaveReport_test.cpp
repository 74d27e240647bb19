// The message that ends a save: the tables not saved whole are grouped by what became of them, the
// worst first, whatever order the save met them in; a replacement made for many tables is one line
// naming them; the picture's kind follows the worst outcome.
#include "jobs/SaveReport.h"
#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

const QString kCollation = QStringLiteral("collation utf8mb4_0900_ai_ci replaced by utf8mb4_uca1400_ai_ci, the nearest the server has");

TEST(SaveReport, GroupsTheTablesWorstFirstAndSaysAReplacementOnce)
{
    SaveReport report;
    // In the order a save meets them: the mild first.
    report.AddTable("shop1.a", TableOutcome::Damaged, {kCollation});
    report.AddTable("shop1.b", TableOutcome::Damaged, {QString::fromLatin1(kDamagedRecordsSkipped), kCollation});
    report.AddTable("shop1.c", TableOutcome::Damaged,
                    {"created with its columns only, as MyISAM: the server refused its definition: near '(\n  KEY'", kCollation});
    report.AddTable("shop1.d", TableOutcome::Damaged, {"only 15 of its 20 rows could be read"}, RowsLeftOut::Some);
    report.AddTable("shop1.e", TableOutcome::Failed, {"the save was stopped after 10 of its 20 rows"}, RowsLeftOut::Some);
    report.AddTable("shop1.f", TableOutcome::Failed, {"rows of the CSV storage engine cannot be read yet", kCollation});
    // No row at all is no part.
    report.AddTable("shop1.h", TableOutcome::Failed, {"0 rows read; pages 3 and 4 of h.ibd not readable"}, RowsLeftOut::All);
    report.AddTable("shop1.g", TableOutcome::Whole, {});
    // Damaged values replaced are damage, not a replacement the server needed.
    const QString badBytes = QStringLiteral("values of column `city` hold bytes that are not valid utf8mb4; each was replaced by U+FFFD");
    report.AddTable("shop1.i", TableOutcome::Damaged, {badBytes});
    report.AddDatabase("shop, written as shop1 because shop exists");
    // Counted best first; a table whose only warning is a replacement (a) is counted with the
    // warnings and named under the replacement.
    EXPECT_EQ(report.Text("\nSaving process completed.", "Written into the server:"),
              "\nSaving process completed.\nWritten into the server:\nshop, written as shop1 because shop exists\n"
              "1 table(s) saved whole, 3 saved with warnings, 1 created without their keys or under another engine, "
              "2 saved in part, 2 not saved.\n\n"
              "Not saved:\nshop1.f: rows of the CSV storage engine cannot be read yet\n"
              "shop1.h: 0 rows read; pages 3 and 4 of h.ibd not readable\n\n"
              "Saved in part:\nshop1.d: only 15 of its 20 rows could be read\nshop1.e: the save was stopped after 10 of its 20 rows\n\n"
              "Created without their keys or under another engine:\n"
              "shop1.c: created with its columns only, as MyISAM: the server refused its definition: near '( KEY'\n\n"
              "Saved with warnings:\nshop1.b: " + QString::fromLatin1(kDamagedRecordsSkipped) + "\nshop1.i: " + badBytes + "\n\n"
              "Replaced:\n4 tables: " + kCollation + ": shop1.a, shop1.b, shop1.c, shop1.f");
}

TEST(SaveReport, ViewsNotMadeAreNamedAfterTheTablesAndWarn)
{
    SaveReport report;
    report.AddTable("shop.a", TableOutcome::Whole, {});
    EXPECT_EQ(report.Kind(false), SaveResultKind::Whole);
    report.AddViewsAndTriggers(3, 0, 0);
    report.AddViewsAndTriggers(1, 2, 0);
    EXPECT_EQ(report.Text("\nSaving process completed.", {}),
              "\nSaving process completed.\n1 table(s) saved whole, 0 not saved.\n4 view(s) saved, 0 not saved.\n2 trigger(s) saved, 0 not saved.");
    EXPECT_EQ(report.Kind(false), SaveResultKind::Whole);
    // A view made whose definer has no account on the server is counted saved, and warns.
    SaveReport warned = report;
    warned.AddViewWarned("shop.va", "it runs as `app`@`%`, who has no account here: reading it will fail");
    EXPECT_EQ(warned.Text("\nSaving process completed.", {}),
              "\nSaving process completed.\n1 table(s) saved whole, 0 not saved.\n4 view(s) saved, 0 not saved.\n2 trigger(s) saved, 0 not "
              "saved.\n\nViews saved with warnings:\nshop.va: it runs as `app`@`%`, who has no account here: reading it will fail");
    EXPECT_EQ(warned.Kind(false), SaveResultKind::Warnings);
    // The accounts saved objects run as: named for scripts, to be made before loading; those that
    // name none run as whoever makes them, on either road. Neither is a warning.
    for (const bool scripts : {true, false}) {
        SaveReport definers = report;
        definers.SetDefiners({"`app`@`%`", "``@`localhost`"}, 2, scripts);
        EXPECT_EQ(definers.Text("\nSaving process completed.", {}),
                  "\nSaving process completed.\n1 table(s) saved whole, 0 not saved.\n4 view(s) saved, 0 not saved.\n2 trigger(s) saved, 0 not "
                  "saved.\n"
                      + QString(scripts ? "The saved views and triggers run as `app`@`%`, ``@`localhost`: make these accounts, with their rights on "
                                          "the saved databases, before loading the scripts.\n2 saved view(s) and trigger(s) name no definer: they "
                                          "run as the account that loads the scripts."
                                        : "2 saved view(s) and trigger(s) name no definer: they run as the saving account."));
        EXPECT_EQ(definers.Kind(false), SaveResultKind::Whole);
    }
    // A refusal may quote the statement across lines: one line a view.
    report.AddViewNotSaved("shop.v", "not created: the server refused it: near 'x\n  FROM t'");
    EXPECT_EQ(report.Text("\nSaving process completed.", {}),
              "\nSaving process completed.\n1 table(s) saved whole, 0 not saved.\n4 view(s) saved, 1 not saved.\n2 trigger(s) saved, 0 not saved.\n\n"
              "Views not saved:\nshop.v: not created: the server refused it: near 'x FROM t'");
    EXPECT_EQ(report.Kind(false), SaveResultKind::Warnings);
    report.AddTable("shop.b", TableOutcome::Failed, {"none of its 2 rows could be read"});
    EXPECT_EQ(report.Kind(false), SaveResultKind::Failed);
}

// A table's group follows its rows before anything else its reasons say: with none of them it is
// not saved, with some of them saved in part, whatever its readers called what they met; only a
// table that left out no row is named by the rest. The counting line counts it in the group that
// names it, and the log names it with the group's words.
TEST(SaveReport, ATablesGroupFollowsItsRows)
{
    const QString lesser = QStringLiteral("created with its columns only, as MyISAM: the server refused its definition");
    const struct {
        TableOutcome outcome;
        QStringList reasons;
        RowsLeftOut leftOut;
        const char* group;
        const char* counted;
        const char* logged;
    } cases[] = {
        {TableOutcome::Damaged, {"values of column `c` were replaced"}, RowsLeftOut::None, "Saved with warnings:",
         "0 table(s) saved whole, 1 saved with warnings, 0 not saved.", "Table saved with warnings: "},
        {TableOutcome::Damaged, {lesser}, RowsLeftOut::None, "Created without their keys or under another engine:",
         "0 table(s) saved whole, 1 created without their keys or under another engine, 0 not saved.",
         "Table created without its keys or under another engine: "},
        {TableOutcome::Damaged, {lesser, "pages 3 to 4 of t.ibd not readable"}, RowsLeftOut::Some, "Saved in part:",
         "0 table(s) saved whole, 1 saved in part, 0 not saved.", "Table saved in part: "},
        {TableOutcome::Failed, {"t#p#p1.ibd is not present"}, RowsLeftOut::Some, "Saved in part:",
         "0 table(s) saved whole, 1 saved in part, 0 not saved.", "Table saved in part: "},
        {TableOutcome::Failed, {"2 row(s) refused by the server: denied"}, RowsLeftOut::Some, "Saved in part:",
         "0 table(s) saved whole, 1 saved in part, 0 not saved.", "Table saved in part: "},
        {TableOutcome::Failed, {"the data dictionary lost records of its keys", "no data file of its partitions is known"},
         RowsLeftOut::All, "Not saved:", "0 table(s) saved whole, 1 not saved.", "Table not saved: "},
        {TableOutcome::Failed, {QString::fromLatin1(kSaveEndedBefore)}, RowsLeftOut::None, "Not saved:",
         "0 table(s) saved whole, 1 not saved.", "Table not saved: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reasons.join(QStringLiteral("; ")).toStdString());
        SaveReport report;
        const SaveReport::Group group = report.AddTable("d.t", c.outcome, c.reasons, c.leftOut);
        const QString text = report.Text("\nSaving process completed.", {});
        EXPECT_TRUE(text.startsWith(QStringLiteral("\nSaving process completed.\n%1\n\n%2\nd.t: ").arg(c.counted, c.group)))
            << text.toStdString();
        EXPECT_EQ(SaveReport::LogHeading(group), QLatin1String(c.logged));
    }
}

TEST(SaveReport, ThePictureFollowsTheWorstOutcome)
{
    const struct {
        const char* name;
        TableOutcome outcome;
        QStringList reasons;
        bool stopped;
        SaveResultKind kind;
        RowsLeftOut leftOut = RowsLeftOut::None;
    } cases[] = {
        {"whole", TableOutcome::Whole, {}, false, SaveResultKind::Whole},
        {"a replacement only", TableOutcome::Damaged, {kCollation}, false, SaveResultKind::Warnings},
        {"rows the files lost", TableOutcome::Damaged, {"only 15 of its 20 rows could be read"}, false, SaveResultKind::Warnings},
        {"a table not saved", TableOutcome::Failed, {"none of its 20 rows could be read"}, false, SaveResultKind::Failed},
        {"a table never read", TableOutcome::Failed, {"its definition file could not be read (x)"}, false, SaveResultKind::Failed},
        {"stopped", TableOutcome::Failed, {"the save was stopped after 10 of its 20 rows"}, true, SaveResultKind::Stopped},
        // Counted not saved, so shown so, whatever the outcome the reader gave.
        {"every row lost to damage", TableOutcome::Damaged, {"none of its 20 rows could be read"}, false, SaveResultKind::Failed,
         RowsLeftOut::All},
        {"a name no server creates", TableOutcome::Damaged, {"a server cannot create a table named `#mysql50#t`"}, false,
         SaveResultKind::Failed},
    };
    for (const auto& c : cases) {
        SaveReport report;
        report.AddTable("d.t", c.outcome, c.reasons, c.leftOut);
        EXPECT_EQ(report.Kind(c.stopped), c.kind) << c.name;
    }
}

// What the save could not make sure of (processes that could not be looked at may write the
// folder's files): where it warns (another process locks a file the save read) it is said right
// after the counts, and a save of whole tables then ends with warnings; else it is one line last,
// after the tables named, and the save ends as its tables say. A failure stays a failure, and the
// next save starts without it.
TEST(SaveReport, WhatTheSaveCouldNotMakeSureOfWarnsAfterTheCountsOrInformsLast)
{
    const QString unseen = QStringLiteral("3 process(es) could not be looked at: whether one of them writes is not known.");
    const QString counts = QStringLiteral("\nSaving process completed.\n1 table(s) saved whole, 1 saved in part, 0 not saved.");
    const QString named = QStringLiteral("\n\nSaved in part:\nd.p: 2 of its 20 rows could not be read");
    const struct {
        bool warns;
        QString text;
        SaveResultKind kind;
    } cases[] = {
        {true, counts + QStringLiteral("\n\n") + unseen + named, SaveResultKind::Warnings},
        {false, counts + named + QStringLiteral("\n\n") + unseen, SaveResultKind::Whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warns);
        SaveReport report;
        report.AddTable("d.t", TableOutcome::Whole, {});
        report.SetUnseenWriters(unseen, c.warns);
        EXPECT_EQ(report.Kind(false), c.kind);
        report.AddTable("d.p", TableOutcome::Damaged, {"2 of its 20 rows could not be read"}, RowsLeftOut::Some);
        EXPECT_EQ(report.Text("\nSaving process completed.", {}), c.text);
        EXPECT_EQ(report.Kind(false), SaveResultKind::Warnings);
        report.AddTable("d.u", TableOutcome::Failed, {"none of its 20 rows could be read"});
        EXPECT_EQ(report.Kind(false), SaveResultKind::Failed);
        report.Clear();
        report.AddTable("d.t", TableOutcome::Whole, {});
        EXPECT_FALSE(report.Text({}, {}).contains(unseen));
        EXPECT_EQ(report.Kind(false), SaveResultKind::Whole);
    }
}

TEST(SaveReport, ALongGroupNamesItsFirstTablesAndLeavesTheRestToTheLog)
{
    SaveReport report;
    const int tables = int(SaveReport::kTablesNamed) + 3;
    for (int i = 0; i < tables; ++i)
        report.AddTable(QStringLiteral("d.t%1").arg(i), TableOutcome::Failed, {"none of its 2 rows could be read"});
    const QString text = report.Text("\nSaving process completed.", {});
    EXPECT_EQ(text.count(QStringLiteral("\nd.t")), SaveReport::kTablesNamed);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n... and 3 more (the log names each).")));
}

} // namespace
