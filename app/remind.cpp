#include "app/remind.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/appointments.h"
#include "app/autosync.h"
#include "app/codepage.h"
#include "app/command_tools.h"
#include "app/ical.h"
#include "app/launch.h"
#include "platform/folders.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "platform/text_field.h"
#include "platform/userlock.h"
#include "platform/wakeups.h"

namespace orb {

namespace {

// ------------------------------------------------------ where the diary is ---

std::string folder_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string absolute(const std::string& path) {
  const std::string real = real_path(path);
  return real.empty() ? path : real;
}

// Where a name really leads: its links followed (40 at most, as the kernel
// does); the file itself need not exist.
struct Place {
  std::string folder;  // absolute where it exists
  std::string name;
};

Place real_place(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    const std::optional<std::string> next = link_target(path);
    if (!next) break;
    path = (*next)[0] == '/' ? *next : folder_part(path) + "/" + *next;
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
  std::optional<FileId> folder = file_id(place.folder);
  if (!folder) {
    place = {folder_part(diary), kDiaryPath};  // the link leads nowhere yet: this folder's diary
    folder = file_id(place.folder);
    if (!folder) return {};
  }
  char key[64];
  std::snprintf(key, sizeof key, "%llx-%llx-%016llx",
                static_cast<unsigned long long>(folder->device),
                static_cast<unsigned long long>(folder->inode),
                static_cast<unsigned long long>(fnv1a(place.name)));
  return key;
}

// ---------------------------------------------- who else works on the diary ---

// The locks live where no other user can make, take or remove them
// (platform/userlock), so no one else can stop or silence the reminders.
constexpr const char* kRemindRole = "remind";
constexpr const char* kWindowRole = "window";

// The window holds a shared lock on its flag file while it rings; a reminder
// process that cannot take the lock whole knows the window is there.
bool window_rings(const std::string& key) { return user_lock_held(kWindowRole, key); }

// ------------------------------------------------------------ the schedule ---

constexpr std::time_t kMinute = 60;

std::time_t minute_of(std::time_t t) { return t - ((t % kMinute) + kMinute) % kMinute; }

// When the record's minute begins here; nothing for a record that can never ring.
std::optional<std::time_t> when(const appo& record) { return local_start(record); }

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
  if (!file_id(diary) && errno == ENOENT) return {};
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

// Shows the reminder; false, with the reason on standard error, when no
// notification service took it. A service that went away and came back (or
// a new session bus) is found again: the connection is made afresh once.
bool notify(const Reminder& reminder, std::time_t now) {
  const std::string title = cp437_to_utf8(text_of(reminder.record.name));
  const std::string body = body_of(reminder, now);
  const Failure why = show_notification(title.empty() ? "ORB" : title, body);
  if (why) complain("could not show the reminder \"" + title + "\" (" + body + "): " + *why);
  return !why;
}

// ------------------------------------------------------------- the waiting ---

std::time_t next_midnight(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_mday += 1;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The folders whose changes matter, each watched once: the data folder and
// the folder the diary really lies in for the diary's name (packing renames
// a new file over it) and for the folder's own removal; while the data
// folder is gone, its parent, to see it made again. The parent is not
// watched otherwise: a busy folder such as /tmp would wake the reminders
// for every file made there.
std::map<std::string, unsigned> folders_to_watch(const std::string& data_folder,
                                                 const std::string& diary, bool folder_there) {
  std::map<std::string, unsigned> wanted;
  if (folder_there) {
    wanted[data_folder] |= Wakeups::kAnyChange;
    wanted[real_place(diary).folder] |= Wakeups::kAnyChange;
  } else {
    wanted[folder_part(data_folder)] |= Wakeups::kNewEntry;
  }
  return wanted;
}

// ---------------------------------------------------------------- the sync ---

// A burst of writes to the diary makes one sync, this long after the last.
constexpr std::time_t kSettle = 5;

// With a sync set up, a sync runs in the background when the reminders
// start, every sync_every_minutes() after the last one started, and kSettle
// seconds after the diary last changed; one at a time, never holding up a
// reminder. The diary as a sync leaves it is what later changes are seen
// against, so that what the sync wrote starts no sync of its own.
class Syncs {
 public:
  Syncs(const std::string& folder, std::string diary)
      : sync_(program_beside_this(launch::kCommandsProgram).value_or(launch::kCommandsProgram),
              folder),
        diary_(std::move(diary)),
        seen_(file_stamp(diary_)) {}

  // Takes in a sync that has ended and starts one that is due, when
  // `may_start`; the second the next one is due, or nothing while one runs
  // or none is set up.
  std::optional<std::time_t> step(std::time_t now, bool may_start) {
    if (sync_.running()) {
      const std::optional<Failure> outcome = sync_.ended();
      if (!outcome) return std::nullopt;
      if (*outcome) complain("the sync failed: " + **outcome);
      seen_ = file_stamp(diary_);
      changed_at_.reset();
    }
    if (const FileStamp stamp = file_stamp(diary_); stamp != seen_) {
      seen_ = stamp;
      changed_at_ = now;
    }
    if (!may_start || !sync_set_up()) return std::nullopt;
    if (last_start_ && *last_start_ > now) last_start_ = now;  // the clock was set back
    const std::time_t every = sync_every_minutes() * kMinute;
    std::time_t due = last_start_ ? *last_start_ + every : now;
    if (changed_at_) due = std::min(due, *changed_at_ + kSettle);
    if (due > now) return due;
    last_start_ = now;
    changed_at_.reset();
    if (const Failure why = sync_.start(false)) {
      complain("the sync failed: " + *why);
      return now + every;
    }
    return std::nullopt;
  }

  const BackgroundRun& run() const { return sync_.run(); }

 private:
  BackgroundSync sync_;
  std::string diary_;
  FileStamp seen_;
  std::optional<std::time_t> last_start_, changed_at_;
};

// ------------------------------------------------------ the reminders' loop ---

// A clock set back by more than this starts the reminders over from the new
// time; smaller steps back ring nothing twice.
constexpr std::time_t kStepBack = 3600;
// Notifications the service did not take are tried again this often, this many times.
constexpr std::time_t kRetryEvery = kMinute;
constexpr int kRetries = 60;

class Reminders {
 public:
  Reminders(std::string folder, std::string key, UserLock lock, std::time_t ahead)
      : folder_(std::move(folder)),
        diary_(folder_ + "/" + kDiaryPath),
        key_(std::move(key)),
        lock_(std::move(lock)),
        ahead_(ahead),
        done_until_(minute_of(std::time(nullptr))),
        syncs_(folder_, diary_) {}

  bool ready() const { return wakeups_.ready(); }

  // Runs until another process takes over the diary (0).
  int run() {
    for (;;) {
      const bool folder_there = folder_is_there();
      if (folder_there && !keep_lock()) return 0;
      wakeups_.watch_folders(folders_to_watch(folder_, diary_, folder_there));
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
      if (const std::optional<std::time_t> sync_due = syncs_.step(now, folder_there))
        wake = std::min(wake, *sync_due);
      wakeups_.wait_until(wake, &syncs_.run());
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
  bool folder_is_there() const { return is_folder(folder_); }

  // Holds the lock of the diary as it now is (a new folder or link leads to
  // another one); false when another process already reminds of that one.
  bool keep_lock() {
    const std::string key = diary_key(diary_);
    if (key.empty() || key == key_) return true;
    UserLock lock;
    switch (lock.take_alone(kRemindRole, key)) {
      case UserLock::Outcome::unavailable:
        return true;  // keeps the old lock and goes on
      case UserLock::Outcome::busy:
        std::printf("ORB reminders for %s are now run by another process\n", folder_.c_str());
        return false;
      case UserLock::Outcome::taken:
        break;
    }
    lock_ = std::move(lock);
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

  std::string folder_;  // the data folder by its absolute name, followed when made again
  std::string diary_;   // the diary in it
  std::string key_;
  UserLock lock_;
  std::time_t ahead_;  // the warning's lead, 0 for none
  Wakeups wakeups_;
  // Every minute before this one has been reminded of.
  std::time_t done_until_;
  std::vector<Unsent> unsent_;
  std::vector<Reminder> rung_;  // what went out, for as long as the clock may come back to it
  std::string complained_;      // the last trouble said, so that it is said once
  Syncs syncs_;
};

}  // namespace

void announce_window_rings(bool rings) {
  // The lock is held while the window rings and given back when its clock is
  // turned off; a killed program gives it back with its descriptors.
  static UserLock held;
  if (rings && !held.held()) held.take_shared(kWindowRole, diary_key(kDiaryPath));
  if (!rings) held.release();
}

int remind_command(int minutes_before) {
  const std::string folder = absolute(".");
  const std::string key = diary_key(kDiaryPath);
  UserLock lock;
  switch (lock.take_alone(kRemindRole, key)) {
    case UserLock::Outcome::unavailable:
      complain(
          "cannot start the reminders: no private folder for their lock (set "
          "XDG_RUNTIME_DIR to a folder of yours with mode 0700, or HOME)");
      return 1;
    case UserLock::Outcome::busy:
      std::printf("ORB reminders are already running for this diary\n");
      return 0;
    case UserLock::Outcome::taken:
      break;
  }
  Reminders reminders(folder, key, std::move(lock), minutes_before * kMinute);
  if (!enter_folder("/")) {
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
