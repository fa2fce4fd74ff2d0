// Two-way sync of the diary with one CalDAV calendar collection: what
// changed on either side since the last sync goes to the other, with the
// state of that sync kept beside the diary.
#pragma once

#include <string>
#include <vector>

#include "app/caldav.h"

namespace orb {

// The state of the last sync, beside "ORB.DAT" in the data folder.
inline constexpr const char* kSyncStatePath = "ORB.SYN";

// More deletions on the server than this in one sync wait for --yes.
inline constexpr int kMostUnaskedDeletions = 10;

// What one sync did.
struct SyncSummary {
  int sent = 0;               // events stored on the server
  int received = 0;           // events from the server that changed the diary
  int deleted_on_server = 0;  // events removed from the server
  int deleted_here = 0;       // appointments removed because the server removed their event
  int conflicts = 0;          // appointments changed on both sides, both kept
  int skipped = 0;            // server events that could not be read, left out
  std::vector<std::string> held_back;  // deletions on the server waiting for --yes
  std::vector<std::string> notes;      // what else the user should know, a line each
  bool busy = false;                   // another sync of this diary was running: nothing done
  caldav::Traffic traffic;
};

// "3 sent, 2 received, 1 deleted on the server, 0 conflicts", and what
// else there is to say.
std::string summary_text(const SyncSummary& summary);

// One sync of the diary in the current folder with `collection`; deletions
// on the server beyond the safe ones only when `allow_deletions`. The diary
// and the state change together, or neither does.
Failure sync_diary(caldav::Collection& collection, bool allow_deletions, SyncSummary& summary);

// orb --sync [--yes]: returns the exit status.
int sync_command(bool yes);

}  // namespace orb
