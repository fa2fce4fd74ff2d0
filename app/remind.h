// Reminders while ORB's window is closed: a process with no window that
// shows a desktop notification at the minute of each appointment, and,
// once a sync is set up, starts one in the background now and then and
// after the diary changes (app/autosync).
#pragma once

namespace orb {

// Runs until it is stopped; one per diary (a second one says so and returns
// 0). Also warns `minutes_before` minutes ahead when that is above 0.
// Returns 1 when it cannot start.
int remind_command(int minutes_before);

// Tells reminder processes on this folder's diary whether ORB's window rings
// its alarms itself (its main screen waits with the desktop clock); they
// stay silent while it does.
void announce_window_rings(bool rings);

}  // namespace orb
