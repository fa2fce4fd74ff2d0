// The order of one sync, and why a kill at any point leaves the diary and
// the state whole and the next sync finishing the work:
//
//  1. The sync lock of the diary's folder is taken (platform/userlock): a
//     second sync of the same diary finds it held and does nothing.
//  2. The state "ORB.SYN" and the diary are read (the diary with its stamp),
//     then the server's changes since the state's token, then the bodies of
//     the members that are new or changed (and, on a new day, of those that
//     repeat, whose occurrences move into the days a sync takes). Nothing is
//     written yet: a kill here changes nothing.
//  3. The server's side is worked into the diary in one locked rewrite,
//     only while the diary is as its stamp says (else the sync starts
//     again). A record a server event gives that the diary already holds
//     unbound to any event is bound to it, never added twice: so a kill
//     between this rewrite and step 4 leaves records the next sync binds
//     again, to the same events, from the same changes (its token is still
//     the old one).
//  4. The state is written whole (the record-file layer replaces it
//     atomically), with the server's changes and the new token, but with
//     ORB's own changes still to send: the records ORB deleted stay bound to
//     their events, ORB's new records are bound to none.
//  5. ORB's changes go to the server one request at a time: new records as
//     new events (If-None-Match: a retry after a kill that finds the event
//     there already adopts it, and the UID, the export's, is the same), a
//     record gone as DELETE (If-Match), an occurrence of a series gone or
//     changed as the series' own text with an EXDATE or an override
//     (If-Match). A kill between one of these and step 6 is found by the
//     next sync from the server's changes: the event made is new there and
//     equals an unbound record (bound, step 3), the event removed is gone
//     there (its records are gone here already), the series changed there
//     reads as ORB's change has left it.
//  6. The state is written again with what the requests did.
//
// A request that fails stops the sync after step 6 with what was done, and
// the reason: nothing is lost, and the next sync sends the rest.
//
// The diary's records have no identity of their own, so a change made in
// ORB is a record gone and a record new. The two are taken for one
// appointment changed when they share the name, or the date and the minute,
// or when they are the only record gone and the only one new left over (a
// name and a time changed at once, as the window syncs after each change):
// of a server's event, the change edits its text; of ORB's own event, the
// old one is deleted and the new one added (its UID follows what it says, as
// the export's does); either way it counts as no deletion for --yes.
#include "app/sync.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/appointments.h"
#include "app/command_tools.h"
#include "app/ical.h"
#include "platform/folders.h"
#include "platform/plainfile.h"
#include "platform/recordfile.h"
#include "platform/text_field.h"
#include "platform/userlock.h"

namespace orb {

namespace {

using caldav::Collection;
using caldav::Reply;

constexpr const char* kStateHeader = "ORB sync state 1";
constexpr const char* kSyncRole = "sync";
// How the UIDs of the events ORB makes end (app/ical, export_uid).
constexpr std::string_view kMadeSuffix = "@orb";
constexpr std::uint64_t kMaxStateBytes = std::uint64_t{256} << 20;
// A sync that finds the diary written by another program while it worked
// starts again so many times before it gives up.
constexpr int kAttempts = 3;

// ------------------------------------------------------------ the state ---

// A member of the collection as the last sync left it.
struct Item {
  std::string href, etag, uid;
  bool made = false;          // ORB made it, and the server kept it as ORB wrote it
  bool repeats = false;       // it has a repeat rule or listed dates
  bool unreadable = false;    // its text could not be read: it stands for nothing
  bool passed = false;        // a single event whose records were packed away
  std::vector<appo> records;  // the diary records it stands for
};

struct State {
  std::string url, token;
  long day = 0;  // the day its repeating events were last read for
  std::vector<Item> items;
};

// A field of a state line, its tabs, line ends and backslashes escaped.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\\') {
      out += text[k];
      continue;
    }
    if (++k == text.size()) return std::nullopt;
    switch (text[k]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = line.find(separator);
    parts.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return parts;
    line.remove_prefix(end + 1);
  }
}

constexpr char kHex[] = "0123456789abcdef";

// A record as the hex of its stored fields.
void add_record_hex(std::string& out, const appo& record) {
  for (const std::uint8_t byte : encode_appo(record)) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
}

std::optional<appo> record_from_hex(std::string_view hex) {
  if (hex.size() != 2 * kAppoBytes) return std::nullopt;
  AppoBytes bytes{};
  for (std::size_t k = 0; k < kAppoBytes; ++k) {
    const char* high = std::strchr(kHex, hex[2 * k]);
    const char* low = std::strchr(kHex, hex[2 * k + 1]);
    if (!high || !low || !*high || !*low) return std::nullopt;
    bytes[k] = static_cast<std::uint8_t>((high - kHex) << 4 | (low - kHex));
  }
  return decode_appo(RecordBytes(bytes.data(), kAppoBytes));
}

// The state as text: a header, the collection, the token, the day, one line
// for each member, and an end line that tells a whole file from a cut one.
std::string state_text(const State& state) {
  std::string text = std::string(kStateHeader) + "\n";
  text += "url\t" + escaped(state.url) + "\n";
  text += "token\t" + escaped(state.token) + "\n";
  text += "day\t" + std::to_string(state.day) + "\n";
  for (const Item& item : state.items) {
    text += "item\t";
    text += item.made ? 'm' : '-';
    text += item.repeats ? 'r' : '-';
    text += item.unreadable ? 'u' : '-';
    text += item.passed ? 'p' : '-';
    text += "\t" + escaped(item.href) + "\t" + escaped(item.etag) + "\t" + escaped(item.uid) + "\t";
    for (std::size_t k = 0; k < item.records.size(); ++k) {
      if (k > 0) text += ',';
      add_record_hex(text, item.records[k]);
    }
    text += "\n";
  }
  text += "end\n";
  return text;
}

Failure damaged(std::size_t line, std::string_view what) {
  return std::string(kSyncStatePath) + ": damaged at line " + std::to_string(line) + " (" +
         std::string(what) + "); move it away to start the sync afresh";
}

std::optional<Item> item_from(const std::vector<std::string_view>& fields) {
  if (fields.size() != 6 || fields[1].size() != 4) return std::nullopt;
  Item item;
  item.made = fields[1][0] == 'm';
  item.repeats = fields[1][1] == 'r';
  item.unreadable = fields[1][2] == 'u';
  item.passed = fields[1][3] == 'p';
  const auto href = unescaped(fields[2]), etag = unescaped(fields[3]), uid = unescaped(fields[4]);
  if (!href || !etag || !uid || href->empty()) return std::nullopt;
  item.href = *href;
  item.etag = *etag;
  item.uid = *uid;
  if (!fields[5].empty()) {
    for (const std::string_view hex : split(fields[5], ',')) {
      const auto record = record_from_hex(hex);
      if (!record) return std::nullopt;
      item.records.push_back(*record);
    }
  }
  return item;
}

Failure parse_state(std::string_view text, State& state) {
  const std::vector<std::string_view> lines = split(text, '\n');
  // A whole state ends in "end" and a line end, which leaves one empty part.
  if (lines.size() < 6 || lines[0] != kStateHeader) return damaged(1, "not a sync state");
  if (!lines.back().empty() || lines[lines.size() - 2] != "end")
    return damaged(lines.size(), "it ends early");
  const auto value = [&](std::size_t at, std::string_view name) -> std::optional<std::string> {
    const std::vector<std::string_view> fields = split(lines[at], '\t');
    if (fields.size() != 2 || fields[0] != name) return std::nullopt;
    return unescaped(fields[1]);
  };
  const auto url = value(1, "url"), token = value(2, "token"), day = value(3, "day");
  if (!url) return damaged(2, "no collection");
  if (!token) return damaged(3, "no token");
  if (!day || day->empty() || day->find_first_not_of("0123456789") != std::string::npos ||
      day->size() > 9)
    return damaged(4, "no day");
  state.url = *url;
  state.token = *token;
  state.day = std::stol(*day);
  std::unordered_set<std::string> hrefs;
  for (std::size_t at = 4; at + 2 < lines.size(); ++at) {
    const std::vector<std::string_view> fields = split(lines[at], '\t');
    std::optional<Item> item = fields[0] == "item" ? item_from(fields) : std::nullopt;
    if (!item) return damaged(at + 1, "not a member");
    if (!hrefs.insert(item->href).second) return damaged(at + 1, "a member twice");
    state.items.push_back(std::move(*item));
  }
  return std::nullopt;
}

// The state of the last sync; an empty one when there is none. `text_hash`
// tells the state as read, so that an unchanged state is not written again.
Failure read_state(State& state, std::uint64_t& text_hash) {
  state = State{};
  text_hash = 0;
  if (!name_exists(kSyncStatePath)) return std::nullopt;
  PlainFileReader file;
  if (Failure error = file.open(kSyncStatePath)) return error;
  if (file.size() > kMaxStateBytes) return damaged(1, "larger than a state grows");
  std::string text(file.size(), '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    Failure error;
    const std::size_t n = file.read(text.data() + have, text.size() - have, error);
    if (error) return error;
    if (n == 0) break;
    have += n;
  }
  text.resize(have);
  text_hash = fnv1a(text);
  return parse_state(text, state);
}

Failure write_state(const State& state, std::uint64_t& text_hash) {
  const std::string text = state_text(state);
  if (fnv1a(text) == text_hash) return std::nullopt;
  if (Failure error = replace_file_raw(kSyncStatePath, [&text](const RawSink& out) -> Failure {
        out(text);
        return std::nullopt;
      }))
    return error;
  text_hash = fnv1a(text);
  return std::nullopt;
}

// ------------------------------------------------------------ the diary ---

// Copies of records by what they say.
using Counts = std::unordered_map<std::uint64_t, int>;

struct DiaryRead {
  FileStamp stamp;
  Counts copies;
  std::vector<appo> distinct;  // one of each, in the order they first stand
  std::size_t size = 0;
};

Failure read_diary(DiaryRead& diary) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    diary = DiaryRead{};
    diary.stamp = file_stamp(kDiaryPath);
    appo record;
    Failure error = for_each_record(kDiaryPath, [&](RecordBytes bytes) {
      decode_appo(bytes, record);
      ++diary.size;
      if (diary.copies[record_hash(record)]++ == 0) diary.distinct.push_back(record);
    });
    if (error) return error;
    if (file_stamp(kDiaryPath) == diary.stamp) return std::nullopt;
  }
  return std::string(kDiaryPath) + ": another program keeps writing it; try again later";
}

bool take_one(Counts& counts, std::uint64_t key) {
  const auto found = counts.find(key);
  if (found == counts.end() || found->second == 0) return false;
  --found->second;
  return true;
}

// ------------------------------------------------------------- the sync ---

std::string describe(const appo& record) {
  char when[48];
  std::snprintf(when, sizeof when, " on %d-%d-%d at %02d:%02d", record.dd, record.mm, record.yy,
                record.h, record.m);
  return "\"" + std::string(text_of(record.name)) + "\"" + when;
}

// The records new to the diary, found by name and by date and minute: the
// first not yet taken that shares the name with a record gone, else its date
// and minute, is what that record became. Each lookup costs the entries it
// passes over once in all.
class Partners {
 public:
  explicit Partners(const std::vector<appo>& records) {
    for (std::size_t k = 0; k < records.size(); ++k) {
      by_name_[std::string(text_of(records[k].name))].at.push_back(k);
      by_time_[time_key(records[k])].at.push_back(k);
    }
    taken_.assign(records.size(), false);
  }

  std::optional<std::size_t> take(const appo& gone) {
    if (auto found = first_free(by_name_, std::string(text_of(gone.name)))) return found;
    return first_free(by_time_, time_key(gone));
  }

  // The one record not yet taken, when exactly one is left.
  std::optional<std::size_t> take_last() {
    std::optional<std::size_t> left;
    for (std::size_t k = 0; k < taken_.size(); ++k) {
      if (taken_[k]) continue;
      if (left) return std::nullopt;
      left = k;
    }
    if (left) taken_[*left] = true;
    return left;
  }

 private:
  struct Bucket {
    std::vector<std::size_t> at;
    std::size_t next = 0;
  };

  static std::uint64_t time_key(const appo& r) {
    const auto part = [](std::int16_t v) { return static_cast<std::uint64_t>(v & 0xFFFF); };
    return part(r.yy) << 48 | part(r.mm) << 32 | part(r.dd) << 16 | part(r.h) << 8 | part(r.m);
  }

  template <class Key>
  std::optional<std::size_t> first_free(std::unordered_map<Key, Bucket>& buckets, const Key& key) {
    const auto found = buckets.find(key);
    if (found == buckets.end()) return std::nullopt;
    Bucket& bucket = found->second;
    while (bucket.next < bucket.at.size() && taken_[bucket.at[bucket.next]]) ++bucket.next;
    if (bucket.next == bucket.at.size()) return std::nullopt;
    const std::size_t k = bucket.at[bucket.next++];
    taken_[k] = true;
    return k;
  }

  std::unordered_map<std::string, Bucket> by_name_;
  std::unordered_map<std::uint64_t, Bucket> by_time_;
  std::vector<bool> taken_;
};

bool same_records(const std::vector<appo>& a, const std::vector<appo>& b) {
  if (a.size() != b.size()) return false;
  Counts counts;
  for (const appo& r : a) ++counts[record_hash(r)];
  for (const appo& r : b)
    if (!take_one(counts, record_hash(r))) return false;
  return true;
}

// What a member's text gives, read in the days a sync takes and those of
// the records it already stands for.
struct Reading {
  CalendarRecords calendar;
  std::optional<std::string> refused;
};

class Sync {
 public:
  Sync(Collection& collection, bool allow_deletions, SyncSummary& summary)
      : collection_(collection), allow_(allow_deletions), summary_(summary) {}

  // One attempt; `again` when another program wrote the diary meanwhile.
  Failure run(bool& again) {
    again = false;
    if (Failure error = read_state(state_, state_hash_)) return error;
    if (state_.url != collection_.url()) {
      if (!state_.url.empty())
        summary_.notes.push_back("the sync state was made for " + state_.url +
                                 "; this sync starts afresh with " + collection_.url());
      state_ = State{};
      state_.url = collection_.url();
    }
    if (Failure error = read_diary(diary_)) return error;
    today_ = day_number(import_first_day());
    caldav::Changes changes;
    if (Failure error = answer(collection_.changes(state_.token, changes))) return error;
    if (Failure error = read_members(changes)) return error;
    bind_known();
    take_server_side();
    plan_orb_side();
    if (Failure error = write_diary()) {
      again = file_stamp(kDiaryPath) != diary_.stamp;
      return error;
    }
    next_.url = state_.url;
    next_.token = changes.token;
    next_.day = today_;
    if (Failure error = write_state(next_, state_hash_)) return error;
    Failure failed = send();
    if (Failure error = write_state(next_, state_hash_)) return error;
    return failed;
  }

 private:
  enum class Fate { unchanged, changed, again, removed };

  // A record gone from the diary that its event still has.
  struct Gone {
    std::size_t item;  // in next_
    appo record;
    std::optional<std::size_t> changed_to;  // the addition it became, for an edit
  };

  static Failure answer(const Reply& reply) {
    if (reply.ok()) return std::nullopt;
    return reply.reason.empty() ? Failure("the server refused the request") : Failure(reply.reason);
  }

  // The import's days (today and the year from today) and those of
  // `records`, so that an event keeps the records it stands for outside them.
  ImportOptions window_for(const std::vector<appo>& records) const {
    ImportOptions options;
    long first = today_, last = day_number(import_last_day(civil_from_days(today_)));
    for (const appo& r : records) {
      if (!real_appointment(r)) continue;
      first = std::min(first, day_number({r.dd, r.mm, r.yy}));
      last = std::max(last, day_number({r.dd, r.mm, r.yy}));
    }
    options.from = civil_from_days(first);
    options.until = civil_from_days(last);
    return options;
  }

  Reading read_member(const std::string& text, const std::vector<appo>& known) const {
    Reading reading;
    reading.refused = read_calendar_text(text, window_for(known), reading.calendar);
    return reading;
  }

  // Which members to read, and their texts.
  Failure read_members(const caldav::Changes& changes) {
    for (std::size_t k = 0; k < state_.items.size(); ++k) index_[state_.items[k].href] = k;
    fates_.assign(state_.items.size(), Fate::unchanged);
    std::vector<std::string> wanted;
    std::unordered_set<std::string> listed;
    for (const caldav::Member& member : changes.changed) {
      listed.insert(member.href);
      const auto known = index_.find(member.href);
      if (known == index_.end()) {
        fresh_.push_back(member.href);
        wanted.push_back(member.href);
      } else if (const Item& item = state_.items[known->second];
                 item.etag.empty() || item.etag != member.etag) {
        fates_[known->second] = Fate::changed;
        wanted.push_back(member.href);
      }
    }
    for (const std::string& href : changes.removed) {
      const auto known = index_.find(href);
      if (known != index_.end()) fates_[known->second] = Fate::removed;
    }
    const bool new_day = state_.day != today_;
    for (std::size_t k = 0; k < state_.items.size(); ++k) {
      const Item& item = state_.items[k];
      if (changes.complete && !listed.contains(item.href)) fates_[k] = Fate::removed;
      // Events whose occurrences may come into the days a sync takes.
      const bool moves_in =
          item.repeats || (item.records.empty() && !item.unreadable && !item.passed);
      if (fates_[k] == Fate::unchanged && new_day && moves_in) {
        fates_[k] = Fate::again;
        wanted.push_back(item.href);
      }
    }
    if (wanted.empty()) return std::nullopt;
    std::vector<caldav::Body> bodies;
    if (Failure error = answer(collection_.fetch(wanted, bodies))) return error;
    for (caldav::Body& body : bodies) bodies_[body.href] = std::move(body);
    // Members gone between the listing and the reading.
    for (std::size_t k = 0; k < state_.items.size(); ++k) {
      if ((fates_[k] == Fate::changed || fates_[k] == Fate::again) &&
          !bodies_.contains(state_.items[k].href))
        fates_[k] = Fate::removed;
    }
    return std::nullopt;
  }

  // Each known member's records that the diary still holds; the rest are
  // gone from it.
  void bind_known() {
    free_ = diary_.copies;
    held_.resize(state_.items.size());
    lost_.resize(state_.items.size());
    for (std::size_t k = 0; k < state_.items.size(); ++k) {
      for (const appo& record : state_.items[k].records)
        (take_one(free_, record_hash(record)) ? held_ : lost_)[k].push_back(record);
    }
  }

  // A record an event gives: bound to a copy the diary holds unbound, else
  // added to the diary.
  bool bind_or_add(const appo& record) {
    if (take_one(free_, record_hash(record))) return false;
    add_.push_back(record);
    return true;
  }

  void drop(const std::vector<appo>& records) {
    for (const appo& record : records) ++drop_[record_hash(record)];
  }

  // A member's text read: false (and counted) when nothing can be taken
  // from it.
  bool readable(const Reading& reading) {
    summary_.skipped += reading.calendar.unreadable;
    if (!reading.refused) return true;
    ++summary_.skipped;
    return false;
  }

  Item item_from_body(const caldav::Body& body, const Reading& reading, bool made) const {
    Item item;
    item.href = body.href;
    item.etag = body.etag;
    item.uid = reading.calendar.uid;
    item.made = made;
    item.repeats = reading.calendar.repeats;
    item.unreadable = reading.refused.has_value();
    return item;
  }

  void take_server_side() {
    for (std::size_t k = 0; k < state_.items.size(); ++k) {
      const Item& item = state_.items[k];
      switch (fates_[k]) {
        case Fate::removed:
          if (!held_[k].empty()) ++summary_.deleted_here;
          drop(held_[k]);
          break;
        case Fate::unchanged:
          keep(k, item);
          break;
        case Fate::changed:
          take_changed(k);
          break;
        case Fate::again:
          take_again(k);
          break;
      }
    }
    for (const std::string& href : fresh_) {
      const auto body = bodies_.find(href);
      if (body == bodies_.end()) continue;
      const Reading reading = read_member(body->second.ics, made_record(body->second.ics));
      const bool ok = readable(reading);
      Item item = item_from_body(body->second, reading, false);
      item.made = item.uid.ends_with(kMadeSuffix);
      bool added = false;
      if (ok) {
        for (const appo& record : reading.calendar.records) added = bind_or_add(record) || added;
        item.records = reading.calendar.records;
      }
      if (added) ++summary_.received;
      next_.items.push_back(std::move(item));
    }
  }

  // The diary's record that an event ORB made stands for, found from its
  // UID (the export's, made from what the record says), so that the event
  // is read in that record's days too: an event ORB stored just before it
  // was cut off is then bound to its record, whatever its date.
  std::vector<appo> made_record(const std::string& text) const {
    CalendarRecords first;
    // Only the UID is wanted: an empty window reads no occurrence.
    ImportOptions none;
    none.from = diary_date{2, 1, 1970};
    none.until = diary_date{1, 1, 1970};
    (void)read_calendar_text(text, none, first);
    if (!first.uid.ends_with(kMadeSuffix)) return {};
    const std::uint64_t hash = std::strtoull(first.uid.c_str(), nullptr, 16);
    for (const appo& record : diary_.distinct)
      if (record_hash(record) == hash) return {record};
    return {};
  }

  void keep(std::size_t k, const Item& item) {
    kept_.emplace_back(k, next_.items.size());
    next_.items.push_back(item);
  }

  // The server changed the member: its records as it now gives them, the
  // diary's own copies kept where they stay the same. What ORB changed of
  // them meanwhile loses to the server's change (kept beside it, as ORB's
  // additions, when ORB changed rather than deleted it).
  void take_changed(std::size_t k) {
    const Item& old = state_.items[k];
    const caldav::Body& body = bodies_.at(old.href);
    const Reading reading = read_member(body.ics, old.records);
    if (!readable(reading)) {
      Item item = old;
      item.etag = body.etag;
      keep(k, item);
      return;
    }
    // Changed by the server, it is the server's event now: ORB's later
    // changes edit its text rather than replace it.
    Item item = item_from_body(body, reading, false);
    item.records = reading.calendar.records;
    if (same_records(item.records, old.records)) {
      // Only the entity tag is new (or was unknown).
      item.records = old.records;
      item.made = old.made;
      keep(k, item);
      return;
    }
    Counts held;
    for (const appo& r : held_[k]) ++held[record_hash(r)];
    bool changed = false;
    for (const appo& record : item.records) {
      if (!take_one(held, record_hash(record))) changed = bind_or_add(record) || changed;
    }
    for (const appo& r : held_[k]) {
      if (take_one(held, record_hash(r))) {
        ++drop_[record_hash(r)];
        changed = true;
      }
    }
    for (const appo& r : lost_[k])
      if (day_number({r.dd, r.mm, r.yy}) >= today_) overruled_.push_back(r);
    if (changed) ++summary_.received;
    next_.items.push_back(std::move(item));
  }

  // The member is as it was; its occurrences that came into the days a sync
  // takes are added.
  void take_again(std::size_t k) {
    const Item& old = state_.items[k];
    const caldav::Body& body = bodies_.at(old.href);
    const Reading reading = read_member(body.ics, old.records);
    Item item = old;
    if (!readable(reading)) return keep(k, item);
    Counts known;
    for (const appo& r : old.records) ++known[record_hash(r)];
    bool added = false;
    for (const appo& record : reading.calendar.records) {
      if (take_one(known, record_hash(record))) continue;
      added = bind_or_add(record) || added;
      item.records.push_back(record);
    }
    if (added) ++summary_.received;
    keep(k, item);
  }

  // ORB's side: records gone from the diary (forgotten when they lie
  // before today: packing is housekeeping), and records no event holds.
  void plan_orb_side() {
    for (const auto& [old, at] : kept_) {
      Item& item = next_.items[at];
      std::vector<appo> forgotten;
      for (const appo& r : lost_[old]) {
        if (day_number({r.dd, r.mm, r.yy}) < today_ || item.unreadable) {
          forgotten.push_back(r);
          continue;
        }
        gone_.push_back({at, r, {}});
      }
      for (const appo& r : forgotten) {
        const auto found = std::find(item.records.begin(), item.records.end(), r);
        if (found != item.records.end()) item.records.erase(found);
      }
      item.passed = item.passed || (!forgotten.empty() && item.records.empty());
    }
    long left_out = 0;
    for (const appo& record : diary_.distinct) {
      const auto left = free_.find(record_hash(record));
      if (left == free_.end()) continue;
      // What the export leaves out, the sync does too.
      if (!real_appointment(record)) {
        left_out += left->second;
        continue;
      }
      for (int n = 0; n < left->second; ++n) additions_.push_back(record);
    }
    if (left_out > 0)
      summary_.notes.push_back(std::to_string(left_out) +
                               (left_out == 1 ? " appointment" : " appointments") +
                               " not sent: no real date (such as day 31 of April or a "
                               "two-digit year)");
    Partners partners(additions_);
    pair_changes(partners);
    count_conflicts(partners);
    pair_the_last_change(partners);
    hold_deletions();
  }

  // A record gone and a record new that say the same name or the same time
  // are one appointment changed.
  void pair_changes(Partners& partners) {
    for (Gone& gone : gone_) gone.changed_to = partners.take(gone.record);
  }

  // ORB's version of what the server changed too goes beside the server's.
  // Those paired leave `overruled_`.
  void count_conflicts(Partners& partners) {
    std::erase_if(overruled_, [&](const appo& r) {
      if (!partners.take(r)) return false;
      ++summary_.conflicts;
      return true;
    });
  }

  // One record gone and one new left over, sharing neither name nor time,
  // are still one appointment changed: the window changes a name and a time
  // in one go, and syncs after each change, so this is what one change
  // looks like. With more left over on either side they stay deletions and
  // additions, so that an addition never hides a deletion from --yes.
  void pair_the_last_change(Partners& partners) {
    Gone* unpaired_gone = nullptr;
    std::size_t unpaired = 0;
    for (Gone& gone : gone_)
      if (!gone.changed_to) {
        unpaired_gone = &gone;
        ++unpaired;
      }
    if (unpaired + overruled_.size() != 1) return;
    const std::optional<std::size_t> last = partners.take_last();
    if (!last) return;
    if (unpaired_gone != nullptr)
      unpaired_gone->changed_to = last;
    else
      ++summary_.conflicts;
  }

  // Deletions on the server wait for --yes when the diary was emptied or
  // they are many; a change (a deletion paired with an addition) does not.
  void hold_deletions() {
    bool known = false;
    for (const Item& item : next_.items) known = known || !item.records.empty();
    std::size_t deletions = 0;
    for (const Gone& gone : gone_) deletions += gone.changed_to ? 0 : 1;
    const bool emptied = diary_.size == 0 && known;
    if (allow_ || deletions == 0 ||
        (!emptied && deletions <= static_cast<std::size_t>(kMostUnaskedDeletions)))
      return;
    std::vector<Gone> kept;
    for (Gone& gone : gone_) {
      if (gone.changed_to) {
        kept.push_back(std::move(gone));
      } else {
        summary_.held_back.push_back(describe(gone.record));
      }
    }
    gone_ = std::move(kept);
  }

  Failure write_diary() {
    if (drop_.empty() && add_.empty()) return std::nullopt;
    Counts drop = drop_;
    const auto dropped = [&drop](const appo& record) {
      return take_one(drop, record_hash(record));
    };
    return rewrite_diary(dropped, add_, diary_.stamp);
  }

  // ---------------------------------------------------- the requests ---

  std::string free_uid(const appo& record) const {
    for (unsigned copy = 0;; ++copy) {
      std::string uid = export_uid(record, copy);
      if (!uids_.contains(uid)) return uid;
    }
  }

  Failure send() {
    for (const Item& item : next_.items) uids_.insert(item.uid);
    // A change of a server's event goes as an edit of its text.
    std::vector<bool> edits(additions_.size(), false);
    for (const Gone& gone : gone_)
      if (gone.changed_to && !next_.items[gone.item].made) edits[*gone.changed_to] = true;
    for (std::size_t a = 0; a < additions_.size(); ++a)
      if (!edits[a])
        if (Failure error = send_new(additions_[a])) return error;
    return send_gone();
  }

  Failure send_new(const appo& record) {
    const std::string uid = free_uid(record);
    uids_.insert(uid);
    const std::string href = collection_.href_for(uid);
    std::string etag;
    const Reply reply = collection_.put(href, event_calendar(record, uid), "", etag);
    if (reply.kind == Reply::Kind::mismatch) return adopt(href, record);
    if (Failure error = answer(reply)) return error;
    Item item;
    item.href = href;
    item.etag = etag;
    item.uid = uid;
    item.made = true;
    item.records = {record};
    next_.items.push_back(std::move(item));
    ++summary_.sent;
    return std::nullopt;
  }

  // The event is there already (an earlier sync stored it and was cut off
  // before it could note so): it stands for the record. Its entity tag is
  // left unknown unless it holds just the record, so that the next sync
  // reads it as changed when it differs.
  Failure adopt(const std::string& href, const appo& record) {
    std::vector<caldav::Body> bodies;
    if (Failure error = answer(collection_.fetch({href}, bodies))) return error;
    if (bodies.empty()) return std::nullopt;  // gone again: the next sync sends it
    const Reading reading = read_member(bodies[0].ics, {record});
    Item item = item_from_body(bodies[0], reading, true);
    item.records = {record};
    if (reading.refused || !same_records(reading.calendar.records, item.records)) item.etag.clear();
    // This sync may have read the event already, in other days.
    const auto same_href = [&href](const Item& i) { return i.href == href; };
    const auto known = std::find_if(next_.items.begin(), next_.items.end(), same_href);
    if (known != next_.items.end()) {
      *known = std::move(item);
    } else {
      next_.items.push_back(std::move(item));
    }
    return std::nullopt;
  }

  Failure send_gone() {
    // The edits of each event, in the order found.
    std::vector<std::size_t> items;
    for (const Gone& gone : gone_)
      if (std::find(items.begin(), items.end(), gone.item) == items.end())
        items.push_back(gone.item);
    std::vector<bool> removed(next_.items.size(), false);
    for (const std::size_t at : items) {
      std::vector<const Gone*> edits;
      for (const Gone& gone : gone_)
        if (gone.item == at) edits.push_back(&gone);
      Item& item = next_.items[at];
      Failure error;
      if (item.made || (!item.repeats && !edits[0]->changed_to)) {
        bool gone_there = false;
        error = remove(item, gone_there);
        removed[at] = gone_there;
      } else {
        error = edit(item, edits);
      }
      if (error) {
        forget_removed(removed);
        return error;
      }
    }
    forget_removed(removed);
    return std::nullopt;
  }

  void forget_removed(const std::vector<bool>& removed) {
    std::vector<Item> items;
    for (std::size_t k = 0; k < next_.items.size(); ++k)
      if (k >= removed.size() || !removed[k]) items.push_back(std::move(next_.items[k]));
    next_.items = std::move(items);
  }

  Failure remove(const Item& item, bool& removed) {
    const Reply reply = collection_.remove(item.href, item.etag);
    // Changed there meanwhile: the change wins, and the next sync takes it.
    if (reply.kind == Reply::Kind::mismatch) return std::nullopt;
    if (reply.kind == Reply::Kind::gone) {
      removed = true;
      return std::nullopt;
    }
    if (Failure error = answer(reply)) return error;
    removed = true;
    ++summary_.deleted_on_server;
    return std::nullopt;
  }

  // The server's own text, edited: occurrences gone as EXDATEs, changed
  // ones as overrides, a single event changed in place.
  Failure edit(Item& item, const std::vector<const Gone*>& edits) {
    std::vector<caldav::Body> bodies;
    if (Failure error = answer(collection_.fetch({item.href}, bodies))) return error;
    if (bodies.empty() || bodies[0].etag != item.etag) return std::nullopt;  // changed: it wins
    std::optional<std::string> text;
    if (!item.repeats) {
      text = edited_event(bodies[0].ics, item.uid, additions_[*edits[0]->changed_to]);
    } else {
      const Reading series = read_member(bodies[0].ics, item.records);
      std::vector<OccurrenceEdit> changes;
      for (const Gone* gone : edits) {
        const std::string occurrence = occurrence_of(series.calendar, gone->record);
        if (occurrence.empty()) continue;
        OccurrenceEdit change{occurrence, std::nullopt};
        if (gone->changed_to) change.record = additions_[*gone->changed_to];
        changes.push_back(change);
      }
      if (!changes.empty()) text = edited_series(bodies[0].ics, item.uid, changes);
    }
    if (!text) return leave_as_it_is(item, edits);
    std::string etag;
    const Reply reply = collection_.put(item.href, *text, item.etag, etag);
    if (reply.kind == Reply::Kind::mismatch || reply.kind == Reply::Kind::gone) return std::nullopt;
    if (Failure error = answer(reply)) return error;
    ++summary_.sent;
    // The event now stands for the diary's records as they are.
    item.etag = etag;
    for (const Gone* gone : edits) {
      const auto found = std::find(item.records.begin(), item.records.end(), gone->record);
      if (found != item.records.end()) item.records.erase(found);
      if (gone->changed_to) item.records.push_back(additions_[*gone->changed_to]);
    }
    return std::nullopt;
  }

  // An event whose text this sync cannot edit stays as the server has it:
  // ORB's changes of it go beside it as events of their own, and what ORB
  // deleted of it is forgotten.
  Failure leave_as_it_is(Item& item, const std::vector<const Gone*>& edits) {
    summary_.notes.push_back("the server's event of " + describe(edits[0]->record) +
                             " could not be changed; ORB's version is sent beside it");
    std::vector<appo> changed;
    for (const Gone* gone : edits) {
      const auto found = std::find(item.records.begin(), item.records.end(), gone->record);
      if (found != item.records.end()) item.records.erase(found);
      if (gone->changed_to) changed.push_back(additions_[*gone->changed_to]);
    }
    // `item` may move from here on, as new events join the state.
    for (const appo& record : changed)
      if (Failure error = send_new(record)) return error;
    return std::nullopt;
  }

  // Which occurrence of its series the record stood for, by the series'
  // text as the server holds it; empty when it stands for none now.
  static std::string occurrence_of(const CalendarRecords& series, const appo& record) {
    for (std::size_t k = 0; k < series.records.size() && k < series.occurrences.size(); ++k)
      if (series.records[k] == record) return series.occurrences[k];
    return {};
  }

  Collection& collection_;
  bool allow_;
  SyncSummary& summary_;
  State state_, next_;
  std::uint64_t state_hash_ = 0;
  DiaryRead diary_;
  long today_ = 0;
  std::unordered_map<std::string, std::size_t> index_;  // the state's members by href
  std::vector<Fate> fates_;                             // by member of the state
  std::vector<std::string> fresh_;                      // members new to the state
  std::unordered_map<std::string, caldav::Body> bodies_;
  std::vector<std::vector<appo>> held_, lost_;             // by member of the state
  Counts free_;                                            // diary copies no event holds
  Counts drop_;                                            // diary copies to take out
  std::vector<appo> add_;                                  // records to add to the diary
  std::vector<std::pair<std::size_t, std::size_t>> kept_;  // member of the state, of next_
  std::vector<appo> overruled_;  // ORB's changes that lost to the server's
  std::vector<Gone> gone_;
  std::vector<appo> additions_;  // records of the diary to send as new events
  std::unordered_set<std::string> uids_;
};

// The key of the sync lock: the data folder, by its identity.
std::string lock_key() {
  const std::optional<FileId> folder = file_id(".");
  if (!folder) return {};
  char key[48];
  std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(folder->device),
                static_cast<unsigned long long>(folder->inode));
  return key;
}

}  // namespace

std::string summary_text(const SyncSummary& summary) {
  if (summary.busy) return "a sync of this diary is already running";
  std::string text = std::to_string(summary.sent) + " sent, " + std::to_string(summary.received) +
                     " received, " + std::to_string(summary.deleted_on_server) +
                     " deleted on the server, " + std::to_string(summary.conflicts) +
                     (summary.conflicts == 1 ? " conflict" : " conflicts");
  if (summary.deleted_here > 0)
    text += ", " + std::to_string(summary.deleted_here) + " deleted here";
  if (summary.skipped > 0)
    text += ", " + std::to_string(summary.skipped) + " skipped (events that cannot be read)";
  if (!summary.held_back.empty()) {
    text += "\n" + std::to_string(summary.held_back.size()) +
            (summary.held_back.size() == 1 ? " deletion" : " deletions") +
            " on the server held back; orb --sync --yes sends them:";
    for (const std::string& what : summary.held_back) text += "\n  " + what;
  }
  for (const std::string& note : summary.notes) text += "\n" + note;
  return text;
}

Failure sync_diary(Collection& collection, bool allow_deletions, SyncSummary& summary) {
  summary = SyncSummary{};
  UserLock lock;
  if (lock.take_alone(kSyncRole, lock_key()) == UserLock::Outcome::busy) {
    summary.busy = true;
    return std::nullopt;
  }
  Failure failed;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    summary = SyncSummary{};
    Sync sync(collection, allow_deletions, summary);
    bool again = false;
    failed = sync.run(again);
    if (!again) break;
  }
  summary.traffic = collection.traffic();
  return failed;
}

int sync_command(bool yes) {
  caldav::Settings settings;
  bool present = false;
  if (Failure error = caldav::read_settings(settings, present)) {
    complain(*error);
    return 1;
  }
  if (!present) {
    complain("no sync is set up: run orb --sync-setup URL USER");
    return 2;
  }
  std::unique_ptr<Collection> collection;
  if (Failure error = caldav::open_collection(settings, collection)) {
    complain(*error);
    return 1;
  }
  SyncSummary summary;
  const Failure failed = sync_diary(*collection, yes, summary);
  std::printf("%s\n", summary_text(summary).c_str());
  if (failed) {
    complain("the sync stopped: " + *failed + "; nothing is lost, the next sync goes on");
    return 1;
  }
  return 0;
}

}  // namespace orb
