// The find bar as the user drives it: text typed, options ticked, Find, ">" and "<" clicked in
// the real window. The matching rules run on a small tree of chosen labels; the walk, the
// history and the end messages on the tree of the MariaDB 10.11 fixture.
#include "tests/support/Fixtures.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/MessageDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A picture of the window to LUMIVAULT_SCREENSHOT_DIR, when it is set.
void Shoot(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // The size of a window on a desktop, whatever the test screen's size.
    w->resize(qMax(w->width(), 1100), qMax(w->height(), 700));
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

QString Selected(const CMainFrame& frame)
{
    const QTreeWidgetItem* item = frame.GetLeftView()->currentItem();
    return item ? item->text(0) : QString();
}

// Types the text (which resets the search), sets the options and clicks Find.
void Find(CMainFrame& frame, const QString& text, bool matchCase = false, bool wholeWord = false)
{
    CSearch* bar = frame.FindBar();
    bar->m_editFind->setText(text);
    bar->m_chkMatchCase->setChecked(matchCase);
    bar->m_chkWholeWord->setChecked(wholeWord);
    bar->m_btnFind->click();
}

QTreeWidgetItem* ItemLabelled(QTreeWidgetItem* under, const QString& label)
{
    for (int i = 0; i < under->childCount(); ++i) {
        if (under->child(i)->text(0) == label)
            return under->child(i);
        if (QTreeWidgetItem* found = ItemLabelled(under->child(i), label))
            return found;
    }
    return nullptr;
}

TEST(FindBar, MatchCaseWholeWordAndTrailingBlanksDecideWhichLabelMatches)
{
    testsupport::ScriptedRoad road;
    testsupport::WindowRoad window(road);
    CMainFrame& frame = *window.frame;
    frame.OnEnableFind(1);
    QTreeWidgetItem* root = frame.GetLeftView()->m_hRoot;
    root->setExpanded(true);

    struct Case {
        QStringList labels;
        QString text;
        bool matchCase;
        bool wholeWord;
        QString found;  // empty: nothing matches
    };
    const Case cases[] = {
        {{"customers", "ORDERS"}, "orders", false, false, "ORDERS"},
        {{"customers", "ORDERS"}, "orders", true, false, ""},
        {{"customers", "ORDERS"}, "ORDERS", true, false, "ORDERS"},
        {{"abcabc", "xabc", "abc_1", "abc-1"}, "abc", false, true, "abc-1"},
        {{"abcabc", "xabc", "abc_1", "abc 2"}, "abc", false, true, "abc 2"},
        {{"abcabc", "xabc", "abc_1"}, "abc", false, true, ""},
        {{"abcabc", "xabc"}, "abc", false, false, "abcabc"},
        // The second occurrence counts when the first is inside a word.
        {{"abcabc.abc"}, "abc", false, true, "abcabc.abc"},
        {{"xabc", "abc 2"}, "abc   ", false, true, "abc 2"},
        {{"abc", "ab c"}, "ab c  ", false, false, "ab c"},
        {{"Tables", "Views"}, "views", false, true, "Views"},
        {{"anything"}, "   ", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " in " + c.labels.join(QLatin1Char(',')).toStdString());
        frame.OnReset();
        for (const QString& label : c.labels)
            new QTreeWidgetItem(root, QStringList{label});
        road.shown.clear();
        Find(frame, c.text, c.matchCase, c.wholeWord);
        if (c.found.isEmpty()) {
            EXPECT_EQ(road.shown, QStringList{strings::kSearchCompleted + QLatin1Char('|') + strings::kNoMatchFound});
            EXPECT_EQ(Selected(frame), root->text(0));  // where the rebuilt tree left it
        } else {
            EXPECT_TRUE(road.shown.isEmpty()) << road.shown.join(QLatin1Char(';')).toStdString();
            EXPECT_EQ(Selected(frame), c.found);
        }
    }
}

class FindBarOnFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
        road.dataFolder = fixture + QStringLiteral("/datadir/");
        window = std::make_unique<testsupport::WindowRoad>(road);
        window->Open();
        ASSERT_EQ(window->frame->GetLeftView()->m_hRoot->childCount(), 1) << road.shown.join(QLatin1Char(';')).toStdString();
        road.shown.clear();
    }

    CMainFrame& Frame() { return *window->frame; }
    CSearch& Bar() { return *window->frame->FindBar(); }
    QString Said() { return road.shown.isEmpty() ? QString() : road.shown.takeFirst(); }

    testsupport::ScriptedRoad road;
    std::unique_ptr<testsupport::WindowRoad> window;
    const QString noMore = strings::kSearchCompleted + QLatin1Char('|') + strings::kNoMoreMatchFound;
    const QString noMatch = strings::kSearchCompleted + QLatin1Char('|') + strings::kNoMatchFound;
};

TEST_F(FindBarOnFixture, NextWalksForwardToTheEndAndBackRetracesTheHistory)
{
    Find(Frame(), QStringLiteral("MYISAM"));
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_myisam"));
    EXPECT_FALSE(Bar().m_btnFind->isVisibleTo(&Bar()));
    EXPECT_TRUE(Bar().m_btnNext->isVisibleTo(&Bar()));
    EXPECT_EQ(Bar().m_btnFind->text(), strings::kFindNext);

    Bar().m_btnNext->click();
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_myisam_fixed"));
    Shoot(&Frame(), QStringLiteral("find-bar"));
    Bar().m_btnNext->click();
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_part_myisam"));
    EXPECT_TRUE(road.shown.isEmpty());

    // Past the last match: said once, the last match stays selected and is listed twice.
    Bar().m_btnNext->click();
    EXPECT_EQ(Said(), noMore);
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_part_myisam"));
    EXPECT_FALSE(Bar().m_btnNext->isEnabled());
    EXPECT_TRUE(Bar().m_btnBack->isEnabled());
    EXPECT_EQ(Frame().FindHistory().size(), 4);

    Bar().m_btnBack->click();
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_part_myisam"));
    EXPECT_TRUE(Bar().m_btnNext->isEnabled());
    Bar().m_btnBack->click();
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_myisam_fixed"));
    EXPECT_TRUE(road.shown.isEmpty());
    // Back at the first match: said at once.
    Bar().m_btnBack->click();
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_myisam"));
    EXPECT_EQ(Said(), noMore);
    EXPECT_TRUE(road.shown.isEmpty());
}

TEST_F(FindBarOnFixture, OptionsGroupsAndTheStartAtTheSelection)
{
    // Whole word: the underscore is part of a word, so only the whole label matches.
    Find(Frame(), QStringLiteral("t_myisam"), false, true);
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_myisam"));
    Bar().m_btnNext->click();
    EXPECT_EQ(Said(), noMore);

    Find(Frame(), QStringLiteral("T_MYISAM"), true, false);
    EXPECT_EQ(Said(), noMatch);
    EXPECT_FALSE(Bar().m_btnNext->isEnabled());
    EXPECT_FALSE(Bar().m_btnBack->isEnabled());

    // Databases and the groups are found like any label.
    Find(Frame(), QStringLiteral("fixdb"));
    EXPECT_EQ(Selected(Frame()), QStringLiteral("fixdb"));
    Find(Frame(), QStringLiteral("views"), false, true);
    EXPECT_EQ(Selected(Frame()), QStringLiteral("Views"));

    // The search goes on below the selected item, never above it.
    Bar().m_editFind->setText(QStringLiteral("t_aria"));
    QTreeWidgetItem* parent = ItemLabelled(Frame().GetLeftView()->m_hRoot, QStringLiteral("t_parent"));
    ASSERT_TRUE(parent);
    Frame().GetLeftView()->setCurrentItem(parent);
    road.shown.clear();
    Bar().m_btnFind->click();
    EXPECT_EQ(Said(), noMatch);
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_parent"));
}

// A new text starts the search again at the top, without moving the selection while it is typed.
TEST_F(FindBarOnFixture, ChangingTheTextStartsAgainAtTheRoot)
{
    Find(Frame(), QStringLiteral("t_types"));
    Bar().m_btnNext->click();
    EXPECT_EQ(Frame().FindHistory().size(), 2);
    const QString second = Selected(Frame());
    EXPECT_NE(second, QStringLiteral("t_types_compact"));

    Bar().m_editFind->setText(QStringLiteral("t_type"));
    EXPECT_TRUE(Frame().FindHistory().isEmpty());
    EXPECT_EQ(Selected(Frame()), second);
    EXPECT_TRUE(Bar().m_btnFind->isVisibleTo(&Bar()));
    EXPECT_TRUE(Bar().m_btnFind->isEnabled());
    EXPECT_EQ(Bar().m_btnFind->text(), strings::kFind);
    EXPECT_FALSE(Bar().m_btnNext->isVisibleTo(&Bar()));
    Bar().m_btnFind->click();
    EXPECT_EQ(Selected(Frame()), QStringLiteral("t_types_compact"));

    Bar().m_editFind->clear();
    EXPECT_FALSE(Bar().m_btnFind->isEnabled());
}

} // namespace
