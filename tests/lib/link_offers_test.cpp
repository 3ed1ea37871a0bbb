// The offers the shell keeps for the page: one per address, bounded, answered once for the run.
#include "lib/link_offers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorna::shell {
namespace {

std::string import_of(std::string_view encoded) { return "vorna://import/" + std::string(encoded); }

TEST(LinkOffers, ReadsTheAddressAsItIsFetched) {
  struct Case {
    std::string link;
    LinkTaken taken;
    nlohmann::json entry;  // without its id
  };
  const std::vector<Case> cases{
      {import_of("https%3A%2F%2Fsub.example.net%2Flist%3Ft%3D1"), LinkTaken::offered,
       {{"url", "https://sub.example.net/list?t=1"}, {"host", "sub.example.net"}, {"name", "sub.example.net"}}},
      // The prefix in any case; a port the scheme has by default is not shown.
      {"VORNA://Import/HTTP%3A%2F%2F203.0.113.7%3A80%2Fs", LinkTaken::offered,
       {{"url", "http://203.0.113.7/s"}, {"host", "203.0.113.7"}, {"name", "203.0.113.7"}}},
      {import_of("http%3A%2F%2F%5B2001%3Adb8%3A%3A1%5D%3A8080%2Fs"), LinkTaken::offered,
       {{"url", "http://[2001:db8::1]:8080/s"}, {"host", "[2001:db8::1]:8080"}, {"name", "[2001:db8::1]"}}},
      // Numbers as browsers and curl both read them.
      {import_of("http%3A%2F%2F0xcb.0.113.7%2Fs"), LinkTaken::offered,
       {{"url", "http://203.0.113.7/s"}, {"host", "203.0.113.7"}, {"name", "203.0.113.7"}}},
      // An international name in its ASCII form; a name in capitals as it is looked up.
      {import_of("HTTPS%3A%2F%2FA.Example%2Fs"), LinkTaken::offered,
       {{"url", "https://A.Example/s"}, {"host", "a.example"}, {"name", "a.example"}}},
      {import_of("https%3A%2F%2Fb%C3%BCcher.example%2Fs"), LinkTaken::offered,
       {{"url", "https://bücher.example/s"}, {"host", "xn--bcher-kva.example"}, {"name", "xn--bcher-kva.example"}}},
      // The user information is no host: curl's reading names the host after "@".
      {import_of("http%3A%2F%2F198.51.100.1%3A1%5C%40198.51.100.2%3A2%2Fsub"), LinkTaken::refused,
       {{"refused", "read_apart"},
        {"error", "The link is not offered: the address holds a backslash before its path, where web browsers and "
                  "the HTTP client would read different hosts"}}},
      {import_of("file%3A%2F%2F%2Fetc%2Fpasswd"), LinkTaken::refused,
       {{"refused", "no_address"}, {"error", "The link is not offered: URL scheme is not allowed"}}},
      {import_of("plain-text"), LinkTaken::refused, {{"refused", "no_address"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.link);
    LinkOffers offers;
    EXPECT_EQ(offers.take(test.link), test.taken);
    const nlohmann::json waiting = offers.waiting();
    ASSERT_EQ(waiting.size(), 1u);
    nlohmann::json entry = waiting[0];
    EXPECT_EQ(entry["id"], 1);
    entry.erase("id");
    if (!test.entry.contains("error")) entry.erase("error");
    EXPECT_EQ(entry, test.entry);
  }
}

TEST(LinkOffers, TakesOnlyImportLinksWithAWellFormedAddress) {
  for (const std::string_view link :
       {"vorna://import/", "vorna://import", "vorna://settings/x", "https://import/x", " vorna://import/x",
        "vorna://import/a\nb", "vorna://import/a\rb", "vorna://import/%zz", "vorna://import/%E2%82", "vorna://import/%"}) {
    SCOPED_TRACE(link);
    LinkOffers offers;
    EXPECT_EQ(offers.take(link), LinkTaken::not_import);
    EXPECT_TRUE(offers.waiting().empty());
  }
}

TEST(LinkOffers, OneOfferPerAddressHoweverItIsWritten) {
  LinkOffers offers;
  EXPECT_EQ(offers.take(import_of("http%3A%2F%2F192.0.2.1%2Fs")), LinkTaken::offered);
  for (const std::string_view same :
       {"vorna://import/http%3A%2F%2F192.0.2.1%2Fs", "VORNA://IMPORT/http%3a%2f%2f192.0.2.1%2fs",
        "vorna://import/HTTP://192.0.2.1/s", "vorna://import/http%3A%2F%2F192.0.2.1%3A80%2Fs"}) {
    EXPECT_EQ(offers.take(same), LinkTaken::known) << same;
  }
  EXPECT_EQ(offers.take(import_of("http%3A%2F%2F192.0.2.1%3A8080%2Fs")), LinkTaken::offered);
  EXPECT_EQ(offers.waiting().size(), 2u);
}

TEST(LinkOffers, ManyLinksWaitWithinTheBoundAndLaterOnesAreTakenOnceRoomIsMade) {
  LinkOffers offers;
  std::size_t offered = 0;
  std::size_t full = 0;
  for (int number = 0; number < 150; ++number) {
    const LinkTaken taken = offers.take(import_of("http%3A%2F%2F192.0.2.1%2Fsub%2F" + std::to_string(number)));
    offered += taken == LinkTaken::offered ? 1 : 0;
    full += taken == LinkTaken::full ? 1 : 0;
  }
  EXPECT_EQ(offered, LinkOffers::max_waiting);
  EXPECT_EQ(full, 150 - LinkOffers::max_waiting);
  EXPECT_EQ(offers.waiting().size(), LinkOffers::max_waiting);
  // A refused link is not kept as known: once an answer makes room, it is offered.
  const std::string later = import_of("http%3A%2F%2F192.0.2.1%2Fsub%2F149");
  EXPECT_EQ(offers.take(later), LinkTaken::full);
  ASSERT_TRUE(offers.answer(offers.waiting()[0]["id"].get<std::uint32_t>(), false) == std::nullopt);
  EXPECT_EQ(offers.take(later), LinkTaken::offered);
  EXPECT_EQ(offers.waiting().back()["url"], "http://192.0.2.1/sub/149");
}

TEST(LinkOffers, AnAnsweredOfferIsGoneForTheRunAndHandsItsAddressOutOnce) {
  LinkOffers offers;
  const std::string link = import_of("https%3A%2F%2F198.51.100.9%2Fs");
  ASSERT_EQ(offers.take(link), LinkTaken::offered);
  ASSERT_EQ(offers.take(import_of("http%3A%2F%2F198.51.100.10%2Fs")), LinkTaken::offered);
  EXPECT_EQ(offers.answer(1, true), "https://198.51.100.9/s");
  EXPECT_EQ(offers.answer(1, true), std::nullopt) << "a second answer adds nothing";
  EXPECT_EQ(offers.answer(99, true), std::nullopt);
  EXPECT_EQ(offers.take(link), LinkTaken::known) << "answered: never offered again in this run";
  EXPECT_EQ(offers.answer(2, false), std::nullopt);
  EXPECT_EQ(offers.take(import_of("http%3A%2F%2F198.51.100.10%2Fs")), LinkTaken::known);
  EXPECT_TRUE(offers.waiting().empty());
  // A refusal is answered like an offer and hands nothing out.
  ASSERT_EQ(offers.take(import_of("plain")), LinkTaken::refused);
  EXPECT_EQ(offers.answer(3, true), std::nullopt);
  EXPECT_TRUE(offers.waiting().empty());
}

}  // namespace
}  // namespace vorna::shell
