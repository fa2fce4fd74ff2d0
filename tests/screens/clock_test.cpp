// The clock window on the headless host: its time text, the running refresh
// on the virtual clock, the date cells and how it ends.
#include <gtest/gtest.h>

#include "app/desktools.h"
#include "desk_screen.h"
#include "platform/keys.h"
#include "platform/mousedrv.h"

namespace orb {
namespace {

using desk_test::box_shows;
using desk_test::cells_show;

constexpr desk_test::text_box kTimeBox{365, 167, 150, 20, 370, 167};

TEST(ClockText, TwelveHourDial) {
  struct Case {
    int hour, min, sec;
    const char* text;
  };
  const Case cases[] = {
      {0, 7, 9, "0 : 7 : 9 AM"},       {10, 5, 30, "10 : 5 : 30 AM"},
      {11, 59, 59, "11 : 59 : 59 AM"}, {12, 0, 0, "12 : 0 : 0 PM"},
      {12, 59, 59, "12 : 59 : 59 PM"}, {13, 30, 5, "1 : 30 : 5 PM"},
      {23, 59, 59, "11 : 59 : 59 PM"},
  };
  for (const Case& c : cases) {
    const dos_time t{.ti_min = c.min, .ti_hour = c.hour, .ti_hund = 0, .ti_sec = c.sec};
    EXPECT_EQ(clock_text(t), c.text) << c.hour << ":" << c.min << ":" << c.sec;
  }
}

// From 11:59:58 the refresh runs on over noon: the box shows the morning
// time first and then 12 : 0 : 0 PM, in the theme's text colour.
TEST(Showtime, RefreshRunsOverNoon) {
  HeadlessHost& h = open_screen({2002, 8, 5, 11, 59, 58, 0});
  ini.theme = 2;  // "Fire": YELLOW text on GREEN
  Framebuffer morning{};
  h.wait(1500).then([&] { morning = screen(); }).wait(1000).key(key::kEsc);
  showtime();
  const Framebuffer noon = screen();
  EXPECT_TRUE(box_shows(morning, kTimeBox, "11 : 59 : 59 AM", YELLOW));
  EXPECT_TRUE(box_shows(noon, kTimeBox, "12 : 0 : 0 PM", YELLOW));
  // Written once from column 46, row 14, that is from pixel (360, 208): a
  // blank cell, then the 5 in the cell from (368, 208).
  const auto white_in_cell = [&](int x0, int y0) {
    int count = 0;
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 8; ++x) count += desk_test::pixel(noon, x, y) == WHITE;
    return count;
  };
  EXPECT_EQ(white_in_cell(360, 208), 0);
  EXPECT_GT(white_in_cell(368, 208), 0);
  EXPECT_TRUE(cells_show(noon, 46, 14, " 5 - 8 - 2002 "));
}

TEST(Showtime, KeyEndsAndIsConsumed) {
  HeadlessHost& h = open_screen();
  h.wait(300).ext(key::kUp).wait(10).then([] {});
  showtime();
  EXPECT_EQ(kbhit(), 0);  // both bytes of the extended key were read
  EXPECT_FALSE(mouse_pointer_visible());
}

// A held button freezes the clock until the release, which ends it; a key
// typed meanwhile stays queued for the next screen.
TEST(Showtime, ClickEndsAtTheRelease) {
  HeadlessHost& h = open_screen({2002, 8, 5, 10, 0, 0, 0});
  h.wait(500).press(20, 20).wait(100).key('k').wait(3000).release(20, 20);
  showtime();
  EXPECT_GE(h.now_ms(), 3600u);
  EXPECT_TRUE(box_shows(screen(), kTimeBox, "10 : 0 : 0 AM", WHITE));
  EXPECT_FALSE(mouse_pointer_visible());
  ASSERT_EQ(kbhit(), 1);
  EXPECT_EQ(getch(), 'k');
}

}  // namespace
}  // namespace orb
