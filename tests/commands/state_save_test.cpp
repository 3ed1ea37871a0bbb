// Saving a large state through the commands: the write happens after the state lock is free,
// so a status poll is answered while the disk is busy; the saving command still answers only
// after its write, and the shut-down waits for a write under way. The write is held up by a
// gate the test opens, so every order below is made by events, not by times.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "commands/session_end.hpp"
#include "model/state_file.hpp"
#include "sample_state.hpp"

namespace vorna::commands::testing {
namespace {

using vorna::testing::read_bytes;

class StateSave : public CommandFixture {
 protected:
  // Large enough that a save under the lock was a stall anyone would notice.
  static constexpr std::size_t server_count = 10'000;

  void SetUp() override {
    model::AppState state = model::testing::sample_state(server_count);
    // Nothing left for the shut-down to close: what it waits for is a command's write.
    state.active_server_id.reset();
    for (auto& record : state.sessions) record.disconnected_at = record.connected_at + 1;
    reset_context(std::move(state), [this](model::StateFile& file, std::string_view text) {
      {
        std::lock_guard lock(mutex_);
        if (++writes_ == 1) began_.set_value();
      }
      opened_.wait();
      auto written = file.save_text(text);
      std::lock_guard lock(mutex_);
      events_.push_back("written");
      return written;
    });
  }

  void TearDown() override { open_gate(); }  // a failed test must not leave the saver stuck

  void open_gate() {
    std::call_once(opened_once_, [this] { gate_.set_value(); });
  }
  void wait_until_writing() { began_future_.wait(); }
  void note(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  int writes_ = 0;
  std::vector<std::string> events_;
  std::promise<void> began_;
  std::future<void> began_future_ = began_.get_future();
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
  std::once_flag opened_once_;
};

bool ready(const std::future<TextAnswer>& answer) {
  return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST_F(StateSave, StatusIsAnsweredWhileTheStateIsBeingWritten) {
  auto removing = send("remove_server", nlohmann::json{{"serverId", "no such server"}});
  wait_until_writing();

  auto status = send("get_status");
  // Bounded only so that a stall fails instead of hanging: the answer needs no write.
  const bool answered = status.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "get_status waited for the save";
  EXPECT_FALSE(ready(removing)) << "the saving command answered before its write";
  if (!answered) open_gate();  // the lock is held until the write ends: let the rest go on
  // The state is free for other commands too; a change made now is written after the first.
  auto onboarding = send("complete_onboarding");
  while (!state().onboarding_completed) std::this_thread::yield();
  if (answered) {
    EXPECT_FALSE(ready(onboarding)) << "complete_onboarding answered before its write";
  }
  open_gate();

  if (answered) {
    EXPECT_EQ(nlohmann::json::parse(*status.get())["connected"], false);
  }
  EXPECT_TRUE(removing.get().has_value());
  EXPECT_TRUE(onboarding.get().has_value());
  // The file holds the last change, in the bytes the writer gives for that state.
  const model::AppState in_memory = state();
  EXPECT_TRUE(in_memory.onboarding_completed);
  EXPECT_EQ(read_bytes(state_path()), model::state_text(in_memory));
}

TEST_F(StateSave, TheShutDownWaitsForAWriteUnderWay) {
  auto removing = send("remove_server", nlohmann::json{{"serverId", "no such server"}});
  wait_until_writing();

  auto context = context_;
  auto shut_down = std::async(std::launch::async, [this, context] {
    runtime_.block_on(finish_shut_down(context));
    note("shut down");
  });
  // Held up by the write: the shut-down cannot be over while the gate is shut.
  EXPECT_EQ(shut_down.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  open_gate();
  shut_down.get();
  EXPECT_TRUE(removing.get().has_value());
  EXPECT_EQ(events(), (std::vector<std::string>{"written", "shut down"}));
  EXPECT_EQ(read_bytes(state_path()), model::state_text(state()));
}

}  // namespace
}  // namespace vorna::commands::testing
