/*
 * Prints prefixed messages to standard error and hashes bytes; neither function keeps state.
 */
#include "app/command_tools.h"

#include <cstdio>

namespace orb {

void complain(const std::string& message) { std::fprintf(stderr, "orb: %s\n", message.c_str()); }

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Without the cast, a negative char would sign-extend into the hash's upper 56 bits.
  for (const char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
  return hash;
}

}  // namespace orb
