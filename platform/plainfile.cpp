/*
 * Holds one descriptor from open() until the destructor and reads it in blocks.
 */
#include "platform/plainfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orb {

PlainFileReader::~PlainFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Failure PlainFileReader::open(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the type check below then
  // turns it away.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return std::strerror(errno);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return std::strerror(errno);
  // A refused file's descriptor stays in fd_ until the destructor closes it.
  if (!S_ISREG(info.st_mode)) return "not a plain file";
  size_ = static_cast<std::uint64_t>(info.st_size);
  return std::nullopt;
}

void PlainFileReader::rewind() { ::lseek(fd_, 0, SEEK_SET); }

std::size_t PlainFileReader::read(char* into, std::size_t size, Failure& failure) {
  for (;;) {
    const ssize_t n = ::read(fd_, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    failure = std::strerror(errno);
    return 0;
  }
}

}  // namespace orb
