#include "core/run_record.hpp"

#include <csignal>
#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_folder.hpp"

namespace vorna::core {
namespace {

namespace fs = std::filesystem;
using platform::ProcessIdentity;

const std::string boot = "3d1c62a4-6f0e-4b8a-9d55-0e2f9c3b7a11";
const CoreRunRecord sample{boot, {4100, 900001}, {4107, 900050}, 10808, 10809};

TEST(RunRecord, TextRoundTrips) {
  EXPECT_EQ(run_record_text(sample),
            "vorna-core-run 1\nboot " + boot + "\nprogram 4100 900001\ncore 4107 900050\nports 10808 10809\n");
  EXPECT_EQ(parse_run_record(run_record_text(sample)), sample);
}

TEST(RunRecord, RefusesAnythingButAWholeRecord) {
  const std::string whole = run_record_text(sample);
  const std::vector<std::string> texts{std::string(), whole.substr(0, whole.size() - 1), whole + "more\n",
                                       "vorna-core-run 1\nprogram 4100 900001\ncore 4107 900050\nports 10808 10809\n",
                                       "vorna-core-run 1\nboot BAD/ID\nprogram 4100 900001\ncore 4107 900050\nports 1 2\n",
                                 "vorna-core-run 2\nboot " + boot + "\nprogram 4100 900001\ncore 4107 900050\nports 10808 10809\n",
                                 "vorna-core-run 1\nboot " + boot + "\nprogram 0 900001\ncore 4107 900050\nports 10808 10809\n",
                                 "vorna-core-run 1\nboot " + boot + "\nprogram 4100 900001\ncore 4107 900050\nports 70000 10809\n",
                                 "vorna-core-run 1\nboot " + boot + "\nprogram 4100 900001\ncore 4107\nports 10808 10809\n",
                                 "vorna-core-run 1\nboot " + boot + "\nprogram -4100 900001\ncore 4107 900050\nports 10808 10809\n",
                                 "vorna-core-run 1\nboot " + boot + "\ncore 4107 900050\nprogram 4100 900001\nports 10808 10809\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_run_record(text).has_value());
  }
}

// A child in a process group of its own, standing in for a core.
struct StandIn {
  pid_t pid = 0;
  StandIn() {
    pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      ::setpgid(0, 0);
      for (;;) ::pause();
    }
    ::setpgid(pid, pid);
  }
  ~StandIn() {
    if (pid <= 0) return;  // reaped by the test
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ProcessIdentity identity() const { return platform::read_process_stat(pid)->identity; }
};

// The identity of a program that has ended: a child that exited and was reaped.
ProcessIdentity ended_program() {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    for (;;) ::pause();
  }
  auto identity = platform::read_process_stat(pid)->identity;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return identity;
}

TEST(RunRecord, OnlyTheOrphanedCoreIsEndedAndStaleRecordsGo) {
  vorna::testing::TempFolder dir("run-record");
  StandIn orphan, owned, other;
  auto dead = ended_program();
  auto self = platform::self_identity();
  // The orphan's program is gone; the owned core's program is this one; the third record
  // names the other stand-in's pid with another start time: a process that took a pid over.
  // A fourth names the other stand-in exactly, but from another boot.
  const auto now = platform::boot_id();
  const CoreRunRecord orphaned{now, dead, orphan.identity(), 20001, 20002};
  const CoreRunRecord running{now, self, owned.identity(), 20003, 20004};
  const CoreRunRecord reused{now, {dead.pid + 1000000, 1}, {other.pid, other.identity().start_time + 1}, 20005, 20006};
  const CoreRunRecord earlier_boot{boot, {dead.pid + 1000001, 1}, other.identity(), 20007, 20008};
  for (const auto& record : {orphaned, running, reused, earlier_boot}) write_run_record(dir.path(), record);
  std::ofstream(dir.path() / "core-1.run") << "not a record";
  EXPECT_EQ(read_run_records(dir.path()).size(), 4u);

  EXPECT_EQ(core_fate(orphaned), CoreFate::orphaned);
  EXPECT_EQ(core_fate(running), CoreFate::running);
  EXPECT_EQ(core_fate(reused), CoreFate::gone);
  EXPECT_EQ(core_fate(earlier_boot), CoreFate::gone);
  EXPECT_TRUE(live_core_holds_port(dir.path(), 20004));
  EXPECT_TRUE(live_core_holds_port(dir.path(), 20003));
  EXPECT_FALSE(live_core_holds_port(dir.path(), 20002));  // its program is gone
  EXPECT_FALSE(live_core_holds_port(dir.path(), 20006));

  auto ended = end_orphaned_cores(dir.path());
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], orphaned.core);
  EXPECT_TRUE(platform::process_alive(owned.identity()));
  EXPECT_TRUE(platform::process_alive(other.identity()));
  // The kill is sent before end_orphaned_cores returns: the reap waits for nothing but it.
  int status = 0;
  ASSERT_EQ(::waitpid(orphan.pid, &status, 0), orphan.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  orphan.pid = 0;
  EXPECT_EQ(read_run_records(dir.path()), std::vector<CoreRunRecord>{running});
}

TEST(RunRecord, ALinkAtARecordsNameIsNeitherWrittenThroughNorRead) {
  vorna::testing::TempFolder dir("run-record");
  fs::create_directory(dir / "elsewhere");
  const auto self = platform::self_identity();
  const CoreRunRecord record{platform::boot_id(), self, self, 20011, 20012};
  // A link where this run's record goes, to a file of the user's.
  std::ofstream(dir / "elsewhere" / "notes") << "the user's own";
  fs::create_symlink(dir / "elsewhere" / "notes", run_record_path(dir.path(), self.pid));
  write_run_record(dir.path(), record);
  EXPECT_FALSE(fs::is_symlink(run_record_path(dir.path(), self.pid)));
  EXPECT_EQ(fs::status(run_record_path(dir.path(), self.pid)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream notes(dir / "elsewhere" / "notes");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "the user's own");
  // A link to a well-formed record kept elsewhere names no record of this folder.
  std::ofstream(dir / "elsewhere" / "record") << run_record_text({platform::boot_id(), self, self, 20013, 20014});
  fs::create_symlink(dir / "elsewhere" / "record", dir / "core-1.run");
  EXPECT_EQ(read_run_records(dir.path()), std::vector<CoreRunRecord>{record});
}

TEST(RunRecord, RecordNamesAreKnownByTheirForm) {
  const std::pair<std::string_view, bool> cases[] = {
      {"core-1.run", true}, {"core-4194304.run", true}, {"core-.run", false},   {"core-12a.run", false},
      {"core-1.run.tmp-abcdefghij12", false}, {"core-1.runs", false}, {"kore-1.run", false},
  };
  for (const auto& [name, form] : cases) EXPECT_EQ(is_run_record_name(name), form) << name;
}

}  // namespace
}  // namespace vorna::core
