import type { ServerSummary } from "../../api/types";
import { protocolLabel } from "../../format";

export type SortKey = "name" | "ping" | "protocol";
/** "all", "manual" or a subscription's id. */
export type ServerTab = string;

/** A latency never measured sorts after every measured one. */
const unmeasuredLatency = 99999;

/** Whether `server` is shown for the query (as typed, any case) and the tab. */
export function serverMatches(server: ServerSummary, lowerQuery: string, tab: ServerTab): boolean {
  if (tab !== "all" && server.subscription_id !== tab && !(tab === "manual" && server.subscription_id === null)) return false;
  if (lowerQuery === "") return true;
  return (
    server.name.toLowerCase().includes(lowerQuery) ||
    server.address.toLowerCase().includes(lowerQuery) ||
    protocolLabel(server.protocol).toLowerCase().includes(lowerQuery)
  );
}

const collator = new Intl.Collator();

const comparators: Record<SortKey, (a: ServerSummary, b: ServerSummary) => number> = {
  name: (a, b) => collator.compare(a.name, b.name),
  ping: (a, b) => (a.latency_ms ?? unmeasuredLatency) - (b.latency_ms ?? unmeasuredLatency),
  protocol: (a, b) => collator.compare(protocolLabel(a.protocol), protocolLabel(b.protocol)),
};

/** The shown servers in shown order: a sorted copy (stable, so ties keep the store's order). */
export function visibleServers(servers: readonly ServerSummary[], query: string, tab: ServerTab, sort: SortKey): ServerSummary[] {
  const lowerQuery = query.toLowerCase();
  return servers.filter((server) => serverMatches(server, lowerQuery, tab)).sort(comparators[sort]);
}

/** "good" under 200 ms, "medium" under 400 ms, "bad" from 400 ms; "" when never measured. */
export function latencyClass(latency: number | null): "" | "good" | "medium" | "bad" {
  if (latency === null) return "";
  if (latency < 200) return "good";
  if (latency < 400) return "medium";
  return "bad";
}

export type ImportTarget = { kind: "subscription" | "links"; text: string };

/**
 * Where the import box's text goes: trimmed, a text beginning "http" (case-sensitive) is a
 * subscription URL, anything else share links; an empty text goes nowhere.
 */
export function importTarget(text: string): ImportTarget | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  return { kind: trimmed.startsWith("http") ? "subscription" : "links", text: trimmed };
}
