// The commands that work on the diary without opening ORB's window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/cli.h"

namespace orb {

// Runs the diary command of `request` (export, import, reminders) in the
// current folder and gives its exit status.
int run_diary_command(const cli::Request& request);

// A command's message to the user, on standard error as "orb: message".
void complain(const std::string& message);

// The 64-bit FNV-1a hash of `bytes`: the same on every run and machine, for
// names and UIDs made from what they stand for.
std::uint64_t fnv1a(std::string_view bytes);

}  // namespace orb
