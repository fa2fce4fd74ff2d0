#include "app/remind.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libnotify/notify.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/appointments.h"
#include "app/codepage.h"
#include "app/commands.h"
#include "app/ical.h"
#include "platform/text_field.h"

namespace orb {

namespace {

// ------------------------------------------------------ where the diary is ---

std::string folder_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string absolute(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// Where a name really leads: its links followed (40 at most, as the kernel
// does); the file itself need not exist.
struct Place {
  std::string folder;  // absolute where it exists
  std::string name;
};

Place real_place(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::array<char, 4096> target{};
    const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
    if (length <= 0) break;
    const std::string next(target.data(), static_cast<std::size_t>(length));
    path = next[0] == '/' ? next : folder_part(path) + "/" + next;
  }
  const std::size_t slash = path.rfind('/');
  return {absolute(folder_part(path)), slash == std::string::npos ? path : path.substr(slash + 1)};
}

// What names the diary, however its folder is reached (a link, another
// path, a bind mount): the device and inode of the folder that really holds
// it and its name there. Packing renames a new file over the diary, so the
// file's own inode would not do. Empty when no folder holds it.
std::string diary_key(const std::string& diary) {
  Place place = real_place(diary);
  struct stat folder {};
  if (stat(place.folder.c_str(), &folder) != 0) {
    place = {folder_part(diary), kDiaryPath};  // the link leads nowhere yet: this folder's diary
    if (stat(place.folder.c_str(), &folder) != 0) return {};
  }
  char key[64];
  std::snprintf(key, sizeof key, "%llx-%llx-%016llx",
                static_cast<unsigned long long>(folder.st_dev),
                static_cast<unsigned long long>(folder.st_ino),
                static_cast<unsigned long long>(fnv1a(place.name)));
  return key;
}

// ---------------------------------------------- who else works on the diary ---

// A folder that only this user can reach: theirs, not a link, closed to
// everyone else.
bool private_folder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

// Where the locks live: "orb" in the user's runtime folder, or in ~/.cache
// where there is none. No other user can make, take or remove a file there,
// so no one else can stop or silence the reminders.
std::optional<std::string> lock_folder() {
  std::string base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && private_folder(runtime)) {
    base = runtime;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.cache";
    mkdir(base.c_str(), 0700);
  } else {
    return std::nullopt;
  }
  const std::string folder = base + "/orb";
  mkdir(folder.c_str(), 0700);
  if (!private_folder(folder)) return std::nullopt;
  return folder;
}

// Opens the lock file of `role` for the diary `key`; -1 with errno set.
int open_lock(const char* role, const std::string& key, int flags) {
  const std::optional<std::string> folder = lock_folder();
  if (!folder || key.empty()) {
    errno = EACCES;
    return -1;
  }
  const std::string path = *folder + "/" + role + "-" + key;
  return open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The reminders' lock on the diary `key`, held for as long as they run: its
// descriptor, or -1 with errno set (EWOULDBLOCK: another process holds it).
int take_remind_lock(const std::string& key) {
  const int fd = open_lock("remind", key, O_RDWR | O_CREAT);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The window holds a shared lock on its flag file while it rings; a reminder
// process that cannot take the lock whole knows the window is there.
bool window_rings(const std::string& key) {
  const int fd = open_lock("window", key, O_RDONLY);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // gives back the probe's lock when it got one
  return held;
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

// A notification: at the appointment's minute, or the warning ahead of it.
struct Reminder {
  appo record;
  std::time_t at;    // the appointment's minute
  std::time_t sent;  // the minute it is meant for
  bool ahead;
  bool missed;  // its minute passed unseen (asleep, clock set, diary unreadable)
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

// The notifications meant for minute `from` to minute `now`, and the next
// one; a warning whose appointment is due too is left to the appointment.
void add_minute(Scan& scan, const Reminder& reminder, std::time_t from, std::time_t now) {
  if (reminder.sent < from) return;
  if (reminder.sent > now) {
    if (!scan.next || reminder.sent < *scan.next) scan.next = reminder.sent;
  } else if (!(reminder.ahead && reminder.at <= now)) {
    Reminder due = reminder;
    due.missed = reminder.sent < now;
    scan.due.push_back(due);
  }
}

// Reading the diary: what is due, or why it could not be read (empty for a
// diary that is not there).
struct Reading {
  std::optional<Scan> scan;
  std::string why;
};

Reading scan_diary(const std::string& diary, std::time_t from, std::time_t now, std::time_t ahead) {
  struct stat info {};
  if (stat(diary.c_str(), &info) != 0 && errno == ENOENT) return {};
  std::tm first{};
  localtime_r(&from, &first);
  Scan scan;
  appo record;
  const Failure unreadable = for_each_record(diary, [&](RecordBytes bytes) {
    decode_appo(bytes, record);
    if (before(record, first)) return;
    const auto at = when(record);
    if (!at) return;
    add_minute(scan, {record, *at, *at, false, false}, from, now);
    if (ahead > 0) add_minute(scan, {record, *at, *at - ahead, true, false}, from, now);
  });
  if (unreadable) return {std::nullopt, *unreadable};
  std::stable_sort(scan.due.begin(), scan.due.end(),
                   [](const Reminder& a, const Reminder& b) { return a.sent < b.sent; });
  return {scan, {}};
}

std::string clock_text(const char* format, std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// "10:00", "Missed: 01-03-2027 10:00", or ahead "in 10 minutes, at 10:00".
std::string body_of(const Reminder& reminder, std::time_t now) {
  if (!reminder.ahead)
    return clock_text(reminder.missed ? "Missed: %d-%m-%Y %H:%M" : "%H:%M", reminder.at);
  const long minutes = static_cast<long>((reminder.at - minute_of(now)) / kMinute);
  return "in " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + ", at " +
         clock_text("%H:%M", reminder.at);
}

// ------------------------------------------------------- the notifications ---

// GLib ends a process whose session bus goes away; the reminders outlive it
// and connect again once it is back. Holds the connection it changed.
void outlive_the_session_bus() {
  static GDBusConnection* bus = nullptr;
  if (bus != nullptr && !g_dbus_connection_is_closed(bus)) return;
  if (bus != nullptr) g_object_unref(bus);
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
}

// Runs what GLib has queued for this thread (the service's signals, the end
// of a closed connection), which lets go of a closed bus connection so that
// the next one is new.
void settle_glib() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool connect_notifications() {
  settle_glib();
  outlive_the_session_bus();
  return notify_init("ORB");
}

bool show(const std::string& title, const std::string& body, GError** error) {
  NotifyNotification* note =
      notify_notification_new(title.empty() ? "ORB" : title.c_str(), body.c_str(), "orb");
  notify_notification_set_urgency(note, NOTIFY_URGENCY_CRITICAL);
  notify_notification_set_timeout(note, NOTIFY_EXPIRES_NEVER);
  const bool shown = notify_notification_show(note, error);
  g_object_unref(note);
  return shown;
}

// Shows the reminder; false, with the reason on standard error, when no
// notification service took it. A service that went away and came back (or
// a new session bus) is found again: the connection is made afresh once.
bool notify(const Reminder& reminder, std::time_t now) {
  const std::string title = cp437_to_utf8(text_of(reminder.record.name));
  const std::string body = body_of(reminder, now);
  GError* error = nullptr;
  bool shown = show(title, body, &error);
  if (!shown) {
    g_clear_error(&error);
    notify_uninit();
    shown = connect_notifications() && show(title, body, &error);
  }
  if (!shown) {
    complain("could not show the reminder \"" + title + "\" (" + body +
             "): " + (error ? error->message : "no notification service"));
  }
  g_clear_error(&error);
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

// The folders whose changes matter, each watched once: the data folder and
// the folder the diary really lies in for the diary's name (packing renames
// a new file over it) and for the folder's own removal; while the data
// folder is gone, its parent, to see it made again. The parent is not
// watched otherwise: a busy folder such as /tmp would wake the reminders
// for every file made there.
class Watches {
 public:
  explicit Watches(int fd) : fd_(fd) {}

  void follow(const std::string& data_folder, const std::string& diary, bool folder_there) {
    constexpr std::uint32_t kDiary = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                     IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    constexpr std::uint32_t kEntries = IN_MOVED_TO | IN_CREATE;
    std::map<std::string, std::uint32_t> wanted;
    if (folder_there) {
      wanted[data_folder] |= kDiary;
      wanted[real_place(diary).folder] |= kDiary;
    } else {
      wanted[folder_part(data_folder)] |= kEntries;
    }
    std::vector<int> now;
    for (const auto& [path, mask] : wanted) {
      const int wd = inotify_add_watch(fd_, path.c_str(), mask);
      if (wd >= 0) now.push_back(wd);
    }
    for (const int wd : held_)
      if (std::find(now.begin(), now.end(), wd) == now.end()) inotify_rm_watch(fd_, wd);
    held_ = std::move(now);
  }

 private:
  int fd_;
  std::vector<int> held_;
};

// A clock set back by more than this starts the reminders over from the new
// time; smaller steps back ring nothing twice.
constexpr std::time_t kStepBack = 3600;
// Notifications the service did not take are tried again this often, this many times.
constexpr std::time_t kRetryEvery = kMinute;
constexpr int kRetries = 60;

class Reminders {
 public:
  Reminders(std::string folder, std::string key, int lock, std::time_t ahead)
      : folder_(std::move(folder)),
        diary_(folder_ + "/" + kDiaryPath),
        key_(std::move(key)),
        lock_(lock),
        ahead_(ahead),
        inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
        jumps_(clock_change_timer()),
        timer_(sleep_timer()),
        watches_(inotify_),
        done_until_(minute_of(std::time(nullptr))) {}

  bool ready() const { return inotify_ >= 0 && jumps_ >= 0 && timer_ >= 0; }

  // Runs until another process takes over the diary (0).
  int run() {
    for (;;) {
      const bool folder_there = folder_is_there();
      if (folder_there && !keep_lock()) return 0;
      watches_.follow(folder_, diary_, folder_there);
      const std::time_t now = std::time(nullptr);
      const std::time_t minute = minute_of(now);
      if (done_until_ - minute > kStepBack) done_until_ = minute;
      std::erase_if(rung_, [&](const Reminder& r) { return r.sent < minute - kStepBack; });
      retry_unsent(now);
      std::time_t wake = next_midnight(now);
      // The current minute is looked at again, so that an appointment stored
      // during its own minute still rings.
      const Reading reading =
          folder_there ? scan_diary(diary_, std::min(done_until_, minute), minute, ahead_)
                       : Reading{};
      if (reading.scan) {
        for (const Reminder& reminder : reading.scan->due) ring_once(reminder, now);
        if (reading.scan->next) wake = std::min(wake, *reading.scan->next);
        done_until_ = std::max(done_until_, minute + kMinute);
        complained_.clear();
      } else {
        // Nothing counts as reminded while the diary cannot be read or is
        // not there: what falls due meanwhile is sent as missed once it can
        // be read. A diary that cannot be read is tried again each minute.
        if (!folder_there) {
          say_once("the data folder " + folder_ + " is gone; reminders wait until it is back");
        } else if (!reading.why.empty()) {
          say_once(reading.why + "; reminders wait until the diary can be read");
        }
        if (!folder_there || !reading.why.empty()) wake = std::min(wake, minute + kMinute);
      }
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

  void say_once(const std::string& message) {
    if (message != complained_) complain(message);
    complained_ = message;
  }

  // The data folder is named by its path, never held open (not even as the
  // current folder, which would keep a removed folder's watch from firing),
  // so that a folder removed and made again under that name is followed.
  bool folder_is_there() const {
    struct stat named {};
    return stat(folder_.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
  }

  // Holds the lock of the diary as it now is (a new folder or link leads to
  // another one); false when another process already reminds of that one.
  bool keep_lock() {
    const std::string key = diary_key(diary_);
    if (key.empty() || key == key_) return true;
    const int lock = take_remind_lock(key);
    if (lock < 0) {
      if (errno != EWOULDBLOCK) return true;  // keeps the old lock and goes on
      std::printf("ORB reminders for %s are now run by another process\n", folder_.c_str());
      return false;
    }
    close(lock_);
    lock_ = lock;
    key_ = key;
    return true;
  }

  // Each notification goes out once, however often its minute is read (the
  // clock set back, the diary written again).
  void ring_once(const Reminder& reminder, std::time_t now) {
    const auto same = [&](const Reminder& r) {
      return r.sent == reminder.sent && r.ahead == reminder.ahead && r.record == reminder.record;
    };
    if (std::find_if(rung_.begin(), rung_.end(), same) != rung_.end()) return;
    rung_.push_back(reminder);
    // At its own minute a reminder is left to ORB's window when that rings.
    if (!reminder.ahead && !reminder.missed && window_rings(key_)) return;
    if (!notify(reminder, now)) unsent_.push_back({reminder, now + kRetryEvery, 1});
  }

  void retry_unsent(std::time_t now) {
    std::vector<Unsent> still;
    for (Unsent& unsent : unsent_) {
      if (unsent.next_try <= now) {
        if (notify(unsent.reminder, now) || ++unsent.tries >= kRetries) continue;
        unsent.next_try = now + kRetryEvery;
      }
      still.push_back(unsent);
    }
    unsent_ = std::move(still);
  }

  void wait(std::time_t until) {
    set_timer(timer_, until);
    pollfd watched[3] = {{inotify_, POLLIN, 0}, {jumps_, POLLIN, 0}, {timer_, POLLIN, 0}};
    if (poll(watched, 3, -1) <= 0) return;
    if (watched[2].revents != 0) drain(timer_);
    if (watched[0].revents != 0) drain(inotify_);
    if (watched[1].revents != 0) {
      drain(jumps_);
      close(jumps_);
      jumps_ = clock_change_timer();
    }
  }

  std::string folder_;  // the data folder by its absolute name, followed when made again
  std::string diary_;   // the diary in it
  std::string key_;
  int lock_;
  std::time_t ahead_;  // the warning's lead, 0 for none
  int inotify_, jumps_, timer_;
  Watches watches_;
  // Every minute before this one has been reminded of.
  std::time_t done_until_;
  std::vector<Unsent> unsent_;
  std::vector<Reminder> rung_;  // what went out, for as long as the clock may come back to it
  std::string complained_;      // the last trouble said, so that it is said once
};

}  // namespace

void announce_window_rings(bool rings) {
  // The lock is held while the window rings and given back when its clock is
  // turned off; a killed program gives it back with its descriptors.
  static int held = -1;
  if (rings && held < 0) {
    held = open_lock("window", diary_key(kDiaryPath), O_RDWR | O_CREAT);
    if (held >= 0 && flock(held, LOCK_SH) != 0) {
      close(held);
      held = -1;
    }
  }
  if (!rings && held >= 0) {
    close(held);
    held = -1;
  }
}

int remind_command(int minutes_before) {
  const std::string folder = absolute(".");
  const std::string key = diary_key(kDiaryPath);
  const int lock = take_remind_lock(key);
  if (lock < 0) {
    if (errno != EWOULDBLOCK) {
      complain(
          "cannot start the reminders: no private folder for their lock (set "
          "XDG_RUNTIME_DIR to a folder of yours with mode 0700, or HOME)");
      return 1;
    }
    std::printf("ORB reminders are already running for this diary\n");
    return 0;
  }
  Reminders reminders(folder, key, lock, minutes_before * kMinute);
  if (chdir("/") != 0) {
    complain(std::string("cannot leave the data folder: ") + std::strerror(errno));
    return 1;
  }
  if (!reminders.ready()) {
    complain(std::string("cannot watch the diary and the clock: ") + std::strerror(errno));
    return 1;
  }
  if (!connect_notifications()) {
    complain("cannot reach the desktop's notifications");
    return 1;
  }
  return reminders.run();
}

}  // namespace orb
