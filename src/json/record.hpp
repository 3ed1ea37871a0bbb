#pragma once

// The descriptor-driven readers and writers of records. A record type T is described once by
// a specialisation of Descriptor<T>:
//
//   template <> struct Descriptor<Settings> {
//     static constexpr std::string_view name = "Settings";
//     static constexpr auto fields = std::make_tuple(
//         field("theme", &Settings::theme),                      // required
//         field("style", &Settings::style, &default_style), ...  // defaulted
//     );
//   };
//
// A field of an optional type (std::optional, or a holder with its interface) is optional;
// one with a default maker is defaulted; any other is required. The same table drives the text reader, the value reader, both writers and the
// record's texts in messages. Enumerations specialise EnumDescriptor<E> with their texts in
// declaration order.

#include <algorithm>
#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <exception>
#include <expected>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/cursor.hpp"
#include "json/side_by_side.hpp"
#include "json/token_stream.hpp"
#include "json/writer.hpp"

namespace vorna::json {

template <class T>
struct Descriptor;
template <class E>
struct EnumDescriptor;

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  M (*make_default)();
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member, nullptr};
}
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, M (*make_default)()) {
  return {key, member, make_default};
}

template <class T>
concept Record = requires { Descriptor<T>::fields; Descriptor<T>::name; };
template <class T>
concept Enumeration = std::is_enum_v<T> && requires { EnumDescriptor<T>::texts; };

// std::optional, or a holder with its interface that keeps its value elsewhere.
template <class T>
concept Optional = requires(T& o, const T& c) {
  typename T::value_type;
  { c.has_value() } -> std::same_as<bool>;
  *c;
  o.reset();
  o.emplace();
};

namespace detail {

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<I>;
  constexpr std::size_t bits = sizeof(I) * 8;
  if constexpr (is_signed) {
    if constexpr (bits == 8) return "i8";
    else if constexpr (bits == 16) return "i16";
    else if constexpr (bits == 32) return "i32";
    else return "i64";
  } else {
    if constexpr (bits == 8) return "u8";
    else if constexpr (bits == 16) return "u16";
    else if constexpr (bits == 32) return "u32";
    else return "u64";
  }
}

inline std::string invalid_type(const Cursor& c, const Token& t, std::string_view expected) {
  return "invalid type: " + c.describe(t) + ", expected " + std::string(expected);
}

template <Record T>
std::string record_text() {
  return "struct " + std::string(Descriptor<T>::name);
}

template <Record T>
std::string record_array_text() {
  constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(Descriptor<T>::fields)>>;
  return record_text<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

template <Enumeration E>
std::string variant_list() {
  constexpr auto& texts = EnumDescriptor<E>::texts;
  std::string out;
  if constexpr (texts.size() == 2) {
    out = "`" + std::string(texts[0]) + "` or `" + std::string(texts[1]) + "`";
  } else {
    out = "one of ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i != 0) out += ", ";
      out += "`" + std::string(texts[i]) + "`";
    }
  }
  return out;
}

// Keys and the texts of enumerations are short: a word or two compared inline beats the
// call to memcmp.
inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  auto same_at = [&]<class Word>(std::size_t at, Word) {
    Word x, y;
    std::memcpy(&x, a.data() + at, sizeof x);
    std::memcpy(&y, b.data() + at, sizeof y);
    return x == y;
  };
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  if (n >= 8) return same_at(0, std::uint64_t{}) && same_at(n - 8, std::uint64_t{});
  if (n >= 4) return same_at(0, std::uint32_t{}) && same_at(n - 4, std::uint32_t{});
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

template <Enumeration E>
E match_variant(const Cursor& c, const Token& t) {
  constexpr auto& texts = EnumDescriptor<E>::texts;
  std::string_view text = c.text(t);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (same_text(texts[i], text)) return static_cast<E>(i);
  }
  c.fail("unknown variant `" + std::string(text) + "`, expected " + variant_list<E>(), t);
}

// What a syntax error at an enumeration's key stands on, in the words of a type message.
inline std::optional<std::string> describe_literal(std::string_view token) {
  if (token.empty()) return std::nullopt;
  char first = token.front();
  if (first == '-' || (first >= '0' && first <= '9')) {
    bool floating = token.find_first_of(".eE") != std::string_view::npos;
    return std::string(floating ? "floating point `" : "integer `") + std::string(token) + "`";
  }
  if (token == "true" || token == "false") return "boolean `" + std::string(token) + "`";
  if (token == "null") return std::string("null");
  if (token == "[") return std::string("sequence");
  if (token == "{") return std::string("map");
  return std::nullopt;
}

}  // namespace detail

// ---- readers --------------------------------------------------------------------------------

inline void read(Cursor& c, std::string& out) {
  const Token& t = c.next();
  if (t.kind != TokenKind::string) c.fail(detail::invalid_type(c, t, "a string"), t);
  out.assign(c.text(t));
}

inline void read(Cursor& c, bool& out) {
  const Token& t = c.next();
  if (t.kind != TokenKind::boolean) c.fail(detail::invalid_type(c, t, "a boolean"), t);
  out = t.value.boolean;
}

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
void read(Cursor& c, I& out) {
  constexpr std::string_view name = detail::integer_name<I>();
  const Token& t = c.next();
  auto out_of_range = [&](std::string value) {
    c.fail("invalid value: integer `" + value + "`, expected " + std::string(name), t);
  };
  switch (t.kind) {
    case TokenKind::unsigned_:
      if (t.value.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) out_of_range(std::to_string(t.value.u));
      out = static_cast<I>(t.value.u);
      return;
    case TokenKind::negative:
      if constexpr (std::is_unsigned_v<I>) {
        out_of_range(std::to_string(t.value.i));
      } else {
        if (t.value.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) out_of_range(std::to_string(t.value.i));
        out = static_cast<I>(t.value.i);
      }
      return;
    case TokenKind::floating: {
      std::string_view spelling = c.text(t);
      // An integer literal beyond 64 bits reaches us as a floating number; it is still an
      // integer, just out of range.
      if (c.from_text() && spelling.find_first_of(".eE") == std::string_view::npos) out_of_range(std::string(spelling));
      c.fail(detail::invalid_type(c, t, name), t);
    }
    default:
      c.fail(detail::invalid_type(c, t, name), t);
  }
}

template <Enumeration E>
void read(Cursor& c, E& out);
template <Record T>
void read(Cursor& c, T& out);

template <Optional O>
void read(Cursor& c, O& out) {
  if (c.peek().kind == TokenKind::null) {
    c.next();
    out.reset();
    return;
  }
  read(c, out.emplace());
}

template <class T>
void read(Cursor& c, std::vector<T>& out) {
  const Token& t = c.next();
  if (t.kind != TokenKind::begin_array) c.fail(detail::invalid_type(c, t, "a sequence"), t);
  out.clear();
  // Made once at its size rather than grown through copies twice as large; the room never
  // exceeds what the input could fill (an array of a million zeros read as records would
  // otherwise claim gigabytes before its first element is refused).
  out.reserve(std::min(c.element_count(t), 2 * c.input_bytes() / sizeof(T) + 16));
  while (c.peek().kind != TokenKind::end_array) read(c, out.emplace_back());
  c.next();
}

template <Enumeration E>
void read(Cursor& c, E& out) {
  const Token& t = c.next();
  if (t.kind == TokenKind::string) {
    out = detail::match_variant<E>(c, t);
    return;
  }
  if (t.kind == TokenKind::begin_object) {
    const Token& raw = c.peek_raw();
    if (raw.kind == TokenKind::error) {
      if (auto found = detail::describe_literal(c.text(raw))) {
        c.fail("invalid type: " + *found + ", expected variant identifier", raw);
      }
      c.raise_syntax(raw);
    }
    const Token& k = c.next();
    if (k.kind != TokenKind::key) c.fail("invalid value: map, expected map with a single key", k);
    E value = detail::match_variant<E>(c, k);
    const Token& v = c.next();
    if (v.kind != TokenKind::null) c.fail(detail::invalid_type(c, v, "unit variant"), v);
    const Token& end = c.next();
    if (end.kind != TokenKind::end_object) c.fail("invalid value: map, expected map with a single key", end);
    out = value;
    return;
  }
  if (c.from_text()) c.fail("expected value", t);
  c.fail(detail::invalid_type(c, t, "string or map"), t);
}

namespace detail {

template <Record T, std::size_t... I>
constexpr auto record_keys(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Descriptor<T>::fields).key...};
}

template <Record T>
constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(Descriptor<T>::fields)>>;

template <Record T>
inline constexpr auto keys_of = record_keys<T>(std::make_index_sequence<field_count<T>>{});

template <Record T>
std::size_t find_field(std::string_view key) {
  constexpr auto& keys = keys_of<T>;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (same_text(keys[i], key)) return i;
  }
  return keys.size();
}

template <Record T, std::size_t I>
void read_field_at(Cursor& c, T& out) {
  read(c, out.*(std::get<I>(Descriptor<T>::fields).member));
}

// One jump instead of a comparison per field before it (a TunSettings has 38).
template <Record T, std::size_t... I>
void read_field(Cursor& c, T& out, std::size_t index, std::index_sequence<I...>) {
  static constexpr void (*readers[])(Cursor&, T&) = {&read_field_at<T, I>...};
  readers[index](c, out);
}

// Settles a field that did not occur. Returns false for a required field.
template <class R, class M>
bool settle_absent(R& out, const Field<R, M>& f, bool optional_allowed) {
  if constexpr (Optional<M>) {
    if (!optional_allowed) return false;
    (out.*f.member).reset();
    return true;
  } else {
    if (f.make_default == nullptr) return false;
    out.*f.member = f.make_default();
    return true;
  }
}

template <Record T>
void read_object(Cursor& c, T& out) {
  constexpr std::size_t n = field_count<T>;
  std::bitset<n> seen;
  std::size_t next = 0;
  for (;;) {
    const Token& t = c.next();
    if (t.kind == TokenKind::end_object) {
      std::apply(
          [&](const auto&... f) {
            std::size_t i = 0;
            auto settle = [&](const auto& one) {
              if (!seen[i] && !settle_absent(out, one, true)) c.fail("missing field `" + std::string(one.key) + "`", t);
              ++i;
            };
            (settle(f), ...);
          },
          Descriptor<T>::fields);
      return;
    }
    std::string_view key = c.text(t);
    // Texts we wrote ourselves hold the keys in declaration order: try the next one first.
    std::size_t index = next < n && same_text(keys_of<T>[next], key) ? next : find_field<T>(key);
    next = index + 1;
    if (index == n) {
      c.skip_value();
      continue;
    }
    if (seen[index]) c.fail("duplicate field `" + std::string(key) + "`", t);
    seen[index] = true;
    read_field(c, out, index, std::make_index_sequence<n>{});
  }
}

template <Record T>
void read_array(Cursor& c, T& out) {
  const Token* end = nullptr;
  std::apply(
      [&](const auto&... f) {
        std::size_t position = 0;
        auto one = [&](const auto& field) {
          if (end == nullptr && c.peek().kind == TokenKind::end_array) end = &c.peek();
          if (end != nullptr) {
            if (!settle_absent(out, field, false)) {
              c.fail("invalid length " + std::to_string(position) + ", expected " + record_array_text<T>(), *end);
            }
          } else {
            read(c, out.*field.member);
          }
          ++position;
        };
        (one(f), ...);
      },
      Descriptor<T>::fields);
  if (end != nullptr) {
    c.next();
    return;
  }
  const Token& t = c.peek();
  if (t.kind == TokenKind::end_array) {
    c.next();
    return;
  }
  if (c.from_text()) c.fail("trailing characters", t);
  std::size_t present = field_count<T>;
  while (c.peek().kind != TokenKind::end_array) {
    c.skip_value();
    ++present;
  }
  c.fail("invalid length " + std::to_string(present) + ", expected fewer elements in array", t);
}

}  // namespace detail

template <Record T>
void read(Cursor& c, T& out) {
  const Token& t = c.next();
  if (t.kind == TokenKind::begin_object) {
    detail::read_object(c, out);
  } else if (t.kind == TokenKind::begin_array) {
    detail::read_array(c, out);
  } else {
    c.fail(detail::invalid_type(c, t, detail::record_text<T>()), t);
  }
}

// ---- writers --------------------------------------------------------------------------------

inline void write(Writer& w, const std::string& s) { w.string(s); }
inline void write(Writer& w, bool b) { w.boolean(b); }

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
void write(Writer& w, I value) {
  if constexpr (std::is_signed_v<I>) {
    w.signed_integer(value);
  } else {
    w.unsigned_integer(value);
  }
}

template <Enumeration E>
void write(Writer& w, E value) {
  w.string(EnumDescriptor<E>::texts[static_cast<std::size_t>(value)]);
}

template <Record T>
void write(Writer& w, const T& record);

template <Optional O>
void write(Writer& w, const O& value) {
  if (value) {
    write(w, *value);
  } else {
    w.null();
  }
}

namespace detail {

// Records worth a piece of a list's text on a thread of their own, and the most pieces.
inline constexpr std::size_t min_piece_records = 4096;
inline constexpr std::size_t max_record_pieces = 8;

// Writes a long list of records in pieces side by side, each by a writer of its own at this
// depth, and splices them in order: the bytes of one writer, in a fraction of its time (the
// records are read cold, most of the work). False, with nothing written, for a short list.
template <class T>
bool write_side_by_side(Writer& w, const std::vector<T>& list) {
  const std::size_t pieces = pieces_for(list.size(), min_piece_records, max_record_pieces);
  if (pieces == 1) return false;
  std::vector<std::string> texts(pieces);
  const std::size_t reserve = w.room_left() / pieces;
  run_side_by_side(pieces, [&](std::size_t k) {
    Writer piece(w.layout(), reserve, w.depth());
    for (std::size_t i = piece_start(list.size(), pieces, k); i < piece_start(list.size(), pieces, k + 1); ++i)
      write(piece, list[i]);
    texts[k] = piece.take();
  });
  for (std::string& text : texts) {
    w.splice(text);
    text = {};  // each piece's memory goes back once it is copied
  }
  return true;
}

}  // namespace detail

template <class T>
void write(Writer& w, const std::vector<T>& list) {
  w.begin_array();
  if constexpr (Record<T>) {
    if (detail::write_side_by_side(w, list)) {
      w.end_array();
      return;
    }
  }
  for (const auto& element : list) write(w, element);
  w.end_array();
}

// Every record's field names are lower-case words joined by underscores: nothing to escape.
namespace detail {
template <Record T, std::size_t... I>
constexpr bool keys_are_plain(std::index_sequence<I...>) {
  auto plain = [](std::string_view key) {
    for (char c : key) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
  };
  return (plain(std::get<I>(Descriptor<T>::fields).key) && ...);
}

}  // namespace detail

template <Record T>
void write(Writer& w, const T& record) {
  static_assert(detail::keys_are_plain<T>(std::make_index_sequence<detail::field_count<T>>{}),
                "field names are written without escaping");
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        ((w.plain_key(f.key), write(w, record.*f.member)), ...);
      },
      Descriptor<T>::fields);
  w.end_object();
}

// ---- entry points ---------------------------------------------------------------------------

inline constexpr std::string_view out_of_memory_message = "not enough memory to read the text";

// The readers' boundary: a refusal or a lack of memory becomes a message, nothing is thrown.
template <class T, class Read>
std::expected<T, std::string> guarded(Read read) {
  try {
    return read();
  } catch (ReadError& e) {
    return std::unexpected(std::move(e.message));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(out_of_memory_message));
  } catch (const std::length_error&) {
    return std::unexpected(std::string(out_of_memory_message));
  }
}

template <class T>
T read_document(Cursor& c) {
  T out{};
  read(c, out);
  if (!c.at_end()) c.peek();  // raises a syntax error after the value, if any
  return out;
}

template <class T>
std::expected<T, std::string> read_value(const nlohmann::json& value) {
  return guarded<T>([&] {
    const TokenStream stream = TokenStream::from_value(value);
    Cursor c(stream);
    return read_document<T>(c);
  });
}

template <class T>
std::string write_text(const T& value, Layout layout, std::size_t reserve = 256) {
  Writer w(layout, reserve);
  write(w, value);
  return w.take();
}

}  // namespace vorna::json
