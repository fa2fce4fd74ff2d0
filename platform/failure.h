// How an operation on a file, a folder or the display reports its outcome:
// empty on success, else the reason, one line that a window or the console
// shows as it stands.
#pragma once

#include <optional>
#include <string>

namespace orb {

using Failure = std::optional<std::string>;

}  // namespace orb
