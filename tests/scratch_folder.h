// A fresh folder for one test or run: made the current folder for its life,
// then removed with everything in it (folders a test made read-only too).
// It lies in memory where the system has it: the program syncs every write
// it makes, which on a disk costs more than all the rest of a test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace orb {

class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view label = "orb",
                         const std::filesystem::path& within = root())
      : previous_(std::filesystem::current_path()) {
    std::string pattern = (within / (std::string(label) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  // The full path of `name` in the folder, as the program names its files.
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  static std::filesystem::path root() {
    const std::filesystem::path memory = "/dev/shm";
    std::error_code no_memory;
    return std::filesystem::is_directory(memory, no_memory)
               ? memory
               : std::filesystem::temp_directory_path();
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace orb
