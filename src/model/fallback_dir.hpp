#pragma once

// Where a run whose data folder was refused (another user's) keeps what it must write to run
// at all: the cores' configuration and run files, the saved proxy settings, the window's
// storage. Nothing there outlives the session; nothing is read from the refused folder.

#include <expected>
#include <filesystem>
#include <string>

#include "model/state_file.hpp"

namespace vorna::model {

// $XDG_RUNTIME_DIR/vorna when that variable names an absolute folder of ours, else a new
// folder of a unique name under the temporary folder. Created 0700; an existing one must be
// ours and gets 0700. The error says what failed.
std::expected<std::filesystem::path, std::string> fallback_dir(const EnvironmentLookup& environment);

}  // namespace vorna::model
