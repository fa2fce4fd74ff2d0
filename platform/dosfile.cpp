#include "platform/dosfile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/fileio.h"

namespace orb {

namespace {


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

std::uint8_t* dos_decode_chunk(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* end,
                               bool& pending_cr) {
  if (in == end) return out;
  if (pending_cr && *in != kLineFeed) *out++ = kCarriageReturn;
  pending_cr = end[-1] == kCarriageReturn;
  if (pending_cr) --end;
  auto keep = [&out](const std::uint8_t* from, const std::uint8_t* to) {
    if (out != from) std::memmove(out, from, static_cast<std::size_t>(to - from));
    out += to - from;
  };
  // Line feeds are rarer than carriage returns, and only a pair drops a byte.
  for (const std::uint8_t* search = in; search < end;) {
    const auto* lf = static_cast<const std::uint8_t*>(
        std::memchr(search, kLineFeed, static_cast<std::size_t>(end - search)));
    if (!lf) break;
    if (lf > in && lf[-1] == kCarriageReturn) {
      keep(in, lf - 1);
      in = lf;
    }
    search = lf + 1;
  }
  keep(in, end);
  return out;
}

Bytes dos_decode(std::span<const std::uint8_t> stored) {
  Bytes data(stored.begin(), stored.end());
  bool pending_cr = false;
  std::uint8_t* end = dos_decode_chunk(data.data(), data.data(), data.data() + data.size(), pending_cr);
  if (pending_cr) *end++ = kCarriageReturn;
  data.resize(static_cast<std::size_t>(end - data.data()));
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

namespace {

// Makes a rename in the folder of `path` durable. The file is in place
// whatever this gives, so a failure here is not the save's failure.
void sync_folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = fileio::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fileio::fsync(fd);
  fileio::close(fd);
}

}  // namespace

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
  sync_folder_of(path);
  return std::nullopt;
}

}  // namespace orb
