/*
 * Routes a parsed request to the one command it names, passing on its options and returning its
 * status unchanged.
 */
#include "app/commands.h"

#include "app/caldav.h"
#include "app/ical.h"
#include "app/remind.h"
#include "app/sync.h"

namespace orb {

int run_diary_command(const cli::Request& request) {
  switch (request.command) {
    case cli::Command::export_ics:
      return export_ics_command(request.export_file);
    case cli::Command::import_ics:
      return import_ics_command(request.import);
    case cli::Command::remind:
      return remind_command(request.remind_before);
    case cli::Command::sync:
      return sync_command(request.sync.yes);
    case cli::Command::sync_setup:
      return caldav::sync_setup_command(request.sync);
    default:
      // Commands not handled above, such as run or help, do nothing here and give 2.
      return 2;
  }
}

}  // namespace orb
