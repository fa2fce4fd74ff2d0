#include "app/commands.h"

#include "app/ical.h"
#include "app/remind.h"

namespace orb {

int run_diary_command(const cli::Request& request) {
  switch (request.command) {
    case cli::Command::export_ics:
      return export_ics_command(request.export_file);
    case cli::Command::import_ics:
      return import_ics_command(request.import);
    case cli::Command::remind:
      return remind_command(request.remind_before);
    default:
      return 2;
  }
}

}  // namespace orb
