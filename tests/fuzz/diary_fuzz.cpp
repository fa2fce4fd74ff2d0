// The diary file from arbitrary stored bytes: the record iteration yields
// exactly the whole records of the decoded bytes, every record, however odd
// its numbers, decodes and formats as a list row within its line, and the
// listing shows each record once, by date and time, naming its place.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/diary.h"
#include "platform/dosfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One folder for each process, so that parallel jobs in one folder never
  // meet; the diary is its ORB.DAT.
  static const std::string path = [] {
    const std::string folder = "fuzz-" + std::to_string(getpid());
    if ((mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) || chdir(folder.c_str()) != 0)
      std::abort();
    return std::string(orb::kDiaryPath);
  }();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  const orb::Bytes decoded = orb::dos_decode({data, size});
  std::size_t at = 0;
  const orb::Failure error = orb::for_each_record(path, [&](orb::RecordBytes record) {
    if (at + orb::kAppoBytes > decoded.size()) std::abort();
    if (std::memcmp(record.data(), decoded.data() + at, orb::kAppoBytes) != 0) std::abort();
    at += orb::kAppoBytes;
    const orb::appo appointment = orb::decode_appo(record);
    const orb::ListLine row = orb::list_row(static_cast<int>(at / orb::kAppoBytes), appointment);
    if (std::memchr(row.data(), 0, row.size()) == nullptr) std::abort();
  });
  if (error || at != decoded.size() / orb::kAppoBytes * orb::kAppoBytes) std::abort();

  orb::listed_appointments listed;
  if (orb::list_by_date(std::nullopt, listed) || listed.size() != at / orb::kAppoBytes)
    std::abort();
  const auto order = [](const orb::appo& r) { return std::array{r.yy, r.mm, r.dd, r.h, r.m}; };
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const std::uint64_t place = listed.place(k);
    if (place >= listed.size()) std::abort();
    const orb::appo stored = orb::decode_appo(
        orb::RecordBytes(decoded.data() + place * orb::kAppoBytes, orb::kAppoBytes));
    const orb::appo shown = listed.shown(k);
    if (orb::text_of(shown.name) != orb::text_of(stored.name) || order(shown) != order(stored))
      std::abort();
    if (k > 0 && (order(listed.shown(k - 1)) > order(shown) ||
                  (order(listed.shown(k - 1)) == order(shown) && listed.place(k - 1) >= place)))
      std::abort();
  }
  return 0;
}
