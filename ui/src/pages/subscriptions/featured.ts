import { translate } from "../../texts/translate";

/**
 * Whether a subscription is featured: its URL holds `host` anywhere, letter case counting.
 * An empty host features nothing.
 */
export function isFeatured(url: string, host: string): boolean {
  return host !== "" && url.includes(host);
}

/** The time of the last download as local date and time, or "Never" for none (null, absent or 0). */
export function formatUpdatedAt(updatedAt: number | null | undefined): string {
  if (!updatedAt) return translate("subs.never");
  return new Date(updatedAt * 1000).toLocaleString();
}

/** "12 servers": the count and the word, which is not changed for one. */
export function serverCountText(count: number): string {
  return `${count} ${translate("subs.servers")}`;
}
