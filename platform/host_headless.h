// A host without a display, for tests and scripted screenshots: a virtual
// clock, a script of keys, mouse moves and waits, a log of the speaker, and
// the screen as pixels. Time moves only through delay() and idle waits, which
// end where the next scripted step is due or where the wait runs out, as a
// real window's wait ends when input comes; runs are fast and repeat exactly.
// docs/ARCHITECTURE.md, "Tests", tells how a test runs on it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace orb {

// Thrown when the program waits for input that the script no longer has.
struct ScriptExhausted : std::runtime_error {
  explicit ScriptExhausted(const std::string& where)
      : std::runtime_error("script ran dry while the program waited in " + where) {}
};

struct SpeakerChange {
  std::uint64_t at_ms;
  int hz;  // 0: silence
  bool operator==(const SpeakerChange&) const = default;
};

class HeadlessHost : public Host {
 public:
  // Idle polls allowed once the script is played out while keys still wait.
  static constexpr int kPollsPastScript = 100000;

  HeadlessHost();
  ~HeadlessHost() override;

  // --- the script, played in order; every call returns *this -------------
  HeadlessHost& key(std::uint8_t byte);       // one key byte
  HeadlessHost& keys(std::string_view text);  // one byte per character
  HeadlessHost& ext(std::uint8_t scan);       // an extended key: 0, scan code, in one pump
  // Text as a window system gives it (UTF-8), in one pump: code page 437
  // bytes, a letter the page lacks refused with a click (type_text).
  HeadlessHost& text(std::string_view utf8);
  HeadlessHost& move(int x, int y);     // pointer moves, button unchanged
  HeadlessHost& press(int x, int y);    // left button goes down at (x, y)
  HeadlessHost& release(int x, int y);  // left button goes up at (x, y)
  // press, hold for `hold_ms` of virtual time, release at the same place.
  HeadlessHost& click(int x, int y, int hold_ms = 100);
  HeadlessHost& wait(int ms);  // the next step comes `ms` later
  // A press and its release in one pump, as a quick click or a touchpad tap
  // reaches a real window.
  HeadlessHost& tap(int x, int y);
  // Several keys in one pump, as keys typed while the program was busy.
  HeadlessHost& keys_at_once(std::string_view text);
  // Runs `fn` when the script reaches this point (inspect the screen, save a
  // picture, change the clock).
  HeadlessHost& then(std::function<void()> fn);
  bool script_done() const { return steps_.empty(); }

  // --- set-up -------------------------------------------------------------
  void set_local_time(const LocalTime& at_start);  // wall clock at virtual 0
  void set_display_available(bool available) { display_available_ = available; }
  // Frames are compared and counted only when asked for: most runs never
  // look at them, and long virtual waits stay fast.
  void set_present_frames(bool on) { present_frames_ = on; }
  bool wants_frames() const override { return present_frames_; }

  // --- observations -------------------------------------------------------
  const std::vector<SpeakerChange>& speaker_log() const { return speaker_log_; }
  // The log as lines such as "500 Hz at 1200 ms" and "off at 1300 ms".
  std::string speaker_text() const;
  const std::string& text_output() const { return text_output_; }
  int presents() const { return presents_; }
  // How often the program asked for the user's attention.
  int attention_requests() const { return attention_requests_; }
  bool is_open() const { return open_; }
  // The pointer as last presented.
  const PointerState& pointer() const { return pointer_; }

  // --- Host ---------------------------------------------------------------
  Failure open() override;
  void close() override;
  void present(const Framebuffer& frame, const RowMask& changed_rows,
               const PointerState& pointer) override;
  bool pump(InputSink& sink) override;
  void wait_input(const IdleWait& wait) override;
  std::uint64_t now_ms() override { return now_ms_; }
  void sleep_ms(int ms) override;
  LocalTime local_time() override;
  void speaker(int hz) override;
  void request_attention() override { ++attention_requests_; }
  void text_out(const std::string& text) override;

 private:
  struct Step {
    enum Kind { Key, Text, Mouse, Wait, Call } kind = Key;
    std::uint8_t byte = 0;
    std::string text{};
    MouseState mouse{};
    int ms = 0;
    std::function<void()> fn{};
    bool same_pump = false;  // an input that arrives with the one before it
  };

  HeadlessHost& push(Step step);
  static bool is_input(const Step& step);
  void take_timed_step();  // the first step, a wait or a check
  void pass_time(std::uint64_t end, bool input_ends);
  HeadlessHost& push_with_previous(Step step);
  bool next_joins_pump() const;

  std::deque<Step> steps_;
  std::uint64_t now_ms_ = 0;
  std::uint64_t next_due_ms_ = 0;
  MouseState mouse_{};
  bool mouse_script_left_ = false;  // the button as the script leaves it
  LocalTime start_time_{2002, 8, 5, 10, 0, 0, 0};
  bool display_available_ = true;
  bool present_frames_ = false;
  bool open_ = false;
  int speaker_hz_ = 0;
  std::vector<SpeakerChange> speaker_log_;
  std::string text_output_;
  int presents_ = 0;
  int attention_requests_ = 0;
  int polls_past_script_ = 0;
  PointerState pointer_{};
};

// Installs a fresh headless host and a fresh machine state (screen, drawing
// state, keyboard buffer, mouse driver, generator) for one test or run.
HeadlessHost& use_headless_host();

}  // namespace orb
