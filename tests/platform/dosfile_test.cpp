// The DOS line-end rule.
#include "platform/dosfile.h"

#include <gtest/gtest.h>

namespace orb {
namespace {

struct CodecCase {
  Bytes data;
  Bytes stored;
};

// Encoding puts 0D before each 0A, even after another 0D, so 0D 0A is stored as 0D 0D 0A and
// decodes back unchanged.
TEST(DosLineEnds, EncodeAndDecode) {
  const CodecCase cases[] = {
      {{0x0A}, {0x0D, 0x0A}},
      {{0x0D, 0x0A}, {0x0D, 0x0D, 0x0A}},
      {{0x0D, 0x1A, 0x41}, {0x0D, 0x1A, 0x41}},
      {{0x41, 0x0A, 0x0A}, {0x41, 0x0D, 0x0A, 0x0D, 0x0A}},
      {{0x0D}, {0x0D}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_encode(c.data), c.stored);
    EXPECT_EQ(dos_decode(c.stored), c.data);
  }
  // Kept out of the table because it holds one way only: 0A encodes to 0D 0A.
  EXPECT_EQ(dos_decode(Bytes{0x0A}), Bytes{0x0A}) << "a bare line feed is data";
}

}  // namespace
}  // namespace orb
