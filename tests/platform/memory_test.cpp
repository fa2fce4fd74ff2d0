// Big blocks: of every size they hold what is written in them, the mapped
// ones start on a huge page, and a size the system cannot give is refused
// as new refuses it.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace orb {
namespace {

TEST(MemoryTest, BlocksOfEverySizeHoldWhatIsWritten) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000},
                                  (std::size_t{1} << 20) / 8, (std::size_t{3} << 20) / 8 + 1}) {
    SCOPED_TRACE(count);
    const BigArray<std::uint64_t> block = big_array<std::uint64_t>(count);
    for (std::size_t k = 0; k < count; ++k) block[k] = k * 7;
    for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(block[k], k * 7);
#if defined(__linux__)
    if (count * 8 >= (std::size_t{1} << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % (std::size_t{2} << 20), 0u);
    }
#endif
  }
  // A container that grows moves its contents from block to block.
  std::vector<std::uint32_t, BigAllocator<std::uint32_t>> grown;
  for (std::uint32_t k = 0; k < 600'000; ++k) grown.push_back(k);
  for (std::uint32_t k = 0; k < 600'000; k += 997) ASSERT_EQ(grown[k], k);
}

TEST(MemoryTest, ASizeTheSystemCannotGiveIsRefused) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  EXPECT_THROW((void)big_array<std::uint64_t>(most / 4), std::bad_alloc);
  EXPECT_THROW((void)big_array<std::uint8_t>(most - 1000), std::bad_alloc);
  EXPECT_THROW((void)big_array<std::uint8_t>(most / 2), std::bad_alloc);
}

}  // namespace
}  // namespace orb
