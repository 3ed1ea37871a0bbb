// Generated server lists for the browser tests and the benchmark.
import type { MockSubscription } from "../../mock/backend";
import type { Protocol, ServerSummary } from "../../src/api/types";

const places = ["Frankfurt", "[NL] Amsterdam", "US - New York", "Tokyo", "🇸🇬 Singapore", "London", "Paris", "Helsinki", "Warsaw", "Node"];
const protocols: Protocol[] = ["vless", "vmess", "trojan", "shadowsocks", "hysteria2", "custom"];

export const fixtureSubscriptions: MockSubscription[] = [
  { id: "sub-a", name: "Alpha Net", url: "https://a.example.net/sub", servers: [], updated_at: 1_700_000_000 },
  { id: "sub-b", name: "Beta Cloud", url: "https://b.example.net/sub", servers: [], updated_at: null },
];

/**
 * `count` servers: every third by hand, the rest split between the two subscriptions; every
 * fifth never measured. Names carry a place hint and a serial, so searches have known answers.
 */
export function fixtureServers(count: number): ServerSummary[] {
  return Array.from({ length: count }, (_, i) => {
    const place = places[i % places.length]!;
    return {
      id: `srv-${i}`,
      name: `${place} ${String(i).padStart(6, "0")}`,
      address: `node${i}.example.net`,
      port: 443,
      protocol: protocols[i % protocols.length]!,
      latency_ms: i % 5 === 0 ? null : 20 + ((i * 37) % 480),
      subscription_id: i % 3 === 0 ? null : i % 3 === 1 ? "sub-a" : "sub-b",
    };
  });
}
