#include "model/device_info.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/device_info_source.hpp"
#include "model/white_space.hpp"
#include "temp_folder.hpp"

namespace vorna::model {
namespace {

using vorna::testing::TempFolder;
using vorna::testing::write_bytes;

// What the fake machine gives; nothing for a source that cannot be read.
struct Readings {
  std::optional<std::array<std::uint8_t, 16>> id;
  std::optional<std::string> release;
  std::optional<std::string> vendor;
  std::optional<std::string> product;
};

class FakeSource final : public DeviceSource {
 public:
  explicit FakeSource(Readings readings) : readings_(std::move(readings)) {}
  std::optional<std::array<std::uint8_t, 16>> app_specific_machine_id() const override { return readings_.id; }
  std::optional<std::string> kernel_release() const override { return readings_.release; }
  std::optional<std::string> dmi_text(DmiField field) const override {
    return field == DmiField::sys_vendor ? readings_.vendor : readings_.product;
  }

 private:
  Readings readings_;
};

constexpr std::array<std::uint8_t, 16> some_id{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

TEST(DeviceInfo, FieldsFollowTheFallbackRules) {
  struct Case {
    const char* name;
    Readings readings;
    DeviceInfo expected;
  };
  const Case cases[] = {
      {"everything present",
       {some_id, "6.1.0-18-amd64", "Dell Inc.\n", "XPS 13 9310\n"},
       {"01234567-89ab-cdef-fedc-ba9876543210", "Linux", "6.1.0-18-amd64", "Dell Inc. XPS 13 9310", "Vorna/1.0"}},
      {"nothing readable", {}, {"", "Linux", "", "PC-Desktop", "Vorna/1.0"}},
      {"vendor alone keeps no blank", {some_id, "6.1", "  LENOVO \n", std::nullopt},
       {"01234567-89ab-cdef-fedc-ba9876543210", "Linux", "6.1", "LENOVO", "Vorna/1.0"}},
      {"product alone keeps no blank", {std::nullopt, "6.1", std::nullopt, "\tThinkPad X1\n\n"},
       {"", "Linux", "6.1", "ThinkPad X1", "Vorna/1.0"}},
      {"both blank", {std::nullopt, "6.1", " \n", "\t\n"}, {"", "Linux", "6.1", "PC-Desktop", "Vorna/1.0"}},
      {"both Unicode white space", {std::nullopt, "6.1", "\u00A0\u3000", "\u2028\u0085"},
       {"", "Linux", "6.1", "PC-Desktop", "Vorna/1.0"}},
      {"inner blanks kept", {std::nullopt, "6.1", "QEMU ", "Standard  PC\n"},
       {"", "Linux", "6.1", "QEMU  Standard  PC", "Vorna/1.0"}},
      {"zero-width space is not white space", {std::nullopt, "6.1", "\u200B", std::nullopt},
       {"", "Linux", "6.1", "\u200B", "Vorna/1.0"}},
      {"header injection", {std::nullopt, "6.1\r\nX-Evil: 1", "Acme\r\nX-Evil: 1", "Box\x01\x7F\u0085Pro"},
       {"", "Linux", "6.1  X-Evil: 1", "Acme  X-Evil: 1 Box   Pro", "Vorna/1.0"}},
      {"invalid UTF-8", {std::nullopt, "6.1\xFF", "Caf\xC3", "\xE9"},
       {"", "Linux", "6.1\uFFFD", "Caf\uFFFD \uFFFD", "Vorna/1.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceInfo info = device_info_from(FakeSource(c.readings));
    EXPECT_EQ(info, c.expected);
    for (const std::string* field : {&info.hwid, &info.platform, &info.os_version, &info.model, &info.user_agent})
      EXPECT_FALSE(has_control_character(*field)) << *field;
  }
}

TEST(WhiteSpace, TrimsEveryWhiteSpaceCharacterAtBothEnds) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t not_white[] = {0x08, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x1F600};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);

  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"\u3000\u00A0a b\u2029\u205F", "a b"},
      {"\u200Ba\u200B", "\u200Ba\u200B"},
      {"\xFF \xFF", "\xFF \xFF"},             // stray bytes are text
      {"\xE2\x80 x", "\xE2\x80 x"},           // a cut-off sequence is not a blank
      {"x\xE3\x80\x80", "x"},                 // U+3000 at the end
      {"x\x80\xC2\xA0", "x\x80"},             // NBSP after a stray byte
      {" \t\r\n\v\fx y\n", "x y"},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085x\u3000", "x"},
      {"\u200bx\ufeff", "\u200bx\ufeff"},  // zero-width space and BOM are no White_Space
      {"\xe3\x80", "\xe3\x80"},              // half of U+3000 is no space
      {" \u2003 ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed);
}

TEST(LinuxDeviceSource, ReadsDmiAttributesOfAFolder) {
  TempFolder temp;
  write_bytes(temp / "sys_vendor", "Framework\n");
  write_bytes(temp / "product_name", "Laptop (13th Gen Intel Core)\n");
  DeviceInfo info = device_info_from(LinuxDeviceSource(temp.path()));
  EXPECT_EQ(info.model, "Framework Laptop (13th Gen Intel Core)");

  std::filesystem::remove(temp / "product_name");
  std::filesystem::create_directory(temp / "product_name");
  LinuxDeviceSource source(temp.path());
  EXPECT_EQ(source.dmi_text(DmiField::sys_vendor), "Framework\n");
  EXPECT_EQ(source.dmi_text(DmiField::product_name), std::nullopt);
  write_bytes(temp / "sys_vendor", std::string(5000, 'v'));
  EXPECT_EQ(source.dmi_text(DmiField::sys_vendor), std::nullopt) << "no attribute is that long";
  EXPECT_EQ(LinuxDeviceSource(temp / "missing").dmi_text(DmiField::sys_vendor), std::nullopt);
}

TEST(LinuxDeviceSource, CollectsThisMachine) {
  DeviceInfo info = collect_device_info();
  EXPECT_EQ(info.platform, "Linux");
  EXPECT_EQ(info.user_agent, "Vorna/1.0");
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(info.os_version, names.release);
  EXPECT_FALSE(info.model.empty());
  EXPECT_EQ(collect_device_info(), info) << "the same machine gives the same information";

  std::ifstream machine_id_file("/etc/machine-id");
  std::string machine_id;
  if (!(machine_id_file >> machine_id)) GTEST_SKIP() << "this machine has no machine id";
  EXPECT_TRUE(std::regex_match(info.hwid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << info.hwid;
  std::string hwid_digits = info.hwid;
  std::erase(hwid_digits, '-');
  EXPECT_NE(hwid_digits, machine_id) << "the raw machine id must never be sent";
}

}  // namespace
}  // namespace vorna::model
