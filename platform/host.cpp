#include "platform/host.h"

#include <cassert>

namespace orb {

namespace {
Host* current_host = nullptr;
}

void set_host(Host* h) { current_host = h; }

Host& host() {
  assert(current_host != nullptr && "no host installed");
  return *current_host;
}

}  // namespace orb
