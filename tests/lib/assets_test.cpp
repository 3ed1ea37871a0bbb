#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <list>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lib/assets.hpp"

namespace vorna::shell {
namespace {

std::string decoded(std::string_view path) { return serve_asset(web_assets(), path).body; }

TEST(EmbeddedAssets, AreTheScriptTheSheetAndThePageInThatOrder) {
  const auto table = web_assets();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_TRUE(std::regex_match(std::string(table[0].key), std::regex(R"(/assets/index-[\w-]{8}\.js)")));
  EXPECT_TRUE(std::regex_match(std::string(table[1].key), std::regex(R"(/assets/index-[\w-]{8}\.css)")));
  EXPECT_EQ(table[2].key, "/index.html");
  for (const EmbeddedFile& file : table) {
    SCOPED_TRACE(file.key);
    const AssetResponse response = serve_asset(table, file.key);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), file.raw_size);
    EXPECT_LT(file.bytes.size(), file.raw_size);  // stored compressed
  }
}

TEST(EmbeddedAssets, ThePageLoadsExactlyTheTwoAssets) {
  const std::string page = decoded("/index.html");
  EXPECT_NE(page.find("<title>Vorna</title>"), std::string::npos);
  std::set<std::string> referenced;
  const std::regex reference(R"re((?:src|href)="([^"]*)")re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), reference); it != std::sregex_iterator(); ++it)
    referenced.insert((*it)[1]);
  EXPECT_EQ(referenced, (std::set<std::string>{std::string(web_assets()[0].key), std::string(web_assets()[1].key)}));
}

TEST(EmbeddedAssets, ServeEveryPathWithTheRightTypeAndNoPolicy) {
  const std::string page = decoded("/index.html");
  const std::string script_key(web_assets()[0].key);
  struct Case {
    std::string path;
    std::string type;
    bool is_page;
  };
  for (const Case& c : std::vector<Case>{{"", "text/html; charset=utf-8", true},
                                         {"/", "text/html; charset=utf-8", true},
                                         {"index.html", "text/html; charset=utf-8", true},
                                         {"/subscriptions", "text/html; charset=utf-8", true},
                                         {"/foo.html", "text/html; charset=utf-8", true},
                                         {"/no/such/file.png", "text/html; charset=utf-8", true},
                                         {script_key, "text/javascript", false},
                                         {std::string(web_assets()[1].key), "text/css", false}}) {
    SCOPED_TRACE(c.path);
    const AssetResponse response = serve_asset(web_assets(), c.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, c.type);
    EXPECT_EQ(response.body == page, c.is_page);
  }
}

// A table of our own shows the order of the fallbacks and the two failures.
class FallbackTable : public ::testing::Test {
 protected:
  void add(std::string key, std::string raw, bool damage = false) {
    std::string& stored = storage_.emplace_back(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = stored.size();
    ASSERT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(stored.data())));
    stored.resize(size);
    if (damage) stored.resize(size / 2);
    keys_.push_back(std::move(key));
    raws_.push_back(raw.size());
  }
  std::vector<EmbeddedFile> table() const {
    std::vector<EmbeddedFile> rows;
    auto stored = storage_.begin();
    for (std::size_t i = 0; i < keys_.size(); ++i, ++stored)
      rows.push_back({keys_[i], {reinterpret_cast<const std::uint8_t*>(stored->data()), stored->size()}, raws_[i]});
    return rows;
  }

 private:
  std::list<std::string> storage_;
  std::vector<std::string> keys_;
  std::vector<std::size_t> raws_;
};

TEST_F(FallbackTable, TriesThePathThenHtmlThenIndexThenThePage) {
  add("/a", "exact a");
  add("/a.html", "a as html");
  add("/b.html", "b as html");
  add("/c/index.html", "c's index");
  add("/index.html", "the page");
  const auto rows = table();
  EXPECT_EQ(serve_asset(rows, "/a").body, "exact a");
  EXPECT_EQ(serve_asset(rows, "b").body, "b as html");
  EXPECT_EQ(serve_asset(rows, "/c").body, "c's index");
  EXPECT_EQ(serve_asset(rows, "/d").body, "the page");
  EXPECT_EQ(serve_asset(rows, "/a").content_type, "application/octet-stream");
}

TEST_F(FallbackTable, AnswersNotFoundWithoutAPageAndRefusesADamagedEntry) {
  add("/x.js", std::string(5000, 'x'), true);
  const auto rows = table();
  EXPECT_EQ(serve_asset(rows, "/y").status, 404);
  EXPECT_EQ(serve_asset(rows, "/x.js").status, 500);
}

}  // namespace
}  // namespace vorna::shell
