#include "app/sync.h"

#include <iostream>

namespace orb {

int sync_command(bool) {
  std::cerr << "orb: --sync is not built yet\n";
  return 1;
}

}  // namespace orb
