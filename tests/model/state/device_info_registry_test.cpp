#include "model/device_info_registry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorna::model {
namespace {

// UTF-16LE bytes of a literal's code units, NULs inside and at the end included (not the
// literal's own terminator).
template <std::size_t N>
std::string utf16le(const char16_t (&units)[N]) {
  std::string bytes;
  for (char16_t unit : std::u16string_view(units, N - 1)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

template <std::size_t N>
RegistryValue sz(const char16_t (&text)[N]) {
  return {static_cast<std::uint32_t>(RegistryType::sz), utf16le(text)};
}
RegistryValue dword(std::uint32_t n) {
  std::string bytes{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 24)};
  return {static_cast<std::uint32_t>(RegistryType::dword), bytes};
}
RegistryValue typed(RegistryType type, std::string bytes) {
  return {static_cast<std::uint32_t>(type), std::move(bytes)};
}

constexpr std::uint32_t reg_qword = 11;
constexpr std::uint32_t reg_binary = 3;

TEST(RegistryValues, TextsAndNumbersDecodeAsTheRegistryStoresThem) {
  struct Case {
    const char* name;
    RegistryValue value;
    std::optional<std::string> text;
    std::optional<std::uint32_t> number;
  };
  const Case cases[] = {
      {"REG_SZ with its NUL", sz(u"19045\0"), "19045", std::nullopt},
      {"every trailing NUL removed", sz(u"abc\0\0\0"), "abc", std::nullopt},
      {"a NUL inside a REG_SZ stays", sz(u"a\0b\0"), std::string("a\0b", 3), std::nullopt},
      {"no NUL at all", sz(u"abc"), "abc", std::nullopt},
      {"empty", sz(u""), "", std::nullopt},
      {"odd byte at the end ignored", typed(RegistryType::sz, utf16le(u"ab") + "c"), "ab", std::nullopt},
      {"one byte only", typed(RegistryType::sz, "x"), "", std::nullopt},
      {"REG_EXPAND_SZ is not expanded", typed(RegistryType::expand_sz, utf16le(u"%SystemRoot%\\x\0")),
       "%SystemRoot%\\x", std::nullopt},
      {"REG_MULTI_SZ lines", typed(RegistryType::multi_sz, utf16le(u"one\0two\0\0")), "one\ntwo", std::nullopt},
      {"REG_MULTI_SZ empty line kept inside", typed(RegistryType::multi_sz, utf16le(u"a\0\0b\0\0")), "a\n\nb",
       std::nullopt},
      {"beyond ASCII", sz(u"Micro-Star Int\u2019l\0"), "Micro-Star Int\u2019l", std::nullopt},
      {"surrogate pair", sz(u"\xD83D\xDE00\0"), "\U0001F600", std::nullopt},
      {"lone high surrogate, next unit read again", sz(u"a\xD800z\0"), "a\uFFFDz", std::nullopt},
      {"lone low surrogate", sz(u"\xDC00\0"), "\uFFFD", std::nullopt},
      {"high surrogate last", sz(u"x\xDBFF"), "x\uFFFD", std::nullopt},
      {"REG_DWORD little-endian", dword(0x0A0B0C0D), std::nullopt, 0x0A0B0C0D},
      {"REG_DWORD zero", dword(0), std::nullopt, 0},
      {"REG_DWORD all ones", dword(0xFFFFFFFF), std::nullopt, 0xFFFFFFFF},
      {"REG_DWORD_BIG_ENDIAN", typed(RegistryType::dword_big_endian, std::string("\x00\x00\x00\x0B", 4)), std::nullopt,
       11},
      {"REG_DWORD_BIG_ENDIAN byte order", typed(RegistryType::dword_big_endian, "\x01\x02\x03\x04"), std::nullopt,
       0x01020304},
      {"REG_DWORD of 3 bytes", typed(RegistryType::dword, std::string("\x0A\x00\x00", 3)), std::nullopt, std::nullopt},
      {"REG_DWORD of 8 bytes", typed(RegistryType::dword, std::string(8, '\0')), std::nullopt, std::nullopt},
      {"REG_QWORD is no number here", {reg_qword, std::string(8, '\0')}, std::nullopt, std::nullopt},
      {"REG_BINARY is neither", {reg_binary, utf16le(u"10")}, std::nullopt, std::nullopt},
      {"a text is no number", sz(u"10\0"), "10", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry_text(c.value), c.text);
    EXPECT_EQ(registry_number(c.value), c.number);
  }
}

// The five fields in their order, so that a failure prints them.
std::array<std::string, 5> fields(const DeviceInfo& info) {
  return {info.hwid, info.platform, info.os_version, info.model, info.user_agent};
}

// A machine whose three keys open and give every value.
DeviceRegistry full_machine() {
  DeviceRegistry registry;
  registry.cryptography = RegistryKey{{"MachineGuid", sz(u"4c4c4544-0042-3510-8052-b4c04f4e3832\0")}};
  registry.current_version = RegistryKey{{"CurrentMajorVersionNumber", dword(10)},
                                         {"CurrentMinorVersionNumber", dword(0)},
                                         {"CurrentBuildNumber", sz(u"22631\0")},
                                         {"ProductName", sz(u"Windows 10 Pro\0")}};
  registry.system_information =
      RegistryKey{{"SystemManufacturer", sz(u"Dell Inc.\0")}, {"SystemProductName", sz(u"XPS 13 9310\0")}};
  return registry;
}

TEST(DeviceInfoFromRegistry, EveryFieldAndEachFallback) {
  using Change = void (*)(DeviceRegistry&);
  struct Case {
    const char* name;
    Change change;
    DeviceInfo expected;
  };
  const std::string guid = "4c4c4544-0042-3510-8052-b4c04f4e3832";
  const std::string xps = "Dell Inc. XPS 13 9310";
  const Case cases[] = {
      {"every value present", [](DeviceRegistry&) {}, {guid, "Windows", "10.0.22631", xps, "Vorna/1.0"}},
      // hwid
      {"no cryptography key",
       [](DeviceRegistry& r) { r.cryptography.reset(); },
       {"", "Windows", "10.0.22631", xps, "Vorna/1.0"}},
      {"no MachineGuid",
       [](DeviceRegistry& r) { r.cryptography->clear(); },
       {"", "Windows", "10.0.22631", xps, "Vorna/1.0"}},
      {"MachineGuid of another type",
       [](DeviceRegistry& r) { (*r.cryptography)["MachineGuid"] = dword(7); },
       {"", "Windows", "10.0.22631", xps, "Vorna/1.0"}},
      {"MachineGuid taken unchanged",
       [](DeviceRegistry& r) { (*r.cryptography)["MachineGuid"] = sz(u" {ABCD-ef} \0"); },
       {" {ABCD-ef} ", "Windows", "10.0.22631", xps, "Vorna/1.0"}},
      {"MachineGuid as REG_EXPAND_SZ",
       [](DeviceRegistry& r) { (*r.cryptography)["MachineGuid"] = typed(RegistryType::expand_sz, utf16le(u"%ID%")); },
       {"%ID%", "Windows", "10.0.22631", xps, "Vorna/1.0"}},
      {"MachineGuid lines become blanks in a header",
       [](DeviceRegistry& r) {
         (*r.cryptography)["MachineGuid"] = typed(RegistryType::multi_sz, utf16le(u"a\0X-Evil: 1\0\0"));
       },
       {"a X-Evil: 1", "Windows", "10.0.22631", xps, "Vorna/1.0"}},
      // os_version
      {"no CurrentVersion key",
       [](DeviceRegistry& r) { r.current_version.reset(); },
       {guid, "Windows", "10.0", xps, "Vorna/1.0"}},
      {"CurrentVersion key with nothing in it",
       [](DeviceRegistry& r) { r.current_version->clear(); },
       {guid, "Windows", "10.0.", xps, "Vorna/1.0"}},
      {"major missing gives 10",
       [](DeviceRegistry& r) {
         r.current_version->erase("CurrentMajorVersionNumber");
         (*r.current_version)["CurrentMinorVersionNumber"] = dword(3);
       },
       {guid, "Windows", "10.3.22631", xps, "Vorna/1.0"}},
      {"minor missing gives 0",
       [](DeviceRegistry& r) {
         (*r.current_version)["CurrentMajorVersionNumber"] = dword(6);
         r.current_version->erase("CurrentMinorVersionNumber");
       },
       {guid, "Windows", "6.0.22631", xps, "Vorna/1.0"}},
      {"build missing gives the empty text",
       [](DeviceRegistry& r) { r.current_version->erase("CurrentBuildNumber"); },
       {guid, "Windows", "10.0.", xps, "Vorna/1.0"}},
      {"numbers in unsigned decimal, big-endian too",
       [](DeviceRegistry& r) {
         (*r.current_version)["CurrentMajorVersionNumber"] = dword(0xFFFFFFFF);
         (*r.current_version)["CurrentMinorVersionNumber"] =
             typed(RegistryType::dword_big_endian, std::string("\x00\x00\x01\x00", 4));
       },
       {guid, "Windows", "4294967295.256.22631", xps, "Vorna/1.0"}},
      {"a major of a wrong length or type falls back",
       [](DeviceRegistry& r) {
         (*r.current_version)["CurrentMajorVersionNumber"] = typed(RegistryType::dword, std::string("\x0B\x00", 2));
         (*r.current_version)["CurrentMinorVersionNumber"] = sz(u"5\0");
       },
       {guid, "Windows", "10.0.22631", xps, "Vorna/1.0"}},
      {"a build of another type gives the empty text",
       [](DeviceRegistry& r) { (*r.current_version)["CurrentBuildNumber"] = dword(22631); },
       {guid, "Windows", "10.0.", xps, "Vorna/1.0"}},
      {"the build text taken unchanged",
       [](DeviceRegistry& r) { (*r.current_version)["CurrentBuildNumber"] = sz(u" 22631.3007 \0"); },
       {guid, "Windows", "10.0. 22631.3007 ", xps, "Vorna/1.0"}},
      // model
      {"no SystemInformation key",
       [](DeviceRegistry& r) { r.system_information.reset(); },
       {guid, "Windows", "10.0.22631", "PC-Desktop", "Vorna/1.0"}},
      {"SystemInformation key with nothing in it",
       [](DeviceRegistry& r) { r.system_information->clear(); },
       {guid, "Windows", "10.0.22631", "PC-Desktop", "Vorna/1.0"}},
      {"manufacturer alone keeps no blank",
       [](DeviceRegistry& r) { r.system_information->erase("SystemProductName"); },
       {guid, "Windows", "10.0.22631", "Dell Inc.", "Vorna/1.0"}},
      {"product alone keeps no blank",
       [](DeviceRegistry& r) { (*r.system_information)["SystemManufacturer"] = dword(1); },
       {guid, "Windows", "10.0.22631", "XPS 13 9310", "Vorna/1.0"}},
      {"both white space",
       [](DeviceRegistry& r) {
         (*r.system_information)["SystemManufacturer"] = sz(u" \u3000\0");
         (*r.system_information)["SystemProductName"] = sz(u"\u00A0\t\0");
       },
       {guid, "Windows", "10.0.22631", "PC-Desktop", "Vorna/1.0"}},
      {"trimmed after the join, inner white space kept",
       [](DeviceRegistry& r) {
         (*r.system_information)["SystemManufacturer"] = sz(u"\u2003To Be Filled  \0");
         (*r.system_information)["SystemProductName"] = sz(u" By O.E.M.\u3000\0");
       },
       {guid, "Windows", "10.0.22631", "To Be Filled    By O.E.M.", "Vorna/1.0"}},
      {"a zero-width space is no white space",
       [](DeviceRegistry& r) {
         (*r.system_information)["SystemManufacturer"] = sz(u"\u200B\0");
         r.system_information->erase("SystemProductName");
       },
       {guid, "Windows", "10.0.22631", "\u200B", "Vorna/1.0"}},
      {"nothing opens",
       [](DeviceRegistry& r) { r = DeviceRegistry{}; },
       {"", "Windows", "10.0", "PC-Desktop", "Vorna/1.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto registry = full_machine();
    c.change(registry);
    EXPECT_EQ(fields(device_info_from_registry(registry)), fields(c.expected));
  }
}

}  // namespace
}  // namespace vorna::model
