import type { ServerSummary } from "../../api/types";
import { protocolLabel } from "../../format";

export type SortKey = "name" | "ping" | "protocol";
/** "all", "manual" or a subscription's id. */
export type ServerTab = string;

/** A latency never measured sorts after every measured one. */
const unmeasuredLatency = 99999;

function inTab(server: ServerSummary, tab: ServerTab): boolean {
  return tab === "all" || server.subscription_id === tab || (tab === "manual" && server.subscription_id === null);
}

/** What a query is looked for in, in lower case: the name, the address and the protocol's label. */
function searchTexts(server: ServerSummary): [string, string, string] {
  return [server.name.toLowerCase(), server.address.toLowerCase(), protocolLabel(server.protocol).toLowerCase()];
}

const collator = new Intl.Collator();

const comparators: Record<SortKey, (a: ServerSummary, b: ServerSummary) => number> = {
  name: (a, b) => collator.compare(a.name, b.name),
  ping: (a, b) => (a.latency_ms ?? unmeasuredLatency) - (b.latency_ms ?? unmeasuredLatency),
  protocol: (a, b) => collator.compare(protocolLabel(a.protocol), protocolLabel(b.protocol)),
};

/**
 * The servers in one sort order with the texts a query is looked for in: the whole-list work,
 * done once per list and sort, so that a keystroke only filters.
 */
export interface SortedServers {
  readonly servers: readonly ServerSummary[];
  /** Three lower-case texts per server, in the order of `servers`. */
  readonly texts: readonly string[];
}

/** A sorted copy (stable, so ties keep the store's order); the store's list is left as it is. */
export function sortServers(servers: readonly ServerSummary[], sort: SortKey): SortedServers {
  const sorted = [...servers].sort(comparators[sort]);
  return { servers: sorted, texts: sorted.flatMap(searchTexts) };
}

/**
 * The shown servers in shown order, for the query (as typed, any case) and the tab. Filtering
 * keeps the sorted order, so the result is the filtered list sorted, without sorting again.
 */
export function filterSorted(sorted: SortedServers, query: string, tab: ServerTab): readonly ServerSummary[] {
  const lowerQuery = query.toLowerCase();
  if (lowerQuery === "" && tab === "all") return sorted.servers;
  const { servers, texts } = sorted;
  const shown: ServerSummary[] = [];
  for (let i = 0; i < servers.length; i += 1) {
    const server = servers[i]!;
    if (!inTab(server, tab)) continue;
    if (
      lowerQuery === "" ||
      texts[3 * i]!.includes(lowerQuery) ||
      texts[3 * i + 1]!.includes(lowerQuery) ||
      texts[3 * i + 2]!.includes(lowerQuery)
    )
      shown.push(server);
  }
  return shown;
}

/** The shown servers in shown order, in one step (a sorted copy). */
export function visibleServers(servers: readonly ServerSummary[], query: string, tab: ServerTab, sort: SortKey): ServerSummary[] {
  return [...filterSorted(sortServers(servers, sort), query, tab)];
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
