// The one-shot answer channel: exactly one answer from any thread, in either sink form.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/invocation.hpp"

namespace vorna::commands {
namespace {

using nlohmann::json;

TEST(Responder, TheFirstOfManyRacingAnswersIsTheOnlyOne) {
  std::mutex mutex;
  std::vector<Answer> received;
  Responder responder([&](Answer answer) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(answer));
  });
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (responder.resolve(json(i))) ++winners;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(winners.load(), 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(responder.answered());
  EXPECT_FALSE(responder.reject("late"));
}

TEST(Responder, DestroyedOrOverwrittenUnansweredItRejects) {
  std::vector<Answer> received;
  {
    Responder responder([&](Answer answer) { received.push_back(std::move(answer)); });
    Responder moved = std::move(responder);
    moved = Responder([&](Answer answer) { received.push_back(std::move(answer)); });
  }
  ASSERT_EQ(received.size(), 2u);
  for (const Answer& answer : received) EXPECT_EQ(answer, Answer(std::unexpected(std::string(unanswered_message))));
}

TEST(Responder, ConvertsBetweenTextAndValueAnswers) {
  std::vector<TextAnswer> texts;
  auto text_responder = Responder::with_text_sink([&](TextAnswer answer) { texts.push_back(std::move(answer)); });
  text_responder.resolve(json{{"b", 1}, {"a", "\xff"}});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], TextAnswer("{\"a\":\"\xef\xbf\xbd\",\"b\":1}")) << "ill-formed UTF-8 must not stop the answer";

  std::vector<Answer> values;
  Responder value_responder([&](Answer answer) { values.push_back(std::move(answer)); });
  value_responder.resolve_text(R"({"id":"x","port":1})");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], Answer(json{{"id", "x"}, {"port", 1}}));

  auto rejected = Responder::with_text_sink([&](TextAnswer answer) { texts.push_back(std::move(answer)); });
  rejected.reject("Server not found");
  EXPECT_EQ(texts.back(), TextAnswer(std::unexpected(std::string("Server not found"))));
}

}  // namespace
}  // namespace vorna::commands
