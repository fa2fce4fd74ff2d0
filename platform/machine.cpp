#include "platform/machine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/graphics.h"

namespace orb {

namespace {

// Type-ahead beyond this is dropped, as a full keyboard buffer would.
constexpr std::size_t kKeyBufferLimit = 256;
// How long an idle poll may wait for input before it returns; input ends the
// wait at once. A loop that waits for nothing but input wakes this often.
constexpr int kIdleWaitMs = 1000;
// Polls closer together than this form a busy loop, which may wait.
constexpr std::uint64_t kBusyGapMs = 2;
// The most places one round of a loop reads at; a loop that reads at more
// without coming round counts as having come round.
constexpr std::size_t kMostReadsInRound = 32;
// Moves waiting beyond this are merged into the last state, as a driver with
// a full event queue would; a press or a release is never merged away.
constexpr std::size_t kMouseQueueLimit = 64;
constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 30;

bool same_site(const ReadSite& a, const ReadSite& b) {
  return a.line == b.line && (a.file == b.file || std::strcmp(a.file, b.file) == 0);
}

// The places a loop read at since some moment. A loop has come round when it
// reads again at a place it read at already: every read of its round has had
// its turn. No count of reads is assumed, so a read added to a loop changes
// nothing.
class ReadsSince {
 public:
  // Notes a read at `site`; true when the loop has come round.
  bool came_round(const ReadSite& site) {
    for (std::size_t i = 0; i < count_; ++i)
      if (same_site(sites_[i], site)) return true;
    if (count_ == sites_.size()) return true;
    sites_[count_++] = site;
    return false;
  }
  void note(const ReadSite& site) { static_cast<void>(came_round(site)); }
  void clear() { count_ = 0; }

 private:
  std::array<ReadSite, kMostReadsInRound> sites_{};
  std::size_t count_ = 0;
};

// The mouse as the program's polls see it. A press or a release stays in
// view until the loop that reads it has come round, read or not, and what
// arrives meanwhile waits its turn in order (consecutive moves merged into
// the latest): a quick click brings the press and its release in one pump,
// and every reader of a round of the program's loop must see the press.
class MouseQueue {
 public:
  void arrive(const MouseState& state) {
    // Read or not: another reader of the round may still be to see it.
    if (later_.empty() && !transition_) return show(state);
    const bool merges = !later_.empty() && later_.back().left == state.left;
    if (merges && (later_.size() >= kMouseQueueLimit || last_is_move()))
      later_.back() = state;
    else
      later_.push_back(state);
  }
  // A poll at `site`, before its pump: a press or a release that every
  // read of the loop has seen gives way to what waits. True when one did.
  bool reading_at(const ReadSite& site) {
    const bool ended = transition_ && seen_.came_round(site);
    if (ended) transition_ = false;
    while (!later_.empty() && !transition_) {
      show(later_.front());
      later_.pop_front();
    }
    return ended;
  }
  // The read at `site` after its pump sees what is in view now.
  void seen_at(const ReadSite& site) {
    if (transition_) seen_.note(site);
  }
  const MouseState& in_view() const { return view_; }
  // A press or a release in view that the readers of the loop are still
  // to see.
  bool transition_showing() const { return transition_; }
  // Where the pointer is now, in view or still waiting.
  const MouseState& latest() const { return later_.empty() ? view_ : later_.back(); }
  bool waiting() const { return !later_.empty(); }
  void clear() { *this = MouseQueue{}; }

 private:
  bool last_is_move() const {
    const MouseState& before = later_.size() == 1 ? view_ : later_[later_.size() - 2];
    return before.left == later_.back().left;
  }
  void show(const MouseState& state) {
    transition_ = state.left != view_.left;
    view_ = state;
    seen_.clear();
  }

  MouseState view_{};
  bool transition_ = false;  // view_ changed the button, and the loop is still to come round
  ReadsSince seen_;          // where the loop read since view_ came into view
  std::deque<MouseState> later_;
};

// The rounds of the loop that polls, told by where it reads: a pause (a
// delay, the clock's pause) or a drawn screen starts a round, and reading
// again at a place of the round starts the next one.
class LoopRounds {
 public:
  void read_at(const ReadSite& site) {
    if (!reads_.came_round(site)) return;
    keyboard_before_ = keyboard_now_;
    keyboard_now_ = false;
    came_round_since_pause_ = true;
    reads_.clear();
    reads_.note(site);
  }
  void keyboard_checked() { keyboard_now_ = true; }
  // The loop is about to act on what it read (a press or a release that
  // every read has seen): only once it comes round again may it wait.
  void acting_from(const ReadSite& site) {
    came_round_since_pause_ = false;
    reads_.clear();
    reads_.note(site);
  }
  void pause() {
    keyboard_before_ = keyboard_before_ || keyboard_now_;
    keyboard_now_ = false;
    came_round_since_pause_ = false;
    reads_.clear();
  }
  // A loop that came round without pausing is not paced by a pause.
  bool paced() const { return !came_round_since_pause_; }
  // Keys that wait are about to be read when the loop checks the keyboard,
  // as it did in this round or the one before; keys kept for a later screen
  // by a loop that reads only the mouse do not keep it from waiting.
  bool reads_keys() const { return keyboard_now_ || keyboard_before_; }
  void clear() { *this = LoopRounds{}; }

 private:
  ReadsSince reads_;
  bool keyboard_now_ = false;
  bool keyboard_before_ = false;
  bool came_round_since_pause_ = true;  // nothing paces the loop at the start
};

struct Machine final : InputSink {
  std::deque<std::uint8_t> keys;
  MouseQueue mouse_queue;
  bool last_read_left = false;
  // A press or a release read since the last pause: the program acts on it
  // next, so the pause must not hold that back.
  bool button_read_since_pause = false;
  LoopRounds rounds;
  std::uint64_t polled_generation = 0;  // the screen as the last poll found it
  bool pointer_shown = false;           // as the mouse driver last said
  bool quit_requested = false;
  const char* last_poll = "startup";
  std::uint64_t last_poll_ms = 0;
  Framebuffer last_frame{};
  std::uint64_t last_generation = 0;
  PointerState last_pointer{};
  bool presented_once = false;
  int cursor_col = 0, cursor_row = 0;
  std::uint32_t rand_seed = 1;

  void key_byte(std::uint8_t byte) override {
    if (keys.size() < kKeyBufferLimit) keys.push_back(byte);
  }
  void mouse(const MouseState& state) override { mouse_queue.arrive(state); }
  void quit() override { quit_requested = true; }
};

Machine& state() {
  static Machine machine;
  return machine;
}

// Input the program is about to read: keys for a loop that checks the
// keyboard, a mouse state waiting its turn, or a press or a release still in
// view for this round's readers. No wait may hold it back.
bool input_pending(const Machine& s) {
  return (!s.keys.empty() && s.rounds.reads_keys()) || s.mouse_queue.waiting() ||
         s.mouse_queue.transition_showing();
}

// A pause starts a new round of a paced loop.
void start_pause(Machine& s) {
  s.rounds.pause();
  s.button_read_since_pause = false;
}

RowMask changed_rows(const Framebuffer& now, const Framebuffer& before) {
  RowMask rows;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
    rows[static_cast<std::size_t>(y)] =
        std::memcmp(now.data() + at, before.data() + at, kScreenWidth) != 0;
  }
  return rows;
}

// The one copy of a frame on its way out: the rows that changed.
void copy_rows(const Framebuffer& from, const RowMask& rows, Framebuffer& to) {
  for (int y = 0; y < kScreenHeight; ++y) {
    if (!rows[static_cast<std::size_t>(y)]) continue;
    const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
    std::memcpy(to.data() + at, from.data() + at, kScreenWidth);
  }
}

void put_console_char(char c) {
  Machine& s = state();
  if (c == '\n') {
    s.cursor_col = 0;
    s.cursor_row = std::min(s.cursor_row + 1, kConsoleRows - 1);
    return;
  }
  if (c == '\r') {
    s.cursor_col = 0;
    return;
  }
  draw_console_cell(s.cursor_col, s.cursor_row, static_cast<std::uint8_t>(c), WHITE);
  if (++s.cursor_col == kConsoleColumns) put_console_char('\n');
}

}  // namespace

namespace machine {

void poll(const char* where, const ReadSite& site) {
  Machine& s = state();
  s.last_poll = where;
  Host& h = host();
  // A screen that was drawn since the last poll is about to run its loop's
  // first round (its hooks, the first pause of a paced loop): like a pause,
  // drawing spares the polls after it their wait.
  if (std::exchange(s.polled_generation, screen_generation()) != screen_generation())
    s.rounds.pause();
  s.rounds.read_at(site);
  if (s.mouse_queue.reading_at(site)) s.rounds.acting_from(site);
  if (!h.pump(s)) {
    present_if_changed();
    // Only a busy loop with nothing left to read waits; the wait ends the
    // moment input comes.
    const bool pending = input_pending(s);
    const bool busy = h.now_ms() - s.last_poll_ms < kBusyGapMs && !s.rounds.paced() && !pending;
    h.wait_input({where, busy ? kIdleWaitMs : 0, pending});
  }
  s.mouse_queue.seen_at(site);
  s.last_poll_ms = h.now_ms();
  if (s.quit_requested) throw ProgramQuit{};
}

const char* current_poll() { return state().last_poll; }

void present_if_changed() {
  Host& h = host();
  if (!graphics_open() || !h.wants_frames()) return;
  Machine& s = state();
  const Framebuffer& frame = screen();
  const MouseState& at = s.mouse_queue.latest();
  const PointerState pointer{at.x, at.y, s.pointer_shown};
  const bool drawn = screen_generation() != s.last_generation;
  if (s.presented_once && !drawn && same_pointer(pointer, s.last_pointer)) return;
  RowMask rows;
  if (s.presented_once) {
    rows = changed_rows(frame, s.last_frame);
    if (rows.none() && same_pointer(pointer, s.last_pointer)) {
      s.last_generation = screen_generation();
      return;
    }
  } else {
    rows.set();
  }
  copy_rows(frame, rows, s.last_frame);
  h.present(s.last_frame, rows, pointer);
  s.last_generation = screen_generation();
  s.last_pointer = pointer;
  s.presented_once = true;
}

bool key_waiting() { return !state().keys.empty(); }

std::uint8_t take_key() {
  Machine& s = state();
  const std::uint8_t byte = s.keys.front();
  s.keys.pop_front();
  return byte;
}

MouseState mouse() {
  Machine& s = state();
  const MouseState& now = s.mouse_queue.in_view();
  if (now.left != s.last_read_left) {
    s.last_read_left = now.left;
    s.button_read_since_pause = true;
  }
  return now;
}

void keyboard_checked() { state().rounds.keyboard_checked(); }

void show_pointer(bool shown) { state().pointer_shown = shown; }

void reset() {
  Machine& s = state();
  s.keys.clear();
  s.mouse_queue.clear();
  s.last_read_left = false;
  s.button_read_since_pause = false;
  s.rounds.clear();
  s.polled_generation = screen_generation();
  s.quit_requested = false;
  s.last_poll_ms = 0;
  s.presented_once = false;
  s.cursor_col = s.cursor_row = 0;
}

}  // namespace machine

// Each read notes that the loop checks the keyboard after its poll, which
// may have started the loop's next round.
int kbhit(const ReadSite& site) {
  if (!machine::key_waiting()) machine::poll("kbhit", site);
  machine::keyboard_checked();
  return machine::key_waiting() ? 1 : 0;
}

int getch(const ReadSite& site) {
  while (!machine::key_waiting()) {
    machine::poll("getch", site);
    machine::keyboard_checked();
  }
  machine::keyboard_checked();
  return machine::take_key();
}

void delay(unsigned milliseconds) {
  machine::present_if_changed();
  if (milliseconds > 0) start_pause(state());
  host().sleep_ms(static_cast<int>(milliseconds));
}

void delay_until_input(unsigned milliseconds) {
  Machine& s = state();
  Host& h = host();
  // The user acted when a key or a mouse change waits, or when the round
  // before the pause read a press or a release; a button held still, once
  // read, leaves the pause pacing the loop.
  const bool acting = s.button_read_since_pause;
  // Only a pause that waits shows what was drawn before it; otherwise the
  // next poll does, with what the loop draws right after (the clock's
  // digits with their window).
  if (!acting && milliseconds > 0) machine::present_if_changed();
  start_pause(s);
  const std::uint64_t end = h.now_ms() + milliseconds;
  while (!acting && h.now_ms() < end && !input_pending(s)) {
    if (h.pump(s)) break;
    h.wait_input({"delay_until_input", static_cast<int>(end - h.now_ms()), false});
  }
  s.last_poll_ms = h.now_ms();
  if (s.quit_requested) throw ProgramQuit{};
}

void sound(unsigned hz) { host().speaker(static_cast<int>(hz)); }

void nosound() { host().speaker(0); }

void request_attention() { host().request_attention(); }

void getdate(dos_date* d) {
  const LocalTime now = host().local_time();
  *d = {now.year, now.day, now.month};
}

void gettime(dos_time* t) {
  const LocalTime now = host().local_time();
  *t = {now.minute, now.hour, now.hundredths, now.second};
}

void cputs(std::string_view text) {
  if (!graphics_open()) {
    host().text_out(std::string(text));
    return;
  }
  for (const char c : text) put_console_char(c);
}

void gotoxy(int column, int row) {
  Machine& s = state();
  if (column < 1 || column > kConsoleColumns || row < 1 || row > kConsoleRows) return;
  s.cursor_col = column - 1;
  s.cursor_row = row - 1;
}

void clrscr() {
  state().cursor_col = 0;
  state().cursor_row = 0;
}

// The classic run-time generator: a 32-bit linear congruence whose upper
// bits give 15-bit numbers, starting from seed 1.
int rand() {
  std::uint32_t& seed = state().rand_seed;
  seed = seed * 22695477u + 1u;
  return static_cast<int>((seed >> 16) & 0x7FFFu);
}

void reset_rand() { state().rand_seed = 1; }

int remove(const char* path) { return std::remove(path); }

int rename(const char* from, const char* to) { return std::rename(from, to); }

}  // namespace orb
