#include "platform/host_headless.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/mousedrv.h"

namespace orb {

HeadlessHost::HeadlessHost() = default;
HeadlessHost::~HeadlessHost() = default;

HeadlessHost& HeadlessHost::push(Step step) {
  steps_.push_back(std::move(step));
  return *this;
}

HeadlessHost& HeadlessHost::key(std::uint8_t byte) {
  return push({.kind = Step::Key, .byte = byte});
}

HeadlessHost& HeadlessHost::keys(std::string_view text) {
  for (const char c : text) key(static_cast<std::uint8_t>(c));
  return *this;
}

// Both bytes in one pump, as a real keyboard's extended key reaches the
// program.
HeadlessHost& HeadlessHost::ext(std::uint8_t scan) {
  key(key::kExtended);
  return push_with_previous({.kind = Step::Key, .byte = scan});
}

HeadlessHost& HeadlessHost::text(std::string_view utf8) {
  return push({.kind = Step::Text, .text = std::string(utf8)});
}

HeadlessHost& HeadlessHost::move(int x, int y) {
  return push({.kind = Step::Mouse, .mouse = {mouse_script_left_, x, y}});
}

HeadlessHost& HeadlessHost::press(int x, int y) {
  mouse_script_left_ = true;
  return push({.kind = Step::Mouse, .mouse = {true, x, y}});
}

HeadlessHost& HeadlessHost::release(int x, int y) {
  mouse_script_left_ = false;
  return push({.kind = Step::Mouse, .mouse = {false, x, y}});
}

HeadlessHost& HeadlessHost::click(int x, int y, int hold_ms) {
  return press(x, y).wait(hold_ms).release(x, y);
}

HeadlessHost& HeadlessHost::tap(int x, int y) {
  press(x, y);
  mouse_script_left_ = false;
  return push_with_previous({.kind = Step::Mouse, .mouse = {false, x, y}});
}

HeadlessHost& HeadlessHost::keys_at_once(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    Step step{.kind = Step::Key, .byte = static_cast<std::uint8_t>(text[i])};
    if (i == 0)
      push(std::move(step));
    else
      push_with_previous(std::move(step));
  }
  return *this;
}

HeadlessHost& HeadlessHost::push_with_previous(Step step) {
  step.same_pump = true;
  return push(std::move(step));
}

HeadlessHost& HeadlessHost::wait(int ms) { return push({.kind = Step::Wait, .ms = ms}); }

HeadlessHost& HeadlessHost::then(std::function<void()> fn) {
  return push({.kind = Step::Call, .fn = std::move(fn)});
}

void HeadlessHost::set_local_time(const LocalTime& at_start) { start_time_ = at_start; }

std::string HeadlessHost::speaker_text() const {
  std::string text;
  for (const SpeakerChange& change : speaker_log_) {
    text += change.hz ? std::to_string(change.hz) + " Hz" : std::string("off");
    text += " at " + std::to_string(change.at_ms) + " ms\n";
  }
  return text;
}

Failure HeadlessHost::open() {
  if (!display_available_) return "no display";
  open_ = true;
  return std::nullopt;
}

void HeadlessHost::close() { open_ = false; }

void HeadlessHost::present(const Framebuffer&, const RowMask&, const PointerState& pointer) {
  ++presents_;
  pointer_ = pointer;
}

bool HeadlessHost::next_joins_pump() const { return !steps_.empty() && steps_.front().same_pump; }

// Applies the steps that are due, up to and including one input (with those
// scripted to arrive in the same pump): each other key byte and change of the
// mouse arrives in a poll of its own, so that checks and waits scripted
// between them run at the moment they stand for.
bool HeadlessHost::pump(InputSink& sink) {
  while (!steps_.empty() && now_ms_ >= next_due_ms_) {
    if (!is_input(steps_.front())) {
      take_timed_step();
      continue;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.kind == Step::Key) {
      sink.key_byte(step.byte);
    } else if (step.kind == Step::Text) {
      if (type_text(step.text, sink).refused > 0) click_refused(*this, speaker_hz_ != 0);
    } else {
      mouse_ = step.mouse;
      sink.mouse(mouse_);
    }
    if (!next_joins_pump()) return true;
  }
  return false;
}

bool HeadlessHost::is_input(const Step& step) {
  return step.kind == Step::Key || step.kind == Step::Text || step.kind == Step::Mouse;
}

void HeadlessHost::take_timed_step() {
  Step step = std::move(steps_.front());
  steps_.pop_front();
  if (step.kind == Step::Wait)
    next_due_ms_ = now_ms_ + static_cast<std::uint64_t>(step.ms);
  else
    step.fn();
}

// The clock moves on towards `end` as a real one would: the waits and checks
// that fall due on the way are taken at their moment (a check sees the screen
// as it is then, and wakes nobody); input that falls due ends the passage
// when `input_ends`, or else waits for the next pump.
void HeadlessHost::pass_time(std::uint64_t end, bool input_ends) {
  while (!steps_.empty() && next_due_ms_ <= end) {
    now_ms_ = std::max(now_ms_, next_due_ms_);
    if (is_input(steps_.front())) {
      if (input_ends) return;
      break;
    }
    take_timed_step();
  }
  // A wait stops where the script's last wait ends: the run is stuck there.
  if (input_ends && steps_.empty() && next_due_ms_ > now_ms_) end = std::min(end, next_due_ms_);
  now_ms_ = std::max(now_ms_, end);
}

// Waits as a real window does: until input arrives or the wait's longest time
// has passed, whichever comes first. With the script played out the run is
// stuck, unless input still waits for the program to read it; a program that
// never does is stuck too, after a while.
void HeadlessHost::wait_input(const IdleWait& wait) {
  if (steps_.empty() && now_ms_ >= next_due_ms_) {
    const bool input_to_read = wait.input_unread && ++polls_past_script_ < kPollsPastScript;
    if (!input_to_read) throw ScriptExhausted(wait.where);
    return;
  }
  if (wait.max_ms > 0) pass_time(now_ms_ + static_cast<std::uint64_t>(wait.max_ms), true);
}

// A pause as the program's delay() makes it: the whole time passes; input
// that comes meanwhile is delivered by the next pump.
void HeadlessHost::sleep_ms(int ms) {
  if (ms > 0) pass_time(now_ms_ + static_cast<std::uint64_t>(ms), false);
}

// The wall clock: the start time plus the virtual milliseconds, counted in
// UTC so that no daylight-saving jump falls into a run.
LocalTime HeadlessHost::local_time() {
  std::tm start{};
  start.tm_year = start_time_.year - 1900;
  start.tm_mon = start_time_.month - 1;
  start.tm_mday = start_time_.day;
  start.tm_hour = start_time_.hour;
  start.tm_min = start_time_.minute;
  start.tm_sec = start_time_.second;
  const std::uint64_t elapsed_ms =
      now_ms_ + static_cast<std::uint64_t>(start_time_.hundredths) * 10;
  const std::time_t at = timegm(&start) + static_cast<std::time_t>(elapsed_ms / 1000);
  std::tm now{};
  gmtime_r(&at, &now);
  return {now.tm_year + 1900,
          now.tm_mon + 1,
          now.tm_mday,
          now.tm_hour,
          now.tm_min,
          now.tm_sec,
          static_cast<int>(elapsed_ms % 1000 / 10)};
}

void HeadlessHost::speaker(int hz) {
  if (hz == speaker_hz_) return;
  speaker_hz_ = hz;
  speaker_log_.push_back({now_ms_, hz});
}

void HeadlessHost::text_out(const std::string& text) { text_output_ += text; }

HeadlessHost& use_headless_host() {
  static std::unique_ptr<HeadlessHost> current;
  auto fresh = std::make_unique<HeadlessHost>();
  set_host(fresh.get());
  current = std::move(fresh);
  reset_graphics();
  machine::reset();
  reset_rand();
  regs reset_call, answer;
  reset_call.ax = 0;
  mouse_interrupt(reset_call, answer);
  return *current;
}

}  // namespace orb
