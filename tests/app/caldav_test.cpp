// The CalDAV collection: the server's WebDAV answers read whatever their
// shape (prefixes, escapes, partial propstats, truncated or removed
// members, answers that are no XML or that try to expand entities), the
// settings file and its rules, and the collection's requests against the
// two real servers, Radicale and Xandikos, started on loopback.
#include "app/caldav.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/http.h"
#include "platform/process.h"
#include "tests/scratch_folder.h"

namespace orb::caldav {
namespace {

namespace fs = std::filesystem;

// Wraps response elements in a whole answer. A caller that passes its own `namespaces` replaces
// both default bindings, so it has to bind the prefix D again, as the root element itself uses it.
std::string multistatus(const std::string& inside,
                        const std::string& namespaces =
                            "xmlns:D=\"DAV:\" "
                            "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"") {
  return "<?xml version=\"1.0\"?><D:multistatus " + namespaces + ">" + inside + "</D:multistatus>";
}

// One member as a server reports it when found, with the status inside the propstat. The tag goes
// in as given, so callers write its quotes themselves. A removed member looks different: its 404
// stands directly under the response, with no propstat.
std::string ok_member(const std::string& href, const std::string& etag) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:getetag>" + etag +
         "</D:getetag><D:getcontenttype>text/calendar</D:getcontenttype></D:prop>"
         "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Paths are compared as plain strings elsewhere, so two spellings of one path must end up equal.
// Escapes of characters that need none are undone (%7e becomes ~), the others get upper-case
// digits, bytes beyond ASCII are escaped, and a percent sign that starts no escape becomes %25.
// The host is dropped, and a relative name is put under the base, with or without its closing
// slash.
TEST(CanonicalPath, OneFormForEveryWayOfWritingAPath) {
  struct Case {
    const char* href;
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {"/cal/a%20b.ics", "/", "/cal/a%20b.ics"},
      {"/cal/a b.ics", "/", "/cal/a%20b.ics"},
      {"/cal/%7euser/x.ics", "/", "/cal/~user/x.ics"},
      {"/cal/%e2%82%ac.ics", "/", "/cal/%E2%82%AC.ics"},
      {"/cal/\xe2\x82\xac.ics", "/", "/cal/%E2%82%AC.ics"},
      {"/cal/a%2Fb.ics", "/", "/cal/a%2Fb.ics"},  // a slash in a name is no folder
      {"/cal/a%40b.ics", "/", "/cal/a@b.ics"},
      {"/cal/100%.ics", "/", "/cal/100%25.ics"},
      {"https://dav.example/cal/x.ics", "/", "/cal/x.ics"},
      {"x.ics", "/cal/", "/cal/x.ics"},
      {"x.ics", "/cal", "/cal/x.ics"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical_path(c.href, c.base), c.expected) << c.href;
    // A second pass must change nothing. If it escaped the percent sign again, /cal/100%25.ics
    // would turn into /cal/100%2525.ics and no longer match.
    EXPECT_EQ(canonical_path(canonical_path(c.href, c.base)), c.expected) << c.href;
  }
  // Takes a raw name and not a path, so its slash is escaped too, while @ stays as it is.
  EXPECT_EQ(escaped_segment("a b/c?d#e@f"), "a%20b%2Fc%3Fd%23e@f");
}

// One answer and what must be read from it. `what` is printed when a check fails, and `token` is
// empty where the answer carries none.
struct AnswerCase {
  const char* what;
  std::string xml;
  std::vector<Member> changed;
  std::vector<std::string> removed;
  std::string token;
  bool truncated = false;
};

// Covers two steps: read_multistatus() turns the XML into entries, then members_of() sorts these
// into changed and removed members of the collection. A 404 has two meanings here: inside a
// propstat it only voids those properties, while on the response itself it marks the member as
// removed. A 507 on the collection's own href marks the list as cut short, and its token is still
// kept. A member without a readable tag stays in the list with an empty one.
TEST(ReadMultistatus, MembersOfEveryShapeOfAnswer) {
  const std::string collection = "/cal/";
  const AnswerCase cases[] = {
      {"other prefixes and a default namespace",
       "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" "
       "xmlns:q=\"urn:ietf:params:xml:ns:caldav\">"
       "<response><href>/cal/</href><propstat><prop><resourcetype><collection/><q:calendar/>"
       "</resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat></response>"
       "<response><href>/cal/a.ics</href><propstat><prop><getetag>\"1\"</getetag></prop>"
       "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>",
       {{"/cal/a.ics", "\"1\""}},
       {},
       ""},
      {"the same element name in another namespace is not it",
       multistatus(ok_member("/cal/a.ics", "\"1\"") +
                       "<D:response><D:href>/cal/b.ics</D:href><D:propstat><D:prop>"
                       "<X:getetag>\"2\"</X:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                       "</D:propstat></D:response>",
                   "xmlns:D=\"DAV:\" xmlns:X=\"http://example.com/not-dav\""),
       {{"/cal/a.ics", "\"1\""}, {"/cal/b.ics", ""}},
       {},
       ""},
      {"percent-escaped hrefs, absolute ones too",
       multistatus(ok_member("/cal/a%20b.ics", "\"1\"") +
                   ok_member("http://127.0.0.1:1/cal/%7ec.ics", "\"2\"")),
       {{"/cal/a%20b.ics", "\"1\""}, {"/cal/~c.ics", "\"2\""}},
       {},
       ""},
      {"a propstat with 404 gives nothing",
       multistatus("<D:response><D:href>/cal/a.ics</D:href>"
                   "<D:propstat><D:prop><D:getetag>\"wrong\"</D:getetag></D:prop>"
                   "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>"
                   "<D:propstat><D:prop><D:getetag>\"1\"</D:getetag></D:prop>"
                   "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"),
       {{"/cal/a.ics", "\"1\""}},
       {},
       ""},
      {"the collection, other collections and other files left out",
       multistatus("<D:response><D:href>/cal</D:href><D:propstat><D:prop><D:getetag>\"c\""
                   "</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                   "</D:response>"
                   "<D:response><D:href>/cal/sub/</D:href><D:propstat><D:prop><D:resourcetype>"
                   "<D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK"
                   "</D:status></D:propstat></D:response>"
                   "<D:response><D:href>/cal/notes.txt</D:href><D:propstat><D:prop>"
                   "<D:getcontenttype>text/plain</D:getcontenttype><D:getetag>\"n\"</D:getetag>"
                   "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" +
                   ok_member("/cal/x", "\"1\"")),
       {{"/cal/x", "\"1\""}},
       {},
       ""},
      {"sync-collection with a removed member and its token",
       multistatus(ok_member("/cal/a.ics", "\"2\"") +
                   "<D:response><D:href>/cal/gone.ics</D:href>"
                   "<D:status>HTTP/1.1 404 Not Found</D:status></D:response>"
                   "<D:sync-token>http://example.com/sync/7</D:sync-token>"),
       {{"/cal/a.ics", "\"2\""}},
       {"/cal/gone.ics"},
       "http://example.com/sync/7"},
      {"a truncated sync-collection answer",
       multistatus(ok_member("/cal/a.ics", "\"2\"") +
                   "<D:response><D:href>/cal/</D:href>"
                   "<D:status>HTTP/1.1 507 Insufficient Storage</D:status></D:response>"
                   "<D:sync-token>t8</D:sync-token>"),
       {{"/cal/a.ics", "\"2\""}},
       {},
       "t8",
       true},
  };
  for (const AnswerCase& c : cases) {
    Multistatus answer;
    // A Failure without a value means success, so a comparison with Failure() expects that nothing
    // went wrong.
    ASSERT_EQ(read_multistatus(c.xml, collection, answer), Failure()) << c.what;
    Changes changes;
    bool truncated = false;
    members_of(answer, collection, changes, truncated);
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(changes.changed.size(), c.changed.size()) << c.what;
    for (std::size_t i = 0; i < c.changed.size(); ++i) {
      EXPECT_EQ(changes.changed[i].href, c.changed[i].href) << c.what;
      EXPECT_EQ(changes.changed[i].etag, c.changed[i].etag) << c.what;
    }
    EXPECT_EQ(changes.removed, c.removed) << c.what;
    EXPECT_EQ(answer.sync_token, c.token) << c.what;
    EXPECT_EQ(truncated, c.truncated) << c.what;
  }
}

// One entry carries all the properties the setup looks at. Two of them, the principal and the
// calendar home, hold an href of their own nested inside, which must not be mixed up with the href
// of the response.
TEST(ReadMultistatus, CalendarPropertiesForTheSetup) {
  Multistatus answer;
  ASSERT_EQ(read_multistatus(
                multistatus("<D:response><D:href>/u/work/</D:href><D:propstat><D:prop>"
                            "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
                            "<D:displayname>Work</D:displayname>"
                            "<C:supported-calendar-component-set><C:comp name=\"VEVENT\"/>"
                            "<C:comp name=\"VTODO\"/></C:supported-calendar-component-set>"
                            "<D:current-user-principal><D:href>/u/</D:href>"
                            "</D:current-user-principal><C:calendar-home-set><D:href>"
                            "http://h/u%2dcal/</D:href></C:calendar-home-set>"
                            "<C:calendar-data><![CDATA[BEGIN:VCALENDAR\r\n]]></C:calendar-data>"
                            "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                            "</D:response>"),
                "/", answer),
            Failure());
  // Stops here if there is no entry, as the next line takes a reference to the first.
  ASSERT_EQ(answer.entries.size(), 1u);
  const Entry& entry = answer.entries[0];
  EXPECT_TRUE(entry.collection);
  EXPECT_TRUE(entry.calendar);
  EXPECT_EQ(entry.display_name, "Work");
  EXPECT_EQ(entry.components, (std::vector<std::string>{"VEVENT", "VTODO"}));
  EXPECT_EQ(entry.principal, "/u/");
  EXPECT_EQ(entry.home, "/u-cal/");
  EXPECT_EQ(entry.calendar_data, "BEGIN:VCALENDAR\n");  // XML reads every line end as LF
}

TEST(ReadMultistatus, AnswersThatAreNoMultistatusAreRefused) {
  // Each entity repeats the one before it ten times: a has 10 characters, b 100, c 1000, d 10000
  // and e 100000. Expanded, the short href would hold 100000 characters, and each further level
  // would multiply that by ten.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "]><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/cal/&e;</D:href>"
      "<D:status>HTTP/1.1 404 Not Found</D:status></D:response></D:multistatus>";
  // Here the entity stands for a local file. If it were resolved, the text of that file would end
  // up in an href.
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/cal/&x;</D:href>"
      "<D:status>HTTP/1.1 404 Not Found</D:status></D:response></D:multistatus>";
  const struct {
    std::string xml;
    // Null accepts any reason, for the answers that may be refused at more than one stage.
    const char* reason;
  } cases[] = {
      {"<html><body>Service Unavailable</body></html>", "is not a WebDAV multistatus"},
      {"Internal error", "is not XML"},
      {"", "is not XML"},
      {"<D:multistatus xmlns:D=\"DAV:\"><D:response>", "is not XML"},
      // libxml2 itself may refuse these first; either way nothing is expanded.
      {bomb, nullptr},
      {external, nullptr},
      {"<!DOCTYPE m><D:multistatus xmlns:D=\"DAV:\"/>",
       "declares a document type, which a WebDAV answer never needs"},
  };
  for (const auto& c : cases) {
    Multistatus answer;
    const Failure failure = read_multistatus(c.xml, "/", answer);
    ASSERT_TRUE(failure.has_value()) << c.xml;
    if (c.reason != nullptr) {
      EXPECT_EQ(*failure, c.reason) << c.xml;
    }
    // A refusal leaves no entries behind, even for the answer that breaks off after a response was
    // already opened.
    EXPECT_TRUE(answer.entries.empty());
  }
}

// ------------------------------------------------------- the settings ---

class SettingsFile : public ::testing::Test {
 protected:
  // Points settings_path() into the scratch folder, so the tests neither read nor overwrite the
  // settings of the user who runs them.
  void SetUp() override { setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  // Writes the file past write_settings(), so that a test can give it contents and a mode which
  // that would not produce. The chmod() is needed each time: the mode of a new file depends on the
  // umask, and rewriting an existing file keeps the mode it had.
  void write(const std::string& text, mode_t mode = 0600) {
    fs::create_directories(folder.file("config/orb"));
    std::ofstream(settings_path()) << text;
    chmod(settings_path().c_str(), mode);
  }
  ScratchFolder folder{"caldav"};
};

// Goes from no file at all, through writing and repairing its mode, to reading each setting back.
// A missing file is no failure: read_settings() succeeds and reports it through `present` alone.
TEST_F(SettingsFile, WrittenPrivateAndReadBack) {
  EXPECT_EQ(settings_path(), folder.file("config/orb/sync.conf"));
  Settings none;
  // Starts as true so that the check below proves read_settings() cleared it.
  bool present = true;
  ASSERT_EQ(read_settings(none, present), Failure());
  EXPECT_FALSE(present);

  Settings settings{"https://dav.example/cal/", "alice", "pass show dav", "/etc/ca.pem", 30};
  ASSERT_EQ(write_settings(settings), Failure());
  struct stat info {};
  ASSERT_EQ(stat(settings_path().c_str(), &info), 0);
  // The mask drops the file type from st_mode and keeps the permission bits along with set-uid,
  // set-gid and sticky.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(folder.file("config/orb").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // A file the user made readable to others becomes private again.
  chmod(settings_path().c_str(), 0644);
  ASSERT_EQ(write_settings(settings), Failure());
  ASSERT_EQ(stat(settings_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  Settings read;
  ASSERT_EQ(read_settings(read, present), Failure());
  EXPECT_TRUE(present);
  EXPECT_EQ(read.url, settings.url);
  EXPECT_EQ(read.user, settings.user);
  EXPECT_EQ(read.password_command, settings.password_command);
  EXPECT_EQ(read.ca_file, settings.ca_file);
  EXPECT_EQ(read.every_minutes, 30);

  // Each setting takes one line of the file, so this value written as it stands would add a second
  // url line. It is refused instead of being escaped.
  settings.password_command = "echo a\nurl = http://elsewhere/";
  EXPECT_EQ(write_settings(settings), Failure("a setting cannot hold a line break"));
}

TEST_F(SettingsFile, BadLinesAndUnsafeFilesAreRefusedWithTheReason) {
  const std::string path = folder.file("config/orb/sync.conf");
  const struct {
    const char* text;
    std::string reason;
  } cases[] = {
      {"url = https://h/c/\nuser = a\ncolour = red\n",
       path + " line 3: unknown setting \"colour\""},
      {"# note\n\nurl = https://h/c/\nuser = a\nevery_minutes = 0\n",
       path + " line 5: every_minutes must be a whole number from 1 to 1440"},
      {"url = https://h/c/\nuser = a\nevery_minutes = 15m\n",
       path + " line 3: every_minutes must be a whole number from 1 to 1440"},
      {"url = ftp://h/c/\n", path + " line 1: url must be an http:// or https:// URL"},
      {"url = https://h/c/\nurl = https://h/d/\n", path + " line 2: \"url\" is given twice"},
      {"url https://h/c/\n", path + " line 1: not \"name = value\""},
      {"url = https://h/c/\n", path + " names no user"},
  };
  for (const auto& c : cases) {
    write(c.text);
    Settings settings;
    bool present = false;
    EXPECT_EQ(read_settings(settings, present), Failure(c.reason)) << c.text;
    // True even when the reading fails, so a caller can tell a bad file from a missing one.
    EXPECT_TRUE(present);
  }
  // The contents are valid and 0620 adds only write permission for the group, so the mode alone
  // must cause the refusal.
  write("url = https://h/c/\nuser = a\n", 0620);
  Settings settings;
  bool present = false;
  EXPECT_EQ(read_settings(settings, present),
            Failure(path + " may be changed by other users; make it yours alone with: chmod 600 '" +
                    path + "'"));
  // Giving a file to another user takes root, so this part runs only there. write() sets the mode
  // back to 0600 first, which leaves the owner as the only thing wrong.
  if (geteuid() == 0) {
    write("url = https://h/c/\nuser = a\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(read_settings(settings, present),
              Failure(path + " is not yours; ORB takes its settings only from a file of your own"));
  }
}

// ------------------------------------------------------- the password ---

TEST(OpenCollection, RefusedBeforeAnythingIsSentWithTheReason) {
  ScratchFolder folder{"caldav"};
  // An empty scratch home has no .netrc, so the case without a password command cannot find a
  // login of the user running the tests.
  setenv("HOME", folder.path().c_str(), 1);
  // Each case passes the checks before the one it is meant for. The command that prints a password
  // and then exits with 3 shows that the exit status counts over the output, and `true` shows that
  // success without output is refused as well.
  const struct {
    Settings settings;
    std::string reason;
  } cases[] = {
      {{"http://192.0.2.1/cal/", "alice", "echo secret", "", 15},
       "http://192.0.2.1/cal/ is plain http:// to another machine, where the password would "
       "travel readable; use https://"},
      {{"https://192.0.2.1/cal/", "alice", "echo secret; exit 3", "", 15},
       "the password command failed (exit status 3)"},
      {{"https://192.0.2.1/cal/", "alice", "true", "", 15},
       "the password command printed no password"},
      {{"https://192.0.2.1/cal/", "alice", "echo secret", "missing.pem", 15},
       "cannot read the CA file missing.pem: No such file or directory"},
      {{"https://dav.example/cal/", "alice", "", "", 15},
       "no password found for dav.example: add the line \"machine dav.example login alice "
       "password ...\" to ~/.netrc (readable by you alone), or give a command that prints it "
       "with --password-command; ORB writes no password"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Collection> collection;
    EXPECT_EQ(open_collection(c.settings, collection), Failure(c.reason)) << c.settings.url;
    // A refusal hands out no collection, so a caller cannot go on with one that is half set up.
    EXPECT_EQ(collection, nullptr);
  }
  // Plain http:// to this machine is allowed, by every name it has.
  for (const char* url : {"http://127.0.0.1:1/c/", "http://127.9.8.7:1/c/", "http://[::1]:1/c/",
                          "http://localhost:1/c/"}) {
    // Opening succeeds although nothing is expected to listen on port 1, so the connection is made
    // only with the first request. That this request then fails to connect, and not for its
    // scheme, shows that the address passed the check for plain http.
    std::unique_ptr<Collection> collection;
    EXPECT_EQ(open_collection({url, "alice", "echo secret", "", 15}, collection), Failure());
    ASSERT_NE(collection, nullptr);
    Changes changes;
    const Reply reply = collection->changes("", changes);
    EXPECT_EQ(reply.kind, Reply::Kind::failed);
    EXPECT_TRUE(reply.reason.starts_with("cannot connect to ")) << reply.reason;
  }
  std::unique_ptr<Collection> collection;
  ASSERT_EQ(open_collection({"http://127.0.0.1:1/c/", "a", "echo secret", "", 15}, collection),
            Failure());
  Changes changes;
  // The reason names host and port and ends with the system's own error text.
  EXPECT_EQ(collection->changes("", changes).reason,
            "cannot connect to 127.0.0.1:1: Connection refused");
  unsetenv("HOME");
}

// ------------------------------------------ against a scripted server ---

// A server on a free port of 127.0.0.1 that gives each request the next of
// its answers, over kept-alive connections, and notes what it was asked.
class ScriptedServer {
 public:
  // serve() adds the status line, the Content-Length and the blank line after the headers. So
  // `headers` must not give a length of its own, and each header in it must end with its line
  // break, or the next part of the answer would run into it.
  struct Answer {
    int status;
    std::string headers;  // "Name: value\r\n" each
    std::string body;
  };

  // The address leaves the port at 0, so the system picks a free one, and getsockname() tells
  // which. The socket listens before the constructor returns, so a client may connect at once: its
  // connection waits in the queue until the thread accepts it.
  explicit ScriptedServer(std::vector<Answer> answers) : answers_(std::move(answers)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, when the listener is ready and all members are constructed, as the thread uses
    // them from its first step.
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown() wakes a thread that is blocked in accept(), which then fails and ends serve().
  // A thread waiting inside take_request() is woken only when its client hangs up. The tests see
  // to that by declaring the collection after the server, so it is destroyed first. The join has
  // to come before the members go.
  ~ScriptedServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  // Another host name gives a different origin for the same listener, which the tests of redirects
  // use.
  std::string origin(const char* host = "127.0.0.1") const {
    return std::string("http://") + host + ":" + std::to_string(port_);
  }
  // Each request as it came: its request line, headers and body.
  std::vector<std::string> requests() {
    // Copied under the lock because the server's thread may be adding to the list. take_request()
    // notes a request before it is answered, so one whose answer the client has seen is certain to
    // be in the copy.
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  void serve() {
    // Counts on across connections, so a client that reconnects gets the next answer and not the
    // first again. After the last answer the connection is closed and no other is accepted.
    std::size_t next = 0;
    while (next < answers_.size()) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string pending;
      while (next < answers_.size() && take_request(connection, pending)) {
        const Answer& answer = answers_[next++];
        const std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                                 http::standard_status_text(answer.status) +
                                 "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                 "\r\n" + answer.headers + "\r\n" + answer.body;
        // send() may take only part of a long answer, so the rest is offered again. A client that
        // hangs up midway ends the loop, and MSG_NOSIGNAL keeps that from raising SIGPIPE and
        // ending the whole test program.
        for (std::size_t sent = 0; sent < text.size();) {
          const ssize_t n = send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
      }
      close(connection);
    }
  }

  // Reads one whole request, and returns false if the client hangs up before it is complete. One
  // recv() may bring more than the request, so `pending` belongs to the caller: what lies beyond
  // the end stays there for the next call on the same connection.
  bool take_request(int connection, std::string& pending) {
    std::array<char, 65536> block{};
    const auto fill = [&] {
      const ssize_t n = recv(connection, block.data(), block.size(), 0);
      if (n > 0) pending.append(block.data(), static_cast<std::size_t>(n));
      return n > 0;
    };
    while (pending.find("\r\n\r\n") == std::string::npos)
      if (!fill()) return false;
    const std::size_t end = pending.find("\r\n\r\n") + 4;
    std::size_t length = 0;
    // The length is looked for in the head alone, so the same words in a body are not taken for
    // it. A request without the header counts as having no body. The name with its colon and space
    // is 16 characters long, hence the offset below.
    const std::string head = pending.substr(0, end);
    if (const std::size_t at = head.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(head.substr(at + 16));
    while (pending.size() < end + length)
      if (!fill()) return false;
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back(pending.substr(0, end + length));
    pending.erase(0, end + length);
    return true;
  }

  std::vector<Answer> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
};

// Uses EXPECT_EQ because the ASSERT macros return without a value and so do not fit a function
// that returns one. If opening fails, the caller gets a null pointer.
std::unique_ptr<Collection> collection_at(const ScriptedServer& server) {
  std::unique_ptr<Collection> collection;
  EXPECT_EQ(
      open_collection({server.origin() + "/cal/", "alice", "echo s3cret", "", 15}, collection),
      Failure());
  return collection;
}

// Runs changes() against servers that cut their answer short, reject the token or do not offer
// sync-collection. In each case the caller gets one joined result, however many requests it took.
TEST(ScriptedServer, ChangesFollowTruncatedAnswersAndFallBackWhereRefused) {
  // Names c.ics as changed, then reports itself as cut short by the 507 on the collection's own
  // href. The second page takes c.ics back with a 404, so after joining the two it must be in
  // `removed` and no longer in `changed`.
  const std::string page1 =
      multistatus(ok_member("/cal/a.ics", "\"1\"") + ok_member("/cal/c.ics", "\"1\"") +
                  "<D:response><D:href>/cal/</D:href><D:status>HTTP/1.1 507 "
                  "Insufficient Storage</D:status></D:response>"
                  "<D:sync-token>t1</D:sync-token>");
  const std::string page2 = multistatus(ok_member("/cal/b.ics", "\"2\"") +
                                        "<D:response><D:href>/cal/c.ics</D:href><D:status>HTTP/1.1 "
                                        "404 Not Found</D:status></D:response>"
                                        "<D:sync-token>t2</D:sync-token>");
  // A listing also names the collection itself, with a tag of its own, and that must not come out
  // as a member.
  const std::string listing =
      multistatus(ok_member("/cal/", "\"c\"") + ok_member("/cal/z.ics", "\"9\""));
  // The valid-sync-token element is what tells a token that is no longer valid from any other 403.
  const std::string invalid_token =
      "<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\"><D:valid-sync-token/></D:error>";
  const struct {
    const char* what;
    std::string token;
    std::vector<ScriptedServer::Answer> answers;
    // Two strings for each request: what it starts with, and a text found anywhere in it.
    // `complete` means that the list holds every member, so whatever is not in it no longer
    // exists. That is why the second case expects nothing in `removed`, although its answer
    // reports c.ics as gone.
    std::vector<std::string> asked;  // request lines and what the bodies hold
    std::vector<std::string> changed, removed;
    std::string next_token;
    bool complete;
  } cases[] = {
      {"a truncated answer asked again from its token",
       "t0",
       {{207, "", page1}, {207, "", page2}},
       {"REPORT /cal/", "<D:sync-token>t0<", "REPORT /cal/", "<D:sync-token>t1<"},
       {"/cal/a.ics", "/cal/b.ics"},
       {"/cal/c.ics"},
       "t2",
       false},
      {"a token the server no longer knows: every member again",
       "old",
       {{403, "Content-Type: application/xml\r\n", invalid_token}, {207, "", page2}},
       {"REPORT /cal/", "<D:sync-token>old<", "REPORT /cal/", "<D:sync-token></D:sync-token>"},
       {"/cal/b.ics"},
       {},
       "t2",
       true},
      {"no sync-collection: a listing by etags",
       "",
       {{501, "", ""}, {207, "", listing}},
       {"REPORT /cal/", "sync-collection", "PROPFIND /cal/", "Depth: 1"},
       {"/cal/z.ics"},
       {},
       "",
       true},
  };
  for (const auto& c : cases) {
    // A fresh server and collection for each case, so neither answers nor tokens carry over.
    ScriptedServer server(c.answers);
    const std::unique_ptr<Collection> collection = collection_at(server);
    Changes changes;
    const Reply reply = collection->changes(c.token, changes);
    ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.reason;
    std::vector<std::string> changed;
    for (const Member& member : changes.changed) changed.push_back(member.href);
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(changes.removed, c.removed) << c.what;
    EXPECT_EQ(changes.token, c.next_token) << c.what;
    EXPECT_EQ(changes.complete, c.complete) << c.what;
    const std::vector<std::string> requests = server.requests();
    // Guards the indexing below: request i is checked against the strings 2i and 2i + 1, so the
    // second request takes numbers 2 and 3.
    ASSERT_EQ(requests.size() * 2, c.asked.size()) << c.what;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_TRUE(requests[i].starts_with(c.asked[2 * i])) << c.what << ": " << requests[i];
      EXPECT_NE(requests[i].find(c.asked[2 * i + 1]), std::string::npos)
          << c.what << ": " << requests[i];
    }
  }
}

// The answers are given strictly in order, so the calls below have to stay in step with this list:
// three puts, two removals, a fetch and a last removal. Leaving one out would shift the answers of
// those after it.
TEST(ScriptedServer, EachAnswerGivesItsKindAndReason) {
  ScriptedServer server({{412, "", ""},
                         {201, "ETag: W/\"weak\"\r\n", ""},
                         {204, "ETag: \"strong\"\r\n", ""},
                         {404, "", ""},
                         {500, "", "oops"},
                         {207, "", "Internal error"},
                         {410, "", ""}});
  const std::unique_ptr<Collection> collection = collection_at(server);
  // Starts with a text no answer holds, so that an empty tag later on can only have been set by
  // put().
  std::string etag = "left";
  EXPECT_EQ(collection->put("/cal/x.ics", "ics", "", etag).kind, Reply::Kind::mismatch);
  EXPECT_TRUE(collection->put("/cal/x.ics", "ics", "", etag).ok());
  EXPECT_EQ(etag, "");  // a weak tag is not the tag of what was sent
  EXPECT_TRUE(collection->put("/cal/x.ics", "ics", "\"old\"", etag).ok());
  EXPECT_EQ(etag, "\"strong\"");
  // 404 and 410 both give `gone`, which lets a caller treat a member that is already deleted apart
  // from a real failure such as the 500 below.
  EXPECT_EQ(collection->remove("/cal/x.ics", "\"strong\"").kind, Reply::Kind::gone);
  const Reply failed = collection->remove("/cal/x.ics", "\"strong\"");
  EXPECT_EQ(failed.kind, Reply::Kind::failed);
  EXPECT_EQ(failed.reason, "the server answered 500 Internal Server Error to DELETE /cal/x.ics");
  std::vector<Body> bodies;
  // The status 207 alone is not enough: the body still has to be read, and its failure is reported
  // under the name of the request.
  EXPECT_EQ(collection->fetch({"/cal/x.ics"}, bodies).reason,
            "the server's answer to REPORT /cal/ is not XML");
  EXPECT_EQ(collection->remove("/cal/x.ics", "\"strong\"").kind, Reply::Kind::gone);

  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 7u);
  // An empty tag passed to put() becomes If-None-Match: *, which lets the server create the member
  // but not replace one. Any other tag goes out as If-Match, in put() and remove() alike, so a
  // member changed in the meantime is not overwritten or deleted.
  EXPECT_NE(requests[0].find("If-None-Match: *\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("Content-Type: text/calendar"), std::string::npos);
  EXPECT_NE(requests[2].find("If-Match: \"old\"\r\n"), std::string::npos);
  EXPECT_NE(requests[3].find("If-Match: \"strong\"\r\n"), std::string::npos);
  EXPECT_TRUE(requests[5].starts_with("REPORT /cal/ ")) << requests[5];
  EXPECT_NE(requests[5].find("calendar-multiget"), std::string::npos);
  EXPECT_NE(requests[5].find("<D:href>/cal/x.ics</D:href>"), std::string::npos);
}

TEST(ScriptedServer, TheLoginGoesOnlyToItsServerAndAnswersStayBounded) {
  // Declared ahead of the second server, whose scripted redirect needs the port of this one.
  ScriptedServer other({{207, "", multistatus("")}});
  ScriptedServer server({// The same server under another name is another server.
                         {301, "Location: " + other.origin("localhost") + "/cal/\r\n", ""},
                         {301, "Location: http://192.0.2.1/cal/\r\n", ""},
                         {207, "", std::string(http::kMaxBody + 1, ' ')}});
  // The three calls below use up the three answers in turn: a redirect that is followed, a
  // redirect that is refused, and a body that is too large.
  const std::unique_ptr<Collection> collection = collection_at(server);
  Changes changes;
  const Reply moved = collection->changes("t", changes);
  EXPECT_TRUE(moved.ok()) << moved.reason;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("Authorization: Basic "), std::string::npos);
  // The redirect was followed, but without the login, even though both names lead to the same
  // machine. The login is bound to the host as it is written in the settings.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].find("Authorization:"), std::string::npos) << other.requests()[0];

  // A redirect goes through the same check as the address in the settings, so plain http to
  // another machine is refused before anything is sent there.
  EXPECT_EQ(collection->changes("t", changes).reason,
            "http://192.0.2.1/cal/ is plain http:// to another machine, where the password would "
            "travel readable; use https://");
  std::vector<Body> bodies;
  // The body is one byte over http::kMaxBody. It holds only blanks, so without the limit the
  // reason would be that it is not XML.
  EXPECT_EQ(collection->fetch({"/cal/x.ics"}, bodies).reason,
            "the server's answer to REPORT /cal/ is larger than 64 MiB");
}

TEST(ScriptedServer, TheNetrcLoginGoesOnlyToItsServerToo) {
  ScratchFolder folder{"caldav"};
  setenv("HOME", folder.path().c_str(), 1);
  // Lists localhost as well, so a new lookup for the host of the redirect would find a login. The
  // test fails if that one is sent.
  std::ofstream(folder.file(".netrc")) << "machine 127.0.0.1 login alice password s3cret\n"
                                       << "machine localhost login alice password s3cret\n";
  ScriptedServer other({{207, "", multistatus("")}});
  ScriptedServer server({{301, "Location: " + other.origin("localhost") + "/cal/\r\n", ""}});
  std::unique_ptr<Collection> collection;
  // With no password command given, the password has to come from the .netrc file in the scratch
  // home.
  ASSERT_EQ(open_collection({server.origin() + "/cal/", "alice", "", "", 15}, collection),
            Failure());
  Changes changes;
  const Reply moved = collection->changes("t", changes);
  EXPECT_TRUE(moved.ok()) << moved.reason;
  ASSERT_EQ(server.requests().size(), 1u);
  // "alice:s3cret" in Base64.
  EXPECT_NE(server.requests()[0].find("Authorization: Basic YWxpY2U6czNjcmV0\r\n"),
            std::string::npos)
      << server.requests()[0];
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].find("Authorization:"), std::string::npos) << other.requests()[0];
  unsetenv("HOME");
}

// The first request carries Basic without being asked. The 401 with a Digest challenge makes the
// client repeat it with Digest, and the next call starts with Digest straight away, so the three
// answers cover two calls.
TEST(ScriptedServer, BasicAtOnceAndDigestWhereTheServerAsksForIt) {
  const std::string idle = multistatus("<D:sync-token>t</D:sync-token>");
  ScriptedServer server({{401,
                          "WWW-Authenticate: Digest realm=\"cal\", nonce=\"n1\", qop=\"auth\", "
                          "algorithm=MD5\r\n",
                          ""},
                         {207, "", idle},
                         {207, "", idle}});
  const std::unique_ptr<Collection> collection = collection_at(server);
  Changes changes;
  ASSERT_TRUE(collection->changes("t", changes).ok());
  // A copy, because the collection goes on counting. The difference afterwards gives the cost of
  // the second call alone.
  const Traffic first = collection->traffic();
  ASSERT_TRUE(collection->changes("t", changes).ok());
  EXPECT_EQ(collection->traffic().requests - first.requests, 1u);
  const std::vector<std::string> asked = server.requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_NE(asked[0].find("Authorization: Basic "), std::string::npos) << asked[0];
  EXPECT_NE(asked[1].find("Authorization: Digest username=\"alice\""), std::string::npos)
      << asked[1];
  EXPECT_NE(asked[2].find("Authorization: Digest username=\"alice\""), std::string::npos)
      << asked[2];
}

// The shell leaves one sleep in the background and waits for another, and each would last 30 s.
// Both inherit the output, so ending the shell alone would not close it. The call returns 0 even
// though the time ran out: that shows in timed_out, and what was printed before is kept. The bound
// of 10 s lies far above the 300 ms allowed and far below the 30 s of the sleeps.
TEST(PasswordCommand, AHangingCommandIsEndedWithWhatItStarted) {
  const auto start = std::chrono::steady_clock::now();
  CommandOutput out;
  ASSERT_EQ(
      run_for_output("echo early; sleep 30 & sleep 30", 1024, std::chrono::milliseconds(300), out),
      0);
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.output, "early\n");
  // The background sleep held the pipe open: it was ended too.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// ------------------------------------------------ against real servers ---

int free_port() {
  // Binding to port 0 lets the system choose. The socket is closed again so that the server can
  // bind the number itself. As no connection was ever made on it, nothing lingers that would keep
  // the port taken.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// Tests by connecting, which succeeds once the server has called listen(). The connection is
// dropped without a request.
bool listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return open;
}

// A server from Debian's packages, in a folder of its own on a free port of
// 127.0.0.1, ended with the test.
class Server {
 public:
  enum class Kind { radicale, xandikos };

  // Writes what the chosen server needs into its folder, starts it with its output in server.log,
  // and waits until its port answers. A failure does not throw: the test has to ask up() before it
  // uses the server.
  Server(Kind kind, const fs::path& folder) : port_(free_port()) {
    std::vector<std::string> args;
    if (kind == Kind::radicale) {
      // The login is the one the tests pass when they open the collection. With owner_only rights
      // a user reaches only what lies under the own name, hence the path below /alice/.
      std::ofstream(folder / "users") << "alice:s3cret\n";
      std::ofstream(folder / "config")
          << "[server]\nhosts = 127.0.0.1:" << port_ << "\n[auth]\ntype = htpasswd\n"
          << "htpasswd_filename = " << (folder / "users").string()
          << "\nhtpasswd_encryption = plain\n[storage]\nfilesystem_folder = "
          << (folder / "store").string() << "\n[rights]\ntype = owner_only\n";
      args = {"/usr/bin/python3", "-m", "radicale", "--config", (folder / "config").string()};
      collection_ = "/alice/cal/";
    } else {
      // With --defaults, Xandikos creates this calendar itself at its start, so only Radicale
      // needs make_calendar().
      args = {"/usr/bin/xandikos",
              "--defaults",
              "-d",
              (folder / "store").string(),
              "-l",
              "127.0.0.1",
              "-p",
              std::to_string(port_)};
      collection_ = "/user/calendars/calendar/";
    }
    // The pointers lead into the strings of `args`, which must stay unchanged until the process is
    // started. The closing null ends the list, as posix_spawn() requires.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (folder / "server.log").string();
    // The order counts: descriptor 1 is opened on the log first, and then 2 is made a copy of it,
    // so both streams end up in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn() does not search PATH, hence the full paths above. On failure pid_ becomes 0,
    // which skips the wait, makes up() false and leaves the destructor nothing to end.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // At most 200 rounds of 50 ms, so about 10 s for the server to start.
    for (int i = 0; i < 200 && pid_ > 0 && !listening(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (kind == Kind::radicale) make_calendar();
  }
  ~Server() {
    // The check matters: kill() with 0 would signal the whole process group of the test program.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waits until the server has ended, so it no longer writes into the folder when that is
    // removed. The test declares the folder first, so it outlives the server.
    waitpid(pid_, nullptr, 0);
  }

  std::string url() const { return origin() + collection_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool up() const { return pid_ > 0 && listening(port_); }

 private:
  void make_calendar() {
    // Talks to the server directly and not through a Collection. The answer is not looked at:
    // without the calendar, the first changes() of the test would fail.
    http::Client client(origin(), {"alice", "s3cret", ""}, "");
    http::Answer answer;
    (void)client.send("MKCALENDAR", url(), {}, "", answer);
  }

  int port_;
  pid_t pid_ = 0;
  std::string collection_;
};

// A minimal calendar object with the line ends iCalendar asks for. The times are fixed, so two
// events differ only in UID and summary. Both go in unescaped, so they must not hold characters
// with a meaning in iCalendar text, such as a comma or a line break.
std::string event(const std::string& uid, const std::string& summary) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//ORB test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:20270102T100000Z\r\nDTEND:20270102T110000Z\r\n"
         "SUMMARY:" +
         summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Carries nothing but the parameter, which makes each TEST_P below run once for each kind of
// server.
class RealServer : public ::testing::TestWithParam<Server::Kind> {};

// Follows one calendar through a whole life: empty, filled, unchanged, edited, thinned out, and
// read anew. Each step passes on the token of an earlier one, so the steps depend on their order.
TEST_P(RealServer, ChangesFetchPutAndRemoveAsTheEngineUsesThem) {
  ScratchFolder folder{"caldav"};
  Server server(GetParam(), folder.path());
  ASSERT_TRUE(server.up()) << "see " << folder.file("server.log");
  std::unique_ptr<Collection> collection;
  ASSERT_EQ(open_collection({server.url(), "alice", "echo s3cret", "", 15}, collection), Failure());

  EXPECT_EQ(collection->url(), server.url());
  Changes first;
  // An empty token asks for everything, so the answer is complete even for an empty calendar. Its
  // token is the starting point for the next step.
  ASSERT_TRUE(collection->changes("", first).ok());
  EXPECT_TRUE(first.complete);
  EXPECT_TRUE(first.changed.empty());
  ASSERT_FALSE(first.token.empty());

  // New members, with UIDs that need escapes or a name of their own; a
  // second PUT of a new member with the same href cannot make another.
  const std::string odd = collection->href_for("a b+c@ORB");
  // The space is escaped, while + and @ may stand in a path as they are.
  EXPECT_TRUE(odd.ends_with("/a%20b+c@ORB.ics")) << odd;
  const std::string slashed = collection->href_for("a/b");
  // A slash kept from the UID would make the member look like one in a sub-folder.
  EXPECT_EQ(slashed.find("a/b"), std::string::npos) << slashed;
  std::string etag;
  for (const auto& [href, uid] : {std::pair{odd, "a b+c@ORB"}, std::pair{slashed, "a/b"}}) {
    const Reply stored = collection->put(href, event(uid, "Odd"), "", etag);
    ASSERT_TRUE(stored.ok()) << stored.reason;
  }
  // The empty tag allows only a new member, so the server refuses this one and keeps the first.
  EXPECT_EQ(collection->put(odd, event("a b+c@ORB", "Again"), "", etag).kind,
            Reply::Kind::mismatch);
  // Together with the two odd ones this makes 122 members, more than one multiget takes.
  for (int i = 0; i < 120; ++i) {
    const std::string uid = "n" + std::to_string(i) + "@ORB";
    ASSERT_TRUE(collection->put(collection->href_for(uid), event(uid, "N"), "", etag).ok());
  }

  Changes added;
  ASSERT_TRUE(collection->changes(first.token, added).ok());
  // Asked from a token the server knows, so the list holds only what was added since, and a member
  // it leaves out must not be taken for deleted.
  EXPECT_FALSE(added.complete);
  ASSERT_EQ(added.changed.size(), 122u);
  std::vector<std::string> hrefs;
  std::string odd_etag;
  for (const Member& member : added.changed) {
    hrefs.push_back(member.href);
    // Matches only if the server's spelling of the href is brought back to the form that
    // href_for() gave. The tag is kept for the conditional writes further down.
    if (member.href == odd) odd_etag = member.etag;
  }
  ASSERT_FALSE(odd_etag.empty()) << "the odd member's href came back otherwise";
  std::vector<Body> bodies;
  ASSERT_TRUE(collection->fetch(hrefs, bodies).ok());  // two multigets
  ASSERT_EQ(bodies.size(), 122u);
  for (const Body& body : bodies) {
    if (body.href == odd) {
      EXPECT_NE(body.ics.find("SUMMARY:Odd"), std::string::npos);
    }
  }

  // Nothing changed: one request.
  const Traffic before = collection->traffic();
  Changes idle;
  ASSERT_TRUE(collection->changes(added.token, idle).ok());
  EXPECT_TRUE(idle.changed.empty());
  EXPECT_TRUE(idle.removed.empty());
  EXPECT_EQ(collection->traffic().requests - before.requests, 1u);
  // And one for a new connection, as a sync run starts with.
  std::unique_ptr<Collection> anew;
  ASSERT_EQ(open_collection({server.url(), "alice", "echo s3cret", "", 15}, anew), Failure());
  ASSERT_TRUE(anew->changes(idle.token, idle).ok());
  EXPECT_TRUE(idle.changed.empty());
  // The count of a new collection starts at zero, so this includes whatever opening it may have
  // sent: no extra request for the login or for finding the calendar.
  EXPECT_EQ(anew->traffic().requests, 1u);

  // A change with a stale etag is refused, with the right one taken.
  std::string changed_etag;
  // The tag is still current here, so the write is taken. From then on odd_etag is stale, and the
  // put and the removal below must both be refused with it.
  ASSERT_TRUE(collection->put(odd, event("a b+c@ORB", "Changed"), odd_etag, changed_etag).ok());
  EXPECT_EQ(collection->put(odd, event("a b+c@ORB", "Lost"), odd_etag, etag).kind,
            Reply::Kind::mismatch);
  EXPECT_EQ(collection->remove(odd, odd_etag).kind, Reply::Kind::mismatch);

  Changes after_change;
  ASSERT_TRUE(collection->changes(idle.token, after_change).ok());
  ASSERT_EQ(after_change.changed.size(), 1u);
  EXPECT_EQ(after_change.changed[0].href, odd);
  // A server may leave the new tag out of its answer to a PUT, and then put() gives an empty one.
  // The list of changes supplies the tag in either case, so the removal below takes it from there.
  if (!changed_etag.empty()) {
    EXPECT_EQ(after_change.changed[0].etag, changed_etag);
  }

  ASSERT_TRUE(collection->remove(odd, after_change.changed[0].etag).ok());
  // The same removal again: the member no longer exists, so the answer is `gone` and not a
  // mismatch of tags.
  EXPECT_EQ(collection->remove(odd, after_change.changed[0].etag).kind, Reply::Kind::gone);
  Changes after_remove;
  ASSERT_TRUE(collection->changes(after_change.token, after_remove).ok());
  EXPECT_TRUE(after_remove.changed.empty());
  // A removal is listed by its href alone, in the same form as href_for() gave it.
  EXPECT_EQ(after_remove.removed, std::vector<std::string>{odd});

  // A token the server does not know gives every member again.
  Changes again;
  const Reply fresh = collection->changes("http://unknown/token/1", again);
  ASSERT_TRUE(fresh.ok()) << fresh.reason;
  EXPECT_TRUE(again.complete);
  // The 122 members less the one removed. The unknown token gives no error, only a complete list
  // with a token to go on from.
  EXPECT_EQ(again.changed.size(), 121u);
  EXPECT_FALSE(again.token.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServer,
                         ::testing::Values(Server::Kind::radicale, Server::Kind::xandikos),
                         [](const auto& param_info) {
                           // The name becomes part of the test's name, so it has to be unique and
                           // made of letters, digits or underscores.
                           return param_info.param == Server::Kind::radicale ? "Radicale"
                                                                             : "Xandikos";
                         });

}  // namespace
}  // namespace orb::caldav
