// No process of a core outlives the program or its stop: not a core that gained a file
// capability (the kernel drops its death signal then), not one behind a wrapper script.
// The program runs as an unprivileged user, as the kernel keeps the death signal for root.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "piped_process.hpp"
#include "support.hpp"

extern char** environ;

namespace vorna::core::testing {
namespace {

constexpr uid_t nobody = 65534;

// Runs a program to its end; its exit code, or -1.
int run(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Still running: present in /proc and not a zombie (kill -0 succeeds on zombies).
bool running(pid_t pid) {
  // Read with plain calls: the process may vanish during the read (ESRCH).
  int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  auto n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return false;
  std::string stat(buffer, static_cast<std::size_t>(n));
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

// The parent of a running process, from its stat file.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat(std::istreambuf_iterator<char>(in), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// The program under test, as the unprivileged user, with a pipe to and from it.
struct Probe : vorna::testing::PipedProcess {
  // `own_group`: the probe leads a process group of its own, which its supervisor joins.
  explicit Probe(const std::vector<std::string>& args, bool own_group = false)
      : PipedProcess(words(args), own_group) {}

  static std::vector<std::string> words(const std::vector<std::string>& args) {
    std::vector<std::string> words{"setpriv", "--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody),
                                   "--clear-groups", "--", VORNA_ORPHAN_PROBE};
    words.insert(words.end(), args.begin(), args.end());
    return words;
  }

  // The next line of the probe's own (log lines of the manager may come first).
  std::string wait_for(const std::string& wanted) {
    std::string line;
    for (char c; ::read(from, &c, 1) == 1;) {
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      if (line == wanted || line.find("in use") != std::string::npos || line.find("exited") != std::string::npos) return line;
      line.clear();
    }
    return line;
  }
};

class Orphans : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file capability and to change the user";
    // Orphans come to this process instead of init, so it can reap what ends.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(data);
    fs::permissions(data, fs::perms::all);
    // A copy: a capability is set on a file, and the fake core of the build stays as it is.
    fs::create_directories(bin);
    fs::copy_file(VORNA_FAKE_CORE, bin / "capable-core");
    if (run({"setcap", "cap_net_admin+ep", (bin / "capable-core").string()}) != 0) {
      GTEST_SKIP() << "setcap cannot give the fake core a capability here";
    }
    write_file(bin / "wrapper", "#!/bin/sh\necho $$ >> '" + pid_file.string() + "'\n'" + std::string(VORNA_FAKE_CORE) +
                                    "' \"$@\"\nexit $?\n",
               fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                   fs::perms::others_exec);
  }

  void TearDown() override {
    // What a failed check left running: only processes started on this test's folder.
    for (pid_t pid : pids()) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
      std::string command(std::istreambuf_iterator<char>(in), {});
      if (command.find(data.string()) != std::string::npos) ::kill(pid, SIGKILL);
    }
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) break;
    }
  }

  std::vector<pid_t> pids() {
    std::vector<pid_t> out;
    std::ifstream in(pid_file);
    for (pid_t pid; in >> pid;) out.push_back(pid);
    return out;
  }

  // Waits until none of `pids` runs, reaping what is handed to this process.
  bool all_end(const std::vector<pid_t>& pids) {
    for (int i = 0; i < 3000; ++i) {
      siginfo_t info{};
      while (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) info = {};
      if (std::none_of(pids.begin(), pids.end(), running)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  TempDir root{"orphan"};
  fs::path data = root.path() / "data";
  fs::path bin = root.path() / "bin";
  fs::path pid_file = data / "pids";
};

TEST_F(Orphans, NoProcessOfTheCoreOutlivesTheProgramOrItsStop) {
  struct Case {
    std::string core;
    std::size_t processes;
  };
  const std::vector<Case> cores = {{VORNA_FAKE_CORE, 1}, {(bin / "capable-core").string(), 1}, {(bin / "wrapper").string(), 2}};
  for (const auto& c : cores) {
    for (bool kill_program : {true, false}) {
      SCOPED_TRACE(c.core + (kill_program ? ", program killed" : ", stopped"));
      fs::remove(pid_file);
      fs::remove_all(data / "run");
      auto port = free_loopback_port();
      std::vector<pid_t> started;
      {
        Probe probe({c.core, (data / "run").string(), std::to_string(port), pid_file.string()});
        ASSERT_EQ(probe.wait_for("started"), "started");
        started = pids();
        ASSERT_EQ(started.size(), c.processes);
        for (auto pid : started) ASSERT_TRUE(running(pid));
        if (kill_program) {
          ::kill(probe.pid, SIGKILL);
        } else {
          ASSERT_EQ(::write(probe.to, "stop\n", 5), 5);
          ASSERT_EQ(probe.wait_for("stopped"), "stopped");
          // The stop waited for the end of the whole group.
          for (auto pid : started) EXPECT_FALSE(running(pid)) << pid;
        }
      }
      bool ended = all_end(started);
      for (auto pid : started) ::kill(pid, SIGKILL);
      EXPECT_TRUE(ended) << "a process of the core outlived its program";
      EXPECT_FALSE(loopback_port_open(port));
    }
  }
}

// A core with a file capability has no death signal: SIGKILL of the program's whole process
// group (its supervisor with it) leaves the core running on our port. The next start ends it
// before it checks the ports, and starts at once.
TEST_F(Orphans, TheNextStartEndsACoreThatOutlivedItsSupervisor) {
  const auto core = (bin / "capable-core").string();
  const auto port = free_loopback_port();
  const auto run_dir = (data / "run").string();
  fs::remove(pid_file);
  std::vector<pid_t> left;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto before = pids().size();
    Probe probe({core, run_dir, std::to_string(port), pid_file.string()}, true);
    ASSERT_EQ(probe.wait_for("started"), "started");
    auto started = pids();
    ASSERT_EQ(started.size(), before + 1);
    const pid_t core_pid = started.back();
    // Each start found the core of the round before and ended it.
    for (std::size_t i = 0; i + 1 < started.size(); ++i) EXPECT_FALSE(running(started[i])) << started[i];
    ASSERT_EQ(::killpg(probe.pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(probe.pid, nullptr, 0), probe.pid);
    probe.pid = 0;
    // The supervisor ends with the group; the core is left on its port.
    EXPECT_TRUE(running(core_pid));
    EXPECT_TRUE(loopback_port_open(port));
    left = {core_pid};
  }
  Probe last({core, run_dir, std::to_string(port), pid_file.string()});
  ASSERT_EQ(last.wait_for("started"), "started");
  EXPECT_TRUE(all_end(left));
  ASSERT_EQ(::write(last.to, "stop\n", 5), 5);
  ASSERT_EQ(last.wait_for("stopped"), "stopped");
  EXPECT_TRUE(all_end(pids()));
}

// A SIGKILL of the supervisor alone leaves a core with a file capability running on our port.
// The program that sees its supervisor end ends that core, so its next connect starts at once;
// a program that cannot see it (stopped meanwhile, then killed) leaves the record, and its next
// run ends the core: a record lives until its core's own end is seen.
TEST_F(Orphans, ACoreWhoseSupervisorAloneWasKilledIsEndedInTheSameRunAndAfterARestart) {
  const auto core = (bin / "capable-core").string();
  const auto port = free_loopback_port();
  const auto run_dir = (data / "run").string();
  fs::remove(pid_file);
  Probe probe({core, run_dir, std::to_string(port), pid_file.string()});
  ASSERT_EQ(probe.wait_for("started"), "started");
  const pid_t first = pids().back();
  ASSERT_EQ(::kill(parent_of(first), SIGKILL), 0);
  ASSERT_EQ(::write(probe.to, "start\n", 6), 6);
  ASSERT_EQ(probe.wait_for("started"), "started");
  EXPECT_TRUE(all_end({first}));

  const pid_t second = pids().back();
  ASSERT_NE(second, first);
  const pid_t supervisor = parent_of(second);
  ASSERT_EQ(::kill(probe.pid, SIGSTOP), 0);
  ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
  ASSERT_EQ(::kill(probe.pid, SIGKILL), 0);
  ASSERT_EQ(::waitpid(probe.pid, nullptr, 0), probe.pid);
  probe.pid = 0;
  EXPECT_TRUE(all_end({supervisor}));
  EXPECT_TRUE(running(second));

  Probe next({core, run_dir, std::to_string(port), pid_file.string()});
  ASSERT_EQ(next.wait_for("started"), "started");
  EXPECT_TRUE(all_end({second}));
  ASSERT_EQ(::write(next.to, "stop\n", 5), 5);
  ASSERT_EQ(next.wait_for("stopped"), "stopped");
  EXPECT_TRUE(all_end(pids()));
}

}  // namespace
}  // namespace vorna::core::testing
