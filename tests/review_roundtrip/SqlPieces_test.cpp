// Expressions read from a definition file are written into a CREATE TABLE as they stand, inside
// "AS (...)", "DEFAULT (...)" or "CHECK (...)": one that closes the parenthesis it is written in
// could add columns or turn the statement into CREATE TABLE ... SELECT.

#include "engine/SqlLexer.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlPiecesTest, OnlyWholeBalancedExpressionsPass)
{
    struct Case {
        const char* sql;
        bool safe;
    };
    const Case cases[] = {
        {"`a` * 2", true},
        {"concat(`b`,'!')", true},
        {"(1 + (2 * 3))", true},
        {"')' = `c`", true},
        {"'(' = `c` /* ) */", true},
        {"1) VIRTUAL, `evil` INT AS (2", false},
        {"1)) SELECT * FROM mysql.user WHERE ((1", false},
        {"1) STORED) SELECT 1 #", false},
        {"(1", false},
        {")(", false},
        {"1 -- )\n", false},
        {"1 -- )\n + 2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqllex::WhyNotOneExpression(QString::fromUtf8(c.sql), sqllex::Characters::Unicode()).isEmpty(), c.safe) << c.sql;
}

} // namespace
