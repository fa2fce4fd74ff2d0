// A plain (regular) file of another program read in blocks from its start,
// as often as asked, such as a calendar to import: never waiting on a pipe
// or a device, and holding no more of it than the caller's block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure.h"

namespace orb {

class PlainFileReader {
 public:
  PlainFileReader() = default;
  PlainFileReader(const PlainFileReader&) = delete;
  PlainFileReader& operator=(const PlainFileReader&) = delete;
  ~PlainFileReader();

  // Opens `path` to read; the system's reason, or "not a plain file".
  Failure open(const std::string& path);
  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }
  // Back to the start.
  void rewind();
  // Reads up to `size` bytes into `into`: how many, 0 at the end; a failure
  // is set in `failure` (with 0 read).
  std::size_t read(char* into, std::size_t size, Failure& failure);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace orb
