// What the supervisor puts back when the program dies without a word: the runs it was handed,
// only while their checks still hold, the fallback when a run fails or outlives its limit, and
// nothing when the program itself stopped the core or said there is nothing to put back.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/supervisor_protocol.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace vorna::runtime::supervisor {
namespace {

using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The probe with a pipe to and from it: it runs a sleep under the supervisor.
class Probe {
 public:
  Probe() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string probe = VORNA_RESTORE_PROBE, supervisor = VORNA_CORE_SUPERVISOR;
    char* argv[] = {probe.data(), supervisor.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    supervisor_ = std::stoi(line());
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    kill();
    ::close(to_);
    ::close(from_);
  }

  pid_t supervisor() const { return supervisor_; }

  // Sends a line and waits for its answer.
  void ask(const std::string& request) {
    const std::string text = request + "\n";
    if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || line() != "done")
      throw std::runtime_error("the probe did not answer " + request);
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  std::string line() {
    std::string text;
    for (char c; ::read(from_, &c, 1) == 1 && c != '\n';) text.push_back(c);
    return text;
  }

  pid_t pid_ = 0;
  pid_t supervisor_ = 0;
  int to_ = -1;
  int from_ = -1;
};

// Gone from /proc (reaped by this process, which the orphaned supervisor comes to).
bool ended_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (!std::filesystem::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

ProgramRun shell(const std::string& script, bool required = true) {
  return ProgramRun{"/bin/sh", {"sh", "-c", script}, required};
}

class SupervisorRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

  // The settings "store" is a file: ours while it says "ours", the user's own once it says
  // what the restore writes.
  ProxyRestore restore(std::vector<ProgramRun> runs, std::uint32_t limit_ms = 5000) {
    ProxyRestore made;
    made.environment = {"PATH=/usr/bin:/bin", "WHO=users"};
    made.limit_ms = limit_ms;
    made.checks = {{{"/bin/cat", {"cat", store.string()}, true}, "ours"}};
    made.restore = std::move(runs);
    made.fallback = {shell("printf off > '" + store.string() + "'")};
    return made;
  }

  std::string hand(const ProxyRestore& made) {
    write_text(frame, restore_frame(made));
    return "hand " + frame.string();
  }

  vorna::testing::TempFolder folder{"restore"};
  std::filesystem::path store = folder / "store";
  std::filesystem::path frame = folder / "frame";
};

TEST_F(SupervisorRestoreTest, PutsBackWhatItWasHandedOnlyWhenTheProgramDiesWithoutAWord) {
  const std::string users = "printf \"$WHO\" > '" + store.string() + "'";
  struct Case {
    std::string what;
    std::vector<ProgramRun> runs;
    std::uint32_t limit_ms;
    std::vector<std::string> before;  // requests to the probe after the restore is handed over
    std::string changed_to;           // the store changed behind the program's back, if set
    std::string after;
  };
  const std::vector<Case> cases{
      {"the program dies", {shell(users)}, 5000, {}, "", "users"},
      {"the user changed the settings first", {shell(users)}, 5000, {}, "the user's newer", "the user's newer"},
      {"the program put them back itself", {shell(users)}, 5000, {"none"}, "", "ours"},
      {"the program stopped the core", {shell(users)}, 5000, {"stop"}, "", "ours"},
      {"a run fails", {shell("exit 3"), shell(users)}, 5000, {}, "", "off"},
      {"a run that may fail fails", {shell("exit 3", false), shell(users)}, 5000, {}, "", "users"},
      {"a run outlives its limit", {ProgramRun{"/bin/sleep", {"sleep", "100"}, true}, shell(users)}, 300, {}, "", "off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(store, "ours");
    Probe probe;
    probe.ask(hand(restore(c.runs, c.limit_ms)));
    for (const auto& request : c.before) probe.ask(request);
    if (!c.changed_to.empty()) write_text(store, c.changed_to);
    const pid_t supervisor = probe.supervisor();
    probe.kill();
    // Once the supervisor is gone, nothing more can change the store.
    ASSERT_TRUE(ended_within(supervisor, 30s));
    EXPECT_EQ(read_text(store), c.after);
  }
}

// The latest restore handed over holds.
TEST_F(SupervisorRestoreTest, TheLatestRestoreHolds) {
  write_text(store, "ours");
  Probe probe;
  probe.ask(hand(restore({shell("printf first > '" + store.string() + "'")})));
  probe.ask("none");
  probe.ask(hand(restore({shell("printf latest > '" + store.string() + "'")})));
  const pid_t supervisor = probe.supervisor();
  probe.kill();
  ASSERT_TRUE(ended_within(supervisor, 30s));
  EXPECT_EQ(read_text(store), "latest");
}

}  // namespace
}  // namespace vorna::runtime::supervisor
