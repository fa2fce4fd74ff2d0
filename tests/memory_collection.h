// A CalDAV calendar collection held in memory, for the sync's suites and
// benchmarks: members with entity tags, sync tokens, the preconditions of
// PUT and DELETE (If-None-Match, If-Match, one member for each UID), a
// second client's changes between syncs, and a fault at a chosen request:
// a failed request as a cut connection gives it, or a "kill" (an exception
// that stops the sync where it stands, as a killed process would stop)
// before the server acts on the request or after it did, before its answer
// arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/caldav.h"

namespace orb::sync_test {

// Thrown from a request to stop the sync there.
struct Killed : std::runtime_error {
  Killed() : std::runtime_error("killed") {}
};

class MemoryCollection : public caldav::Collection {
 public:
  struct Stored {
    std::string ics, etag;
    std::uint64_t changed = 0;  // the version of the collection that last changed it
  };

  std::string address = "memory:/calendars/orb/";
  bool offers_tokens = true;         // answers sync-collection; else lists every member each time
  int fail_at = 0;                   // this request (from 1) fails, as a cut connection
  int kill_at = 0;                   // this request throws Killed, not made
  int kill_after = 0;                // this request is made, then throws Killed
  std::function<void()> on_request;  // called at each request before it is answered

  // ------------------------------------------- the other client's side ---

  std::string add(const std::string& uid, const std::string& ics) {
    const std::string href = href_for(uid);
    store(href, ics);
    return href;
  }
  void change(const std::string& href, const std::string& ics) { store(href, ics); }
  void erase(const std::string& href) {
    const auto found = members_.find(href);
    if (found != members_.end()) hrefs_of_uids_.erase(uid_of(found->second.ics));
    members_.erase(href);
    removed_.push_back({href, ++version_});
  }
  const std::map<std::string, Stored>& members() const { return members_; }
  int requests() const { return static_cast<int>(traffic_.requests); }

  // ---------------------------------------------------- the collection ---

  caldav::Reply changes(const std::string& token, caldav::Changes& out) override {
    if (auto fault = request()) return *fault;
    out = {};
    const std::uint64_t since = since_token(token);
    out.complete = since == kEverything;
    for (const auto& [href, stored] : members_)
      if (out.complete || stored.changed > since) out.changed.push_back({href, stored.etag});
    if (!out.complete)
      for (const auto& [href, when] : removed_)
        if (when > since && !members_.contains(href)) out.removed.push_back(href);
    if (offers_tokens) out.token = "token-" + std::to_string(version_);
    return answered({});
  }

  caldav::Reply fetch(const std::vector<std::string>& hrefs,
                      std::vector<caldav::Body>& out) override {
    if (auto fault = request()) return *fault;
    for (const std::string& href : hrefs) {
      const auto found = members_.find(href);
      if (found != members_.end()) out.push_back({href, found->second.etag, found->second.ics});
    }
    return answered({});
  }

  caldav::Reply put(const std::string& href, const std::string& ics, const std::string& etag,
                    std::string& new_etag) override {
    if (auto fault = request()) return *fault;
    const auto found = members_.find(href);
    if (etag.empty() ? found != members_.end()
                     : found == members_.end() || found->second.etag != etag)
      return answered({caldav::Reply::Kind::mismatch, "412 Precondition Failed"});
    const auto owner = hrefs_of_uids_.find(uid_of(ics));
    if (owner != hrefs_of_uids_.end() && owner->second != href)
      return answered({caldav::Reply::Kind::failed, "409 Conflict: the UID is another member's"});
    store(href, ics);
    new_etag = members_[href].etag;
    return answered({});
  }

  caldav::Reply remove(const std::string& href, const std::string& etag) override {
    if (auto fault = request()) return *fault;
    const auto found = members_.find(href);
    if (found == members_.end()) return answered({caldav::Reply::Kind::gone, "404 Not Found"});
    if (found->second.etag != etag) return answered({caldav::Reply::Kind::mismatch, "412"});
    erase(href);
    return answered({});
  }

  std::string href_for(const std::string& uid) const override { return address + uid + ".ics"; }
  caldav::Traffic traffic() const override { return traffic_; }
  std::string url() const override { return address; }

  // The value of the first UID line of a calendar text.
  static std::string uid_of(const std::string& ics) {
    const std::size_t at = ics.find("\nUID:");
    if (at == std::string::npos) return {};
    const std::size_t end = ics.find_first_of("\r\n", at + 5);
    return ics.substr(at + 5, end - at - 5);
  }

 private:
  static constexpr std::uint64_t kEverything = ~std::uint64_t{0};

  std::uint64_t since_token(const std::string& token) const {
    constexpr std::string_view kPrefix = "token-";
    if (!offers_tokens || !token.starts_with(kPrefix)) return kEverything;
    return std::stoull(token.substr(kPrefix.size()));
  }

  caldav::Reply answered(caldav::Reply reply) const {
    if (requests() == kill_after) throw Killed();
    return reply;
  }

  std::optional<caldav::Reply> request() {
    const int number = static_cast<int>(++traffic_.requests);
    if (on_request) on_request();
    if (number == kill_at) throw Killed();
    if (number == fail_at) return caldav::Reply{caldav::Reply::Kind::failed, "connection cut"};
    return std::nullopt;
  }

  void store(const std::string& href, const std::string& ics) {
    members_[href] = {ics, "\"e" + std::to_string(++etags_) + "\"", ++version_};
    hrefs_of_uids_[uid_of(ics)] = href;
  }

  std::map<std::string, Stored> members_;
  std::map<std::string, std::string> hrefs_of_uids_;
  std::vector<std::pair<std::string, std::uint64_t>> removed_;
  std::uint64_t version_ = 0, etags_ = 0;
  caldav::Traffic traffic_;
};

}  // namespace orb::sync_test
