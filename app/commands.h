// The commands that work on the diary without opening ORB's window.
#pragma once

#include "app/cli.h"

namespace orb {

// Runs the diary command of `request` (export, import, reminders) in the
// current folder and gives its exit status.
int run_diary_command(const cli::Request& request);

}  // namespace orb
