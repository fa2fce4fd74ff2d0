/*
 * Maps a role and a key to a file in a private folder and holds an flock on it through an open
 * descriptor. Taking and probing both go through open_lock, which finds and checks the folder anew
 * on each call. Releasing only closes the descriptor; the file stays for the next holder.
 */
#include "platform/userlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace orb {

namespace {

// A folder that only this user can reach: theirs, not a link, closed to
// everyone else.
bool private_folder(const std::string& path) {
  struct stat info {};
  // The mask refuses any group or other permission: 0700 passes, 0750 does not.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

std::optional<std::string> lock_folder() {
  std::string base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && private_folder(runtime)) {
    base = runtime;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.cache";
    ::mkdir(base.c_str(), 0700);
  } else {
    return std::nullopt;
  }
  const std::string folder = base + "/orb";
  ::mkdir(folder.c_str(), 0700);
  // Settles both mkdir calls, whose results are ignored: a folder that already existed is fine if
  // private, one that could not be made fails here.
  if (!private_folder(folder)) return std::nullopt;
  return folder;
}

// Opens the lock file `role`-`key`; -1 with errno set.
int open_lock(const char* role, const std::string& key, int flags) {
  const std::optional<std::string> folder = lock_folder();
  if (!folder || key.empty()) {
    errno = EACCES;
    return -1;
  }
  const std::string path = *folder + "/" + role + "-" + key;
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the lock
  // on.
  return ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

UserLock& UserLock::operator=(UserLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

UserLock::Outcome UserLock::take(const char* role, const std::string& key, int how) {
  // The old lock goes first, so a failed take leaves none held.
  release();
  const int fd = open_lock(role, key, O_RDWR | O_CREAT);
  if (fd < 0) return Outcome::unavailable;
  if (::flock(fd, how) != 0) {
    // Read before close, which may change errno.
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Outcome::busy : Outcome::unavailable;
  }
  fd_ = fd;
  return Outcome::taken;
}

UserLock::Outcome UserLock::take_alone(const char* role, const std::string& key) {
  return take(role, key, LOCK_EX | LOCK_NB);
}

UserLock::Outcome UserLock::take_shared(const char* role, const std::string& key) {
  return take(role, key, LOCK_SH);
}

void UserLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool user_lock_held(const char* role, const std::string& key) {
  const int fd = open_lock(role, key, O_RDONLY);
  if (fd < 0) return false;
  // An exclusive request conflicts with shared holders too, so either kind is noticed.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // gives back the probe's lock when it got one
  return held;
}

}  // namespace orb
