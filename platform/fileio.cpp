#include "platform/fileio.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#if !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace orb::fileio {

namespace {

// A plan in force: counts calls and bytes, fails or stops where planned, and
// keeps the descriptors opened meanwhile, which a stop closes as the system
// closes those of a killed process.
class Faults {
 public:
  explicit Faults(const FaultPlan& plan) : plan_(plan) {}

  // Before a call: 0 to make it, else the errno to fail it with. A stop
  // planned at a close (which may run in a destructor, where nothing may be
  // thrown) comes at the next other call instead: closing changes no file.
  int enter(bool closing = false) {
    if (stopped_) {
      ++report_.calls_after_stop;
      return EIO;
    }
    if (stop_pending_ && !closing) stop();
    ++report_.calls;
    if (plan_.trigger != FaultPlan::Trigger::kCall) return 0;
    if (plan_.action == FaultPlan::Action::kMeanwhile) return let_another_act();
    if (report_.calls != plan_.n) return 0;
    report_.reached = true;
    if (plan_.action == FaultPlan::Action::kFail) return plan_.error;
    if (closing) {
      stop_pending_ = true;
      return 0;
    }
    return stop();
  }

  template <class WriteFn>
  ssize_t write(std::size_t size, WriteFn&& write_part) {
    if (const int error = enter()) return failed(error);
    const std::size_t room = byte_room(size);
    if (room < size) {
      report_.reached = true;
      if (room == 0) return plan_.action == FaultPlan::Action::kStop ? stop() : failed(plan_.error);
    }
    const ssize_t n = write_part(room);
    if (n > 0) report_.bytes_written += static_cast<std::uint64_t>(n);
    if (room < size && plan_.action == FaultPlan::Action::kStop) stop();
    return n;
  }

  void opened(int fd) {
    if (fd >= 0) open_.push_back(fd);
  }

  int close(int fd) {
    if (stopped_ && std::erase(closed_by_stop_, fd) > 0) return 0;
    const int error = enter(true);
    std::erase(open_, fd);
    const int result = ::close(fd);
    return error != 0 ? failed(error) : result;
  }

  FaultReport report() const { return report_; }

 private:
  int let_another_act() {
    if (report_.calls >= plan_.n && report_.calls - plan_.n < plan_.times) {
      report_.reached = true;
      plan_.meanwhile();
    }
    return 0;
  }

  static int failed(int error) {
    errno = error;
    return -1;
  }

  // Of a write of `size` bytes, how many the plan lets through.
  std::size_t byte_room(std::size_t size) const {
    if (plan_.trigger != FaultPlan::Trigger::kBytes) return size;
    const std::uint64_t left = plan_.n - std::min(plan_.n, report_.bytes_written);
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
  }

  [[noreturn]] int stop() {
    stopped_ = true;
    report_.reached = true;
    for (const int fd : open_) ::close(fd);
    closed_by_stop_ = std::move(open_);
    open_.clear();
    throw SimulatedCrash();
  }

  FaultPlan plan_;
  FaultReport report_;
  bool stopped_ = false;
  bool stop_pending_ = false;
  std::vector<int> open_, closed_by_stop_;
};

std::optional<Faults> faults;

// Makes `call` (which returns -1 and sets errno on failure) unless the plan
// fails it.
template <class Call>
auto guarded(Call&& call) -> decltype(call()) {
  if (faults) [[unlikely]] {
    if (const int error = faults->enter()) {
      errno = error;
      return -1;
    }
  }
  return call();
}

}  // namespace

FaultPlan FaultPlan::fail_at_call(std::uint64_t n, int error) {
  return {Trigger::kCall, n, Action::kFail, error, {}, 1};
}

FaultPlan FaultPlan::stop_at_call(std::uint64_t n) {
  return {Trigger::kCall, n, Action::kStop, EIO, {}, 1};
}

FaultPlan FaultPlan::fail_after_bytes(std::uint64_t n, int error) {
  return {Trigger::kBytes, n, Action::kFail, error, {}, 1};
}

FaultPlan FaultPlan::stop_after_bytes(std::uint64_t n) {
  return {Trigger::kBytes, n, Action::kStop, EIO, {}, 1};
}

FaultPlan FaultPlan::meanwhile_at_call(std::uint64_t n, std::function<void()> meanwhile,
                                       std::uint64_t times) {
  return {Trigger::kCall, n, Action::kMeanwhile, 0, std::move(meanwhile), times};
}

int open(const char* path, int flags, mode_t mode) {
  if (!faults) [[likely]]
    return ::open(path, flags, mode);
  const int fd = guarded([&] { return ::open(path, flags, mode); });
  faults->opened(fd);
  return fd;
}

int mkstemp(char* pattern) {
  if (!faults) [[likely]]
    return ::mkostemp(pattern, O_CLOEXEC);
  const int fd = guarded([&] { return ::mkostemp(pattern, O_CLOEXEC); });
  faults->opened(fd);
  return fd;
}

ssize_t read(int fd, void* buffer, std::size_t size) {
  return guarded([&] { return ::read(fd, buffer, size); });
}

ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return guarded([&] { return ::pread(fd, buffer, size, offset); });
}

ssize_t write(int fd, const void* data, std::size_t size) {
  if (!faults) [[likely]]
    return ::write(fd, data, size);
  return faults->write(size, [&](std::size_t part) { return ::write(fd, data, part); });
}

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  if (!faults) [[likely]]
    return ::pwrite(fd, data, size, offset);
  return faults->write(size, [&](std::size_t part) { return ::pwrite(fd, data, part, offset); });
}

off_t lseek(int fd, off_t offset, int whence) {
  return guarded([&] { return ::lseek(fd, offset, whence); });
}

int fsync(int fd) {
  return guarded([&] { return ::fsync(fd); });
}

int ftruncate(int fd, off_t length) {
  return guarded([&] { return ::ftruncate(fd, length); });
}

int fstat(int fd, struct stat* info) {
  return guarded([&] { return ::fstat(fd, info); });
}

int fchmod(int fd, mode_t mode) {
  return guarded([&] { return ::fchmod(fd, mode); });
}

int fchown(int fd, uid_t owner, gid_t group) {
  return guarded([&] { return ::fchown(fd, owner, group); });
}

#if defined(__EMSCRIPTEN__)
// The web build's files keep no attributes.
ssize_t flistxattr(int, char*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
ssize_t fgetxattr(int, const char*, void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
int fsetxattr(int, const char*, const void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
#else
ssize_t flistxattr(int fd, char* names, std::size_t size) {
  return guarded([&] { return ::flistxattr(fd, names, size); });
}
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return guarded([&] { return ::fgetxattr(fd, name, value, size); });
}
int fsetxattr(int fd, const char* name, const void* value, std::size_t size) {
  return guarded([&] { return ::fsetxattr(fd, name, value, size, 0); });
}
#endif

#if defined(__EMSCRIPTEN__)
// The web build's files live in the page's memory, used by this one program
// (the page runs ORB in one tab at a time): there is no other opening to
// keep out. Emscripten knows no open-file-description locks and fails them
// with EINVAL; its F_SETLK checks the descriptor and succeeds.
constexpr int kLockCommand = F_SETLK;
#else
constexpr int kLockCommand = F_OFD_SETLK;
#endif

int lock(int fd) {
  return guarded([&] {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, kLockCommand, &whole);
  });
}

int stat(const char* path, struct stat* info) {
  return guarded([&] { return ::stat(path, info); });
}

int close(int fd) {
  if (!faults) [[likely]]
    return ::close(fd);
  return faults->close(fd);
}

int rename(const char* from, const char* to) {
  return guarded([&] { return std::rename(from, to); });
}

int unlink(const char* path) {
  return guarded([&] { return ::unlink(path); });
}

void arm(const FaultPlan& plan) { faults.emplace(plan); }

FaultReport disarm() {
  const FaultReport report = faults ? faults->report() : FaultReport{};
  faults.reset();
  return report;
}

}  // namespace orb::fileio
