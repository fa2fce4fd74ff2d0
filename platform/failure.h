// How an operation on a file, a folder or the display reports its outcome:
// empty on success, else the reason, one line that a window or the console
// shows as it stands.
#pragma once

#include <optional>
#include <string>

namespace orb {

// Every function that returns one must have it looked at: a failure left
// unread is one the user never learns of (the build makes it an error).
struct [[nodiscard]] Failure : std::optional<std::string> {
  using std::optional<std::string>::optional;
  friend bool operator==(const Failure&, const Failure&) = default;
};

}  // namespace orb
