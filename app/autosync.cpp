#include "app/autosync.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/appointments.h"
#include "app/launch.h"
#include "platform/folders.h"
#include "platform/plainfile.h"

namespace orb {

namespace {

constexpr int kMostSyncMinutes = 1440;
// A settings file holds a few short lines; what lies beyond this is not read.
constexpr std::size_t kSettingsRead = 16 * 1024;

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// N of a line "every_minutes = N"; nothing for any other line.
std::optional<int> minutes_on(std::string_view line) {
  constexpr std::string_view kName = "every_minutes";
  line = trimmed(line);
  if (!line.starts_with(kName)) return std::nullopt;
  line = trimmed(line.substr(kName.size()));
  if (!line.starts_with('=')) return std::nullopt;
  line = trimmed(line.substr(1));
  int minutes = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), minutes);
  if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return minutes;
}

// "orb: cannot reach the server" without its "orb: ", or how the sync
// ended when it said nothing.
std::string reason_of(const BackgroundRun::Outcome& outcome) {
  std::string_view line = trimmed(outcome.last_line);
  if (line.starts_with("orb: ")) line.remove_prefix(5);
  if (!line.empty()) return std::string(line);
  if (outcome.status >= 128)
    return "the sync was stopped by signal " + std::to_string(outcome.status - 128);
  return "the sync ended with status " + std::to_string(outcome.status);
}

}  // namespace

bool sync_set_up() {
  const std::string path = launch::sync_settings_path();
  return !path.empty() && name_exists(path);
}

int sync_every_minutes() {
  PlainFileReader file;
  if (file.open(launch::sync_settings_path())) return kDefaultSyncMinutes;
  std::string text(kSettingsRead, '\0');
  Failure unread;
  text.resize(file.read(text.data(), text.size(), unread));
  std::optional<int> minutes;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (const std::optional<int> on_line = minutes_on(std::string_view(text).substr(at, end - at)))
      minutes = on_line;
    at = end + 1;
  }
  if (unread || !minutes || *minutes < 1 || *minutes > kMostSyncMinutes) return kDefaultSyncMinutes;
  return *minutes;
}

Failure BackgroundSync::start(bool quiet) {
  if (run_.running()) return std::nullopt;
  if (const int failed = run_.start(program_, {program_, "--data", folder_, "--sync"}, quiet))
    return "cannot run " + program_ + ": " + std::strerror(failed);
  return std::nullopt;
}

std::optional<Failure> BackgroundSync::ended() {
  const std::optional<BackgroundRun::Outcome> outcome = run_.ended();
  if (!outcome) return std::nullopt;
  if (outcome->status == 0) return Failure();
  return Failure(reason_of(*outcome));
}

// ------------------------------------------------------------ the window ---

namespace {

// The window's sync: one at a time, one more after it when the diary was
// saved again meanwhile, and the last failure kept until it is told.
struct WindowSync {
  WindowSync(std::string program, std::string folder)
      : sync(std::move(program), std::move(folder)) {}
  BackgroundSync sync;
  bool again = false;
  Failure untold;
};

std::optional<WindowSync>& window_sync() {
  static std::optional<WindowSync> the_sync;
  return the_sync;
}

void start(WindowSync& window) {
  if (!sync_set_up()) return;
  if (Failure why = window.sync.start(true)) window.untold = std::move(why);
}

// Takes in the outcome of a sync that has ended (a later success makes an
// untold failure stale), and starts the one more that a save asked for.
void look_in_on(WindowSync& window) {
  if (std::optional<Failure> outcome = window.sync.ended()) window.untold = std::move(*outcome);
  if (window.again && !window.sync.running()) {
    window.again = false;
    start(window);
  }
}

void saved_in_window() {
  WindowSync& window = *window_sync();
  look_in_on(window);
  if (window.sync.running()) {
    window.again = true;
  } else {
    start(window);
  }
}

Failure failure_in_window() {
  WindowSync& window = *window_sync();
  look_in_on(window);
  return std::exchange(window.untold, Failure());
}

}  // namespace

void sync_from_window(std::string program) {
  window_sync().emplace(std::move(program), current_folder());
  on_diary_saved = saved_in_window;
  on_sync_failure = failure_in_window;
}

}  // namespace orb
