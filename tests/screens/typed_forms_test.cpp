// Dates and times as people type them: the forms the date and time dialogs
// of a new appointment read besides dd-mm-yy and hh-mm, the texts they
// refuse, and the line of forms on the refusal's window.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

using key::kEnter, key::kRight;

TEST(TypedForms, Dates) {
  const struct {
    const char* text;
    std::optional<diary_date> date;
  } cases[] = {
      // The dashed form reads as it did: short years in this century,
      // longer ones as typed, day first even with four digits of zeros.
      {"25-12-26", diary_date{25, 12, 2026}},
      {"15-08-02", diary_date{15, 8, 2002}},
      {"1-1-026", diary_date{1, 1, 26}},
      {"1-1-2026", diary_date{1, 1, 2026}},
      {"0015-08-02", diary_date{15, 8, 2002}},
      {" 3- 4-+5", diary_date{3, 4, 2005}},
      // Slashes and points, day first.
      {"31/12/2026", diary_date{31, 12, 2026}},
      {"31.12.2026", diary_date{31, 12, 2026}},
      {"5/8/02", diary_date{5, 8, 2002}},
      {"05.08.02", diary_date{5, 8, 2002}},
      {"29/2/2004", diary_date{29, 2, 2004}},
      // ISO, year first, and the same with the other separators.
      {"2026-12-31", diary_date{31, 12, 2026}},
      {"2026/12/31", diary_date{31, 12, 2026}},
      {"2026.1.2", diary_date{2, 1, 2026}},
      {"2004-02-29", diary_date{29, 2, 2004}},
      {"1000-1-1", diary_date{1, 1, 1000}},
      // Refused: no such day, mixed or unknown separators, a part missing,
      // a year first of fewer than four digits.
      {"29/2/2003", std::nullopt},
      {"31.04.2026", std::nullopt},
      {"2003-02-29", std::nullopt},
      {"31/12-2026", std::nullopt},
      {"31-12.2026", std::nullopt},
      {"31:12:2026", std::nullopt},
      {"31 12 2026", std::nullopt},
      {"0999-01-01", std::nullopt},
      {"2026-12", std::nullopt},
      {"31/12/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_date(c.text), c.date) << '"' << c.text << '"';
}

TEST(TypedForms, Times) {
  const struct {
    const char* text;
    std::optional<hm> time;
  } cases[] = {
      {"14-30", hm{14, 30}},  {"9-5", hm{9, 5}},       {"14:30", hm{14, 30}},
      {"09:05", hm{9, 5}},    {"9.30", hm{9, 30}},     {"9.5", hm{9, 5}},
      {"0:00", hm{0, 0}},     {"25:10", hm{25, 10}},   {" 7: 15", hm{7, 15}},
      {"14", std::nullopt},   {"14;30", std::nullopt}, {"14/30", std::nullopt},
      {"", std::nullopt},     {"-1:30", std::nullopt}, {"9:-5", std::nullopt},
      {"nine", std::nullopt}, {"9 30", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_time(c.text), c.time) << '"' << c.text << '"';
}

// The new forms through the dialogs: a time past 12 asks nothing, one up to
// 12 asks "AM or PM ?" as the dashed form does.
TEST_F(DiaryTest, NewFormsAreStoredThroughTheDialogs) {
  const auto other_date = [&](const char* date) {
    host->ext(kRight).ext(kRight).key(kEnter).keys(date).key(kEnter);
  };
  host->keys("Review").key(kEnter);
  other_date("31/12/2026");
  host->keys("14:30").key(kEnter);
  host->keys("Walk").key(kEnter);
  other_date("2027-01-02");
  host->keys("9.05").key(kEnter).ext(kRight).key(kEnter);  // P.M.
  appointment().addapp();
  appointment().addapp();
  EXPECT_TRUE(host->script_done()) << "a question was left out or added";
  EXPECT_EQ(read_back(), (std::vector<appo>{make_appo("Review", 31, 12, 2026, 14, 30),
                                            make_appo("Walk", 2, 1, 2027, 21, 5)}));
}

constexpr const char* kDateForms = "Forms: dd-mm-yy, dd/mm/yyyy, dd.mm.yyyy, yyyy-mm-dd";
constexpr const char* kTimeForms = "Forms: hh-mm, hh:mm, h.mm";

// The refusal keeps its lines and adds the forms under them, inside the
// window and the window on the screen.
TEST_F(DiaryTest, RefusalsNameTheFormsTheyTake) {
  std::vector<Framebuffer> notices;
  const auto dismiss = [&] { host->then([&] { notices.push_back(screen()); }).key('x'); };
  host->keys("Party").key(kEnter).ext(kRight).ext(kRight).key(kEnter);
  host->keys("31/13/2026").key(kEnter);
  dismiss();
  host->keys("31/12/2026").key(kEnter);
  host->keys("14;30").key(kEnter);
  dismiss();
  host->keys("14:30").key(kEnter);
  appointment().addapp();
  EXPECT_TRUE(host->script_done());
  EXPECT_EQ(read_back(), std::vector<appo>{make_appo("Party", 31, 12, 2026, 14, 30)});
  ASSERT_EQ(notices.size(), 2u);
  const struct {
    const char* again;
    const char* forms;
  } lines[] = {{"Please re-enter the date.", kDateForms},
               {"Please re-enter the time.", kTimeForms}};
  for (std::size_t k = 0; k < 2; ++k) {
    win notice;
    notice.stl("INVALID INPUT");
    set_lines(notice, {{3, lines[k].again}, {5, lines[k].forms}});
    EXPECT_TRUE(shows(notices[k], notice)) << lines[k].forms;
    EXPECT_GE(notice.x1, 0);
    EXPECT_LT(notice.x2, kScreenWidth);
    EXPECT_LT(notice.y1 + 15 + 13 * 5, notice.y2) << "line 5 above the bottom edge";
    // Drawn alone, the line's strokes end inside the window's right edge.
    cleardevice();
    notice.draw();
    int rightmost = -1;
    for (int y = notice.y1 + 15 + 13 * 4; y < notice.y1 + 15 + 13 * 5; ++y)
      for (int x = notice.x1 + 1; x < kScreenWidth; ++x)
        if (x != notice.x2 && getpixel(x, y) == notice.bigtxt) rightmost = std::max(rightmost, x);
    EXPECT_GT(rightmost, notice.x1 + 100) << lines[k].forms;
    EXPECT_LT(rightmost, notice.x2 - 2) << lines[k].forms;
  }
}

}  // namespace
}  // namespace orb::diary_test
