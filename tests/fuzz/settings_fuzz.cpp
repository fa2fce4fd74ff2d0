// The settings file as stored, from arbitrary bytes: the check never reads
// past the record, and whatever it accepts is stored again byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/settings.h"
#include "platform/dosfile.h"
#include "toolkit/button.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orb::Bytes decoded = orb::dos_decode({data, size});
  const auto record = orb::checked_record(decoded);
  if (!record) return 0;
  const auto stored = orb::encode_opts(*record);
  if (!std::equal(stored.begin(), stored.end(), decoded.begin())) std::abort();
  if (orb::name_checksum(orb::text_of(record->name)) != record->crc) std::abort();
  return 0;
}
