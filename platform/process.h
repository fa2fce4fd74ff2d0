// The program's own process: its standard streams, the program beside it
// that it hands commands to, a helper started with a pipe as its standard
// input, and a program run in the background. Each call that can fail
// leaves the system's errno.
#pragma once

#include <chrono>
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

// A program started in the background whose end, and the last line it wrote
// on standard error, are learnt without waiting: its standard input is
// /dev/null and its standard error is kept in memory (never a pipe that it
// could fill and stall on, or that a program it starts could hold open).
class BackgroundRun {
 public:
  struct Outcome {
    int status = 0;         // its exit status, or 128 plus the signal that ended it
    std::string last_line;  // the last line it wrote on standard error, if any
  };

  BackgroundRun() = default;
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  // A program still running is left to run.
  ~BackgroundRun() { forget(); }

  // Starts `program` with `args` (its own name first); its standard output
  // is this process's, or /dev/null when `quiet`. 0, or the system's error
  // when it cannot be started.
  int start(const std::string& program, std::vector<std::string> args, bool quiet);
  bool running() const { return pid_ > 0; }
  // Its outcome once it has ended, collected so that it leaves no zombie;
  // nothing while it runs or when none was started.
  std::optional<Outcome> ended();
  // Readable once it has ended, for a wait on several things at once; -1
  // while none runs or where the system offers none.
  int end_descriptor() const { return ends_; }

 private:
  void forget();
  int pid_ = -1;
  int ends_ = -1;    // a pidfd of the program
  int errors_ = -1;  // a memory file that is its standard error
};

// Collects the programs InputPipe started that have ended, so that none is
// left a zombie.
void reap_ended_children();

// What a command printed, and how it ended.
struct CommandOutput {
  std::string output;      // its standard output, up to the limit asked for
  int status = 0;          // its exit status; -1 when a signal ended it
  bool timed_out = false;  // it was ended for taking longer than allowed
};

// Runs `command` through /bin/sh -c with its standard input empty (it can
// read nothing from a terminal) and collects its standard output, of which
// it keeps `limit` bytes; its standard error stays this program's. A command
// that has not closed its output after `patience` is ended, with what it
// started. 0, or the system's error when it cannot be started.
int run_for_output(const std::string& command, std::size_t limit,
                   std::chrono::milliseconds patience, CommandOutput& out);

}  // namespace orb
