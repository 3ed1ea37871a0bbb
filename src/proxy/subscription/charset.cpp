#include "proxy/subscription/charset.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "json/utf16.hpp"
#include "json/utf8.hpp"
#include "proxy/subscription/header_parameters.hpp"
#include "proxy/text/ascii.hpp"

namespace vorna::proxy::subscription {
namespace {

struct EncodingRow {
  TextEncoding encoding;
  std::string_view labels;  // separated by single blanks; the name is always one of them
};

using enum DecoderKind;

// The Encoding Standard's table of encodings and their labels, with the glibc converter that
// stands in for each legacy encoding. "replacement" is a name but none of its own labels.
constexpr std::array encoding_table{
    EncodingRow{{"utf-8", utf8, ""},
                "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    EncodingRow{{"ibm866", single_byte, "IBM866"}, "866 cp866 csibm866 ibm866"},
    EncodingRow{{"iso-8859-2", single_byte, "ISO-8859-2"},
                "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    EncodingRow{{"iso-8859-3", single_byte, "ISO-8859-3"},
                "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    EncodingRow{{"iso-8859-4", single_byte, "ISO-8859-4"},
                "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    EncodingRow{{"iso-8859-5", single_byte, "ISO-8859-5"},
                "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
                "iso_8859-5:1988"},
    EncodingRow{{"iso-8859-6", single_byte, "ISO-8859-6"},
                "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
                "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    EncodingRow{{"iso-8859-7", single_byte, "ISO-8859-7"},
                "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
                "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    EncodingRow{{"iso-8859-8", single_byte, "ISO-8859-8"},
                "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
                "iso_8859-8 iso_8859-8:1988 visual"},
    EncodingRow{{"iso-8859-8-i", single_byte, "ISO-8859-8"}, "csiso88598i iso-8859-8-i logical"},
    EncodingRow{{"iso-8859-10", single_byte, "ISO-8859-10"},
                "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    EncodingRow{{"iso-8859-13", single_byte, "ISO-8859-13"}, "iso-8859-13 iso8859-13 iso885913"},
    EncodingRow{{"iso-8859-14", single_byte, "ISO-8859-14"}, "iso-8859-14 iso8859-14 iso885914"},
    EncodingRow{{"iso-8859-15", single_byte, "ISO-8859-15"},
                "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    EncodingRow{{"iso-8859-16", single_byte, "ISO-8859-16"}, "iso-8859-16"},
    EncodingRow{{"koi8-r", single_byte, "KOI8-R"}, "cskoi8r koi koi8 koi8-r koi8_r"},
    EncodingRow{{"koi8-u", single_byte, "KOI8-U"}, "koi8-ru koi8-u"},
    EncodingRow{{"macintosh", single_byte, "MACINTOSH"}, "csmacintosh mac macintosh x-mac-roman"},
    EncodingRow{{"windows-874", single_byte, "CP874"},
                "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    EncodingRow{{"windows-1250", single_byte, "CP1250"}, "cp1250 windows-1250 x-cp1250"},
    EncodingRow{{"windows-1251", single_byte, "CP1251"}, "cp1251 windows-1251 x-cp1251"},
    EncodingRow{{"windows-1252", single_byte, "CP1252"},
                "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
                "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    EncodingRow{{"windows-1253", single_byte, "CP1253"}, "cp1253 windows-1253 x-cp1253"},
    EncodingRow{{"windows-1254", single_byte, "CP1254"},
                "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
                "latin5 windows-1254 x-cp1254"},
    EncodingRow{{"windows-1255", single_byte, "CP1255"}, "cp1255 windows-1255 x-cp1255"},
    EncodingRow{{"windows-1256", single_byte, "CP1256"}, "cp1256 windows-1256 x-cp1256"},
    EncodingRow{{"windows-1257", single_byte, "CP1257"}, "cp1257 windows-1257 x-cp1257"},
    EncodingRow{{"windows-1258", single_byte, "CP1258"}, "cp1258 windows-1258 x-cp1258"},
    EncodingRow{{"x-mac-cyrillic", single_byte, "MAC-CYRILLIC"}, "x-mac-cyrillic x-mac-ukrainian"},
    // The Standard decodes gbk with the gb18030 decoder, euc-kr as Microsoft's code page 949,
    // shift_jis as code page 932 and big5 as Big5-HKSCS.
    EncodingRow{{"gbk", multi_byte, "GB18030"},
                "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    EncodingRow{{"gb18030", multi_byte, "GB18030"}, "gb18030"},
    EncodingRow{{"big5", multi_byte, "BIG5-HKSCS"}, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    EncodingRow{{"euc-jp", multi_byte, "EUC-JP"}, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    EncodingRow{{"iso-2022-jp", multi_byte, "ISO-2022-JP"}, "csiso2022jp iso-2022-jp"},
    EncodingRow{{"shift_jis", multi_byte, "CP932"},
                "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    EncodingRow{{"euc-kr", multi_byte, "CP949"},
                "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
                "ksc_5601 windows-949"},
    EncodingRow{{"replacement", replacement, ""},
                "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr"},
    EncodingRow{{"utf-16be", utf16be, ""}, "unicodefffe utf-16be"},
    EncodingRow{{"utf-16le", utf16le, ""},
                "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    EncodingRow{{"x-user-defined", x_user_defined, ""}, "x-user-defined"},
};

// Where glibc's converter and the Standard's index disagree on a byte of the upper half.
struct ByteOverride {
  std::string_view encoding;
  unsigned char byte;
  char32_t code_point;
};
constexpr std::array byte_overrides{
    ByteOverride{"koi8-u", 0xAE, U'\u045E'},  // the Standard's KOI8-U has the Belarusian letters
    ByteOverride{"koi8-u", 0xBE, U'\u040E'},
    ByteOverride{"macintosh", 0xC6, U'\u2206'},
    ByteOverride{"macintosh", 0xF0, U'\uF8FF'},
    ByteOverride{"windows-1255", 0xCA, U'\u05BA'},
    ByteOverride{"x-mac-cyrillic", 0xFF, U'\u20AC'},
};

constexpr bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}


struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle open_to_utf8(std::string_view from) {
  iconv_t cd = iconv_open("UTF-8", std::string(from).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

// Converts one byte; nothing when glibc leaves it unmapped.
std::optional<std::string> convert_byte(iconv_t cd, unsigned char byte) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in_byte = static_cast<char>(byte);
  char* in = &in_byte;
  std::size_t in_left = 1;
  std::array<char, 8> buffer{};
  char* out = buffer.data();
  std::size_t out_left = buffer.size();
  if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) {
    return std::nullopt;
  }
  // glibc's code pages 1255 and 1258 hold a letter back until they know whether a combining
  // mark follows; the Standard composes nothing, so flush it out.
  if (iconv(cd, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
  return std::string(buffer.data(), buffer.size() - out_left);
}

// The Windows code pages of the Standard carry the C1 controls where Microsoft defines no
// character (windows-1252's 0x81, 0x8D, 0x8F, 0x90 and 0x9D among them); glibc refuses those.
bool passes_c1_through(const TextEncoding& encoding, unsigned char byte) {
  return encoding.name.starts_with("windows-") && byte >= 0x80 && byte <= 0x9F;
}

std::string decode_single_byte(std::string_view bytes, const TextEncoding& encoding) {
  std::array<std::string, 128> upper;
  IconvHandle cd = open_to_utf8(encoding.iconv_name);
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    auto& slot = upper[byte - 0x80];
    std::optional<std::string> converted;
    if (cd) converted = convert_byte(cd.get(), static_cast<unsigned char>(byte));
    if (converted) {
      slot = *converted;
    } else if (passes_c1_through(encoding, static_cast<unsigned char>(byte))) {
      json::append_utf8(slot, byte);
    } else {
      slot = json::replacement_character;
    }
  }
  for (const auto& fix : byte_overrides) {
    if (fix.encoding == encoding.name) {
      upper[fix.byte - 0x80].clear();
      json::append_utf8(upper[fix.byte - 0x80], fix.code_point);
    }
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += upper[byte - 0x80];
    }
  }
  return out;
}

std::string decode_multi_byte(std::string_view bytes, const TextEncoding& encoding) {
  IconvHandle cd = open_to_utf8(encoding.iconv_name);
  std::string out;
  if (!cd) {
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
      } else {
        out += json::replacement_character;
      }
    }
    return out;
  }
  std::vector<char> input(bytes.begin(), bytes.end());
  char* in = input.data();
  std::size_t in_left = input.size();
  std::vector<char> buffer(16 * 1024);
  auto flush = [&](char* out_end) { out.append(buffer.data(), out_end); };
  while (true) {
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    // A null input asks a stateful decoder (ISO-2022-JP) to return to its initial state.
    std::size_t result = in_left > 0 ? iconv(cd.get(), &in, &in_left, &out_ptr, &out_left)
                                     : iconv(cd.get(), nullptr, nullptr, &out_ptr, &out_left);
    int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    flush(out_ptr);
    if (error == E2BIG) continue;
    if (error == EILSEQ) {
      // The Standard's gb18030 decoder (also used for gbk) reads a lone 0x80 as the euro sign.
      bool euro = encoding.iconv_name == "GB18030" && static_cast<unsigned char>(*in) == 0x80;
      out += euro ? std::string_view("\u20AC") : json::replacement_character;
      ++in;
      --in_left;
      continue;
    }
    if (error == EINVAL) {  // a sequence cut off by the end of the body
      out += json::replacement_character;
      in_left = 0;
      continue;
    }
    if (error != 0) {
      out += json::replacement_character;
      break;
    }
    if (in_left == 0 && in == nullptr) break;
    if (in_left == 0) in = nullptr;  // one more round resets the state, then stop
  }
  return out;
}

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      json::append_utf8(out, 0xF780 + (byte - 0x80));
    }
  }
  return out;
}

const TextEncoding& encoding_named(std::string_view name) {
  for (const auto& row : encoding_table) {
    if (row.encoding.name == name) return row.encoding;
  }
  return encoding_table.front().encoding;
}

}  // namespace

const TextEncoding& utf8_encoding() { return encoding_table.front().encoding; }

const TextEncoding* encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  if (label.empty()) return nullptr;
  for (const auto& row : encoding_table) {
    std::string_view labels = row.labels;
    while (!labels.empty()) {
      std::size_t blank = labels.find(' ');
      if (text::equals_ascii_lower(label, labels.substr(0, blank))) return &row.encoding;
      labels = blank == std::string_view::npos ? std::string_view{} : labels.substr(blank + 1);
    }
  }
  return nullptr;
}

std::optional<std::string> charset_parameter(std::string_view content_type) {
  for (auto& parameter : header_parameters(content_type)) {
    if (text::equals_ascii_lower(parameter.name, "charset")) return std::move(parameter.value);
  }
  return std::nullopt;
}

std::string decode_text(std::string_view bytes, const TextEncoding& encoding) {
  const TextEncoding* chosen = &encoding;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    chosen = &utf8_encoding();
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    chosen = &encoding_named("utf-16le");
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    chosen = &encoding_named("utf-16be");
    bytes.remove_prefix(2);
  }
  switch (chosen->kind) {
    case utf8: return json::to_valid_utf8(bytes);
    case utf16le: return json::decode_utf16(bytes, true);
    case utf16be: return json::decode_utf16(bytes, false);
    case single_byte: return decode_single_byte(bytes, *chosen);
    case multi_byte: return decode_multi_byte(bytes, *chosen);
    case replacement: return bytes.empty() ? std::string() : std::string(json::replacement_character);
    case x_user_defined: return decode_x_user_defined(bytes);
  }
  return json::to_valid_utf8(bytes);
}

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type) {
  const TextEncoding* encoding = nullptr;
  if (content_type) {
    if (auto label = charset_parameter(*content_type)) encoding = encoding_for_label(*label);
  }
  return decode_text(bytes, encoding ? *encoding : utf8_encoding());
}

}  // namespace vorna::proxy::subscription
