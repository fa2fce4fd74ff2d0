/*
 * Starts other programs with posix_spawn and looks after their descriptors and exit statuses.
 * Three callers share spawn(): InputPipe keeps the writing end of a pipe, BackgroundRun is polled
 * through ended(), and run_for_output() blocks while it collects output. Pipes and memory files
 * are made close-on-exec, and file actions copy just the wanted ends onto the child's standard
 * streams. InputPipe's children go into a shared list that reap_ended_children() thins out; the
 * other two wait for their own.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace orb {

namespace {

std::vector<pid_t>& started_children() {
  static std::vector<pid_t> children;
  return children;
}

// Starts `program` with the file actions and attributes given; 0 or the
// system's error.
int spawn(const std::string& program, std::vector<std::string>& args,
          const posix_spawn_file_actions_t& actions, pid_t& pid,
          const posix_spawnattr_t* attributes = nullptr) {
  // The pointers lead into the strings of `args`, which must therefore stay alive and unchanged
  // until posix_spawn returns.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return ::posix_spawn(&pid, program.c_str(), &actions, attributes, argv.data(), environ);
}

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The last line of text in the file `fd`, from at most its last 4 KB.
std::string last_line_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return {};
  std::array<char, 4096> tail{};
  const off_t from = std::max<off_t>(0, info.st_size - static_cast<off_t>(tail.size()));
  // pread leaves the file offset alone; the child's standard error shares that offset and may
  // still be writing. Of 10000 bytes, reading starts at 5904, so a longer last line loses its
  // beginning.
  const ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
  std::string_view text(tail.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t start = text.rfind('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

}  // namespace

bool is_terminal(StandardStream stream) { return ::isatty(descriptor_of(stream)) != 0; }

void wait_for_input_end() {
  char byte;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
}

std::optional<std::string> program_beside_this(std::string_view name) {
  std::array<char, 4096> own{};
  const ssize_t n = ::readlink("/proc/self/exe", own.data(), own.size() - 1);
  // readlink adds no terminator, so the length comes from `n`. A failure gives an empty path,
  // which the check for a slash turns into nothing.
  const std::string_view path(own.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  if (path.find('/') == std::string_view::npos) return std::nullopt;
  // The slash is kept: /opt/a/main and the name "helper" give /opt/a/helper.
  return std::string(path.substr(0, path.rfind('/') + 1)) + std::string(name);
}

void run_instead(const std::string& program, char** argv) { ::execv(program.c_str(), argv); }

int InputPipe::start(const std::string& program, std::vector<std::string> args) {
  close();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard input does not inherit close-on-exec, so it alone survives in the child.
  // Were the writing end to survive too, the child would hold its own input open and never see it
  // end.
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  pid_t pid = 0;
  const int failed = spawn(program, args, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  if (failed) {
    ::close(ends[1]);
    return failed;
  }
  started_children().push_back(pid);
  fd_ = ends[1];
  return 0;
}

void InputPipe::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int BackgroundRun::start(const std::string& program, std::vector<std::string> args, bool quiet) {
  // Lets go of an earlier run first, so that its descriptors are not lost when the fields are set
  // again.
  forget();
  errors_ = ::memfd_create("orb-background-errors", MFD_CLOEXEC);
  if (errors_ < 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors_, STDERR_FILENO);
  pid_t pid = 0;
  const int failed = spawn(program, args, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    close_if_open(errors_);
    return failed;
  }
  pid_ = pid;
  // Through syscall(): this C library's header lacks C linkage for it. A
  // pidfd is closed on exec, as every one is.
  ends_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return 0;
}

std::optional<BackgroundRun::Outcome> BackgroundRun::ended() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == 0 || (got < 0 && errno == EINTR)) return std::nullopt;
  // An exit with 3 gives 3; an end by signal 9 gives 137.
  Outcome outcome;
  if (got < 0)
    outcome.status = 127;  // collected elsewhere: its outcome is lost
  else if (WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  else
    outcome.status = 128 + WTERMSIG(status);
  // Must come before forget(), which closes the memory file and so discards the text.
  outcome.last_line = last_line_of(errors_);
  forget();
  return outcome;
}

void BackgroundRun::forget() {
  pid_ = -1;
  close_if_open(ends_);
  close_if_open(errors_);
}

void reap_ended_children() {
  // 0 means still running, and the pid stays listed. A collected child leaves the list, and so
  // does one that waitpid reports an error for, as it cannot be waited for again.
  std::erase_if(started_children(),
                [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

int run_for_output(const std::string& command, std::size_t limit,
                   std::chrono::milliseconds patience, CommandOutput& out) {
  out = CommandOutput{};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  // A group of its own, so that what it started ends with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a group numbered like the child's own pid, which is what the kill of -pid below
  // relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> args = {"/bin/sh", "-c", command};
  pid_t pid = 0;
  const int failed = spawn(args[0], args, actions, pid, &attributes);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (failed) {
    ::close(ends[0]);
    return failed;
  }
  // Read to the end, so that the command never blocks on a full pipe.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::array<char, 4096> block{};
  for (;;) {
    // Worked out anew each round, so neither signals nor a steady trickle of output extend the
    // total time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{ends[0], POLLIN, 0};
    const int events = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (events < 0 && errno == EINTR) continue;
    // Either poll ran out of time or less than a whole millisecond was left. What was read so far
    // stays in `out`.
    if (events == 0) {
      out.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(ends[0], block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // With a limit of 100 and 90 bytes held, a block of 30 adds 10; later blocks are read and
    // dropped.
    const std::size_t room = limit - std::min(limit, out.output.size());
    out.output.append(block.data(), std::min(room, static_cast<std::size_t>(n)));
  }
  ::close(ends[0]);
  int status = 0;
  // Collects the shell in either case, also after the kill, so that it leaves no zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 0;
}

}  // namespace orb
