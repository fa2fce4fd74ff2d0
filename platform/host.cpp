/*
 * Holds the installed host as a plain pointer, so whoever installs it must keep it alive, and
 * turns typed text into key bytes for a sink.
 */
#include "platform/host.h"

#include <cassert>

#include "platform/codepage.h"

namespace orb {

namespace {
Host* current_host = nullptr;
constexpr int kRefusedClickHz = 100;
}  // namespace

void set_host(Host* h) { current_host = h; }

Typed type_text(std::string_view utf8, InputSink& sink) {
  Typed typed;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const char32_t c = next_utf8(utf8, at);
    if (c < 0x20 || c == 0x7F) continue;
    const std::optional<std::uint8_t> byte = cp437_byte(c);
    // Passed on, a symbol at byte 13 would act as Enter.
    if (!byte || *byte < 0x20 || *byte == 0x7F) {  // the screen's symbols are no keys
      ++typed.refused;
      continue;
    }
    sink.key_byte(*byte);
    typed.delivered = true;
  }
  return typed;
}

void click_refused(Host& host, bool tone_sounding) {
  // The closing speaker(0) below would cut off a tone in progress.
  if (tone_sounding) return;
  host.speaker(kRefusedClickHz);
  host.speaker(0);
}

Host& host() {
  assert(current_host != nullptr && "no host installed");
  return *current_host;
}

}  // namespace orb
