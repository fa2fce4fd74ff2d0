// Desktop notifications, through the session's notification service
// (libnotify over the session bus), for a process without a window.
#pragma once

#include <string>

#include "platform/failure.h"

namespace orb {

// Connects to the notification service as "ORB"; false when it cannot be
// reached. The process outlives its session bus: GLib would end it when
// the bus goes away, and the next connection finds the bus again.
bool connect_notifications();

// Shows an urgent notification, with ORB's icon, that stays until it is
// dismissed. A service that went away and came back (or a new session bus)
// is found again: the connection is made afresh once. The service's reason
// when none took it.
Failure show_notification(const std::string& title, const std::string& body);

}  // namespace orb
