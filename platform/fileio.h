// The file system calls of the stored formats, in one place, so that tests
// can plan a fault: make the N-th call fail as a full disk or a read-only
// folder would, or stop the program there (or once N bytes are written) as a
// kill would, or let another program act there. Without a plan each call
// costs one branch.
// docs/ARCHITECTURE.md, "The data files", tells how both files use it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace orb {

// Thrown where a planned stop cuts an operation short: it stands for the
// process dying there, so nothing on its way out may touch the files.
struct SimulatedCrash : std::runtime_error {
  SimulatedCrash() : std::runtime_error("the program was stopped in a file call") {}
};

namespace fileio {

int open(const char* path, int flags, mode_t mode = 0);
// Creates and opens a fresh file from `pattern` ending in "XXXXXX", as
// mkostemp does with O_CLOEXEC; the pattern becomes its name.
int mkstemp(char* pattern);
ssize_t read(int fd, void* buffer, std::size_t size);
ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset);
ssize_t write(int fd, const void* data, std::size_t size);
ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
off_t lseek(int fd, off_t offset, int whence);
int fsync(int fd);
int ftruncate(int fd, off_t length);
int fstat(int fd, struct stat* info);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
// The extended attributes, POSIX ACLs included (as system.posix_acl_*):
// as the system calls of the same names; -1 with ENOTSUP where the system
// has none.
ssize_t flistxattr(int fd, char* names, std::size_t size);
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size);
// Tries once to take an exclusive lock on the whole file, owned by the open
// file description (so it conflicts with every other opening, in this
// process too, and goes with the last close): -1 with EAGAIN while another
// holds one.
int lock(int fd);
int stat(const char* path, struct stat* info);
// A failed close has freed the descriptor all the same, as on Linux.
int close(int fd);
int rename(const char* from, const char* to);
int unlink(const char* path);

// ------------------------------------------------------- for tests only ---

struct FaultPlan {
  enum class Trigger { kCall, kBytes };
  enum class Action { kFail, kStop, kMeanwhile };

  // kCall: the n-th call from 1 is not made. kBytes: a write that would take
  // the bytes written past n writes only those up to n.
  Trigger trigger = Trigger::kCall;
  std::uint64_t n = 0;
  // kFail: that call fails with `error` (kBytes: every later write too, as
  // on a full disk). kStop: SimulatedCrash is thrown there; a stop at a
  // close comes at the next call, as closing changes no file. kMeanwhile
  // (kCall only): `meanwhile` runs just before the call and the `times` - 1
  // after it, which are then made: another program's turns, taken with
  // plain system calls.
  Action action = Action::kFail;
  int error = EIO;
  std::function<void()> meanwhile;
  std::uint64_t times = 1;

  static FaultPlan fail_at_call(std::uint64_t n, int error);
  static FaultPlan stop_at_call(std::uint64_t n);
  static FaultPlan fail_after_bytes(std::uint64_t n, int error);
  static FaultPlan stop_after_bytes(std::uint64_t n);
  static FaultPlan meanwhile_at_call(std::uint64_t n, std::function<void()> meanwhile,
                                     std::uint64_t times = 1);
};

struct FaultReport {
  std::uint64_t calls = 0;  // made (or refused) while armed
  std::uint64_t bytes_written = 0;
  bool reached = false;  // the planned fault happened
  // Calls after a stop, other than closing what the stop had closed: a
  // killed program makes none, so each one is a clean-up a crash skips.
  std::uint64_t calls_after_stop = 0;
};

// Puts `plan` in force for the calls that follow.
void arm(const FaultPlan& plan);
// Back to plain calls; what happened while the plan was in force.
FaultReport disarm();

}  // namespace fileio
}  // namespace orb
