// parse_share_link over 10,000 links of the golden tables (every scheme, ids included),
// against reading the same 10,000 servers from their stored JSON in the same run.
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "model/json_forms.hpp"
#include "model/server.hpp"
#include "proxy/link_parser/link_parser.hpp"

namespace {

using vorna::proxy::link_parser::parse_share_link;

std::size_t link_count() { return std::getenv("VORNA_BENCH_SMOKE") ? 100 : 10000; }

struct Data {
  std::vector<std::string> links;
  std::string servers_json;

  Data() {
    std::vector<std::string> table_links;
    for (const char* table : {"vless", "trojan", "vmess", "tuic", "shadowsocks", "hysteria2", "wireguard", "ssh"}) {
      const nlohmann::json fixture = vorna::proxy::testing::read_link_fixture(std::string(table) + ".json");
      for (const auto& row : fixture.at("cases")) {
        if (row.contains("server")) table_links.push_back(row.at("link"));
      }
    }
    servers_json = "[";
    for (std::size_t i = 0; i < link_count(); ++i) {
      links.push_back(table_links[i % table_links.size()]);
      if (i > 0) servers_json += ",";
      servers_json += vorna::model::to_pretty_json(parse_share_link(links.back()).value());
    }
    servers_json += "]";
  }
};

Data& data() {
  static Data d;
  return d;
}

void BM_ParseShareLinks(benchmark::State& s) {
  for (auto _ : s) {
    for (const auto& link : data().links) {
      auto server = parse_share_link(link);
      if (!server) s.SkipWithError(server.error().c_str());
      benchmark::DoNotOptimize(server);
    }
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * data().links.size()));
}

void BM_ReadSameServersFromJson(benchmark::State& s) {
  for (auto _ : s) {
    auto servers = vorna::model::from_json_text<std::vector<vorna::model::Server>>(data().servers_json);
    if (!servers) s.SkipWithError(servers.error().c_str());
    benchmark::DoNotOptimize(servers);
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * data().links.size()));
}

BENCHMARK(BM_ParseShareLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSameServersFromJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
