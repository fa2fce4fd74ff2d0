// The automatic sync: once a sync is set up, the reminders and the window
// start `orb-commands --data FOLDER --sync` in the background, never a sync
// in their own process, so that a stalled network delays no reminder and
// no frame, and the window never loads the sync's libraries.
#pragma once

#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/process.h"

namespace orb {

// Whether a sync is set up: its settings file (launch::sync_settings_path)
// exists.
bool sync_set_up();

// How often the reminders sync: the line "every_minutes = N" of the
// settings file, N from 1 to 1440, else 15.
inline constexpr int kDefaultSyncMinutes = 15;
int sync_every_minutes();

// One sync at a time, of the diary in `folder` (absolute), by `program`
// (orb-commands, found where the caller runs from).
class BackgroundSync {
 public:
  BackgroundSync(std::string program, std::string folder)
      : program_(std::move(program)), folder_(std::move(folder)) {}

  // Starts a sync while none runs; its summary goes to this program's
  // standard output, or nowhere when `quiet`. The reason when it cannot be
  // started.
  Failure start(bool quiet);
  bool running() const { return run_.running(); }
  // Once the sync that ran has ended: empty when it succeeded, else why
  // not (the last line it wrote on standard error, or how it ended).
  // Nothing while it runs or when none ran.
  std::optional<Failure> ended();
  // For a wait that also ends when the sync does.
  const BackgroundRun& run() const { return run_; }

 private:
  std::string program_, folder_;
  BackgroundRun run_;
};

// Has the window sync in the background after each add, change or delete it
// saves (through on_diary_saved) by `program`, while a sync is set up, and
// answer on_sync_failure; a save while a sync runs starts one more once it
// has ended.
void sync_from_window(std::string program);

}  // namespace orb
