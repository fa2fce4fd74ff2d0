// The record-file layer: what a replacement keeps (mode, owner, a link and
// the user's own files), the lock that writes wait for, the reasons it
// gives, and an append after another program changed the file.
#include "platform/recordfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "tests/scratch_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kRecord = 4;

Bytes bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void put_bytes(const std::string& path, const Bytes& bytes, std::ios::openmode mode = {}) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes records_of(const std::string& path) {
  Bytes all;
  EXPECT_FALSE(read_records(path, kRecord, [&](RecordBlock block) {
    all.insert(all.end(), block.begin(), block.end());
  }));
  return all;
}

// The writes, each on the file "f".
struct Write {
  const char* what;
  std::function<Failure()> write;
};
const Write kWrites[] = {
    {"append",
     [] {
       return append_records("f", kRecord, Bytes{5, 6, 7, 8});
     }},
    {"replace", [] { return replace_file("f", Bytes{5}); }},
    {"filter", [] { return filter_records("f", kRecord, [](RecordBlock) { return false; }); }},
    {"remove", [] { return remove_file("f"); }},
    {"rewrite",
     [] {
       return rewrite_records(
           "f", kRecord, [](RecordBlock) { return true; }, Bytes{5, 6, 7, 8}, file_stamp("f"));
     }},
};

class RecordFileTest : public ::testing::Test {
 protected:
  void TearDown() override { set_lock_wait(5000ms); }
  ScratchFolder folder{"orb-recordfile"};
};

TEST_F(RecordFileTest, ReplaceStoresTheEncodedBytesAndLeavesNothingElse) {
  const Bytes data = {1, 0x0A, 2};
  ASSERT_FALSE(replace_file("f", data));
  EXPECT_EQ(bytes_of("f"), (Bytes{1, 0x0D, 0x0A, 2}));
  EXPECT_EQ(names_in("."), std::vector<std::string>{"f"});
  EXPECT_EQ(read_head("f", 8), data);
  EXPECT_EQ(read_head("f", 3), Bytes{}) << "longer than allowed: nothing";
  EXPECT_FALSE(read_head("missing", 8));
}

// A raw replacement stores its bytes as they come, over several writes; one
// whose source fails leaves the old file as it was.
TEST_F(RecordFileTest, ARawReplacementStreamsItsBytesAsTheyAre) {
  put_bytes("f", {9});
  ASSERT_FALSE(replace_file_raw("f", [](const RawSink& out) {
    out("a\n");
    out("b");
    return Failure{};
  }));
  EXPECT_EQ(bytes_of("f"), (Bytes{'a', 0x0A, 'b'}));
  const Failure error = replace_file_raw("f", [](const RawSink& out) {
    out("new");
    return Failure{"the source could not be read"};
  });
  EXPECT_EQ(error, Failure{"the source could not be read"});
  EXPECT_EQ(bytes_of("f"), (Bytes{'a', 0x0A, 'b'}));
  EXPECT_EQ(names_in("."), std::vector<std::string>{"f"});
}

// The mode and the owner stay; through a link, the file it leads to is
// replaced in its own folder and the link stays a link.
TEST_F(RecordFileTest, ReplacementKeepsModeOwnerAndLink) {
  fs::create_directory("elsewhere");
  put_bytes("elsewhere/real", {9});
  fs::permissions("elsewhere/real", fs::perms(0640));
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("elsewhere/real", 4321, 4322), 0);
  }
  fs::create_symlink("elsewhere/real", "f");

  ASSERT_FALSE(replace_file("f", Bytes{7, 7}));
  EXPECT_TRUE(fs::is_symlink("f"));
  EXPECT_EQ(fs::read_symlink("f"), "elsewhere/real");
  EXPECT_EQ(bytes_of("elsewhere/real"), (Bytes{7, 7}));
  struct stat info {};
  ASSERT_EQ(stat("elsewhere/real", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
  }
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"elsewhere", "f"}));
  EXPECT_EQ(names_in("elsewhere"), std::vector<std::string>{"real"});
}

// Names that only look like a temporary stay; what a killed replacement
// left of its own is cleared away by the next one.
TEST_F(RecordFileTest, TheUsersFilesStayAndKilledReplacementsLeftoversGo) {
  const std::vector<std::string> users = {"f.tmp", ".f-orbtmp-seven77", ".g-orbtmp-Ab12Cd",
                                          "f-orbtmp-Ab12Cd"};
  for (const std::string& name : users) put_bytes(name, {1});
  fs::create_symlink("f", ".f-orbtmp-Xy98Zw");  // left by a killed replacement
  put_bytes(".f-orbtmp-Ab12Cd", {2});           // so is this
  ASSERT_FALSE(replace_file("f", Bytes{3}));
  std::vector<std::string> expected = users;
  expected.push_back("f");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in("."), expected);
  for (const std::string& name : users) EXPECT_EQ(bytes_of(name), Bytes{1}) << name;
}

// A first write that fails (the disk is full) leaves no file behind: the
// next start finds none, as before, rather than an empty one.
TEST_F(RecordFileTest, AFailedFirstWriteLeavesNoFile) {
  // Appending and replacing: the writes that put bytes into a new file.
  for (const Write& w : std::span(kWrites).first(2)) {
    SCOPED_TRACE(w.what);
    fileio::arm(fileio::FaultPlan::fail_after_bytes(0, ENOSPC));
    const Failure error = w.write();
    fileio::disarm();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, folder.file("f") + ": No space left on device");
    EXPECT_TRUE(names_in(".").empty());
  }
}

// A write waits while another program holds the file's lock (another
// opening in this process stands for it) and goes on once it is let go; if
// it is held too long, the write gives up, changing nothing, and says why.
TEST_F(RecordFileTest, WritesWaitForTheLockAndGiveUpWithTheReason) {
  for (const Write& w : kWrites) {
    SCOPED_TRACE(w.what);
    put_bytes("f", {1, 2, 3, 4});
    const int holder = open("f", O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &whole), 0);

    set_lock_wait(150ms);
    const auto start = std::chrono::steady_clock::now();
    const Failure error = w.write();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, folder.file("f") + ": Locked by another program; try again later");
    EXPECT_EQ(bytes_of("f"), (Bytes{1, 2, 3, 4}));

    set_lock_wait(5000ms);
    std::thread release([holder] {
      std::this_thread::sleep_for(100ms);
      close(holder);
    });
    const Failure later = w.write();
    release.join();
    EXPECT_FALSE(later) << *later;
    EXPECT_NE(bytes_of("f"), (Bytes{1, 2, 3, 4})) << "done once the lock was free";
  }
}

// A rewrite drops the records its test refuses, adds its own after the
// rest, makes a missing file when told the file was missing, and changes
// nothing once another program wrote the file since its stamp was taken.
TEST_F(RecordFileTest, ARewriteDropsAndAddsOnlyWhileTheFileIsAsStamped) {
  const auto keep_odd = [](RecordBlock record) { return record[0] % 2 == 1; };
  const Bytes added = {9, 0x0A, 9, 9};
  ASSERT_FALSE(rewrite_records("f", kRecord, keep_odd, added, FileStamp{}));
  EXPECT_EQ(bytes_of("f"), (Bytes{9, 0x0D, 0x0A, 9, 9}));

  put_bytes("f", {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
  const FileStamp read = file_stamp("f");
  ASSERT_FALSE(rewrite_records("f", kRecord, keep_odd, added, read));
  EXPECT_EQ(records_of("f"), (Bytes{1, 1, 1, 1, 3, 3, 3, 3, 9, 0x0A, 9, 9}));

  const Bytes now = bytes_of("f");
  for (const FileStamp& stale : {read, FileStamp{}}) {
    const Failure error = rewrite_records("f", kRecord, keep_odd, added, stale);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, folder.file("f") + ": Changed by another program since it was read");
    EXPECT_EQ(bytes_of("f"), now);
  }
  fs::remove("f");
  EXPECT_TRUE(rewrite_records("f", kRecord, keep_odd, added, read));
  EXPECT_TRUE(names_in(".").empty()) << "a file that went stays gone";
}

// A reason names the file by its full path; where the line would pass a
// window's width, the path's start gives way to "...".
TEST_F(RecordFileTest, AReasonNamesTheFullPathWithinOneLine) {
  fs::create_directory("d");
  Failure error = append_records("d", kRecord, Bytes{1, 2, 3, 4});
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, folder.file("d") + ": Is a directory");

  const std::string deep = std::string(70, 'x') + "/ORB.DAT";
  fs::create_directories(deep);
  error = append_records(deep, kRecord, Bytes{1, 2, 3, 4});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->size(), kReasonWidth);
  EXPECT_TRUE(error->starts_with("...xxx")) << *error;
  EXPECT_TRUE(error->ends_with("xxx/ORB.DAT: Is a directory")) << *error;
}

// An append finds the end from the size while the file stands as this
// program left it; a record or a torn tail another program wrote since is
// seen, kept or cut, as if this program had never known the file.
TEST_F(RecordFileTest, AnAppendAfterAnotherProgramsWriteFindsTheTrueEnd) {
  ASSERT_FALSE(append_records("f", kRecord, Bytes{1, 2, 3, 4}));
  put_bytes("f", {0x0A, 6, 7, 8}, std::ios::app);  // another program's whole record, unencoded
  ASSERT_FALSE(append_records("f", kRecord, Bytes{9, 9, 9, 9}));
  EXPECT_EQ(records_of("f"), (Bytes{1, 2, 3, 4, 0x0A, 6, 7, 8, 9, 9, 9, 9}));

  put_bytes("f", {5, 0x0D, 0x0A}, std::ios::app);  // torn: two decoded bytes
  ASSERT_FALSE(append_records("f", kRecord, Bytes{4, 4, 4, 4}));
  EXPECT_EQ(records_of("f"), (Bytes{1, 2, 3, 4, 0x0A, 6, 7, 8, 9, 9, 9, 9, 4, 4, 4, 4}));

  fs::remove("f");
  put_bytes("f", {1, 1, 1});  // a new file under the name, torn
  ASSERT_FALSE(append_records("f", kRecord, Bytes{2, 2, 2, 2}));
  EXPECT_EQ(bytes_of("f"), (Bytes{2, 2, 2, 2}));
}

// Another program that, without the lock, keeps a torn byte at the end of
// the file, looking before every file call: the records never land on the
// end that was found, so after a few tries the append gives up, takes them
// back out and says why.
TEST_F(RecordFileTest, AnAppendThatNeverLandsOnItsEndGivesUpLeavingNothingOfIt) {
  put_bytes("f", {1, 2, 3, 4});
  const auto torn_byte = [] {
    if (bytes_of("f").back() != 0x0D) put_bytes("f", {0x0D}, std::ios::app);
  };
  fileio::arm(fileio::FaultPlan::meanwhile_at_call(1, torn_byte, 1000));
  const Failure error = append_records("f", kRecord, Bytes{9, 9, 9, 9});
  fileio::disarm();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, folder.file("f") + ": Changed by another program; try again");
  const Bytes left = bytes_of("f");
  EXPECT_EQ(std::count(left.begin(), left.end(), 9), 0) << "nothing of the records stays";
  EXPECT_EQ(records_of("f"), (Bytes{1, 2, 3, 4}));
  ASSERT_FALSE(append_records("f", kRecord, Bytes{9, 9, 9, 9})) << "once it stops";
  EXPECT_EQ(bytes_of("f"), (Bytes{1, 2, 3, 4, 9, 9, 9, 9}));
}

// A big file read ahead on a second thread gives the blocks and totals of
// the plain read: bytes of the line-end rule everywhere, across every
// chunk's edge, a 0x0D at the very end and a torn tail among them.
TEST_F(RecordFileTest, AReadAheadGivesWhatThePlainReadGives) {
  std::mt19937 random(9);
  const std::array<std::uint8_t, 4> alphabet = {0x0D, 0x0A, 0x41, 0x00};
  for (const std::size_t size : {std::size_t{4} << 20, (std::size_t{5} << 20) + 7}) {
    Bytes stored(size);
    for (std::uint8_t& b : stored) b = alphabet[random() % alphabet.size()];
    stored.back() = kCarriageReturn;
    put_bytes("f", stored);
    const auto read_with = [](auto read, ScanTotals& totals) {
      Bytes all;
      std::size_t blocks = 0;
      const Failure error = read(
          "f", 50,
          [&](RecordBlock block) {
            all.insert(all.end(), block.begin(), block.end());
            ++blocks;
          },
          &totals);
      EXPECT_FALSE(error) << *error;
      EXPECT_GT(blocks, 16u) << "read in chunks";
      return all;
    };
    ScanTotals plain, ahead;
    const Bytes expected = read_with(read_records, plain);
    ASSERT_EQ(read_with(read_records_ahead, ahead), expected) << size;
    EXPECT_EQ(ahead.stored, plain.stored);
    EXPECT_EQ(ahead.decoded, plain.decoded);
    EXPECT_EQ(plain.stored, size);
  }
}

// A read ahead on a second thread fails, with the same reason, or stops
// wherever the plain read does, whichever of its file calls fails or stops.
TEST_F(RecordFileTest, AReadAheadFailsOrStopsAsThePlainReadDoes) {
  put_bytes("f", Bytes(std::size_t{5} << 20, 0x41));
  using Read = Failure (*)(const std::string&, std::size_t, const BlockSink&, ScanTotals*);
  // What a read under `plan` gives: its failure, "stopped" for a stop,
  // and whether the plan's fault came.
  const auto outcome = [](Read read, const fileio::FaultPlan& plan) {
    fileio::arm(plan);
    std::string given;
    try {
      const Failure error = read(
          "f", kRecord, [](RecordBlock) {}, nullptr);
      given = error ? *error : "read";
    } catch (const SimulatedCrash&) {
      given = "stopped";
    }
    return std::pair(given, fileio::disarm().reached);
  };
  std::uint64_t call = 1;
  for (; call < 1000; ++call) {
    SCOPED_TRACE(call);
    for (const auto& plan :
         {fileio::FaultPlan::fail_at_call(call, EIO), fileio::FaultPlan::stop_at_call(call)})
      ASSERT_EQ(outcome(read_records_ahead, plan), outcome(read_records, plan));
    if (!outcome(read_records, fileio::FaultPlan::fail_at_call(call, EIO)).second) break;
  }
  EXPECT_GT(call, 40u) << "the file was read in chunks";
}

// Where the system gives no thread (here: a child process with no address
// space left for a thread's stack), a read ahead reads in place and gives
// what the plain read gives.
TEST_F(RecordFileTest, AReadAheadWithoutAThreadReadsInPlace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs terabytes of address space";
#else
  put_bytes("f", Bytes(std::size_t{5} << 20, 0x41));
  const Bytes expected = records_of("f");
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // The address space in use now, and 4 MB more: a thread's stack takes 8.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto room = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (4 << 20));
    const rlimit small{room, room};
    if (setrlimit(RLIMIT_AS, &small) != 0) _exit(2);
    std::size_t read = 0;
    bool same = true;
    const Failure error = read_records_ahead("f", kRecord, [&](RecordBlock block) {
      same = same && std::equal(block.begin(), block.end(), expected.begin() + read);
      read += block.size();
    });
    _exit(error ? 5 : !same ? 6 : read != expected.size() ? 7 : 0);
  }
  int status = 0;
  waitpid(reader, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace orb
