#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/app_state.hpp"

namespace vorna::model {

// Where the data folder rule reads environment variables from: the process environment in
// the program, a table in tests. Gives nothing for an unset variable.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

EnvironmentLookup process_environment();

// The data folder: $XDG_CONFIG_HOME/vorna when that variable is set to an absolute path, else
// $HOME/.config/vorna when HOME is absolute, else ./vorna. Computing it touches nothing.
std::filesystem::path data_dir(const EnvironmentLookup& environment);
std::filesystem::path data_dir();

// The largest state file read or written: the next start must be able to load whatever a
// save wrote, and a larger file is no state of ours (a sparse or runaway file).
inline constexpr std::size_t max_state_file_bytes = std::size_t{512} * 1024 * 1024;

// Creates `dir` and every missing folder above it, each new one with mode 0700. An existing
// folder is left as it is.
std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir);

inline constexpr std::string_view state_file_name = "state.json";

// data_dir / state_file_name.
std::filesystem::path state_file_path(const std::filesystem::path& dir);
std::filesystem::path state_file_path();

// The text of state.json, also the text of export_config.
std::string state_text(const AppState& state);

// What loading found at the path of the state file.
enum class LoadOutcome : std::uint8_t {
  loaded,       // a regular file holding a valid state
  absent,       // nothing at the path
  directory,    // a folder of that name: left alone, saves fail
  link,         // a symbolic link: never followed, set aside like a file that did not load
  not_regular,  // a FIFO, socket or device: never opened for reading
  unreadable,   // could not be examined, opened or read
  not_utf8,     // bytes that are not UTF-8
  invalid,      // text the state reader refused
  too_large,    // more than max_state_file_bytes
  refused,      // the data folder or the file belongs to another user: nothing is read or saved
};

struct LoadedState {
  AppState state;
  LoadOutcome outcome = LoadOutcome::absent;
};

// Makes sure that only we can change what the data folder holds: an existing folder of ours
// gets mode 0700; a folder, or a state file, that belongs to another user is refused (that
// user could swap the state we load). A folder that does not exist yet passes (the first save
// creates it 0700). The error says what was refused.
std::expected<void, std::string> secure_data_dir(const std::filesystem::path& dir,
                                                 const std::filesystem::path& file);

// Reads the state file; anything but a loaded file gives the fresh state. Never changes the
// file and never blocks on something that is not a regular file.
LoadedState read_state_file(const std::filesystem::path& file);

// Replaces the file with `text` atomically (write_private_file: a uniquely named 0600
// temporary file, fsync, rename, fsync of the folder). On failure the old file is untouched
// and the temporary file is gone. The parent folders are created first (0700). Nothing is
// written through a link at the name: the link is replaced, the file it leads to untouched.
// A text over max_state_file_bytes is refused. The error names the step that failed.
std::expected<void, std::string> write_state_file(const std::filesystem::path& file,
                                                  std::string_view text);

// Renames the file to `<file>.bad-<unix seconds>` (with "-2", "-3", ... when that name is
// taken), never over an existing file. Gives the new path, or nothing when the file is gone.
std::expected<std::optional<std::filesystem::path>, std::string> set_aside_state_file(
    const std::filesystem::path& file);

// The state file of one run: its path and what loading it found. A file that existed but did
// not load is set aside just before the first save, so no save destroys data this version
// could not read. Start-up calls load_state once before any save. Not synchronised: one
// thread saves at a time (the program's saves all go through one StateSaver).
class StateFile {
 public:
  explicit StateFile(std::filesystem::path file = state_file_path());

  const std::filesystem::path& path() const { return file_; }

  // The persisted state, or the fresh state for a missing, unreadable or invalid file;
  // silent, and never an error. First secures the data folder (secure_data_dir); a refused
  // folder is logged at error level, gives the fresh state, and no save writes there.
  // The same as secure_folder() followed by read_state().
  AppState load_state();

  // load_state in two steps, for a start-up that needs the folder's verdict at once and the
  // state only later (the read may take a while, and may run on another thread than this
  // step). secure_folder: false for a refused folder, after which last_load() is `refused`.
  bool secure_folder();
  // The rest of load_state: the fresh state at once after a refusal, else the file's state.
  AppState read_state();

  // Writes the whole state; a failure is logged at error level and otherwise ignored (the
  // state in memory keeps the change for the next save).
  void save_state(const AppState& state);

  // The same for a text already made by state_text (StateSaver writes these), giving the
  // failure back as well.
  std::expected<void, std::string> save_text(std::string_view text);

  // What the last load_state found; `absent` before the first load.
  LoadOutcome last_load() const { return last_load_; }

 private:
  std::filesystem::path file_;
  LoadOutcome last_load_ = LoadOutcome::absent;
  bool set_aside_pending_ = false;
  std::optional<std::string> refusal_;  // why the data folder was refused
};

}  // namespace vorna::model
