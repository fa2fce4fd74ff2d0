#include "platform/notify.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace orb {

namespace {

// GLib ends a process whose session bus goes away; the caller outlives it
// and connects again once it is back. Holds the connection it changed.
void outlive_the_session_bus() {
  static GDBusConnection* bus = nullptr;
  if (bus != nullptr && !g_dbus_connection_is_closed(bus)) return;
  if (bus != nullptr) g_object_unref(bus);
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
}

// Runs what GLib has queued for this thread (the service's signals, the end
// of a closed connection), which lets go of a closed bus connection so that
// the next one is new.
void settle_glib() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool show(const std::string& title, const std::string& body, GError** error) {
  NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), "orb");
  notify_notification_set_urgency(note, NOTIFY_URGENCY_CRITICAL);
  notify_notification_set_timeout(note, NOTIFY_EXPIRES_NEVER);
  const bool shown = notify_notification_show(note, error);
  g_object_unref(note);
  return shown;
}

}  // namespace

bool connect_notifications() {
  settle_glib();
  outlive_the_session_bus();
  return notify_init("ORB");
}

Failure show_notification(const std::string& title, const std::string& body) {
  GError* error = nullptr;
  bool shown = show(title, body, &error);
  if (!shown) {
    g_clear_error(&error);
    notify_uninit();
    shown = connect_notifications() && show(title, body, &error);
  }
  Failure why;
  if (!shown) why = error ? error->message : "no notification service";
  g_clear_error(&error);
  return why;
}

}  // namespace orb
