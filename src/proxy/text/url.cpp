#include "proxy/text/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "json/utf8.hpp"
#include "model/integer.hpp"
#include "model/percent.hpp"
#include "proxy/text/ipv6.hpp"

namespace vorna::proxy::text {
namespace {

// Percent-encode sets of the URL Standard, as byte predicates. Bytes from 0x80 up belong to
// every set, so multi-byte UTF-8 characters are encoded byte by byte, as the standard's
// UTF-8 percent-encoding does.
bool in_c0_control_set(unsigned char b) { return b < 0x20 || b > 0x7E; }

bool in_fragment_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}

bool in_query_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path_set(unsigned char b) { return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}'; }

bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') ||
         b == '|';
}

template <class InSet>
void append_encoded(std::string& out, std::string_view bytes, InSet in_set) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (in_set(b)) {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
}

template <class InSet>
std::string encoded(std::string_view bytes, InSet in_set) {
  std::string out;
  out.reserve(bytes.size());
  append_encoded(out, bytes, in_set);
  return out;
}

bool is_forbidden_host_byte(unsigned char b) {
  constexpr std::string_view forbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);
  return forbidden.find(static_cast<char>(b)) != std::string_view::npos;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::array<std::string_view, 6> special_schemes{"ftp", "file", "http", "https", "ws", "wss"};

// The standard's input clean-up: C0 controls and spaces off both ends, tabs and line breaks
// removed everywhere.
std::string clean_input(std::string_view input) {
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

std::expected<std::string, std::string> parse_host(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    if (text.size() < 2 || text.back() != ']') return std::unexpected(std::string("invalid IPv6 address"));
    const auto address = parse_ipv6(text.substr(1, text.size() - 2));
    if (!address) return std::unexpected(std::string("invalid IPv6 address"));
    std::string host = "[";
    host.append(serialize_ipv6(*address)).push_back(']');
    return host;
  }
  // Hosts of non-special schemes are opaque: no lower-casing, no IDNA, just encoding.
  if (std::ranges::any_of(text, [](char c) { return is_forbidden_host_byte(static_cast<unsigned char>(c)); })) {
    return std::unexpected(std::string("invalid host character"));
  }
  return encoded(text, in_c0_control_set);
}

// `authority` is everything between "//" and the first "/", "?" or "#".
std::expected<void, std::string> parse_authority(std::string_view authority, Url& url) {
  std::string_view host_and_port = authority;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    // The userinfo ends at the last "@"; the earlier ones are encoded into it.
    const std::string_view userinfo = authority.substr(0, at);
    host_and_port = authority.substr(at + 1);
    if (host_and_port.empty()) return std::unexpected(std::string("empty host"));
    const auto colon = userinfo.find(':');
    url.username = encoded(userinfo.substr(0, colon), in_userinfo_set);
    if (colon != std::string_view::npos) {
      url.has_password = true;
      url.password = encoded(userinfo.substr(colon + 1), in_userinfo_set);
    }
  }

  bool inside_brackets = false;
  std::size_t host_end = 0;
  for (; host_end < host_and_port.size(); ++host_end) {
    const char c = host_and_port[host_end];
    if (c == ':' && !inside_brackets) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  const std::string_view host_text = host_and_port.substr(0, host_end);
  if (host_end < host_and_port.size() && host_text.empty()) return std::unexpected(std::string("empty host"));
  auto host = parse_host(host_text);
  if (!host) return std::unexpected(std::move(host.error()));
  url.host = std::move(*host);

  if (host_end < host_and_port.size()) {
    const std::string_view port_text = host_and_port.substr(host_end + 1);
    if (!port_text.empty()) {
      // Digits only: the decimal reader would also take a leading "+".
      auto port = model::parse_unsigned<std::uint16_t>(port_text);
      if (!is_ascii_digit(port_text.front()) || !port) return std::unexpected(std::string("invalid port number"));
      url.port = *port;
    }
  }
  return {};
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view input) {
  const std::string text = clean_input(input);
  const std::string_view view = text;

  std::size_t colon = 0;
  if (view.empty() || !is_ascii_alpha(view.front())) return std::unexpected(std::string("relative URL without a base"));
  while (colon < view.size() && (is_ascii_alpha(view[colon]) || is_ascii_digit(view[colon]) || view[colon] == '+' ||
                                 view[colon] == '-' || view[colon] == '.')) {
    ++colon;
  }
  if (colon == view.size() || view[colon] != ':') return std::unexpected(std::string("relative URL without a base"));

  Url url;
  url.scheme = std::string(view.substr(0, colon));
  std::ranges::transform(url.scheme, url.scheme.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  if (std::ranges::find(special_schemes, url.scheme) != special_schemes.end()) {
    return std::unexpected(std::string("special scheme not supported"));
  }

  std::string_view rest = view.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    if (auto done = parse_authority(rest.substr(0, authority_end), url); !done) {
      return std::unexpected(std::move(done.error()));
    }
    rest.remove_prefix(authority_end);
  }

  // The path (opaque or not) runs to the first "?" or "#"; it is not kept.
  const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  rest.remove_prefix(path_end);
  if (!rest.empty() && rest.front() == '?') {
    const std::size_t query_end = std::min(rest.find('#'), rest.size());
    url.query = encoded(rest.substr(1, query_end - 1), in_query_set);
    rest.remove_prefix(query_end);
  }
  if (!rest.empty() && rest.front() == '#') url.fragment = encoded(rest.substr(1), in_fragment_set);
  return url;
}

QueryPairs parse_query_pairs(std::string_view query) {
  QueryPairs pairs;
  const auto decode = [](std::string_view part) {
    std::string plus_as_space(part);
    std::ranges::replace(plus_as_space, '+', ' ');
    return model::percent_decode_string(plus_as_space);
  };
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      pairs.emplace_back(decode(piece.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

namespace {

// One pass: the user information and what follows the path taken out.
std::string without_credentials_once(std::string_view url) {
  std::size_t start = 0;
  const std::size_t colon = url.find(':');
  const auto scheme_byte = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  };
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), scheme_byte)) {
    start = colon + 1;
    while (start < url.size() && (url[start] == '/' || url[start] == '\\')) ++start;
  }
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string_view authority = url.substr(start, end - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view path = url.substr(end);
  path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
  std::string shown;
  shown.reserve(start + authority.size() + path.size());
  shown.append(url.substr(0, start)).append(authority).append(path);
  return shown;
}

}  // namespace

std::string credential_free_url(std::string_view url) {
  // Taking an authority out can make the path's slashes follow the scheme, and a later reader
  // would find an authority there: passes go on until none finds anything (each one that does
  // makes the text shorter).
  std::string shown = without_credentials_once(url);
  for (std::string next = without_credentials_once(shown); next != shown; next = without_credentials_once(shown))
    shown = std::move(next);
  return shown;
}

}  // namespace vorna::proxy::text
