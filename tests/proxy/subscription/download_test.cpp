// The subscription download against real HTTP(S) servers of the test's own on 127.0.0.1.
#include "proxy/subscription/download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "test_http_server.hpp"

namespace vorna::proxy::subscription {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace vorna::proxy::subscription::testing;

// No test may reach a proxy: curl reads these at every transfer, and the desktop's settings
// (GIO's resolver, picked at its first use) stay out with GIO's resolver that knows none.
class NoProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
    setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
  }
};
const auto* const no_proxy_environment = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

model::DeviceInfo sample_device() {
  return {"b1946ac9-2fd4-4b2b-9a5f-3c0e1d2f4a6b", "Linux", "6.1.0-18-amd64", "LENOVO 20XW", "Vorna/1.0"};
}

std::vector<std::string> names_of(const std::vector<model::Server>& servers) {
  std::vector<std::string> names;
  for (const auto& server : servers) names.push_back(server.name);
  return names;
}

TEST(Download, SendsUserAgentAndTheDeviceHeadersInOrderOnlyWhenEnabled) {
  TestHttpServer server({{"/list", {.body = std::string(two_links)}}});
  model::DeviceInfo device = sample_device();
  device.hwid = "";  // an unreadable machine id still sends the header, empty
  ASSERT_TRUE(fetch_subscription_blocking(server.url("/list"), std::nullopt, device));
  ASSERT_TRUE(fetch_subscription_blocking(server.url("/list"), std::nullopt, std::nullopt));

  auto heads = server.requests();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_THAT(heads[0], StartsWith("GET /list HTTP/1.1\r\n"));
  auto with_device = header_lines(heads[0]);
  EXPECT_THAT(with_device, ::testing::IsSupersetOf({"User-Agent: Vorna/1.0", "Accept: */*"}));
  std::vector<std::string> device_lines;
  for (const auto& line : with_device) {
    if (line.starts_with("x-")) device_lines.push_back(line);
  }
  EXPECT_THAT(device_lines, ::testing::ElementsAre("x-hwid:", "x-device-os: Linux", "x-ver-os: 6.1.0-18-amd64",
                                                 "x-device-model: LENOVO 20XW"));
  for (const auto& line : header_lines(heads[1])) EXPECT_THAT(line, ::testing::Not(StartsWith("x-"))) << line;
  EXPECT_THAT(header_lines(heads[1]), ::testing::Contains("User-Agent: Vorna/1.0"));
}

TEST(Download, BuildsTheSubscriptionRecordAroundTheServers) {
  TestHttpServer server({{"/list", {.body = std::string(two_links)}}});
  // The URL is stored as passed, however the client normalises it for the request.
  std::string url = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/list";
  auto before = static_cast<std::uint64_t>(std::time(nullptr));
  auto first = fetch_subscription_blocking(url, "Mine", std::nullopt);
  auto second = fetch_subscription_blocking(url, "Mine", std::nullopt);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();

  const auto& sub = first->subscription;
  EXPECT_EQ(sub.url, url);
  EXPECT_EQ(sub.name, "Mine");
  EXPECT_THAT(names_of(first->servers), ::testing::ElementsAre("One", "Two"));
  ASSERT_EQ(sub.servers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sub.servers[i], first->servers[i].id);
    EXPECT_EQ(first->servers[i].subscription_id, sub.id);
  }
  ASSERT_TRUE(sub.updated_at);
  EXPECT_GE(*sub.updated_at, before);
  EXPECT_LE(*sub.updated_at, static_cast<std::uint64_t>(std::time(nullptr)));
  EXPECT_THAT(sub.id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

  std::set<std::string> ids{sub.id, second->subscription.id};
  for (const auto& s : first->servers) ids.insert(s.id);
  for (const auto& s : second->servers) ids.insert(s.id);
  EXPECT_EQ(ids.size(), 6u) << "every download makes fresh identifiers";
}

struct NamingCase {
  std::string what;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> caller_name;
  std::string expected;
};

TEST(Download, NamesTheSubscriptionByCallerHeadersOrHost) {
  const std::vector<NamingCase> cases{
      {"plain title, trimmed", {{"profile-title", "  My List  "}}, std::nullopt, "My List"},
      {"base64 title", {{"profile-title", "base64:0JzQvtC5INGB0L/QuNGB0L7QuiDwn5qA"}}, std::nullopt, "Мой список 🚀"},
      {"header name in any case", {{"Profile-Title", "Upper"}}, std::nullopt, "Upper"},
      {"raw UTF-8 title falls through",
       {{"profile-title", "Мой"}, {"content-disposition", "attachment; filename=\"list.txt\""}},
       std::nullopt,
       "list.txt"},
      {"base64 without colon is plain", {{"profile-title", "base64"}}, std::nullopt, "base64"},
      {"bad base64 falls through to the host", {{"profile-title", "base64:@@@"}}, std::nullopt, "127.0.0.1"},
      {"the file name ends with its parameter",
       {{"content-disposition", "attachment; filename=\"list.txt\"; size=12"}},
       std::nullopt,
       "list.txt"},
      {"filename* before filename",
       {{"content-disposition", "attachment; filename=\"EURO rates\"; filename*=utf-8''%e2%82%ac%20rates"}},
       std::nullopt,
       "€ rates"},
      {"filename* in ISO-8859-1",
       {{"content-disposition", "attachment; filename*=ISO-8859-1'en'%A3%20rates"}},
       std::nullopt,
       "£ rates"},
      {"filename* in an unknown charset",
       {{"content-disposition", "attachment; filename*=x-unknown''abc; filename=\"plain\\\".txt\""}},
       std::nullopt,
       "plain\".txt"},
      {"first title header wins", {{"profile-title", "First"}, {"profile-title", "Second"}}, std::nullopt, "First"},
      {"caller's name wins", {{"profile-title", "Hint"}}, "Mine", "Mine"},
      {"empty caller's name counts as none", {{"profile-title", "Hint"}}, "", "Hint"},
      {"blank caller's name is kept", {{"profile-title", "Hint"}}, "   ", "   "},
      {"no hint: the host alone", {}, std::nullopt, "127.0.0.1"},
  };
  std::map<std::string, Route> routes;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    routes["/n" + std::to_string(i)] = {.headers = cases[i].headers, .body = std::string(two_links)};
  }
  TestHttpServer server(routes);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto result = fetch_subscription_blocking(server.url("/n" + std::to_string(i) + "?token=abc"),
                                              cases[i].caller_name, std::nullopt);
    ASSERT_TRUE(result) << cases[i].what << ": " << result.error();
    EXPECT_EQ(result->subscription.name, cases[i].expected) << cases[i].what;
  }
}

TEST(Download, ReadsTheHeadersOfTheFinalResponseOnly) {
  // Every hop of /redirect/N announces "Hop N"; the final reply announces nothing.
  TestHttpServer server({{"/plain", {.body = std::string(two_links)}},
                         {"/titled", {.headers = {{"profile-title", "Final"}}, .body = std::string(two_links)}}});
  auto plain = fetch_subscription_blocking(server.url("/redirect/2/plain"), std::nullopt, std::nullopt);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->subscription.name, "127.0.0.1");
  auto titled = fetch_subscription_blocking(server.url("/redirect/2/titled"), std::nullopt, std::nullopt);
  ASSERT_TRUE(titled) << titled.error();
  EXPECT_EQ(titled->subscription.name, "Final");
}

TEST(Download, DecodesTheBodyByItsCharsetAndByteOrderMark) {
  // "vless://…#Привет" in windows-1251, and the same list as UTF-16LE behind a BOM that
  // overrides the header's utf-8.
  std::string cp1251 = "vless://5f1c8f3e-3a4b-4c2d-9e8f-0a1b2c3d4e5f@h.example:443#\xCF\xF0\xE8\xE2\xE5\xF2\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string(two_links)) {
    utf16 += c;
    utf16 += '\0';
  }
  TestHttpServer server({
      {"/cp1251", {.headers = {{"Content-Type", "text/plain; charset=windows-1251"}}, .body = cp1251}},
      {"/utf16", {.headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = utf16}},
      {"/unknown-label", {.headers = {{"Content-Type", "text/plain; charset=klingon"}}, .body = std::string(two_links)}},
  });
  auto cyrillic = fetch_subscription_blocking(server.url("/cp1251"), std::nullopt, std::nullopt);
  ASSERT_TRUE(cyrillic) << cyrillic.error();
  EXPECT_THAT(names_of(cyrillic->servers), ::testing::ElementsAre("Привет"));
  for (const char* path : {"/utf16", "/unknown-label"}) {
    auto result = fetch_subscription_blocking(server.url(path), std::nullopt, std::nullopt);
    ASSERT_TRUE(result) << result.error();
    EXPECT_THAT(names_of(result->servers), ::testing::ElementsAre("One", "Two")) << path;
  }
}

TEST(Download, AReplyThatIsNotASuccessIsABodyError) {
  // What panels answer while they are down or the token is wrong: none of it is a list.
  struct Case {
    std::string path;
    Route route;
    long status;
  };
  const std::vector<Case> cases{
      {"/html-404", {.status = 404, .headers = {{"Content-Type", "text/html"}}, .body = "<html>Not Found</html>"}, 404},
      {"/json-404",
       {.status = 404, .headers = {{"Content-Type", "application/json"}}, .body = R"({"detail":"Not Found"})"},
       404},
      {"/bad-gateway", {.status = 502, .body = "<html><body>502 Bad Gateway</body></html>"}, 502},
      {"/links-on-500", {.status = 500, .body = std::string(two_links)}, 500},
      {"/redirect-without-location", {.status = 302, .body = std::string(two_links)}, 302},
  };
  std::map<std::string, Route> routes;
  for (const auto& c : cases) routes[c.path] = c.route;
  TestHttpServer server(routes);
  for (const auto& c : cases) {
    auto result = fetch_subscription_blocking(server.url(c.path), std::nullopt, std::nullopt);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), "request or response body error for url (" + server.url(c.path) +
                                  "): the server answered with status " + std::to_string(c.status));
  }
  // The URL is that of the reply that failed, after the redirects.
  auto redirected = fetch_subscription_blocking(server.url("/redirect/2/json-404"), std::nullopt, std::nullopt);
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error(), "request or response body error for url (" + server.url("/redirect/0/json-404") +
                                    "): the server answered with status 404");
}

TEST(Download, ASuccessWithoutServersIsStillASuccess) {
  // A panel may really have emptied the list; the commands decide what that means.
  TestHttpServer server({{"/empty", {.body = ""}},
                         {"/none", {.status = 203, .body = "# nothing here\n"}},
                         {"/no-content", {.status = 204}}});
  for (const char* path : {"/empty", "/none", "/no-content"}) {
    auto result = fetch_subscription_blocking(server.url(path), std::nullopt, std::nullopt);
    ASSERT_TRUE(result) << path << ": " << result.error();
    EXPECT_TRUE(result->servers.empty()) << path;
    EXPECT_TRUE(result->subscription.servers.empty()) << path;
  }
}

TEST(Download, RequestTargetEscapesAreUpperCaseAndTheUsersOwnKept) {
  TestHttpServer server({{"/%D0%BF%D1%83%20%D1%82%D1%8C/a%2fb", {.body = std::string(two_links)}}});
  const std::string url = server.url("/пу ть/a%2fb?q=т#фрагмент");
  auto result = fetch_subscription_blocking(url, std::nullopt, std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->subscription.url, url) << "the record keeps the URL as given";
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0], StartsWith("GET /%D0%BF%D1%83%20%D1%82%D1%8C/a%2fb?q=%D1%82 HTTP/1.1\r\n"));
}

TEST(Download, FollowsTenRedirectsButNotElevenNorToAnotherScheme) {
  TestHttpServer server({{"/", {.body = std::string(two_links)}},
                         {"/bad-location", {.status = 301, .headers = {{"Location", "http://[::1"}}}}});
  auto ten = fetch_subscription_blocking(server.url("/redirect/10"), std::nullopt, std::nullopt);
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->servers.size(), 2u);
  EXPECT_EQ(server.requests().size(), 11u);

  auto eleven = fetch_subscription_blocking(server.url("/redirect/11"), std::nullopt, std::nullopt);
  ASSERT_FALSE(eleven);
  EXPECT_THAT(eleven.error(), StartsWith("error following redirect for url (" + server.url("/redirect/")));

  for (const char* path : {"/to-ftp", "/bad-location"}) {
    auto refused = fetch_subscription_blocking(server.url(path), std::nullopt, std::nullopt);
    ASSERT_FALSE(refused) << path;
    EXPECT_THAT(refused.error(), StartsWith("error following redirect for url (")) << path;
  }
}

TEST(Download, MapsTimeoutsToTheStageTheyHitAndStopsWithinTheLimit) {
  TestHttpServer server({
      {"/slow-headers", {.body = std::string(two_links), .stall_before = 20}},
      {"/slow-body", {.body = std::string(two_links), .stall_after = 20, .partial = 10}},
  });
  HttpGetOptions options;
  options.timeout = std::chrono::milliseconds(1000);
  for (auto [path, kind] : {std::pair{"/slow-headers", "error sending request for url ("},
                            std::pair{"/slow-body", "request or response body error for url ("}}) {
    auto start = std::chrono::steady_clock::now();
    auto result = fetch_subscription_blocking(server.url(path), std::nullopt, std::nullopt, options);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result) << path;
    EXPECT_THAT(result.error(), StartsWith(std::string(kind) + server.url(path) + "): ")) << result.error();
    EXPECT_LT(took, std::chrono::seconds(10)) << path;
  }
}

TEST(Download, RefusesWhatItCannotSend) {
  int port = unused_port();
  std::string refused_url = "http://127.0.0.1:" + std::to_string(port) + "/list";
  auto refused = fetch_subscription_blocking(refused_url, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("error sending request for url (" + refused_url + "): "));

  const std::vector<std::pair<std::string, std::string>> builder_cases{
      {"ftp://127.0.0.1/list.txt", "builder error for url (ftp://127.0.0.1/list.txt): URL scheme is not allowed"},
      {"file:///etc/passwd", "builder error for url (file:///etc/passwd): URL scheme is not allowed"},
      {"not a url", "builder error: "},
      {"http://", "builder error: "},
      {"http://127.0.0.1:99999/", "builder error: "},
  };
  for (const auto& [url, expected] : builder_cases) {
    auto result = fetch_subscription_blocking(url, std::nullopt, std::nullopt);
    ASSERT_FALSE(result) << url;
    EXPECT_THAT(result.error(), StartsWith(expected)) << url;
  }
}

TEST(Download, MessagesShowTheUrlWithoutItsCredentialsAndQuery) {
  // Every way a download fails, with a URL that carries a password and a token: the message
  // (which the page shows and the log keeps) names the URL without either.
  TestHttpServer server({{"/missing", {.status = 404, .body = "Not Found"}},
                         {"/large", {.body = std::string(64, 'x')}},
                         {"/bad-location", {.status = 301, .headers = {{"Location", "http://[::1"}}}}});
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string closed = "http://127.0.0.1:" + std::to_string(unused_port());
  const std::string secret = "user:PASSWORD@";
  const std::string query = "?token=TOKEN#TOKEN";
  struct Case {
    std::string url;
    std::string starts;  // the message up to its cause
  };
  const std::vector<Case> cases{
      {"http://" + secret + origin.substr(7) + "/missing" + query,
       "request or response body error for url (" + origin + "/missing): the server answered with status 404"},
      {"http://" + secret + origin.substr(7) + "/redirect/11" + query,
       "error following redirect for url (" + origin + "/redirect/"},
      {"http://" + secret + origin.substr(7) + "/bad-location" + query,
       "error following redirect for url (" + origin + "/bad-location): "},
      {"http://" + secret + origin.substr(7) + "/large" + query,
       "request or response body error for url (" + origin + "/large): the body is larger than 16 bytes"},
      {"http://" + secret + closed.substr(7) + "/list" + query, "error sending request for url (" + closed + "/list): "},
      {"ftp://" + secret + "127.0.0.1/list" + query, "builder error for url (ftp://127.0.0.1/list): "},
      {"http://" + secret + "127.0.0.1\\@127.0.0.1/list" + query, "builder error: the address holds a backslash"},
  };
  HttpGetOptions options;
  options.max_body_bytes = 16;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.url);
    auto result = fetch_subscription_blocking(test.url, std::nullopt, sample_device(), options);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith(test.starts));
    EXPECT_THAT(result.error(), ::testing::Not(HasSubstr("PASSWORD")));
    EXPECT_THAT(result.error(), ::testing::Not(HasSubstr("TOKEN")));
    EXPECT_THAT(result.error(), ::testing::Not(HasSubstr("user")));
  }
}

TEST(Download, RefusesAnAuthorityThatReadersTakeToDifferentHosts) {
  // A browser ends the authority at a backslash and decodes or refuses the rest; curl reads
  // each its own way. None of these is asked for, so no request reaches any host.
  TestHttpServer server({{"/list", {.body = std::string(two_links)}}});
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string_view named;
  };
  const std::vector<Case> cases{
      {"http://127.0.0.1:1\\@127.0.0.1:" + port + "/list", "a backslash"},
      {"http://u\\p@127.0.0.1:" + port + "/list", "a backslash"},
      {"http://127.0.0.1:" + port + "\\x/list", "a backslash"},
      {"http://127.0.0.1%5C:" + port + "/list", "a backslash"},
      {"http://127.0.0.1%7Cx:" + port + "/list", "a vertical bar"},
      {"http://127.0.0.1|x:" + port + "/list", "a vertical bar"},
      {"http://127.0.0.1^:" + port + "/list", "a caret"},
      {"http://127.0.0.1{:" + port + "/list", "a brace"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.url);
    auto result = fetch_subscription_blocking(test.url, std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "builder error: the address holds " + std::string(test.named) +
                                  " before its path, where web browsers and the HTTP client would read different hosts");
  }
  EXPECT_TRUE(server.requests().empty());
  // What both read alike still goes: escapes in the user information and in the host, a "%" in
  // the path.
  for (const std::string& url : {"http://a%5Cb@127.0.0.1:" + port + "/list", "http://127.0.0.%31:" + port + "/list",
                                 "http://127.0.0.1:" + port + "/list%25"}) {
    auto result = fetch_subscription_blocking(url, std::nullopt, std::nullopt);
    EXPECT_TRUE(result || !result.error().starts_with("builder error")) << url << ": " << result.error();
  }
}

TEST(Download, RefusesAControlCharacterInADeviceValueBeforeSending) {
  TestHttpServer server({{"/list", {.body = std::string(two_links)}}});
  model::DeviceInfo device = sample_device();
  device.model = "Evil\r\nx-injected: 1";
  auto result = fetch_subscription_blocking(server.url("/list"), std::nullopt, device);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "builder error for url (" + server.url("/list") + "): invalid value for header x-device-model");
  EXPECT_TRUE(server.requests().empty());
}

TEST(Download, VerifiesServerCertificates) {
  TempDir dir;
  TlsFiles files = make_self_signed_certificate(dir.path());
  TestHttpServer server({{"/list", {.body = std::string(two_links)}}}, files);

  auto refused = fetch_subscription_blocking(server.url("/list"), std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("error sending request for url (" + server.url("/list") + "): "));
  EXPECT_THAT(refused.error(), HasSubstr("certificate"));

  // The same server is fine once its certificate is a trusted root: TLS itself works.
  HttpGetOptions trusting;
  trusting.ca_file = files.certificate.string();
  auto trusted = fetch_subscription_blocking(server.url("/list"), std::nullopt, std::nullopt, trusting);
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->servers.size(), 2u);
}

TEST(Download, CapsTheBody) {
  TestHttpServer server({{"/list", {.body = std::string(two_links)}}});
  HttpGetOptions exact;
  exact.max_body_bytes = two_links.size();
  EXPECT_TRUE(fetch_subscription_blocking(server.url("/list"), std::nullopt, std::nullopt, exact));
  HttpGetOptions smaller;
  smaller.max_body_bytes = two_links.size() - 1;
  auto cut = fetch_subscription_blocking(server.url("/list"), std::nullopt, std::nullopt, smaller);
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error(), StartsWith("request or response body error for url (" + server.url("/list") + "): "));

  // The default cap is 32 MiB.
  auto huge = fetch_subscription_blocking(server.url("/big/33554433"), std::nullopt, std::nullopt);
  ASSERT_FALSE(huge);
  EXPECT_THAT(huge.error(), HasSubstr("larger than 33554432 bytes"));
}

TEST(Download, GoesThroughTheProxyOfTheEnvironment) {
  // The test server plays the proxy: the host below is never resolved by the client.
  TestHttpServer proxy({{"/list", {.body = std::string(two_links)}}});
  setenv("http_proxy", proxy.url("").c_str(), 1);
  auto result = fetch_subscription_blocking("http://subscriptions.invalid/list", std::nullopt, std::nullopt);
  unsetenv("http_proxy");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->subscription.name, "subscriptions.invalid");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_THAT(proxy.requests()[0], StartsWith("GET http://subscriptions.invalid/list HTTP/1.1\r\n"));
}

TEST(Download, LogsOnlyTheNameAndTheCount) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto logger = log::target("vorna::proxy::subscription");
  logger->sinks().push_back(sink);
  auto old_level = logger->level();
  logger->set_level(spdlog::level::debug);

  TestHttpServer server({{"/list", {.headers = {{"profile-title", "Named"}}, .body = std::string(two_links)}}});
  ASSERT_TRUE(fetch_subscription_blocking(server.url("/list?token=s3cr3t"), std::nullopt, sample_device()));
  ASSERT_FALSE(fetch_subscription_blocking(server.url("/redirect/11"), std::nullopt, sample_device()));

  logger->sinks().pop_back();
  logger->set_level(old_level);
  EXPECT_THAT(sink->last_formatted(), ::testing::ElementsAre(HasSubstr("Fetched subscription 'Named': 2 servers")));
  for (const auto& line : sink->last_formatted()) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("s3cr3t")));
    EXPECT_THAT(line, ::testing::Not(HasSubstr(sample_device().hwid)));
  }
}

std::vector<std::string> device_lines_of(const std::string& head) {
  std::vector<std::string> lines;
  for (const auto& line : header_lines(head)) {
    if (line.starts_with("x-")) lines.push_back(line);
  }
  return lines;
}

TEST(Download, SendsTheDeviceHeadersOnlyToTheOriginTheUserAdded) {
  TestHttpServer elsewhere({{"/list", {.body = std::string(two_links)}}});
  TestHttpServer origin({
      {"/away", {.status = 302, .headers = {{"Location", elsewhere.url("/list")}}}},
      {"/here", {.status = 301, .headers = {{"Location", "/list"}}}},
      {"/list", {.body = std::string(two_links)}},
  });
  for (const char* path : {"/away", "/here"}) {
    auto result = fetch_subscription_blocking(origin.url(path), std::nullopt, sample_device());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->servers.size(), 2u);
  }
  const auto heads = origin.requests();
  ASSERT_EQ(heads.size(), 3u);  // /away, /here, /list
  for (const auto& head : heads) EXPECT_EQ(device_lines_of(head).size(), 4u) << head;
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_THAT(device_lines_of(elsewhere.requests()[0]), ::testing::IsEmpty()) << "another port is another origin";
  EXPECT_THAT(header_lines(elsewhere.requests()[0]), ::testing::Contains("User-Agent: Vorna/1.0"));
}

TEST(Download, RefusesARedirectFromHttpsToHttp) {
  TestHttpServer plain({{"/list", {.body = std::string(two_links)}}});
  TempDir dir;
  TlsFiles files = make_self_signed_certificate(dir.path());
  TestHttpServer secure({{"/down", {.status = 302, .headers = {{"Location", plain.url("/list")}}}}}, files);
  HttpGetOptions trusting;
  trusting.ca_file = files.certificate.string();
  auto result = fetch_subscription_blocking(secure.url("/down"), std::nullopt, sample_device(), trusting);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "error following redirect for url (" + secure.url("/down") +
                                "): refusing a redirect from https to http");
  EXPECT_TRUE(plain.requests().empty());
}

TEST(Download, OneTimeLimitCoversTheWholeRedirectChain) {
  // Each hop answers within the limit, the chain does not.
  TestHttpServer server({{"/loop", {.status = 302, .headers = {{"Location", "/loop"}}, .stall_before = 0.6}}});
  HttpGetOptions options;
  options.timeout = std::chrono::milliseconds(1000);
  auto result = fetch_subscription_blocking(server.url("/loop"), std::nullopt, std::nullopt, options);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("error sending request for url (" + server.url("/loop") + "): "));
  EXPECT_LE(server.requests().size(), 2u);
}

long peak_memory_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(Download, RefusesABodyWithMoreServersThanTheLimit) {
  // 32 MiB of 25-byte links: 1.3 million servers if nothing stopped the reading.
  TestHttpServer server({});
  const std::string url = server.url("/links/33554432");
  auto result = fetch_subscription_blocking(url, std::nullopt, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "request or response body error for url (" + url + "): the subscription lists more than 100000 servers");
  std::printf("peak memory of the test process: %ld MiB\n", peak_memory_kib() / 1024);
}

TEST(Download, RunsAsATaskOnTheBlockingPool) {
  TestHttpServer server({{"/list", {.body = std::string(two_links)}}});
  runtime::Runtime rt;
  auto context = rt.context();
  auto result = rt.block_on(fetch_subscription(context.blocking, server.url("/list"), "Task", true));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->subscription.name, "Task");
  EXPECT_EQ(result->servers.size(), 2u);
  // With the setting on, the device information of this machine went out.
  auto lines = header_lines(server.requests().at(0));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("x-device-os:"); }));
}

}  // namespace
}  // namespace vorna::proxy::subscription
