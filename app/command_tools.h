// What the commands without a window share: their message to the user and
// the hash their names and UIDs are made with. Kept apart from
// app/commands, which dispatches into the commands that use these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orb {

// A command's message to the user, on standard error as "orb: message".
void complain(const std::string& message);

// The 64-bit FNV-1a hash of `bytes`: the same on every run and machine, for
// names and UIDs made from what they stand for.
std::uint64_t fnv1a(std::string_view bytes);

}  // namespace orb
