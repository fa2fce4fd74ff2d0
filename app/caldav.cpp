#include "app/caldav.h"

#include <iostream>

namespace orb::caldav {

int sync_setup_command(const cli::SyncOptions&) {
  std::cerr << "orb: --sync-setup is not built yet\n";
  return 1;
}

}  // namespace orb::caldav
