// The keystroke bytes getch() gives, as the DOS keyboard gives them:
// printable ASCII as itself, the control keys below, and an extended key as
// two bytes, kExtended and then its scan code.
// docs/ARCHITECTURE.md, "The life of a key", follows a key to the dialog.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace orb::key {

inline constexpr std::uint8_t kExtended = 0;  // the first byte of an extended key
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;

// Scan codes: the second byte of an extended key.
inline constexpr std::uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63;
inline constexpr std::uint8_t kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;

}  // namespace orb::key

namespace orb {

// Reads one keystroke whole, both bytes of an extended key, so that its scan
// code does not reach the next screen as a key of its own.
inline void discard_keystroke() {
  if (getch() == key::kExtended) getch();
}

}  // namespace orb
