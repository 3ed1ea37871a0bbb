#include "proxy/subscription/naming.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorna::proxy::subscription {
namespace {

struct HintCase {
  std::string what;
  std::vector<HttpHeader> headers;
  std::optional<std::string> expected;
};

TEST(Naming, HintFromReplyHeaders) {
  const std::vector<HintCase> cases{
      {"no headers", {}, std::nullopt},
      {"plain", {{"profile-title", "My List"}}, "My List"},
      {"Unicode blanks trimmed, tab allowed", {{"profile-title", "\t My List \t"}}, "My List"},
      {"blank title, no fallback", {{"profile-title", "   "}}, std::nullopt},
      {"base64 of UTF-8", {{"profile-title", "base64:0JzQvtC5INGB0L/QuNGB0L7QuiDwn5qA"}}, "Мой список 🚀"},
      {"base64 body trimmed", {{"profile-title", "base64:  QQ==  "}}, "A"},
      {"decoded text trimmed", {{"profile-title", "base64:IEEg"}}, "A"},
      {"base64 of blanks falls through",
       {{"profile-title", "base64:ICA="}, {"content-disposition", "filename=x.txt"}},
       "x.txt"},
      {"unpadded base64 is refused", {{"profile-title", "base64:QQ"}}, std::nullopt},
      {"url-safe base64 is refused", {{"profile-title", "base64:-_-_"}}, std::nullopt},
      {"decoded non-UTF-8 falls through", {{"profile-title", "base64:/w=="}}, std::nullopt},
      {"prefix is case-sensitive", {{"profile-title", "BASE64:QQ=="}}, "BASE64:QQ=="},
      {"raw UTF-8 counts as absent", {{"profile-title", "Мой"}}, std::nullopt},
      {"DEL counts as absent", {{"profile-title", "a\x7F"}}, std::nullopt},
      {"only the first title is looked at",
       {{"profile-title", "\xFF"}, {"profile-title", "Second"}, {"content-disposition", "filename=f"}},
       "f"},
      {"header names without case", {{"PROFILE-TITLE", "Loud"}}, "Loud"},
      {"quoted file name", {{"content-disposition", "attachment; filename=\"list.txt\""}}, "list.txt"},
      {"parameters after the name are not part of it",
       {{"content-disposition", "attachment; filename=\"list.txt\"; size=3"}}, "list.txt"},
      {"unquoted name ends at its parameter", {{"content-disposition", "attachment; filename=list.txt ; size=3"}},
       "list.txt"},
      {"parameter names without case", {{"content-disposition", "attachment; FileName=list.txt"}}, "list.txt"},
      {"a ; inside quotes", {{"content-disposition", "attachment; filename=\"a;b.txt\"; size=3"}}, "a;b.txt"},
      {"escaped quotes", {{"content-disposition", R"(attachment; filename="say \"hi\" now.txt")"}},
       "say \"hi\" now.txt"},
      {"RFC 6266's example: filename* wins",
       {{"content-disposition", "attachment; filename=\"EURO rates\"; filename*=utf-8''%e2%82%ac%20rates"}},
       "€ rates"},
      {"filename* first wins too",
       {{"content-disposition", "attachment; filename*=UTF-8'en'%D0%9C%D0%BE%D0%B9.txt; filename=\"fallback\""}},
       "Мой.txt"},
      {"filename* alone", {{"content-disposition", "attachment; filename*=UTF-8''a.txt"}}, "a.txt"},
      {"filename* in ISO-8859-1", {{"content-disposition", "attachment; filename*=iso-8859-1'en'%A3%20rates"}},
       "£ rates"},
      {"unknown charset falls back",
       {{"content-disposition", "attachment; filename=\"plain.txt\"; filename*=koi8-r''%C1%C2"}}, "plain.txt"},
      {"bytes that are not UTF-8 fall back",
       {{"content-disposition", "attachment; filename=plain.txt; filename*=UTF-8''%E2%82"}}, "plain.txt"},
      {"a broken escape falls back",
       {{"content-disposition", "attachment; filename=plain.txt; filename*=UTF-8''50%"}}, "plain.txt"},
      {"filename* without its quotes names nothing", {{"content-disposition", "attachment; filename*=a.txt"}},
       std::nullopt},
      {"empty file name", {{"content-disposition", "attachment; filename=\"\""}}, std::nullopt},
      {"first disposition only",
       {{"Content-Disposition", "inline"}, {"content-disposition", "filename=late.txt"}},
       std::nullopt},
      {"title beats disposition", {{"content-disposition", "filename=f"}, {"profile-title", "T"}}, "T"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subscription_name_from_headers(c.headers), c.expected) << c.what;
  }
}

TEST(Naming, HostOfTheUrl) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://Sub.Example.COM:8443/path/list?token=abc#frag", "sub.example.com"},
      {"http://user:password@host.example/", "host.example"},
      {"https://Пример.РФ/sub", "xn--e1afmkfd.xn--p1ai"},
      {"https://bücher.example/", "xn--bcher-kva.example"},
      {"https://ex%41mple.com/", "example.com"},
      {"http://[0:0::1]:8080/", "[::1]"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"  https://padded.example/  ", "padded.example"},
      // No host to speak of: the start of the URL, cut at 30 bytes on a character boundary.
      {"not a url at all, just words and more words", "Sub not a url at all, just words a"},
      {"ftp://files.example/list", "Sub ftp://files.example/list"},
      {"это не адрес, а просто слова", "Sub это не адрес, а п"},
      {"\xFF\xFEnot a url", "Sub \xEF\xBF\xBD\xEF\xBF\xBDnot a url"},  // the name is always UTF-8
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(subscription_name_from_url(url), expected) << url;
  }
  // 29 ASCII bytes and then a two-byte letter that would cross byte 30.
  std::string long_url = std::string(29, 'x') + "é";
  EXPECT_EQ(subscription_name_from_url(long_url), "Sub " + std::string(29, 'x'));
}

TEST(Naming, ChoiceOrder) {
  EXPECT_EQ(choose_subscription_name("Mine", "Hint", "https://h.example/"), "Mine");
  EXPECT_EQ(choose_subscription_name("  ", "Hint", "https://h.example/"), "  ");
  EXPECT_EQ(choose_subscription_name("", "Hint", "https://h.example/"), "Hint");
  EXPECT_EQ(choose_subscription_name(std::nullopt, std::nullopt, "https://H.example:1/x"), "h.example");
}

}  // namespace
}  // namespace vorna::proxy::subscription
