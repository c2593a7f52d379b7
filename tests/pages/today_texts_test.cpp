// SPDX-License-Identifier: MIT
// The Today header's greeting and the list's count line.
#include "pages/home_header.h"
#include "pages/today_check_ins_controller.h"
#include "pages/today_check_ins_state.h"

#include <gtest/gtest.h>

// Checks two pieces of page text through static functions, so no page has to be built; the
// greeting rows stand on both sides of each switch, such as 11:59 and 12:00.
TEST(HomeHeader, GreetingFor_ChangesAtNoonAndSix)
{
    const struct {
        int h, m;
        const char *greeting;
    } cases[] = {
        {0, 0, "Good morning"},
        {11, 59, "Good morning"},
        {12, 0, "Good afternoon"},
        {17, 59, "Good afternoon"},
        {18, 0, "Good evening"},
        {23, 59, "Good evening"},
    };
    for (const auto &c : cases) EXPECT_EQ(HomeHeader::greetingFor(QTime(c.h, c.m)), QString::fromLatin1(c.greeting)) << c.h << ":" << c.m;
}

TEST(TodayCheckIns, CountLineFor_NothingOneMany)
{
    const struct {
        int n;
        // Zero has its own wording and 1 the singular; 11 would catch a rule that looks at the
        // last digit.
        const char *line;
    } cases[] = {{0, "Nothing yet"}, {1, "1 check-in"}, {2, "2 check-ins"}, {11, "11 check-ins"}};
    for (const auto &c : cases) EXPECT_EQ(TodayCheckInsState::countLineFor(c.n), QString::fromLatin1(c.line));
}
