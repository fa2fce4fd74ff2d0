// The one seam between the program and the machine it really runs on.
// Everything above platform/ reaches the outside world only through the
// services built on this interface; back-ends (SDL, headless) implement it.
// docs/ARCHITECTURE.md follows a key, a click and a frame across this seam.
// The dependency runs one way: a back-end learns what the program needs only
// through these calls (the idle wait says who waits, how long and whether
// input is still unread), never by reading the poll layer above it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/framebuffer.h"

namespace orb {

// Local calendar date and wall-clock time, as the DOS clock would report it.
struct LocalTime {
  int year = 2000, month = 1, day = 1;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Where the program's pointer is and whether it should be drawn.
struct PointerState {
  int x = 0, y = 0;
  bool visible = false;
};

// Whether two pointer states look the same on the screen: where a hidden
// pointer is does not matter.
inline bool same_pointer(const PointerState& a, const PointerState& b) {
  return a.visible == b.visible && (!a.visible || (a.x == b.x && a.y == b.y));
}

// The left button and pointer position in 640x480 logical pixels.
struct MouseState {
  bool left = false;
  int x = 0, y = 0;
};

// Receives input from a back-end during pump(), in the order it happened.
class InputSink {
 public:
  virtual ~InputSink() = default;
  // One keystroke in DOS form: printable ASCII, 13 Enter, 27 Esc, 8 Backspace,
  // or an extended key as the pair (0, scan code).
  virtual void key_byte(std::uint8_t byte) = 0;
  // The mouse as it is now. Every press and every release is passed on, even
  // when several arrive in one pump; moves in between may be merged.
  virtual void mouse(const MouseState& state) = 0;
  // The user closed the window: the program should end with status 0.
  virtual void quit() = 0;
};

// What an idle poll tells the host about its wait.
struct IdleWait {
  // The service that waits ("getch", "kbhit", "getmousepos", ...), for
  // messages about a wait that can never end.
  const char* where = "";
  // The longest the wait may block; input that arrives ends it at once. 0: a
  // poll that must not block (one that is not part of a busy loop, or one
  // with input still to read).
  int max_ms = 0;
  // Input waits that the program is about to read (keys for a loop that
  // reads the keyboard, a mouse state waiting its turn or still in view): it
  // can go on without more. max_ms is then 0.
  bool input_unread = false;
};

class Host {
 public:
  virtual ~Host() = default;

  // Opens the display; on failure the reason (a short line), and nothing is
  // shown then.
  virtual Failure open() = 0;
  // Closes the display; the program goes back to plain text output.
  virtual void close() = 0;

  // Shows the frame. `changed_rows` flags the rows that differ from the last
  // presented frame (all set on the first call). The pointer is drawn over
  // the frame, never into it. `frame` stays as it is until the next
  // present() or close(), so a host may read it then (a frame whose turn has
  // not come yet, a display that lost its texture) instead of copying it.
  virtual void present(const Framebuffer& frame, const RowMask& changed_rows,
                       const PointerState& pointer) = 0;

  // Delivers all input that arrived since the last call to `sink`.
  // Returns true if anything was delivered.
  virtual bool pump(InputSink& sink) = 0;
  // Blocks until input arrives or `wait.max_ms` passed, whichever is first;
  // used by idle polls so that a waiting program does not burn a core. Input
  // must end the wait at once: a wait never stands between the user and the
  // program.
  virtual void wait_input(const IdleWait& wait) = 0;

  // Whether present() should be called at all (a host that shows nothing
  // can spare the frame comparison).
  virtual bool wants_frames() const { return true; }

  // Monotonic milliseconds and sleeping on the same clock.
  virtual std::uint64_t now_ms() = 0;
  virtual void sleep_ms(int ms) = 0;
  virtual LocalTime local_time() = 0;

  // The PC speaker: a square wave of `hz`, or silence for 0.
  virtual void speaker(int hz) = 0;
  // The program needs the user (an alarm rings): a host with a window asks
  // the desktop to draw the user's eye to it; asking again while it is
  // already asked changes nothing.
  virtual void request_attention() = 0;

  // Plain text output while the display is closed (before graphics start or
  // after they end).
  virtual void text_out(const std::string& text) = 0;
};

// What a piece of typed text gave the program.
struct Typed {
  bool delivered = false;  // at least one keystroke reached the sink
  int refused = 0;         // letters that code page 437 lacks, which reach no one
};

// Text as a window system or a browser gives it (UTF-8, from any keyboard
// layout, dead keys and compose already applied) as keystrokes: printable
// ASCII as itself and every other letter as its code page 437 byte (é 0x82,
// ß 0xE1). A letter the page lacks, or a broken sequence, is refused rather
// than stored as something else; control codes are no text and are dropped.
Typed type_text(std::string_view utf8, InputSink& sink);

// The speaker's short click that tells the user a key was refused (the
// click of a key in a button dialog). Nothing while a tone already sounds.
void click_refused(Host& host, bool tone_sounding);

// Thrown from an input poll when the user closed the window; the program's
// entry catches it and ends with status 0 (every change is already saved).
struct ProgramQuit {};

// The host in use; installed once at start-up (the program's entry, a test).
void set_host(Host* host);
Host& host();

}  // namespace orb
