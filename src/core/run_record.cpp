#include "core/run_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "log/log.hpp"
#include "model/private_file.hpp"

namespace vorna::core {

namespace fs = std::filesystem;

namespace {

auto logger() { return log::target("vorna::core::manager"); }

constexpr std::string_view header = "vorna-core-run 1";
constexpr std::string_view prefix = "core-";
constexpr std::string_view suffix = ".run";
constexpr std::size_t max_record_bytes = 512;

std::string line(std::string_view key, std::uint64_t first, std::uint64_t second) {
  return std::string(key) + ' ' + std::to_string(first) + ' ' + std::to_string(second) + '\n';
}

// "key first second" and nothing else.
bool read_line(std::string_view& text, std::string_view key, std::uint64_t& first, std::uint64_t& second) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view row = text.substr(0, end);
  text.remove_prefix(end + 1);
  if (!row.starts_with(key) || row.size() <= key.size() || row[key.size()] != ' ') return false;
  row.remove_prefix(key.size() + 1);
  const char* at = row.data();
  const char* stop = row.data() + row.size();
  auto parsed = std::from_chars(at, stop, first);
  if (parsed.ec != std::errc{} || parsed.ptr == stop || *parsed.ptr != ' ') return false;
  parsed = std::from_chars(parsed.ptr + 1, stop, second);
  return parsed.ec == std::errc{} && parsed.ptr == stop;
}

bool valid_pid(std::uint64_t pid) { return pid > 0 && pid <= 0x3fffffff; }

// A record is read only from a regular file of this user at the name, never through a link.
std::optional<std::string> read_record_file(const fs::path& path) {
  auto read = model::read_private_file(path, max_record_bytes);
  if (!read || read->info.st_uid != ::geteuid()) return std::nullopt;
  return std::move(read->text);
}

}  // namespace

// A boot id: the kernel's UUID text.
bool valid_boot(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

std::string run_record_text(const CoreRunRecord& record) {
  return std::string(header) + "\nboot " + record.boot + '\n' + line("program", static_cast<std::uint64_t>(record.program.pid), record.program.start_time) +
         line("core", static_cast<std::uint64_t>(record.core.pid), record.core.start_time) +
         line("ports", record.socks_port, record.http_port);
}

std::optional<CoreRunRecord> parse_run_record(std::string_view text) {
  if (!text.starts_with(header) || text.size() <= header.size() || text[header.size()] != '\n') return std::nullopt;
  text.remove_prefix(header.size() + 1);
  const auto boot_end = text.find('\n');
  if (!text.starts_with("boot ") || boot_end == std::string_view::npos) return std::nullopt;
  const std::string_view boot = text.substr(5, boot_end - 5);
  if (!valid_boot(boot)) return std::nullopt;
  text.remove_prefix(boot_end + 1);
  std::uint64_t program = 0, program_start = 0, core = 0, core_start = 0, socks = 0, http = 0;
  if (!read_line(text, "program", program, program_start) || !read_line(text, "core", core, core_start) ||
      !read_line(text, "ports", socks, http) || !text.empty()) {
    return std::nullopt;
  }
  if (!valid_pid(program) || !valid_pid(core) || socks > 65535 || http > 65535) return std::nullopt;
  return CoreRunRecord{std::string(boot),
                       {static_cast<pid_t>(program), program_start},
                       {static_cast<pid_t>(core), core_start},
                       static_cast<std::uint16_t>(socks),
                       static_cast<std::uint16_t>(http)};
}

fs::path run_record_path(const fs::path& dir, pid_t program) {
  return dir / (std::string(prefix) + std::to_string(program) + std::string(suffix));
}

bool is_run_record_name(std::string_view name) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() == prefix.size() + suffix.size()) return false;
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return name.find_first_not_of("0123456789") == std::string_view::npos;
}

void write_run_record(const fs::path& dir, const CoreRunRecord& record) {
  if (auto written = model::write_private_file(run_record_path(dir, record.program.pid), run_record_text(record));
      !written) {
    logger()->warn("Cannot record the running core: {}", written.error().message);
  }
}

void remove_run_record(const fs::path& dir, pid_t program) {
  std::error_code ignored;
  fs::remove(run_record_path(dir, program), ignored);
}

std::vector<CoreRunRecord> read_run_records(const fs::path& dir) {
  std::vector<CoreRunRecord> records;
  std::error_code error;
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    auto text = read_record_file(entry->path());
    if (!text) continue;
    if (auto record = parse_run_record(*text)) records.push_back(*record);
  }
  return records;
}

CoreFate core_fate(const CoreRunRecord& record) {
  if (record.boot != platform::boot_id() || !platform::process_alive(record.core)) return CoreFate::gone;
  return platform::process_alive(record.program) ? CoreFate::running : CoreFate::orphaned;
}

std::vector<platform::ProcessIdentity> end_orphaned_cores(const fs::path& dir) {
  std::vector<platform::ProcessIdentity> ended;
  for (const auto& record : read_run_records(dir)) {
    switch (core_fate(record)) {
      case CoreFate::running:
        break;
      case CoreFate::orphaned:
        logger()->warn("A core of an earlier run (pid {}) still runs; ending it", record.core.pid);
        if (platform::kill_group_of(record.core)) ended.push_back(record.core);
        [[fallthrough]];
      case CoreFate::gone:
        remove_run_record(dir, record.program.pid);
        break;
    }
  }
  return ended;
}

bool live_core_holds_port(const fs::path& dir, std::uint16_t port) {
  for (const auto& record : read_run_records(dir)) {
    if ((record.socks_port == port || record.http_port == port) && core_fate(record) == CoreFate::running) return true;
  }
  return false;
}

}  // namespace vorna::core
