#include "platform/dosfile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/fileio.h"

namespace orb {

namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

std::string describe(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool write_all(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = fileio::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Copies runs between line feeds whole: most bytes of a record are no 0x0A.
Bytes dos_encode(std::span<const std::uint8_t> data) {
  Bytes stored;
  stored.reserve(data.size() + data.size() / 16);
  const std::uint8_t* at = data.data();
  const std::uint8_t* const end = at + data.size();
  while (at < end) {
    const auto* feed = static_cast<const std::uint8_t*>(
        std::memchr(at, kLineFeed, static_cast<std::size_t>(end - at)));
    const std::uint8_t* run_end = feed ? feed : end;
    stored.insert(stored.end(), at, run_end);
    if (!feed) break;
    stored.push_back(kCarriageReturn);
    stored.push_back(kLineFeed);
    at = feed + 1;
  }
  return stored;
}

Bytes dos_decode(std::span<const std::uint8_t> stored) {
  Bytes data;
  data.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const bool pair = stored[i] == kCarriageReturn && i + 1 < stored.size() &&
                      stored[i + 1] == kLineFeed;
    if (!pair) data.push_back(stored[i]);
  }
  return data;
}

std::optional<Bytes> read_dos_file(const std::string& path) {
  const int fd = fileio::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes stored;
  std::uint8_t chunk[1 << 16];
  ssize_t n;
  while ((n = fileio::read(fd, chunk, sizeof chunk)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    stored.insert(stored.end(), chunk, chunk + n);
  }
  fileio::close(fd);
  if (n < 0) return std::nullopt;
  return dos_decode(stored);
}

FileError replace_dos_file(const std::string& path, std::span<const std::uint8_t> data,
                           const std::string& temp_path) {
  // A stale temporary file (or a link standing under its name) is removed,
  // then the temporary is created afresh: O_EXCL never follows a link.
  if (fileio::unlink(temp_path.c_str()) != 0 && errno != ENOENT) return describe(temp_path, errno);
  const int fd = fileio::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return describe(temp_path, errno);
  const bool written = write_all(fd, dos_encode(data)) && fileio::fsync(fd) == 0;
  const int write_error = errno;
  if (fileio::close(fd) != 0 || !written) {
    fileio::unlink(temp_path.c_str());
    return describe(temp_path, written ? errno : write_error);
  }
  if (fileio::rename(temp_path.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    fileio::unlink(temp_path.c_str());
    return describe(path, rename_error);
  }
  return std::nullopt;
}

}  // namespace orb
