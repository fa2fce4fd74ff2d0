// What stands under a data file's name need not be a plain file: a named
// pipe, a folder, a link to a device, to nowhere or to a file elsewhere, a
// read-only file in a folder or a read-only folder, a sparse file of several
// GiB. For both files: no hang, no crash, bounded memory, and the message
// that says what happened. What the user set on a file (an ACL, extended
// attributes, a second hard link) stays through every write.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>

#include "platform/keys.h"
#include "tests/desk_screen.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;

const bool kRoot = geteuid() == 0;

// Where a link to a file elsewhere leads.
constexpr const char* kElsewhere = "elsewhere/real";

struct Kind {
  const char* what;
  std::function<void(const std::string& name, const Bytes& valid)> make;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"named pipe", [](const std::string& name, const Bytes&) { mkfifo(name.c_str(), 0644); }},
      {"folder", [](const std::string& name, const Bytes&) { fs::create_directory(name); }},
      {"link to /dev/zero",
       [](const std::string& name, const Bytes&) { fs::create_symlink("/dev/zero", name); }},
      {"dangling link",
       [](const std::string& name, const Bytes&) {
         fs::create_directory("elsewhere");
         fs::create_symlink(kElsewhere, name);
       }},
      {"link to a file elsewhere",
       [](const std::string& name, const Bytes& valid) {
         fs::create_directory("elsewhere");
         write_bytes(valid, kElsewhere);
         fs::create_symlink(kElsewhere, name);
       }},
      {"read-only file",
       [](const std::string& name, const Bytes& valid) {
         write_bytes(valid, name);
         fs::permissions(name, fs::perms(0444));
       }},
      {"read-only folder",
       [](const std::string& name, const Bytes& valid) {
         write_bytes(valid, name);
         fs::permissions(".", fs::perms(0555));
       }},
      {"sparse file of 4 GiB",
       [](const std::string& name, const Bytes&) {
         write_bytes({}, name);
         fs::resize_file(name, 4 * kGiB);
       }},
  };
  return all;
}

void make_writable() { fs::permissions(".", fs::perms::owner_all, fs::perm_options::add); }

void clear_folder() {
  make_writable();
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
}

// ------------------------------------------------------------ ORB.DAT ---

const appo kToday = make_appo("Today", 5, 8, 2002, 15, 0);
const appo kAdded = make_appo("Added", 6, 8, 2002, 9, 0);

// The outcome of each write for each kind: "" for success, else the end
// of the reason, which names the file (or for a new file, its folder).
struct DiaryOutcome {
  const char* what;
  int today;  // today's count before any write
  std::string append, pack, remove;
  bool folder_named_by_pack = false;
};

std::vector<DiaryOutcome> diary_outcomes() {
  const std::string denied = kRoot ? "" : ": Permission denied";
  return {
      {"named pipe", 0, ": Not a regular file", ": Not a regular file", ": Not a regular file"},
      {"folder", 0, ": Is a directory", ": Is a directory", ": Is a directory"},
      {"link to /dev/zero", 0, ": Not a regular file", ": Not a regular file",
       ": Not a regular file"},
      {"dangling link", 0, "", "", ""},
      {"link to a file elsewhere", 1, "", "", ""},
      {"read-only file", 1, ": Permission denied", ": Permission denied", ": Permission denied"},
      {"read-only folder", 1, "", denied, denied, true},
      {"sparse file of 4 GiB", 0, "", "", ""},
  };
}

::testing::AssertionResult as_expected(const Failure& error, const std::string& ending,
                                       const std::string& named) {
  if (ending.empty()) {
    if (!error) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << *error;
  }
  if (error && *error == named + ending) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected \"" << named + ending << "\", got \"" << error.value_or("success") << "\"";
}

// Where a write through `name` stores its bytes.
std::string where_stored(const std::string& what, const std::string& name) {
  return what == "dangling link" || what == "link to a file elsewhere" ? kElsewhere : name;
}

TEST_F(DiaryTest, EveryKindOfDiaryFileGetsTheRightAnswer) {
  const Bytes valid = stored_form({kToday});
  for (const DiaryOutcome& o : diary_outcomes()) {
    SCOPED_TRACE(o.what);
    if (std::string_view(o.what).starts_with("sparse")) continue;  // below, in little memory
    clear_folder();
    const Kind& kind = *std::find_if(kinds().begin(), kinds().end(),
                                     [&](const Kind& k) { return k.what == std::string(o.what); });
    kind.make(kDiaryPath, valid);
    const auto type_before = fs::symlink_status(kDiaryPath).type();
    const std::string stored = where_stored(o.what, kDiaryPath);

    EXPECT_EQ(getapps(), o.today);
    EXPECT_TRUE(as_expected(append_appo(kAdded), o.append, here(stored)));
    if (o.append.empty()) {
      EXPECT_EQ(read_back(kDiaryPath).back(), kAdded);
    }
    const std::vector<appo> before_pack = read_back(kDiaryPath);
    EXPECT_TRUE(as_expected(pack_diary({6, 8, 2002}), o.pack,
                            o.folder_named_by_pack ? folder->path().string() : here(stored)));
    if (o.pack.empty()) {
      EXPECT_EQ(read_back(kDiaryPath), std::vector<appo>{kAdded}) << "packed";
    } else {
      EXPECT_EQ(read_back(kDiaryPath), before_pack) << "left as it was";
    }
    EXPECT_EQ(fs::symlink_status(kDiaryPath).type(), type_before) << "the name keeps its kind";
    EXPECT_TRUE(as_expected(delete_diary(), o.remove, here(stored)));
    if (type_before == fs::file_type::symlink) {
      EXPECT_TRUE(fs::is_symlink(kDiaryPath));
    }
    if (o.remove.empty()) {
      EXPECT_TRUE(read_back(kDiaryPath).empty()) << "deleted";
    }
    if (std::string_view(o.what) == "read-only file") {
      EXPECT_EQ(fs::status(kDiaryPath).permissions(), fs::perms(0444));
    }
    make_writable();
  }
}

// A diary of 4 GiB of zeros (records of no date, long past) read, added to,
// packed and deleted, and settings of 4 GiB found damaged, by a process that
// may have only 400 MB of address space, the program's own included.
// Runs `steps` in a child process that may have only 400 MB of address
// space, the program's own included; `steps` gives the number of the step
// that failed, or 0.
void expect_steps_in_little_memory(const std::function<int()>& steps) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory needs terabytes of address space.
    const rlimit small{400u << 20, 400u << 20};
    if (setrlimit(RLIMIT_AS, &small) != 0) _exit(10);
#endif
    const int failed = steps();
    _exit(failed == 0 ? 0 : 10 + failed);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) - 10 << " failed";
}

TEST_F(DiaryTest, SparseFilesOfSeveralGiBWorkInLittleMemory) {
  for (const char* name : {kDiaryPath, "orb.ini"}) {
    write_bytes({}, name);
    fs::resize_file(name, 4 * kGiB);
  }
  expect_steps_in_little_memory([] {
    if (read_head("orb.ini", 2 * kOptsBytes) != Bytes{}) return 6;
    if (getapps() != 0) return 1;
    if (append_appo(kToday)) return 2;
    if (pack_diary({5, 8, 2002})) return 3;
    if (read_back() != std::vector<appo>{kToday}) return 4;
    if (delete_diary() || fs::exists(kDiaryPath)) return 5;
    return 0;
  });
}

// A listing of a diary too big to hold (here 4 GiB of records, a sparse
// file) is refused with its reason, in little memory, where it would take
// gigabytes.
TEST_F(DiaryTest, AListingTooBigToHoldIsRefusedWithItsReason) {
  write_bytes({}, kDiaryPath);
  fs::resize_file(kDiaryPath, 4 * kGiB);
  expect_steps_in_little_memory([] {
    listed_appointments listed;
    const Failure refused = list_by_date(std::nullopt, listed);
    if (!refused) return 1;
    if (refused->find("too many appointments to list") == std::string::npos) return 2;
    if (listed.size() != 0) return 3;
    return 0;
  });
}

// ------------------------------------------------------------- orb.ini ---

constexpr const char* kIni = "orb.ini";

opts settings_named(std::string_view name) {
  opts record;
  record.start_graphic = record.end_graphic = record.rtc = 1;
  set_text(record.name, name);
  record.theme = 1;
  record.crc = name_checksum(name);
  return record;
}

struct SettingsOutcome {
  const char* what;
  bool damaged;      // the checksum message comes first
  bool wizard;       // the file gives no settings
  std::string save;  // as for the diary
  bool folder_named = false;
};

std::vector<SettingsOutcome> settings_outcomes() {
  const std::string denied = kRoot ? "" : ": Permission denied";
  return {
      {"named pipe", true, true, ": Not a regular file"},
      {"folder", true, true, ": Is a directory"},
      {"link to /dev/zero", true, true, ": Not a regular file"},
      {"dangling link", false, true, ""},
      {"link to a file elsewhere", false, false, ""},
      {"read-only file", false, false, ": Permission denied"},
      {"read-only folder", false, false, denied, true},
      {"sparse file of 4 GiB", true, true, ""},
  };
}

void settings_notice(win& window, const std::string& reason) {
  window.stl("Settings not saved");
  window.stx(1, "Your settings could not be saved to orb.ini:");
  window.stx(2, reason);
  window.stx(4, "They stay in force until you leave ORB.");
  window.stx(5, "Hit a key to continue...");
}

// Start-up reads the file, takes it or runs the wizard and saves; or, when
// it was taken, leaving the options would save it.
TEST_F(DiaryTest, EveryKindOfSettingsFileGetsTheRightAnswer) {
  const opts stored = settings_named("Stored");
  const auto record = encode_opts(stored);
  const Bytes valid = dos_encode(record);
  for (const SettingsOutcome& o : settings_outcomes()) {
    SCOPED_TRACE(o.what);
    clear_folder();
    const Kind& kind = *std::find_if(kinds().begin(), kinds().end(),
                                     [&](const Kind& k) { return k.what == std::string(o.what); });
    kind.make(kIni, valid);
    const auto type_before = fs::symlink_status(kIni).type();
    at({2002, 8, 5, 10, 0, 0, 0});
    Framebuffer message{};
    if (o.damaged) host->wait(5).then([&] { message = screen(); }).key('k');
    if (o.wizard) host->key(key::kEnter).keys("Typed").key(key::kEnter);
    Framebuffer notice{};
    const bool fails = !o.save.empty();
    if (fails) host->wait(5).then([&] { notice = screen(); }).key('x');

    const opts result = read_ini();
    if (!o.wizard) {
      EXPECT_EQ(result, stored);
      ini = settings_named("Changed");
      save_set();
    }
    const opts saved = o.wizard ? settings_named("Typed") : settings_named("Changed");
    EXPECT_TRUE(host->script_done()) << "a window more or fewer than expected";
    EXPECT_EQ(desk_test::cells_show(message, 1, 1, "CRC Check Failiure !!!"), o.damaged);
    EXPECT_EQ(fs::symlink_status(kIni).type(), type_before) << "the name keeps its kind";
    const std::string target = where_stored(o.what, kIni);
    if (fails) {
      win expected;
      settings_notice(expected, (o.folder_named ? folder->path().string() : here(target)) + o.save);
      EXPECT_TRUE(shows(notice, expected));
    } else {
      EXPECT_EQ(checked_record(read_head(kIni, 2 * kOptsBytes).value()), saved);
      EXPECT_EQ(file_bytes(target), dos_encode(encode_opts(saved)));
    }
    make_writable();
  }
}

// ------------------------------------------- what the user set on a file ---

// What a command prints, standard error included.
std::string output_of(const std::string& command) {
  std::string out;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return "cannot run " + command;
  std::array<char, 256> part{};
  while (std::fgets(part.data(), part.size(), pipe.get()) != nullptr) out += part.data();
  return out;
}

// The ACL and every extended attribute, as the system's tools show them.
std::string acl_and_attributes(const std::string& name) {
  return output_of("getfacl -c " + name) + output_of("getfattr -d -m - " + name);
}

constexpr uid_t kNobody = 65534;

// Whether the user nobody, whom only the ACL lets write, can add to the
// diary (run as root only: another user's access needs a process of theirs).
bool nobody_can_add() {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(append_appo(kAdded) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A diary and settings readable by the group, writable through an ACL by
// the user nobody, with a note of the user's own: a pack, a delete and a
// settings save keep all of it.
TEST_F(DiaryTest, AnAclAndExtendedAttributesStayThroughEveryWrite) {
  if (!use_folder_keeping_attributes()) GTEST_SKIP() << "no file system here keeps attributes";
  fs::permissions(".", fs::perms(0711));
  write_records({kToday, make_appo("Old", 1, 1, 2001, 9, 0)});
  write_bytes(dos_encode(encode_opts(settings_named("Stored"))), kIni);
  for (const char* name : {kDiaryPath, kIni}) {
    fs::permissions(name, fs::perms(0640));
    ASSERT_EQ(output_of(std::string("setfacl -m u:nobody:rw ") + name +
                        " && setfattr -n user.note -v kept " + name),
              "");
  }
  const std::string diary = acl_and_attributes(kDiaryPath);
  const std::string settings = acl_and_attributes(kIni);
  const fs::perms mode = fs::status(kDiaryPath).permissions();  // the group's bits are the mask
  ASSERT_NE(diary.find("user:nobody:rw-"), std::string::npos) << diary;
  ASSERT_NE(diary.find("user.note=\"kept\""), std::string::npos) << diary;
  if (kRoot) {
    EXPECT_TRUE(nobody_can_add());
  }

  const struct {
    const char* what;
    std::function<void()> write;
  } writes[] = {
      {"pack",
       [] {
         EXPECT_FALSE(pack_diary({5, 8, 2002}));
       }},
      {"delete", [] { EXPECT_FALSE(delete_diary()); }},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    w.write();
    EXPECT_EQ(acl_and_attributes(kDiaryPath), diary);
    EXPECT_EQ(fs::status(kDiaryPath).permissions(), mode);
    if (kRoot) {
      EXPECT_TRUE(nobody_can_add()) << "the user the ACL lets write still can";
    }
  }
  EXPECT_EQ(read_back(), kRoot ? std::vector<appo>{kAdded} : std::vector<appo>{})
      << "emptied, then added to by nobody";

  ini = settings_named("Changed");
  save_set();
  EXPECT_EQ(acl_and_attributes(kIni), settings);
  EXPECT_EQ(checked_record(read_head(kIni, 2 * kOptsBytes).value()), settings_named("Changed"));
  EXPECT_EQ(folder_names(), (std::vector<std::string>{kDiaryPath, kIni}));
}

// A diary with a second name: both names show every write, the file stays
// one, and nothing is left beside it.
TEST_F(DiaryTest, AHardLinkedDiaryStaysOneFileUnderBothNames) {
  constexpr const char* kOther = "diary-link";
  write_records({make_appo("Old", 1, 1, 2001, 9, 0), kToday, make_appo("Gone", 4, 8, 2002, 9, 0)});
  fs::create_hard_link(kDiaryPath, kOther);
  const auto inode = [](const char* name) {
    struct stat info {};
    stat(name, &info);
    return info.st_ino;
  };
  const auto both_show = [&](const std::vector<appo>& records) {
    EXPECT_EQ(read_back(kDiaryPath), records);
    EXPECT_EQ(file_bytes(kOther), file_bytes(kDiaryPath));
    EXPECT_EQ(inode(kOther), inode(kDiaryPath));
    EXPECT_EQ(fs::hard_link_count(kDiaryPath), 2u);
    EXPECT_EQ(folder_names(), (std::vector<std::string>{kDiaryPath, kOther}));
  };
  ASSERT_FALSE(pack_diary({5, 8, 2002}));
  both_show({kToday});
  ASSERT_FALSE(append_appo(kAdded));
  both_show({kToday, kAdded});
  ASSERT_FALSE(delete_diary());
  both_show({});
}

}  // namespace
}  // namespace orb::diary_test
