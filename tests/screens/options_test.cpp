// The options screen and the help pages: the lines of each pass, the three
// toggles, the wizard and the theme dialog from here, the save on leaving,
// and the help pages with the About window.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "settings_fixture.h"

namespace orb {
namespace {

using settings_test::encoded;
using settings_test::line_shows;
using settings_test::pixel;
using settings_test::read_raw;
using settings_test::record;
using settings_test::write_raw;

// Drives the options screen and the help pages with a script: a test queues keys, clicks and
// snapshots on the headless host, then calls options() or help(), which uses up the queue while it
// runs. Reads of the record and frames queued between the inputs capture the state at that moment,
// and the checks look at them once the call has returned. The global ini is shared with the
// screen, so the tests of options() set it first and compare it, and mostly the bytes of orb.ini,
// afterwards. Where cases run in a loop, fresh_run() opens each round, before the script is
// queued.
constexpr const char* kIni = "orb.ini";
// The help pages before the About window: the old seven and the one on the
// files, the keys and the commands.
constexpr int kHelpPageCount = 8;

// The configuration dialog: centred, widened to 500 pixels by its six
// buttons. "ORB Help" is button 6: Down, then Right twice.
constexpr int kX1 = 69, kY1 = 139, kX2 = 569;

::testing::AssertionResult config_line(const Framebuffer& shot, int n, std::string_view text) {
  return line_shows(shot, kX1, kY1, kX2, n, text);
}

// Needs no screen: option_lines() turns a record into five strings, and the cases compare them
// whole. In the records used here one argument sets the three flags together.
TEST(OptionLines, FollowTheRecord) {
  // A flag of 2 must read ENABLED just as 1 does, and theme 7 has no name, so its line ends after
  // the colon. Clearing end_graphic shows that the second line follows its own flag.
  opts odd = record("Zoe", 2, 7);
  odd.end_graphic = 0;
  // The theme lookup has to hold at both ends: -1 gives the same empty theme name as a number that
  // is too large.
  opts negative = record("", 0, -1);
  const struct {
    opts r;
    std::array<std::string, 5> lines;
  } cases[] = {
      {record("Ann", 1, 0),
       {"(1) Startup Animation : ENABLED", "(2) End Animations    : ENABLED",
        "(3) Realtime Clock    : ENABLED", "Change User Name : Ann", "Change Theme     : GREEN"}},
      {record("Maximilian Ale", 0, 2),
       {"(1) Startup Animation : DISABLED", "(2) End Animations    : DISABLED",
        "(3) Realtime Clock    : DISABLED", "Change User Name : Maximilian Ale",
        "Change Theme     : FIRE"}},
      {odd,
       {"(1) Startup Animation : ENABLED", "(2) End Animations    : DISABLED",
        "(3) Realtime Clock    : ENABLED", "Change User Name : Zoe", "Change Theme     : "}},
      {negative,
       {"(1) Startup Animation : DISABLED", "(2) End Animations    : DISABLED",
        "(3) Realtime Clock    : DISABLED", "Change User Name : ", "Change Theme     : "}},
  };
  for (const auto& c : cases) EXPECT_EQ(option_lines(c.r), c.lines) << text_of(c.r.name);
}

class OptionsTest : public settings_test::SettingsFixture {};

// Presses one toggle twice and looks at the record and the screen after each press. The flag is
// reached through a pointer to member, so the same steps serve the three buttons.
TEST_F(OptionsTest, EachToggleTwice) {
  const struct {
    int button;
    std::int16_t opts::*flag;
    // The value before the presses, after the first and after the second. A press turns nonzero
    // into 0 and 0 into 1, so rtc goes 2, 0, 1 and does not return to 2.
    std::int16_t start, once, twice;
    const char* label;
  } cases[] = {
      {1, &opts::start_graphic, 1, 0, 1, "(1) Startup Animation : "},
      {2, &opts::end_graphic, 0, 1, 0, "(2) End Animations    : "},
      {3, &opts::rtc, 2, 0, 1, "(3) Realtime Clock    : "},  // any nonzero counts as on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_run();
    ini = record("Ann", 1, 1);
    // The other two flags keep the 1 from record(), so the comparison with the expected record at
    // the end also shows that this button left them alone.
    ini.*c.flag = c.start;
    const opts start = ini;
    std::vector<std::int16_t> seen;
    std::vector<Framebuffer> shots;
    // Button 1 is highlighted when the screen opens, so button n lies n - 1 steps to the right:
    // none for button 1, two for button 3.
    for (int i = 1; i < c.button; ++i) h().ext(key::kRight);
    h().key(key::kEnter);
    // This queues the read and does not perform it: the lambda runs inside options(), between the
    // two presses, and so catches the value that the second press overwrites.
    settled([&] { seen.push_back(ini.*c.flag); });
    snap(shots);
    h().key(key::kEnter);  // the same button stays highlighted
    settled([&] { seen.push_back(ini.*c.flag); });
    snap(shots);
    // Esc is what makes options() return, so it has to be in the queue before the call.
    h().key(key::kEsc);
    EXPECT_NO_THROW(options());

    EXPECT_EQ(seen, (std::vector<std::int16_t>{c.once, c.twice}));
    const auto state = [](std::int16_t f) { return std::string(f ? "ENABLED" : "DISABLED"); };
    EXPECT_TRUE(config_line(shots.at(0), 2 + c.button, c.label + state(c.once)));
    EXPECT_TRUE(config_line(shots.at(1), 2 + c.button, c.label + state(c.twice)));
    opts expected = start;
    expected.*c.flag = c.twice;
    EXPECT_EQ(ini, expected);
    EXPECT_EQ(read_raw(kIni), encoded(expected));
  }
}

// Starts with the flags at 0 and theme 2, which all differ from what the wizard sets, so the
// ENABLED and BLUE lines below prove the reset.
TEST_F(OptionsTest, ChangeNameRunsTheWizardAndResetsTheRest) {
  ini = record("Alexandra", 0, 2);
  std::vector<Framebuffer> shots;
  h().ext(key::kDown).key(key::kEnter);  // "Change Name"
  // The first Enter passes the wizard's opening window, and the one after "Bo" ends the name. The
  // snapshot that follows shows the options screen drawn again with the new record.
  h().key(key::kEnter).keys("Bo\r");     // the wizard
  snap(shots);
  h().key(key::kEsc);
  options();

  EXPECT_TRUE(config_line(shots.at(0), 1, "ORB options : "));
  EXPECT_TRUE(config_line(shots.at(0), 3, "(1) Startup Animation : ENABLED"));
  EXPECT_TRUE(config_line(shots.at(0), 4, "(2) End Animations    : ENABLED"));
  EXPECT_TRUE(config_line(shots.at(0), 5, "(3) Realtime Clock    : ENABLED"));
  EXPECT_TRUE(config_line(shots.at(0), 6, "Change User Name : Bo"));
  EXPECT_TRUE(config_line(shots.at(0), 7, "Change Theme     : BLUE"));
  EXPECT_TRUE(config_line(shots.at(0), 8, "Esc : Save and Exit."));
  EXPECT_EQ(text_of(ini.name), "Bo");
  // The checksum must follow the new name, or the next start would treat the saved file as
  // damaged.
  EXPECT_EQ(ini.crc, name_checksum("Bo"));
  EXPECT_EQ(read_raw(kIni), encoded(ini));
}

// Picks a theme, or leaves the dialog without picking, and checks the record, the redrawn line and
// the file. The highlight starts on BLUE whether theme 0 or 2 was set: one step right of it is
// FIRE and one step left is GREEN.
TEST_F(OptionsTest, ThemeDialog) {
  // The theme dialog is centred and widened like the configuration dialog;
  // its close box lies at (563, 145).
  const struct {
    const char* what;
    std::int16_t start;
    std::function<void(HeadlessHost&)> pick;
    std::int16_t theme;
    const char* shown;
  } cases[] = {
      {"Enter at once picks BLUE", 0, [](HeadlessHost& h) { h.key(key::kEnter); }, 1, "BLUE"},
      {"Right then Enter picks FIRE", 0,
       [](HeadlessHost& h) { h.ext(key::kRight).key(key::kEnter); }, 2, "FIRE"},
      {"Left then Enter picks GREEN", 2,
       [](HeadlessHost& h) { h.ext(key::kLeft).key(key::kEnter); }, 0, "GREEN"},
      {"Esc keeps the theme", 2, [](HeadlessHost& h) { h.key(key::kEsc); }, 2, "FIRE"},
      {"the close box keeps the theme", 0, [](HeadlessHost& h) { h.click(563, 145); }, 0, "GREEN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    ini = record("Ann", 1, c.start);
    std::vector<Framebuffer> shots;
    // Down reaches button 4, "Change Name", and Right moves on to button 5.
    h().ext(key::kDown).ext(key::kRight).key(key::kEnter);  // "Change Theme"
    h().wait(5);  // the theme dialog is up before the pick
    c.pick(h());
    snap(shots);
    h().key(key::kEsc);
    EXPECT_NO_THROW(options());

    EXPECT_EQ(ini.theme, c.theme);
    EXPECT_TRUE(config_line(shots.at(0), 7, std::string("Change Theme     : ") + c.shown));
    // A point in the body close to the left edge, read after every pick, so the colour is checked
    // with themes 0, 1 and 2 in the record.
    EXPECT_EQ(pixel(shots.at(0), kX1 + 5, kY1 + 150), LIGHTBLUE) << "this screen keeps scheme 1";
    EXPECT_EQ(read_raw(kIni), encoded(ini));
  }
}

TEST_F(OptionsTest, EscAtOnceRewritesTheFileAsItStands) {
  // Theme 7 has no name to show, yet leaving must write the 7 back and not replace it with a theme
  // that exists.
  for (const std::int16_t theme : {1, 7}) {
    SCOPED_TRACE(theme);
    fresh_run();
    // These three bytes cannot pass for a stored record, so the comparison below shows that Esc
    // writes the file even when nothing was changed.
    write_raw(kIni, {'o', 'l', 'd'});
    ini = record("Ann", 1, theme);
    const opts start = ini;
    std::vector<Framebuffer> shots;
    snap(shots);
    h().key(key::kEsc);
    EXPECT_NO_THROW(options());

    EXPECT_EQ(ini, start);
    EXPECT_EQ(read_raw(kIni), encoded(start));
    EXPECT_TRUE(config_line(shots.at(0), 7,
                            theme == 1 ? "Change Theme     : BLUE" : "Change Theme     : "));
  }
}

TEST_F(OptionsTest, HelpComesBackToTheConfiguration) {
  ini = record("Ann", 1, 1);
  const opts start = ini;
  std::vector<Framebuffer> shots;
  h().ext(key::kDown).ext(key::kRight).ext(key::kRight).key(key::kEnter);  // "ORB Help"
  // One key ends one page, and the Enter after the loop closes the About window. With a wrong
  // count the later keys would reach other windows than intended.
  for (int page = 0; page < kHelpPageCount; ++page) h().key(' ');
  h().key(key::kEnter);  // the About window
  snap(shots);
  h().key(key::kEsc);
  options();

  EXPECT_TRUE(config_line(shots.at(0), 1, "ORB options : "));
  EXPECT_EQ(ini, start);
  EXPECT_EQ(read_raw(kIni), encoded(start));
}

// Makes a change, then ends the program from inside the screen. No Esc is queued, so the file can
// hold the new record only if options() saves while the exception passes through it.
TEST_F(OptionsTest, ClosingTheWindowSavesWhatEscWouldSave) {
  const struct {
    const char* what;
    std::function<void(HeadlessHost&)> changes;
    // Applies to a copy of the starting record what the queued input should do to ini.
    std::function<void(opts&)> expected;
  } cases[] = {
      {"nothing", [](HeadlessHost&) {}, [](opts&) {}},
      {"a toggle", [](HeadlessHost& h) { h.key(key::kEnter); },
       [](opts& r) { r.start_graphic = 0; }},
      {"the theme",
       [](HeadlessHost& h) {
         // Enter opens the theme dialog, Right goes from BLUE to FIRE, and the second Enter takes
         // it as theme 2.
         h.ext(key::kDown).ext(key::kRight).key(key::kEnter).ext(key::kRight).key(key::kEnter);
       },
       [](opts& r) { r.theme = 2; }},
      {"the name",
       [](HeadlessHost& h) { h.ext(key::kDown).key(key::kEnter).key(key::kEnter).keys("Bo\r"); },
       [](opts& r) { r = record("Bo", 1, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    write_raw(kIni, {'o', 'l', 'd'});
    ini = record("Ann", 1, 0);
    opts expected = ini;
    c.expected(expected);
    c.changes(h());
    // The wait lets the change finish before the exception is thrown.
    h().wait(5).then([] { throw ProgramQuit{}; });  // the window is closed
    EXPECT_THROW(options(), ProgramQuit);
    EXPECT_EQ(ini, expected);
    EXPECT_EQ(read_raw(kIni), encoded(expected));
  }
}

TEST_F(OptionsTest, FailedSaveOnLeavingKeepsTheChanges) {
  // A folder under the file's name makes the save fail, and the last check shows that the folder
  // is still there.
  std::filesystem::create_directory(kIni);
  ini = record("Ann", 1, 1);
  h().key(key::kEnter).key(key::kEsc);  // "<<1>>", then leave
  h().key(key::kEnter);                 // the notice
  options();

  EXPECT_EQ(ini.start_graphic, 0);
  // The last Enter is used up only if the notice appeared and waited for it.
  EXPECT_TRUE(h().script_done());
  EXPECT_TRUE(std::filesystem::is_directory(kIni));
}

class HelpTest : public settings_test::SettingsFixture {};

// Takes a snapshot of a page before sending the input that ends it, so shot k shows page k. If one
// input ended two pages, the first line of the next shot would not match.
TEST_F(HelpTest, EveryPageFillsTheScreenAndWaitsForItsOwnKeyOrClick) {
  const std::array<const char*, static_cast<std::size_t>(kHelpPageCount)> first_lines = {
      "ORB is a program that acts as your own personal secretary",
      "You can use both the mouse and the keyboard to navigate in the",
      "The main screen consists of the buttons for the various functions.",
      "2. Calendar : This shows the calendar of the",
      "4. Calculator : This brings up a fully functional calculator",
      "5. Options : Here you can change the various settings of the",
      "Some Important notes : ",
      "Your settings (orb.ini) and diary (ORB.DAT) are kept in the folder",
  };
  const struct {
    const char* what;
    // The page number moves the click, from x = 100 on the first page to 450 on the eighth. An
    // extended key arrives as two codes, zero first, and a page must take both, or the second code
    // would end the next page.
    std::function<void(HeadlessHost&, int)> end_page;
  } ways[] = {
      {"keys", [](HeadlessHost& h, int) { h.key('a'); }},
      {"clicks", [](HeadlessHost& h, int page) { h.click(100 + 50 * page, 300); }},
      {"extended keys", [](HeadlessHost& h, int) { h.ext(key::kDown); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    fresh_run();
    setcolor(RED);
    // Colours the outermost pixels before help() runs. The pages' border starts at (1, 1), so (0,
    // 0) must still be red on each page.
    win::drwrct(0, 0, 639, 479, RED);  // whatever was there before
    std::vector<Framebuffer> shots;
    for (int page = 0; page < kHelpPageCount; ++page) {
      snap(shots);
      way.end_page(h(), page);
    }
    // The ninth shot is the About window, which is why the count below is one more than the number
    // of first lines.
    snap(shots);
    h().key(key::kEnter);
    EXPECT_NO_THROW(help());

    ASSERT_EQ(shots.size(), first_lines.size() + 1);
    for (std::size_t page = 0; page < first_lines.size(); ++page) {
      SCOPED_TRACE(page + 1);
      const Framebuffer& shot = shots.at(page);
      EXPECT_TRUE(line_shows(shot, 1, 1, 639, 1, first_lines[page]));
      EXPECT_EQ(pixel(shot, 1, 240), WHITE);
      EXPECT_EQ(pixel(shot, 639, 240), WHITE);
      EXPECT_EQ(pixel(shot, 300, 8), BLUE) << "title bar across the top";
      EXPECT_EQ(pixel(shot, 5, 475), LIGHTBLUE);
      EXPECT_EQ(pixel(shot, 0, 0), RED) << "outside the window nothing is painted";
    }
    EXPECT_TRUE(h().script_done());
  }
}

// No line of a page runs into the page's right edge: the text stays 10
// pixels clear of the border, as it starts 10 pixels in.
TEST_F(HelpTest, EveryLineStaysWithinItsPage) {
  std::vector<Framebuffer> shots;
  for (int page = 0; page < kHelpPageCount; ++page) {
    snap(shots);
    h().key('a');
  }
  h().key(key::kEnter);
  help();
  for (std::size_t page = 0; page < shots.size(); ++page) {
    SCOPED_TRACE(page + 1);
    int inked_near_edge = 0, inked = 0;
    // The scan starts below the title bar and stays between the white borders at x = 1 and x =
    // 639, so the borders are not counted as text.
    for (int y = 17; y < 479; ++y) {
      for (int x = 2; x < 639; ++x) {
        const bool ink = pixel(shots[page], x, y) == WHITE;
        inked += ink;
        // Counts white in the ten columns 629 to 638, next to the border at 639.
        inked_near_edge += ink && x >= 629;
      }
    }
    // A blank page would pass the edge check, so the page must first show a fair amount of text.
    EXPECT_GT(inked, 1000);
    EXPECT_EQ(inked_near_edge, 0);
  }
}

// Goes through the pages with Enter and then closes the About window in four ways. Each must make
// help() return without further input.
TEST_F(HelpTest, AboutWindowEndsEveryWay) {
  // The centred 400x200 window at (119, 139)-(519, 339); "OK" at (219, 309).
  const struct {
    const char* what;
    std::function<void(HeadlessHost&)> end;
  } ways[] = {
      {"Enter", [](HeadlessHost& h) { h.key(key::kEnter); }},
      {"Esc", [](HeadlessHost& h) { h.key(key::kEsc); }},
      {"OK", [](HeadlessHost& h) { h.click(219, 309); }},
      {"close box", [](HeadlessHost& h) { h.click(513, 145); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    fresh_run();
    std::vector<Framebuffer> shots;
    for (int page = 0; page < kHelpPageCount; ++page) h().key(key::kEnter);
    snap(shots);
    way.end(h());
    EXPECT_NO_THROW(help());

    const Framebuffer& about = shots.at(0);
    EXPECT_EQ(pixel(about, 119, 200), WHITE);
    EXPECT_EQ(pixel(about, 519, 200), WHITE);
    EXPECT_EQ(pixel(about, 520, 200), LIGHTBLUE) << "the last page around it";
    EXPECT_TRUE(line_shows(about, 119, 139, 519, 10, "Please read README.TXT file for more help."));
  }
}

}  // namespace
}  // namespace orb
