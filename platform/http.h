// HTTP and HTTPS requests to one server, through libcurl: one connection
// kept open from request to request, the server's certificate always
// verified, the user's password sent only to the server it is meant for and
// never over plain http:// except to this machine, and answers bounded in
// memory. Nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace orb::http {

// The parts of an absolute http:// or https:// URL; false when it is none.
struct UrlParts {
  std::string scheme, host, port, path;  // path with its query, "/" at least
};
bool split_url(const std::string& url, UrlParts& out);

// Whether the host is this machine: 127.0.0.0/8, ::1 or localhost.
bool is_loopback(const std::string& host);

// Why a password may not go to `url`: it is no http(s) URL, or plain http to
// another machine; nothing when it may.
Failure password_may_go_to(const std::string& url);

// Who the requests are made as. The password, when not given, comes from
// the netrc file's entry for the server.
struct Login {
  std::string user;
  std::string password;
  std::string netrc_file;  // with an empty password
};

// An answer of the server.
struct Answer {
  long status = 0;
  std::string status_text;   // "Internal Server Error"
  std::string body;          // at most kMaxBody bytes
  std::string etag;          // the ETag header, when given
  std::string content_type;  // the Content-Type header, when given
  std::string url;           // where the answer came from, after redirects
};

// The largest answer kept.
inline constexpr std::size_t kMaxBody = std::size_t{64} << 20;

struct Counts {
  std::uint64_t requests = 0, bytes_sent = 0, bytes_received = 0;
};

// How long a request may take.
struct Timeouts {
  long connect_seconds = 10;
  long stall_seconds = 30;   // no byte moved for this long ends a transfer
  long total_seconds = 600;  // the longest a request may last
};

class Client {
 public:
  // Requests as `login` to the server of `origin` (its scheme, host and
  // port), trusting the certificates of `ca_file` (empty: the system's).
  Client(const std::string& origin, Login login, std::string ca_file, Timeouts timeouts = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request with `headers` ("Name: value") and `body`, following
  // up to five redirects to http(s) URLs (the login only where it may go).
  // A failure only when no answer came: the reason, one line.
  Failure send(const std::string& method, const std::string& url,
               const std::vector<std::string>& headers, const std::string& body, Answer& out);

  Counts counts() const;

  struct State;  // the handle and the transfer under way, in http.cpp

 private:
  std::unique_ptr<State> state_;
};

// The text of a standard status code ("Not Found"), for answers that give
// none (HTTP/2); empty when unknown.
std::string standard_status_text(long status);

}  // namespace orb::http
