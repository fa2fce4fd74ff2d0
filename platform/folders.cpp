/*
 * Wraps the system's calls on paths so that failure comes back as false, an empty string or an
 * empty optional. The functions share no state of their own, but the current folder is the whole
 * process's, so entering another changes where relative paths lead in later calls.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace orb {

std::string current_folder() {
  std::array<char, 4096> here{};
  return ::getcwd(here.data(), here.size()) == nullptr ? std::string() : std::string(here.data());
}

bool enter_folder(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool make_folders(std::string& path) {
  std::string way = path.starts_with('/') ? "/" : "";
  // `way` is the part that exists, `missing` the names still to make below it. With no "a" there,
  // "a/../b" pushes "a", pops it at "..", then pushes "b".
  std::vector<std::string> missing;
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    const std::string part = path.substr(from, slash - from);
    from = slash + 1;
    if (part.empty() || part == ".") continue;
    // With nothing missing, ".." joins `way` instead, since cutting the last name off would go
    // wrong behind a link.
    if (part == ".." && !missing.empty()) {
      missing.pop_back();
    } else if (!missing.empty() || !name_exists(way + part)) {
      missing.push_back(part);
    } else {
      way += part + "/";
    }
  }
  for (const std::string& part : missing) {
    way += part + "/";
    // EEXIST is accepted because another program may make the folder between the check above and
    // this call.
    if (::mkdir(way.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  path = way.empty() ? "." : way;
  return true;
}

bool name_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<FileId> file_id(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileAccess> file_access(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileAccess{S_ISREG(info.st_mode), info.st_uid == ::geteuid(),
                    (info.st_mode & (S_IWGRP | S_IWOTH)) != 0};
}

bool make_private_file(const std::string& path) {
  // A link is followed to its file, whose mode changes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open applies only to a new file, so an existing one needs this.
  const bool changed = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return changed;
}

std::string real_path(const std::string& path) {
  std::array<char, PATH_MAX> real{};
  return ::realpath(path.c_str(), real.data()) ? std::string(real.data()) : std::string();
}

std::optional<std::string> link_target(const std::string& path) {
  std::array<char, 4096> target{};
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
  if (length <= 0) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

bool move_without_replacing(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, leaving no gap in which `to` could appear.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace orb
