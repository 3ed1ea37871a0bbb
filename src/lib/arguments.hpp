#pragma once

// The program's own reading of its command line, before anything else sees it.

#include <span>
#include <string>
#include <vector>

namespace vorna::shell {

inline constexpr std::string_view automation_flag = "--automation";

struct CommandLine {
  std::vector<std::string> args;  // program path first, the automation flag taken out
  bool automation = false;        // started by a WebDriver client: hand it the window
};

// Takes every "--automation" out, so that what reads the arguments later (the deep-link
// recording counts them) sees the list a user would have given.
CommandLine read_command_line(std::span<char*> argv);

}  // namespace vorna::shell
