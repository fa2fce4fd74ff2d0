// Locks between one user's processes: lock files, named by a role and a
// key, in a folder that only this user can reach ("orb" in the user's
// runtime folder, or in ~/.cache where there is none), so that no other user
// can make, take or remove them. A lock goes with its holder's descriptor,
// so a killed process gives it back.
#pragma once

#include <string>

namespace orb {

class UserLock {
 public:
  enum class Outcome {
    taken,
    busy,         // another process holds it
    unavailable,  // no private folder, or its file cannot be opened
  };

  UserLock() = default;
  UserLock(UserLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UserLock& operator=(UserLock&& other) noexcept;
  UserLock(const UserLock&) = delete;
  UserLock& operator=(const UserLock&) = delete;
  ~UserLock() { release(); }

  // Takes the lock `role`-`key` whole, without waiting for another holder.
  Outcome take_alone(const char* role, const std::string& key);
  // Takes it shared with other such holders, waiting while one holds it whole.
  Outcome take_shared(const char* role, const std::string& key);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  Outcome take(const char* role, const std::string& key, int how);

  int fd_ = -1;
};

// Whether another process holds the lock `role`-`key`, whole or shared; a
// lock file that was never made is held by none.
bool user_lock_held(const char* role, const std::string& key);

}  // namespace orb
