// The browser back-end of the host seam. The page (assets/web/page.js) owns
// the document: the canvas and its scale, the pointer's overlay, the Web
// Audio speaker and the files' store; this file turns the host's calls into
// calls on it and the page's input into the program's.
//
// Input: html5.h callbacks fill a queue in arrival order, which the next
// pump hands over whole. Moves with the button unchanged merge into the last
// queued move; a press or a release is always queued, so a press and its
// release within one frame both reach the program, in order.
//
// Waiting: the program's polling loops run inside the browser's event loop
// through ASYNCIFY. An idle poll sleeps until input arrives or its time is
// up; a poll that must not wait, or that leaves input unread in the
// program's buffers, still yields now and then, so that the page keeps
// drawing and taking input. A sleep (the program's delay) is a timed pause
// and lasts its time; input that comes meanwhile waits in the queue.
//
// Speaker: SquareTone (platform/tone.h), the desktop build's generator,
// renders the samples that the page's Web Audio callback asks for.
#include "platform/host_web.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/host_frame.h"
#include "platform/keys.h"
#include "platform/pointer.h"
#include "platform/tone.h"

namespace orb {

namespace {

// The 16 colours as the canvas stores them: the bytes R, G, B, A of a
// little-endian 32-bit word.
constexpr ArgbPalette canvas_palette() {
  ArgbPalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint32_t rgb = kVgaPalette[i];
    palette[i] = 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
  }
  return palette;
}
constexpr ArgbPalette kCanvasPalette = canvas_palette();

// The page's side of the back-end (page.js); each call is one line there.
EM_JS(int, page_open, (), { return Module.orbPage.open() ? 1 : 0; });
EM_JS(void, page_close, (), { Module.orbPage.close(); });
EM_JS(void, page_put_rows, (const std::uint8_t* rgba, int first, int count),
      { Module.orbPage.putRows(rgba, first, count); });
EM_JS(void, page_set_pointer_image, (const std::uint8_t* rgba, int width, int height),
      { Module.orbPage.setPointerImage(rgba, width, height); });
EM_JS(void, page_show_pointer, (int x, int y, int visible),
      { Module.orbPage.showPointer(x, y, visible != 0); });
EM_JS(void, page_to_logical, (int client_x, int client_y, int* x, int* y), {
  const at = Module.orbPage.toLogical(client_x, client_y);
  HEAP32[x >> 2] = at[0];
  HEAP32[y >> 2] = at[1];
});
EM_JS(void, page_toggle_fullscreen, (), { Module.orbPage.toggleFullscreen(); });
EM_JS(void, page_speaker, (int hz), { Module.orbPage.speaker(hz); });
EM_JS(void, page_request_attention, (), { Module.orbPage.requestAttention(); });
// The program waits for a key (on a touch screen the page opens the
// on-screen keyboard), or no longer.
EM_JS(void, page_want_text, (int on), { Module.orbPage.wantText(on != 0); });
EM_JS(void, page_local_time, (int* fields), {
  const now = new Date();
  const values = [
    now.getFullYear(), now.getMonth() + 1, now.getDate(), now.getHours(), now.getMinutes(),
    now.getSeconds(), Math.floor(now.getMilliseconds() / 10)
  ];
  HEAP32.set(values, fields >> 2);
});
// Sleeps until the page's input wakes it or `ms` passed.
EM_ASYNC_JS(void, page_wait_input, (int ms), { await Module.orbPage.waitInput(ms); });
// Sleeps `ms` (0: lets the browser run what is waiting, then goes on).
EM_ASYNC_JS(void, page_sleep, (int ms), { await Module.orbPage.sleep(ms); });
EM_JS(void, page_input_arrived, (), { Module.orbPage.inputArrived(); });

// A poll that must not wait yields to the browser at least this often.
constexpr double kYieldEveryMs = 16;
// The most samples the page's audio asks for at once.
constexpr int kMaxSamples = 16384;
// Input beyond this many queued events is dropped, as a full buffer would.
constexpr std::size_t kQueueLimit = 1024;

// The speaker's sound, rendered when the page's audio asks for samples
// (orb_web_speaker_samples, below). The rate is known once the audio has
// started, which may be while a tone sounds: that tone goes on at the rate.
class WebSpeaker {
 public:
  void set(int hz) {
    hz_ = hz;
    if (hz > 0)
      tone_.start(hz);
    else
      tone_.stop();
  }
  bool sounding() const { return hz_ > 0; }
  const float* render(int rate, int count) {
    if (tone_.rate() != rate) {
      tone_ = SquareTone(rate);
      if (hz_ > 0) tone_.start(hz_);
    }
    samples_.resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxSamples)));
    tone_.render(samples_.data(), static_cast<int>(samples_.size()));
    return samples_.data();
  }

 private:
  SquareTone tone_;
  int hz_ = 0;
  std::vector<float> samples_;
};

WebSpeaker& web_speaker() {
  static WebSpeaker speaker;
  return speaker;
}

// --- keys ------------------------------------------------------------------

struct NamedKey {
  std::string_view name;  // KeyboardEvent.key
  std::uint8_t dos;
};

constexpr NamedKey kPlainKeys[] = {{"Enter", key::kEnter},
                                   {"Escape", key::kEsc},
                                   {"Backspace", key::kBackspace},
                                   {"Tab", key::kTab}};

// Extended keys: the scan code that follows the 0 byte. The browser already
// gives the keypad's second meanings these names while Num Lock is off. F5
// and F12 stay the browser's (reload, its tools); ORB reads no function key.
constexpr NamedKey kExtendedKeys[] = {
    {"ArrowUp", key::kUp},
    {"ArrowLeft", key::kLeft},
    {"ArrowRight", key::kRight},
    {"ArrowDown", key::kDown},
    {"Home", key::kHome},
    {"End", key::kEnd},
    {"PageUp", key::kPageUp},
    {"PageDown", key::kPageDown},
    {"Insert", key::kInsert},
    {"Delete", key::kDelete},
    {"F1", key::kF1},
    {"F2", key::kF2},
    {"F3", key::kF3},
    {"F4", key::kF4},
    {"F6", key::kF6},
    {"F7", key::kF7},
    {"F8", key::kF8},
    {"F9", key::kF9},
    {"F10", key::kF10},
};

template <std::size_t N>
int find_key(const NamedKey (&table)[N], std::string_view name) {
  for (const NamedKey& k : table)
    if (k.name == name) return k.dos;
  return -1;
}

// Whether a key's name is one character (the text it types) and not a
// name such as "Shift".
bool one_character(std::string_view name) {
  if (name.empty()) return false;
  std::size_t at = 0;
  const char32_t c = next_utf8(name, at);
  return at == name.size() && c >= 0x20 && c != 0x7F;
}

// Text typed with Ctrl, Alt or Meta held is a shortcut, not text; Ctrl and
// Alt together are AltGr as Windows reports it, which still types.
bool text_blocked(const EmscriptenKeyboardEvent& key) {
  return key.metaKey || (key.ctrlKey != key.altKey);
}

// --- the host --------------------------------------------------------------

struct QueuedInput {
  enum Kind { kKey, kMouse } kind;
  std::uint8_t byte = 0;
  MouseState mouse{};
  bool button_changed = false;  // a press or a release, not a move
};

class WebHost;

// Typed text's keystrokes, into the host's queue.
struct KeyQueue final : InputSink {
  explicit KeyQueue(WebHost& to) : host(to) {}
  void key_byte(std::uint8_t byte) override;
  void mouse(const MouseState&) override {}
  void quit() override {}
  WebHost& host;
};

class WebHost final : public Host {
 public:
  ~WebHost() override { close(); }

  Failure open() override;
  void close() override;
  void present(const Framebuffer& frame, const RowMask& changed_rows,
               const PointerState& pointer) override;
  bool pump(InputSink& sink) override;
  void wait_input(const IdleWait& wait) override;
  std::uint64_t now_ms() override;
  void sleep_ms(int ms) override;
  LocalTime local_time() override;
  void speaker(int hz) override;
  void request_attention() override { page_request_attention(); }
  void text_out(const std::string& text) override;

 private:
  friend struct KeyQueue;
  static EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* event, void* self);
  static EM_BOOL on_mouse(int type, const EmscriptenMouseEvent* event, void* self);
  static EM_BOOL on_blur(int type, const EmscriptenFocusEvent* event, void* self);
  void listen(bool on);
  bool key_down(const EmscriptenKeyboardEvent& key);
  void queue_key(std::uint8_t byte);
  void queue_mouse(const MouseState& state);
  void yield_if_due();
  void want_text(bool on);

  bool open_ = false;
  bool text_wanted_ = false;
  std::deque<QueuedInput> queue_;
  MouseState mouse_{};  // as last queued
  // The canvas's pixels: bytes R, G, B, A in memory.
  std::array<std::uint32_t, kScreenWidth * kScreenHeight> rgba_{};
  double start_ms_ = emscripten_get_now();
  double last_yield_ms_ = 0;
};

Failure WebHost::open() {
  if (open_) return std::nullopt;
  if (page_open() == 0) return "no canvas in the page";
  std::array<std::uint8_t, kPointerWidth * kPointerHeight * 4> arrow{};
  for (int y = 0; y < kPointerHeight; ++y)
    for (int x = 0; x < kPointerWidth; ++x) {
      const char c = kArrow[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      const std::uint8_t level = c == 'o' ? 255 : 0;
      std::uint8_t* px = &arrow[static_cast<std::size_t>((y * kPointerWidth + x) * 4)];
      px[0] = px[1] = px[2] = level;
      px[3] = c == ' ' ? 0 : 255;
    }
  page_set_pointer_image(arrow.data(), kPointerWidth, kPointerHeight);
  listen(true);
  open_ = true;
  return std::nullopt;
}

void WebHost::close() {
  if (!open_) return;
  listen(false);
  page_close();
  queue_.clear();
  open_ = false;
}

void WebHost::listen(bool on) {
  void* self = on ? this : nullptr;
  const auto key = on ? &WebHost::on_key : nullptr;
  const auto mouse = on ? &WebHost::on_mouse : nullptr;
  const auto blur = on ? &WebHost::on_blur : nullptr;
  emscripten_set_keydown_callback("#canvas", self, true, key);
  emscripten_set_mousedown_callback("#canvas", self, true, mouse);
  // Moves and releases outside the canvas count too: a drag may leave it.
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true, mouse);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true, mouse);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true, blur);
}

// --- frames ----------------------------------------------------------------

void WebHost::present(const Framebuffer& frame, const RowMask& changed_rows,
                      const PointerState& pointer) {
  if (!open_) return;
  int first = -1, end = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    if (!changed_rows[static_cast<std::size_t>(y)]) continue;
    if (first < 0) first = y;
    end = y + 1;
  }
  if (first >= 0) {
    frame_rows_to_argb(frame, first, end - first, kCanvasPalette,
                       rgba_.data() + static_cast<std::size_t>(first) * kScreenWidth, kScreenWidth);
    page_put_rows(reinterpret_cast<const std::uint8_t*>(rgba_.data()), first, end - first);
  }
  page_show_pointer(pointer.x, pointer.y, pointer.visible ? 1 : 0);
}

// --- input -----------------------------------------------------------------

void WebHost::queue_key(std::uint8_t byte) {
  if (queue_.size() < kQueueLimit) queue_.push_back({QueuedInput::kKey, byte});
}

void KeyQueue::key_byte(std::uint8_t byte) { host.queue_key(byte); }

// A move joins the move queued last, if nothing came after it; a press or a
// release is always queued.
void WebHost::queue_mouse(const MouseState& state) {
  const bool button_changed = state.left != mouse_.left;
  mouse_ = state;
  const bool joins = !button_changed && !queue_.empty() &&
                     queue_.back().kind == QueuedInput::kMouse && !queue_.back().button_changed;
  if (joins) {
    queue_.back().mouse = state;
    return;
  }
  if (queue_.size() < kQueueLimit || button_changed)
    queue_.push_back({QueuedInput::kMouse, 0, state, button_changed});
}

bool WebHost::key_down(const EmscriptenKeyboardEvent& key) {
  const std::string_view name(key.key, strnlen(key.key, sizeof key.key));
  if (name == "F11" || (name == "Enter" && key.altKey)) {
    if (!key.repeat) page_toggle_fullscreen();
    return true;
  }
  // With Ctrl, Alt or Meta held a key is the browser's (Alt+Left goes
  // back, Ctrl+Tab to the next tab), but for text typed with AltGr.
  if (key.ctrlKey || key.altKey || key.metaKey) {
    if (!one_character(name) || text_blocked(key)) return false;
  }
  if (const int plain = find_key(kPlainKeys, name); plain >= 0) {
    queue_key(static_cast<std::uint8_t>(plain));
    return true;
  }
  if (const int scan = find_key(kExtendedKeys, name); scan >= 0) {
    queue_key(key::kExtended);
    queue_key(static_cast<std::uint8_t>(scan));
    return true;
  }
  // One character, of any layout (a dead key has typed its letter by now;
  // "Dead" itself, "Shift" and the like are names, not text).
  if (!one_character(name) || text_blocked(key)) return false;
  KeyQueue queue{*this};
  if (type_text(name, queue).refused > 0) click_refused(*this, web_speaker().sounding());
  return true;
}

EM_BOOL WebHost::on_key(int, const EmscriptenKeyboardEvent* event, void* self) {
  const bool taken = static_cast<WebHost*>(self)->key_down(*event);
  if (taken) page_input_arrived();
  return taken;  // a key ORB takes does not reach the browser
}

EM_BOOL WebHost::on_mouse(int type, const EmscriptenMouseEvent* event, void* self) {
  auto& host = *static_cast<WebHost*>(self);
  const bool left_event = event->button == 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE;
  if (type != EMSCRIPTEN_EVENT_MOUSEMOVE && !left_event) return false;
  MouseState state = host.mouse_;
  page_to_logical(static_cast<int>(event->clientX), static_cast<int>(event->clientY), &state.x,
                  &state.y);
  if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) state.left = true;
  if (type == EMSCRIPTEN_EVENT_MOUSEUP) state.left = false;
  if (type == EMSCRIPTEN_EVENT_MOUSEUP && !host.mouse_.left) return false;  // not ours
  host.queue_mouse(state);
  page_input_arrived();
  return false;  // the page keeps its own handling (focus on a click)
}

// A button held while the page loses focus would never see its release.
EM_BOOL WebHost::on_blur(int, const EmscriptenFocusEvent*, void* self) {
  auto& host = *static_cast<WebHost*>(self);
  if (!host.mouse_.left) return false;
  MouseState released = host.mouse_;
  released.left = false;
  host.queue_mouse(released);
  page_input_arrived();
  return false;
}

bool WebHost::pump(InputSink& sink) {
  if (queue_.empty()) return false;
  for (const QueuedInput& input : queue_) {
    if (input.kind == QueuedInput::kKey)
      sink.key_byte(input.byte);
    else
      sink.mouse(input.mouse);
  }
  queue_.clear();
  return true;
}

void WebHost::yield_if_due() {
  const double now = emscripten_get_now();
  if (now - last_yield_ms_ < kYieldEveryMs) return;
  page_sleep(0);
  last_yield_ms_ = emscripten_get_now();
}

void WebHost::want_text(bool on) {
  if (on == text_wanted_) return;
  text_wanted_ = on;
  page_want_text(on ? 1 : 0);
}

void WebHost::wait_input(const IdleWait& wait) {
  want_text(std::string_view(wait.where) == "getch");
  // Input that the program has not read yet lets it go on without more.
  if (!queue_.empty()) return;
  if (wait.max_ms <= 0 || wait.input_unread) {
    yield_if_due();
    return;
  }
  page_wait_input(wait.max_ms);
  last_yield_ms_ = emscripten_get_now();
}

// --- the speaker ------------------------------------------------------------

void WebHost::speaker(int hz) {
  web_speaker().set(hz);
  page_speaker(hz);
}

// --- time, text -------------------------------------------------------------

std::uint64_t WebHost::now_ms() {
  return static_cast<std::uint64_t>(std::max(0.0, emscripten_get_now() - start_ms_));
}

void WebHost::sleep_ms(int ms) {
  if (ms <= 0) {
    yield_if_due();
    return;
  }
  page_sleep(ms);
  last_yield_ms_ = emscripten_get_now();
}

LocalTime WebHost::local_time() {
  std::array<int, 7> f{};
  page_local_time(f.data());
  LocalTime out;
  out.year = f[0];
  out.month = f[1];
  out.day = f[2];
  out.hour = f[3];
  out.minute = f[4];
  out.second = std::min(f[5], 59);
  out.hundredths = f[6];
  return out;
}

void WebHost::text_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

// The next `count` samples of the speaker at `rate` samples a second, for
// the page's audio callback; the buffer stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const float* orb_web_speaker_samples(int rate, int count) {
  return web_speaker().render(rate, count);
}

std::unique_ptr<Host> make_web_host() { return std::make_unique<WebHost>(); }

}  // namespace orb
