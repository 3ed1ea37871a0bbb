#include "platform/process_identity.hpp"

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vorna::platform {
namespace {

// A stat line with the given name and state; start time 4242, group 77.
std::string stat_line(const std::string& name, char state) {
  return "123 (" + name + ") " + state + " 1 77 77 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 4242 1000 50\n";
}

TEST(ProcessStat, ReadsPidGroupAndStartTimePastAnyName) {
  for (const std::string name : {"sing-box", "a b", "x) S 9 9 9 (", ")", ""}) {
    SCOPED_TRACE(name);
    auto stat = parse_process_stat(stat_line(name, 'S'));
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->identity, (ProcessIdentity{123, 4242}));
    EXPECT_EQ(stat->group, 77);
  }
}

TEST(ProcessStat, RefusesZombiesAndBrokenText) {
  const std::string full = stat_line("core", 'S');
  const std::vector<std::string> texts{stat_line("core", 'Z'), stat_line("core", 'X'), std::string(),
                                      full.substr(0, full.size() / 2), "x (core) S 1 77", "0 (core) S" + full.substr(12),
                                      "123 core S 1 77 77"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_process_stat(text).has_value());
  }
}

// A child in a process group of its own that sleeps until it is killed.
pid_t sleeping_group_leader() {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setpgid(0, 0);
    for (;;) ::pause();
  }
  ::setpgid(pid, pid);
  return pid;
}

TEST(CommandLine, EndsWithTheWordsItWasStartedWith) {
  using Words = std::vector<std::string>;
  struct Case {
    Words words;
    Words tail;
    bool ends;
  };
  const std::vector<Case> cases{
      {{"/opt/sing-box", "run", "-c", "/c.json"}, {"/opt/sing-box", "run", "-c", "/c.json"}, true},
      {{"/bin/sh", "/opt/wrapper", "run", "-c", "/c.json"}, {"/opt/wrapper", "run", "-c", "/c.json"}, true},
      {{"/opt/sing-box", "run", "-c", "/c.json"}, {"/opt/other", "run", "-c", "/c.json"}, false},
      {{"/opt/sing-box", "run", "-c", "/c.json", "more"}, {"/opt/sing-box", "run", "-c", "/c.json"}, false},
      {{"-c", "/c.json"}, {"/opt/sing-box", "run", "-c", "/c.json"}, false},
      {{"/opt/sing-box"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    EXPECT_EQ(command_ends_with(c.words, c.tail), c.ends);
  }
  EXPECT_EQ(read_command_line(::getpid())->front(), std::string(program_invocation_name));
  EXPECT_FALSE(read_command_line(0x3fffffff).has_value());
}

TEST(ProcessIdentity, KillsTheGroupOnlyOfTheVeryProcessRunningItsCommand) {
  pid_t child = sleeping_group_leader();
  auto stat = read_process_stat(child);
  ASSERT_TRUE(stat.has_value());
  EXPECT_TRUE(process_alive(stat->identity));
  EXPECT_EQ(stat->group, child);
  EXPECT_EQ(child_pids(::getpid()).size(), 1u);
  const auto command = read_command_line(child);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*command, *read_command_line(::getpid()));  // a fork runs what its parent ran
  EXPECT_TRUE(process_runs(stat->identity, *command));

  // Another start time is another process that took the pid over: left alone.
  ProcessIdentity successor{child, stat->identity.start_time + 1};
  EXPECT_FALSE(process_alive(successor));
  EXPECT_FALSE(kill_group_of(successor, *command));
  EXPECT_TRUE(process_alive(stat->identity));
  // So is the very process when it runs another command than the one named.
  auto other = *command;
  other.push_back("--another");
  EXPECT_FALSE(process_runs(stat->identity, other));
  EXPECT_FALSE(kill_group_of(stat->identity, other));
  EXPECT_TRUE(process_alive(stat->identity));

  EXPECT_TRUE(kill_group_of(stat->identity, *command));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(process_alive(stat->identity));
  EXPECT_FALSE(kill_group_of(stat->identity, *command));
}

TEST(ProcessIdentity, KillsNoProcessThatLeadsNoGroup) {
  pid_t child = ::fork();
  if (child == 0) {
    for (;;) ::pause();
  }
  ASSERT_GT(child, 0);
  auto stat = read_process_stat(child);
  ASSERT_TRUE(stat.has_value());
  EXPECT_NE(stat->group, child);
  EXPECT_FALSE(kill_group_of(stat->identity, *read_command_line(child)));
  EXPECT_TRUE(process_alive(stat->identity));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(ProcessIdentity, SelfIsAlive) {
  auto self = self_identity();
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_NE(self.start_time, 0u);
  EXPECT_TRUE(process_alive(self));
}

}  // namespace
}  // namespace vorna::platform
