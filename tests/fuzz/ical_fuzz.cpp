// The iCalendar reader from arbitrary bytes: whatever the file, the import
// ends (no crash, no endless rule, no unbounded memory under the fuzzer's
// limits), and every record it would add is a real appointment inside the
// days asked for.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/diary.h"
#include "app/ical.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file for each process, so that parallel jobs in one folder never meet.
  static const std::string path = "fuzz-" + std::to_string(getpid()) + ".ics";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  orb::ImportOptions options;
  options.file = path;
  options.from = orb::diary_date{1, 1, 2026};
  options.until = orb::diary_date{31, 12, 2027};
  options.all_day = (size % 2) != 0;
  std::vector<orb::appo> records;
  const auto refused = orb::read_calendar(options, records);
  if (refused && refused->empty()) std::abort();  // a refusal always says why
  if (!refused && records.size() > 100000) std::abort();
  for (const orb::appo& record : records) {
    if (!orb::real_appointment(record) || record.yy < 2026 || record.yy > 2027) std::abort();
  }
  return 0;
}
