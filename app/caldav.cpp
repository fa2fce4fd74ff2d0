#include "app/caldav.h"

#include <iostream>

namespace orb::caldav {

namespace {
constexpr const char* kNotBuilt = "the sync is not built yet";
}

std::string settings_path() { return {}; }

Failure read_settings(Settings&, bool& present) {
  present = false;
  return std::nullopt;
}

Failure write_settings(const Settings&) { return std::string(kNotBuilt); }

Failure open_collection(const Settings&, std::unique_ptr<Collection>&) {
  return std::string(kNotBuilt);
}

int sync_setup_command(const cli::SyncOptions&) {
  std::cerr << "orb: " << kNotBuilt << "\n";
  return 1;
}

}  // namespace orb::caldav
