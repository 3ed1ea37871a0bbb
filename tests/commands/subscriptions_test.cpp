// The subscription commands against a real HTTP server on 127.0.0.1.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "test_http_server.hpp"

namespace vorna::commands::testing {
namespace {

using nlohmann::json;
using proxy::subscription::testing::Route;
using proxy::subscription::testing::TestHttpServer;
using vorna::testing::read_bytes;

constexpr std::string_view two_links =
    "trojan://pw@a.example:443#First\n"
    "vless://5f1c8f3e-3a4b-4c2d-9e8f-0a1b2c3d4e5f@b.example:8443?security=tls#Second\n";

std::vector<std::string> ids_of_servers(const model::AppState& state) {
  std::vector<std::string> ids;
  for (const auto& server : state.servers) ids.push_back(server.id);
  return ids;
}

// `two_links` packed by gzip: what a server sends under "content-encoding: gzip" to a client
// that never asked for it.
std::string gzip_of_two_links() {
  constexpr std::string_view hex =
      "1f8b08000000000002032b29cacf4accb3d2d72f287748d44bad48cc2dc849b53231315676cb2c2a2ee12acb492d2e"
      "064a9ba619265ba419a7ea1a279a24e99a241ba5e85aa65aa4e91a241a2619251ba798a49aa63924c10db0009a605f"
      "9c9a5c5a945952695b9253ac1c9c9a9c9f97c20500e7ed76db70000000";
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// Nothing listens there: the download itself fails.
std::string unreachable_url() {
  return "http://127.0.0.1:" + std::to_string(proxy::subscription::testing::unused_port()) + "/list";
}

class SubscriptionCommandsTest : public CommandFixture {
 protected:
  std::set<std::string> subscription_ids_of(const json& summaries) {
    std::set<std::string> ids;
    for (const auto& summary : summaries) ids.insert(summary.at("subscription_id").get<std::string>());
    return ids;
  }

  // A state with one subscription "S" (stored name "Stored", updated long ago) whose server
  // "old" came from it, and a server added by hand after it.
  model::AppState state_with_subscription(std::string url) {
    model::AppState state = model::fresh_state();
    model::Server old;
    old.id = "old";
    old.name = "Old";
    old.address = "c.example";
    old.port = 1;
    old.subscription_id = "S";
    model::Server hand = old;
    hand.id = "hand";
    hand.subscription_id.reset();
    state.servers = {old, hand};
    state.subscriptions = {
        model::Subscription{.id = "S", .name = "Stored", .url = std::move(url), .servers = {"old", "hand"},
                            .updated_at = 1}};
    return state;
  }

  TestHttpServer server_{{
      {"/list", Route{.headers = {{"profile-title", "Named"}}, .body = std::string(two_links)}},
      {"/empty", Route{.body = ""}},
      {"/blank", Route{.body = " \r\n\t\n  "}},
      // Answers of 200 that are no list: a panel's login page, and bytes the client cannot read.
      {"/page", Route{.headers = {{"content-type", "text/html; charset=utf-8"}},
                      .body = "<!DOCTYPE html><html><head><title>Sign in</title></head>"
                              "<body><form action=\"/login\"><input name=\"token\"></form></body></html>\n"}},
      {"/packed", Route{.headers = {{"content-type", "text/plain"}, {"content-encoding", "gzip"}},
                        .body = gzip_of_two_links()}},
      {"/held", Route{.body = std::string(two_links), .hold_until = folder_ / "release"}},
      // What panels send when they are down or the token is wrong: never a list of servers.
      {"/down", Route{.status = 502, .body = "<html><body>502 Bad Gateway</body></html>"}},
      {"/gone", Route{.status = 404, .headers = {{"content-type", "application/json"}}, .body = R"({"detail":"Not Found"})"}},
  }};
};

TEST_F(SubscriptionCommandsTest, AddStoresTheSubscriptionWithItsServersEachTime) {
  EXPECT_EQ(value("get_subscriptions"), json::array());
  const std::string url = server_.url("/list");
  // No name, null and the empty text all let the download name it.
  std::vector<json> payloads = {json{{"url", url}}, json{{"url", url}, {"name", nullptr}}, json{{"url", url}, {"name", ""}}};
  std::vector<std::string> ids;
  for (const json& payload : payloads) {
    json added = value("add_subscription", payload);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]["name"], "First");
    EXPECT_EQ(added[1]["protocol"], "vless");
    auto owners = subscription_ids_of(added);
    ASSERT_EQ(owners.size(), 1u);
    ids.push_back(*owners.begin());
  }
  json named = value("add_subscription", json{{"url", url}, {"name", "Mine"}});
  ASSERT_EQ(named.size(), 2u);

  json listed = value("get_subscriptions");
  ASSERT_EQ(listed.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(listed[i]["id"], ids[i]);
    EXPECT_EQ(listed[i]["name"], "Named");
    EXPECT_EQ(listed[i]["url"], url);
    EXPECT_EQ(listed[i]["server_count"], 2);
    EXPECT_TRUE(listed[i]["updated_at"].is_number());
  }
  EXPECT_EQ(listed[3]["name"], "Mine");
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u) << "one address twice gives two subscriptions";
  model::AppState stored = state();
  EXPECT_EQ(stored.servers.size(), 8u);
  EXPECT_EQ(stored.subscriptions[0].servers, (std::vector<std::string>{stored.servers[0].id, stored.servers[1].id}));
  EXPECT_EQ(read_bytes(state_path()), model::state_text(stored));
}

TEST_F(SubscriptionCommandsTest, AReplyWithoutServersOrAFailedDownloadStoresNothing) {
  EXPECT_EQ(rejection("add_subscription", json{{"url", server_.url("/empty")}}), "Subscription returned no servers");
  std::string missing = rejection("add_subscription", json{{"url", unreachable_url()}});
  EXPECT_TRUE(missing.starts_with("Failed to fetch subscription: ")) << missing;
  EXPECT_EQ(state(), model::fresh_state());
  EXPECT_FALSE(std::filesystem::exists(state_path()));
}

TEST_F(SubscriptionCommandsTest, UpdateRenewsTheServersAtTheEndAndKeepsIdUrlAndStoredName) {
  const std::string url = server_.url("/list");
  reset_context(state_with_subscription(url));
  json renewed = value("update_subscription", json{{"subscriptionId", "S"}});
  ASSERT_EQ(renewed.size(), 2u);
  EXPECT_EQ(subscription_ids_of(renewed), std::set<std::string>{"S"});

  model::AppState after = state();
  ASSERT_EQ(after.servers.size(), 3u);
  EXPECT_EQ(after.servers[0].id, "hand");
  EXPECT_EQ(after.servers[1].id, renewed[0]["id"]);
  EXPECT_EQ(after.servers[2].id, renewed[1]["id"]);
  EXPECT_NE(after.servers[1].id, "old");
  ASSERT_EQ(after.subscriptions.size(), 1u);
  const model::Subscription& subscription = after.subscriptions[0];
  EXPECT_EQ(subscription.id, "S");
  EXPECT_EQ(subscription.url, url);
  EXPECT_EQ(subscription.name, "Stored");
  EXPECT_EQ(subscription.servers, (std::vector<std::string>{after.servers[1].id, after.servers[2].id}));
  EXPECT_GT(subscription.updated_at.value_or(0), 1u);
  EXPECT_EQ(read_bytes(state_path()), model::state_text(after));

  EXPECT_EQ(rejection("update_subscription", json{{"subscriptionId", "s"}}), "Subscription not found");
}

TEST_F(SubscriptionCommandsTest, AnEmptyReplyEmptiesTheSubscriptionAndAFailedOneChangesNothing) {
  for (std::string_view path : {"/empty", "/blank"}) {
    SCOPED_TRACE(path);
    reset_context(state_with_subscription(server_.url(path)));
    EXPECT_EQ(value("update_subscription", json{{"subscriptionId", "S"}}), json::array());
    model::AppState after = state();
    EXPECT_EQ(ids_of_servers(after), (std::vector<std::string>{"hand"}));
    EXPECT_EQ(after.subscriptions[0].servers, std::vector<std::string>{});
    EXPECT_GT(after.subscriptions[0].updated_at.value_or(0), 1u);
    EXPECT_EQ(read_bytes(state_path()), model::state_text(after));
  }

  model::AppState failing = state_with_subscription(unreachable_url());
  reset_context(failing);
  std::string message = rejection("update_subscription", json{{"subscriptionId", "S"}});
  EXPECT_TRUE(message.starts_with("Failed to update subscription: ")) << message;
  EXPECT_EQ(state(), failing);
}

TEST_F(SubscriptionCommandsTest, AnErrorStatusFailsAddAndUpdateAndKeepsWhatIsStored) {
  struct Case {
    std::string path;
    int status;
  };
  for (const Case& reply : {Case{"/down", 502}, Case{"/gone", 404}}) {
    SCOPED_TRACE(reply.path);
    const std::string url = server_.url(reply.path);
    const std::string reason = "request or response body error for url (" + url +
                               "): the server answered with status " + std::to_string(reply.status);

    std::filesystem::remove(state_path());
    reset_context(model::fresh_state());
    EXPECT_EQ(rejection("add_subscription", json{{"url", url}}), "Failed to fetch subscription: " + reason);
    EXPECT_EQ(state(), model::fresh_state());
    EXPECT_FALSE(std::filesystem::exists(state_path()));

    // A stored subscription keeps its servers, its list and its time, in memory and on disk.
    const model::AppState stored = state_with_subscription(url);
    vorna::testing::write_bytes(state_path(), model::state_text(stored));
    reset_context(stored);
    EXPECT_EQ(rejection("update_subscription", json{{"subscriptionId", "S"}}), "Failed to update subscription: " + reason);
    EXPECT_EQ(state(), stored);
    EXPECT_EQ(read_bytes(state_path()), model::state_text(stored));
  }
}

TEST_F(SubscriptionCommandsTest, ABodyOfTwoHundredThatIsNoListFailsAndKeepsWhatIsStored) {
  for (std::string_view path : {"/page", "/packed"}) {
    SCOPED_TRACE(path);
    const std::string url = server_.url(path);
    std::filesystem::remove(state_path());
    reset_context(model::fresh_state());
    EXPECT_EQ(rejection("add_subscription", json{{"url", url}}), "Subscription returned no servers");
    EXPECT_EQ(state(), model::fresh_state());

    const model::AppState stored = state_with_subscription(url);
    const std::string stored_text = model::state_text(stored);
    vorna::testing::write_bytes(state_path(), stored_text);
    reset_context(stored);
    EXPECT_EQ(rejection("update_subscription", json{{"subscriptionId", "S"}}), "Subscription returned no servers");
    EXPECT_EQ(state(), stored);
    EXPECT_EQ(read_bytes(state_path()), stored_text);
  }
  // The client never asks for a packed body, so the server had no reason to send one.
  for (const std::string& head : server_.requests()) EXPECT_EQ(head.find("ccept-Encoding"), std::string::npos) << head;
}

TEST_F(SubscriptionCommandsTest, DeleteRemovesTheServersThatNameItAndSavesOnAMiss) {
  reset_context(state_with_subscription(server_.url("/list")));
  EXPECT_EQ(value("delete_subscription", json{{"subscriptionId", "S"}}), json(nullptr));
  model::AppState after = state();
  // "hand" is in the subscription's list but not its server: it stays.
  EXPECT_EQ(ids_of_servers(after), (std::vector<std::string>{"hand"}));
  EXPECT_TRUE(after.subscriptions.empty());
  std::filesystem::remove(state_path());
  EXPECT_EQ(value("delete_subscription", json{{"subscriptionId", "S"}}), json(nullptr));
  EXPECT_TRUE(std::filesystem::exists(state_path()));
}

TEST_F(SubscriptionCommandsTest, DeletingMostServersGivesTheListsRoomBack) {
  // Many servers of the subscription, and two by hand around them.
  model::AppState before = state_with_subscription(server_.url("/list"));
  model::Server from_subscription = before.servers[0];
  for (int i = 0; i < 20'000; ++i) {
    from_subscription.id = "s" + std::to_string(i);
    before.servers.insert(before.servers.end() - 1, from_subscription);
  }
  reset_context(std::move(before));
  EXPECT_EQ(value("delete_subscription", json{{"subscriptionId", "S"}}), json(nullptr));
  auto shared = context_->shared_state;
  const auto [size, capacity] = runtime_.block_on([shared]() -> runtime::Task<std::pair<std::size_t, std::size_t>> {
    auto locked = co_await shared->lock();
    co_return std::pair{locked->state.servers.size(), locked->state.servers.capacity()};
  });
  EXPECT_EQ(size, 1u);
  EXPECT_LE(capacity, 2 * size + 16);
  EXPECT_EQ(ids_of_servers(state()), (std::vector<std::string>{"hand"}));
}

TEST_F(SubscriptionCommandsTest, AnUpdateWhoseSubscriptionWasDeletedMeanwhileStoresNothing) {
  reset_context(state_with_subscription(server_.url("/held")));
  auto update = send("update_subscription", json{{"subscriptionId", "S"}});
  // The reply is held back until the delete has answered.
  while (server_.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(value("delete_subscription", json{{"subscriptionId", "S"}}), json(nullptr));
  vorna::testing::write_bytes(folder_ / "release", "");
  EXPECT_EQ(update.get(), TextAnswer(std::unexpected(std::string("Subscription not found"))));
  model::AppState after = state();
  EXPECT_EQ(ids_of_servers(after), (std::vector<std::string>{"hand"}));
  EXPECT_EQ(read_bytes(state_path()), model::state_text(after));
}

}  // namespace
}  // namespace vorna::commands::testing
