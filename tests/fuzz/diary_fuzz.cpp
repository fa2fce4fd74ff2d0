// The diary file from arbitrary stored bytes: the record iteration yields
// exactly the whole records of the decoded bytes, and every record, however
// odd its numbers, decodes and formats as a list row within its line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/diary.h"
#include "platform/dosfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file for each process, so that parallel jobs in one folder never meet.
  static const std::string path = "fuzz-" + std::to_string(getpid()) + ".dat";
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
  return 0;
}
