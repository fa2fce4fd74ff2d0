/*
 * Talks CalDAV to one server: finds its calendars, reports what changed in one, and fetches,
 * writes and deletes its members over HTTP, with the settings file that says where and as whom.
 * Requests pass through Dav, which prefixes one origin; its multistatus answers are parsed into
 * entries, and members_of sorts those into changed and removed. Paths are brought to one spelling
 * by canonical_path, since members are matched by comparing hrefs as strings. Both the setup
 * command and open_collection run prepare first, so the URL, the CA file and the login are settled
 * before a request is made.
 */
#include "app/caldav.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "app/command_tools.h"
#include "app/launch.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/plainfile.h"
#include "platform/process.h"
#include "platform/recordfile.h"

namespace orb::caldav {

namespace {

// XML elements are matched by these namespace URIs. The request bodies further down spell the same
// URIs out in their xmlns attributes, so a change here has to be made there too.
constexpr const char* kDav = "DAV:";
constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav";
// A calendar-multiget asks for this many members at once.
constexpr std::size_t kFetchChunk = 100;
// A truncated sync-collection answer is asked again at most this often.
constexpr int kMostPages = 10000;
// The settings file and the password command's output are small.
constexpr std::size_t kMostSettingsBytes = 64 * 1024;
constexpr std::size_t kMostPasswordBytes = 64 * 1024;
constexpr std::size_t kMostNetrcBytes = 1024 * 1024;
// The same limit as kMostSyncMinutes in app/autosync.cpp, which reads the every_minutes line with
// a parser of its own. There a number out of range quietly becomes the default; here it is an
// error with its line number. The two limits must stay equal, or one side would accept what the
// other turns down.
constexpr int kMostMinutes = 1440;
// Long enough for a password manager that asks to be unlocked; a sync from
// the reminders never waits on one for ever.
constexpr std::chrono::milliseconds kPasswordPatience{60'000};

// Exit statuses of the setup command: 1 when the server or the writing of the settings fails or no
// calendar is found, 2 when the checks before the first request fail or no calendar is chosen.
constexpr int kDone = 0, kFailed = 1, kBadInput = 2;

// The slash is left out on purpose, since its meaning depends on the caller: canonical_path lets
// it through as a separator, while escaped_segment must escape it. The letters are compared as
// ASCII ranges, so the locale has no say in how a path is spelled.
bool is_plain_path_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("-._~!$&'()*+,;=:@", c) != nullptr;
}

// The -1 for anything but a hex digit is what lets canonical_path tell a real escape from a stray
// percent sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes upper-case digits, so that one byte has one spelling and hrefs can be compared as
// strings. The byte 0xE9 gives "%E9": 0xE9 >> 4 is 14, the digit E, and 0xE9 & 15 is 9. It takes
// an unsigned char because a negative char would index outside kHex.
void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool ends_with_slash(const std::string& path) { return !path.empty() && path.back() == '/'; }

// Stops at one character, so the root "/" stays itself, while "/cal//" becomes "/cal". Comparing
// two paths in this form makes up for servers that name a collection with or without its final
// slash.
std::string without_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An empty path gives "/", and "/cal" gives "/cal/". A member's name can be appended directly to
// the result.
std::string folder_path(const std::string& path) {
  return ends_with_slash(path) ? path : without_slash(path) + "/";
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::strchr(" \t\r\n", text.front()) != nullptr) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.remove_suffix(1);
  return std::string(text);
}

// Changes ASCII letters only, so the bytes of a UTF-8 sequence pass through untouched and the
// locale does not matter.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Needed for hrefs as well as for sync tokens: canonical_path leaves an ampersand as it is, and a
// bare one would make the request body malformed XML.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// ----------------------------------------------------------- the XML ---

void init_xml_once() {
  // call_once makes the setup of libxml2 happen a single time, also when several threads come to
  // parse their first answer together.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Owns the parsed tree and frees it on each way out of read_multistatus. Node pointers are good
// only while it lives, so what is kept is copied into strings. It must not be copied itself, since
// both copies would free the same tree.
struct XmlDocument {
  xmlDocPtr doc = nullptr;
  ~XmlDocument() {
    if (doc != nullptr) xmlFreeDoc(doc);
  }
};

// Compares the namespace URI rather than the prefix, because a server may bind "DAV:" to D, d or
// no prefix at all. An element without a namespace never matches, and a null node is simply no
// match.
bool is(const xmlNode* node, const char* ns, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         node->ns->href != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Visits the direct children that are elements; the white space between them is text nodes in the
// tree and is passed over.
template <typename Visit>
void each_child(const xmlNode* node, Visit visit) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE) visit(child);
}

const xmlNode* first_child(const xmlNode* node, const char* ns, const char* name) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next)
    if (is(child, ns, name)) return child;
  return nullptr;
}

// The element's own text: its text and CDATA children (an entity
// reference stays unexpanded and adds nothing).
std::string text_of(const xmlNode* node) {
  std::string text;
  if (node == nullptr) return text;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next)
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
        child->content != nullptr)
      text += reinterpret_cast<const char*>(child->content);
  return text;
}

// "HTTP/1.1 404 Not Found" gives 404.
int status_code(const std::string& line) {
  // Gives 0 when there is no space or no number after it. Elsewhere 0 is read as "no status of its
  // own", so such a line on a response counts as if it were absent.
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return 0;
  return std::atoi(line.c_str() + space + 1);
}

// Copies one property into the entry, and leaves the entry alone for a property it does not know.
// Calendar data is the one text kept untrimmed, as it is the stored object itself. The hrefs of
// the principal and the home are resolved against `base`, so they come out as canonical paths like
// the members' own.
void read_property(const xmlNode* prop, const std::string& base, Entry& entry) {
  if (is(prop, kDav, "getetag")) entry.etag = trimmed(text_of(prop));
  if (is(prop, kDav, "getcontenttype")) entry.content_type = trimmed(text_of(prop));
  if (is(prop, kDav, "displayname")) entry.display_name = trimmed(text_of(prop));
  if (is(prop, kCalDav, "calendar-data")) entry.calendar_data = text_of(prop);
  if (is(prop, kDav, "resourcetype")) {
    entry.collection = first_child(prop, kDav, "collection") != nullptr;
    entry.calendar = first_child(prop, kCalDav, "calendar") != nullptr;
  }
  if (is(prop, kCalDav, "supported-calendar-component-set")) {
    each_child(prop, [&](const xmlNode* comp) {
      if (!is(comp, kCalDav, "comp")) return;
      // libxml2 allocates the attribute's value for the caller, so it is copied into the list and
      // then released with xmlFree.
      xmlChar* name = xmlGetNoNsProp(comp, reinterpret_cast<const xmlChar*>("name"));
      if (name == nullptr) return;
      entry.components.push_back(reinterpret_cast<const char*>(name));
      xmlFree(name);
    });
  }
  const auto href_in = [&](const char* ns, const char* name, std::string& into) {
    if (!is(prop, ns, name)) return;
    if (const xmlNode* href = first_child(prop, kDav, "href"))
      into = canonical_path(trimmed(text_of(href)), base);
  };
  href_in(kDav, "current-user-principal", entry.principal);
  href_in(kCalDav, "calendar-home-set", entry.home);
}

// Turns one response element into an entry for each href it names. A property counts only from a
// propstat with a 2xx status: servers list the properties they lack in a second propstat, usually
// with 404, whose empty elements would otherwise overwrite or blank out fields. The entry's own
// status is set only by a status directly under the response, so it tells about the member and not
// about its properties.
void read_response(const xmlNode* response, const std::string& base, Multistatus& out) {
  Entry entry;
  std::vector<std::string> hrefs;
  each_child(response, [&](const xmlNode* part) {
    if (is(part, kDav, "href")) hrefs.push_back(canonical_path(trimmed(text_of(part)), base));
    if (is(part, kDav, "status")) entry.status = status_code(trimmed(text_of(part)));
    if (!is(part, kDav, "propstat")) return;
    const xmlNode* status = first_child(part, kDav, "status");
    if (status == nullptr || status_code(trimmed(text_of(status))) / 100 != 2) return;
    if (const xmlNode* prop = first_child(part, kDav, "prop"))
      each_child(prop, [&](const xmlNode* property) { read_property(property, base, entry); });
  });
  // A response with its own status may name several members.
  for (const std::string& href : hrefs) {
    out.entries.push_back(entry);
    out.entries.back().href = href;
  }
}

// ----------------------------------------------------------- requests ---

std::string prop_request(const std::string& props) {
  // `props` goes in as XML, not as text, and may use the prefixes D and C that are bound here.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>" +
         props + "</D:prop></D:propfind>";
}

// Shared by the PROPFIND listing and the sync-collection report. The report binds only the prefix
// D, so a property with the prefix C added here would make its body invalid.
const std::string kMemberProps = "<D:getetag/><D:getcontenttype/><D:resourcetype/>";
// Holds what Discovery needs in one request: whether the path is itself a calendar and of what,
// and the principal and home that lead on when it is not.
const std::string kCalendarProps =
    "<D:resourcetype/><D:displayname/><C:supported-calendar-component-set/>"
    "<D:current-user-principal/><C:calendar-home-set/>";

// An empty token asks for the collection's whole present state, which is how a first sync begins.
// The sync level 1 limits the report to direct members.
std::string sync_request(const std::string& token) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>" +
         xml_escaped(token) + "</D:sync-token><D:sync-level>1</D:sync-level><D:prop>" +
         kMemberProps + "</D:prop></D:sync-collection>";
}

// Takes the half-open range from `from` up to but not including `to`, which must not exceed the
// size of `hrefs`.
std::string multiget_request(const std::vector<std::string>& hrefs, std::size_t from,
                             std::size_t to) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
      "<D:prop><D:getetag/><C:calendar-data/></D:prop>";
  for (std::size_t i = from; i < to; ++i)
    body += "<D:href>" + xml_escaped(canonical_path(hrefs[i])) + "</D:href>";
  return body + "</C:calendar-multiget>";
}

// The server's side of one request: the login, the origin and the paths.
class Dav {
 public:
  // `user_` is copied from `login` before `client_` takes it over. Members are initialised in the
  // order they are declared, so `user_` has to stay declared ahead of `client_`, or refusal would
  // name an emptied user.
  Dav(const std::string& origin, http::Login login, const std::string& ca_file)
      : origin_(origin), user_(login.user), client_(origin, std::move(login), ca_file) {}

  // Sends `method` to `path`; a failure when no answer came.
  Failure send(const std::string& method, const std::string& path, std::vector<std::string> headers,
               const std::string& body, http::Answer& answer) {
    // `path` may be a bare path or a full URL, as canonical_path drops the scheme and host. Each
    // request therefore goes to the one origin this object was made with, even where an href in an
    // answer named another host.
    return client_.send(method, origin_ + canonical_path(path), headers, body, answer);
  }

  // The one line that says what an answer refused.
  std::string refusal(const std::string& method, const std::string& path,
                      const http::Answer& answer) const {
    const std::string status = std::to_string(answer.status) + " " + answer.status_text;
    if (answer.status == 401) return "the server refused user " + user_ + " (" + status + ")";
    return "the server answered " + status + " to " + method + " " + canonical_path(path);
  }

  // A PROPFIND or REPORT that answers with a multistatus: the failure's
  // reason, or the refusing answer in `answer` with no failure and
  // `refused` set.
  Failure ask(const std::string& method, const std::string& path, const std::string& depth,
              const std::string& body, Multistatus& out, http::Answer& answer, bool& refused) {
    // There are three ways out, to be checked in this order: a returned failure when no answer
    // came or it could not be read, `refused` when the status was anything but 207, and otherwise
    // `out` filled in. A plain 200 counts as refused too, since it carries no multistatus.
    refused = false;
    if (Failure failure =
            send(method, path, {"Depth: " + depth, "Content-Type: application/xml; charset=utf-8"},
                 body, answer))
      return failure;
    if (answer.status != 207) {
      refused = true;
      return std::nullopt;
    }
    // read_multistatus appends to what it is given, so old entries are cleared first. The reasons
    // it returns begin with a verb, such as "is not XML", to complete the sentence put together
    // here.
    out = Multistatus{};
    if (Failure bad = read_multistatus(answer.body, without_slash(canonical_path(path)), out))
      return "the server's answer to " + method + " " + canonical_path(path) + " " + *bad;
    return std::nullopt;
  }

  http::Counts counts() const { return client_.counts(); }
  const std::string& origin() const { return origin_; }

 private:
  std::string origin_, user_;
  http::Client client_;
};

// ------------------------------------------------------ the collection ---

Reply failed(std::string reason) { return Reply{Reply::Kind::failed, std::move(reason)}; }

// How a request for changes came out: a refusal of the sync-collection
// report means another way is tried.
enum class Outcome { ok, refused, failed };

// One calendar on the server. `path_` is canonical and ends in a slash from the constructor on;
// href_for appends names to it directly, and members_of needs the same spelling to recognise the
// collection's own entry among its members.
class HttpCollection final : public Collection {
 public:
  HttpCollection(const std::string& origin, const std::string& path, http::Login login,
                 const std::string& ca_file)
      : dav_(origin, std::move(login), ca_file), path_(folder_path(canonical_path(path))) {}

  Reply changes(const std::string& token, Changes& out) override {
    // Clearing `out` would empty `token` as well when the caller passes out.token, and the sync
    // would silently start over; hence the copy. From there the ways are tried from cheapest to
    // dearest: the changes since the token, then a report from the beginning, then a PROPFIND
    // listing. Each runs only if the one before was refused in a way worth retrying.
    const std::string since = token;  // `token` may be out's own
    out = Changes{};
    Reply reply;
    if (!since.empty()) {
      if (sync_report(since, out, reply) != Outcome::refused) return reply;
      out = Changes{};
    }
    const Outcome initial = sync_report("", out, reply);
    // Tells the caller that `changed` now names the whole collection, so a member missing from it
    // is gone from the server even though `removed` does not mention it.
    out.complete = true;
    if (initial != Outcome::refused) return reply;
    out = Changes{};
    return listing(out);
  }

  Reply fetch(const std::vector<std::string>& hrefs, std::vector<Body>& out) override {
    // Asks in chunks: 250 hrefs make three requests, for 100, 100 and 50 members. With no hrefs
    // there is no request and the reply is a success.
    for (std::size_t from = 0; from < hrefs.size(); from += kFetchChunk) {
      const std::size_t to = std::min(hrefs.size(), from + kFetchChunk);
      Multistatus answer;
      http::Answer raw;
      bool refused = false;
      if (Failure failure = dav_.ask("REPORT", path_, "1", multiget_request(hrefs, from, to),
                                     answer, raw, refused))
        return failed(*failure);
      if (refused) return failed(dav_.refusal("REPORT", path_, raw));
      // A member that has vanished since it was listed comes back with a status and no data and is
      // left out. `out` can thus hold fewer bodies than hrefs were asked for, so match them by
      // href and not by position.
      for (Entry& entry : answer.entries)
        if (entry.status == 0 && !entry.calendar_data.empty())
          out.push_back(Body{entry.href, entry.etag, std::move(entry.calendar_data)});
    }
    return Reply{};
  }

  Reply put(const std::string& href, const std::string& ics, const std::string& etag,
            std::string& new_etag) override {
    // Cleared before anything is sent, so an empty `new_etag` afterwards means that no usable tag
    // is known, whether the request failed or the server gave none.
    new_etag.clear();
    http::Answer answer;
    // An empty etag means the member must not exist yet, otherwise the server's copy must still be
    // the one last seen. Either way a change made elsewhere is answered with 412 and not
    // overwritten.
    const std::string condition = etag.empty() ? "If-None-Match: *" : "If-Match: " + etag;
    if (Failure failure = dav_.send(
            "PUT", href, {condition, "Content-Type: text/calendar; charset=utf-8"}, ics, answer))
      return failed(*failure);
    // A weak tag says the server changed what it stored: it is not the
    // tag of what was sent, so none is kept.
    if (answer.status / 100 == 2 && !answer.etag.starts_with("W/")) new_etag = answer.etag;
    return reply_to("PUT", href, answer);
  }

  Reply remove(const std::string& href, const std::string& etag) override {
    http::Answer answer;
    // With no etag known the delete goes out without a condition and removes whatever version the
    // server holds.
    std::vector<std::string> headers;
    if (!etag.empty()) headers.push_back("If-Match: " + etag);
    if (Failure failure = dav_.send("DELETE", href, headers, "", answer)) return failed(*failure);
    return reply_to("DELETE", href, answer);
  }

  // Servers read an escaped slash as a folder's: a UID with one (or none)
  // is named by its hash instead.
  std::string href_for(const std::string& uid) const override {
    // The hash is printed as 16 hex digits, which with the final null fit the 24 bytes. The same
    // UID gives the same name each time, so a repeated upload meets the same member.
    if (uid.empty() || uid.find('/') != std::string::npos) {
      char name[24];
      std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a(uid)));
      return path_ + name + ".ics";
    }
    return path_ + escaped_segment(uid) + ".ics";
  }

  std::string url() const override { return dav_.origin() + path_; }

  Traffic traffic() const override {
    const http::Counts counts = dav_.counts();
    return Traffic{counts.requests, counts.bytes_sent, counts.bytes_received};
  }

 private:
  Reply reply_to(const std::string& method, const std::string& href,
                 const http::Answer& answer) const {
    // Only 412, 404 and 410 get kinds of their own, because the caller can act on them: the member
    // changed, or it no longer exists. Other refusals are plain failures.
    if (answer.status / 100 == 2) return Reply{};
    if (answer.status == 412)
      return Reply{Reply::Kind::mismatch, dav_.refusal(method, href, answer)};
    if (answer.status == 404 || answer.status == 410)
      return Reply{Reply::Kind::gone, dav_.refusal(method, href, answer)};
    return failed(dav_.refusal(method, href, answer));
  }

  // A report the server does not offer, or a token it no longer knows
  // (Xandikos answers one with 500), is worth asking another way: a full
  // listing costs more requests but loses nothing.
  static bool refusal_means_retry(long status, bool initial) {
    // A refused login would be refused on the next way too, so it is final. A 500 to a report with
    // a token leads to a fresh start without one, but a 500 to that first report is taken as a
    // real server error; there only 4xx and 501 suggest that the report is not offered.
    if (status == 401) return false;
    return initial ? status / 100 == 4 || status == 501 : status / 100 == 4 || status / 100 == 5;
  }

  // The changes since `token` by sync-collection reports, each truncated
  // answer asked again from the token it gives.
  Outcome sync_report(std::string token, Changes& out, Reply& reply) {
    // Settled before the loop, since `token` is overwritten with each page's new one and would no
    // longer tell a first sync from a later one.
    const bool initial = token.empty();
    // Gathered over the pages so that the last word on a member wins. If one page lists a.ics as
    // changed and the next as removed, it ends up only in `removed`; in the other order, only in
    // `changed`. Nothing is put into `out` until the last page is in.
    std::map<std::string, std::string> changed;
    std::set<std::string> removed;
    for (int page = 0; page < kMostPages; ++page) {
      Multistatus answer;
      http::Answer raw;
      bool refused = false;
      if (Failure failure =
              dav_.ask("REPORT", path_, "0", sync_request(token), answer, raw, refused)) {
        reply = failed(*failure);
        return Outcome::failed;
      }
      if (refused) {
        reply = failed(dav_.refusal("REPORT", path_, raw));
        return refusal_means_retry(raw.status, initial) ? Outcome::refused : Outcome::failed;
      }
      Changes part;
      bool truncated = false;
      members_of(answer, path_, part, truncated);
      for (const Member& member : part.changed) {
        changed[member.href] = member.etag;
        removed.erase(member.href);
      }
      for (const std::string& href : part.removed) {
        changed.erase(href);
        // A first sync starts from nothing, so a removal has nothing to take away and is not
        // reported.
        if (!initial) removed.insert(href);
      }
      token = answer.sync_token;
      if (!truncated || token.empty()) {
        for (const auto& [href, etag] : changed) out.changed.push_back(Member{href, etag});
        out.removed.assign(removed.begin(), removed.end());
        out.token = token;
        reply = Reply{};
        return Outcome::ok;
      }
    }
    // Reached when each of the kMostPages answers was truncated and gave a token to go on from;
    // the limit keeps such a server from holding the sync in this loop.
    reply = failed("the server's sync-collection answers to REPORT " + path_ + " never end");
    return Outcome::failed;
  }

  // Every member, by its etag, for a server without sync-collection.
  Reply listing(Changes& out) {
    Multistatus answer;
    http::Answer raw;
    bool refused = false;
    if (Failure failure =
            dav_.ask("PROPFIND", path_, "1", prop_request(kMemberProps), answer, raw, refused))
      return failed(*failure);
    if (refused) return failed(dav_.refusal("PROPFIND", path_, raw));
    bool truncated = false;
    members_of(answer, path_, out, truncated);
    // A listing shows what exists now, so absence is what tells of a removal, and `complete` says
    // so. It yields no sync token; with the empty one handed back to changes, the next sync tries
    // the report from the beginning again before it falls back to a listing.
    out.removed.clear();
    out.complete = true;
    out.token.clear();
    return Reply{};
  }

  Dav dav_;
  std::string path_;
};

// -------------------------------------------------------- the password ---

Failure password_from_command(const std::string& command, std::string& password) {
  // The checks go from the outside in: the command could not be run, ran too long, was ended by a
  // signal, failed, or printed nothing. `password` is set only after they have passed. Just the
  // first line counts, and only its line ending is cut off, because spaces may belong to the
  // password.
  CommandOutput result;
  if (const int error = run_for_output(command, kMostPasswordBytes, kPasswordPatience, result))
    return "cannot run the password command: " + std::string(std::strerror(error));
  if (result.timed_out)
    return "the password command gave no answer within " +
           std::to_string(kPasswordPatience.count() / 1000) + " seconds";
  if (result.status < 0) return std::string("the password command was ended by a signal");
  if (result.status != 0)
    return "the password command failed (exit status " + std::to_string(result.status) + ")";
  std::string line = result.output.substr(0, result.output.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return std::string("the password command printed no password");
  password = std::move(line);
  return std::nullopt;
}

// Empty when HOME is unset or empty; netrc_has then answers no, and login_for reports the missing
// password.
std::string netrc_path() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] != '\0' ? std::string(home) + "/.netrc" : std::string();
}

// Whether the netrc file has an entry for `host` (or a default one).
bool netrc_has(const std::string& path, const std::string& host) {
  PlainFileReader reader;
  // The size is checked before the memory for it is taken. A file that is too large or cannot be
  // read counts as having no entry, so the user gets the advice from login_for and not a read
  // error.
  if (path.empty() || reader.open(path) || reader.size() > kMostNetrcBytes) return false;
  std::string text(static_cast<std::size_t>(reader.size()), '\0');
  Failure failure;
  const std::size_t n = reader.read(text.data(), text.size(), failure);
  if (failure) return false;
  text.resize(n);
  std::vector<std::string> words;
  std::string word;
  // The space added at the end completes the last word of a file that does not end in white space.
  // Line breaks count as plain separators, so "machine" and its host may stand on different lines.
  for (char c : text + " ") {
    if (std::strchr(" \t\r\n", c) == nullptr) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "default") return true;
    if (words[i] == "machine" && i + 1 < words.size() && lower(words[i + 1]) == lower(host))
      return true;
  }
  return false;
}

// Who the requests go as: the password from the settings' command, or the
// netrc file's entry for the server, which must be there.
Failure login_for(const Settings& settings, const http::UrlParts& where, http::Login& login) {
  // The two sources exclude each other: a configured command wins, and the netrc file is not
  // looked at even when the command fails. With the netrc file only its path is handed on in
  // `login`, not the password.
  login.user = settings.user;
  if (!settings.password_command.empty())
    return password_from_command(settings.password_command, login.password);
  login.netrc_file = netrc_path();
  if (netrc_has(login.netrc_file, where.host)) return std::nullopt;
  return "no password found for " + where.host + ": add the line \"machine " + where.host +
         " login " + settings.user +
         " password ...\" to ~/.netrc (readable by you alone), or give a command that prints it "
         "with --password-command; ORB writes no password";
}

// An empty path means no CA file was given, which is fine. errno is read directly after
// file_access, before another call can change it.
Failure usable_ca_file(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::optional<FileAccess> access = file_access(path);
  if (!access) return "cannot read the CA file " + path + ": " + std::strerror(errno);
  if (!access->regular) return "the CA file " + path + " is not a plain file";
  return std::nullopt;
}

// Builds the origin in one spelling: the scheme's usual port is dropped and others are kept, so
// https with 443 gets no port and with 8443 ends in ":8443". A host containing a colon is an IPv6
// literal and needs brackets, or its colons would run into the port.
std::string origin_of(const http::UrlParts& where) {
  const std::string standard = where.scheme == "https" ? "443" : "80";
  const std::string host = where.host.find(':') != std::string::npos && where.host[0] != '['
                               ? "[" + where.host + "]"
                               : where.host;
  return where.scheme + "://" + host + (where.port == standard ? "" : ":" + where.port);
}

// Checks what can be checked before anything is sent.
Failure prepare(const Settings& settings, http::UrlParts& where, http::Login& login) {
  // The login comes last because it may run the password command, which can prompt the user and
  // take up to a minute. A bad URL or CA file is reported without that wait.
  if (Failure refused = http::password_may_go_to(settings.url)) return refused;
  (void)http::split_url(settings.url, where);
  if (Failure bad = usable_ca_file(settings.ca_file)) return bad;
  return login_for(settings, where, login);
}

// --------------------------------------------------------- the settings ---

std::string reason_at(const std::string& path, int line, const std::string& what) {
  return path + " line " + std::to_string(line) + ": " + what;
}

// Returns a bare reason; parse_settings adds the file and the line number to it.
Failure set_value(Settings& settings, const std::string& name, const std::string& value) {
  if (name == "url") {
    http::UrlParts parts;
    if (!http::split_url(value, parts))
      return std::string("url must be an http:// or https:// URL");
    settings.url = value;
  } else if (name == "user") {
    settings.user = value;
  } else if (name == "password_command") {
    settings.password_command = value;
  } else if (name == "ca_file") {
    settings.ca_file = value;
  } else if (name == "every_minutes") {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old value would make a good number
    // look bad. The check of `end` turns down trailing text such as "15 min", and an empty value
    // needs its own test because strtol ends at the final null there too.
    errno = 0;
    const long minutes = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || minutes < 1 || minutes > kMostMinutes)
      return "every_minutes must be a whole number from 1 to " + std::to_string(kMostMinutes);
    settings.every_minutes = static_cast<int>(minutes);
  } else {
    return "unknown setting \"" + name + "\"";
  }
  return std::nullopt;
}

// Reads into a local Settings and hands it over only when the whole file was good, so `out` is
// unchanged after a failure.
Failure parse_settings(const std::string& path, const std::string& text, Settings& out) {
  Settings settings;
  std::set<std::string> given;
  int number = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string line = trimmed(std::string_view(text).substr(from, end - from));
    // For a last line without a line break `end` is the size of the text, so this steps past it
    // and ends the loop. Lines are counted before blank ones and comments are skipped, so the
    // numbers in messages match an editor's.
    from = end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // The line is split at its first equals sign, so a URL or command may contain more of them.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return reason_at(path, number, "not \"name = value\"");
    const std::string name = trimmed(line.substr(0, equals));
    // A repeated name is an error and does not override the earlier line, so it is never unclear
    // which value holds.
    if (!given.insert(name).second)
      return reason_at(path, number, "\"" + name + "\" is given twice");
    if (Failure bad = set_value(settings, name, trimmed(line.substr(equals + 1))))
      return reason_at(path, number, *bad);
  }
  if (settings.url.empty() || settings.user.empty())
    return path + " names no " + (settings.url.empty() ? "url" : "user");
  out = std::move(settings);
  return std::nullopt;
}

// ------------------------------------------------------------ the setup ---

struct Calendar {
  std::string url, name;
};

// A calendar for tasks alone, whose component list has only VTODO, is passed over, as events could
// not be stored in it.
bool holds_events(const Entry& entry) {
  if (!entry.calendar) return false;
  if (entry.components.empty()) return true;  // any component, by RFC 4791
  for (const std::string& component : entry.components)
    if (component == "VEVENT") return true;
  return false;
}

// Without a display name the last part of the path serves: "/cal/work/" loses its slash and gives
// "work". Escapes in it are shown as they are.
std::string name_of(const Entry& entry) {
  if (!entry.display_name.empty()) return entry.display_name;
  const std::string path = without_slash(entry.href);
  return path.substr(path.rfind('/') + 1);
}

// Follows the links a CalDAV server offers from a URL to its calendars. It holds a reference to
// the Dav, which has to outlive it.
class Discovery {
 public:
  Discovery(Dav& dav, std::string origin) : dav_(dav), origin_(std::move(origin)) {}

  // The calendars that the URL's path is or leads to; the reason when the
  // server cannot be asked.
  Failure find(const std::string& path, std::vector<Calendar>& found) {
    // The path itself is asked first, and if it is a calendar for events the search ends with that
    // one. Otherwise its home or principal leads on; if it names neither, the well-known address
    // is tried, and a principal is then asked for its home. Last, the members of the home are
    // listed, or those of the path when no home turned up, so a plain folder of calendars works as
    // well.
    Multistatus here;
    if (Failure failure = properties(path, "0", here)) return failure;
    std::string home, principal;
    for (const Entry& entry : here.entries) {
      if (entry.status != 0 || without_slash(entry.href) != without_slash(canonical_path(path)))
        continue;
      if (holds_events(entry)) {
        found.push_back(calendar(entry));
        return std::nullopt;
      }
      home = entry.home;
      principal = entry.principal;
    }
    if (home.empty() && principal.empty()) {
      Multistatus known;
      if (Failure failure = properties("/.well-known/caldav", "0", known)) return failure;
      for (const Entry& entry : known.entries) {
        if (!entry.home.empty()) home = entry.home;
        if (!entry.principal.empty()) principal = entry.principal;
      }
    }
    if (home.empty() && !principal.empty()) {
      Multistatus of_principal;
      if (Failure failure = properties(principal, "0", of_principal)) return failure;
      for (const Entry& entry : of_principal.entries)
        if (!entry.home.empty()) home = entry.home;
    }
    Multistatus listed;
    if (Failure failure = properties(home.empty() ? path : home, "1", listed)) return failure;
    for (const Entry& entry : listed.entries)
      if (entry.status == 0 && holds_events(entry)) found.push_back(calendar(entry));
    return std::nullopt;
  }

 private:
  Calendar calendar(const Entry& entry) const {
    // The URL is built on the origin that was asked, since the href was reduced to a path when the
    // answer was read. The final slash marks it as a collection.
    return Calendar{origin_ + folder_path(entry.href), name_of(entry)};
  }

  // A refusal other than 401 only means this way finds nothing.
  Failure properties(const std::string& path, const std::string& depth, Multistatus& out) {
    http::Answer raw;
    bool refused = false;
    // Emptied here because ask leaves it alone when refused. A caller then sees no entries and
    // moves on to the next way, while a 401 stops the search, as the same login would fail again.
    out = Multistatus{};
    if (Failure failure =
            dav_.ask("PROPFIND", path, depth, prop_request(kCalendarProps), out, raw, refused))
      return failure;
    if (refused && raw.status == 401) return dav_.refusal("PROPFIND", path, raw);
    return std::nullopt;
  }

  Dav& dav_;
  std::string origin_;
};

// Asks on the terminal which of `calendars` to take; nothing on Enter or
// an answer that names none.
std::optional<std::size_t> ask_which(std::size_t count) {
  std::cout << "Which one (1-" << count << ")? " << std::flush;
  std::string answer;
  // The end of the input counts as no answer, like an empty line.
  if (!std::getline(std::cin, answer)) return std::nullopt;
  answer = trimmed(answer);
  char* end = nullptr;
  const long chosen = std::strtol(answer.c_str(), &end, 10);
  // The order matters: numbers below 1 are ruled out before the cast to an unsigned type, where a
  // negative one would turn huge. A number too large for strtol comes back as the largest long and
  // fails the last test.
  if (answer.empty() || *end != '\0' || chosen < 1 || static_cast<std::size_t>(chosen) > count)
    return std::nullopt;
  // The list shown starts at 1 and the vector at 0, so the answer "2" gives the index 1.
  return static_cast<std::size_t>(chosen - 1);
}

// Hands the status back so that a caller can report and return in one statement.
int say(int status, const std::string& message) {
  std::cerr << "orb: " << message << "\n";
  return status;
}

}  // namespace

// ------------------------------------------------------------ in public ---

std::string canonical_path(const std::string& href, const std::string& base) {
  // Gives a path one spelling by decoding each escape and escaping again only what needs it. With
  // the base "/cal", "a%2fb c" becomes "/cal/a%2Fb%20c", and "/%7Ejo" becomes "/~jo". A second
  // pass changes nothing, which Dav relies on, as it is often handed paths that are canonical
  // already.
  std::string path = href;
  // "://" marks a full URL only if no slash comes before it, so a path that merely contains those
  // characters is left whole.
  if (const std::size_t scheme = path.find("://");
      scheme != std::string::npos && path.find('/') > scheme) {
    const std::size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  } else if (!path.starts_with('/')) {
    path = folder_path(base.empty() ? "/" : base) + path;
  }
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // A percent sign without two hex digits after it is taken literally and comes out as "%25".
    if (c == '%' && i + 2 < path.size() + 0 && hex_value(path[i + 1]) >= 0 &&
        hex_value(path[i + 2]) >= 0) {
      c = static_cast<unsigned char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
      if (c == '/') {
        out += "%2F";  // a slash inside a name stays one
        continue;
      }
    }
    if (c == '/' || is_plain_path_char(c))
      out += static_cast<char>(c);
    else
      append_escape(out, c);
  }
  return out;
}

// For a raw name, not a path: nothing is decoded, and both the slash and the percent sign are
// escaped. A UID "a%20b" becomes "a%2520b", which canonical_path then leaves as it is; the UID
// itself given to canonical_path would be taken for "a b".
std::string escaped_segment(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_plain_path_char(byte))
      out += c;
    else
      append_escape(out, byte);
  }
  return out;
}

Failure read_multistatus(const std::string& xml, const std::string& base, Multistatus& out) {
  init_xml_once();
  XmlDocument document;
  // xmlReadMemory takes its length as an int, so a longer answer has to be turned away before the
  // cast.
  if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::string("is too large");
  document.doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "answer.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
  if (document.doc == nullptr) return std::string("is not XML");
  // A document type could declare entities. They are not expanded while parsing, since the options
  // do not ask for it, and an answer with such a declaration is refused as a whole.
  if (document.doc->intSubset != nullptr || document.doc->extSubset != nullptr)
    return std::string("declares a document type, which a WebDAV answer never needs");
  const xmlNode* root = xmlDocGetRootElement(document.doc);
  if (!is(root, kDav, "multistatus")) return std::string("is not a WebDAV multistatus");
  each_child(root, [&](const xmlNode* part) {
    if (is(part, kDav, "response")) read_response(part, base, out);
    if (is(part, kDav, "sync-token")) out.sync_token = trimmed(text_of(part));
  });
  return std::nullopt;
}

// Sorts entries into changed and removed members, appending to `out`. The collection's own entry
// is never a member, but a 507 on it says that the answer was cut short and more is to be had.
void members_of(const Multistatus& answer, const std::string& collection, Changes& out,
                bool& truncated) {
  truncated = false;
  const std::string itself = without_slash(collection);
  for (const Entry& entry : answer.entries) {
    if (without_slash(entry.href) == itself) {
      truncated = truncated || entry.status == 507;
      continue;
    }
    if (entry.status == 404 || entry.status == 410) {
      out.removed.push_back(entry.href);
      continue;
    }
    // An entry with another status of its own, such as 403, is neither changed nor removed, and
    // nested collections are skipped. A member is then kept if its type is absent or begins with
    // "text/calendar", which also covers "text/calendar; component=vevent", or if its name ends in
    // ".ics" whatever the type says.
    if (entry.status != 0 || entry.collection) continue;
    const std::string type = lower(entry.content_type);
    if (!type.empty() && !type.starts_with("text/calendar") && !lower(entry.href).ends_with(".ics"))
      continue;
    out.changed.push_back(Member{entry.href, entry.etag});
  }
}

std::string settings_path() { return launch::sync_settings_path(); }

Failure read_settings(Settings& out, bool& present) {
  // `present` tells "no sync is set up" from "the settings are bad". It stays false without a
  // failure when there is no file or no settings folder, and is true along with the failure once a
  // file is there but cannot be used.
  present = false;
  const std::string path = settings_path();
  if (path.empty()) return std::nullopt;
  const std::optional<FileAccess> access = file_access(path);
  if (!access) {
    // Only a missing file means that no sync was set up. Another error is reported, as it would
    // otherwise look as if the sync had been switched off.
    if (errno == ENOENT) return std::nullopt;
    return "cannot read " + path + ": " + std::strerror(errno);
  }
  present = true;
  if (!access->regular) return path + " is not a plain file";
  // It names a command that runs: only the user may have written it.
  if (!access->own)
    return path + " is not yours; ORB takes its settings only from a file of your own";
  if (access->others_may_write)
    return path + " may be changed by other users; make it yours alone with: chmod 600 '" + path +
           "'";
  PlainFileReader reader;
  if (Failure failure = reader.open(path)) return failure;
  if (reader.size() > kMostSettingsBytes) return path + " is too long for a settings file";
  std::string text(static_cast<std::size_t>(reader.size()), '\0');
  Failure failure;
  // Cut to what was really read, in case the file shrank after its size was taken; otherwise null
  // characters would follow the text.
  text.resize(reader.read(text.data(), text.size(), failure));
  if (failure) return failure;
  return parse_settings(path, text, out);
}

Failure write_settings(const Settings& settings) {
  const std::string path = settings_path();
  if (path.empty())
    return std::string("cannot find the settings folder: neither XDG_CONFIG_HOME nor HOME is set");
  // The file holds one setting to a line, so a line break inside a value would turn its rest into
  // a setting of its own when the file is read back.
  for (const std::string* value :
       {&settings.url, &settings.user, &settings.password_command, &settings.ca_file})
    if (value->find_first_of("\r\n") != std::string::npos)
      return std::string("a setting cannot hold a line break");
  std::string text = "# ORB's sync settings, written by orb --sync-setup\nurl = " + settings.url +
                     "\nuser = " + settings.user + "\n";
  if (!settings.password_command.empty())
    text += "password_command = " + settings.password_command + "\n";
  if (!settings.ca_file.empty()) text += "ca_file = " + settings.ca_file + "\n";
  text += "every_minutes = " + std::to_string(settings.every_minutes) + "\n";
  std::string folder = path.substr(0, path.rfind('/'));
  if (!make_folders(folder)) return "cannot make " + folder + ": " + std::strerror(errno);
  // Made private before it is replaced, since the replacement keeps its mode.
  if (!make_private_file(path)) return "cannot write " + path + ": " + std::strerror(errno);
  return replace_file_raw(path, [&](const RawSink& sink) -> Failure {
    sink(text);
    return std::nullopt;
  });
}

// Sends nothing: a wrong password or path shows only at the first request. `out` is set only on
// success.
Failure open_collection(const Settings& settings, std::unique_ptr<Collection>& out) {
  http::UrlParts where;
  http::Login login;
  if (Failure failure = prepare(settings, where, login)) return failure;
  out = std::make_unique<HttpCollection>(origin_of(where), where.path, std::move(login),
                                         settings.ca_file);
  return std::nullopt;
}

// Checks the input, looks for calendars, lets the user choose and only then writes the file, so
// settings from an earlier setup survive a failure or an abandoned choice.
int sync_setup_command(const cli::SyncOptions& options) {
  Settings settings;
  settings.url = options.url;
  settings.user = options.user;
  settings.password_command = options.password_command.value_or("");
  settings.ca_file = options.ca_file.value_or("");
  http::UrlParts where;
  http::Login login;
  if (Failure failure = prepare(settings, where, login)) return say(kBadInput, *failure);
  const std::string origin = origin_of(where);
  Dav dav(origin, std::move(login), settings.ca_file);
  Discovery discovery(dav, origin);
  std::vector<Calendar> calendars;
  if (Failure failure = discovery.find(where.path, calendars)) return say(kFailed, *failure);
  if (calendars.empty())
    return say(kFailed,
               options.url + " is not a calendar collection, and no calendars were found from it");
  // A single calendar is taken without a question.
  std::size_t chosen = 0;
  if (calendars.size() > 1) {
    std::cout << options.url << " holds " << calendars.size() << " calendars:\n";
    for (std::size_t i = 0; i < calendars.size(); ++i)
      std::cout << "  " << i + 1 << ". " << calendars[i].name << "  " << calendars[i].url << "\n";
    // Nobody can answer when the input is no terminal, so the list printed above serves as the
    // answer, and the command is to be run again with one of its URLs.
    if (!is_terminal(StandardStream::input))
      return say(kBadInput, "give the URL of one of them: orb --sync-setup URL " + options.user);
    const std::optional<std::size_t> answer = ask_which(calendars.size());
    if (!answer) return say(kBadInput, "no calendar chosen; nothing written");
    chosen = *answer;
  }
  // The URL found replaces the one typed in, which may have led only to a home or a principal.
  // open_collection uses the stored URL as the collection without searching again.
  settings.url = calendars[chosen].url;
  if (Failure failure = write_settings(settings)) return say(kFailed, *failure);
  std::cout << "Calendar: " << calendars[chosen].name << " (" << settings.url << ")\n"
            << "Settings written to " << settings_path() << "\n";
  return kDone;
}

}  // namespace orb::caldav
