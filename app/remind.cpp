#include "app/remind.h"

#include <libnotify/notify.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/codepage.h"
#include "app/commands.h"
#include "app/diary.h"
#include "app/ical.h"
#include "toolkit/button.h"

namespace orb {

namespace {

// ---------------------------------------------- who else works on the diary ---

// A name in the abstract socket namespace: it leaves no file behind and is
// released when its holder ends, however it ends.
sockaddr_un abstract_address(const std::string& role, socklen_t& length) {
  std::string folder = ".";
  if (char* real = realpath(".", nullptr)) {
    folder = real;
    std::free(real);
  }
  std::string name = "orb-" + role + ":" + folder;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) {
    // Too long for the address: the folder's hash stands for it.
    char digits[20];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(fnv1a(folder)));
    name = "orb-" + role + ":#" + digits;
  }
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// A socket holding the name, or -1 with errno set (EADDRINUSE: it is taken).
int claim(const std::string& role) {
  socklen_t length = 0;
  const sockaddr_un address = abstract_address(role, length);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool window_open() {
  socklen_t length = 0;
  const sockaddr_un address = abstract_address("window", length);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
                        errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return answered;
}

// ------------------------------------------------------------ the schedule ---

constexpr std::time_t kMinute = 60;

std::time_t minute_of(std::time_t t) { return t - ((t % kMinute) + kMinute) % kMinute; }

// When the record's minute begins here; nothing for a record that can never ring.
std::optional<std::time_t> when(const appo& record) {
  if (!real_appointment(record)) return std::nullopt;
  std::tm local{};
  local.tm_year = record.yy - 1900;
  local.tm_mon = record.mm - 1;
  local.tm_mday = record.dd;
  local.tm_hour = record.h;
  local.tm_min = record.m;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  if (t == -1) return std::nullopt;
  return t;
}

struct Reminder {
  appo record;
  std::time_t at;
  bool missed;
};

struct Scan {
  std::vector<Reminder> due;
  std::optional<std::time_t> next;  // the first minute after `now` that rings
};

bool before(const appo& record, const std::tm& day) {
  if (record.yy != day.tm_year + 1900) return record.yy < day.tm_year + 1900;
  if (record.mm != day.tm_mon + 1) return record.mm < day.tm_mon + 1;
  return record.dd < day.tm_mday - 1;  // a day's margin for the hour that summer time moves
}

// The appointments from minute `from` to minute `now`, and the next one.
std::optional<Scan> scan_diary(std::time_t from, std::time_t now) {
  std::tm first{};
  localtime_r(&from, &first);
  Scan scan;
  appo record;
  const Failure unreadable = for_each_record(kDiaryPath, [&](RecordBytes bytes) {
    decode_appo(bytes, record);
    if (before(record, first)) return;
    const auto at = when(record);
    if (!at || *at < from) return;
    if (*at <= now) {
      scan.due.push_back({record, *at, *at < now});
    } else if (!scan.next || *at < *scan.next) {
      scan.next = *at;
    }
  });
  if (unreadable) return std::nullopt;  // tried again within a minute
  std::stable_sort(scan.due.begin(), scan.due.end(),
                   [](const Reminder& a, const Reminder& b) { return a.at < b.at; });
  return scan;
}

std::string clock_text(std::time_t at, bool with_date) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, with_date ? "Missed: %d-%m-%Y %H:%M" : "%H:%M", &local);
  return text;
}

// Shows the reminder; false, with the reason on standard error, when no
// notification service took it.
bool notify(const Reminder& reminder) {
  const std::string title = cp437_to_utf8(text_of(reminder.record.name));
  const std::string body = clock_text(reminder.at, reminder.missed);
  NotifyNotification* note =
      notify_notification_new(title.empty() ? "ORB" : title.c_str(), body.c_str(), "orb");
  notify_notification_set_urgency(note, NOTIFY_URGENCY_CRITICAL);
  notify_notification_set_timeout(note, NOTIFY_EXPIRES_NEVER);
  GError* error = nullptr;
  const bool shown = notify_notification_show(note, &error);
  if (!shown) {
    complain("could not show the reminder \"" + title + "\" at " + body + ": " +
             (error ? error->message : "no notification service"));
  }
  if (error) g_error_free(error);
  g_object_unref(note);
  return shown;
}

// ------------------------------------------------------------- the waiting ---

// A timer that never runs out but is cancelled whenever the wall clock is
// set or the machine wakes from sleep.
int clock_change_timer() {
  const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return -1;
  itimerspec far{};
  far.it_value.tv_sec = std::numeric_limits<std::time_t>::max() / 2;
  if (timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Changes to the diary's name in the folder: packing renames a new file over it.
int folder_watch() {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return -1;
  constexpr std::uint32_t kChanges =
      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
  if (inotify_add_watch(fd, ".", kChanges) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void drain(int fd) {
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

std::time_t next_midnight(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_mday += 1;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

long long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A timer on the clock that goes on counting while the machine sleeps, so
// that a wait ends on time even across a suspend.
int sleep_timer() { return timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK); }

// Sets `timer` to run out at the start of second `at` of the wall clock.
void set_timer(int timer, std::time_t at) {
  const long long ms = std::max(1LL, static_cast<long long>(at) * 1000 - now_ms());
  itimerspec once{};
  once.it_value.tv_sec = static_cast<std::time_t>(ms / 1000);
  once.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  timerfd_settime(timer, 0, &once, nullptr);
}

// A clock set back by more than this starts the reminders over from the new
// time; smaller steps back ring nothing twice.
constexpr std::time_t kStepBack = 3600;
// Notifications the service did not take are tried again this often, this many times.
constexpr std::time_t kRetryEvery = kMinute;
constexpr int kRetries = 60;

class Reminders {
 public:
  Reminders(int watch, int jumps, int timer)
      : watch_(watch), jumps_(jumps), timer_(timer), done_until_(minute_of(std::time(nullptr))) {}

  [[noreturn]] void run() {
    for (;;) {
      const std::time_t now = std::time(nullptr);
      const std::time_t minute = minute_of(now);
      if (done_until_ - minute > kStepBack) done_until_ = minute;
      if (minute != rung_minute_) {
        rung_minute_ = minute;
        rung_.clear();
      }
      retry_unsent(now);
      std::time_t wake = next_midnight(now);
      // The current minute is looked at again, so that an appointment stored
      // during its own minute still rings.
      const auto scan = scan_diary(std::min(done_until_, minute), minute);
      if (scan) {
        for (const Reminder& reminder : scan->due) ring_once(reminder, now);
        if (scan->next) wake = std::min(wake, *scan->next);
        done_until_ = std::max(done_until_, minute + kMinute);
      } else {
        if (readable_)
          complain(std::string(kDiaryPath) + " cannot be read; reminders wait until it can");
        // Nothing is counted as reminded while the diary cannot be read;
        // it is tried again each minute.
        wake = std::min(wake, minute + kMinute);
      }
      readable_ = scan.has_value();
      for (const Unsent& unsent : unsent_) wake = std::min(wake, unsent.next_try);
      wait(wake);
    }
  }

 private:
  struct Unsent {
    Reminder reminder;
    std::time_t next_try;
    int tries;
  };

  // A reminder of the current minute rings once, however often it is read.
  void ring_once(const Reminder& reminder, std::time_t now) {
    if (reminder.at == rung_minute_) {
      if (std::find(rung_.begin(), rung_.end(), reminder.record) != rung_.end()) return;
      rung_.push_back(reminder.record);
    }
    ring(reminder, now);
  }

  // At its own minute a reminder is left to ORB's window when that is open.
  void ring(const Reminder& reminder, std::time_t now) {
    if (!reminder.missed && window_open()) return;
    if (!notify(reminder)) unsent_.push_back({reminder, now + kRetryEvery, 1});
  }

  void retry_unsent(std::time_t now) {
    std::vector<Unsent> still;
    for (Unsent& unsent : unsent_) {
      if (unsent.next_try <= now) {
        if (notify(unsent.reminder) || ++unsent.tries >= kRetries) continue;
        unsent.next_try = now + kRetryEvery;
      }
      still.push_back(unsent);
    }
    unsent_ = std::move(still);
  }

  void wait(std::time_t until) {
    set_timer(timer_, until);
    pollfd watched[3] = {{watch_, POLLIN, 0}, {jumps_, POLLIN, 0}, {timer_, POLLIN, 0}};
    if (poll(watched, 3, -1) <= 0) return;
    if (watched[2].revents != 0) drain(timer_);
    if (watched[0].revents != 0) drain(watch_);
    if (watched[1].revents != 0) {
      drain(jumps_);
      close(jumps_);
      jumps_ = clock_change_timer();
    }
  }

  int watch_, jumps_, timer_;
  // Every minute before this one has been reminded of.
  std::time_t done_until_;
  std::vector<Unsent> unsent_;
  bool readable_ = true;
  std::time_t rung_minute_ = 0;  // the minute whose reminders `rung_` holds
  std::vector<appo> rung_;
};

}  // namespace

void announce_window_rings(bool rings) {
  // The name is held while the window rings and given up when its clock is
  // turned off; a killed program gives it up with its sockets.
  static int held = -1;
  if (rings && held < 0) held = claim("window");
  if (!rings && held >= 0) {
    close(held);
    held = -1;
  }
}

int remind_command() {
  if (claim("remind") < 0) {
    if (errno != EADDRINUSE) {
      complain(std::string("cannot start the reminders: ") + std::strerror(errno));
      return 1;
    }
    std::printf("ORB reminders are already running for this diary\n");
    return 0;
  }
  const int watch = folder_watch();
  const int jumps = clock_change_timer();
  const int timer = sleep_timer();
  if (watch < 0 || jumps < 0 || timer < 0) {
    complain(std::string("cannot watch the diary and the clock: ") + std::strerror(errno));
    return 1;
  }
  if (!notify_init("ORB")) {
    complain("cannot reach the desktop's notifications");
    return 1;
  }
  Reminders(watch, jumps, timer).run();
}

}  // namespace orb
