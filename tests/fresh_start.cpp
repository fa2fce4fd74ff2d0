/*
 * Selects a headless host, then resets the global settings and alarm, which would otherwise carry
 * over between tests in one process.
 */
#include "tests/fresh_start.h"

#include "app/diary.h"
#include "app/settings.h"
#include "platform/graphics.h"

namespace orb {

namespace {

HeadlessHost& opened(HeadlessHost& host) {
  int gd = DETECT, gm = 0;
  initgraph(gd, gm, "");
  return host;
}

}  // namespace

HeadlessHost& fresh_start(const LocalTime& at) {
  HeadlessHost& host = use_headless_host();
  host.set_local_time(at);
  ini = opts{};
  alarm_time = kNoAlarmTime;
  return host;
}

HeadlessHost& open_screen(const LocalTime& at) { return opened(fresh_start(at)); }

// `own` replaces the host fresh_start selected, before graphics open; only its address is passed,
// so it must outlive its use.
HeadlessHost& open_screen(HeadlessHost& own) {
  fresh_start();
  set_host(&own);
  return opened(own);
}

}  // namespace orb
