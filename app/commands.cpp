#include "app/commands.h"

#include <cstdio>

#include "app/ical.h"
#include "app/remind.h"

namespace orb {

void complain(const std::string& message) { std::fprintf(stderr, "orb: %s\n", message.c_str()); }

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
  return hash;
}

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
