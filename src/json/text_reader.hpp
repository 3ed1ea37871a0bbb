#pragma once

// The text reader of records: one read over simdjson's On-Demand interface, and, where that
// refuses the text or the records it holds, a second read over nlohmann's SAX events
// (TokenStream::from_text) through the readers of record.hpp, which words the message.
//
// The first read takes only the forms our own writer makes (records as objects, enumerations
// as strings) and refuses anything else it meets, however sound: the second then reads the
// text in full, so that every answer, record or message, is the second read's own.

#include <bitset>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "json/padded_text.hpp"
#include "json/pages.hpp"
#include "json/position.hpp"
#include "json/record.hpp"

namespace vorna::json {

static_assert(PaddedText::padding >= simdjson::SIMDJSON_PADDING);

// simdjson's offsets are 32-bit: a longer text is refused before it is read.
inline constexpr std::size_t max_text_bytes = 0xFFFF'FFFF;

namespace on_demand {

using simdjson::ondemand::value;

// Thrown where the first read gives the text up; caught in read_document below.
struct Refused {};

inline void need(simdjson::error_code e) {
  if (e != simdjson::SUCCESS) [[unlikely]] throw Refused{};
}
inline void need(bool ok) {
  if (!ok) [[unlikely]] throw Refused{};
}

// Unknown members are walked whole, every scalar parsed, as deep as this below the record
// that holds them (records themselves nest a few levels): deeper ones are left to the second
// read, whose depth limit is the one that holds.
inline constexpr int max_unknown_depth = 64;

// The content of a string from its raw token: `p` is just past the opening quote. Null when
// it has an escape, which only simdjson's unescaper may read. The scan stops at the closing
// quote, which the structural scan found.
inline const char* plain_string_end(const char* p) {
  while (*p != '"' && *p != '\\') ++p;
  return *p == '"' ? p : nullptr;
}

inline std::string_view string_of(value& v) {
  // The token reaches to the next structural: the closing quote and any white space after it.
  std::string_view raw = v.raw_json_token();
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
    raw.remove_suffix(1);
  need(raw.size() >= 2 && raw.front() == '"' && raw.back() == '"');
  const std::string_view content = raw.substr(1, raw.size() - 2);
  if (std::memchr(content.data(), '\\', content.size()) == nullptr) return content;
  std::string_view unescaped;
  need(v.get_string().get(unescaped));
  return unescaped;
}

inline std::string_view key_of(simdjson::ondemand::field& f) {
  const char* begin = f.key().raw();
  if (const char* end = plain_string_end(begin)) return {begin, static_cast<std::size_t>(end - begin)};
  std::string_view unescaped;
  need(f.unescaped_key().get(unescaped));
  return unescaped;
}

// Walks a value no record holds: the second read would check every part of it.
inline void check_value(value v, int depth) {
  using simdjson::ondemand::json_type;
  need(depth <= max_unknown_depth);
  json_type type;
  need(v.type().get(type));
  switch (type) {
    case json_type::array: {
      simdjson::ondemand::array array;
      need(v.get_array().get(array));
      for (auto element : array) {
        value e;
        need(std::move(element).get(e));
        check_value(e, depth + 1);
      }
      return;
    }
    case json_type::object: {
      simdjson::ondemand::object object;
      need(v.get_object().get(object));
      for (auto member : object) {
        simdjson::ondemand::field f;
        need(std::move(member).get(f));
        std::string_view key;
        need(f.unescaped_key().get(key));
        check_value(f.value(), depth + 1);
      }
      return;
    }
    case json_type::number: {
      simdjson::ondemand::number n;
      need(v.get_number().get(n));
      return;
    }
    case json_type::string: {
      std::string_view s;
      need(v.get_string().get(s));
      return;
    }
    case json_type::boolean: {
      bool b;
      need(v.get_bool().get(b));
      return;
    }
    case json_type::null: {
      bool null = false;
      need(v.is_null().get(null));
      need(null);
      return;
    }
  }
  throw Refused{};
}

// The text's pages behind the walk, given back in steps as it goes on: a file's text is not
// needed once its records are made, and the text, simdjson's index and the records would
// otherwise all be resident at once. Whatever is read is copied out before the walk passes
// it, so nothing still points into a page given back.
class PagesBehind {
 public:
  // `step` is a power of two: the text is given back up to a multiple of it, whole huge pages
  // where it is one of them.
  PagesBehind(const char* text, std::size_t step) noexcept : from_(text), step_(step), next_(aligned(text) + step) {}

  // The walk stands at `at`: nothing before it is read again.
  void passed(const char* at) noexcept {
    if (at < next_) [[likely]] return;
    const char* to = aligned(at);
    release_pages(from_, to);
    from_ = to;
    next_ = to + step_;
    released_ = true;
  }
  bool released() const noexcept { return released_; }

 private:
  const char* aligned(const char* p) const noexcept {
    return p - (reinterpret_cast<std::uintptr_t>(p) & (step_ - 1));
  }

  const char* from_;
  std::size_t step_;
  const char* next_;
  bool released_ = false;
};

// What a list may hold at most: what the text could fill; and the pages to give back behind
// the walk, when the text may be spoilt.
struct Limits {
  std::size_t text_bytes;
  PagesBehind* behind = nullptr;
};

inline void read(value v, std::string& out, const Limits&) { out.assign(string_of(v)); }

inline void read(value v, bool& out, const Limits&) { need(v.get_bool().get(out)); }

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
void read(value v, I& out, const Limits&) {
  if constexpr (std::is_unsigned_v<I>) {
    std::uint64_t u = 0;
    need(v.get_uint64().get(u));
    need(u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max()));
    out = static_cast<I>(u);
  } else {
    std::int64_t i = 0;
    need(v.get_int64().get(i));
    need(i >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
         i <= static_cast<std::int64_t>(std::numeric_limits<I>::max()));
    out = static_cast<I>(i);
  }
}

template <Enumeration E>
void read(value v, E& out, const Limits&) {
  constexpr auto& texts = EnumDescriptor<E>::texts;
  const std::string_view text = string_of(v);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (detail::same_text(texts[i], text)) {
      out = static_cast<E>(i);
      return;
    }
  }
  throw Refused{};
}

template <Record T>
void read(value v, T& out, const Limits& limits);

template <Optional O>
void read(value v, O& out, const Limits& limits) {
  bool null = false;
  need(v.is_null().get(null));
  if (null) {
    out.reset();
    return;
  }
  read(v, out.emplace(), limits);
}

template <class T>
void read(value v, std::vector<T>& out, const Limits& limits) {
  simdjson::ondemand::array array;
  need(v.get_array().get(array));
  out.clear();
  // Large elements (servers) are counted first, so that the list is made once at its size.
  if constexpr (sizeof(T) >= 256) {
    std::size_t count = 0;
    need(array.count_elements().get(count));
    out.reserve(std::min(count, 2 * limits.text_bytes / sizeof(T) + 16));
  }
  for (auto element : array) {
    value e;
    need(std::move(element).get(e));
    if (limits.behind != nullptr) limits.behind->passed(e.raw_json_token().data());
    read(e, out.emplace_back(), limits);
  }
}

namespace detail {

template <Record T, std::size_t I>
void read_field_at(value v, T& out, const Limits& limits) {
  read(v, out.*(std::get<I>(Descriptor<T>::fields).member), limits);
}

template <Record T, std::size_t... I>
void read_field(value v, T& out, std::size_t index, const Limits& limits, std::index_sequence<I...>) {
  static constexpr void (*readers[])(value, T&, const Limits&) = {&read_field_at<T, I>...};
  readers[index](v, out, limits);
}

}  // namespace detail

template <Record T>
void read(value v, T& out, const Limits& limits) {
  using json::detail::field_count;
  using json::detail::keys_of;
  constexpr std::size_t n = field_count<T>;
  simdjson::ondemand::object object;
  need(v.get_object().get(object));
  std::bitset<n> seen;
  std::size_t next = 0;
  for (auto member : object) {
    simdjson::ondemand::field f;
    need(std::move(member).get(f));
    const std::string_view key = key_of(f);
    // Texts we wrote ourselves hold the keys in declaration order: try the next one first.
    const std::size_t index =
        next < n && json::detail::same_text(keys_of<T>[next], key) ? next : json::detail::find_field<T>(key);
    next = index + 1;
    if (index == n) {
      check_value(f.value(), 0);
      continue;
    }
    need(!seen[index]);
    seen[index] = true;
    detail::read_field(f.value(), out, index, limits, std::make_index_sequence<n>{});
  }
  if (seen.all()) return;
  std::apply(
      [&](const auto&... field) {
        std::size_t i = 0;
        auto settle = [&](const auto& one) {
          if (!seen[i]) need(json::detail::settle_absent(out, one, true));
          ++i;
        };
        (settle(field), ...);
      },
      Descriptor<T>::fields);
}

// The records of a whole text, or nothing when the first read gives it up. With `behind`, the
// text's pages are given back as the walk passes them.
template <class T>
std::optional<T> read_document(simdjson::padded_string_view text, PagesBehind* behind = nullptr) {
  // simdjson would pass over a byte-order mark; the second read refuses it.
  if (std::string_view(text).starts_with("\xEF\xBB\xBF")) return std::nullopt;
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document;
  if (parser.iterate(text).get(document) != simdjson::SUCCESS) return std::nullopt;
  try {
    T out{};
    value root;
    need(document.get_value().get(root));
    read(root, out, Limits{text.size(), behind});
    // Nothing but white space after the value: the iterator stands at the end of the text.
    need(document.current_location().error() == simdjson::OUT_OF_BOUNDS);
    return out;
  } catch (const Refused&) {
    return std::nullopt;
  }
}

}  // namespace on_demand

namespace detail {

// The second read: nlohmann's events, positions and words.
template <class T>
T read_events(std::string_view text) {
  const TokenStream events = TokenStream::from_text(text);
  Cursor c(events);
  return read_document<T>(c);
}

template <class T>
T read_padded(simdjson::padded_string_view padded, std::string_view text) {
  if (auto records = on_demand::read_document<T>(padded)) return std::move(*records);
  return read_events<T>(text);
}

inline void check_text_size(std::string_view text) {
  if (text.size() > max_text_bytes) throw ReadError{"the text is too large" + position_suffix(text, 0)};
}

}  // namespace detail

// Reads a text already followed by simdjson's padding (a file read into one): no copy is made.
template <class T>
std::expected<T, std::string> read_text(const PaddedText& text) {
  return guarded<T>([&] {
    detail::check_text_size(text.text());
    return detail::read_padded<T>(simdjson::padded_string_view(text.data(), text.size(), text.size() + PaddedText::padding),
                                  text.text());
  });
}

// How far behind the walk the text is given back at a time: whole huge pages.
inline constexpr std::size_t release_step = std::size_t{2} << 20;

// Reads a text it may spoil: the pages the first read has passed are given back to the system
// as it goes, every `step` bytes. Should that read then give up, the second needs the whole
// text again: `read_again` puts it back into `text` (a file read once more) or answers false,
// and the answer is then "the text could not be read again". After records `text` is spent;
// after a message it is whole (the one `read_again` left, if it was called).
template <class T, class ReadAgain>
std::expected<T, std::string> read_spent_text(PaddedText& text, ReadAgain&& read_again,
                                              std::size_t step = release_step) {
  return guarded<T>([&] {
    detail::check_text_size(text.text());
    on_demand::PagesBehind behind(text.data(), step);
    const simdjson::padded_string_view padded(text.data(), text.size(), text.size() + PaddedText::padding);
    if (auto records = on_demand::read_document<T>(padded, &behind)) return std::move(*records);
    if (behind.released() && !read_again(text)) throw ReadError{"the text could not be read again"};
    return detail::read_events<T>(text.text());
  });
}

// Reads a text where it lies: it is copied once into a padded buffer for the first read.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  return guarded<T>([&] {
    detail::check_text_size(text);
    const simdjson::padded_string padded(text);
    if (padded.data() == nullptr) throw std::bad_alloc();
    return detail::read_padded<T>(padded, text);
  });
}

}  // namespace vorna::json
