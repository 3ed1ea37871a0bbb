#include "lib/bridge_message.hpp"

#include "json/document.hpp"

namespace vorna::shell {

std::string read_message_token(std::string_view text) {
  auto document = json::parse_document(text);
  if (!document || !document->is_object()) return {};
  auto token = document->find("token");
  if (token == document->end() || !token->is_string()) return {};
  return token->get<std::string>();
}

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
  auto document = json::parse_document(text);
  if (!document) return std::unexpected("malformed bridge message: " + document.error());
  if (!document->is_object()) return std::unexpected(std::string("malformed bridge message: not an object"));
  BridgeMessage message;
  auto& object = *document;
  if (auto call = object.find("call"); call == object.end() || !call->is_number_unsigned())
    return std::unexpected(std::string("malformed bridge message: `call` must be a non-negative integer"));
  else
    message.call = call->get<std::uint64_t>();
  if (auto cmd = object.find("cmd"); cmd == object.end() || !cmd->is_string())
    return std::unexpected(std::string("malformed bridge message: `cmd` must be a string"));
  else
    message.cmd = cmd->get<std::string>();
  if (auto args = object.find("args"); args != object.end()) {
    if (!args->is_object()) return std::unexpected(std::string("malformed bridge message: `args` must be an object"));
    message.args = std::move(*args);  // a large argument is not copied
  }
  if (auto token = object.find("token"); token != object.end() && token->is_string())
    message.token = token->get<std::string>();
  if (auto take = object.find("take"); take != object.end() && take->is_boolean()) message.take = take->get<bool>();
  return message;
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string reply_envelope(commands::TextAnswer answer) {
  constexpr std::string_view resolved = R"({"ok":true,"value":)";
  constexpr std::string_view rejected = R"({"ok":false,"error":)";
  std::string envelope;
  if (answer) {
    envelope.reserve(resolved.size() + answer->size() + 1);
    envelope.append(resolved).append(*answer);
  } else {
    // Messages may carry outside text: invalid UTF-8 is replaced, control characters escaped.
    envelope.append(rejected).append(
        nlohmann::json(std::move(answer.error())).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  envelope.push_back('}');
  return envelope;
}

std::string take_envelope(std::string_view token) {
  return R"({"ok":true,"take":)" + script_string_literal(token) + "}";
}

std::string script_string_literal(std::string_view text) {
  return json_text(nlohmann::json(std::string(text)));
}

std::string event_dispatch_script(std::string_view event, std::uint32_t listener, const nlohmann::json& payload) {
  const nlohmann::json message = nlohmann::json::object({{"event", event}, {"id", listener}, {"payload", payload}});
  return "window.__VORNA_BRIDGE__.events.dispatch(JSON.parse(" + script_string_literal(json_text(message)) + "));";
}

}  // namespace vorna::shell
