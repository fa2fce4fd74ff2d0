// The settings file and the first-time wizard: the checksum, the bytes of
// "orb.ini", which files are taken and which are re-entered, the wizard's
// input, and a save that fails.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/desktop.h"
#include "desk_screen.h"
#include "platform/keys.h"
#include "settings_fixture.h"

namespace orb {
namespace {

using settings_test::encoded;
using settings_test::line_shows;
using settings_test::pixel;
using settings_test::Raw;
using settings_test::read_raw;
using settings_test::record;
using settings_test::write_raw;

// Checks how the settings record is stored, read back and entered anew. read_ini() takes a file
// whose length, name and checksum hold up; a damaged one brings a message and then the wizard, and
// a missing one the wizard at once. The tests put raw bytes under orb.ini, queue the keys that the
// expected screens will take, call read_ini() or fwiz(), and compare the record, the global ini or
// the file. The queue is used in order, so a screen too many or too few shows up as wrong or
// leftover input.
constexpr const char* kIni = "orb.ini";

// In these cases the checksum is three times the sum of the character codes: "abc" gives 97 + 98 +
// 99 = 294, and 3 * 294 = 882. Characters count as signed, so 0xFF and 0x80 add -1 and -128, and 3
// * -129 = -387.
TEST(NameChecksum, Examples) {
  const struct {
    std::string_view name;
    std::int16_t crc;
  } cases[] = {
      {"abc", 882},
      {"cba", 882},  // the order of the characters does not count
      {"", 0},
      {"abcdefghi", 0x0AA7},
      {"zzj", 0x041A},  // sum 350
      {"XW", 0x020D},
      {"\xFF\x80", -387},                    // bytes above 127 count negative
      {std::string_view("ab\0cd", 5), 585},  // stops at the first zero
  };
  for (const auto& c : cases) EXPECT_EQ(name_checksum(c.name), c.crc) << c.name;
}

// Inputs are used in the order they are queued, so a key meant for a message before the wizard has
// to be queued ahead of script_wizard().
class SettingsTest : public settings_test::SettingsFixture {
 protected:
  // The wizard's two screens: a key past the first window, then the name.
  void script_wizard(std::string_view name) { h().key(key::kEnter).keys(name).key(key::kEnter); }

  // The top rows where console text would stand, untouched by the wizard.
  bool console_rows_blank(const Framebuffer& shot) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        if (pixel(shot, x, y) != BLACK) return false;
    return true;
  }
};

// Starts with no file, lets the wizard store a name, compares the file with bytes built by hand
// and reads it again. The names are chosen for checksums whose bytes are special in text files.
TEST_F(SettingsTest, FirstRunStoresTheRecordByteForByteAndTheNextRunTakesIt) {
  const struct {
    std::string_view name;
    // The low byte comes first, and a 0x0A is stored as 0x0D 0x0A, so 0x0AA7 takes three bytes: A7
    // 0D 0A. The 0x1A of "zzj", an end-of-file mark in DOS text files, must come back as data.
    Raw stored_crc;  // as in the file, line ends expanded
  } cases[] = {
      {"abc", {0x72, 0x03}},
      {"", {0x00, 0x00}},
      {"abcdefghi", {0xA7, 0x0D, 0x0A}},
      {"zzj", {0x1A, 0x04}},
      {"XW", {0x0D, 0x02}},                    // a 0x0D with no 0x0A after it stays data
      {"Maximilian Alexander", {0xB1, 0x0F}},  // cut to "Maximilian Ale"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(kIni);
    fresh_run();
    Framebuffer wizard_shot;
    // Queued ahead of the wizard's keys, so the shot shows the first thing the program displays.
    settled([&] { wizard_shot = screen(); });
    script_wizard(c.name);
    const opts first = read_ini();
    EXPECT_TRUE(console_rows_blank(wizard_shot)) << "no message before the wizard";

    // The name field has 15 bytes and the last is kept for the zero, which leaves 14 characters.
    const std::string_view kept = c.name.substr(0, 14);
    Raw expected = {1, 0, 1, 0, 1, 0};
    expected.insert(expected.end(), kept.begin(), kept.end());
    // Six bytes of flags and fifteen of name: the resize to 21 fills the rest of the field with
    // zeros, twelve of them for "abc". The theme and the checksum follow.
    expected.resize(6 + 15, 0);
    expected.insert(expected.end(), {1, 0});
    expected.insert(expected.end(), c.stored_crc.begin(), c.stored_crc.end());
    EXPECT_EQ(read_raw(kIni), expected);
    EXPECT_EQ(first, ini);
    EXPECT_EQ(text_of(first.name), kept);
    EXPECT_FALSE(std::filesystem::exists("orb.ini.tmp"));

    fresh_run();  // no script: a wizard would run dry
    EXPECT_EQ(read_ini(), first);
  }
}

// Files that must be accepted without the wizard. No keys are queued, and the file must be byte
// for byte the same afterwards.
TEST_F(SettingsTest, FilesThatPassTheCheckAreTakenAsTheyStand) {
  const opts robert = record("Robert", 1, 1);
  opts swapped = robert;
  std::swap(swapped.name[1], swapped.name[2]);  // "Rboert", same sum
  // The checksum covers the name alone, so other flags and another theme still pass, and even a
  // flag of 2 comes back unchanged.
  opts flags_only = robert;
  flags_only.start_graphic = 2;
  flags_only.end_graphic = 0;
  flags_only.rtc = 0;
  flags_only.theme = 0;
  opts odd_theme = robert;
  odd_theme.theme = 7;
  Raw with_tail = encoded(robert);
  // The extra byte is ignored when reading and stays in the file, since an accepted file is not
  // written again.
  with_tail.push_back('!');

  const struct {
    const char* what;
    Raw file;
    opts expected;
  } cases[] = {
      {"a valid record", encoded(robert), robert},
      {"two characters swapped", encoded(swapped), swapped},
      {"flags and theme changed", encoded(flags_only), flags_only},
      {"a theme outside 0 to 2", encoded(odd_theme), odd_theme},
      {"bytes after the record", with_tail, robert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    write_raw(kIni, c.file);
    EXPECT_EQ(read_ini(), c.expected);
    EXPECT_EQ(read_raw(kIni), c.file) << "not rewritten";
    EXPECT_TRUE(console_rows_blank(screen()));
  }
}

// Each file fails for one reason and must lead to the message, one key, and then the whole wizard,
// whose record replaces the file.
TEST_F(SettingsTest, DamagedFilesShowTheMessageTakeAKeyAndRunTheWizard) {
  opts damaged = record("Robert", 0, 2);
  damaged.name[3] = 's';  // "Robsrt" under the checksum of "Robert"
  const std::string_view fifteen = "ABCDEFGHIJKLMNO";
  opts unterminated = record("", 0, 2);
  std::copy(fifteen.begin(), fifteen.end(), unterminated.name.begin());
  // Fifteen characters fill the field and leave no room for the zero. The checksum is made to
  // match them, so the missing zero is the one thing wrong with this file.
  unterminated.crc = name_checksum(fifteen);
  Raw short_file = encoded(record("Robert", 0, 2));
  short_file.pop_back();

  const struct {
    const char* what;
    Raw file;
    // The message must take its key whole. If the second code of an extended key were left over,
    // it would pass the wizard's first window, and the Enter meant for that window would then end
    // an empty name.
    std::function<void(HeadlessHost&)> key_at_message;
  } cases[] = {
      {"a changed name character", encoded(damaged), [](HeadlessHost& h) { h.key('x'); }},
      {"a name without its zero", encoded(unterminated),
       [](HeadlessHost& h) { h.key(key::kEnter); }},
      {"a file one byte short", short_file, [](HeadlessHost& h) { h.ext(key::kUp); }},
      {"an empty file", {}, [](HeadlessHost& h) { h.key(' '); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    write_raw(kIni, c.file);
    Framebuffer message_shot;
    settled([&] { message_shot = screen(); });
    c.key_at_message(h());
    script_wizard("Ann");
    const opts result = read_ini();

    EXPECT_TRUE(desk_test::cells_show(message_shot, 1, 1, "CRC Check Failiure !!!"));
    EXPECT_TRUE(
        desk_test::cells_show(message_shot, 1, 2, "ORB.INI is corrupt. Please re-enter the data."));
    EXPECT_EQ(result, record("Ann", 1, 1)) << "the old flags and theme are dropped";
    EXPECT_EQ(read_raw(kIni), encoded(result));
  }
}

// Runs the wizard alone through fwiz(), with different ways past its first window and different
// ways to end the name.
TEST_F(SettingsTest, WizardInput) {
  const struct {
    const char* what;
    std::function<void(HeadlessHost&)> script;
    std::string_view name;
  } cases[] = {
      {"Enter passes the first window", [](HeadlessHost& h) { h.key(key::kEnter).keys("Ann\r"); },
       "Ann"},
      {"a letter passes the first window", [](HeadlessHost& h) { h.key('q').keys("Ann\r"); },
       "Ann"},
      {"an extended key passes it whole", [](HeadlessHost& h) { h.ext(key::kUp).keys("Ann\r"); },
       "Ann"},
      {"a click passes the first window", [](HeadlessHost& h) { h.click(320, 240).keys("Ann\r"); },
       "Ann"},
      {"Esc ends the name keeping the text",
       [](HeadlessHost& h) { h.key(key::kEnter).keys("Eve\x1b"); }, "Eve"},
      {"Enter at once gives an empty name",
       [](HeadlessHost& h) { h.key(key::kEnter).key(key::kEnter); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    c.script(h());
    fwiz();
    EXPECT_EQ(text_of(ini.name), c.name);
    EXPECT_EQ(ini.crc, name_checksum(c.name));
    // Nothing may be left in the queue: the wizard has to use exactly the input it was given.
    EXPECT_TRUE(h().script_done());
  }
}

// The old flags are 0 and the old theme is 2, so a field that the wizard forgot to set would fail
// its check.
TEST_F(SettingsTest, WizardResetsTheOtherSettingsAndRepaintsTheDesktop) {
  ini = record("Alexandra", 0, 2);
  script_wizard("Bo");
  fwiz();
  EXPECT_EQ(ini.start_graphic, 1);
  EXPECT_EQ(ini.end_graphic, 1);
  EXPECT_EQ(ini.rtc, 1);
  EXPECT_EQ(ini.theme, 1);
  EXPECT_EQ(ini.crc, name_checksum("Bo"));
  // The field is overwritten up to the new zero; readers stop there.
  EXPECT_EQ(std::string(ini.name.data(), ini.name.size()),
            std::string("Bo\0xandra\0\0\0\0\0\0", 15));
  EXPECT_EQ(getpixel(5, 5), LIGHTGRAY);
  EXPECT_EQ(getpixel(320, 240), LIGHTGRAY) << "the wizard's windows are painted over";
}

// A folder standing under the name, or a damaged file marked read-only
// (which stops a save by root too): the file counts as damaged, the save
// fails and says why, naming the file by its full path.
TEST_F(SettingsTest, FailedSaveSaysWhyAndKeepsTheSettingsInMemory) {
  const struct {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"a folder", [] { std::filesystem::create_directory(kIni); }, ": Is a directory"},
      {"read-only",
       [] {
         write_raw(kIni, {'o', 'l', 'd'});
         // The bytes are written first because this leaves the owner nothing but the right to
         // read.
         std::filesystem::permissions(kIni, std::filesystem::perms::owner_read);
       },
       ": Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(kIni);
    c.make();
    // Taken after the obstacle is in place, so that the type and the permissions can be compared
    // once the save has failed.
    const auto before = std::filesystem::status(kIni);
    fresh_run();
    h().key('k');  // the checksum message
    script_wizard("Ann");
    Framebuffer notice;
    settled([&] { notice = screen(); });
    h().key(key::kEnter);
    const opts result = read_ini();

    EXPECT_EQ(result, record("Ann", 1, 1));
    EXPECT_EQ(ini, result);
    EXPECT_TRUE(h().script_done()) << "the notice waits for a key";
    // The screen as read_ini() left it. Painting the desktop again must change nothing, and a
    // remnant of the notice would make the two differ. This comes before the window below is
    // drawn, which alters the screen.
    const Framebuffer left = screen();
    paint();
    EXPECT_TRUE(left == screen()) << "the notice is closed before what comes next is painted";
    const std::string reason = here(kIni) + c.reason;
    // A window with the same title and lines, drawn here to learn from its x1, y1 and x2 where the
    // notice stood in the earlier shot.
    win expected;
    expected.stl("Settings not saved");
    expected.stx(1, "Your settings could not be saved to orb.ini:");
    expected.stx(2, reason);
    expected.setwait(0);
    expected.draw();
    EXPECT_TRUE(line_shows(notice, expected.x1, expected.y1, expected.x2, 1,
                           "Your settings could not be saved to orb.ini:"));
    EXPECT_TRUE(line_shows(notice, expected.x1, expected.y1, expected.x2, 2, reason));
    EXPECT_EQ(std::filesystem::status(kIni).type(), before.type()) << "nothing written through it";
    EXPECT_EQ(std::filesystem::status(kIni).permissions(), before.permissions());
    // The one entry allowed in the folder is orb.ini itself, whether it is a folder or a file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1)
        << "no temporary left behind";
    std::filesystem::remove_all(kIni);
  }
}

}  // namespace
}  // namespace orb
