// The appointment manager: the date check, the typed numbers, adding an
// appointment through its dialogs, the listing in pages of nine, packing and
// deleting from their questions, and the menu.
#include <functional>

#include "platform/console.h"
#include "platform/keys.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

namespace fs = std::filesystem;

using key::kEnter, key::kEsc, key::kRight;

// A result of 0 accepts a date and -1 refuses it. The 29-2-1900 row pins the leap rule as a plain
// division by four, with no exception for centuries: 1900 / 4 leaves nothing over, so the 29th is
// taken. Years run from 1 to 32767, so year 0 fails even with a good day and month, and day 0 and
// month 0 fail as well.
TEST(DiaryDates, ValidateDate) {
  const struct {
    int d, m, y, result;
  } cases[] = {
      {29, 2, 1900, 0},  {29, 2, 2004, 0},  {31, 12, 2002, 0}, {1, 1, 1, 0},      {31, 1, 32767, 0},
      {29, 2, 2003, -1}, {31, 4, 2002, -1}, {0, 5, 2002, -1},  {1, 13, 2002, -1}, {1, 1, 0, -1},
      {1, 0, 2002, -1},  {32, 1, 2002, -1}, {-1, 1, 2002, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_date(c.d, c.m, c.y), c.result) << c.d << "-" << c.m << "-" << c.y;
  }
}

// Each number may have blanks and a sign in front of it, but the separating minus must follow the
// digits at once. In "1--2-3" the first minus separates and the second is the sign of -2, while "1
// -2-3" fails on the blank after 1. Text after the third number is ignored, and a value outside 16
// bits, such as 32768, fails the whole scan.
TEST(DiaryInput, NumbersSeparatedByMinusSigns) {
  const struct {
    const char* text;
    bool read;
    std::array<std::int16_t, 3> numbers;
  } cases[] = {
      {"15-08-02", true, {15, 8, 2}},
      {" 3- 4-+5", true, {3, 4, 5}},
      {"1-2-3 and more", true, {1, 2, 3}},
      {"-32768-0-32767", true, {-32768, 0, 32767}},
      {"1--2-3", true, {1, -2, 3}},
      {"", false, {}},
      {"1-2", false, {}},
      {"a-b-c", false, {}},
      {"1 -2-3", false, {}},
      {"1-2-32768", false, {}},
      {"1-2-99999999999999999999", false, {}},
      {"--1-2-3", false, {}},
      {"1-2--", false, {}},
  };
  for (const auto& c : cases) {
    std::array<std::int16_t, 3> numbers{};
    EXPECT_EQ(scan_dashed(c.text, numbers), c.read) << '"' << c.text << '"';
    // The array is compared only after a successful scan; what a failed scan leaves in it is not
    // part of the contract tested here.
    if (c.read) {
      EXPECT_EQ(numbers, c.numbers) << '"' << c.text << '"';
    }
  }
}

// -------------------------------------------------------------- adding ---

// Which button of a question is taken, by the keys that take it.
enum class Pick { None, First, Second, Third, Esc };

// Relies on a question opening with its first button highlighted: First is Enter alone, Second is
// one step right and Enter, Third is two steps and Enter. None queues nothing, for a question that
// is not expected to appear.
void pick(HeadlessHost& h, Pick p) {
  if (p == Pick::Esc) h.key(kEsc);
  if (p == Pick::Second || p == Pick::Third) h.ext(kRight);
  if (p == Pick::Third) h.ext(kRight);
  if (p != Pick::None && p != Pick::Esc) h.key(kEnter);
}

class AddingTest : public DiaryTest {
 protected:
  // Adds one appointment through the dialogs and gives the record stored.
  appo add(std::string_view name, Pick date, std::string_view time, Pick meridiem) {
    // The whole script is queued before addapp runs, because addapp takes its keys from the host
    // while its dialogs are up. The order here must therefore follow the order of the questions:
    // name, date, time, then morning or afternoon.
    host->keys(name).key(kEnter);
    pick(*host, date);
    host->keys(time).key(kEnter);
    pick(*host, meridiem);
    appointment().addapp();
    // Keys left over mean that a question the script answers was never asked. This is how a wrong
    // Pick::None or a skipped dialog shows up, even if the stored record happens to look right.
    EXPECT_TRUE(host->script_done()) << "a question was left out";
    const std::vector<appo> records = read_back();
    // Callers add several records to one diary, so the new one is taken from the end. An empty
    // diary gives a blank record, which lets the caller's comparison fail instead of reading past
    // an empty vector.
    return records.empty() ? appo{} : records.back();
  }
};

// The second button stores the day after the clock's date, so each row sets the clock just before
// a boundary. From 28-2 the next day is 29-2 in 2004 but 1-3 in 2003, and 31-12-2002 carries
// through day, month and year to 1-1-2003.
TEST_F(AddingTest, TodayAndTommorrowAcrossMonthLeapDayAndYearEnds) {
  const struct {
    LocalTime now;
    Pick date;
    diary_date stored;
  } cases[] = {
      {{2002, 8, 5, 10, 0, 0, 0}, Pick::First, {5, 8, 2002}},
      {{2002, 8, 5, 10, 0, 0, 0}, Pick::Second, {6, 8, 2002}},
      {{2004, 2, 28, 10, 0, 0, 0}, Pick::Second, {29, 2, 2004}},
      {{2004, 2, 29, 10, 0, 0, 0}, Pick::Second, {1, 3, 2004}},
      {{2003, 2, 28, 10, 0, 0, 0}, Pick::Second, {1, 3, 2003}},
      {{2002, 12, 31, 10, 0, 0, 0}, Pick::Second, {1, 1, 2003}},
      {{2002, 4, 30, 10, 0, 0, 0}, Pick::Second, {1, 5, 2002}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.now.day) + "-" + std::to_string(c.now.month) + "-" +
                 std::to_string(c.now.year));
    at(c.now);
    // An hour of 14 leaves no doubt between morning and afternoon, so no fourth answer is queued.
    const appo record = add("Dentist", c.date, "14-30", Pick::None);
    EXPECT_EQ((diary_date{record.dd, record.mm, record.yy}), c.stored);
    EXPECT_EQ(text_of(record.name), "Dentist");
  }
}

// The typed hour decides whether the A.M. or P.M. question comes: 0 to 12 ask, 13 and above do
// not. 24 is not asked about although it is stored as 0, so the choice is made before the hour is
// reduced. Hours wrap at 24 and minutes at 60 without a carry: 25-10 becomes 1:10 and 9-75 becomes
// 9:15, not 10:15. In the afternoon 7 becomes 19, while 0 and 12 both give 12.
TEST_F(AddingTest, MorningAfternoonAndTheReductionOfTheTime) {
  const struct {
    const char* text;
    Pick meridiem;
    int h, m;
  } cases[] = {
      {"12-30", Pick::First, 0, 30},  {"12-30", Pick::Second, 12, 30}, {"7-5", Pick::Second, 19, 5},
      {"0-15", Pick::Second, 12, 15}, {"13-45", Pick::None, 13, 45},   {"24-00", Pick::None, 0, 0},
      {"25-10", Pick::None, 1, 10},   {"9-60", Pick::First, 9, 0},     {"9-75", Pick::First, 9, 15},
      {"0-0", Pick::First, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    at({2002, 8, 5, 10, 0, 0, 0});
    const appo record = add("x", Pick::First, c.text, c.meridiem);
    EXPECT_EQ(record.h, c.h);
    EXPECT_EQ(record.m, c.m);
  }
}

::testing::AssertionResult notice_shown(const Framebuffer& shot, std::string_view title,
                                        NumberedLines lines) {
  // Builds the window that ought to be on the screen from its title and numbered lines, then looks
  // for it in the picture taken earlier. The comparison is of drawn windows, so a wrong line
  // number fails just as a wrong word does.
  win notice;
  notice.stl(title);
  set_lines(notice, lines);
  return shows(shot, notice);
}

TEST_F(AddingTest, BadDatesAndTimesAreAskedForAgain) {
  std::vector<Framebuffer> notices;
  // The picture has to be taken inside the script, while the notice is up and before the key that
  // dismisses it. The lambda stored in the host refers to the local vector, so the script must be
  // played out before this test returns.
  auto dismiss = [&] { host->then([&] { notices.push_back(screen()); }).key('x'); };
  host->keys("Party").key(kEnter);
  pick(*host, Pick::Third);
  // One row for each way to fail: a day April lacks, a leap day in a common year, a missing year,
  // no text, a year beyond 16 bits, and a three-digit zero year that is taken as typed and so is
  // year 0. The typed-date question must come back after each notice without the name or the
  // choice of button being asked again.
  for (const char* bad : {"31-4-2002", "29-2-2003", "1-2", "", "1-1-99999", "1-1-000"}) {
    host->keys(bad).key(kEnter);
    dismiss();
  }
  host->keys("15-08-02").key(kEnter);
  // The time fails without minutes, with a negative hour, with negative minutes (the second minus
  // in "9--5" is a sign) and with no digits at all. The date already accepted is kept through
  // these rounds.
  for (const char* bad : {"9", "-1-30", "9--5", "nine"}) {
    host->keys(bad).key(kEnter);
    dismiss();
  }
  host->keys("9-30").key(kEnter);
  pick(*host, Pick::Second);
  appointment().addapp();
  EXPECT_TRUE(host->script_done());
  // The good answers alone reach the file: year 02 is stored as 2002, and 9-30 with the second
  // button as 21:30.
  EXPECT_EQ(read_back(), std::vector<appo>{make_appo("Party", 15, 8, 2002, 21, 30)});
  // Six bad dates and four bad times give ten notices. This has to be an ASSERT, since front and
  // back below may not be called on an empty vector.
  ASSERT_EQ(notices.size(), 10u);
  EXPECT_TRUE(notice_shown(notices.front(), "INVALID INPUT",
                           {{3, "Please re-enter the date."},
                            {5, "Forms: dd-mm-yy, dd/mm/yyyy, dd.mm.yyyy, yyyy-mm-dd"}}));
  EXPECT_TRUE(notice_shown(notices.back(), "INVALID INPUT",
                           {{3, "Please re-enter the time."}, {5, "Forms: hh-mm, hh:mm, h.mm"}}));
}

// The two calls of addapp share one script, the first using the keys up to the click and the
// second the rest. The record written beforehand shows that giving up leaves an existing diary as
// it was, rather than emptying or extending it.
TEST_F(AddingTest, LeavingTheDateQuestionAbandonsTheAppointment) {
  write_records({make_appo("kept", 5, 8, 2002, 15, 0)});
  host->keys("Closed").key(kEnter).click(563, 145);  // the close box of the widened dialog
  host->keys("Escaped").key(kEnter).key(kEsc);
  appointment().addapp();
  appointment().addapp();
  EXPECT_TRUE(host->script_done());
  EXPECT_EQ(read_back(), std::vector<appo>{make_appo("kept", 5, 8, 2002, 15, 0)});
}

// The count of digits decides, not the value: one or two digits are years of this century, three
// or more stand as typed. So 26 gives 2026 but 026 gives year 26, and a plus sign or a blank is
// not counted as a digit. The century is added before the date is checked, which is why 0 passes
// as 2000 while 000 stays year 0 and is refused. A negative year gets no century.
TEST(DiaryInput, TypedDatesTakeShortYearsInThisCentury) {
  const struct {
    const char* text;
    std::optional<diary_date> date;
  } cases[] = {
      {"25-12-26", diary_date{25, 12, 2026}},
      {"1-1-5", diary_date{1, 1, 2005}},
      {"1-1-05", diary_date{1, 1, 2005}},
      {"29-2-00", diary_date{29, 2, 2000}},
      {"1-1-0", diary_date{1, 1, 2000}},
      {"1-1-026", diary_date{1, 1, 26}},
      {"1-1-2026", diary_date{1, 1, 2026}},
      {"1-1-+26", diary_date{1, 1, 2026}},
      {"1-1- 99", diary_date{1, 1, 2099}},
      {"1-1-000", std::nullopt},
      {"1-1--5", std::nullopt},
      {"29-2-01", std::nullopt},
      {"1-13-26", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_date(c.text), c.date) << '"' << c.text << '"';
}

TEST_F(DiaryTest, EscInAnyStepOfAddingStoresNothingAndTheMenuComesBack) {
  const struct {
    const char* step;
    std::function<void(HeadlessHost&)> answers;  // up to the step, Esc included
  } cases[] = {
      {"name", [](HeadlessHost& h) { h.keys("Gym").key(kEsc); }},
      {"date", [](HeadlessHost& h) { h.keys("Gym").key(kEnter).key(kEsc); }},
      {"typed date",
       [](HeadlessHost& h) {
         // The third button leads to the typed date, and Esc comes after a date that would have
         // been accepted, so the abandoned text must not be stored either.
         h.keys("Gym").key(kEnter);
         pick(h, Pick::Third);
         h.keys("1-9-26").key(kEsc);
       }},
      {"time",
       [](HeadlessHost& h) { h.keys("Gym").key(kEnter).key(kEnter).keys("7-30").key(kEsc); }},
      {"A.M. or P.M.",
       [](HeadlessHost& h) {
         // The second Enter takes today's date from the first button. An hour of 7 is needed here,
         // as an hour above 12 would skip the question this row leaves.
         h.keys("Gym").key(kEnter).key(kEnter).keys("7-30").key(kEnter).key(kEsc);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    at({2002, 8, 5, 10, 0, 0, 0});
    // The menu opens on its first entry, so three steps right reach the one for adding.
    for (int k = 0; k < 3; ++k) host->ext(kRight);
    host->key(kEnter);  // Add New
    c.answers(*host);
    // No colour is -1, so the comparison below fails if the script never gets as far as reading
    // the pixel.
    int menu_title = -1;
    // The title bar is sampled after the answers and before the last Esc, when only the menu
    // should be open. Had the dialog's Esc closed the menu too, this step would not find it.
    host->wait(5).then([&] { menu_title = getpixel(300, 8); });
    host->key(kEsc);  // leaves the diary menu
    EXPECT_NO_THROW(diary());
    EXPECT_TRUE(host->script_done());
    EXPECT_EQ(menu_title, themes[1].title) << "the menu is back";
    // The diary must not even be created: an empty file left by an abandoned dialog would fail
    // here.
    EXPECT_FALSE(fs::exists(kDiaryPath));
  }
}

TEST_F(AddingTest, ALongNameIsCutToThirtyNineCharacters) {
  const std::string typed = "An appointment with a very long name indeed!";
  // Keeps the test meaningful if the text is edited: a name of 39 characters or fewer would pass
  // without being cut. The present one has 44, so the last five are dropped.
  ASSERT_GT(typed.size(), 39u);
  EXPECT_EQ(text_of(add(typed, Pick::First, "13-00", Pick::None).name), typed.substr(0, 39));
}

TEST_F(AddingTest, AnAppointmentThatCannotBeStoredIsReportedWithTheReason) {
  // A directory under the diary's name makes opening it for writing fail for every user, which
  // file permissions would not do for a superuser.
  fs::create_directory(kDiaryPath);
  Framebuffer notice;
  host->keys("Lost").key(kEnter);
  pick(*host, Pick::First);
  host->keys("14-30").key(kEnter).then([&] { notice = screen(); }).key('x');
  appointment().addapp();
  EXPECT_TRUE(host->script_done()) << "the notice waits to be dismissed";
  const std::string reason = here() + ": Is a directory";
  EXPECT_TRUE(
      notice_shown(notice, "NOT SAVED", {{2, "The appointment was not saved:"}, {3, reason}}));
  // The failed save must not clear the obstacle away to make room for the file.
  EXPECT_TRUE(fs::is_directory(kDiaryPath));
}

// Both times lie ahead of the 10:00 clock. Coffee is added second but is due first, so the alarm
// moves back from 13:15 to 11:00; an alarm set only while none is armed would stay at 13:15.
TEST_F(AddingTest, AddingArmsTheAlarm) {
  at({2002, 8, 5, 10, 0, 0, 0});
  add("Lunch", Pick::First, "1-15", Pick::Second);
  EXPECT_EQ(alarm_time, (hm{13, 15}));
  add("Coffee", Pick::First, "11-00", Pick::First);
  EXPECT_EQ(alarm_time, (hm{11, 0}));
}

// ------------------------------------------------------------- listing ---

using Page = std::array<std::array<char, 80>, 15>;

class ListingTest : public DiaryTest {
 protected:
  // The listing fills one window again and again and calls back once for each page, so the text is
  // copied in the callback before the next page overwrites it. A false result means that the diary
  // was read without an error, and a missing diary counts as that too.
  std::vector<Page> list(int c) {
    win_buttons window;
    std::vector<Page> pages;
    EXPECT_FALSE(list_appointments(c, window, [&] { pages.push_back(window.text); }));
    title = text_of(window.title);
    return pages;
  }
  // Lines are numbered from 1 as in the window, while the array starts at 0. Passing 0 would wrap
  // to a huge index.
  static std::string line(const Page& page, int n) {
    return std::string(text_of(page[static_cast<std::size_t>(n - 1)]));
  }
  // Holds the title of the latest call of list, so it must be checked before listing again.
  std::string title;
};

// The minute equals the serial number, so the order of the file is also the order of time and
// sorting changes nothing. That holds for a real clock time up to 59 records.
std::vector<appo> numbered(int count, int day = 5) {
  std::vector<appo> records;
  for (int k = 1; k <= count; ++k)
    records.push_back(make_appo("N" + std::to_string(k), day, 8, 2002, 9, k));
  return records;
}

TEST_F(ListingTest, PagesOfNine) {
  write_records(numbered(10));
  const std::vector<Page> pages = list(1);
  EXPECT_EQ(title, "  Show All Appointments");
  ASSERT_EQ(pages.size(), 2u);
  // The dividers of the heading and of the rule below must meet: both have them after 27
  // characters and again 12 further on. The blank after each \xBA also ends the escape, which
  // would otherwise swallow a following letter from A to F as another hex digit.
  const std::string header =
      "     Name" + std::string(18, ' ') + "\xBA Date" + std::string(6, ' ') + "\xBA Time";
  const std::string rule =
      std::string(27, '\xCD') + "\xCA" + std::string(11, '\xCD') + "\xCA" + std::string(17, '\xCD');
  for (const Page& page : pages) {
    EXPECT_EQ(line(page, 1), header);
    EXPECT_EQ(line(page, 2), rule);
  }
  for (int k = 1; k <= 9; ++k)
    EXPECT_EQ(line(pages[0], k + 2), text_of(list_row(k, numbered(10)[k - 1])));
  EXPECT_EQ(line(pages[1], 3), text_of(list_row(10, numbered(10)[9])));
  // The second page reuses the window of the first, so rows 2 to 9 of the old page must have been
  // cleared.
  for (int n = 4; n <= 15; ++n) EXPECT_EQ(line(pages[1], n), "") << "line " << n;

  write_records(numbered(9));
  // An exact multiple of nine must not bring up an empty page at the end.
  EXPECT_EQ(list(1).size(), 1u) << "nine rows make one page, shown once";
}

TEST_F(ListingTest, TodaysOnlyAndNoAppointments) {
  std::vector<appo> records = numbered(3, 6);
  // The one record of today stands second in the file but is expected with serial number 1: the
  // numbers count the rows shown, not the places in the file.
  records.insert(records.begin() + 1, make_appo("Today", 5, 8, 2002, 8, 0));
  write_records(records);
  std::vector<Page> pages = list(2);
  EXPECT_EQ(title, "  Show Today`s Appointments");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(line(pages[0], 3), text_of(list_row(1, records[1])));
  EXPECT_EQ(line(pages[0], 4), "");

  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "nothing today" : "no diary");
    if (file)
      write_records(numbered(3, 6));
    else
      fs::remove(kDiaryPath);
    pages = list(2);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(line(pages[0], 3), "");
    EXPECT_EQ(line(pages[0], 4), " NO APPOINTMENTS ");
  }
}

TEST_F(ListingTest, EveryPageIsShownOnceHoweverItIsLeft) {
  write_records(numbered(19));
  // Nineteen rows make three pages, each left in a different way. Esc must move on like the
  // others; if it ended the listing, the Enter and the click would remain in the script.
  host->key(kEsc).key(kEnter).click(160, 449);  // the one button stands at x1 + step
  appointment().show(1);
  EXPECT_TRUE(host->script_done());
  fs::remove(kDiaryPath);
  // Without a diary there is still one page to leave, the one saying that there are no
  // appointments.
  host->key(kEnter);
  appointment().show(2);
  EXPECT_TRUE(host->script_done());
}

// The rows as the window's lines show them: a name is padded to 23
// characters, and a row too long for a line is cut at 79.
// A diary typed in any order lists by date and time, records of one minute
// in the order of the file, serial numbers in the order shown; the file
// keeps its order.
TEST_F(ListingTest, ByDateAndTime) {
  write_records({make_appo("Late", 5, 8, 2002, 18, 0), make_appo("Next year", 1, 1, 2003, 0, 0),
                 make_appo("Twin A", 5, 8, 2002, 9, 30), make_appo("Earlier", 4, 8, 2002, 23, 59),
                 make_appo("Twin B", 5, 8, 2002, 9, 30), make_appo("Morning", 5, 8, 2002, 9, 5),
                 make_appo("Last month", 30, 7, 2002, 12, 0)});
  // Sorting is for display alone, so the bytes are kept to prove that listing does not write the
  // sorted order back.
  const Bytes before = file_bytes();
  const auto names = [&](int c) {
    std::vector<std::string> shown;
    for (const Page& page : list(c))
      for (int n = 3; n <= 11 && !line(page, n).empty(); ++n) {
        const std::string row = line(page, n);
        EXPECT_EQ(row.substr(0, row.find(' ')), std::to_string(shown.size() + 1));
        // The name starts four characters after the bar and ends at the first pair of blanks, so
        // the single blank in "Twin A" does not cut it. This needs at least two blanks of padding,
        // which holds for names of up to 21 characters.
        const std::size_t name = row.find("|   ") + 4;
        shown.push_back(row.substr(name, row.find("  ", name) - name));
      }
    return shown;
  };
  // The twins share 9:30 and keep the order of the file, A before B; Late, first in the file,
  // moves behind them.
  EXPECT_EQ(names(1), (std::vector<std::string>{"Last month", "Earlier", "Morning", "Twin A",
                                                "Twin B", "Late", "Next year"}));
  EXPECT_EQ(names(2), (std::vector<std::string>{"Morning", "Twin A", "Twin B", "Late"}));
  EXPECT_EQ(file_bytes(), before);
}

TEST_F(ListingTest, RowsToTheCharacter) {
  // The lowest 16-bit value in every field with a name of 39 characters gives the longest row, 91
  // characters, of which 79 fit. Its year also sorts it first. The names of 22 and 23 characters
  // stand on either side of the padding limit: one blank before the bar, then none.
  write_records({make_appo(std::string(39, 'n'), -32768, -32768, -32768, -32768, -32768),
                 make_appo("Dentist", 5, 8, 2002, 14, 30),
                 make_appo(std::string(22, 'n'), 1, 1, 2003, 0, 0),
                 make_appo(std::string(23, 'n'), 1, 1, 2003, 0, 0)});
  const std::vector<Page> pages = list(1);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(line(pages[0], 3),
            ("1 |   " + std::string(39, 'n') + "| -32768--32768--32768  -32768 Hrs -32768 min.")
                .substr(0, 79));
  EXPECT_EQ(line(pages[0], 4), "2 |   Dentist                | 5-8-2002  14 Hrs 30 min.");
  EXPECT_EQ(line(pages[0], 4).size(), 55u);
  EXPECT_EQ(line(pages[0], 5), "3 |   " + std::string(22, 'n') + " | 1-1-2003  0 Hrs 0 min.");
  EXPECT_EQ(line(pages[0], 6), "4 |   " + std::string(23, 'n') + "| 1-1-2003  0 Hrs 0 min.");
}

// Numbers of one to five digits and signs in every field, and serial
// numbers counted on across pages and from 19 to 20 within one.
TEST_F(ListingTest, NumbersOfEveryWidth) {
  struct Case {
    int dd, mm, yy, h, m;
    const char* tail;
  };
  const Case cases[] = {{9, 10, 99, 100, 999, "| 9-10-99  100 Hrs 999 min."},
                        {0, 1000, 9999, 10000, -1, "| 0-1000-9999  10000 Hrs -1 min."},
                        {32767, 12, 2002, 23, 59, "| 32767-12-2002  23 Hrs 59 min."}};
  // The rows are made directly, without a diary, so values that no dialog would store can be
  // tried. The name X and 22 blanks fill the column of 23.
  for (const Case& c : cases)
    EXPECT_EQ(text_of(list_row(7, make_appo("X", c.dd, c.mm, c.yy, c.h, c.m))),
              std::string("7 |   X") + std::string(22, ' ') + c.tail);
  write_records(numbered(30));
  const std::vector<Page> pages = list(1);
  ASSERT_EQ(pages.size(), 4u);
  for (int serial = 1; serial <= 30; ++serial) {
    const std::string row =
        line(pages[static_cast<std::size_t>((serial - 1) / 9)], 3 + (serial - 1) % 9);
    EXPECT_EQ(row.substr(0, row.find(' ')), std::to_string(serial));
  }
}

// Every line of a long listing is the row that list_row makes of its record,
// in the order of dates: names empty, of the column's width and of a whole
// field, dates shared by several rows and not, serial numbers growing from
// one digit to three within pages; and the same once a record's fields are
// too wide for the listing's date codes (a month of 40, a negative year).
TEST_F(ListingTest, EveryRowIsTheRecordsRowInDateOrder) {
  std::vector<appo> records;
  // The remainders repeat every 120 records, so some share date and time under different names:
  // records 3 and 123 are both 5-1-2502 at 3:03, as "Meeting 3" and "Meeting 123". Such pairs show
  // whether equal times keep the order of the file.
  for (int k = 0; k < 130; ++k) {
    const std::string name = k % 5 == 0   ? ""
                             : k % 5 == 1 ? std::string(23, 'c')
                             : k % 5 == 2 ? std::string(kAppoNameField - 1, 'f')
                                          : "Meeting " + std::to_string(k);
    // Most on the 5th, so that rows next to each other differ in the
    // month or the year alone.
    const int day = k % 7 == 0 ? 1 + k % 28 : 5;
    records.push_back(make_appo(name, day, 1 + k % 3, 2002 + k % 2 * 500, k % 24, k % 60));
  }
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "fields too wide for a code" : "fields in codes");
    // The two records join the 130 already there, so the second round checks that they do not
    // disturb the order of the ordinary ones. Year -44 goes first, and month 40 goes after all
    // other months of 2002.
    if (wide) {
      records.push_back(make_appo("Wide", 5, 40, 2002, 9, 0));
      records.push_back(make_appo("Before Christ", 1, 1, -44, 12, 0));
    }
    write_records(records);
    std::vector<appo> sorted = records;
    // The expected order is worked out apart from the listing, by comparing year, month, day, hour
    // and minute in turn. It has to be a stable sort, since ties must stay in the order of the
    // file.
    std::stable_sort(sorted.begin(), sorted.end(), [](const appo& a, const appo& b) {
      return std::tie(a.yy, a.mm, a.dd, a.h, a.m) < std::tie(b.yy, b.mm, b.dd, b.h, b.m);
    });
    const std::vector<Page> pages = list(1);
    // Rounds up to whole pages: 130 records give 138 / 9 = 15, and 132 give 15 as well. A wrong
    // count stops the test before the loop can index a page that is not there.
    ASSERT_EQ(pages.size(), (sorted.size() + 8) / 9);
    for (std::size_t k = 0; k < sorted.size(); ++k)
      ASSERT_EQ(line(pages[k / 9], 3 + static_cast<int>(k % 9)),
                text_of(list_row(static_cast<int>(k) + 1, sorted[k])))
          << "row " << k + 1;
  }
}

// ------------------------------------------------ packing and deleting ---

TEST_F(DiaryTest, PackingAndDeletingAskFirst) {
  const std::vector<appo> records = {make_appo("old", 4, 8, 2002, 9, 0),
                                     make_appo("today", 5, 8, 2002, 15, 0)};
  // The buttons are not in the same order in the two questions: the first one packs, but the first
  // one of the delete question keeps everything, so a hasty Enter deletes nothing. Packing drops
  // the record of 4-8-2002, before today, and keeps today's.
  const struct {
    const char* what;
    std::function<void()> run;
    Pick answer;
    std::vector<appo> left;
    bool exists;
  } cases[] = {
      {"pack, yes", [] { appointment().pack(); }, Pick::First, {records[1]}, true},
      {"pack, no", [] { appointment().pack(); }, Pick::Second, records, true},
      {"pack, Esc", [] { appointment().pack(); }, Pick::Esc, records, true},
      {"delete, no", [] { appointment().del(); }, Pick::First, records, true},
      {"delete, Esc", [] { appointment().del(); }, Pick::Esc, records, true},
      {"delete, yes", [] { appointment().del(); }, Pick::Second, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a full diary and an armed alarm, since the one before may have changed
    // both.
    write_records(records);
    alarm_time = {15, 0};
    pick(*host, c.answer);
    c.run();
    EXPECT_TRUE(host->script_done());
    EXPECT_EQ(read_back(), c.left);
    EXPECT_EQ(fs::exists(kDiaryPath), c.exists);
    if (!c.exists)
      EXPECT_EQ(alarm_time, kNoAlarmTime) << "no alarm once the diary is gone";
    else
      EXPECT_EQ(alarm_time, (hm{15, 0})) << "a kept diary keeps its alarm";
  }
}

// A diary marked read-only is not deleted, even by a user the system lets
// write, and the notice says why.
TEST_F(DiaryTest, AFailedDeleteIsToldWithTheReason) {
  const std::vector<appo> records = {make_appo("kept", 5, 8, 2002, 15, 0)};
  write_records(records);
  fs::permissions(kDiaryPath, fs::perms::owner_read);
  Framebuffer notice;
  // The second button is the one that confirms a deletion.
  pick(*host, Pick::Second);
  host->wait(5).then([&] { notice = screen(); }).key('x');
  appointment().del();
  EXPECT_TRUE(host->script_done()) << "the notice waits to be dismissed";
  const std::string reason = here() + ": Permission denied";
  EXPECT_TRUE(notice_shown(notice, "NOT DELETED",
                           {{2, "The appointments were not deleted:"}, {3, reason}}));
  EXPECT_EQ(read_back(), records);
  EXPECT_EQ(alarm_time, (hm{15, 0})) << "the kept appointment still rings";
}

// A diary that cannot be read is not listed as an empty one: the notice says
// why.
TEST_F(DiaryTest, AListingOfAnUnreadableDiarySaysWhy) {
  // A directory is there but cannot be read as a file, unlike a missing diary, which lists as an
  // empty one.
  fs::create_directory(kDiaryPath);
  Framebuffer notice;
  host->wait(5).then([&] { notice = screen(); }).key('x');
  appointment().show(1);
  EXPECT_TRUE(host->script_done()) << "one notice, no page";
  EXPECT_TRUE(
      notice_shown(notice, "NOT READ",
                   {{2, "The appointments could not be read:"}, {3, here() + ": Is a directory"}}));
}

// ---------------------------------------------------------------- menu ---

TEST_F(DiaryTest, TheMenuRunsEachActionAndReturnsToItself) {
  for (int k = 0; k < 3; ++k) host->ext(kRight);
  host->key(kEnter);  // Add New
  host->keys("Walk").key(kEnter).key(kEnter).keys("16-00").key(kEnter);
  // The highlight stays on Add New after the dialog, so these steps count from there. Had it gone
  // back to the first entry, three steps would open the adding dialog again and the rest of the
  // script would no longer fit.
  host->ext(kRight).ext(kRight).ext(kRight).key(kEnter);  // Today`s: the highlight wraps
  host->key(kEnter);                                      // its one page
  host->key(kEsc);                                        // leaves the diary
  diary();
  EXPECT_TRUE(host->script_done());
  // One record shows that the adding ran once, and that the listing opened afterwards left the
  // diary alone.
  EXPECT_EQ(read_back(), std::vector<appo>{make_appo("Walk", 5, 8, 2002, 16, 0)});
  EXPECT_EQ(alarm_time, (hm{16, 0}));
}

}  // namespace
}  // namespace orb::diary_test
