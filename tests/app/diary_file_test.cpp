// The appointment file: the record's bytes, the line-end rule, torn tails,
// today's count and the alarm, packing, and the faults a diary must survive:
// a full disk, an unwritable name, a failed rename and a killed process.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <numeric>
#include <random>

#include "platform/fileio.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

namespace fs = std::filesystem;

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(AppoRecord, FieldsAreLittleEndianAfterTheName) {
  const AppoBytes bytes = encode_appo(make_appo("Dentist", 13, 1, 2002, 13, 13));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "Dentist");
  const Bytes fields(bytes.begin() + 40, bytes.end());
  EXPECT_EQ(fields, (Bytes{0x0D, 0, 0x01, 0, 0xD2, 0x07, 0x0D, 0, 0x0D, 0}));
  const appo negative = make_appo("", -1, 0, -32768, 32767, -2);
  EXPECT_EQ(decode_appo(encode_appo(negative)), negative);
}

TEST_F(DiaryTest, CarriageReturnAndEndOfFileBytesReadBackUnchanged) {
  const std::vector<appo> records = {make_appo("Thirteen", 13, 1, 2002, 13, 13),
                                     make_appo("Late", 26, 2, 2002, 9, 26),
                                     make_appo("After them", 5, 8, 2002, 14, 30)};
  for (const appo& record : records) ASSERT_FALSE(append_appo(record));
  EXPECT_EQ(file_bytes().size(), 150u) << "0x0D and 0x1A are stored as they are";
  EXPECT_EQ(read_back(), records);
}

TEST_F(DiaryTest, TenOctoberAtTenPastTenTakesFiftyFourBytes) {
  const appo tenth = make_appo("Tenth", 10, 10, 2002, 10, 10);
  ASSERT_FALSE(append_appo(tenth));
  const Bytes stored = file_bytes();
  ASSERT_EQ(stored.size(), 54u);
  EXPECT_EQ(Bytes(stored.begin() + 40, stored.end()),
            (Bytes{0x0D, 0x0A, 0, 0x0D, 0x0A, 0, 0xD2, 0x07, 0x0D, 0x0A, 0, 0x0D, 0x0A, 0}));
  EXPECT_EQ(read_back(), std::vector<appo>{tenth});
}

// A record cut short by a crash: readers ignore it, packing drops it, and an
// append cuts it off first so that the new record starts on a boundary.
TEST_F(DiaryTest, ATornTailIsIgnoredDroppedAndCutBeforeAnAppend) {
  const std::vector<appo> whole = {make_appo("One", 13, 3, 2003, 13, 13),
                                   make_appo("Two", 5, 8, 2002, 9, 0)};
  const Bytes torn_cr_lf = stored_form({make_appo("Torn", 10, 10, 2002, 10, 10)});
  const struct {
    const char* what;
    Bytes tail;
  } cases[] = {
      {"thirty bytes", Bytes(torn_cr_lf.begin(), torn_cr_lf.begin() + 30)},
      {"cut between 0x0D and 0x0A", Bytes(torn_cr_lf.begin(), torn_cr_lf.begin() + 41)},
      {"all but the last byte", Bytes(torn_cr_lf.begin(), torn_cr_lf.end() - 1)},
  };
  const appo added = make_appo("Added", 10, 10, 2003, 10, 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(concat(stored_form(whole), c.tail));
    EXPECT_EQ(read_back(), whole);
    at({2002, 8, 5, 8, 0, 0, 0});
    EXPECT_EQ(getapps(), 1);
    ASSERT_FALSE(append_appo(added));
    EXPECT_EQ(file_bytes(), stored_form({whole[0], whole[1], added}));

    write_bytes(concat(stored_form(whole), c.tail));
    ASSERT_FALSE(pack_diary({1, 1, 2002}));
    EXPECT_EQ(file_bytes(), stored_form(whole));
  }
}

// Files of a few hundred kilobytes, read in several chunks, against the
// line-end rule applied to the whole file at once: pairs and lone 0x0D
// bytes fall on every kind of chunk boundary.
TEST_F(DiaryTest, DecodingMatchesTheLineEndRuleAcrossChunks) {
  std::mt19937 random(5);
  const std::array<std::uint8_t, 4> alphabet = {0x0D, 0x0A, 0x41, 0x00};
  for (int file = 0; file < 48; ++file) {
    Bytes stored(300'000 + static_cast<std::size_t>(file) * 7);
    for (std::uint8_t& b : stored) b = alphabet[random() % alphabet.size()];
    write_bytes(stored);
    Bytes records;
    ScanTotals totals;
    const Failure error = for_each_block(
        kDiaryPath,
        [&](RecordBlock block) { records.insert(records.end(), block.begin(), block.end()); },
        &totals);
    Bytes expected = dos_decode(stored);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(totals.stored, stored.size());
    EXPECT_EQ(totals.decoded, expected.size());
    expected.resize(expected.size() - expected.size() % kAppoBytes);
    ASSERT_EQ(records, expected) << "file " << file;
  }
}

TEST_F(DiaryTest, TodaysCountAndTheNextAlarm) {
  const appo half_three = make_appo("A", 5, 8, 2002, 15, 30);
  const appo nine = make_appo("B", 5, 8, 2002, 9, 0);
  const appo quarter_to_twelve = make_appo("C", 5, 8, 2002, 11, 45);
  const appo tomorrow_eight = make_appo("D", 6, 8, 2002, 8, 0);
  const appo year_two = make_appo("E", 5, 8, 2, 15, 0);
  const struct {
    const char* what;
    std::vector<appo> records;
    int hour, minute;
    int count;
    hm alarm;
  } cases[] = {
      {"15:30 and 09:00 at 10:00", {half_three, nine}, 10, 0, 2, {15, 30}},
      {"and 11:45 at 10:00", {half_three, nine, quarter_to_twelve}, 10, 0, 3, {11, 45}},
      {"and 11:45 at 11:45", {half_three, nine, quarter_to_twelve}, 11, 45, 3, {15, 30}},
      {"all in the past", {half_three, nine, quarter_to_twelve}, 16, 0, 3, kNoAlarmTime},
      {"tomorrow's and a year typed as 2", {tomorrow_eight, year_two}, 7, 0, 0, kNoAlarmTime},
      {"no diary", {}, 10, 0, 0, kNoAlarmTime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(kDiaryPath);
    if (!c.records.empty()) write_records(c.records);
    at({2002, 8, 5, c.hour, c.minute, 0, 0});
    alarm_time = {1, 1};
    EXPECT_EQ(getapps(), c.count);
    EXPECT_EQ(alarm_time, c.alarm);
  }
}

TEST_F(DiaryTest, PackingOnTheFirstOfMarchKeepsThatDayAndLater) {
  const std::vector<appo> kept = {
      make_appo("first", 1, 3, 2003, 0, 0),   make_appo("later", 2, 3, 2003, 23, 59),
      make_appo("april", 1, 4, 2003, 8, 0),   make_appo("next year", 5, 2, 2004, 9, 0),
      make_appo("ten", 10, 10, 2003, 10, 10),
  };
  const std::vector<appo> dropped = {
      make_appo("feb", 28, 2, 2003, 23, 59), make_appo("new year's eve", 31, 12, 2002, 12, 0),
      make_appo("typed 02", 15, 8, 2, 9, 0), make_appo("january", 31, 1, 2003, 9, 0)};
  write_records({kept[0], dropped[0], kept[1], dropped[1], dropped[2], kept[2], dropped[3], kept[3],
                 kept[4]});
  ASSERT_FALSE(pack_diary({1, 3, 2003}));
  EXPECT_EQ(read_back(), kept);
  EXPECT_EQ(file_bytes(), stored_form(kept));
  EXPECT_EQ(folder_names(), std::vector<std::string>{kDiaryPath}) << "no temporary left";

  fs::remove(kDiaryPath);
  ASSERT_FALSE(pack_diary({1, 3, 2003}));
  EXPECT_TRUE(fs::exists(kDiaryPath)) << "a missing diary packs to an empty one";
  EXPECT_EQ(fs::file_size(kDiaryPath), 0u);
}

// -------------------------------------------------------------- faults ---

// Several appointments at once (an import) go in one write: after a torn
// tail is cut, all of them are stored, or, when the disk fills part way,
// none, and the records before stay.
TEST_F(DiaryTest, SeveralAppointmentsAreStoredAllOrNone) {
  const std::vector<appo> stored = {make_appo("One", 1, 1, 2003, 1, 1)};
  const std::vector<appo> batch = {make_appo("Two", 10, 10, 2003, 10, 10),
                                   make_appo("Three", 3, 3, 2003, 3, 3),
                                   make_appo("Four", 4, 4, 2003, 4, 4)};
  const Bytes torn = stored_form({make_appo("Torn", 5, 5, 2003, 5, 5)});
  write_bytes(concat(stored_form(stored), Bytes(torn.begin(), torn.begin() + 20)));
  fileio::arm(fileio::FaultPlan::fail_after_bytes(100, ENOSPC));
  const Failure error = append_appos(batch);
  fileio::disarm();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, here() + ": No space left on device");
  EXPECT_EQ(file_bytes(), stored_form(stored));

  ASSERT_FALSE(append_appos(batch));
  std::vector<appo> all = stored;
  all.insert(all.end(), batch.begin(), batch.end());
  EXPECT_EQ(file_bytes(), stored_form(all));
}

TEST_F(DiaryTest, ADiskThatFillsKeepsTheStoredRecordsAndSaysWhy) {
  const std::vector<appo> stored = {make_appo("One", 1, 1, 2003, 1, 1),
                                    make_appo("Two", 2, 2, 2003, 2, 2)};
  const struct {
    rlim_t room;  // bytes the file may still grow
    const char* reason;
  } cases[] = {{20, "No space left on device"}, {0, "File too large"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    write_records(stored);
    const Bytes before = file_bytes();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = before.size() + c.room;
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Failure error = append_appo(make_appo("Three", 3, 3, 2003, 3, 3));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    EXPECT_EQ(file_bytes(), before);
  }
}

TEST_F(DiaryTest, ADirectoryNamedLikeTheDiaryIsNeitherWrittenNorPacked) {
  fs::create_directory(kDiaryPath);
  std::ofstream(std::string(kDiaryPath) + "/inside") << "kept";
  const Failure append_error = append_appo(make_appo("x", 1, 1, 2003, 1, 1));
  ASSERT_TRUE(append_error);
  EXPECT_NE(append_error->find("Is a directory"), std::string::npos) << *append_error;
  EXPECT_TRUE(pack_diary({1, 1, 2003}));
  EXPECT_TRUE(fs::exists(std::string(kDiaryPath) + "/inside"));
  EXPECT_EQ(folder_names(), std::vector<std::string>{kDiaryPath}) << "no temporary left";
  at({2002, 8, 5, 10, 0, 0, 0});
  EXPECT_EQ(getapps(), 0);
}

// Record k of the kill tests; its fields run through the bytes 0x0A and 0x0D.
appo numbered(int k) {
  return make_appo("N" + std::to_string(k), 1 + k % 28, 1 + k % 12, 2003 + k % 3, k % 24, k % 60);
}

// Starts `work` in a child process and kills it `after_us` later.
void kill_during(const std::function<void()>& work, int after_us) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    work();
    _exit(0);
  }
  usleep(static_cast<useconds_t>(after_us));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

TEST_F(DiaryTest, KillingAnAppendAtAnyMomentLeavesWholeRecords) {
  std::vector<appo> expected;
  for (int k = 0; k < 3; ++k) expected.push_back(numbered(k));
  write_records(expected);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("killed after " + std::to_string(round * 700) + " us");
    const int first = static_cast<int>(read_back().size());
    kill_during(
        [first] {
          // A failed append stores nothing: the numbers would skip one.
          for (int k = first;; ++k)
            if (append_appo(numbered(k))) return;
        },
        round * 700);
    const std::vector<appo> records = read_back();
    ASSERT_GE(records.size(), expected.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      ASSERT_EQ(records[k], numbered(static_cast<int>(k))) << "record " << k;
    }
    expected = records;
    ASSERT_EQ(file_bytes(), stored_form(records)) << "no torn bytes after the last record";
  }
  EXPECT_GT(expected.size(), 3u) << "the child never got to append";
}

TEST_F(DiaryTest, KillingAPackAtAnyMomentKeepsEveryAppointment) {
  std::vector<appo> future;
  for (int k = 0; k < 4000; ++k) future.push_back(numbered(k));
  write_records(future);
  const appo old = make_appo("old", 1, 1, 2002, 9, 0);
  const diary_date day{1, 1, 2003};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("killed after " + std::to_string(round * 1500) + " us");
    kill_during(
        [&] {
          // Until killed; a failure, which changes nothing, ends it early.
          while (!append_appo(old) && !pack_diary(day)) {
          }
        },
        round * 1500);
    std::vector<appo> records = read_back();
    ASSERT_EQ(file_bytes(), stored_form(records));
    // An old record appended since the last completed pack may still stand.
    std::erase(records, old);
    ASSERT_TRUE(records == future) << records.size() << " of " << future.size() << " kept";
  }
  ASSERT_FALSE(pack_diary(day)) << "a killed pack's temporary does no harm";
  EXPECT_TRUE(read_back() == future);
  EXPECT_EQ(folder_names(), std::vector<std::string>{kDiaryPath}) << "and is cleared away";
}

// ------------------------------------------------ two ORBs, one folder ---

// What one program does to the diary while others do the same, through the
// dialogs as the user does it: record k of adder `tag` is dated in the
// future, and every third is followed by one long past, which a pack drops.
enum class Role { kAdd, kPack, kDelete };

struct Worker {
  Role role;
  int tag = 0;
};

constexpr int kAdds = 150, kPacks = 40, kDeletes = 40;
constexpr std::uint8_t kEnterKey = 13, kRightKey = 77;

// Afternoon times, so that no A.M. or P.M. question comes.
appo added_by(int tag, int k) {
  return make_appo("T" + std::to_string(tag) + "-" + std::to_string(k), 1 + k % 28, 1 + k % 12,
                   2004, 13 + k % 11, k % 60);
}

const appo kLongPast = make_appo("past", 1, 1, 2002, 21, 0);

// "Add New" with the name, "Other", the date and the time typed; false
// when a window more (a failure's notice) waited for the user.
bool add_as_the_user_does(HeadlessHost& h, const appo& r) {
  const auto number = [](int n) { return std::to_string(n); };
  h.keys(text_of(r.name)).key(kEnterKey).ext(kRightKey).ext(kRightKey).key(kEnterKey);
  h.keys(number(r.dd) + "-" + number(r.mm) + "-" + number(r.yy)).key(kEnterKey);
  h.keys(number(r.h) + "-" + number(r.m)).key(kEnterKey);
  appointment().addapp();
  return h.script_done();
}

// Runs in a child process; its status says whether every write succeeded.
int work(HeadlessHost& h, const Worker& w) {
  for (int k = 0; k < (w.role == Role::kAdd    ? kAdds
                       : w.role == Role::kPack ? kPacks
                                               : kDeletes);
       ++k) {
    switch (w.role) {
      case Role::kAdd:
        if (!add_as_the_user_does(h, added_by(w.tag, k))) return 1;
        if (k % 3 == 0 && !add_as_the_user_does(h, kLongPast)) return 1;
        break;
      case Role::kPack:
        h.key(kEnterKey);  // YES-Delete
        appointment().pack();
        if (!h.script_done()) return 1;
        break;
      case Role::kDelete:
        h.ext(kRightKey).key(kEnterKey);  // YES-Delete
        appointment().del();
        if (!h.script_done()) return 1;
        usleep(300);
        break;
    }
  }
  return 0;
}

// Starts every worker in a process of its own, all at the same moment, and
// waits for them; true when every one succeeded.
bool run_together(HeadlessHost& h, const std::vector<Worker>& workers) {
  int gate[2];
  if (pipe(gate) != 0) return false;
  std::vector<pid_t> children;
  for (const Worker& w : workers) {
    const pid_t child = fork();
    if (child == 0) {
      close(gate[1]);
      char go;
      while (read(gate[0], &go, 1) < 0 && errno == EINTR) {
      }
      try {
        _exit(work(h, w));
      } catch (...) {
        _exit(2);  // the program waited for input the user would have given
      }
    }
    children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);  // opens the gate: every child's read returns
  bool all_done = true;
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    all_done = all_done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all_done;
}

// The numbers k of adder `tag`'s records, in file order.
std::vector<int> numbers_of(const std::vector<appo>& records, int tag) {
  const std::string prefix = "T" + std::to_string(tag) + "-";
  std::vector<int> numbers;
  for (const appo& r : records) {
    const std::string_view name = text_of(r.name);
    if (name.starts_with(prefix))
      numbers.push_back(std::stoi(std::string(name.substr(prefix.size()))));
  }
  return numbers;
}

// Two or three programs at once, round after round, on a diary that already
// holds adder 9's records: the file always decodes; without a delete every
// future appointment either stored is there, in its order; with one, what an
// adder stored since the last delete is all there.
TEST_F(DiaryTest, ProgramsOnOneFolderNeverLoseEachOthersAppointments) {
  std::vector<appo> earlier;
  for (int k = 0; k < 300; ++k) {
    earlier.push_back(added_by(9, k));
    if (k % 3 == 0) earlier.push_back(kLongPast);
  }
  const struct {
    const char* what;
    std::vector<Worker> workers;
  } cases[] = {
      {"add + add", {{Role::kAdd, 1}, {Role::kAdd, 2}}},
      {"pack + add", {{Role::kPack}, {Role::kAdd, 1}}},
      {"pack + pack + add", {{Role::kPack}, {Role::kPack}, {Role::kAdd, 1}}},
      {"delete + add", {{Role::kDelete}, {Role::kAdd, 1}}},
  };
  std::vector<int> all(kAdds), earlier_numbers(300);
  std::iota(all.begin(), all.end(), 0);
  std::iota(earlier_numbers.begin(), earlier_numbers.end(), 0);
  for (const auto& c : cases) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      write_records(earlier);
      ASSERT_TRUE(run_together(*host, c.workers)) << "a write failed";
      const std::vector<appo> records = read_back();
      ASSERT_EQ(file_bytes(), stored_form(records)) << "only whole records";
      const bool deletes = std::any_of(c.workers.begin(), c.workers.end(),
                                       [](const Worker& w) { return w.role == Role::kDelete; });
      for (const Worker& w : c.workers) {
        if (w.role != Role::kAdd) continue;
        const std::vector<int> stored = numbers_of(records, w.tag);
        if (!deletes) {
          ASSERT_EQ(stored, all) << "adder " << w.tag << " lost appointments";
        } else if (!stored.empty()) {
          // A run from the first added after the last delete to the last.
          const std::vector<int> since(all.end() - static_cast<std::ptrdiff_t>(stored.size()),
                                       all.end());
          ASSERT_EQ(stored, since) << "adder " << w.tag << " lost appointments";
        }
      }
      if (!deletes) {
        ASSERT_EQ(numbers_of(records, 9), earlier_numbers);
      }
      const std::vector<std::string> names = folder_names();
      ASSERT_TRUE(names == std::vector<std::string>{kDiaryPath} || (deletes && names.empty()))
          << "no temporary left";
    }
  }
}

}  // namespace
}  // namespace orb::diary_test
