import type { RoutingRule, RuleAction } from "../../api/types";
import { interfaceSettings } from "../../config";

export interface RoutingPreset {
  id: string;
  name_en: string;
  action: RuleAction;
  domains: string[];
}

export const builtinPresets: readonly RoutingPreset[] = [
  {
    id: "block_ads",
    name_en: "Block Ads",
    action: "block",
    domains: [
      "doubleclick.net",
      "googlesyndication.com",
      "googleadservices.com",
      "google-analytics.com",
      "adnxs.com",
      "taboola.com",
      "outbrain.com",
      "criteo.com",
    ],
  },
];

/** What one preset file may bring; more presets are not read, a longer preset is refused. */
export const presetFileLimits = { presets: 100, domainsPerPreset: 10_000 } as const;

const ruleActions: readonly string[] = ["proxy", "direct", "block"] satisfies readonly RuleAction[];

const isText = (value: unknown): value is string => typeof value === "string";

/** One element of the file's list, or null when it is not a usable preset. */
function readPreset(entry: unknown): RoutingPreset | null {
  if (entry === null || typeof entry !== "object" || Array.isArray(entry)) return null;
  const { id, name_en: name, action, domains } = entry as Record<string, unknown>;
  if (!isText(name) || !isText(action) || !ruleActions.includes(action)) return null;
  if (!Array.isArray(domains) || domains.length > presetFileLimits.domainsPerPreset) return null;
  if (!domains.every((domain) => isText(domain) && domain !== "")) return null;
  return { id: isText(id) ? id : "", name_en: name, action: action as RuleAction, domains: [...(domains as string[])] };
}

/**
 * The usable presets of a parsed preset file, in file order, or null when the file brings
 * none (not an object, no `presets` list, or no element that is a usable preset).
 */
export function readPresetFile(body: unknown): RoutingPreset[] | null {
  if (body === null || typeof body !== "object" || Array.isArray(body)) return null;
  const list = (body as Record<string, unknown>).presets;
  if (!Array.isArray(list)) return null;
  const presets = list
    .slice(0, presetFileLimits.presets)
    .map(readPreset)
    .filter((preset): preset is RoutingPreset => preset !== null);
  return presets.length > 0 ? presets : null;
}

/**
 * Fetches and reads the preset file. Resolves to null on every failure (no address built in,
 * no connection, a status outside 200..299, a body that is not JSON, nothing usable in it).
 */
export async function fetchPresetFile(url: string = interfaceSettings.presetFileUrl): Promise<RoutingPreset[] | null> {
  if (url === "") return null;
  try {
    const response = await fetch(url);
    if (!response.ok) return null;
    return readPresetFile(JSON.parse(await response.text()) as unknown);
  } catch {
    return null;
  }
}

/**
 * The rules a preset adds to `rules`: one per preset domain that no rule has yet (exact
 * comparison), in the preset's order, each with an id from `makeId` that no rule has.
 */
export function missingPresetRules(
  rules: readonly RoutingRule[],
  preset: Pick<RoutingPreset, "action" | "domains">,
  makeId: (taken: ReadonlySet<string>) => string,
): RoutingRule[] {
  const present = new Set(rules.map((rule) => rule.domain));
  const taken = new Set(rules.map((rule) => rule.id));
  const added: RoutingRule[] = [];
  for (const domain of preset.domains) {
    if (present.has(domain)) continue;
    present.add(domain);
    const id = makeId(taken);
    taken.add(id);
    added.push({ id, domain, action: preset.action, enabled: true });
  }
  return added;
}
