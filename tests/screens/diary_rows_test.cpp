// One appointment at a time on the list pages: choosing a row with the
// arrows or a click, deleting it after a question, changing it through the
// questions of "Add New", undoing the last of these, refusing when another
// program changed the diary, and finding appointments by name.
#include <functional>

#include "app/desktop.h"
#include "app/settings.h"
#include "platform/keys.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

using key::kDelete, key::kDown, key::kEnter, key::kEsc, key::kF2, key::kLeft, key::kRight;

// In file order; by date: Lunch, Dentist, Party, Next year.
const std::vector<appo> kDiary = {
    make_appo("Party", 5, 8, 2002, 20, 0), make_appo("Dentist", 5, 8, 2002, 14, 30),
    make_appo("Next year", 1, 1, 2003, 9, 0), make_appo("Lunch", 5, 8, 2002, 12, 15)};

std::vector<appo> without(std::vector<appo> records, std::size_t k) {
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
  return records;
}

class RowsTest : public DiaryTest {
 protected:
  void SetUp() override {
    DiaryTest::SetUp();
    write_records(kDiary);
  }
  // Runs "Show All" through the script given so far, then leaves it.
  void show_all() {
    host->key(kEnter);
    appointment().show(1);
    EXPECT_TRUE(host->script_done());
  }
};

// The second by date is Dentist, the file's second record; the tenth of a
// longer diary is the first row of the second page.
TEST_F(RowsTest, TheChosenRowAloneIsDeleted) {
  show_all();
  const Bytes before = file_bytes();
  host->ext(kDown).ext(kDown).ext(kDelete).ext(kRight).key(kEnter);
  show_all();
  EXPECT_EQ(file_bytes(), stored_form(without(kDiary, 1)));

  write_bytes(before);
  host->click(100, 60).ext(kDelete).ext(kRight).key(kEnter);  // a click on the second row
  show_all();
  EXPECT_EQ(file_bytes(), stored_form(without(kDiary, 1)));

  std::vector<appo> ten;
  for (int k = 10; k >= 1; --k) ten.push_back(make_appo("N" + std::to_string(k), 5, 8, 2002, 9, k));
  write_records(ten);
  for (int k = 0; k < 10; ++k) host->ext(kDown);
  host->ext(kDelete).ext(kRight).key(kEnter).key(kEnter);  // the second page, then the end
  show_all();
  EXPECT_EQ(read_back(), without(ten, 0));
}

// "NO-Return" comes first and is chosen; with no row chosen Delete and F2
// do what any other key does.
TEST_F(RowsTest, NothingIsDeletedUnlessAnswered) {
  const Bytes before = file_bytes();
  host->ext(kDelete).ext(kF2).ext(kDown).ext(kDelete).key(kEnter);
  host->ext(kDown).ext(kDelete).key(kEsc);
  show_all();
  EXPECT_EQ(file_bytes(), before);
}

// The question names the appointment; the page names its keys once a row
// is chosen, and the row is drawn highlighted.
TEST_F(RowsTest, TheQuestionNamesTheAppointment) {
  Framebuffer question;
  host->ext(kDown).ext(kDown).ext(kDelete).wait(100).then([&] { question = screen(); }).key(kEsc);
  show_all();
  win_buttons expected;
  expected.settheme(1);
  expected.stl("Delete Confirmation");
  set_lines(expected,
            {{3, "Are you sure you want to delete"}, {4, "\"Dentist\" on 5-8-2002 at 14-30 ??"}});
  expected.sb(2);
  expected.sbt(1, "NO-Return");
  expected.sbt(2, "YES-Delete");
  host->key(kEsc);  // ends the drawing's pick
  EXPECT_TRUE(shows(question, expected));
}

TEST_F(RowsTest, EscAtEveryQuestionOfAChangeKeepsTheAppointment) {
  const Bytes before = file_bytes();
  const std::function<void(HeadlessHost&)> answers[] = {
      [](HeadlessHost&) {},                                                        // the name
      [](HeadlessHost& h) { h.key(kEnter); },                                      // the date
      [](HeadlessHost& h) { h.key(kEnter).ext(kRight).ext(kRight).key(kEnter); },  // typed date
      [](HeadlessHost& h) { h.key(kEnter).ext(kLeft).key(kEnter); },  // "Unchanged", the time
      [](HeadlessHost& h) { h.key(kEnter).ext(kLeft).key(kEnter).keys("9-30").key(kEnter); },
  };
  int step = 0;
  for (const auto& answer : answers) {
    SCOPED_TRACE(testing::Message() << "Esc at question " << ++step);
    host->ext(kDown).ext(kF2);
    answer(*host);
    host->key(kEsc);
    EXPECT_NO_THROW(show_all());
    EXPECT_EQ(file_bytes(), before);
  }
}

// The new appointment stands where the old one stood; Enter alone keeps a
// value; "u" puts the old one back, byte for byte, once.
TEST_F(RowsTest, AChangeReplacesTheRecordAndIsUndone) {
  const Bytes before = file_bytes();
  host->ext(kDown).ext(kDown).ext(kF2).keys("Dr Who").key(kEnter);
  host->ext(kRight).ext(kRight).key(kEnter).keys("6-8-2002").key(kEnter);
  host->keys("15-45").key(kEnter);
  show_all();
  std::vector<appo> changed = kDiary;
  changed[1] = make_appo("Dr Who", 6, 8, 2002, 15, 45);
  EXPECT_EQ(file_bytes(), stored_form(changed));

  host->ext(kDown).ext(kF2).key(kEnter).ext(kLeft).key(kEnter).keys("8-05").key(kEnter);
  host->ext(kRight).key(kEnter);  // P.M.
  show_all();
  changed[3].h = 20;  // Lunch, first by date, now at 20:05
  changed[3].m = 5;
  EXPECT_EQ(file_bytes(), stored_form(changed));

  host->keys("u");
  show_all();
  changed[3] = kDiary[3];
  EXPECT_EQ(file_bytes(), stored_form(changed));
  host->keys("u");  // once only: the earlier change stays
  show_all();
  EXPECT_EQ(file_bytes(), stored_form(changed));
  EXPECT_NE(file_bytes(), before);
}

TEST_F(RowsTest, ADeleteIsUndoneAndTheAlarmFollows) {
  at({2002, 8, 5, 13, 0, 0, 0});
  write_records(kDiary);
  ASSERT_EQ(getapps(), 3);
  EXPECT_EQ(alarm_time, (hm{14, 30}));
  const Bytes before = file_bytes();
  host->ext(kDown).ext(kDown).ext(kDelete).ext(kRight).key(kEnter);
  show_all();
  EXPECT_EQ(alarm_time, (hm{20, 0}));
  host->keys("u");
  show_all();
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(alarm_time, (hm{14, 30}));
}

// Another program writes the diary while the page is shown: the delete
// changes nothing and says why.
TEST_F(RowsTest, ADiaryChangedMeanwhileIsLeftAlone) {
  Framebuffer notice;
  host->ext(kDown).then([] { ASSERT_FALSE(append_appo(make_appo("Other", 1, 1, 2004, 8, 0))); });
  host->ext(kDelete).ext(kRight).key(kEnter).wait(100).then([&] { notice = screen(); }).key('x');
  show_all();
  std::vector<appo> after_other = kDiary;
  after_other.push_back(make_appo("Other", 1, 1, 2004, 8, 0));
  EXPECT_EQ(file_bytes(), stored_form(after_other));
  win expected;
  expected.stl("NOT DELETED");
  set_lines(expected, {{2, "The appointment was not deleted:"},
                       {3, failure_line("The appointment was not deleted:",
                                        here() + ": Changed by another program since it was read",
                                        kDiaryPath)}});
  EXPECT_TRUE(shows(notice, expected));
}

// The page of the rows found, as the listing draws it.
win_buttons found_page(const std::vector<appo>& rows) {
  win_buttons page;
  page.st(1);
  page.settheme(theme_index(ini.theme));
  page.stl("Show All Appointments");
  page.sb(1);
  page.sbt(1, "Continue..");
  page.stx(1, "     Name" + std::string(18, ' ') + "\xBA Date" + std::string(6, ' ') + "\xBA Time");
  page.stx(2, std::string(27, '\xCD') + "\xCA" + std::string(11, '\xCD') + "\xCA" +
                  std::string(17, '\xCD'));
  for (std::size_t k = 0; k < rows.size(); ++k)
    page.stx(3 + static_cast<int>(k), text_of(list_row(static_cast<int>(k) + 1, rows[k])));
  if (rows.empty()) page.stx(4, " NO APPOINTMENTS ");
  page.stx(13, "Up/Down: choose  Del: delete  F2: change  F3 or /: find  u: undo");
  return page;
}

// Names that hold the text in either case, code page 437's letters too.
TEST_F(RowsTest, FindShowsTheMatchingRows) {
  const appo jose = make_appo("Jos\x82 M\x81ller", 7, 8, 2002, 10, 0);
  const appo dentist_two = make_appo("Second dentist", 9, 8, 2002, 10, 0);
  ASSERT_FALSE(append_appo(jose));
  ASSERT_FALSE(append_appo(dentist_two));
  const struct {
    std::string text;
    std::vector<appo> rows;
  } cases[] = {
      {"DENT", {kDiary[1], dentist_two}}, {"JOS\x90", {jose}}, {"m\x9a", {jose}}, {"nobody", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Framebuffer shot;
    host->keys("/").keys(c.text).key(kEnter).wait(100).then([&] { shot = screen(); });
    show_all();
    win_buttons expected = found_page(c.rows);
    host->key(kEsc);  // ends the drawing's pick
    EXPECT_TRUE(shows(shot, expected));
  }
}

}  // namespace
}  // namespace orb::diary_test
