// The SDL window's text input, on SDL's dummy video driver: the events a
// keyboard layout, a dead key or compose leave in SDL's queue reach the
// wizard as code page 437 bytes, and a letter the page lacks is not stored.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/host_sdl.h"
#include "settings_fixture.h"

namespace orb {
namespace {

// SDL's text event for one character, as SDL gives each one typed.
void push_text(std::string_view utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.timestamp = SDL_GetTicks();
  ASSERT_LT(utf8.size(), sizeof event.text.text);
  std::memcpy(event.text.text, utf8.data(), utf8.size());
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void push_enter() {
  for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = SDL_SCANCODE_RETURN;
    event.key.keysym.sym = SDLK_RETURN;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
}

// Each character of `typed` as an event of its own.
void push_typed(std::string_view typed) {
  for (std::size_t at = 0; at < typed.size();) {
    std::size_t length = 1;
    while (at + length < typed.size() && (typed[at + length] & 0xC0) == 0x80) ++length;
    push_text(typed.substr(at, length));
    at += length;
  }
}

class SdlTextTest : public settings_test::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    closegraph();
    sdl_ = make_sdl_host();
    set_host(sdl_.get());
    int gd = DETECT, gm = 0;
    initgraph(gd, gm, "");
    ASSERT_EQ(graphresult(), grOk);
  }
  void TearDown() override {
    closegraph();
    use_headless_host();  // no test after this one sees the SDL host
    sdl_.reset();
    SettingsFixture::TearDown();
  }

  std::unique_ptr<Host> sdl_;
};

TEST_F(SdlTextTest, TheWizardStoresTypedLettersAsCodePage437) {
  const struct {
    std::string_view typed, stored;
  } cases[] = {
      {"José Müller", "Jos\x82 M\x81ller"},
      {"Łódź ß",
       "\xA2"
       "d \xE1"},  // Ł and ź are not in the page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    push_enter();  // past the wizard's first window
    push_typed(c.typed);
    push_enter();
    fwiz();
    save_set();
    EXPECT_EQ(text_of(ini.name), c.stored);
    const settings_test::Raw bytes = settings_test::read_raw("orb.ini");
    ASSERT_EQ(bytes.size(), 25u);
    EXPECT_EQ(
        std::string(bytes.begin() + 6, bytes.begin() + 6 + static_cast<long>(c.stored.size())),
        c.stored);
  }
}

}  // namespace
}  // namespace orb
