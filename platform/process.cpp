#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace orb {

namespace {

std::vector<pid_t>& started_children() {
  static std::vector<pid_t> children;
  return children;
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
  const std::string_view path(own.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  if (path.find('/') == std::string_view::npos) return std::nullopt;
  return std::string(path.substr(0, path.rfind('/') + 1)) + std::string(name);
}

void run_instead(const std::string& program, char** argv) { ::execv(program.c_str(), argv); }

int InputPipe::start(const std::string& program, std::vector<std::string> args) {
  close();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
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

int run_for_output(const std::string& command, std::size_t limit, CommandOutput& out) {
  out = CommandOutput{};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  std::string shell = "/bin/sh", flag = "-c", text = command;
  std::array<char*, 4> argv = {shell.data(), flag.data(), text.data(), nullptr};
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (failed) {
    ::close(ends[0]);
    return failed;
  }
  // Read to the end, so that the command never blocks on a full pipe.
  std::array<char, 4096> block{};
  for (;;) {
    const ssize_t n = ::read(ends[0], block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t room = limit - std::min(limit, out.output.size());
    out.output.append(block.data(), std::min(room, static_cast<std::size_t>(n)));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 0;
}

void reap_ended_children() {
  std::erase_if(started_children(),
                [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace orb
