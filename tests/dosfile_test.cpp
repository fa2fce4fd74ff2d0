// The DOS line-end rule and the whole-file replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dosfile.h"

namespace orb {
namespace {

// Exercises the DOS line-end codec and the whole-file replacement built on it. One table drives
// the codec in both directions, while each file test works in its own folder made by the fixture.
// Results are read back raw where the stored bytes matter, otherwise through the decoding reader.
struct CodecCase {
  Bytes data;
  Bytes stored;
};

TEST(DosLineEnds, EncodeAndDecode) {
  const CodecCase cases[] = {
      {{0x0A}, {0x0D, 0x0A}},
      {{0x0D, 0x0A}, {0x0D, 0x0D, 0x0A}},
      {{0x0D, 0x1A, 0x41}, {0x0D, 0x1A, 0x41}},
      {{0x41, 0x0A, 0x0A}, {0x41, 0x0D, 0x0A, 0x0D, 0x0A}},
      {{0x0D}, {0x0D}},
      {{}, {}},
  };
  // Data 0D 0A is stored as 0D 0D 0A, and decoding drops only the 0D next to the 0A.
  for (const auto& c : cases) {
    EXPECT_EQ(dos_encode(c.data), c.stored);
    EXPECT_EQ(dos_decode(c.stored), c.data);
  }
  // Kept out of the table because it does not round-trip: encoding 0A gives 0D 0A.
  EXPECT_EQ(dos_decode(Bytes{0x0A}), Bytes{0x0A}) << "a bare line feed is data";
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp fills in the X characters in place.
    char pattern[] = "/tmp/orb-dosfile-XXXXXX";
    folder = mkdtemp(pattern);
  }
  void TearDown() override {
    // Restores the write permission a test may have removed; without it the entries inside could
    // not be deleted.
    chmod(folder.c_str(), 0755);
    std::filesystem::remove_all(folder);
  }
  std::string path(const char* name) const { return folder + "/" + name; }
  std::string folder;
};

TEST_F(TempFolder, ReplaceWritesEncodedBytesAndLeavesNoTemporary) {
  const Bytes data = {1, 0x0A, 2};
  // A FileError holds a message on failure, so false means success.
  EXPECT_FALSE(replace_dos_file(path("f"), data, path("f.tmp")));
  std::ifstream in(path("f"), std::ios::binary);
  const Bytes stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(stored, (Bytes{1, 0x0D, 0x0A, 2}));
  EXPECT_FALSE(std::filesystem::exists(path("f.tmp")));
  EXPECT_EQ(read_dos_file(path("f")), data);
  EXPECT_FALSE(read_dos_file(path("missing")));
}

TEST_F(TempFolder, ReplaceNeverWritesThroughALinkAtTheTemporaryName) {
  const Bytes victim = {7, 7, 7};
  ASSERT_FALSE(replace_dos_file(path("victim"), victim, path("v.tmp")));
  // Opening the temporary name for writing would follow this link and overwrite the victim.
  ASSERT_EQ(symlink(path("victim").c_str(), path("f.tmp").c_str()), 0);
  EXPECT_FALSE(replace_dos_file(path("f"), Bytes{1}, path("f.tmp")));
  EXPECT_EQ(read_dos_file(path("victim")), victim);
  EXPECT_EQ(read_dos_file(path("f")), Bytes{1});
}

TEST_F(TempFolder, ReadOnlyFolderReportsAndKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ASSERT_FALSE(replace_dos_file(path("f"), Bytes{1}, path("f.tmp")));
  chmod(folder.c_str(), 0555);
  const FileError error = replace_dos_file(path("f"), Bytes{2}, path("f.tmp"));
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Permission denied"), std::string::npos) << *error;
  EXPECT_EQ(read_dos_file(path("f")), Bytes{1});
}

}  // namespace
}  // namespace orb
