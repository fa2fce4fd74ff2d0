// The line-end codec on arbitrary stored bytes: decoding never fails, and
// whatever it yields is stored and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/dosfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stored(data, size);
  const orb::Bytes decoded = orb::dos_decode(stored);
  if (decoded.size() > size) std::abort();
  if (orb::dos_decode(orb::dos_encode(decoded)) != decoded) std::abort();
  if (orb::dos_decode(orb::dos_encode(stored)) != orb::Bytes(stored.begin(), stored.end()))
    std::abort();
  return 0;
}
