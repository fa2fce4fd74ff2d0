// The folders and names of the file system beside the data files: the data
// folder made and entered, where a name leads, whether two names are one
// file. Each call that can fail leaves the system's errno for the caller's
// message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orb {

// The current folder's absolute name; empty when it cannot be named.
std::string current_folder();

// Makes `path` the current folder; false with errno set when it cannot.
bool enter_folder(const std::string& path);

// Makes the folder `path` names and the missing folders on the way to it,
// private to the user as the desktop's data folders are meant to be, and
// sets `path` to a way there. A missing folder that a ".." leaves again is
// not on the way ("a/../b" makes only "b"); one that exists is passed
// through as the system resolves it, a link included. False with errno set
// on failure.
bool make_folders(std::string& path);

// Whether anything has the name, a link that leads nowhere included.
bool name_exists(const std::string& path);

// Whether the name leads to a folder.
bool is_folder(const std::string& path);

// The file a name leads to, its links followed: equal for two names of one
// file, however it is reached (a link, another path, a bind mount).
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::string& path);

// Who may change the file a name leads to.
struct FileAccess {
  bool regular = false;           // a plain file, not a folder, pipe or device
  bool own = false;               // the user's own
  bool others_may_write = false;  // its group or every user may
};
// Nothing, with errno set, when the name leads nowhere.
std::optional<FileAccess> file_access(const std::string& path);

// Makes the file `path` readable and writable by its owner alone, made empty
// where it is missing; false with errno set when it cannot.
bool make_private_file(const std::string& path);

// The absolute name with every link and "." and ".." resolved; empty when
// some part of it does not exist.
std::string real_path(const std::string& path);

// What the symbolic link `path` holds; nothing when it is no link.
std::optional<std::string> link_target(const std::string& path);

// Renames `from` to `to`, never over a file that has the name `to`; false
// with errno set when it cannot.
bool move_without_replacing(const std::string& from, const std::string& to);

}  // namespace orb
