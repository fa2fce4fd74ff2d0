// The failure windows in a folder with a 200-character name: each stays on
// the 640x480 screen with its title and close box, shows the path shortened
// in the middle (the start of the folder, the file's name and the reason),
// and gives the full path on standard error.
#include <functional>

#include "app/desktop.h"
#include "platform/keys.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

namespace fs = std::filesystem;

using key::kEnter, key::kRight;

class FailureWindowTest : public DiaryTest {
 protected:
  // The base class must set up first, because the folders are made relative to the working
  // directory in force at that point. Moving into the deepest one makes the bare names kDiaryPath
  // and orb.ini resolve to long full paths.
  void SetUp() override {
    DiaryTest::SetUp();
    // Four folders in one another, 200 characters with their slashes.
    const fs::path deep = fs::path(std::string(50, 'a')) / std::string(50, 'b') /
                          std::string(50, 'c') / std::string(47, 'd');
    // Three names of 50, one of 47 and three slashes make 200. The assertion stops the test if the
    // names are changed and the path no longer has the intended length.
    ASSERT_EQ(deep.string().size(), 200u);
    fs::create_directories(deep);
    fs::current_path(deep);
  }
};

TEST_F(FailureWindowTest, EachFailureWindowFitsTheScreenAndNamesTheFile) {
  // Gives back an action that runs later, once the case has cleared the old file. It keeps only
  // the pointer to the name, so the name must be a constant that lives as long as the table.
  const auto folder_in_the_way = [](const char* name) {
    return [name] { fs::create_directory(name); };
  };
  const struct {
    const char* title;
    const char* lead;
    const char* file;
    std::function<void()> make_fault;
    std::function<void(HeadlessHost&)> script;
    std::function<void()> run;
    const char* reason;
    std::vector<std::string_view> after = {};  // the lines below the failure's
  } cases[] = {
      {"NOT SAVED", "The appointment was not saved:", kDiaryPath, folder_in_the_way(kDiaryPath),
       [](HeadlessHost& h) { h.keys("Lost").key(kEnter).key(kEnter).keys("14-30").key(kEnter); },
       [] { appointment().addapp(); }, ": Is a directory"},
      {"NOT READ", "The appointments could not be read:", kDiaryPath, folder_in_the_way(kDiaryPath),
       [](HeadlessHost&) {}, [] { appointment().show(1); }, ": Is a directory"},
      {"NOT PACKED", "The old appointments were not deleted:", kDiaryPath,
       folder_in_the_way(kDiaryPath), [](HeadlessHost& h) { h.key(kEnter); },
       [] { appointment().pack(); }, ": Is a directory"},
      {"NOT DELETED", "The appointments were not deleted:", kDiaryPath,
       [] {
         // This case needs a real file, because its failure comes from the read-only mode and not
         // from a folder under the same name.
         write_records({make_appo("kept", 5, 8, 2002, 15, 0)});
         fs::permissions(kDiaryPath, fs::perms::owner_read);
       },
       [](HeadlessHost& h) { h.ext(kRight).key(kEnter); }, [] { appointment().del(); },
       ": Permission denied"},
      {"Settings not saved",
       "Your settings could not be saved to orb.ini:",
       "orb.ini",
       folder_in_the_way("orb.ini"),
       [](HeadlessHost&) {},
       [] { save_set(); },
       ": Is a directory",
       {"", "They stay in force until you leave ORB.", "Hit a key to continue..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    at({2002, 8, 5, 10, 0, 0, 0});
    // Four cases use the diary's name and leave a folder or a file under it, so each begins by
    // removing what is there, whichever it is.
    fs::remove_all(c.file);
    c.make_fault();
    Framebuffer notice;
    c.script(*host);
    // Queued after the case's own keys, so the picture is taken when they are used up and the
    // notice is waiting for its key.
    host->wait(5).then([&] { notice = screen(); }).key('x');
    ::testing::internal::CaptureStderr();
    c.run();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(host->script_done()) << "one notice, dismissed";

    const std::string full = fs::absolute(c.file).string();
    const std::string name = "/" + std::string(c.file);
    // The name and the reason are kept whole and the folder gives way. For orb.ini the dots take 3
    // characters, the name with its slash 8 and the reason 16, so the folder's start gets 27 fewer
    // than the line allows. The subtraction is unsigned, so a limit below that sum would wrap
    // round.
    const std::size_t kept = kFailureLineChars - std::string_view("...").size() - name.size() -
                             std::string_view(c.reason).size();
    const std::string line = full.substr(0, kept) + "..." + name + c.reason;
    ASSERT_LE(line.size(), kFailureLineChars);
    win expected;
    expected.stl(c.title);
    // The settings window has more text below the path and starts one line higher than the others.
    const int at_line = std::string_view(c.title) == "Settings not saved" ? 1 : 2;
    expected.stx(at_line, c.lead);
    expected.stx(at_line + 1, line);
    for (std::size_t i = 0; i < c.after.size(); ++i)
      expected.stx(at_line + 2 + static_cast<int>(i), c.after[i]);
    // The script is used up by now, so the comparison window must not wait for a key. Drawing it
    // does not disturb the picture in notice, which was copied during the run.
    expected.setwait(0);
    expected.draw();
    EXPECT_GE(expected.x1, 0);
    EXPECT_LE(expected.x2, kScreenWidth - 1) << "the close box is on the screen";
    EXPECT_LE(expected.y2, kScreenHeight - 1);
    EXPECT_TRUE(shows(notice, expected));
    // The window shortens the path, so standard error is where the whole of it must appear,
    // together with the same reason.
    EXPECT_NE(said.find(full + c.reason), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace orb::diary_test
