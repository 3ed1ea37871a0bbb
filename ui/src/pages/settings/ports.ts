import type { Settings } from "../../api/types";

/**
 * A port field's number: its text read as a decimal integer from the start (an optional sign,
 * then digits; what follows is ignored). An empty or unreadable text gives 0.
 */
export function readPortField(text: string): number {
  const match = /^\s*([+-]?\d+)/.exec(text);
  return match ? Number.parseInt(match[1] as string, 10) : 0;
}

/** Why the two ports cannot be saved, as a text key, or null when they can. */
export function portProblem(settings: Pick<Settings, "socks_port" | "http_port">): string | null {
  const inRange = (port: number) => Number.isInteger(port) && port >= 1 && port <= 65535;
  if (!inRange(settings.socks_port) || !inRange(settings.http_port)) return "toast.portRange";
  if (settings.socks_port === settings.http_port) return "toast.portsDifferent";
  return null;
}
