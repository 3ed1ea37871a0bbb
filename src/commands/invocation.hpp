#pragma once

// One call from the web interface: the command's name, its arguments and the one-shot channel
// its answer goes back by. The shell builds an Invocation for every call that is not addressed
// to a plugin and hands it to handle_invoke (dispatch.hpp).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorna::commands {

using Bytes = std::vector<std::uint8_t>;
// A JSON object keyed by camelCase argument names, or a raw byte payload (which no command
// accepts).
using Payload = std::variant<nlohmann::json, Bytes>;
// A command's result as a JSON value, or the message text the interface shows.
using Answer = std::expected<nlohmann::json, std::string>;
// The same with the result as compact JSON text. The commands write their results this way,
// straight from the records, so objects keep the field order of the records (a JSON value
// would sort the keys) and no value tree is built for a long list.
using TextAnswer = std::expected<std::string, std::string>;

inline constexpr std::string_view unanswered_message = "Internal error: the command ended without an answer";

// Answers a call exactly once, from any thread. The sink decides where the answer goes (the
// shell posts it to the window thread; tests take it on their own thread). Move-only; a
// Responder destroyed unanswered rejects with unanswered_message, so no call hangs.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  using TextSink = std::function<void(TextAnswer)>;

  Responder();  // answers nowhere; for moved-from and placeholder values
  explicit Responder(Sink sink);
  // A responder whose sink takes the result as compact JSON text (what the bridge sends on).
  static Responder with_text_sink(TextSink sink);
  Responder(Responder&& other) noexcept;  // defined where Channel is complete
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // The first answer wins; later ones are ignored. Returns whether this call answered.
  bool answer(Answer answer);
  bool resolve(nlohmann::json value) { return answer(Answer(std::move(value))); }
  bool reject(std::string message) { return answer(std::unexpected(std::move(message))); }
  // Resolves with a value given as compact JSON text (valid JSON, as the record writers make).
  bool resolve_text(std::string json_text);
  bool answered() const;

 private:
  struct Channel;
  std::unique_ptr<Channel> channel_;
};

struct Invocation {
  std::string name;
  Payload payload = nlohmann::json::object();
  Responder responder;
};

}  // namespace vorna::commands
