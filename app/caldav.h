// One CalDAV calendar collection (RFC 4791) over HTTP or HTTPS: the server's
// side of a sync, the settings file that says how to reach it, and the
// command that writes that file. HTTP goes through libcurl, the WebDAV
// answers through libxml2; only orb-commands loads either.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/cli.h"
#include "platform/failure.h"

namespace orb::caldav {

// The settings of a sync, one "name = value" a line in sync.conf. Never a
// password: that comes from ~/.netrc, or from the command named here.
struct Settings {
  std::string url;  // the calendar collection
  std::string user;
  std::string password_command;  // prints the password; empty: ~/.netrc
  std::string ca_file;           // certificates trusted for the server; empty: the system's
  int every_minutes = 15;        // how often the reminders sync
};

// $XDG_CONFIG_HOME/orb/sync.conf, or ~/.config/orb/sync.conf; empty
// without either.
std::string settings_path();

// Reads the settings file into `out`; `present` says whether there is one
// (no file: no sync is set up, and no failure). A file that is not the
// user's own, is writable by others or cannot be read gives the reason.
Failure read_settings(Settings& out, bool& present);

// Writes the settings file whole, mode 0600, its folder made if missing.
Failure write_settings(const Settings& settings);

// A member of the collection: its path on the server and its entity tag.
struct Member {
  std::string href, etag;
};

// What changed on the server since a sync token.
struct Changes {
  bool complete = false;             // `changed` lists every member: any other is gone
  std::vector<Member> changed;       // members new or changed since the token
  std::vector<std::string> removed;  // members gone since the token
  std::string token;                 // for the next sync; empty when the server gives none
};

// A member with its iCalendar text.
struct Body {
  std::string href, etag, ics;
};

// The outcome of one request.
struct Reply {
  enum class Kind { ok, mismatch, gone, failed };
  Kind kind = Kind::ok;  // mismatch: the member is not as expected (412); gone: 404 or 410
  std::string reason;    // one line for the user when not ok
  bool ok() const { return kind == Kind::ok; }
};

// Requests made and bytes moved, for the benchmark and the summary.
struct Traffic {
  std::uint64_t requests = 0, bytes_sent = 0, bytes_received = 0;
};

// The calendar collection, as a sync sees it. The engine in app/sync is
// written against this, so that its tests can give it a collection in
// memory.
class Collection {
 public:
  virtual ~Collection() = default;
  // What changed since `token`; with an empty token, or one the server no
  // longer knows, every member (`complete`).
  virtual Reply changes(const std::string& token, Changes& out) = 0;
  // The bodies of `hrefs`, appended to `out`; members gone meanwhile are
  // left out.
  virtual Reply fetch(const std::vector<std::string>& hrefs, std::vector<Body>& out) = 0;
  // Stores `ics` at `href`: as a new member when `etag` is empty (it must
  // not exist yet), else only while the member has that etag. `new_etag`
  // receives the member's etag when the server gives it, else is emptied.
  virtual Reply put(const std::string& href, const std::string& ics, const std::string& etag,
                    std::string& new_etag) = 0;
  // Removes `href` while it has `etag`.
  virtual Reply remove(const std::string& href, const std::string& etag) = 0;
  // Where a new event with the UID `uid` is stored.
  virtual std::string href_for(const std::string& uid) const = 0;
  virtual Traffic traffic() const = 0;
  // The collection's URL, which the sync's state is kept for: a state made
  // for another collection is not used.
  virtual std::string url() const { return {}; }
};

// The collection the settings name, over HTTP(S); the reason when it cannot
// be used (no password found, a plain http:// URL to a host that is not
// this machine, a CA file that cannot be read).
Failure open_collection(const Settings& settings, std::unique_ptr<Collection>& out);

// orb --sync-setup URL USER: checks that URL is a calendar collection, or
// finds the collections of the server at URL and lets the user choose one,
// and writes the settings file. Returns the exit status.
int sync_setup_command(const cli::SyncOptions& options);

// ------------------------------------------- the WebDAV answers, read ---
// What the collection and the setup take from the server's XML, here so
// that the tests can give it answers of every shape.

// A path on the server as the requests send it and the hrefs are compared:
// an absolute URL's path, a relative href resolved against the folder
// `base`, every escape decoded but that of "/" and what is not plain text
// escaped again ("%7e" and "~" are one, " " and "%20" too).
std::string canonical_path(const std::string& href, const std::string& base = "/");

// `text` escaped for one segment of a path ("/" too).
std::string escaped_segment(const std::string& text);

// One <response> of a multistatus answer: its own status when it gives one
// (a member removed, a truncated listing), else the properties of its
// propstat parts with status 200 (those of other parts are left out).
struct Entry {
  std::string href;  // canonical
  int status = 0;    // the response's own status; 0 when it gives properties
  std::string etag, content_type, display_name, calendar_data;
  bool collection = false, calendar = false;  // its resourcetype
  std::vector<std::string> components;        // what a calendar holds; empty: not said
  std::string principal, home;  // current-user-principal, calendar-home-set (canonical)
};

struct Multistatus {
  std::vector<Entry> entries;
  std::string sync_token;
};

// Reads a multistatus answer, elements known by their namespace's URI
// whatever prefix the server gives them; relative hrefs are resolved
// against `base`. The reason when it is not well-formed XML, declares a
// document type (no entity is ever expanded or loaded) or is no
// multistatus.
Failure read_multistatus(const std::string& xml, const std::string& base, Multistatus& out);

// The members of the collection at `collection` (canonical) that an answer
// lists: what it lists of the collection itself, of other collections and
// of files that are no calendar objects (another type, no ".ics") is left
// out. A sync-collection answer's removed members go to `out.removed`;
// `truncated` says whether it ended short with its token (507 on the
// collection itself).
void members_of(const Multistatus& answer, const std::string& collection, Changes& out,
                bool& truncated);

}  // namespace orb::caldav
