#pragma once

// A real shared context for command tests: a runtime, a core manager and a state file in a
// temporary folder, and calls made the way the shell makes them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/context.hpp"
#include "commands/dispatch.hpp"
#include "commands/invocation.hpp"
#include "core/manager.hpp"
#include "model/state_file.hpp"
#include "runtime/runtime.hpp"
#include "temp_folder.hpp"

namespace vorna::commands::testing {

using vorna::testing::TempFolder;

class CommandFixture : public ::testing::Test {
 protected:
  explicit CommandFixture(runtime::Runtime::Options options = {}) : runtime_(options) {}

  void SetUp() override { reset_context(model::fresh_state()); }

  // A new context holding `state`, saved to this test's state.json (through `write`, when
  // given, in place of the file's own save).
  void reset_context(model::AppState state, model::StateSaver::Write write = {}) {
    auto manager = core::CoreManager::create(runtime_.context(), core::CoreManagerOptions{.data_dir = folder_.path()});
    context_ = make_app_context(std::move(manager), std::move(state), model::StateFile(state_path()), nullptr,
                                std::move(write));
  }

  std::filesystem::path state_path() const { return folder_ / "state.json"; }

  // Sends a call; the future gets its answer (compact JSON text or the message).
  std::future<TextAnswer> send(std::string name, Payload payload = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<TextAnswer>>();
    auto future = promise->get_future();
    Invocation call{std::move(name), std::move(payload),
                    Responder::with_text_sink([promise](TextAnswer answer) { promise->set_value(std::move(answer)); })};
    std::string shown = call.name;
    if (!handle_invoke(runtime_.context(), context_, std::move(call))) ADD_FAILURE() << "unknown command " << shown;
    return future;
  }

  TextAnswer call(std::string name, Payload payload = nlohmann::json::object()) {
    return send(std::move(name), std::move(payload)).get();
  }

  // The answer parsed, failing the test on a rejection.
  nlohmann::json value(std::string name, Payload payload = nlohmann::json::object()) {
    TextAnswer answer = call(name, std::move(payload));
    if (!answer) {
      ADD_FAILURE() << name << " was rejected: " << answer.error();
      return nullptr;
    }
    return nlohmann::json::parse(*answer);
  }

  // The rejection text, failing the test on a success.
  std::string rejection(std::string name, Payload payload = nlohmann::json::object()) {
    TextAnswer answer = call(name, std::move(payload));
    if (answer) {
      ADD_FAILURE() << name << " answered " << *answer << " instead of a rejection";
      return {};
    }
    return answer.error();
  }

  // A copy of the state in memory, taken under the lock.
  model::AppState state() {
    auto shared = context_->shared_state;
    return runtime_.block_on([shared]() -> runtime::Task<model::AppState> {
      auto locked = co_await shared->lock();
      co_return locked->state;
    });
  }

  // Holds the state lock from the test's thread until the returned value is released.
  runtime::Guarded<SharedState>::Locked hold_state_lock() {
    using Locked = runtime::Guarded<SharedState>::Locked;
    auto shared = context_->shared_state;
    // In an optional: a task's result must be default-constructible.
    auto locked = runtime_.block_on([shared]() -> runtime::Task<std::optional<Locked>> {
      co_return std::optional<Locked>(co_await shared->lock());
    });
    return std::move(*locked);
  }

  // Saves the state in memory the way a command does, and waits for the write.
  void save_state_now() {
    wait_for_write([](SharedState& shared) { return shared.save(); });
  }

  // Waits until every save handed over so far is written (saves of tasks that answer no call,
  // such as the end of a lost connection).
  void wait_for_writes() {
    wait_for_write([](SharedState& shared) { return shared.last_save(); });
  }

  // Takes a save from the locked state, releases the lock and waits for the save's write.
  template <class Pick>
  void wait_for_write(Pick pick) {
    auto shared = context_->shared_state;
    runtime_.block_on([shared, pick]() -> runtime::Task<void> {
      auto locked = co_await shared->lock();
      PendingSave save = pick(*locked);
      locked.release();
      co_await save.written();
    });
  }

  // Polls until `count` tasks wait for the state lock.
  void wait_for_state_waiters(std::size_t count) {
    while (context_->shared_state->waiter_count() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  TempFolder folder_{"commands"};
  runtime::Runtime runtime_;
  std::shared_ptr<AppContext> context_;
};

}  // namespace vorna::commands::testing
