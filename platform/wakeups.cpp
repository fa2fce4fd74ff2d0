/*
 * Puts a process to sleep until one of a few outside events needs it. The constructor makes three
 * descriptors that serve all later waits; watch_folders() chooses what the inotify one reports,
 * and wait_until() arms the timer, polls the three together with the end of a run, and empties
 * those that fired. A wait returns no cause, so the caller has to look at its own state again
 * afterwards.
 */
#include "platform/wakeups.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace orb {

namespace {

// A timer that never runs out but is cancelled whenever the wall clock is
// set or the machine wakes from sleep.
int clock_change_timer() {
  const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return -1;
  itimerspec far{};
  // The cancel flag works only together with an absolute time on a real-time clock, so some time
  // has to be given.
  far.it_value.tv_sec = std::numeric_limits<std::time_t>::max() / 2;
  if (::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void drain(int fd) {
  char buffer[4096];
  // Ends when read() fails with EAGAIN, which needs a non-blocking descriptor. A cancelled clock
  // timer ends it too, with ECANCELED.
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

long long now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Sets `timer` to run out at the start of second `at` of the wall clock.
void set_timer(int timer, std::time_t at) {
  // At least 1 ms, since an all-zero time would disarm the timer. For second 100 at 98750 ms, 1250
  // ms are left: 1 s and 250000000 ns.
  const long long ms = std::max(1LL, static_cast<long long>(at) * 1000 - now_ms());
  itimerspec once{};
  once.it_value.tv_sec = static_cast<std::time_t>(ms / 1000);
  once.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  ::timerfd_settime(timer, 0, &once, nullptr);
}

std::uint32_t inotify_mask(unsigned flags) {
  std::uint32_t mask = 0;
  if (flags & Wakeups::kAnyChange)
    mask |= IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB |
            IN_DELETE_SELF | IN_MOVE_SELF;
  if (flags & Wakeups::kNewEntry) mask |= IN_MOVED_TO | IN_CREATE;
  return mask;
}

void close_if_open(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

Wakeups::Wakeups()
    : changes_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      clock_set_(clock_change_timer()),
      timer_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {}

Wakeups::~Wakeups() {
  close_if_open(changes_);
  close_if_open(clock_set_);
  close_if_open(timer_);
}

bool Wakeups::ready() const { return changes_ >= 0 && clock_set_ >= 0 && timer_ >= 0; }

void Wakeups::watch_folders(const std::map<std::string, unsigned>& folders) {
  std::vector<int> now;
  for (const auto& [path, flags] : folders) {
    // Adding a folder already watched returns its old descriptor with the new mask. A folder that
    // cannot be watched is passed over.
    const int wd = ::inotify_add_watch(changes_, path.c_str(), inotify_mask(flags));
    if (wd >= 0) now.push_back(wd);
  }
  // Done after the adding, so a folder in both sets stays watched throughout.
  for (const int wd : watched_)
    if (std::find(now.begin(), now.end(), wd) == now.end()) ::inotify_rm_watch(changes_, wd);
  watched_ = std::move(now);
}

void Wakeups::wait_until(std::time_t at, const BackgroundRun* run) {
  const bool run_going = run != nullptr && run->running();
  const int run_ends = run_going ? run->end_descriptor() : -1;
  if (run_going && run_ends < 0) at = std::min(at, static_cast<std::time_t>(now_ms() / 1000 + 1));
  set_timer(timer_, at);
  pollfd watched[4] = {{changes_, POLLIN, 0},
                       {clock_set_, POLLIN, 0},
                       {timer_, POLLIN, 0},
                       {run_ends, POLLIN, 0}};  // a negative descriptor is passed over
  // A signal ends the wait early, with nothing drained.
  if (::poll(watched, 4, -1) <= 0) return;
  if (watched[2].revents != 0) drain(timer_);
  if (watched[0].revents != 0) drain(changes_);
  if (watched[1].revents != 0) {
    drain(clock_set_);
    ::close(clock_set_);
    // If this fails, clock_set_ is -1: poll() passes it over and ready() turns false.
    clock_set_ = clock_change_timer();
  }
}

}  // namespace orb
