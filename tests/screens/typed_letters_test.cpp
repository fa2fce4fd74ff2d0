// The user's own letters: typed text reaches the program as code page 437
// bytes, a letter the page lacks is refused with a click, and the wizard and
// the input dialog keep them (orb.ini's checksum counting them negative).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/keys.h"
#include "settings_fixture.h"

namespace orb {
namespace {

using settings_test::Raw;
using settings_test::read_raw;

// Keeps what type_text passes on.
struct Keys final : InputSink {
  std::string bytes;
  void key_byte(std::uint8_t byte) override { bytes += static_cast<char>(byte); }
  void mouse(const MouseState&) override {}
  void quit() override {}
};

TEST(TypeText, LettersBecomeCodePage437BytesAndMissingOnesAreRefused) {
  const struct {
    std::string typed, bytes;
    int refused;
  } cases[] = {
      {"José Müller", "Jos\x82 M\x81ller", 0},
      {"Köln ß", "K\x94ln \xE1", 0},
      {"Ærø Å ñ ¿ £ ½ α Ω ∞ ±", "\x92r \x8F \xA4 \xA8 \x9C \xAB \xE0 \xEA \xEC \xF1", 1},
      {"Łódź €",
       "\xA2"
       "d ",
       3},                                        // Ł, ź and € are not in the page
      {"e\xCC\x81", "e", 1},                      // a lone combining accent is no letter
      {"\xF0\x9F\x8E\x89 cut \xC3", " cut ", 2},  // an emoji; a broken sequence
      {"tab\tbell\x07", "tabbell", 0},            // control codes are no text
      {"\xE2\x98\xBA", "", 1},                    // the screen's symbol of byte 1 types nothing
  };
  for (const auto& c : cases) {
    Keys keys;
    const Typed typed = type_text(c.typed, keys);
    EXPECT_EQ(keys.bytes, c.bytes) << c.typed;
    EXPECT_EQ(typed.refused, c.refused) << c.typed;
    EXPECT_EQ(typed.delivered, !c.bytes.empty()) << c.typed;
  }
}

class TypedLettersTest : public settings_test::SettingsFixture {};

TEST_F(TypedLettersTest, TheWizardStoresTheLettersAndTheirSignedChecksum) {
  h().key(key::kEnter).text("José Müller").key(key::kEnter);
  const opts stored = read_ini();
  EXPECT_EQ(text_of(stored.name), "Jos\x82 M\x81ller");
  const Raw bytes = read_raw("orb.ini");
  ASSERT_EQ(bytes.size(), 25u);
  EXPECT_EQ(Raw(bytes.begin() + 6, bytes.begin() + 18),
            Raw({'J', 'o', 's', 0x82, ' ', 'M', 0x81, 'l', 'l', 'e', 'r', 0}));
  // The ASCII letters sum to 840, and 0x82 and 0x81 count as -126 and -127:
  // 587, times 3.
  EXPECT_EQ(stored.crc, 1761);
  EXPECT_EQ(h().speaker_text(), "") << "nothing refused, no click";
  fresh_run();  // the next run takes the file as it stands
  EXPECT_EQ(read_ini(), stored);
}

TEST_F(TypedLettersTest, ARefusedLetterClicksAndIsNotStored) {
  h().key(key::kEnter).text("Zoë Łuk").key(key::kEnter);
  fwiz();
  EXPECT_EQ(text_of(ini.name), "Zo\x89 uk");
  const std::vector<SpeakerChange>& log = h().speaker_log();
  ASSERT_EQ(log.size(), 2u) << h().speaker_text();
  EXPECT_EQ(log[0].hz, 100);
  EXPECT_EQ(log[1], (SpeakerChange{log[0].at_ms, 0}));
}

TEST_F(TypedLettersTest, TheInputDialogTakesLettersButNoScanCodeAsOne) {
  constexpr std::uint8_t kF12 = 0x86;  // a scan code that is å as a letter
  h().keys("\x82\xE1\xFE").ext(kF12).ext(key::kUp).key(key::kEnter);
  win_input ask;
  ask.sip("Name");
  ask.draw();
  EXPECT_EQ(ask.getinput(),
            "\x82\xE1\xFE"
            "H");
}

}  // namespace
}  // namespace orb
