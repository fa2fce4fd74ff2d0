// The alarm window names what rings: the appointment of the alarm's minute,
// or the first of several and how many more, on the line under the time,
// cut short where a name would pass the window's edge.
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/keys.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

// The alarm window as the toolkit draws it with these lines; line 4 is left
// out when empty.
win alarm_window(std::string_view time_text, std::string_view what_rings) {
  win expected;
  expected.stl("ORB ALARM !!");
  expected.settheme(2);
  expected.stx(3, "   A L A R M            ");
  expected.atx(3, time_text);
  if (!what_rings.empty()) expected.stx(4, what_rings);
  expected.stx(5, "             Hit a key to stop.");
  return expected;
}

// The main screen with `records` in the diary and the clock on, its alarm
// due `ring_ms` after the input scripted so far; the screen half a second
// into the siren.
Framebuffer screen_while_ringing(HeadlessHost& h, const std::vector<appo>& records,
                                 std::uint64_t ring_ms) {
  write_records(records);
  ini.rtc = 1;
  getapps();
  Framebuffer shot{};
  h.wait(ring_ms + 500).then([&] { shot = screen(); }).key('x');
  h.wait(100).key(key::kEsc).key(key::kEnter);
  main_screen();
  return shot;
}

TEST_F(DiaryTest, TheAlarmWindowNamesTheAppointmentsOfItsMinute) {
  const struct {
    const char* what;
    LocalTime start;
    std::vector<appo> records;
    std::uint64_t rings_after_ms;
    const char* time_text;
    const char* line;
  } cases[] = {
      {"one",
       {2002, 8, 5, 10, 0, 58, 0},
       {make_appo("Lunch", 5, 8, 2002, 12, 0), make_appo("Dentist", 5, 8, 2002, 10, 1),
        make_appo("Dentist tomorrow", 6, 8, 2002, 10, 1)},
       2000,
       "10 : 1 : 0 AM",
       "   Dentist"},
      {"three in the minute, named by the first in the file",
       {2002, 8, 5, 10, 0, 58, 0},
       {make_appo("Call J\x81rgen", 5, 8, 2002, 10, 1), make_appo("Later", 5, 8, 2002, 10, 2),
        make_appo("Coffee", 5, 8, 2002, 10, 1), make_appo("Post", 5, 8, 2002, 10, 1)},
       2000,
       "10 : 1 : 0 AM",
       "   Call J\x81rgen and 2 more"},
      // Its minute passed while the calendar was open across midnight: it
      // rings on the new day for yesterday's appointment.
      {"yesterday's, rung late",
       {2002, 8, 5, 23, 58, 50, 0},
       {make_appo("Late", 5, 8, 2002, 23, 59), make_appo("Not this", 6, 8, 2002, 23, 59)},
       0,
       "0 : 0 : 5 AM",
       "   Late"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessHost& h = at(c.start);
    if (c.rings_after_ms == 0) h.ext(key::kRight).key(key::kEnter).wait(75000).key('c');
    const Framebuffer shot = screen_while_ringing(h, c.records, c.rings_after_ms);
    win expected = alarm_window(c.time_text, c.line);
    EXPECT_TRUE(shows(shot, expected));
    EXPECT_EQ(expected.x1, 119) << "the window keeps its place";
    EXPECT_EQ(expected.x2, 519);
  }
}

// The pixels of body line `n` of `window` in `shot` that lie right of `x`
// in the body text's colour.
int text_pixels_right_of(const Framebuffer& shot, const win& window, int n, int x) {
  int count = 0;
  const int top = window.y1 + 15 + 13 * (n - 1);
  for (int y = top; y < top + 13; ++y)
    for (int at = x; at <= window.x2; ++at)
      count += shot[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(at)] ==
               window.bigtxt;
  return count;
}

// How much of `name` line 4 of the alarm window in `shot` shows: all of it
// (its length), or the first k characters followed by "..."; -1 when it
// shows neither. `more` follows in either case.
int name_characters_shown(const Framebuffer& shot, const std::string& name,
                          const std::string& more) {
  for (int k = static_cast<int>(name.size()); k >= 0; --k) {
    const bool whole = k == static_cast<int>(name.size());
    win expected =
        alarm_window("10 : 1 : 0 AM", "   " + name.substr(0, static_cast<std::size_t>(k)) +
                                          (whole ? "" : "...") + more);
    if (shows(shot, expected)) return k;
  }
  return -1;
}

TEST_F(DiaryTest, ANameOfThirtyNineCharactersFitsTheAlarmWindow) {
  const std::string plain = "Quarterly budget review with the bank 2";
  const std::string wide(39, 'W');
  ASSERT_EQ(plain.size(), 39u);
  const struct {
    const char* what;
    const std::string& name;
    int sharing;  // appointments in the minute
    bool whole;
  } cases[] = {
      {"an ordinary name", plain, 1, true},
      {"the widest letters", wide, 1, false},
      {"the widest letters and two more", wide, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessHost& h = at({2002, 8, 5, 10, 0, 58, 0});
    const std::vector<appo> records(static_cast<std::size_t>(c.sharing),
                                    make_appo(c.name, 5, 8, 2002, 10, 1));
    const Framebuffer shot = screen_while_ringing(h, records, 2000);
    const std::string more = c.sharing > 1 ? " and 2 more" : "";
    const int shown = name_characters_shown(shot, c.name, more);
    if (c.whole)
      EXPECT_EQ(shown, 39);
    else
      EXPECT_GT(shown, 10) << "cut short, with the dots";
    EXPECT_LT(shown, 40);
    win drawn = alarm_window("10 : 1 : 0 AM", "");
    drawn.trans();
    EXPECT_EQ(text_pixels_right_of(shot, drawn, 4, drawn.x2 - 9), 0) << "within the margin";
  }
}

// A diary that cannot be read when the alarm rings (here: a folder has
// taken its place since the alarm was armed): the alarm rings as before,
// with no line under the time.
TEST_F(DiaryTest, AnUnreadableDiaryRingsWithoutANameLine) {
  write_records({make_appo("Dentist", 5, 8, 2002, 10, 1)});
  HeadlessHost& h = at({2002, 8, 5, 10, 1, 0, 0});
  getapps({10, 1});
  ASSERT_EQ(alarm_time, (hm{10, 1}));
  std::filesystem::remove(kDiaryPath);
  std::filesystem::create_directory(kDiaryPath);
  Framebuffer shot{};
  h.wait(500).then([&] { shot = screen(); }).key('x');
  win main;
  alarm("10 : 1 : 0 AM", &main);
  win expected = alarm_window("10 : 1 : 0 AM", "");
  EXPECT_TRUE(shows(shot, expected));
  ASSERT_FALSE(h.speaker_log().empty());
  EXPECT_EQ(h.speaker_log().front().hz, 440) << "the siren sounds";
}

}  // namespace
}  // namespace orb::diary_test
