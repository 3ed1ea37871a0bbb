// A small stand-in for the back end's share-link reader: enough to turn pasted links and
// subscription bodies into plausible servers. It is not the real parser.
import type { Protocol } from "../src/api/types";

export interface ParsedServer {
  name: string;
  address: string;
  port: number;
  protocol: Protocol;
}

const schemes: Record<string, Protocol> = {
  vless: "vless",
  vmess: "vmess",
  ss: "shadowsocks",
  trojan: "trojan",
  hysteria2: "hysteria2",
  hy2: "hysteria2",
  tuic: "tuic",
  ssh: "ssh",
  wireguard: "wireguard",
  wg: "wireguard",
};

function decodeBase64(text: string): string | null {
  try {
    const normal = text.replace(/-/g, "+").replace(/_/g, "/").replace(/\s+/g, "");
    const bytes = Uint8Array.from(atob(normal), (char) => char.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

function parseVmess(body: string): ParsedServer | null {
  const json = decodeBase64(body);
  if (json === null) return null;
  try {
    const config = JSON.parse(json) as { ps?: unknown; add?: unknown; port?: unknown };
    if (typeof config.add !== "string") return null;
    const port = Number(config.port);
    if (!Number.isInteger(port) || port < 1 || port > 65535) return null;
    return { name: typeof config.ps === "string" && config.ps ? config.ps : `${config.add}:${port}`, address: config.add, port, protocol: "vmess" };
  } catch {
    return null;
  }
}

function parseLine(line: string): ParsedServer | null {
  const scheme = /^([a-z0-9]+):\/\//i.exec(line)?.[1]?.toLowerCase();
  const protocol = scheme === undefined ? undefined : schemes[scheme];
  if (protocol === undefined) return null;
  if (protocol === "vmess") return parseVmess(line.slice(line.indexOf("://") + 3).split("#")[0] ?? "");
  let url: URL;
  try {
    url = new URL(line);
  } catch {
    return null;
  }
  const port = Number(url.port);
  if (url.hostname === "" || !Number.isInteger(port) || port < 1) return null;
  let name = "";
  try {
    name = decodeURIComponent(url.hash.slice(1));
  } catch {
    name = url.hash.slice(1);
  }
  return { name: name || `${url.hostname}:${port}`, address: url.hostname.replace(/^\[|\]$/g, ""), port, protocol };
}

function parseJsonConfigs(text: string): ParsedServer[] {
  try {
    const value = JSON.parse(text) as unknown;
    const configs = Array.isArray(value) ? value : [value];
    return configs
      .filter((config): config is Record<string, unknown> => config !== null && typeof config === "object" && !Array.isArray(config))
      .map((config) => ({
        name: typeof config.remarks === "string" && config.remarks ? config.remarks : "Custom Config",
        address: "custom-json",
        port: 0,
        protocol: "custom" as const,
      }));
  } catch {
    return [];
  }
}

/** Reads pasted text: share links one per line, a base64 block of them, or JSON configurations. */
export function parseShareText(text: string): ParsedServer[] {
  const trimmed = text.trim();
  if (trimmed.startsWith("{") || trimmed.startsWith("[")) return parseJsonConfigs(trimmed);
  let lines = trimmed.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
  if (!lines.some((line) => line.includes("://"))) {
    const decoded = decodeBase64(trimmed);
    if (decoded !== null) lines = decoded.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
  }
  return lines.map(parseLine).filter((server): server is ParsedServer => server !== null);
}
