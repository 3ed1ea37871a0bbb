#include "platform/kioslaverc.hpp"

#include "platform/plain_run.hpp"

namespace vorna::platform::kioslaverc {

std::vector<std::string> read_arguments(std::string_view key) {
  return {"--file", std::string(file), "--group", std::string(group), "--key", std::string(key), "--default",
          std::string(not_set)};
}

std::expected<Values, std::string> read(const Reader& reader, std::span<const std::string_view> keys) {
  const std::string name = reader.program.filename().string();
  Values values;
  for (auto key : keys) {
    auto result = plain_run(
        {.program = reader.program, .args = read_arguments(key), .environment = reader.environment, .limit = reader.limit});
    if (!result) return std::unexpected(result.error());
    if (result->signaled) return std::unexpected(name + " ended by signal " + std::to_string(result->exit_code));
    if (result->exit_code != 0) return std::unexpected(name + " exited with status " + std::to_string(result->exit_code));
    std::string out = std::move(result->out);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out == not_set)
      values[std::string(key)] = std::nullopt;
    else
      values[std::string(key)] = std::move(out);
  }
  return values;
}

}  // namespace vorna::platform::kioslaverc
