// The program's own process: its standard streams, the program beside it
// that it hands commands to, and a helper started with a pipe as its
// standard input. Each call that can fail leaves the system's errno.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

enum class StandardStream { input = 0, output = 1, error = 2 };

// The stream's descriptor, for the calls that write to one.
constexpr int descriptor_of(StandardStream stream) { return static_cast<int>(stream); }

// Whether the stream is a terminal, where a person may read and answer.
bool is_terminal(StandardStream stream);

// Reads standard input until it ends (the other side closed it) or fails.
void wait_for_input_end();

// The program `name` in this program's own folder, as the kernel names it
// (never found through PATH or anything the user sets); nothing when the
// folder cannot be named.
std::optional<std::string> program_beside_this(std::string_view name);

// Runs `program` in this process's place with the arguments `argv` (ending
// in a null pointer); returns only when it cannot, with errno set.
void run_instead(const std::string& program, char** argv);

// The writing end of a pipe that is the standard input of a program this
// process started, which holds something for as long as the pipe stays open.
class InputPipe {
 public:
  InputPipe() = default;
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;
  ~InputPipe() { close(); }

  // Starts `program` with `args` (its own name first) and the pipe; 0, or
  // the system's error when the program cannot be started. Where no pipe
  // can be made (out of descriptors) nothing is started and the pipe stays
  // closed.
  int start(const std::string& program, std::vector<std::string> args);
  // Closes the pipe, which tells the program to end.
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What a command printed, and how it ended.
struct CommandOutput {
  std::string output;  // its standard output, up to the limit asked for
  int status = 0;      // its exit status; -1 when a signal ended it
};

// Runs `command` through /bin/sh -c with its standard input empty (it can
// read nothing from a terminal) and collects its standard output, of which
// it keeps `limit` bytes; its standard error stays this program's. 0, or the
// system's error when it cannot be started.
int run_for_output(const std::string& command, std::size_t limit, CommandOutput& out);

// Collects the programs InputPipe started that have ended, so that none is
// left a zombie.
void reap_ended_children();

}  // namespace orb
