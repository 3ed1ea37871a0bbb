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

#include "restore_probe.hpp"
#include "runtime/supervisor_protocol.hpp"
#include "temp_folder.hpp"

namespace vorna::runtime::supervisor {
namespace {

using namespace std::chrono_literals;
using vorna::testing::ended_within;
using vorna::testing::RestoreProbe;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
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
    RestoreProbe probe;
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

// A restore far larger than the socket's buffer is taken whole while the supervisor waits for
// signals: it reads as things arrive.
TEST_F(SupervisorRestoreTest, ALargeRestoreIsTakenWhole) {
  write_text(store, "ours");
  auto large = restore({shell("printf \"${#LARGE9}\" > '" + store.string() + "'")});
  for (int i = 0; i < 10; ++i) large.environment.push_back("LARGE" + std::to_string(i) + "=" + std::string(50000, 'x'));
  RestoreProbe probe;
  probe.ask(hand(large));
  const pid_t supervisor = probe.supervisor();
  probe.kill();
  ASSERT_TRUE(ended_within(supervisor, 30s));
  EXPECT_EQ(read_text(store), "50000");
}

// The latest restore handed over holds.
TEST_F(SupervisorRestoreTest, TheLatestRestoreHolds) {
  write_text(store, "ours");
  RestoreProbe probe;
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
