#include "json/utf8.hpp"

#include <simdjson.h>

namespace vorna::json {
namespace {

// Table 3-7 of the Unicode standard: the allowed range of the second byte depends on the
// first; the later bytes are always 80..BF.
struct LeadInfo {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

constexpr LeadInfo lead_info(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Number of bytes of the sequence at the start that are consistent with a well-formed
// sequence, and whether they complete it.
std::size_t well_formed_prefix(std::string_view bytes, bool& complete) {
  complete = false;
  auto lead = static_cast<unsigned char>(bytes[0]);
  LeadInfo info = lead_info(lead);
  if (info.length == 0) return 0;
  if (info.length == 1) {
    complete = true;
    return 1;
  }
  std::size_t i = 1;
  for (; i < info.length; ++i) {
    if (i >= bytes.size()) return i;
    auto b = static_cast<unsigned char>(bytes[i]);
    unsigned char low = i == 1 ? info.second_low : 0x80;
    unsigned char high = i == 1 ? info.second_high : 0xBF;
    if (b < low || b > high) return i;
  }
  complete = true;
  return i;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  bool complete = false;
  std::size_t n = well_formed_prefix(bytes, complete);
  return complete ? n : 0;
}

char32_t utf8_decode(std::string_view sequence) {
  auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

std::size_t utf8_maximal_subpart(std::string_view bytes) {
  if (bytes.empty()) return 0;
  bool complete = false;
  std::size_t n = well_formed_prefix(bytes, complete);
  return n == 0 ? 1 : n;
}

// simdjson's SIMD check: the state file's whole text is checked before it is read.
bool is_valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

void append_valid_utf8(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  std::size_t run = 0;  // start of the pending valid run
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::string_view rest = bytes.substr(i);
    std::size_t n = utf8_sequence_length(rest);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out.append(replacement_character);
    i += utf8_maximal_subpart(rest);
    run = i;
  }
  out.append(bytes.substr(run));
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_valid_utf8(out, bytes);
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = utf8_sequence_length(text.substr(end));
    const std::size_t step = length == 0 ? 1 : length;
    if (end + step > max_bytes) break;
    end += step;
  }
  return text.substr(0, end);
}

}  // namespace vorna::json
