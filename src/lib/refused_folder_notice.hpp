#pragma once

// What the window tells a user whose data folder was refused at start (another user's), in
// the language of the user's locale (Russian or English).

#include <filesystem>
#include <string>

#include "model/state_file.hpp"

namespace vorna::shell {

// "ru" when LC_ALL, else LC_MESSAGES, else LANG names a Russian locale; "en" otherwise.
std::string notice_language(const model::EnvironmentLookup& environment);

std::string refused_folder_notice(const std::string& language, const std::filesystem::path& folder);

}  // namespace vorna::shell
