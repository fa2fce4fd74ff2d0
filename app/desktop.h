// The desktop behind every screen, and what its failure windows say. The
// screens repaint it before they draw their windows; it sits below them all,
// so that none includes the shell for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orb {

// Repaints the whole desktop plain LIGHTGRAY.
void paint();

// The widest line of a failure window: at this width the window, its title
// bar and its close box stay on the 640x480 screen.
inline constexpr std::size_t kFailureLineChars = 56;

// A failure ("path: reason") as a failure window shows it, at most
// kFailureLineChars long: the path shortened in the middle, keeping the start
// of its folder and the file's name. `file` (relative to the current folder)
// stands for a path whose start the file layer had cut.
std::string fitted_failure(std::string_view failure, std::string_view file);

// The same, after the whole failure has gone to standard error after `lead`.
std::string failure_line(std::string_view lead, std::string_view failure, std::string_view file);

// As the user opens a screen: a background sync that failed since the last
// one opened is told in a failure window, "NOT SYNCED" with the reason,
// once. With no sync set up nothing shows.
void tell_sync_failure();

}  // namespace orb
