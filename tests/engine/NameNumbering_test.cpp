#include "engine/NameNumbering.h"

#include "platform/Paths.h"
#include "tests/support/QtPrint.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Each step takes (or keeps) a name and says what it got; the steps of a case share one numbering.
struct Step {
    const char* name;
    const char* got;     // for Keep: the name itself when kept, "" when it was taken already
    bool keep = false;
    bool asFileName = false;  // through platform::SafeFileName
};

struct NumberingCase {
    const char* what;
    const char* separator;
    int first;
    std::vector<Step> steps;
};

TEST(NameNumbering, NamesThatMeetAreNumberedFromTheFirstNumberThatIsFree)
{
    const NumberingCase cases[] = {
        {"as file names are", "_", 2, {{"shop", "shop"}, {"shop", "shop_2"}, {"shop", "shop_3"}}},
        {"as a server numbers databases", "", 1, {{"r\\b", "r\\b"}, {"r\\b", "r\\b1"}, {"r\\b", "r\\b2"}}},
        {"without regard to case", "", 1, {{"Shop", "Shop"}, {"shop", "shop1"}, {"SHOP", "SHOP2"}, {"SHOP1", "SHOP11"}}},
        {"a number kept before is passed over",
         "",
         1,
         {{"t1", "t1", true}, {"T2", "T2", true}, {"t", "t", true}, {"t", "", true}, {"t", "t3"}, {"t", "t4"}}},
        {"names a file name makes alike are numbered in turn",
         "_",
         2,
         {{"a\\b", "a_b", false, true}, {"a\nb", "a_b_2", false, true}, {"a\x01" "b", "a_b_3", false, true},
          {"A_B", "A_B_4", false, true}}},
    };
    for (const NumberingCase& c : cases) {
        SCOPED_TRACE(c.what);
        NameNumbering numbering(QString::fromLatin1(c.separator), c.first);
        for (const Step& step : c.steps) {
            const QString name = QString::fromLatin1(step.name);
            if (step.keep) {
                EXPECT_EQ(numbering.Keep(name), *step.got != 0) << step.name;
                continue;
            }
            const std::function<QString(const QString&)> form = step.asFileName ? platform::SafeFileName : std::function<QString(const QString&)>();
            EXPECT_EQ(numbering.Take(name, form), QString::fromLatin1(step.got)) << step.name;
        }
    }
}

TEST(NameNumbering, TheHolderOfANameIsItsFirstTaker)
{
    NameNumbering numbering(QString(), 1);
    numbering.Take(QStringLiteral("Shop"));
    numbering.Take(QStringLiteral("shop"));
    EXPECT_TRUE(numbering.Holds(QStringLiteral("SHOP")));
    EXPECT_EQ(numbering.Holder(QStringLiteral("SHOP")), QStringLiteral("Shop"));
    EXPECT_EQ(numbering.Holder(QStringLiteral("shop1")), QStringLiteral("shop1"));
    EXPECT_FALSE(numbering.Holds(QStringLiteral("shop2")));
    EXPECT_TRUE(numbering.Holder(QStringLiteral("shop2")).isEmpty());
}

// Many names that all meet: each numbered form is tried once, so the work grows with the number of
// names and not with its square (a save of ten thousand such tables took minutes).
TEST(NameNumbering, ManyNamesThatMeetTryEachNumberOnce)
{
    constexpr int kNames = 3000;
    NameNumbering numbering;
    qint64 tried = 0;
    const auto form = [&tried](const QString& name) {
        ++tried;
        return platform::SafeFileName(name);
    };
    QSet<QString> got;
    for (int i = 0; i < kNames; ++i) {
        // "a" and two control characters: every one of them is "a__" in a file name.
        const QString name = QStringLiteral("a") + QChar(char16_t(1 + i % 31)) + QChar(char16_t(1 + i / 31 % 31));
        got.insert(numbering.Take(name, form).toLower());
    }
    EXPECT_EQ(got.size(), kNames);
    EXPECT_TRUE(got.contains(QStringLiteral("a__")));
    EXPECT_TRUE(got.contains(QStringLiteral("a___%1").arg(kNames)));
    EXPECT_LE(tried, 2 * kNames);
}

} // namespace
