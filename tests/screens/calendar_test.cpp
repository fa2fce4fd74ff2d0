// The calendar: the weekday of the first, the day grid as console text, and
// the screen on the headless host.
#include <gtest/gtest.h>

#include <string>

#include "app/desktools.h"
#include "desk_screen.h"
#include "platform/mousedrv.h"

namespace orb {
namespace {

using desk_test::cells_show;

std::string blanks(int fields) { return std::string(static_cast<std::size_t>(5 * fields), ' '); }

TEST(FirstWeekday, CountedFromTheAnchor) {
  struct Case {
    int year, month, weekday;  // 1 Monday .. 7 Sunday
  };
  const Case cases[] = {
      {2002, 8, 4},
      {2004, 2, 7},
      {2004, 3, 1},
      {2003, 2, 6},
      {2003, 3, 6},
      {2004, 8, 7},
      {1992, 1, 3},
      {2099, 12, 2},
      // Before the anchor: the same count run backwards, every fourth year a
      // leap year. 1900 counts as one too, so dates before its March leave
      // the weekdays of history.
      {1991, 1, 2},
      {1988, 2, 1},
      {1988, 3, 2},
      {1900, 3, 4},
      {1900, 1, 7},
      {1, 1, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_weekday(c.year, c.month), c.weekday) << c.month << "/" << c.year;
  }
}

TEST(CalendarConsole, AugustTwoThousandTwo) {
  const std::vector<console_text> expected = {
      {49, 8, "5/8/2002"},
      {22, 10, "  Mon  Tue  Wed  Thu  Fri  Sat  Sun"},
      {22, 12, blanks(3) + "    1    2    3    4"},
      {22, 14, "    5    6    7    8    9   10   11"},
      {22, 16, "   12   13   14   15   16   17   18"},
      {22, 18, "   19   20   21   22   23   24   25"},
      {22, 20, "   26   27   28   29   30   31"},
  };
  EXPECT_EQ(calendar_console({.da_year = 2002, .da_day = 5, .da_mon = 8}), expected);
}

// The first week row and the last, with the row it lands on: the weekday of
// the first, the month's length and the number of weeks at once.
TEST(CalendarConsole, FirstAndLastWeek) {
  struct Case {
    int year, month;
    std::string first_week;
    int last_row;
    std::string last_week;
  };
  const Case cases[] = {
      {2004, 2, blanks(6) + "    1", 20, "   23   24   25   26   27   28   29"},
      {2004, 3, "    1    2    3    4    5    6    7", 20, "   29   30   31"},
      {2003, 2, blanks(5) + "    1    2", 20, "   24   25   26   27   28"},
      {2003, 3, blanks(5) + "    1    2", 22, "   31"},
      {2004, 8, blanks(6) + "    1", 22, "   30   31"},
      {1992, 1, blanks(2) + "    1    2    3    4    5", 20, "   27   28   29   30   31"},
      {1988, 2, "    1    2    3    4    5    6    7", 20, "   29"},
  };
  for (const Case& c : cases) {
    const std::vector<console_text> lines =
        calendar_console({.da_year = c.year, .da_day = 1, .da_mon = c.month});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], (console_text{22, 12, c.first_week})) << c.month << "/" << c.year;
    EXPECT_EQ(lines.back(), (console_text{22, c.last_row, c.last_week}))
        << c.month << "/" << c.year;
  }
}

// The screen: the desktop, the window sized by shw(25, 40), the console text
// at its cells, ended by a click at its release.
TEST(Calendar, ScreenShowsTheMonthUntilAClick) {
  HeadlessHost& h = open_screen({2002, 8, 5, 10, 0, 0, 0});
  ini.theme = 2;  // YELLOW body text, so WHITE comes only from console text
  h.wait(200).click(300, 300);
  calendar();
  const Framebuffer shot = screen();
  EXPECT_FALSE(mouse_pointer_visible());
  EXPECT_EQ(getpixel(5, 5), LIGHTGRAY);
  EXPECT_EQ(getpixel(118, 200), LIGHTGRAY);
  EXPECT_EQ(getpixel(119, 200), WHITE);
  EXPECT_EQ(getpixel(519, 200), WHITE);
  EXPECT_EQ(getpixel(300, 408), GREEN);
  EXPECT_EQ(getpixel(300, 409), WHITE);
  EXPECT_TRUE(cells_show(shot, 49, 8, "5/8/2002"));
  EXPECT_TRUE(cells_show(shot, 22, 10, "  Mon  Tue  Wed  Thu  Fri  Sat  Sun"));
  EXPECT_TRUE(cells_show(shot, 22, 12, blanks(3) + "    1    2    3    4"));
  EXPECT_TRUE(cells_show(shot, 22, 20, "   26   27   28   29   30   31"));
}

}  // namespace
}  // namespace orb
