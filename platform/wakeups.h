// What a process that keeps time without a window waits on: changes in the
// folders it watches, the wall clock being set (or the machine waking from
// sleep), and a second of the wall clock that comes, timed on a clock that
// goes on counting while the machine sleeps, so that a wait ends on time
// even across a suspend.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"

namespace orb {

class Wakeups {
 public:
  // What a folder is watched for, as flags.
  enum : unsigned {
    // An entry written, made, removed, renamed or changed in its attributes,
    // and the folder itself removed or renamed.
    kAnyChange = 1,
    // An entry made or renamed into it.
    kNewEntry = 2,
  };

  Wakeups();
  Wakeups(const Wakeups&) = delete;
  Wakeups& operator=(const Wakeups&) = delete;
  ~Wakeups();

  // Whether the watch and the timers could be made; errno tells why not.
  bool ready() const;
  // Watches exactly these folders, each for what its flags say.
  void watch_folders(const std::map<std::string, unsigned>& folders);
  // Waits until second `at` of the wall clock, a change in a watched
  // folder, the clock being set, or the end of `run` while it runs,
  // whichever comes first. Where the system cannot tell a run's end, a
  // running one is looked at again each second.
  void wait_until(std::time_t at, const BackgroundRun* run = nullptr);

 private:
  int changes_, clock_set_, timer_;
  std::vector<int> watched_;
};

}  // namespace orb
