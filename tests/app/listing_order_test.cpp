// The listing's order against a plain stable sort of the decoded records:
// by year, month, day, hour and minute, records of one minute in the order
// of the file; each row names its record and where it stands in the file,
// whatever the fields hold (a month of 40, a negative hour) and whatever
// follows a name's zero in its field.
#include <algorithm>
#include <random>

#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

// A record as the listing shows it: its name up to the first zero.
appo as_shown(appo record) {
  const std::string name(text_of(record.name));
  set_text(record.name, name);
  return record;
}

std::array<std::int16_t, 5> sort_fields(const appo& r) { return {r.yy, r.mm, r.dd, r.h, r.m}; }

// Stores `records`, lists them (all, or those of `only`) and compares every
// row with the reference.
void expect_listed_in_order(const std::vector<Bytes>& stored,
                            std::optional<diary_date> only = std::nullopt) {
  Bytes file;
  std::vector<appo> records;
  for (const Bytes& bytes : stored) {
    const Bytes one = dos_encode(bytes);
    file.insert(file.end(), one.begin(), one.end());
    records.push_back(decode_appo(RecordBytes(bytes.data(), kAppoBytes)));
  }
  write_bytes(file);
  std::vector<std::size_t> expected;
  for (std::size_t k = 0; k < records.size(); ++k)
    if (!only || diary_date{records[k].dd, records[k].mm, records[k].yy} == *only)
      expected.push_back(k);
  std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
    return sort_fields(records[a]) < sort_fields(records[b]);
  });
  listed_appointments listed;
  ASSERT_FALSE(list_by_date(only, listed));
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    const appo want = as_shown(records[expected[k]]);
    EXPECT_EQ(listed.shown(k), want);
    EXPECT_EQ(listed.name(k), text_of(want.name));
    EXPECT_EQ(listed.place(k), expected[k]);
  }
}

// A record's bytes with `name`, the bytes after its zero set to `tail`.
Bytes stored_record(const std::string& name, std::array<int, 5> dmyhm, std::uint8_t tail = 0) {
  appo record = make_appo(name, dmyhm[0], dmyhm[1], dmyhm[2], dmyhm[3], dmyhm[4]);
  for (std::size_t b = name.size() + 1; b + 1 < kAppoNameField; ++b)
    record.name[b] = static_cast<char>(tail);
  const AppoBytes bytes = encode_appo(record);
  return Bytes(bytes.begin(), bytes.end());
}

// Diaries of a few hundred records (so that a row's place is found past
// several blocks of 64), drawn from the fields' usual ranges, with ties of
// one minute, wide fields among them, names of every length and bytes after
// a name's zero.
TEST_F(DiaryTest, TheListingIsAStableSortByDateAndTime) {
  std::mt19937 random(25);
  const auto draw = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto usual = [&] {
    return std::array<int, 5>{draw(1, 28), draw(1, 12), draw(2001, 2003), draw(0, 23),
                              draw(0, 3) * 15};
  };
  const auto name = [&] { return std::string(static_cast<std::size_t>(draw(0, 39)), 'a'); };
  const struct {
    const char* what;
    int wide_every;  // 0: none
  } cases[] = {{"usual fields", 0}, {"wide fields among them", 7}, {"every field wide", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> stored;
    for (int k = 0; k < 400; ++k) {
      std::array<int, 5> fields = usual();
      if (c.wide_every > 0 && k % c.wide_every == 0)
        fields[static_cast<std::size_t>(draw(0, 4))] = draw(-32768, 32767);
      stored.push_back(stored_record(name() + std::to_string(k), fields,
                                     static_cast<std::uint8_t>(draw(0, 255))));
    }
    expect_listed_in_order(stored);
    const appo third = decode_appo(RecordBytes(stored[3].data(), kAppoBytes));
    expect_listed_in_order(stored, diary_date{third.dd, third.mm, third.yy});
  }
  std::vector<Bytes> one_minute;
  for (int k = 0; k < 200; ++k) one_minute.push_back(stored_record(name(), {5, 8, 2002, 9, 30}));
  expect_listed_in_order(one_minute);
  expect_listed_in_order({});
}

// A name with other bytes after its zero (as the DOS program left its
// fields) lists as the name alone, and deleting it takes out that record.
TEST_F(DiaryTest, ANameWithBytesAfterItsZeroIsListedAndDeleted) {
  const std::vector<Bytes> stored = {stored_record("Dentist", {5, 8, 2002, 14, 30}, 0xDB),
                                     stored_record("Lunch", {5, 8, 2002, 12, 0}, 0x0A)};
  Bytes file;
  for (const Bytes& bytes : stored) {
    const Bytes one = dos_encode(bytes);
    file.insert(file.end(), one.begin(), one.end());
  }
  write_bytes(file);
  listed_appointments listed;
  ASSERT_FALSE(list_by_date(std::nullopt, listed));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed.name(1), "Dentist");
  Bytes removed;
  ASSERT_FALSE(change_diary(listed.place(1), listed.shown(1), {}, listed.stamp, removed));
  EXPECT_EQ(removed, dos_encode(stored[0]));
  EXPECT_EQ(file_bytes(), dos_encode(stored[1]));
}

}  // namespace
}  // namespace orb::diary_test
