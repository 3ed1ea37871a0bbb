#include "lib/arguments.hpp"

namespace vorna::shell {

CommandLine read_command_line(std::span<char*> argv) {
  CommandLine line;
  for (const char* arg : argv) {
    if (arg == nullptr) continue;
    if (arg == automation_flag && !line.args.empty())
      line.automation = true;
    else
      line.args.emplace_back(arg);
  }
  return line;
}

}  // namespace vorna::shell
