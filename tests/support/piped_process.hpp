#pragma once

// A program a test starts with a pipe to its standard input and one from its standard output,
// killed and reaped when the test is done with it (unless the test reaped it and set pid 0).

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorna::testing {

struct PipedProcess {
  pid_t pid = 0;
  int to = -1;
  int from = -1;

  // `words` looked up on $PATH; `own_group`: the program leads a process group of its own.
  explicit PipedProcess(std::vector<std::string> words, bool own_group = false) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to = in[1];
    from = out[0];
    if (spawned != 0) throw std::runtime_error("spawn " + words.front());
  }
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;
  ~PipedProcess() {
    kill();
    ::close(to);
    ::close(from);
  }

  void kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
  }

  // The next line it prints, without its line feed (what came before the end of its output).
  std::string read_line() {
    std::string line;
    for (char c; ::read(from, &c, 1) == 1 && c != '\n';) line.push_back(c);
    return line;
  }
};

}  // namespace vorna::testing
