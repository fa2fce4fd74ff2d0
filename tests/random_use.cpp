/*
 * Plays seeded random input to the whole program in virtual time, checking after each event that
 * the files still decode and the clock still moves. Sessions follow one another in one scratch
 * folder until the event budget is spent. Within a session one event is scripted at a time, and
 * the callback queued behind it runs the checks and scripts the next, so the loop advances from
 * inside orb_main. Past the budget the events come from a mix that leaves the program. A failed
 * check is thrown out of the session and becomes the outcome's text, with the seed and the last
 * events.
 */
#include "tests/random_use.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/diary.h"
#include "app/settings.h"
#include "app/shell.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/recordfile.h"
#include "tests/diary_records.h"
#include "tests/fresh_start.h"
#include "tests/scratch_folder.h"

namespace orb::random_use {
namespace {

// Compared with the bare names of folder entries in check_files, so it must stay a plain file
// name.
constexpr const char* kSettingsPath = "orb.ini";

// ------------------------------------------------------------ the events ---

struct Event {
  // The kind decides which fields count: byte for Key and Extended, text for Typed, x and y for
  // Click and Drag, x2 and y2 for a Drag's release, ms for the time held or waited.
  enum Kind { Key, Extended, Typed, Click, Drag, Wait } kind = Key;
  std::uint8_t byte = 0;
  int x = 0, y = 0, x2 = 0, y2 = 0, ms = 0;
  std::string text{};
};

// Bytes outside printable ASCII appear as a backslash and their decimal value, so a typed
// "5-3-2002" with its Enter reads 5-3-2002\13.
std::string describe(const Event& e) {
  const auto at = [](int x, int y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  };
  switch (e.kind) {
    case Event::Key:
      return "key " + std::to_string(e.byte);
    case Event::Extended:
      return "extended key " + std::to_string(e.byte);
    case Event::Typed: {
      std::string shown;
      for (const char c : e.text) {
        // Plain char may be signed; without the cast a byte such as 130 would print as a negative
        // number.
        const auto byte = static_cast<unsigned char>(c);
        shown += byte >= 32 && byte < 127 ? std::string(1, c) : "\\" + std::to_string(byte);
      }
      return "typed \"" + shown + "\"";
    }
    case Event::Click:
      return "click at " + at(e.x, e.y) + " held " + std::to_string(e.ms) + " ms";
    case Event::Drag:
      return "press at " + at(e.x, e.y) + ", release at " + at(e.x2, e.y2);
    case Event::Wait:
      return "wait " + std::to_string(e.ms) + " ms";
  }
  return "?";
}

// Only adds to the host's script; the event takes effect once the program polls for input.
void play(HeadlessHost& h, const Event& e) {
  switch (e.kind) {
    case Event::Key:
      h.key(e.byte);
      break;
    case Event::Extended:
      h.ext(e.byte);
      break;
    case Event::Typed:
      h.keys(e.text);
      break;
    case Event::Click:
      h.click(e.x, e.y, e.ms);
      break;
    case Event::Drag:
      // The button is held at the first point for e.ms before the pointer moves, and the release
      // names the same point as the move.
      h.press(e.x, e.y).wait(e.ms).move(e.x2, e.y2).release(e.x2, e.y2);
      break;
    case Event::Wait:
      h.wait(e.ms);
      break;
  }
}

// The engine's sequence is fixed by the standard; the library's
// distributions are not, so numbers are drawn here.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  // n must be above zero, or the remainder divides by zero.
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
  // Both ends are included: between(20, 200) is 20 + below(181), so 20 to 200. It draws from the
  // engine even when lo equals hi.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  template <class T, std::size_t N>
  const T& one_of(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
  }

 private:
  std::mt19937_64 engine_;
};

struct Point {
  int x, y;
};

// Where the program's buttons stand: the six of a full-screen dialog, the
// rows of a centred one (400 pixels wide, 500 with three buttons or more),
// and the pages of the tour.
constexpr std::array<Point, 17> kButtons = {{{160, 419},
                                             {319, 419},
                                             {478, 419},
                                             {160, 449},
                                             {319, 449},
                                             {478, 449},
                                             {219, 309},
                                             {319, 309},
                                             {419, 309},
                                             {194, 309},
                                             {444, 309},
                                             {194, 279},
                                             {319, 279},
                                             {444, 279},
                                             {170, 327},
                                             {319, 327},
                                             {470, 327}}};

// Close boxes (full screen, centred, wide, tall, the desktop clock, the
// tour) and the maximize boxes of the options screen and the alert.
constexpr std::array<Point, 8> kTitleBoxes = {
    {{633, 7}, {513, 145}, {563, 145}, {513, 50}, {633, 156}, {610, 110}, {549, 145}, {499, 145}}};

// The calculator: its sixteen keys, OFF and the sign key.
constexpr std::array<Point, 18> kCalculatorKeys = {{{225, 175},
                                                    {285, 175},
                                                    {345, 175},
                                                    {405, 175},
                                                    {225, 235},
                                                    {285, 235},
                                                    {345, 235},
                                                    {405, 235},
                                                    {225, 295},
                                                    {285, 295},
                                                    {345, 295},
                                                    {405, 295},
                                                    {225, 355},
                                                    {285, 355},
                                                    {345, 355},
                                                    {405, 355},
                                                    {485, 175},
                                                    {485, 235}}};
// Also stands among kCalculatorKeys; the copy here lets calculator_off aim at it alone.
constexpr Point kCalculatorOff = {485, 175};

Event key(std::uint8_t byte) { return {.kind = Event::Key, .byte = byte}; }
Event typed(std::string text) { return {.kind = Event::Typed, .text = std::move(text)}; }

// Initializers in braces are evaluated from left to right, so x, y and ms take their draws in a
// fixed order. As arguments of a function call they could be drawn in another order by another
// compiler, and a seed would no longer name the same run.
Event click_near(Rng& r, Point p, int jitter) {
  return {.kind = Event::Click,
          .x = p.x + r.between(-jitter, jitter),
          .y = p.y + r.between(-jitter, jitter),
          .ms = r.between(20, 200)};
}

// The makers that draw nothing still take the Rng, so that all fit the one function pointer type
// in Choice.
Event enter(Rng&) { return key(key::kEnter); }
Event escape(Rng&) { return key(key::kEsc); }
Event backspace(Rng&) { return key(key::kBackspace); }
Event minus(Rng&) { return key('-'); }
Event digit(Rng& r) { return key(static_cast<std::uint8_t>('0' + r.below(10))); }
Event printable(Rng& r) { return key(static_cast<std::uint8_t>(r.between(32, 126))); }
Event any_byte(Rng& r) { return key(static_cast<std::uint8_t>(r.below(256))); }
Event arrow(Rng& r) {
  constexpr std::array<std::uint8_t, 4> kArrows = {key::kUp, key::kLeft, key::kRight, key::kDown};
  return {.kind = Event::Extended, .byte = r.one_of(kArrows)};
}

// Moves the highlight and takes the button, as a user picks a dialog's
// second or later button.
Event arrow_enter(Rng& r) {
  const Event move = arrow(r);
  // One typed string of prefix, arrow code and Enter counts as a single event, so no other random
  // event can fall between the move and the Enter. It is built from a list of characters, in which
  // a zero byte would not end the string.
  return typed({static_cast<char>(key::kExtended), static_cast<char>(move.byte),
                static_cast<char>(key::kEnter)});
}

std::string dashed(std::initializer_list<int> numbers) {
  // The text is empty just before the first number, so dashes fall only between numbers: {5, 3,
  // 2002} gives "5-3-2002" and the Enter.
  std::string text;
  for (const int n : numbers) text += (text.empty() ? "" : "-") + std::to_string(n);
  return text + '\r';
}

// A date or a time as the diary's input dialogs read them, often wrong.
Event date_or_time(Rng& r) {
  constexpr std::array<int, 6> kYears = {2002, 2003, 2001, 1, 0, 99};
  // The ranges reach past the valid ones at the edges: day 0 or 32, month 0 or 13 and, below, hour
  // 24 or 25 and minute 60 to 70.
  if (r.below(2) == 0) return typed(dashed({r.between(0, 32), r.between(0, 13), r.one_of(kYears)}));
  return typed(dashed({r.between(0, 25), r.between(0, 70)}));
}

// A date or a time that the dialogs accept.
Event valid_date_or_time(Rng& r) {
  // Days stop at 28 because every month has that many.
  if (r.below(2) == 0) return typed(dashed({r.between(1, 28), r.between(1, 12), 2002}));
  return typed(dashed({r.between(0, 23), r.between(0, 59)}));
}

Event button_click(Rng& r) { return click_near(r, r.one_of(kButtons), 12); }
Event title_box_click(Rng& r) { return click_near(r, r.one_of(kTitleBoxes), 3); }
Event calculator_click(Rng& r) { return click_near(r, r.one_of(kCalculatorKeys), 15); }
Event calculator_off(Rng& r) { return click_near(r, kCalculatorOff, 15); }
// No jitter here, so the click stays within the 640 by 480 screen even when the point is on its
// edge.
Event anywhere_click(Rng& r) { return click_near(r, {r.between(0, 639), r.between(0, 479)}, 0); }
Event drag(Rng& r) {
  return {.kind = Event::Drag,
          .x = r.between(0, 639),
          .y = r.between(0, 479),
          .x2 = r.between(0, 639),
          .y2 = r.between(0, 479),
          .ms = r.between(20, 500)};
}
Event short_wait(Rng& r) { return {.kind = Event::Wait, .ms = r.between(1, 500)}; }
// Minutes, so that the desktop clock runs and alarms come due.
Event long_wait(Rng& r) { return {.kind = Event::Wait, .ms = r.between(30'000, 240'000)}; }

// Weights are relative to their table's sum, not percentages: kUseMix adds up to 911, so a weight
// of 120 is drawn about 13 times in 100.
struct Choice {
  int weight;
  Event (*make)(Rng&);
};

// Use: mostly what moves through screens, some typing, a little of anything.
constexpr std::array<Choice, 18> kUseMix = {{{120, enter},
                                             {30, arrow_enter},
                                             {90, escape},
                                             {120, arrow},
                                             {60, digit},
                                             {20, minus},
                                             {50, printable},
                                             {20, backspace},
                                             {5, any_byte},
                                             {40, date_or_time},
                                             {140, button_click},
                                             {50, title_box_click},
                                             {40, calculator_click},
                                             {40, anywhere_click},
                                             {10, drag},
                                             {60, short_wait},
                                             {6, long_wait},
                                             {10, calculator_off}}};

// Leaving: what closes screens and confirms the exit.
constexpr std::array<Choice, 5> kLeaveMix = {
    {{8, escape}, {4, enter}, {2, valid_date_or_time}, {2, calculator_off}, {1, title_box_click}}};

// Walks the table, taking each weight off the drawn number until it falls within one. In
// kLeaveMix, with a total of 17, a draw of 13 passes escape (13 - 8 = 5) and enter (5 - 4 = 1) and
// lands on valid_date_or_time, as 1 is below 2.
template <std::size_t N>
Event pick(Rng& r, const std::array<Choice, N>& mix) {
  int total = 0;
  for (const Choice& c : mix) total += c.weight;
  int at = r.below(total);
  for (const Choice& c : mix) {
    if (at < c.weight) return c.make(r);
    at -= c.weight;
  }
  // Not reached while the weights are not negative, as the draw is below their sum; it gives the
  // function a value on every path.
  return mix.back().make(r);
}

// -------------------------------------------------------- file checks ---

bool is_flag(std::int16_t v) { return v == 0 || v == 1; }

// Why the settings file does not hold a record the program wrote, or "".
std::string settings_fault() {
  // The limit counts bytes as stored, where a 0x0A takes two (0x0D 0x0A), so a good record may
  // need more than kOptsBytes. A file over the limit comes back empty and is reported as 0 bytes.
  const std::optional<Bytes> stored = read_head(kSettingsPath, 2 * kOptsBytes);
  if (!stored) return "orb.ini cannot be read";
  if (stored->size() != kOptsBytes)
    return "orb.ini holds " + std::to_string(stored->size()) + " bytes";
  const std::optional<opts> record = checked_record(*stored);
  if (!record) return "orb.ini fails its checksum or its name has no end";
  // A matching checksum shows only that the bytes are the ones written; a wrong value that the
  // program itself stored is caught here.
  if (!is_flag(record->start_graphic) || !is_flag(record->end_graphic) || !is_flag(record->rtc) ||
      record->theme < 0 || record->theme > 2) {
    return "orb.ini holds a setting out of range";
  }
  return "";
}

// Why a stored appointment is not one the program could have written, or "".
std::string record_fault(RecordBytes bytes) {
  // The name must end within its field, or reading it as a string would run on into the fields
  // behind it.
  if (bytes[kAppoNameField - 1] != 0) return "name without its end";
  const diary_date d = date_of(bytes);
  if (validate_date(d.dd, d.mm, d.yy) != 0) {
    return "date " + std::to_string(d.dd) + "-" + std::to_string(d.mm) + "-" + std::to_string(d.yy);
  }
  const hm t = time_of(bytes);
  if (t.hrs < 0 || t.hrs > 23 || t.min < 0 || t.min > 59) {
    return "time " + std::to_string(t.hrs) + ":" + std::to_string(t.min);
  }
  return "";
}

// Scans the whole file and keeps the first bad record. A read error is reported before a torn
// tail, and a torn tail before a bad record.
std::string diary_fault() {
  std::string fault;
  std::size_t index = 0;
  ScanTotals totals;
  const Failure unread = for_each_record(
      kDiaryPath,
      [&](RecordBytes bytes) {
        // Counted for good records too, and before the check, so the report numbers records from
        // 1.
        ++index;
        // Once a fault is held the test stops at fault.empty(), so later records are neither
        // checked nor able to replace the first fault.
        if (fault.empty() && !(fault = record_fault(bytes)).empty()) {
          fault = "ORB.DAT record " + std::to_string(index) + ": " + fault;
        }
      },
      &totals);
  if (unread) return "ORB.DAT cannot be read: " + *unread;
  // Taken from the decoded total, since line-end encoding can make the stored size of whole
  // records any number.
  if (totals.decoded % kAppoBytes != 0) {
    return "ORB.DAT ends in a torn record (" + std::to_string(totals.decoded) + " bytes)";
  }
  return fault;
}

// --------------------------------------------------------------- the run ---

// Ends the process with the seed when the run stops making progress in real
// time: a loop that never polls cannot be caught any other way.
class Watchdog {
 public:
  // Progress is compared once per period, so a hang is noticed between one and two periods after
  // the last event: 60 to 120 seconds.
  static constexpr std::chrono::seconds kPatience{60};

  // The thread keeps a reference to the counter, which must outlive the watchdog; here it is a
  // member of the Run whose go() holds the watchdog.
  Watchdog(const std::atomic<std::int64_t>& progress, std::uint64_t seed)
      : thread_([&progress, seed](std::stop_token stop) { watch(stop, progress, seed); }) {}

 private:
  static void watch(std::stop_token stop, const std::atomic<std::int64_t>& progress,
                    std::uint64_t seed) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // No event count is -1, so the first look only records and can't report a hang.
    std::int64_t seen = -1;
    for (;;) {
      // The predicate is always false, so the wait ends only by the timeout or a stop request. The
      // stop request wakes it at once, and a finished run need not sit out the rest of the period.
      wake.wait_for(lock, stop, kPatience, [] { return false; });
      if (stop.stop_requested()) return;
      const std::int64_t now = progress.load();
      if (now == seen) {
        std::fprintf(stderr, "random use hangs: seed %llu, after event %lld\n",
                     static_cast<unsigned long long>(seed), static_cast<long long>(now));
        // An exception thrown here could not reach the stuck thread, so the process ends and the
        // line on stderr is all that tells the seed.
        std::abort();
      }
      seen = now;
    }
  }

  // Its destructor requests the stop and joins, so the thread is gone before go() returns.
  std::jthread thread_;
};

// Good for one go(): the random sequence, the clock and the event counts carry on from session to
// session and are not reset.
class Run {
 public:
  // Events with virtual time standing still before the run counts as stuck.
  static constexpr std::int64_t kStillEvents = 5'000;
  // Events allowed for leaving the program once the budget is spent.
  static constexpr std::int64_t kLeaveEvents = 10'000;

  Run(std::uint64_t seed, std::int64_t budget) : seed_(seed), budget_(budget), rng_(seed) {}

  Outcome go() {
    // One folder for all sessions, so each start reads the settings and diary the last one left.
    // Declared before the watchdog, it is removed after that thread has ended.
    const ScratchFolder folder("orb-random");
    folder_ = folder.path();
    const Watchdog watchdog(progress_, seed_);
    try {
      // A session that ends before the budget is spent is followed by another start of the
      // program.
      while (!run_session()) {
      }
    } catch (const ScriptExhausted& e) {
      // Thrown when the program wants input after schedule_next has stopped adding any. The host
      // knows neither seed nor events, so report() adds them here.
      outcome_.failure = report(std::string("the program could not be left: ") + e.what());
    } catch (const std::exception& e) {
      // A Failure's text has already been through report() and is not wrapped again.
      outcome_.failure = e.what();
    }
    outcome_.events = played_;
    return outcome_;
  }

 private:
  // Hides orb::Failure within this class, which is why seed_alarms writes that name in full.
  struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // One start of the program, as a fresh process would see it, with the
  // clock going on from the last; true when it ended after the budget.
  bool run_session() {
    host_ = &fresh_start(clock_);
    seed_alarms();
    // Stillness is measured afresh for each session; events played before the restart must not
    // count against the new host's clock.
    last_ms_ = 0;
    still_since_ = played_;
    // The new event takes over the dropped one's number and its slot in recent_: with 10 played
    // and 11 scheduled, the next is number 11 again.
    scheduled_ = played_;  // the last session's unplayed event is dropped
    // The first event has to be in the script before the program starts, as later ones are added
    // only by after_event.
    schedule_next();
    const int status = orb_main();
    if (status != 0) fail("the program ended with status " + std::to_string(status));
    // Leaving may write files after the last event's checks, so they are checked once more.
    check_files();
    ++outcome_.sessions;
    outcome_.alarms += siren_starts(host_->speaker_log());
    outcome_.virtual_ms += host_->now_ms();
    // The next session starts at this time, and its alarms are set ahead of it.
    clock_ = host_->local_time();
    return played_ >= budget_;
  }

  // Today's appointments a few minutes ahead, so that alarms ring.
  void seed_alarms() const {
    for (const int ahead : {1, 2, 4}) {
      // Minutes since midnight. At 23:58 that is 1438: one minute ahead gives 1439, stored as
      // 23:59, while two gives 1440, which belongs to tomorrow and is skipped.
      const int minute = clock_.hour * 60 + clock_.minute + ahead;
      if (minute >= 24 * 60) continue;
      const appo record = diary_test::make_appo("Random alarm", clock_.day, clock_.month,
                                                clock_.year, minute / 60, minute % 60);
      if (const orb::Failure error = append_appo(record)) fail("seeding an alarm: " + *error);
    }
  }

  static int siren_starts(const std::vector<SpeakerChange>& log) {
    int starts = 0;
    int previous = 0;
    for (const SpeakerChange& change : log) {
      // A siren starts its sweep at 440 Hz, and only a 440 that follows silence counts: 0, 440,
      // 490, 0, 440 makes two starts.
      starts += change.hz == 440 && previous == 0;
      previous = change.hz;
    }
    return starts;
  }

  // Scripts the next event and, behind it, the checks that follow it; past
  // the leaving allowance the script runs dry.
  void schedule_next() {
    if (played_ >= budget_ + kLeaveEvents) return;
    Event next = played_ < budget_ ? pick(rng_, kUseMix) : pick(rng_, kLeaveMix);
    // Must come before the move below, which may leave next without its text.
    play(*host_, next);
    // A ring of the last 16 events: the seventeenth, with index 16, overwrites slot 0.
    recent_[static_cast<std::size_t>(scheduled_++) % recent_.size()] = std::move(next);
    host_->then([this] { after_event(); });
  }

  void after_event() {
    // Counted before the checks, so that a failure names this event as the last one played. The
    // same step shows the watchdog that the run is alive.
    progress_.store(++played_);
    check_files();
    check_clock();
    // Comes last, so a failed check leaves nothing more in the script.
    schedule_next();
  }

  // Only the two files may stand in the folder, and each must decode; the
  // settings file, once written, never goes away.
  void check_files() {
    bool settings_here = false, diary_here = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name == kSettingsPath) {
        settings_here = true;
      } else if (name == kDiaryPath) {
        diary_here = true;
      } else {
        // A temporary file that a replacement left behind would count as stray too.
        fail("a stray file in the folder: " + name);
      }
    }
    // A missing settings file is fine until it has been seen once. The diary has no such rule and
    // may come and go.
    if (!settings_here && settings_seen_) fail("orb.ini is gone");
    settings_seen_ = settings_here;
    if (settings_here) fail_if(settings_fault());
    if (diary_here) fail_if(diary_fault());
  }

  void check_clock() {
    // Many events take no virtual time, so a still clock is a fault only after a long stretch: if
    // it last moved at event 200, the run fails at event 5200.
    const std::uint64_t now = host_->now_ms();
    if (now != last_ms_) {
      last_ms_ = now;
      still_since_ = played_;
    } else if (played_ - still_since_ >= kStillEvents) {
      fail("virtual time stood still for " + std::to_string(kStillEvents) + " events");
    }
  }

  // Thrown from the host's callback or from run_session itself; either way it ends the session and
  // is caught in go().
  [[noreturn]] void fail(const std::string& what) const { throw Failure(report(what)); }
  void fail_if(const std::string& fault) const {
    if (!fault.empty()) fail(fault);
  }

  std::string report(const std::string& what) const {
    std::string text = "random use failed with seed " + std::to_string(seed_) + " after event " +
                       std::to_string(played_) + " (waiting in " + machine::current_poll() +
                       "): " + what + "\nlast events, oldest first:\n";
    const auto size = static_cast<std::int64_t>(recent_.size());
    // Starts at the oldest event still in the ring: with 40 scheduled, k runs from 24 to 39,
    // printed as 25 to 40. With fewer than 16 it starts at 0.
    for (std::int64_t k = std::max<std::int64_t>(0, scheduled_ - size); k < scheduled_; ++k) {
      const Event& e = recent_[static_cast<std::size_t>(k % size)];
      // An event not below played_ was scripted but its checks have not run, so it is marked as
      // unfinished.
      text += "  " + std::to_string(k + 1) + ": " + describe(e) +
              (k < played_ ? "\n" : " (unfinished)\n");
    }
    return text;
  }

  const std::uint64_t seed_;
  const std::int64_t budget_;
  Rng rng_;
  std::filesystem::path folder_;
  // Not owned; fresh_start gives a host for each session, and the pointer is null before the
  // first.
  HeadlessHost* host_ = nullptr;
  LocalTime clock_ = kTestMorning;
  std::int64_t played_ = 0;     // events whose checks have run
  std::int64_t scheduled_ = 0;  // events given to the host
  // A copy of played_ for the watchdog's thread; played_ itself is not atomic and belongs to the
  // thread that runs the program.
  std::atomic<std::int64_t> progress_{0};
  std::uint64_t last_ms_ = 0;
  std::int64_t still_since_ = 0;
  bool settings_seen_ = false;
  std::array<Event, 16> recent_{};
  Outcome outcome_;
};

}  // namespace

Outcome run(std::uint64_t seed, std::int64_t events) { return Run(seed, events).go(); }

// An unset or empty variable gives the fallback. Text that does not start with a number reads as
// 0, and digits before other characters are taken alone, so "12x" gives 12.
std::uint64_t from_env(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

}  // namespace orb::random_use
