/*
 * Sends HTTP requests through one libcurl handle that a Client keeps for its lifetime, and follows
 * redirects itself so that each new address passes the same checks as the first. A request goes
 * from send() to perform(), which sets the per-request options, lets the two callbacks fill the
 * caller's Answer, and turns a libcurl error into a sentence for the user. The login is attached
 * when scheme, host and port match the origin given to the constructor. State lives on between
 * requests: the handle's options, the authentication scheme and the counters, so perform() sets
 * again whatever an earlier request may have changed.
 */
#include "platform/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

namespace orb::http {

namespace {

// Only ASCII letters change, whatever the locale; enough for schemes, host names and header names,
// which are compared without regard to case.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

// A part that the URL lacks, such as its query, comes back as an empty string. libcurl allocates
// the text, so it is copied before curl_free.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

// Both split_url and the Client constructor come through here, so either may be the first use of
// libcurl in the process.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool split_url(const std::string& url, UrlParts& out) {
  init_curl_once();
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  const bool good = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (good) {
    out.scheme = lower(url_part(parsed, CURLUPART_SCHEME));
    out.host = lower(url_part(parsed, CURLUPART_HOST));
    out.port = url_part(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    out.path = url_part(parsed, CURLUPART_PATH);
    if (const std::string query = url_part(parsed, CURLUPART_QUERY); !query.empty())
      out.path += "?" + query;
    if (out.path.empty()) out.path = "/";
  }
  curl_url_cleanup(parsed);
  return good && (out.scheme == "http" || out.scheme == "https") && !out.host.empty();
}

// Judges the text alone and looks up no name: apart from localhost, only a literal address can
// pass.
bool is_loopback(const std::string& host) {
  std::string name = lower(host);
  // An IPv6 host keeps its brackets when it comes out of a URL, and inet_pton does not take them:
  // "[::1]" becomes "::1".
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  if (name == "localhost" || name == "localhost.") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Gives nullopt when the URL is acceptable, otherwise the reason it is not. send() asks this for
// every hop, even one that would get no login, so plain http to another machine is refused
// altogether.
Failure password_may_go_to(const std::string& url) {
  UrlParts parts;
  if (!split_url(url, parts)) return url + " is not an http:// or https:// URL";
  if (parts.scheme == "http" && !is_loopback(parts.host))
    return url +
           " is plain http:// to another machine, where the password would travel "
           "readable; use https://";
  return std::nullopt;
}

// Stands in when a status line carries no reason phrase; a code outside the table gives an empty
// string.
std::string standard_status_text(long status) {
  static constexpr std::array<std::pair<long, const char*>, 22> kTexts = {{
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {207, "Multi-Status"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {410, "Gone"},
      {412, "Precondition Failed"},
      {415, "Unsupported Media Type"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {507, "Insufficient Storage"},
  }};
  for (const auto& [code, text] : kTexts)
    if (code == status) return text;
  return {};
}

// The handle holds raw pointers to this object and to its error buffer, so it must stay at one
// address while the handle lives; Client keeps it on the heap.
struct Client::State {
  CURL* handle = nullptr;
  UrlParts origin;
  Login login;
  std::string ca_file;
  Timeouts timeouts;
  // Basic goes with the first request, which costs no extra round trip;
  // a server that asks for Digest has it from then on.
  long auth = CURLAUTH_BASIC;
  Counts counts;
  std::array<char, CURL_ERROR_SIZE> error{};
  // The transfer under way.
  Answer* answer = nullptr;
  // Tells a transfer that take_body stopped for its size from other write errors, which libcurl
  // reports with the same code.
  bool too_big = false;

  bool same_origin(const UrlParts& parts) const {
    return parts.scheme == origin.scheme && parts.host == origin.host && parts.port == origin.port;
  }
};

namespace {

// The limit is checked before appending, so the body never grows past kMaxBody; a body of exactly
// that size is accepted. libcurl decodes compressed content first, so the limit applies to the
// decoded bytes.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<Client::State*>(user);
  const std::size_t n = size * count;
  if (state->answer->body.size() + n > kMaxBody) {
    state->too_big = true;
    return 0;  // ends the transfer
  }
  state->answer->body.append(data, n);
  return n;
}

// Each answer's status line starts its headers afresh: an answer to a
// request for authentication, or a "100 Continue", is followed by another.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<Client::State*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  Answer& answer = *state->answer;
  // For "HTTP/1.1 404 Not Found" the text after the first space is "404 Not Found": three
  // characters give the status, and the phrase starts at index 4. Interim 1xx answers are not
  // counted as requests.
  if (line.starts_with("HTTP/")) {
    const std::size_t code_at = line.find(' ');
    const std::string_view rest = code_at == line.npos ? "" : line.substr(code_at + 1);
    const long status = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
    if (status >= 200) ++state->counts.requests;
    answer.status = status;
    answer.status_text = rest.size() > 4 ? trimmed(rest.substr(4)) : "";
    answer.etag.clear();
    answer.content_type.clear();
    return n;
  }
  const std::size_t colon = line.find(':');
  // The blank line that ends the headers has no colon. It must still be reported as fully taken,
  // since any other count makes libcurl abort the transfer.
  if (colon == line.npos) return n;
  const std::string name = lower(std::string(line.substr(0, colon)));
  if (name == "etag") answer.etag = trimmed(line.substr(colon + 1));
  if (name == "content-type") answer.content_type = trimmed(line.substr(colon + 1));
  return n;
}

// The options every request of the handle keeps: verification stays on,
// as libcurl has it by default, and is set again so that nothing turns it off.
void set_fixed_options(Client::State& state) {
  CURL* h = state.handle;
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!state.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, state.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, by the rules above
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, state.timeouts.connect_seconds);
  // Gives up when the transfer stays below one byte a second for stall_seconds, so a slow but
  // moving transfer is ended only by the total limit.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, state.timeouts.stall_seconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, state.timeouts.total_seconds);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever the library can decode
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, state.error.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, take_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "ORB");
}

// The login goes only to the server it was given for.
void set_login(Client::State& state, bool with_login) {
  CURL* h = state.handle;
  const Login& login = state.login;
  // The handle remembers the login of the previous request, so each field is cleared here;
  // otherwise a redirect to another server would carry it along.
  if (!with_login) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
    curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    return;
  }
  curl_easy_setopt(h, CURLOPT_HTTPAUTH, state.auth);
  // An empty password means that it comes from the netrc file. perform() uses the same test to
  // decide whether to put the user in the URL, so the two must change together.
  if (login.password.empty()) {
    // libcurl takes the netrc entry of the user named in the URL (see
    // with_user), not of one given as an option.
    curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_REQUIRED));
    curl_easy_setopt(h, CURLOPT_NETRC_FILE, login.netrc_file.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_USERNAME, login.user.c_str());
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(h, CURLOPT_PASSWORD, login.password.c_str());
  }
}

// `url` with the login's user in it, escaped, for the netrc file's entry;
// with an empty `user`, with no user or password in it at all.
std::string with_user(const std::string& url, const std::string& user) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return url;
  std::string named = url;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_USER, user.empty() ? nullptr : user.c_str(),
                   CURLU_URLENCODE) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK)
    named = url_part(parsed, CURLUPART_URL);
  curl_url_cleanup(parsed);
  return named;
}

std::string host_and_port(const UrlParts& parts) { return parts.host + ":" + parts.port; }

// Must run before the handle's next transfer, since the system's error number is read from the
// handle. libcurl's own message is preferred, and its general text for the code is used when the
// buffer is empty.
std::string transfer_failure(const Client::State& state, CURLcode code, const std::string& method,
                             const UrlParts& where) {
  const std::string detail = state.error[0] != '\0' ? std::string(state.error.data())
                                                    : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "cannot find the server " + where.host;
    case CURLE_COULDNT_CONNECT: {
      long os_error = 0;
      curl_easy_getinfo(state.handle, CURLINFO_OS_ERRNO, &os_error);
      return "cannot connect to " + host_and_port(where) + ": " +
             (os_error != 0 ? std::strerror(static_cast<int>(os_error)) : detail);
    }
    case CURLE_PEER_FAILED_VERIFICATION:
      return "the server's certificate does not verify: " + detail;
    case CURLE_SSL_CACERT_BADFILE:
      return "cannot read the certificates of " + state.ca_file + ": " + detail;
    case CURLE_OPERATION_TIMEDOUT:
      return "the server " + host_and_port(where) + " stopped answering " + method + " " +
             where.path + " (" + detail + ")";
    case CURLE_WRITE_ERROR:
      if (state.too_big)
        return "the server's answer to " + method + " " + where.path + " is larger than " +
               std::to_string(kMaxBody >> 20) + " MiB";
      [[fallthrough]];
    default:
      return "no answer from " + host_and_port(where) + " to " + method + " " + where.path + ": " +
             detail;
  }
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// If the origin cannot be used, no URL that split_url accepts will match it, and requests go out
// without the login. A failed curl_easy_init is reported later, by send().
Client::Client(const std::string& origin, Login login, std::string ca_file, Timeouts timeouts)
    : state_(std::make_unique<State>()) {
  init_curl_once();
  (void)split_url(origin, state_->origin);
  state_->login = std::move(login);
  state_->ca_file = std::move(ca_file);
  state_->timeouts = timeouts;
  state_->handle = curl_easy_init();
  if (state_->handle != nullptr) set_fixed_options(*state_);
}

Client::~Client() {
  if (state_->handle != nullptr) curl_easy_cleanup(state_->handle);
}

Counts Client::counts() const { return state_->counts; }

namespace {

// One transfer of `method` to `at`, counted; the reason when no answer came.
Failure perform(Client::State& state, const std::string& method, const std::string& at,
                const UrlParts& where, const std::string& body, curl_slist* headers, Answer& out) {
  out = Answer{};
  state.answer = &out;
  state.too_big = false;
  // libcurl need not write a message for each error, so an old one would otherwise be shown for a
  // new failure.
  state.error[0] = '\0';
  CURL* h = state.handle;
  const bool with_login = state.same_origin(where);
  const bool by_netrc = with_login && state.login.password.empty();
  curl_easy_setopt(h, CURLOPT_URL, (by_netrc ? with_user(at, state.login.user) : at).c_str());
  // Takes the handle back from the POST mode that an earlier request with a body left behind. The
  // method's name is set separately below, so a PUT with a body runs as a POST under another name.
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (!body.empty()) {
    // libcurl keeps only the pointer, so `body` must live until the transfer ends; the explicit
    // size lets it contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  set_login(state, with_login);
  const CURLcode code = curl_easy_perform(h);
  // Read before the result is checked, so the bytes of a failed transfer count too.
  curl_off_t sent = 0, received = 0;
  long header_bytes = 0, request_bytes = 0;
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
  curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &header_bytes);
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
  state.counts.bytes_sent += static_cast<std::uint64_t>(sent + request_bytes);
  state.counts.bytes_received += static_cast<std::uint64_t>(received + header_bytes);
  state.answer = nullptr;
  if (code != CURLE_OK) return transfer_failure(state, code, method, where);
  if (out.status_text.empty()) out.status_text = standard_status_text(out.status);
  // The address without the user that with_user may have added for netrc; after redirects it is
  // that of the last hop.
  out.url = at;
  return std::nullopt;
}

// Whether the server refused Basic authentication and asks for Digest,
// which it then has from the next transfer on.
bool switch_to_digest(Client::State& state, const Answer& answer) {
  long offered = 0;
  curl_easy_getinfo(state.handle, CURLINFO_HTTPAUTH_AVAIL, &offered);
  if (answer.status != 401 || state.auth == CURLAUTH_DIGEST || (offered & CURLAUTH_DIGEST) == 0)
    return false;
  state.auth = CURLAUTH_DIGEST;
  return true;
}

}  // namespace

Failure Client::send(const std::string& method, const std::string& url,
                     const std::vector<std::string>& headers, const std::string& body,
                     Answer& out) {
  State& state = *state_;
  if (state.handle == nullptr) return std::string("cannot start an HTTP transfer");
  curl_slist* list = nullptr;
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  list = curl_slist_append(list, "Expect:");  // the body goes at once
  std::string at = url;
  Failure failure;
  // Each round is one address. A repeat with Digest belongs to the same round and does not use up
  // a redirect.
  for (int hops = 0;; ++hops) {
    UrlParts where;
    if (!split_url(at, where)) {
      failure = at + " is not an http:// or https:// URL";
      break;
    }
    if ((failure = password_may_go_to(at))) break;
    if ((failure = perform(state, method, at, where, body, list, out))) break;
    if (state.same_origin(where) && switch_to_digest(state, out) &&
        (failure = perform(state, method, at, where, body, list, out)))
      break;
    char* next = nullptr;
    curl_easy_getinfo(state.handle, CURLINFO_REDIRECT_URL, &next);
    // A redirect status without a usable Location is handed to the caller as an ordinary answer.
    if (!is_redirect(out.status) || next == nullptr) break;
    // Five redirects are followed: rounds 0 to 4 may each lead to another, and a redirect
    // answering the sixth request is a failure.
    if (hops == 5) {
      failure = "the server redirected " + method + " " + where.path + " too often";
      break;
    }
    // `next` belongs to the handle and lasts only until its next transfer, so it is copied here.
    at = with_user(next, "");  // a login goes only where the rules above let it
  }
  // The handle outlives the list and holds a pointer to it, so it must let go before the list is
  // freed.
  curl_easy_setopt(state.handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  return failure;
}

}  // namespace orb::http
