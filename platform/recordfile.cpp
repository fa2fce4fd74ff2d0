#include "platform/recordfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fileio.h"

namespace orb {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kChunk = 1 << 17;        // stays in the cache
constexpr std::size_t kWriteBuffer = 1 << 20;  // a replacement's writes
constexpr std::string_view kTempMarker = "-orbtmp-";
constexpr std::string_view kCopyMarker = "-orbcopy";
constexpr std::string_view kTempLetters = "XXXXXX";
constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

milliseconds lock_wait{5000};

// --------------------------------------------------------------- names ---

std::string full_path(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::array<char, PATH_MAX> folder{};
  if (getcwd(folder.data(), folder.size()) == nullptr) return path;
  return std::string(folder.data()) + "/" + path;
}

std::string folder_of(const std::string& full) {
  const std::size_t slash = full.rfind('/');
  return slash == 0 ? "/" : full.substr(0, slash);
}

std::string name_of(const std::string& full) { return full.substr(full.rfind('/') + 1); }

// Where the complete new contents of a file rewritten in place wait while
// they are copied into it (".ORB.DAT-orbcopy" beside "ORB.DAT"); `full` is
// the file's full path, links resolved.
std::string pending_copy_of(const std::string& full) {
  return folder_of(full) + "/." + name_of(full) + std::string(kCopyMarker);
}

// "path: what" in one line; the path's start gives way first.
std::string reason(const std::string& path, std::string_view what) {
  const std::string full = full_path(path);
  const std::string tail = ": " + std::string(what);
  if (full.size() + tail.size() <= kReasonWidth) return full + tail;
  constexpr std::string_view kCut = "...";
  const std::size_t room = kReasonWidth - std::min(kReasonWidth, tail.size() + kCut.size());
  std::string line = std::string(kCut) + full.substr(full.size() - std::min(room, full.size()));
  line += tail;
  line.resize(std::min(line.size(), kReasonWidth));
  return line;
}

Failure failure(const std::string& path, int error) { return reason(path, std::strerror(error)); }

Failure not_regular(const std::string& path, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return failure(path, EISDIR);
  return reason(path, "Not a regular file");
}

// --------------------------------------------------------- descriptors ---

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) fileio::close(fd_);
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes the entries of `folder` durable. The files are in place whatever
// this gives, so a failure here is not the operation's failure.
void sync_folder(const std::string& folder) {
  const Descriptor fd(fileio::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.open()) fileio::fsync(fd.get());
}

// ------------------------------------------------------------ reading ---

// scan_from() takes a file a chunk at a time from a source, which puts the
// unfinished record left from the chunk before first, then a spare byte for
// an undecided 0x0D, then the next chunk as read: the chunk decodes in place
// after the record.
//
// The chunks read into one buffer, one read at a time.
class ReadInPlace {
 public:
  ReadInPlace(int fd, std::size_t record_size)
      : fd_(fd),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(record_size + 1 + kChunk)) {}
  // Puts the `held` bytes at `tail` (an unfinished record, fewer than a
  // record's) first, reads the next chunk after them and the spare byte,
  // and returns where they start; `n` is the chunk's length, 0 at the end,
  // -1 with errno on a failure.
  std::uint8_t* next(const std::uint8_t* tail, std::size_t held, ssize_t& n) {
    if (held > 0) std::memmove(buffer_.get(), tail, held);
    do n = fileio::read(fd_, buffer_.get() + held + 1, kChunk);
    while (n < 0 && errno == EINTR);
    return buffer_.get();
  }

 private:
  int fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // left uninitialised: written before it is read
};

#if !defined(__EMSCRIPTEN__)
// The chunks of a big file read a few ahead on a thread of its own, each into
// a slot with room before it for an unfinished record, so that the system's
// copy of the file's bytes runs beside the caller's work on the chunks
// before them. Only the thread makes file calls until the end (a test's
// fault plan counts them on one thread); a planned stop that it meets is
// thrown again to the caller.
class ReadAhead {
 public:
  ReadAhead(int fd, std::size_t record_size)
      : fd_(fd), headroom_(record_size + 1), thread_([this] { read_all(); }) {}
  ~ReadAhead() {
    {
      const std::lock_guard hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // As ReadInPlace::next; the slot before is free again.
  std::uint8_t* next(const std::uint8_t* tail, std::size_t held, ssize_t& n) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return filled_ > taken_ || ended_; });
    // At the end the tail goes to the slot after the last one filled.
    std::uint8_t* const start = slots_[taken_ % kSlots].get() + headroom_ - 1 - held;
    if (held > 0) std::memcpy(start, tail, held);
    if (taken_ > freed_) ++freed_;  // the slot that held the tail
    changed_.notify_all();
    if (filled_ > taken_) {
      n = static_cast<ssize_t>(lengths_[taken_++ % kSlots]);
      return start;
    }
    if (stop_) std::rethrow_exception(stop_);
    const int error = error_;
    hold.unlock();
    errno = error;
    n = error == 0 ? 0 : -1;
    return start;
  }

 private:
  static constexpr std::size_t kSlots = 8;

  void read_all() {
    try {
      for (;;) {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return filled_ - freed_ < kSlots || stopping_; });
        if (stopping_) return;
        std::uint8_t* const into = slots_[filled_ % kSlots].get() + headroom_;
        hold.unlock();
        ssize_t n;
        do n = fileio::read(fd_, into, kChunk);
        while (n < 0 && errno == EINTR);
        const int error = errno;
        hold.lock();
        if (n <= 0) {
          error_ = n < 0 ? error : 0;
          break;
        }
        lengths_[filled_ % kSlots] = static_cast<std::size_t>(n);
        ++filled_;
        changed_.notify_all();
      }
    } catch (...) {
      const std::lock_guard hold(lock_);
      stop_ = std::current_exception();
    }
    const std::lock_guard hold(lock_);
    ended_ = true;
    changed_.notify_all();
  }

  using Slots = std::array<std::unique_ptr<std::uint8_t[]>, kSlots>;
  static Slots make_slots(std::size_t size) {
    Slots slots;
    for (auto& slot : slots) slot = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    return slots;
  }

  int fd_;
  std::size_t headroom_;
  Slots slots_ = make_slots(headroom_ + kChunk);
  std::array<std::size_t, kSlots> lengths_{};
  std::mutex lock_;
  std::condition_variable changed_;
  // Chunks so far: read, handed to the caller, given back by it.
  std::uint64_t filled_ = 0, taken_ = 0, freed_ = 0;
  bool ended_ = false, stopping_ = false;
  int error_ = 0;
  std::exception_ptr stop_;
  std::thread thread_;  // last: it starts once the rest is ready
};
#endif

// Reads the file from where `source` stands to its end and hands every whole
// decoded record to `sink`, which may stop the reading with a failure of its
// own.
template <class Source, class Sink>
Failure scan_from(Source& source, const std::string& path, std::size_t record_size, Sink&& sink,
                  ScanTotals& totals) {
  const std::uint8_t* tail = nullptr;
  std::size_t held = 0;
  bool pending_cr = false;
  // Hands on the whole records of [start, filled); the rest is the tail.
  auto hand_over = [&](std::uint8_t* start, std::uint8_t* filled) -> Failure {
    const auto have = static_cast<std::size_t>(filled - start);
    const std::size_t whole = have - have % record_size;
    totals.decoded += whole;
    held = have - whole;
    tail = start + whole;
    return whole > 0 ? sink(RecordBlock(start, whole)) : std::nullopt;
  };
  for (;;) {
    ssize_t n = 0;
    std::uint8_t* const start = source.next(tail, held, n);
    if (n < 0) return failure(path, errno);
    if (n == 0) {
      // A 0x0D that ends the file is data.
      if (pending_cr) start[held++] = kCarriageReturn;
      if (Failure stop = hand_over(start, start + held)) return stop;
      totals.decoded += held;
      return std::nullopt;
    }
    totals.stored += static_cast<std::uint64_t>(n);
    const std::uint8_t* in = start + held + 1;
    if (Failure stop = hand_over(start, dos_decode_chunk(start + held, in, in + n, pending_cr)))
      return stop;
  }
}

template <class Sink>
Failure scan(int fd, const std::string& path, std::size_t record_size, Sink&& sink,
             ScanTotals& totals) {
  ReadInPlace source(fd, record_size);
  return scan_from(source, path, record_size, sink, totals);
}

// ------------------------------------------------------------ locking ---
//
// The lock is an open-file-description lock on the data file itself: it
// leaves no file of its own in the user's folder, conflicts between any two
// openings (two programs, or two in one process), goes when a killed
// program's descriptors close, and reaches a network file system's lock
// manager. A replacement renames a new file over the name, so a writer that
// got the lock checks that the name still leads to the file it locked.

Failure wait_for_lock(int fd, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + lock_wait;
  milliseconds pause{1};
  for (;;) {
    if (fileio::lock(fd) == 0) return std::nullopt;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return failure(path, errno);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return reason(path, "Locked by another program; try again later");
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, milliseconds{50});
  }
}

// The file a write works on, opened for writing and locked.
struct Target {
  Descriptor file;
  struct stat info {};
  std::string path;      // where it is: its full path, links resolved
  bool created = false;  // the name was missing when first opened
};

std::string resolved(const std::string& path) {
  std::array<char, PATH_MAX> real{};
  return ::realpath(path.c_str(), real.data()) ? std::string(real.data()) : full_path(path);
}

Failure finish_pending_copy(Target& target);

// Opens `path` (created if missing and `create` says so; with `flags` as
// well) and takes its lock. A writer that replaced the file meanwhile has
// renamed another over the name, or removed it; then the name is opened
// again, so that the lock held is always that of the file the name leads
// to. A rewrite in place that a killed program left unfinished is finished
// first. Nothing open, and no failure, when the file is missing and not to
// be created.
Failure lock_target(const std::string& path, bool create, Target& target, int flags = 0) {
  for (;;) {
    // The error is taken before the old descriptor closes, which may set it.
    int fd = fileio::open(path.c_str(), O_RDWR | flags | kOpenFlags);
    int open_error = errno;
    if (fd < 0 && open_error == ENOENT && create) {
      fd = fileio::open(path.c_str(), O_RDWR | O_CREAT | flags | kOpenFlags, 0666);
      open_error = errno;
      target.created = true;
    }
    target.file = Descriptor(fd);
    if (!target.file.open())
      return open_error == ENOENT && !create ? std::nullopt : failure(path, open_error);
    if (fileio::fstat(target.file.get(), &target.info) != 0) return failure(path, errno);
    if (!S_ISREG(target.info.st_mode)) return not_regular(path, target.info);
    if (Failure error = wait_for_lock(target.file.get(), path)) return error;
    struct stat named {};
    const int named_error = fileio::stat(path.c_str(), &named) == 0 ? 0 : errno;
    if (named_error != 0 && named_error != ENOENT) return failure(path, named_error);
    if (named_error == ENOENT || !same_file(named, target.info)) continue;
    // The size as it stands now that no other writer may change it.
    if (fileio::fstat(target.file.get(), &target.info) != 0) return failure(path, errno);
    target.path = resolved(path);
    // The mode's word counts even for a user whom the system lets write.
    if ((target.info.st_mode & 0222) == 0) return failure(target.path, EACCES);
    return finish_pending_copy(target);
  }
}

// The name that holds what `path` holds: that of the complete copy while a
// rewrite in place that was cut short is unfinished (this program finishes
// it first where it may).
std::string name_to_read(const std::string& path) {
  const std::string copy = pending_copy_of(resolved(path));
  struct stat info {};
  if (fileio::stat(copy.c_str(), &info) != 0) return path;
  Target target;
  // Finishes the rewrite where it may; where the lock or the finishing
  // fails, the copy stays, and it is what is read.
  (void)lock_target(path, false, target);
  return fileio::stat(copy.c_str(), &info) == 0 ? copy : path;
}

// Opens `path` to read it, never waiting: a pipe or a device is not read.
// Nothing open, and no failure, when there is no such file; `size` is the
// file's.
Failure open_to_read(const std::string& path, Descriptor& file, off_t& size) {
  file = Descriptor(fileio::open(name_to_read(path).c_str(), O_RDONLY | kOpenFlags));
  if (!file.open()) return errno == ENOENT ? std::nullopt : failure(path, errno);
  struct stat info {};
  if (fileio::fstat(file.get(), &info) != 0) return failure(path, errno);
  if (!S_ISREG(info.st_mode)) return not_regular(path, info);
  size = info.st_size;
  return std::nullopt;
}

// A write that fails leaves no file where there was none: the empty file
// it made to hold the lock goes again. (Emptiness tells it from a file
// another program made meanwhile and wrote to.)
void remove_if_made(const Target& target) {
  if (target.created && target.info.st_size == 0) fileio::unlink(target.path.c_str());
}

// ------------------------------------------------------------- writing ---

// Writes all `size` bytes, at `offset` where one is given, else where the
// descriptor stands (it may be a pipe).
Failure write_all(int fd, const std::string& path, const std::uint8_t* data, std::size_t size,
                  off_t offset = -1) {
  while (size > 0) {
    const ssize_t n =
        offset < 0 ? fileio::write(fd, data, size) : fileio::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(path, errno);
    if (n == 0) return failure(path, ENOSPC);
    data += n;
    size -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return std::nullopt;
}

// Encoded bytes gathered into large writes.
class StoredWriter {
 public:
  StoredWriter(int fd, const std::string& path)
      : fd_(fd),
        path_(path),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBuffer)) {}

  Failure add(std::span<const std::uint8_t> decoded) {
    while (!decoded.empty()) {
      const std::size_t part = std::min(decoded.size(), kWriteBuffer / 2);
      if (used_ + 2 * part > kWriteBuffer)
        if (Failure error = flush()) return error;
      used_ = static_cast<std::size_t>(dos_encode_to(buffer_.get() + used_, decoded.first(part)) -
                                       buffer_.get());
      decoded = decoded.subspan(part);
    }
    return std::nullopt;
  }

  Failure flush() {
    Failure error = write_all(fd_, path_, buffer_.get(), used_);
    used_ = 0;
    return error;
  }

 private:
  int fd_;
  const std::string& path_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
};

// Leftovers of a replacement that a killed program never finished. Only a
// writer holding the file's lock makes them, so under the lock every one
// found is stale.
bool is_leftover(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix) || entry.size() != prefix.size() + kTempLetters.size())
    return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void remove_leftovers(const std::string& folder, const std::string& prefix) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return;
  while (const dirent* entry = readdir(listing.get())) {
    if (is_leftover(entry->d_name, prefix)) fileio::unlink((folder + "/" + entry->d_name).c_str());
  }
}

// ---------------------------------------------------------- attributes ---

// An attribute list or value, whose size another program may change between
// asking for it and reading it: 0, or the errno.
template <class Get>
int read_sized(Get&& get, std::vector<char>& out) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return errno;
    out.resize(static_cast<std::size_t>(size));
    const ssize_t n = get(out.data(), out.size());
    if (n >= 0) {
      out.resize(static_cast<std::size_t>(n));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

int attribute_names(int fd, std::vector<char>& names) {
  const int error = read_sized(
      [fd](char* list, std::size_t size) { return fileio::flistxattr(fd, list, size); }, names);
  if (error == ENOTSUP) names.clear();  // a file system without them has none to keep
  return error == ENOTSUP ? 0 : error;
}

int attribute_value(int fd, const char* name, std::vector<char>& value) {
  return read_sized(
      [fd, name](char* into, std::size_t size) { return fileio::fgetxattr(fd, name, into, size); },
      value);
}

// Gives the file `to` every extended attribute of `from`, its POSIX ACL
// (system.posix_acl_access) among them: 0, or the errno of the first that
// could not be copied. One that `to` holds already with the same value (a
// label the system gives every new file) needs no copying.
int copy_attributes(int from, int to) {
  std::vector<char> names;
  if (const int error = attribute_names(from, names)) return error;
  std::vector<char> value, present;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (const int error = attribute_value(from, name, value)) {
      if (error == ENODATA) continue;  // removed meanwhile
      return error;
    }
    if (fileio::fsetxattr(to, name, value.data(), value.size()) == 0) continue;
    const int error = errno;
    if (attribute_value(to, name, present) != 0 || present != value) return error;
  }
  return 0;
}

bool has_attributes(int fd) {
  std::vector<char> names;
  return attribute_names(fd, names) == 0 && !names.empty();
}

// ------------------------------------------------------------ replacing ---

// The new file takes the old one's owner (where the system lets it), mode
// and extended attributes, is made durable and locked before it takes the
// name, so that a writer who opens it under the name waits until the folder
// is synced. Attributes that cannot be kept keep the old file in place.
Failure settle_new_file(int fd, const Target& target) {
  struct stat fresh {};
  if (fileio::fstat(fd, &fresh) != 0) return failure(target.path, errno);
  if (fresh.st_uid != target.info.st_uid || fresh.st_gid != target.info.st_gid)
    fileio::fchown(fd, target.info.st_uid, target.info.st_gid);
  if (fileio::fchmod(fd, target.info.st_mode & 07777) != 0) return failure(target.path, errno);
  if (const int error = copy_attributes(target.file.get(), fd))
    return reason(target.path, std::string("Cannot keep its attributes: ") + std::strerror(error));
  if (fileio::fsync(fd) != 0) return failure(target.path, errno);
  if (fileio::lock(fd) != 0) return failure(target.path, errno);
  return std::nullopt;
}

// Copies the whole of `from` over the start of the file `to` (`path`), cuts
// what is left of its old contents and makes it durable.
Failure copy_into(int from, int to, const std::string& path) {
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBuffer);
  off_t at = 0;
  for (;;) {
    const ssize_t n = fileio::pread(from, buffer.get(), kWriteBuffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(path, errno);
    if (n == 0) break;
    if (Failure error = write_all(to, path, buffer.get(), static_cast<std::size_t>(n), at))
      return error;
    at += n;
  }
  if (fileio::ftruncate(to, at) != 0 || fileio::fsync(to) != 0) return failure(path, errno);
  return std::nullopt;
}

// A file with other names is rewritten in place, so that every name keeps
// leading to it. Its new contents are complete and durable under the name
// `copy` before the first byte of the file changes; until the copy is gone
// again, readers take the contents from it and the next writer finishes
// the rewrite, so that a kill at any moment loses neither the old contents
// nor the new.
Failure rewrite_in_place(int file, int from, const std::string& path, const std::string& copy) {
  if (Failure error = copy_into(from, file, path)) return error;
  if (fileio::unlink(copy.c_str()) != 0) return failure(path, errno);
  sync_folder(folder_of(path));
  return std::nullopt;
}

// Under the lock: the rewrite in place that a killed program left.
Failure finish_pending_copy(Target& target) {
  const std::string copy = pending_copy_of(target.path);
  const Descriptor from(fileio::open(copy.c_str(), O_RDONLY | kOpenFlags));
  if (!from.open()) return errno == ENOENT ? std::nullopt : failure(target.path, errno);
  // Writes at offsets need a descriptor that does not append.
  const Descriptor file(fileio::open(target.path.c_str(), O_RDWR | kOpenFlags));
  if (!file.open()) return failure(target.path, errno);
  if (Failure error = rewrite_in_place(file.get(), from.get(), target.path, copy)) return error;
  if (fileio::fstat(target.file.get(), &target.info) != 0) return failure(target.path, errno);
  return std::nullopt;
}

// Writes the new contents into the fresh file `fd`.
using Producer = std::function<Failure(int fd, const Target& target)>;

// Replaces the locked file by a fresh one in the same folder, made by
// `produce`, through one rename; on any failure the old file stays and the
// fresh one goes. A file with more than one name is rewritten in place from
// the fresh one instead.
Failure replace_locked(const Target& target, const Producer& produce) {
  const std::string folder = folder_of(target.path);
  const std::string prefix = "." + name_of(target.path) + std::string(kTempMarker);
  remove_leftovers(folder, prefix);
  std::string temp = folder + "/" + prefix + std::string(kTempLetters);
  const Descriptor fresh(fileio::mkstemp(temp.data()));
  if (!fresh.open()) return failure(folder, errno);
  const bool in_place = target.info.st_nlink > 1;
  const std::string name = in_place ? pending_copy_of(target.path) : target.path;
  Failure error = produce(fresh.get(), target);
  if (!error && in_place && fileio::fsync(fresh.get()) != 0) error = failure(target.path, errno);
  if (!error && !in_place) error = settle_new_file(fresh.get(), target);
  if (!error && fileio::rename(temp.c_str(), name.c_str()) != 0)
    error = failure(target.path, errno);
  if (error) {
    fileio::unlink(temp.c_str());
    return error;
  }
  sync_folder(folder);
  // Once the copy holds its name the new contents stand: readers take them
  // from it, and a rewrite that fails now is finished by the next writer:
  // no failure of the replacement.
  if (in_place) (void)rewrite_in_place(target.file.get(), fresh.get(), target.path, name);
  return std::nullopt;
}

Failure replace_with(const std::string& path, const Producer& produce) {
  Target target;
  if (Failure error = lock_target(path, true, target)) return error;
  Failure error = replace_locked(target, produce);
  if (error) remove_if_made(target);
  return error;
}

// --------------------------------------------------------- appending ---

// How this program left a file after its last append, under the lock: the
// end it wrote up to, the inode and the change time the file had just after
// the write. While the file stands so (that inode, its size that end, that
// change time), no other program has written to it, with the lock or
// without, so its end is its size. Any other write changes the time.
struct KnownEnd {
  dev_t device = 0;
  ino_t inode = 0;
  off_t end = -1;
  timespec changed{};
};

KnownEnd known_end;

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool known_as_whole(const struct stat& info) {
  return known_end.device == info.st_dev && known_end.inode == info.st_ino &&
         known_end.end == info.st_size && same_time(known_end.changed, info.st_ctim);
}

// Where the last whole record ends in the stored bytes: the decoded bytes
// past it are walked back from the end, a pair 0x0D 0x0A counting as one.
// `torn` tells whether bytes stand after it.
Failure whole_records_end(const Target& target, std::size_t record_size, std::uint64_t& end,
                          bool& torn) {
  end = static_cast<std::uint64_t>(target.info.st_size);
  torn = false;
  if (known_as_whole(target.info)) return std::nullopt;
  ScanTotals totals;
  const auto skip = [](RecordBlock) -> Failure { return std::nullopt; };
  if (fileio::lseek(target.file.get(), 0, SEEK_SET) != 0) return failure(target.path, errno);
  if (Failure error = scan(target.file.get(), target.path, record_size, skip, totals)) return error;
  end = totals.stored;
  const std::size_t torn_bytes = totals.decoded % record_size;
  torn = torn_bytes != 0 || totals.stored != static_cast<std::uint64_t>(target.info.st_size);
  if (torn_bytes == 0) return std::nullopt;
  const std::size_t span = std::min<std::uint64_t>(2 * record_size, totals.stored);
  std::vector<std::uint8_t> tail(span);
  const ssize_t n =
      fileio::pread(target.file.get(), tail.data(), span, static_cast<off_t>(totals.stored - span));
  if (n != static_cast<ssize_t>(span)) return failure(target.path, n < 0 ? errno : EIO);
  std::size_t at = span;
  for (std::size_t k = 0; k < torn_bytes && at > 0; ++k) {
    const bool pair = at >= 2 && tail[at - 1] == kLineFeed && tail[at - 2] == kCarriageReturn;
    at -= pair ? 2 : 1;
  }
  end = totals.stored - (span - at);
  return std::nullopt;
}

// Cuts what a failed append put after `end`, and makes that durable.
void take_back(int fd, std::uint64_t end) {
  if (fileio::ftruncate(fd, static_cast<off_t>(end)) == 0) fileio::fsync(fd);
}

// Writes `stored` in one call at the end the file has at that moment (the
// descriptor appends), and finds where it landed from where the write left
// the descriptor's offset: exactly, whatever another program did before.
Failure append_stored(const Target& target, const Bytes& stored, std::uint64_t& landed) {
  const int fd = target.file.get();
  const ssize_t n = fileio::write(fd, stored.data(), stored.size());
  if (n < 0) return failure(target.path, errno);
  if (static_cast<std::size_t>(n) != stored.size()) return failure(target.path, ENOSPC);
  const off_t after = fileio::lseek(fd, 0, SEEK_CUR);
  if (after < 0) return failure(target.path, errno);
  landed = static_cast<std::uint64_t>(after - n);
  return std::nullopt;
}

// The file's end is found again so many times when another program that
// does not take the lock keeps changing it before the records land.
constexpr int kAppendTries = 3;

// Appends `stored` at the end of the last whole record, under the lock, and
// makes it durable. The records go at the end of the file as it is when
// they are written; if that is not the end found (another program, one that
// does not take the lock, appended or cut meanwhile), they are taken out
// again and the end is found anew, so that they never stand where a torn
// record or a hole would misalign them.
Failure append_locked(Target& target, std::size_t record_size, const Bytes& stored) {
  const int fd = target.file.get();
  for (int tries = 1;; ++tries) {
    std::uint64_t end = 0;
    bool torn = false;
    if (Failure error = whole_records_end(target, record_size, end, torn)) return error;
    if (torn && fileio::ftruncate(fd, static_cast<off_t>(end)) != 0)
      return failure(target.path, errno);
    std::uint64_t landed = 0;
    if (Failure error = append_stored(target, stored, landed)) {
      take_back(fd, end);
      return error;
    }
    if (landed == end) {
      // The stamp the file has with these records as its last; another
      // program's write after them gives another change time.
      struct stat left {};
      const bool alone = fileio::fstat(fd, &left) == 0 &&
                         static_cast<std::uint64_t>(left.st_size) == end + stored.size();
      if (fileio::fsync(fd) != 0) {
        const int error = errno;
        take_back(fd, end);
        return failure(target.path, error);
      }
      known_end =
          alone ? KnownEnd{left.st_dev, left.st_ino, left.st_size, left.st_ctim} : KnownEnd{};
      return std::nullopt;
    }
    known_end = {};
    if (fileio::ftruncate(fd, static_cast<off_t>(landed)) != 0) return failure(target.path, errno);
    if (tries == kAppendTries) return reason(target.path, "Changed by another program; try again");
    if (fileio::fstat(fd, &target.info) != 0) return failure(target.path, errno);
  }
}

}  // namespace

// ----------------------------------------------------------- the calls ---

namespace {

Failure read_all_records(const std::string& path, std::size_t record_size, const BlockSink& sink,
                         ScanTotals* totals, [[maybe_unused]] bool ahead) {
  Descriptor file;
  ScanTotals counted;
  off_t size = 0;
  if (Failure error = open_to_read(path, file, size)) return error;
  Failure error;
  if (file.open()) {
    const auto hand = [&sink](RecordBlock block) -> Failure {
      sink(block);
      return std::nullopt;
    };
#if !defined(__EMSCRIPTEN__)
    // A file of this size or more is worth a thread that reads it ahead;
    // where the system has no thread to give, it is read in place.
    constexpr off_t kReadAheadFrom = off_t{4} << 20;
    std::optional<ReadAhead> read_ahead;
    if (ahead && size >= kReadAheadFrom) {
      try {
        read_ahead.emplace(file.get(), record_size);
      } catch (const std::system_error&) {
      }
    }
    if (read_ahead) {
      error = scan_from(*read_ahead, path, record_size, hand, counted);
    } else
#endif
    {
      error = scan(file.get(), path, record_size, hand, counted);
    }
  }
  if (totals) *totals = counted;
  return error;
}

}  // namespace

Failure read_records(const std::string& path, std::size_t record_size, const BlockSink& sink,
                     ScanTotals* totals) {
  return read_all_records(path, record_size, sink, totals, false);
}

Failure read_records_ahead(const std::string& path, std::size_t record_size, const BlockSink& sink,
                           ScanTotals* totals) {
  return read_all_records(path, record_size, sink, totals, true);
}

std::optional<Bytes> read_head(const std::string& path, std::size_t max_stored) {
  const Descriptor file(fileio::open(name_to_read(path).c_str(), O_RDONLY | kOpenFlags));
  if (!file.open()) return std::nullopt;
  struct stat info {};
  if (fileio::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Bytes{};
  // One byte more than may stand there tells a longer file.
  Bytes stored(max_stored + 1);
  std::size_t have = 0;
  while (have < stored.size()) {
    const ssize_t n = fileio::read(file.get(), stored.data() + have, stored.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Bytes{};
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > max_stored) return Bytes{};
  stored.resize(have);
  return dos_decode(stored);
}

Failure append_records(const std::string& path, std::size_t record_size,
                       std::span<const std::uint8_t> records) {
  Target target;
  if (Failure error = lock_target(path, true, target, O_APPEND)) return error;
  Failure error = append_locked(target, record_size, dos_encode(records));
  // The records are stored once fsync returns: a failing close cannot undo
  // that, and reporting it would have the user add them twice.
  if (!error && target.created) sync_folder(folder_of(target.path));
  if (error) remove_if_made(target);
  return error;
}

namespace {

// Writes the records of the locked file that `keep` keeps to `out`, then
// `add`.
Failure copy_kept(const Target& target, std::size_t record_size, const RecordTest& keep,
                  std::span<const std::uint8_t> add, StoredWriter& out) {
  // Runs of kept records go out whole.
  const auto keep_from = [&](RecordBlock block) -> Failure {
    std::size_t run = 0;
    for (std::size_t at = 0; at < block.size(); at += record_size) {
      if (keep(block.subspan(at, record_size))) continue;
      if (Failure error = out.add(block.subspan(run, at - run))) return error;
      run = at + record_size;
    }
    return out.add(block.subspan(run));
  };
  ScanTotals totals;
  if (Failure error = scan(target.file.get(), target.path, record_size, keep_from, totals))
    return error;
  if (Failure error = out.add(add)) return error;
  return out.flush();
}

}  // namespace

Failure filter_records(const std::string& path, std::size_t record_size, const RecordTest& keep) {
  return replace_with(path, [&](int fd, const Target& target) -> Failure {
    StoredWriter out(fd, target.path);
    return copy_kept(target, record_size, keep, {}, out);
  });
}

Failure replace_file(const std::string& path, std::span<const std::uint8_t> contents) {
  return replace_with(path, [&](int fd, const Target& target) {
    const Bytes stored = dos_encode(contents);
    return write_all(fd, target.path, stored.data(), stored.size());
  });
}

Failure write_raw(int fd, const std::string& name, const RawProducer& produce) {
  Failure error;
  const Failure own = produce([&](std::string_view bytes) {
    if (!error)
      error =
          write_all(fd, name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  });
  return own ? own : error;
}

Failure replace_file_raw(const std::string& path, const RawProducer& produce) {
  return replace_with(
      path, [&](int fd, const Target& target) { return write_raw(fd, target.path, produce); });
}

Failure remove_file(const std::string& path) {
  Target target;
  if (Failure error = lock_target(path, false, target)) return error;
  if (!target.file.open()) return std::nullopt;
  const int fd = target.file.get();
  if (target.info.st_nlink > 1 || has_attributes(fd)) {
    if (fileio::ftruncate(fd, 0) != 0 || fileio::fsync(fd) != 0) return failure(target.path, errno);
    return std::nullopt;
  }
  if (fileio::unlink(target.path.c_str()) != 0) return failure(target.path, errno);
  sync_folder(folder_of(target.path));
  return std::nullopt;
}

namespace {

FileStamp stamp_of(const struct stat& info) {
  const auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

Failure changed_since_read(const std::string& path) {
  return reason(path, "Changed by another program since it was read");
}

}  // namespace

Failure splice_records(const std::string& path, std::size_t record_size, std::uint64_t index,
                       std::size_t take, const RecordTest& same, std::span<const std::uint8_t> put,
                       const FileStamp& read, Bytes& taken) {
  taken.clear();
  Target target;
  if (Failure error = lock_target(path, false, target)) return error;
  if (!target.file.open() || stamp_of(target.info) != read) return changed_since_read(path);
  return replace_locked(target, [&](int fd, const Target& locked) -> Failure {
    StoredWriter out(fd, locked.path);
    std::uint64_t next = 0;  // the index of the block's first record
    bool spliced = false;
    const auto put_in = [&]() -> Failure {
      spliced = true;
      return out.add(put);
    };
    const auto copy = [&](RecordBlock block) -> Failure {
      for (std::size_t at = 0; at < block.size(); at += record_size, ++next) {
        const RecordBlock record = block.subspan(at, record_size);
        if (next == index && !spliced)
          if (Failure failed = put_in()) return failed;
        if (next >= index && next < index + take) {
          if (!same(record)) return changed_since_read(locked.path);
          taken.insert(taken.end(), record.begin(), record.end());
        } else if (Failure failed = out.add(record)) {
          return failed;
        }
      }
      return std::nullopt;
    };
    ScanTotals totals;
    if (Failure failed = scan(locked.file.get(), locked.path, record_size, copy, totals))
      return failed;
    if (next == index && !spliced && take == 0)
      if (Failure failed = put_in()) return failed;
    if (!spliced || next < index + take) return changed_since_read(locked.path);
    return out.flush();
  });
}

Failure rewrite_records(const std::string& path, std::size_t record_size, const RecordTest& keep,
                        std::span<const std::uint8_t> add, const FileStamp& read) {
  Target target;
  if (Failure error = lock_target(path, true, target)) return error;
  // A file this call made stands for the missing one that was read.
  const FileStamp found = target.created ? FileStamp{} : stamp_of(target.info);
  Failure error = found != read ? changed_since_read(path)
                                : replace_locked(target, [&](int fd, const Target& locked) {
                                    StoredWriter out(fd, locked.path);
                                    return copy_kept(locked, record_size, keep, add, out);
                                  });
  if (error) remove_if_made(target);
  return error;
}

FileStamp file_stamp(const std::string& path) {
  struct stat info {};
  if (fileio::stat(path.c_str(), &info) != 0) return {};
  return stamp_of(info);
}

void set_lock_wait(std::chrono::milliseconds wait) { lock_wait = wait; }

}  // namespace orb
