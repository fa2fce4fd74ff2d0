// The SDL2 back-end of the host seam. This is the
// only file of the project that includes SDL.
//
// Frames: present() copies the rows the caller marks as changed and draws at
// most about 60 times a second (three at once after a quiet spell: FramePacer,
// platform/pacing.h); a frame that comes too soon stays pending and is shown
// by the next pump(), wait_input(), sleep_ms() or present() that finds it
// due, so the last state always reaches the window. Only rows that changed
// since the last draw are converted and uploaded. The program's pointer is
// drawn over the frame with its own small texture. SDL's software renderer
// draws (see open()).
//
// Scale: the window starts at the largest whole multiple of 640x480 that fits
// the usable area of the display it opens on. At any other size (resized,
// full screen) the picture keeps its aspect and fills the window: the frame
// and the pointer are scaled by the largest whole factor that fits, sharp,
// into a texture of their own, and that is scaled smoothly to the final size,
// so that whole factors stay pixel-exact and no size is blurry or boxed in.
//
// Idle waits: on X11 an idle poll blocks in poll() on the display connection
// itself and skips SDL's event pump while nothing arrives; each SDL pump costs
// a dozen system calls, which at a poll every few milliseconds would be most
// of an idle program's CPU time. Elsewhere SDL_WaitEventTimeout does the wait.
//
// Speaker: an audio callback plays SquareTone (platform/tone.h), a ramped
// square wave; every start plays at least its kMinToneMs even if silence is
// asked for at once. The audio device is opened at the first tone and closed
// after a few seconds of silence, so that an idle program has no audio
// thread waking it.
#include "platform/host_sdl.h"

#include "platform/pointer.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <poll.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/host_frame.h"
#include "platform/keys.h"
#include "platform/pacing.h"
#include "platform/tone.h"

namespace orb {

namespace {

constexpr int kTitleBarAllowance = 32;  // room left for window decorations
// Runs of changed rows closer than this are uploaded as one rectangle.
constexpr int kRowMergeGap = 8;
// After input, SDL's pump runs on every poll for this long (an input method
// may still deliver text over its own connection)...
constexpr int kBusyAfterInputMs = 500;
// ...and when idle, at least this often.
constexpr int kIdlePumpMs = 250;

// Shown until the program presents its first frame.
const Framebuffer kBlackFrame{};

// --- keys ------------------------------------------------------------------

struct ExtendedKey {
  SDL_Scancode sdl;
  std::uint8_t dos;  // the scan code that follows the 0 byte
};

constexpr ExtendedKey kExtendedKeys[] = {
    {SDL_SCANCODE_UP, key::kUp},         {SDL_SCANCODE_LEFT, key::kLeft},
    {SDL_SCANCODE_RIGHT, key::kRight},   {SDL_SCANCODE_DOWN, key::kDown},
    {SDL_SCANCODE_HOME, key::kHome},     {SDL_SCANCODE_END, key::kEnd},
    {SDL_SCANCODE_PAGEUP, key::kPageUp}, {SDL_SCANCODE_PAGEDOWN, key::kPageDown},
    {SDL_SCANCODE_INSERT, key::kInsert}, {SDL_SCANCODE_DELETE, key::kDelete},
    {SDL_SCANCODE_F1, key::kF1},         {SDL_SCANCODE_F2, key::kF2},
    {SDL_SCANCODE_F3, key::kF3},         {SDL_SCANCODE_F4, key::kF4},
    {SDL_SCANCODE_F5, key::kF5},         {SDL_SCANCODE_F6, key::kF6},
    {SDL_SCANCODE_F7, key::kF7},         {SDL_SCANCODE_F8, key::kF8},
    {SDL_SCANCODE_F9, key::kF9},         {SDL_SCANCODE_F10, key::kF10},
};

// The keypad's second meanings, in force while Num Lock is off (with it on
// the keypad types digits through text input).
constexpr ExtendedKey kKeypadKeys[] = {
    {SDL_SCANCODE_KP_8, key::kUp},     {SDL_SCANCODE_KP_4, key::kLeft},
    {SDL_SCANCODE_KP_6, key::kRight},  {SDL_SCANCODE_KP_2, key::kDown},
    {SDL_SCANCODE_KP_7, key::kHome},   {SDL_SCANCODE_KP_1, key::kEnd},
    {SDL_SCANCODE_KP_9, key::kPageUp}, {SDL_SCANCODE_KP_3, key::kPageDown},
    {SDL_SCANCODE_KP_0, key::kInsert}, {SDL_SCANCODE_KP_PERIOD, key::kDelete},
};

template <std::size_t N>
int find_key(const ExtendedKey (&table)[N], SDL_Scancode code) {
  for (const ExtendedKey& k : table)
    if (k.sdl == code) return k.dos;
  return -1;
}

// Text typed with Alt or Ctrl held is a shortcut, not text. AltGr (right Alt
// alone, or right Alt with Ctrl as Windows reports it) still types, so that
// layouts which need it for characters such as '@' keep working.
bool text_blocked(SDL_Keymod mod) {
  if (mod & KMOD_LALT) return true;
  if ((mod & KMOD_CTRL) && !(mod & KMOD_RALT)) return true;
  return false;
}

// --- the speaker -----------------------------------------------------------

constexpr int kAudioSamples = 512;       // about 10 ms a buffer
constexpr int kAudioIdleCloseMs = 5000;  // silence after which the device closes

// The tone's state belongs to the audio callback; the main thread changes
// it only while it holds SDL_LockAudioDevice.
void audio_callback(void* userdata, Uint8* stream, int length) {
  auto* speaker = static_cast<SquareTone*>(userdata);
  speaker->render(reinterpret_cast<float*>(stream), length / static_cast<int>(sizeof(float)));
}

// --- helpers ---------------------------------------------------------------

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether SDL_VIDEODRIVER names `driver` (it may hold a comma-separated list).
bool video_driver_asked_for(std::string_view driver) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked == nullptr) return false;
  const std::string list = lower(asked);
  const std::string want = lower(driver);
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (list.compare(start, comma - start, want) == 0 && comma - start == want.size()) return true;
    start = comma + 1;
  }
  return false;
}

// SDL's drivers that show nothing on a screen.
bool invisible_video_driver(std::string_view driver) {
  const std::string d = lower(driver);
  return d == "offscreen" || d == "dummy" || d == "evdev";
}

// What the environment says about the displays SDL looks for, so that a
// failure to find one names the likely cause.
std::string display_variables() {
  const auto describe = [](const char* variable, std::string_view kind) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') return std::string(variable) + " is not set";
    return "the " + std::string(kind) + " display '" + value + "' (" + variable +
           ") cannot be reached";
  };
  return describe("DISPLAY", "X") + ", " + describe("WAYLAND_DISPLAY", "Wayland");
}

// A developer's measurement aid, on only when ORB_LATENCY_LOG names a file:
// the wall-clock time of the first frame the program presented, then a line
// for each press, release and key as SDL stamped it and for each frame drawn
// with the rows it changed, so that a script can time what the user sees (the
// pressed button, the moved highlight, the clock's text) from the input that
// caused it. Times are SDL's milliseconds; the frame's line also carries the
// wall clock.
//
//   input <ms> press|release|key <unix us>
//   frame <ms> <first changed row> <last changed row> <unix us>
class LatencyLog {
 public:
  void open() {
    const char* path = std::getenv("ORB_LATENCY_LOG");
    if (path != nullptr && file_ == nullptr) file_ = std::fopen(path, "a");
  }
  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }
  void input(Uint32 event_ms, const char* kind) {
    if (file_ != nullptr) std::fprintf(file_, "input %u %s %lld\n", event_ms, kind, unix_us());
  }
  // After SDL_RenderPresent; `program_frame`: the program has presented.
  void shown(bool program_frame, const RowMask& drawn_rows) {
    if (file_ == nullptr) return;
    if (program_frame && !first_frame_logged_) {
      std::fprintf(file_, "first-frame-unix-us %lld\n", unix_us());
      first_frame_logged_ = true;
    }
    if (drawn_rows.any()) {
      int first = 0, last = kScreenHeight - 1;
      while (!drawn_rows[static_cast<std::size_t>(first)]) ++first;
      while (!drawn_rows[static_cast<std::size_t>(last)]) --last;
      std::fprintf(file_, "frame %u %d %d %lld\n", SDL_GetTicks(), first, last, unix_us());
    }
    std::fflush(file_);
  }

 private:
  static long long unix_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  }

  std::FILE* file_ = nullptr;
  bool first_frame_logged_ = false;
};

// --- the host --------------------------------------------------------------

class SdlHost final : public Host {
 public:
  explicit SdlHost(IndexedIcon icon)
      : clock_start_(std::chrono::steady_clock::now()), icon_(icon) {}
  ~SdlHost() override { close(); }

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
  void request_attention() override;
  void text_out(const std::string& text) override;

 private:
  Failure create_textures();
  void destroy_textures();
  Failure create_window();
  void set_icon();
  bool fit_prescale();
  void draw_pointer(int scale);
  int ms_until_due() { return pacer_.ms_until_due(now_ms()); }  // 0: a draw may happen now
  void show_if_due();
  void draw();
  void upload_stale_rows();
  void toggle_fullscreen();
  void toggle_covering();
  void pointer_off_picture(bool outside);
  bool key_down(const SDL_KeyboardEvent& key, InputSink& sink);
  void handle(const SDL_Event& event, InputSink& sink, bool& delivered, bool& moved,
              MouseState& move);
  // Blocks for up to `ms` until an event may be waiting; true if one may be.
  bool wait_for_events(int ms);
  void link_x11();
  bool open_audio_device();
  void no_sound(const char* why);
  void close_audio_device();
  void close_idle_audio();

  std::chrono::steady_clock::time_point clock_start_;
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* screen_texture_ = nullptr;
  SDL_Texture* pointer_texture_ = nullptr;
  // The frame at a whole factor while the window lies between factors; null
  // when the window shows the frame at a whole factor itself.
  SDL_Texture* prescaled_ = nullptr;
  int prescale_ = 1;
  IndexedIcon icon_;
  SDL_AudioDeviceID audio_ = 0;
  bool audio_available_ = false;  // the audio subsystem started
  bool told_no_sound_ = false;
  SquareTone speaker_;
  bool tone_on_ = false;  // as last asked through speaker()
  std::uint64_t silent_since_ms_ = 0;

  // The X11 connection, when SDL runs on X11 and its library can be reached.
  struct X11Link {
    void* library = nullptr;
    void* display = nullptr;
    int fd = -1;
    int (*pending)(void* display) = nullptr;  // XPending
  } x11_;
  bool quiet_ = false;  // the last wait ended with nothing from the display
  std::uint64_t last_sdl_pump_ms_ = 0;
  std::uint64_t last_input_ms_ = 0;

  ArgbPalette palette_ = vga_argb_palette();
  const Framebuffer* frame_ = nullptr;  // as last given to present(), which keeps it
  RowMask stale_;                       // rows of *frame_ not yet in the texture
  PointerState pointer_{};
  bool pointer_off_picture_ = false;  // on the bars or gone: the program's pointer is not drawn
  // Full screen without a window manager: the window, borderless, covers the
  // display itself; `windowed_` is where it was before.
  bool covering_ = false;
  SDL_Rect windowed_{};
  bool pending_ = false;  // something not yet drawn
  FramePacer pacer_;
  bool program_presented_ = false;  // present() was called since open()
  LatencyLog latency_;
};

void alsa_silent(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library writes its own lines to standard error when there is no
// sound card; the program says it once, in its own words (no_sound).
void quiet_alsa() {
  static void* library = SDL_LoadObject("libasound.so.2");
  if (library == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* set = SDL_LoadFunction(library, "snd_lib_error_set_handler");
  if (set != nullptr) reinterpret_cast<int (*)(Handler)>(set)(alsa_silent);
}

// Whether a window manager runs, on X11: one that follows the desktop's
// rules names its window in _NET_SUPPORTING_WM_CHECK on the root window.
// Elsewhere the system's own full screen is trusted.
bool window_manager_runs(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return true;
  static void* library = SDL_LoadObject("libX11.so.6");
  if (library == nullptr) return true;
  const auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(
      SDL_LoadFunction(library, "XInternAtom"));
  const auto property =
      reinterpret_cast<int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                               unsigned long*, unsigned long*, unsigned char**)>(
          SDL_LoadFunction(library, "XGetWindowProperty"));
  const auto root_of =
      reinterpret_cast<Window (*)(Display*)>(SDL_LoadFunction(library, "XDefaultRootWindow"));
  const auto release = reinterpret_cast<int (*)(void*)>(SDL_LoadFunction(library, "XFree"));
  if (intern == nullptr || property == nullptr || root_of == nullptr || release == nullptr)
    return true;
  Display* display = info.info.x11.display;
  const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  constexpr Atom kWindowType = 33;  // XA_WINDOW
  const bool found = property(display, root_of(display), check, 0, 1, False, kWindowType, &type,
                              &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data != nullptr) release(data);
  return found;
#else
  (void)window;
  return true;
#endif
}

Failure SdlHost::open() {
  if (window_ != nullptr) return std::nullopt;

  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The software renderer shows its frames through the window system's
  // shared-memory images, not through a second, GL-backed renderer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "ORB");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "PC speaker");
#ifdef SDL_HINT_APP_NAME
  SDL_SetHint(SDL_HINT_APP_NAME, "ORB");
#endif

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Failure why = std::string("no display: ") + SDL_GetError() + "; " + display_variables();
    SDL_Quit();
    return why;
  }
  sdl_started_ = true;

  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) driver = "";
  if (invisible_video_driver(driver) && !video_driver_asked_for(driver)) {
    close();
    return std::string("no display (SDL found only its invisible '") + driver +
           "' video driver): " + display_variables();
  }

  if (Failure failure = create_window()) {
    close();
    return failure;
  }

  // SDL's software renderer: a GL one takes about 100 ms to start (far more
  // where GL itself runs in software, as under Xvfb or in a virtual machine,
  // where each frame also wakes a pool of rasteriser threads), and this
  // program's frames are few and small.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    Failure why = std::string("cannot draw in the window: ") + SDL_GetError();
    close();
    return why;
  }
  // The aspect-kept rectangle the picture fills; SDL also maps the mouse
  // into the 640x480 screen through it.
  SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
  if (Failure failure = create_textures()) {
    close();
    return failure;
  }

  // Events the program never reads, kept from waking an idle poll; dropped
  // files would also leave strings to free.
  for (const Uint32 type :
       {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE, SDL_MOUSEWHEEL,
        SDL_TEXTEDITING, SDL_KEYMAPCHANGED, SDL_CLIPBOARDUPDATE, SDL_FINGERDOWN, SDL_FINGERUP,
        SDL_FINGERMOTION, SDL_MULTIGESTURE, SDL_DOLLARGESTURE})
    SDL_EventState(type, SDL_IGNORE);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();

  // A black screen until the program presents its first frame, drawn only
  // if the window is exposed before then: the program's own first frame
  // follows at once, and a black one presented first would cost the start
  // a whole frame's scaling and upload.
  frame_ = &kBlackFrame;
  stale_.set();
  pointer_ = {};
  program_presented_ = false;
  latency_.open();

  link_x11();
  quiet_alsa();
  audio_available_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;  // else run silent
  if (!audio_available_) no_sound(SDL_GetError());
  return std::nullopt;
}

void SdlHost::link_x11() {
  x11_ = {};
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  void* library = SDL_LoadObject("libX11.so.6");
  if (library == nullptr) return;
  void* pending = SDL_LoadFunction(library, "XPending");
  if (pending == nullptr) {
    SDL_UnloadObject(library);
    return;
  }
  x11_.library = library;
  x11_.display = info.info.x11.display;
  x11_.fd = ConnectionNumber(info.info.x11.display);
  x11_.pending = reinterpret_cast<int (*)(void*)>(pending);
#endif
}

// The largest whole factor of 640x480 that fits `width` x `height`, at least 1.
int whole_factor(int width, int height) {
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

// The window opens on the display under the mouse pointer, where the user
// is, at the largest whole factor its usable area holds with a title bar.
Failure SdlHost::create_window() {
  int mouse_x = 0, mouse_y = 0;
  SDL_GetGlobalMouseState(&mouse_x, &mouse_y);
  const SDL_Point pointer{mouse_x, mouse_y};
  const int display = std::max(0, SDL_GetPointDisplayIndex(&pointer));
  SDL_Rect usable{};
  const int scale = SDL_GetDisplayUsableBounds(display, &usable) == 0
                        ? whole_factor(usable.w, usable.h - kTitleBarAllowance)
                        : 1;
  const int place = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  window_ = SDL_CreateWindow("ORB", place, place, kScreenWidth * scale, kScreenHeight * scale,
                             SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) return std::string("cannot open a window: ") + SDL_GetError();
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
  set_icon();
  return std::nullopt;
}

void SdlHost::set_icon() {
  if (icon_.size <= 0 || icon_.pixels == nullptr) return;
  const auto count = static_cast<std::size_t>(icon_.size) * static_cast<std::size_t>(icon_.size);
  std::vector<std::uint32_t> argb(count);
  for (std::size_t i = 0; i < count; ++i) argb[i] = palette_[icon_.pixels[i] & 15u];
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      argb.data(), icon_.size, icon_.size, 32, icon_.size * static_cast<int>(sizeof(std::uint32_t)),
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;  // a window without an icon still works
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

Failure SdlHost::create_textures() {
  screen_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  pointer_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STATIC, kPointerWidth, kPointerHeight);
  if (screen_texture_ == nullptr || pointer_texture_ == nullptr) {
    const std::string reason = std::string("cannot make the screen's texture: ") + SDL_GetError();
    destroy_textures();
    return reason;
  }
  SDL_SetTextureScaleMode(screen_texture_, SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(pointer_texture_, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(pointer_texture_, SDL_BLENDMODE_BLEND);

  std::array<std::uint32_t, kPointerWidth * kPointerHeight> arrow{};
  for (int y = 0; y < kPointerHeight; ++y)
    for (int x = 0; x < kPointerWidth; ++x) {
      const char c = kArrow[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      arrow[static_cast<std::size_t>(y * kPointerWidth + x)] = c == 'X'   ? 0xFF000000u
                                                               : c == 'o' ? 0xFFFFFFFFu
                                                                          : 0x00000000u;
    }
  SDL_UpdateTexture(pointer_texture_, nullptr, arrow.data(),
                    kPointerWidth * static_cast<int>(sizeof(std::uint32_t)));
  return std::nullopt;
}

void SdlHost::destroy_textures() {
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  if (pointer_texture_ != nullptr) SDL_DestroyTexture(pointer_texture_);
  if (screen_texture_ != nullptr) SDL_DestroyTexture(screen_texture_);
  prescaled_ = pointer_texture_ = screen_texture_ = nullptr;
  prescale_ = 1;
}

// Keeps `prescaled_` at the whole factor the window's size asks for, or
// drops it when the picture fills the window at that factor exactly. False
// when the picture should be drawn straight into the window.
bool SdlHost::fit_prescale() {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
  const int factor = whole_factor(width, height);
  const bool exact = (width == kScreenWidth * factor && height >= kScreenHeight * factor) ||
                     (height == kScreenHeight * factor && width >= kScreenWidth * factor);
  if (exact || factor != prescale_) {
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
    prescaled_ = nullptr;
    prescale_ = factor;
  }
  if (exact) return false;
  if (prescaled_ == nullptr) {
    prescaled_ =
        SDL_CreateTexture(renderer_, SDL_GetWindowPixelFormat(window_), SDL_TEXTUREACCESS_TARGET,
                          kScreenWidth * factor, kScreenHeight * factor);
    if (prescaled_ == nullptr) return false;  // drawn at the window's scale instead
    SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
  }
  return true;
}

bool SdlHost::open_audio_device() {
  SDL_AudioSpec want{};
  want.freq = SquareTone::kDefaultRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kAudioSamples;
  want.callback = audio_callback;
  want.userdata = &speaker_;
  SDL_AudioSpec have{};
  audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (audio_ == 0) {
    audio_available_ = false;  // not asked again: the program runs silent
    no_sound(SDL_GetError());
    return false;
  }
  speaker_ = SquareTone(have.freq);
  SDL_PauseAudioDevice(audio_, 0);
  return true;
}

// Said once: the alarm still shows its window and flashes, without the siren.
void SdlHost::no_sound(const char* why) {
  if (told_no_sound_) return;
  told_no_sound_ = true;
  std::fprintf(stderr, "orb: no sound (%s); alarms show without their siren\n",
               why != nullptr && why[0] != '\0' ? why : "no audio device");
}

void SdlHost::close_audio_device() {
  if (audio_ != 0) SDL_CloseAudioDevice(audio_);
  audio_ = 0;
}

void SdlHost::close_idle_audio() {
  if (audio_ != 0 && !tone_on_ && now_ms() - silent_since_ms_ >= kAudioIdleCloseMs)
    close_audio_device();
}

void SdlHost::close() {
  latency_.close();
  close_audio_device();
  audio_available_ = false;
  tone_on_ = false;
  if (x11_.library != nullptr) SDL_UnloadObject(x11_.library);
  x11_ = {};
  destroy_textures();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  pending_ = false;
  if (sdl_started_) {
    SDL_Quit();
    sdl_started_ = false;
  }
}

// --- frames ----------------------------------------------------------------

void SdlHost::present(const Framebuffer& frame, const RowMask& changed_rows,
                      const PointerState& pointer) {
  if (renderer_ == nullptr) return;
  const bool first = !std::exchange(program_presented_, true);
  frame_ = &frame;
  stale_ |= changed_rows;
  if (changed_rows.any()) pending_ = true;
  if (!same_pointer(pointer, pointer_)) pending_ = true;
  pointer_ = pointer;
  // The program's first frame is not kept waiting behind the black ones.
  if (first) {
    draw();
    return;
  }
  show_if_due();
}

void SdlHost::show_if_due() {
  if (pending_ && ms_until_due() == 0) draw();
}

void SdlHost::upload_stale_rows() {
  int y = 0;
  while (y < kScreenHeight) {
    if (!stale_[static_cast<std::size_t>(y)]) {
      ++y;
      continue;
    }
    // A span of stale rows, taking in short gaps of fresh ones.
    const int first = y;
    int last = y;  // last stale row of the span
    for (int next = y + 1; next < kScreenHeight && next - last <= kRowMergeGap; ++next)
      if (stale_[static_cast<std::size_t>(next)]) last = next;
    const int end = last + 1;
    // Converted straight into the texture's memory: no copy between.
    const SDL_Rect rect{0, first, kScreenWidth, end - first};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(screen_texture_, &rect, &pixels, &pitch) == 0) {
      frame_rows_to_argb(*frame_, first, end - first, palette_, static_cast<std::uint32_t*>(pixels),
                         static_cast<std::size_t>(pitch) / sizeof(std::uint32_t));
      SDL_UnlockTexture(screen_texture_);
    }
    y = end;
  }
  stale_.reset();
}

void SdlHost::draw() {
  if (renderer_ == nullptr) return;
  const RowMask drawn_rows = stale_;
  upload_stale_rows();
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const bool smooth = fit_prescale();
  if (smooth) SDL_SetRenderTarget(renderer_, prescaled_);
  // Into the window, coordinates are the 640x480 screen's; into the
  // prescaled texture, its own pixels.
  SDL_RenderCopy(renderer_, screen_texture_, nullptr, nullptr);
  draw_pointer(smooth ? prescale_ : 1);
  if (smooth) {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, prescaled_, nullptr, nullptr);
  }
  SDL_RenderPresent(renderer_);
  latency_.shown(program_presented_, drawn_rows);
  quiet_ = false;  // drawing talks to the display: let the next pump look
  pending_ = false;
  pacer_.drew(now_ms());
}

void SdlHost::draw_pointer(int scale) {
  if (!pointer_.visible || pointer_off_picture_ || pointer_.x >= kScreenWidth ||
      pointer_.y >= kScreenHeight || pointer_.x <= -kPointerWidth || pointer_.y <= -kPointerHeight)
    return;
  // Clipped to the screen, so that nothing lands on the letterbox bars.
  const int left = std::max(0, -pointer_.x), top = std::max(0, -pointer_.y);
  const int right = std::min(kPointerWidth, kScreenWidth - pointer_.x);
  const int bottom = std::min(kPointerHeight, kScreenHeight - pointer_.y);
  const SDL_Rect source{left, top, right - left, bottom - top};
  const SDL_Rect target{(pointer_.x + left) * scale, (pointer_.y + top) * scale,
                        (right - left) * scale, (bottom - top) * scale};
  SDL_RenderCopy(renderer_, pointer_texture_, &source, &target);
}

// --- input -----------------------------------------------------------------

void SdlHost::toggle_fullscreen() {
  if (covering_ || !window_manager_runs(window_)) {
    toggle_covering();
    return;
  }
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0u : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
  pending_ = true;
}

// Nobody makes a window full screen where no window manager runs: the window
// is moved and sized to cover the display itself, and put back.
void SdlHost::toggle_covering() {
  if (covering_) {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  } else {
    SDL_Rect display{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display) != 0) return;
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
  }
  covering_ = !covering_;
  pending_ = true;
}

// Over the letterbox bars the system's pointer shows, and the program's
// (drawn only over the picture) does not, nor once the pointer has left the
// window; the program still reads the position clamped to the picture's edge.
void SdlHost::pointer_off_picture(bool outside) {
  if (outside == pointer_off_picture_) return;
  pointer_off_picture_ = outside;
  SDL_ShowCursor(outside ? SDL_ENABLE : SDL_DISABLE);
  pending_ = true;
}

bool SdlHost::key_down(const SDL_KeyboardEvent& key, InputSink& sink) {
  const SDL_Scancode code = key.keysym.scancode;
  const auto mod = static_cast<SDL_Keymod>(key.keysym.mod);
  const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
  if (code == SDL_SCANCODE_F11 || (enter && (mod & KMOD_ALT))) {
    if (key.repeat == 0) toggle_fullscreen();
    return false;
  }
  if (enter) {
    sink.key_byte(key::kEnter);
    return true;
  }
  if (code == SDL_SCANCODE_ESCAPE) {
    sink.key_byte(key::kEsc);
    return true;
  }
  if (code == SDL_SCANCODE_BACKSPACE || code == SDL_SCANCODE_TAB) {
    sink.key_byte(code == SDL_SCANCODE_TAB ? key::kTab : key::kBackspace);
    return true;
  }
  int scan = find_key(kExtendedKeys, code);
  if (scan < 0 && !(mod & KMOD_NUM)) scan = find_key(kKeypadKeys, code);
  if (scan < 0) return false;
  sink.key_byte(key::kExtended);
  sink.key_byte(static_cast<std::uint8_t>(scan));
  return true;
}

void SdlHost::handle(const SDL_Event& event, InputSink& sink, bool& delivered, bool& moved,
                     MouseState& move) {
  const auto logical = [](int x, int y, bool left) {
    return MouseState{left, std::clamp(x, 0, kScreenWidth - 1),
                      std::clamp(y, 0, kScreenHeight - 1)};
  };
  switch (event.type) {
    case SDL_QUIT:
      sink.quit();
      delivered = true;
      break;
    case SDL_TEXTINPUT: {
      if (text_blocked(SDL_GetModState())) break;
      const Typed typed = type_text(event.text.text, sink);
      if (typed.refused > 0) click_refused(*this, tone_on_);
      delivered = delivered || typed.delivered;
      break;
    }
    case SDL_KEYDOWN:
      latency_.input(event.key.timestamp, "key");
      if (key_down(event.key, sink)) delivered = true;
      break;
    case SDL_MOUSEMOTION:
      // With a logical size set, SDL's renderer has already mapped the event
      // into the 640x480 screen; outside it (the bars) it is clamped.
      move = logical(event.motion.x, event.motion.y, (event.motion.state & SDL_BUTTON_LMASK) != 0);
      moved = true;
      pointer_off_picture(event.motion.x != move.x || event.motion.y != move.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.button != SDL_BUTTON_LEFT) break;
      moved = false;  // the button's event carries the position too
      latency_.input(event.button.timestamp,
                     event.button.state == SDL_PRESSED ? "press" : "release");
      sink.mouse(logical(event.button.x, event.button.y, event.button.state == SDL_PRESSED));
      delivered = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          pending_ = true;
          break;
        case SDL_WINDOWEVENT_LEAVE:
          pointer_off_picture(true);
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      stale_.set();
      pending_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET: {
      destroy_textures();
      // Without them the window stays black (the program runs on, and
      // closing it loses nothing): the user learns why.
      if (const Failure why = create_textures()) std::fprintf(stderr, "orb: %s\n", why->c_str());
      stale_.set();
      pending_ = true;
      break;
    }
    default:
      break;
  }
}

bool SdlHost::pump(InputSink& sink) {
  if (window_ == nullptr) return false;
  const std::uint64_t now = now_ms();
  // After a wait that saw nothing from the display, SDL's pump has nothing
  // to fetch; it still runs now and then, and always for a while after input.
  const bool skip_sdl_pump =
      quiet_ && now - last_input_ms_ >= kBusyAfterInputMs && now - last_sdl_pump_ms_ < kIdlePumpMs;
  quiet_ = false;
  if (!skip_sdl_pump) {
    SDL_PumpEvents();
    last_sdl_pump_ms_ = now;
  }

  bool delivered = false;
  bool any_event = false;
  bool moved = false;  // consecutive moves are passed on as the last of them
  MouseState move{};
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    any_event = true;
    handle(event, sink, delivered, moved, move);
  }
  if (moved) {
    sink.mouse(move);
    delivered = true;
  }
  if (any_event) last_input_ms_ = now;
  show_if_due();
  return delivered;
}

bool SdlHost::wait_for_events(int ms) {
  quiet_ = false;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (x11_.fd >= 0) {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    // Flushes the requests and takes in what the connection has already
    // read, so that poll() below sees only what is still to come.
    if (x11_.pending(x11_.display) > 0) return true;
    pollfd connection{x11_.fd, POLLIN, 0};
    const int ready = ::poll(&connection, 1, ms);
    quiet_ = ready == 0;  // a signal (EINTR) or data: let SDL's pump look
    return ready != 0;
  }
#endif
  return SDL_WaitEventTimeout(nullptr, ms) == 1;  // does not take the event
}

void SdlHost::wait_input(const IdleWait& wait) {
  int max_ms = wait.max_ms;
  if (window_ == nullptr) {
    if (max_ms > 0) SDL_Delay(static_cast<Uint32>(max_ms));
    return;
  }
  show_if_due();
  close_idle_audio();
  if (pending_) {
    const int due = ms_until_due();
    if (due <= max_ms) {
      // Wait for the frame's turn, unless input comes first; the frame is
      // then shown by the next call that finds it due.
      if (wait_for_events(due)) return;
      draw();
      max_ms -= due;
    }
  }
  if (max_ms > 0) wait_for_events(max_ms);
}

// --- time, speaker, text ----------------------------------------------------

// Steady time since the host was made; unlike SDL_GetTicks64 it does not
// start again from 0 when close() shuts SDL down.
std::uint64_t SdlHost::now_ms() {
  const auto since = std::chrono::steady_clock::now() - clock_start_;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SdlHost::sleep_ms(int ms) {
  quiet_ = false;
  if (ms <= 0) {
    show_if_due();
    return;
  }
  if (pending_) {
    const int due = ms_until_due();
    if (due < ms) {
      if (due > 0) SDL_Delay(static_cast<Uint32>(due));
      draw();
      ms -= due;
    }
  }
  SDL_Delay(static_cast<Uint32>(ms));
}

LocalTime SdlHost::local_time() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const auto ms = duration_cast<milliseconds>(now - whole).count();
  const std::time_t t = system_clock::to_time_t(whole);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = std::min(tm.tm_sec, 59);  // a leap second reads as :59
  out.hundredths = static_cast<int>(ms / 10);
  return out;
}

void SdlHost::speaker(int hz) {
  tone_on_ = hz > 0;
  if (!tone_on_) silent_since_ms_ = now_ms();
  if (audio_ == 0 && (!tone_on_ || !audio_available_ || !open_audio_device())) return;
  SDL_LockAudioDevice(audio_);
  if (hz > 0)
    speaker_.start(hz);
  else
    speaker_.stop();
  SDL_UnlockAudioDevice(audio_);
}

// The window flashes (its taskbar entry, or the desktop's urgency mark) until
// the user focuses it, rather than being raised: raising is refused by most
// window managers' focus-stealing rules, and where it works it would take
// the keys the user is typing elsewhere.
void SdlHost::request_attention() {
  if (window_ == nullptr || (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0) return;
  SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED);
}

void SdlHost::text_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::unique_ptr<Host> make_sdl_host(IndexedIcon icon) { return std::make_unique<SdlHost>(icon); }

}  // namespace orb
