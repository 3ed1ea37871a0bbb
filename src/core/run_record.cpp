#include "core/run_record.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <expected>
#include <system_error>

#include "log/log.hpp"
#include "model/percent.hpp"
#include "model/private_file.hpp"
#include "model/unique_fd.hpp"

namespace vorna::core {

namespace fs = std::filesystem;

namespace {

auto logger() { return log::target("vorna::core::manager"); }

constexpr std::string_view header = "vorna-core-run 2";
constexpr std::string_view prefix = "core-";
constexpr std::string_view suffix = ".run";
// Two paths of PATH_MAX, percent-encoded, and a few words.
constexpr std::size_t max_record_bytes = 32 * 1024;
constexpr std::size_t max_command_words = 64;

std::string line(std::string_view key, std::uint64_t first, std::uint64_t second) {
  return std::string(key) + ' ' + std::to_string(first) + ' ' + std::to_string(second) + '\n';
}

// The next line without its line feed; nothing when no line feed ends it.
std::optional<std::string_view> next_row(std::string_view& text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view row = text.substr(0, end);
  text.remove_prefix(end + 1);
  return row;
}

// "key first second" and nothing else.
bool read_line(std::string_view& text, std::string_view key, std::uint64_t& first, std::uint64_t& second) {
  auto row = next_row(text);
  if (!row || !row->starts_with(key) || row->size() <= key.size() || (*row)[key.size()] != ' ') return false;
  row->remove_prefix(key.size() + 1);
  const char* at = row->data();
  const char* stop = row->data() + row->size();
  auto parsed = std::from_chars(at, stop, first);
  if (parsed.ec != std::errc{} || parsed.ptr == stop || *parsed.ptr != ' ') return false;
  parsed = std::from_chars(parsed.ptr + 1, stop, second);
  return parsed.ec == std::errc{} && parsed.ptr == stop;
}

// "command w1 w2 ...": each word in the one form percent_encode gives it.
std::optional<std::vector<std::string>> read_command(std::string_view& text) {
  constexpr std::string_view key = "command ";
  auto row = next_row(text);
  if (!row || !row->starts_with(key)) return std::nullopt;
  row->remove_prefix(key.size());
  std::vector<std::string> words;
  while (!row->empty()) {
    const auto end = row->find(' ');
    const std::string_view word = row->substr(0, end);
    std::string decoded = model::percent_decode_bytes(word);
    if (word.empty() || model::percent_encode(decoded) != word || words.size() == max_command_words) return std::nullopt;
    words.push_back(std::move(decoded));
    if (end == std::string_view::npos) break;
    row->remove_prefix(end + 1);
    if (row->empty()) return std::nullopt;  // a trailing blank
  }
  if (words.size() < 2) return std::nullopt;  // an executable and its configuration at least
  return words;
}

bool valid_pid(std::uint64_t pid) { return pid > 0 && pid <= 0x3fffffff; }

// A boot id: the kernel's UUID text.
bool valid_boot(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

// The folder, opened, when only this user may change what is in it; else why not (nothing to
// say when there is no folder).
std::expected<model::UniqueFd, std::string> open_own_folder(const fs::path& dir) {
  model::UniqueFd fd(model::open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno == ENOENT ? std::string() : std::string(std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (info.st_uid != ::geteuid()) return std::unexpected(std::string("it belongs to another user"));
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::unexpected(std::string("others may write in it"));
  return fd;
}

// The text of a record file of ours, or why it is not one.
std::expected<std::string, std::string> read_record_file(int folder, const std::string& name) {
  model::UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(std::string(std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (info.st_uid != ::geteuid()) return std::unexpected(std::string("it belongs to another user"));
  if ((info.st_mode & 07777) != 0600) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::unexpected("its mode is " + std::string(mode) + ", not 0600");
  }
  if (static_cast<std::size_t>(info.st_size) > max_record_bytes) return std::unexpected(std::string("too large"));
  std::string text(max_record_bytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const auto n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_record_bytes) return std::unexpected(std::string("too large"));
  text.resize(got);
  return text;
}

bool own_program(const CoreRunRecord& record) { return record.program == platform::self_identity(); }

}  // namespace

std::string run_record_text(const CoreRunRecord& record) {
  std::string command = "command";
  for (const auto& word : record.command) command += ' ' + model::percent_encode(word);
  return std::string(header) + "\nboot " + record.boot + '\n' +
         line("program", static_cast<std::uint64_t>(record.program.pid), record.program.start_time) +
         line("core", static_cast<std::uint64_t>(record.core.pid), record.core.start_time) +
         line("ports", record.socks_port, record.http_port) + command + '\n';
}

std::optional<CoreRunRecord> parse_run_record(std::string_view text) {
  if (text.size() > max_record_bytes) return std::nullopt;
  auto first = next_row(text);
  if (!first || *first != header) return std::nullopt;
  auto boot = next_row(text);
  if (!boot || !boot->starts_with("boot ")) return std::nullopt;
  boot->remove_prefix(5);
  if (!valid_boot(*boot)) return std::nullopt;
  std::uint64_t program = 0, program_start = 0, core = 0, core_start = 0, socks = 0, http = 0;
  if (!read_line(text, "program", program, program_start) || !read_line(text, "core", core, core_start) ||
      !read_line(text, "ports", socks, http)) {
    return std::nullopt;
  }
  auto command = read_command(text);
  if (!command || !text.empty()) return std::nullopt;
  if (!valid_pid(program) || !valid_pid(core) || socks > 65535 || http > 65535) return std::nullopt;
  return CoreRunRecord{std::string(*boot),
                       {static_cast<pid_t>(program), program_start},
                       {static_cast<pid_t>(core), core_start},
                       static_cast<std::uint16_t>(socks),
                       static_cast<std::uint16_t>(http),
                       std::move(*command)};
}

fs::path run_record_path(const fs::path& dir, const CoreRunRecord& record) {
  return dir / (std::string(prefix) + std::to_string(record.program.pid) + '-' + std::to_string(record.core.pid) +
                std::string(suffix));
}

bool is_run_record_name(std::string_view name) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto dash = name.find('-');
  auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

void write_run_record(const fs::path& dir, const CoreRunRecord& record) {
  if (auto written = model::write_private_file(run_record_path(dir, record), run_record_text(record)); !written) {
    logger()->warn("Cannot record the running core: {}", written.error().message);
  }
}

void remove_run_record(const fs::path& dir, const CoreRunRecord& record) {
  std::error_code ignored;
  fs::remove(run_record_path(dir, record), ignored);
}

std::vector<CoreRunRecord> read_run_records(const fs::path& dir) {
  std::vector<CoreRunRecord> records;
  auto folder = open_own_folder(dir);
  if (!folder) {
    if (!folder.error().empty()) logger()->warn("Not reading the run files in {}: {}", dir.string(), folder.error());
    return records;
  }
  const std::string config = (dir / running_config_name).string();
  // Listed through its own descriptor, so the files read are those of the folder checked.
  DIR* listing = ::fdopendir(::fcntl(folder->get(), F_DUPFD_CLOEXEC, 0));
  if (listing == nullptr) return records;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    auto text = read_record_file(folder->get(), name);
    std::optional<CoreRunRecord> record;
    if (text) record = parse_run_record(*text);
    if (record && (record->command.back() != config || run_record_path(dir, *record).filename() != name)) {
      text = std::unexpected(std::string("it names no core of this folder"));
      record.reset();
    } else if (text && !record) {
      text = std::unexpected(std::string("not a run record"));
    }
    if (!record) {
      logger()->warn("Ignoring the run file {}: {}", (dir / name).string(), text.error());
      continue;
    }
    records.push_back(std::move(*record));
  }
  ::closedir(listing);
  return records;
}

CoreFate core_fate(const CoreRunRecord& record) {
  if (record.boot != platform::boot_id() || !platform::process_runs(record.core, record.command)) return CoreFate::gone;
  return platform::process_alive(record.program) ? CoreFate::running : CoreFate::orphaned;
}

std::vector<platform::ProcessIdentity> end_orphaned_cores(const fs::path& dir, bool own_too) {
  std::vector<platform::ProcessIdentity> ended;
  for (const auto& record : read_run_records(dir)) {
    auto fate = core_fate(record);
    if (fate == CoreFate::running && own_too && own_program(record)) fate = CoreFate::orphaned;
    switch (fate) {
      case CoreFate::running:
        break;
      case CoreFate::orphaned:
        logger()->warn("A core of an earlier run (pid {}) still runs; ending it", record.core.pid);
        if (platform::kill_group_of(record.core, record.command)) ended.push_back(record.core);
        break;
      case CoreFate::gone:
        remove_run_record(dir, record);
        break;
    }
  }
  return ended;
}

std::optional<platform::ProcessIdentity> settle_run_record(const fs::path& dir, const CoreRunRecord& record) {
  if (core_fate(record) == CoreFate::gone) {
    remove_run_record(dir, record);
    return std::nullopt;
  }
  logger()->warn("The core (pid {}) outlived its supervisor; ending it", record.core.pid);
  if (platform::kill_group_of(record.core, record.command)) return record.core;
  return std::nullopt;
}

bool live_core_holds_port(const fs::path& dir, std::uint16_t port) {
  for (const auto& record : read_run_records(dir)) {
    if ((record.socks_port == port || record.http_port == port) && core_fate(record) == CoreFate::running) return true;
  }
  return false;
}

}  // namespace vorna::core
