// Random use of the whole program: a seeded, repeatable stream of keys,
// clicks and waits drives orb_main() on the headless host. After every event
// the two files must decode, no other file may stand in the folder, and
// virtual time must keep moving; when the budget is spent, a stream of
// leaving keys and clicks must bring the program to its end. Shared by the
// test suite (a short run) and the soak under bench/ (a long one).
#pragma once

#include <cstdint>
#include <string>

namespace orb::random_use {

struct Outcome {
  std::int64_t events = 0;  // events played, leaving ones included
  int sessions = 0;         // starts of the program
  int alarms = 0;           // sirens started
  std::uint64_t virtual_ms = 0;
  std::string failure;  // empty when every check held
};

// `events` random events with `seed`, then the leaving ones.
Outcome run(std::uint64_t seed, std::int64_t events);

// A number from the environment (for replaying a seed), or `fallback`.
std::uint64_t from_env(const char* name, std::uint64_t fallback);

}  // namespace orb::random_use
