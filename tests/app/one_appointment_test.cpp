// One appointment changed in the diary file: deleted, replaced or put back
// at its place, byte for byte, and nothing changed when another program
// wrote the file since it was read.
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

const std::vector<appo> kDiary = {make_appo("First", 5, 8, 2002, 9, 0),
                                  make_appo("Tenth", 10, 10, 2002, 10, 10),  // four 0x0A
                                  make_appo("Third", 13, 1, 2003, 13, 13)};

Bytes record_bytes(const appo& record) {
  const AppoBytes bytes = encode_appo(record);
  return Bytes(bytes.begin(), bytes.end());
}

std::vector<appo> with(std::vector<appo> records, std::size_t at, std::optional<appo> put,
                       bool take) {
  if (take) records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
  if (put) records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), *put);
  return records;
}

TEST_F(DiaryTest, OneRecordDeletedReplacedOrPutBackInPlace) {
  const appo fresh = make_appo("Fresh", 10, 1, 2004, 10, 30);
  const struct {
    std::size_t place;
    bool take;
    std::optional<appo> put;
  } cases[] = {{0, true, std::nullopt}, {1, true, std::nullopt}, {2, true, std::nullopt},
               {1, true, fresh},        {2, true, fresh},        {0, false, fresh},
               {3, false, fresh}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "place " << c.place << (c.take ? " taken" : " kept"));
    write_records(kDiary);
    const std::vector<appo> expected = with(kDiary, c.place, c.put, c.take);
    Bytes removed;
    const Bytes put = c.put ? record_bytes(*c.put) : Bytes{};
    const std::optional<appo> old = c.take ? std::optional(kDiary[c.place]) : std::nullopt;
    ASSERT_FALSE(change_diary(c.place, old, put, file_stamp(kDiaryPath), removed));
    EXPECT_EQ(file_bytes(), stored_form(expected));
    EXPECT_EQ(removed, c.take ? record_bytes(kDiary[c.place]) : Bytes{});
    // Putting the stored record back gives the file's bytes of before.
    if (c.take) {
      Bytes again;
      ASSERT_FALSE(change_diary(c.place, c.put, removed, file_stamp(kDiaryPath), again));
      EXPECT_EQ(file_bytes(), stored_form(kDiary));
    }
  }
}

// Another program's write since the reading, a record that is not the one
// read, a place past the end or a diary gone: nothing changes, and the
// reason says why.
TEST_F(DiaryTest, AChangedDiaryIsLeftAsItIs) {
  write_records(kDiary);
  const FileStamp read = file_stamp(kDiaryPath);
  ASSERT_FALSE(append_appo(make_appo("Another program's", 1, 1, 2005, 8, 0)));
  const Bytes after_other = file_bytes();
  Bytes removed;
  const Failure stale = change_diary(0, kDiary[0], {}, read, removed);
  ASSERT_TRUE(stale);
  EXPECT_NE(stale->find("Changed by another program"), std::string::npos) << *stale;
  EXPECT_EQ(file_bytes(), after_other);

  const FileStamp now = file_stamp(kDiaryPath);
  EXPECT_TRUE(change_diary(0, kDiary[1], {}, now, removed)) << "not the record read";
  EXPECT_TRUE(change_diary(9, kDiary[0], {}, now, removed)) << "past the end";
  EXPECT_TRUE(change_diary(9, std::nullopt, record_bytes(kDiary[0]), now, removed));
  EXPECT_EQ(file_bytes(), after_other);
  ASSERT_FALSE(delete_diary());
  EXPECT_TRUE(change_diary(0, kDiary[0], {}, now, removed)) << "the diary is gone";
  EXPECT_FALSE(std::filesystem::exists(kDiaryPath));
}

}  // namespace
}  // namespace orb::diary_test
