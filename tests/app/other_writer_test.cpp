// Another program that writes the diary without taking the lock: it appends
// a whole record, appends a torn one or cuts the file short, just before
// each file call of an add or a pack. Whatever it did, every record this
// program stored stands whole on a record boundary, nothing garbled appears,
// and the later adds of the same run are whole.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "platform/fileio.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

namespace fs = std::filesystem;
using fileio::FaultPlan;

// Fields that hold 0x0A, stored as pairs, so that a cut or a torn record
// shifts the decoded bytes against the stored ones.
const appo kOld = make_appo("Old", 10, 10, 2001, 10, 10);
const appo kKept = make_appo("Kept", 10, 10, 2002, 13, 10);
const appo kFirst = make_appo("First", 10, 10, 2002, 10, 10);
const appo kSecond = make_appo("Second", 10, 10, 2002, 10, 13);
const appo kLater[] = {make_appo("Third", 13, 10, 2002, 10, 10),
                       make_appo("Fourth", 10, 13, 2002, 10, 10)};
const appo kTheirs = make_appo("OtherProgram", 10, 10, 2003, 10, 10);

struct OtherWrite {
  const char* what;
  std::function<void()> write;
  bool cuts = false;  // may take away records that were stored
};

void append_raw(const Bytes& bytes) {
  const int fd = ::open(kDiaryPath, O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

const std::vector<OtherWrite>& other_writes() {
  static const Bytes theirs = stored_form({kTheirs});
  static const std::vector<OtherWrite> all = {
      {"appends a whole record", [] { append_raw(theirs); }},
      {"appends a torn record", [] { append_raw(Bytes(theirs.begin(), theirs.begin() + 30)); }},
      {"cuts 30 bytes off",
       [] {
         const auto size = fs::file_size(kDiaryPath);
         ASSERT_EQ(
             ::truncate(kDiaryPath, static_cast<off_t>(size - std::min<decltype(size)>(size, 30))),
             0);
       },
       true},
  };
  return all;
}

class OtherWriterTest : public DiaryTest {
 protected:
  // Runs `step` with `other` acting just before each of its file calls in
  // turn, from a diary that holds `before` and whose end this program knows
  // from its own last add; then adds two more; `check` judges what is left.
  void at_every_call(
      const std::vector<appo>& before, const std::function<void()>& step,
      const std::function<void(const OtherWrite&, const std::vector<appo>&)>& check) {
    for (const OtherWrite& other : other_writes()) {
      for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE(std::string(other.what) + " before call " + std::to_string(n));
        write_records(before);
        ASSERT_FALSE(append_appo(kFirst));
        fileio::arm(FaultPlan::meanwhile_at_call(n, other.write));
        step();
        const bool reached = fileio::disarm().reached;
        for (const appo& later : kLater) EXPECT_FALSE(append_appo(later));
        const std::vector<appo> left = read_back();
        EXPECT_EQ(dos_decode(file_bytes()).size() % kAppoBytes, 0u) << "no torn tail";
        ASSERT_GE(left.size(), 2u);
        EXPECT_EQ(std::vector<appo>(left.end() - 2, left.end()),
                  std::vector<appo>(std::begin(kLater), std::end(kLater)))
            << "the later adds are whole, last";
        check(other, left);
        EXPECT_EQ(folder_names(), std::vector<std::string>{kDiaryPath}) << "no stray file";
        if (!reached) break;
        ASSERT_LT(n, 1000u);
      }
    }
  }

  // Every record is one that was stored, each of this program's at most
  // once; `must` are there unless the other program cut.
  static void only_stored(const OtherWrite& other, const std::vector<appo>& left,
                          const std::vector<appo>& must) {
    const std::vector<appo> known = {kOld, kKept, kFirst, kSecond, kLater[0], kLater[1], kTheirs};
    std::multiset<std::string> seen;
    for (const appo& record : left) {
      EXPECT_NE(std::find(known.begin(), known.end(), record), known.end())
          << "a garbled record: " << record.name.data() << " " << record.dd << "-" << record.mm
          << "-" << record.yy;
      seen.insert(record.name.data());
    }
    for (const appo& ours : known) {
      if (ours != kTheirs) {
        EXPECT_LE(seen.count(ours.name.data()), 1u) << ours.name.data();
      }
    }
    if (other.cuts) return;
    for (const appo& record : must)
      EXPECT_EQ(seen.count(record.name.data()), 1u) << record.name.data();
  }
};

TEST_F(OtherWriterTest, AnAddKeepsEveryRecordWholeOnItsBoundary) {
  at_every_call(
      {kOld, kKept}, [] { EXPECT_FALSE(append_appo(kSecond)); },
      [](const OtherWrite& other, const std::vector<appo>& left) {
        only_stored(other, left, {kOld, kKept, kFirst, kSecond});
      });
}

TEST_F(OtherWriterTest, APackKeepsEveryRecordWholeOnItsBoundary) {
  at_every_call(
      {kOld, kKept},
      [] {
        EXPECT_FALSE(pack_diary({5, 8, 2002}));
      },
      [](const OtherWrite& other, const std::vector<appo>& left) {
        only_stored(other, left, {kKept, kFirst});
        EXPECT_EQ(std::count(left.begin(), left.end(), kOld), 0) << "packed";
      });
}

}  // namespace
}  // namespace orb::diary_test
