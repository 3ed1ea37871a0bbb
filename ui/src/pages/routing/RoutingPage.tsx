import { useEffect, useState, type KeyboardEvent } from "react";
import { commandApi } from "../../api/commandApi";
import type { RoutingRule, RuleAction } from "../../api/types";
import { Button } from "../../components/Button";
import { Toggle } from "../../components/Toggle";
import { useDelayedSave } from "../../components/useDelayedSave";
import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";
import { actionColor } from "./actionColor";
import { builtinPresets, fetchPresetFile, missingPresetRules, type RoutingPreset } from "./presets";
import { nextRuleId } from "./ruleIds";

export const routingSaveDelayMs = 800;

const actionOptions: readonly [RuleAction, string][] = [
  ["direct", "routing.direct"],
  ["proxy", "routing.proxy"],
  ["block", "routing.block"],
];

const routeCards: readonly [string, string, string][] = [
  ["proxy", "routing.proxyAll", "routing.proxyAllDesc"],
  ["direct", "routing.directAll", "routing.directAllDesc"],
];

interface RoutingChange {
  rules: RoutingRule[];
  defaultRoute: string;
}

/** The default route and the per-domain rules; every change is shown at once and saved later. */
export function RoutingPage() {
  const { state, dispatch, toast } = useStore();
  void state.langTick;
  const { routingRules: rules, defaultRoute } = state;
  // The back end routes every text but "direct" through the proxy, the empty one of a fresh
  // state too: the cards show that route.
  const shownRoute = defaultRoute === "direct" ? "direct" : "proxy";
  const [domain, setDomain] = useState("");
  const [action, setAction] = useState<RuleAction>("direct");
  const [presets, setPresets] = useState<readonly RoutingPreset[]>(builtinPresets);

  useEffect(() => {
    let current = true;
    void fetchPresetFile().then((fetched) => {
      if (current && fetched) setPresets(fetched);
    });
    return () => {
      current = false;
    };
  }, []);

  const save = useDelayedSave<RoutingChange>(routingSaveDelayMs, (change) => {
    commandApi.saveRoutingRules(change.rules, change.defaultRoute).then(
      () => toast(translate("routing.saved"), "success"),
      (failure: unknown) => toast(String(failure), "error"),
    );
  });

  /** The one way this page changes routing. */
  const scheduleRoutingSave = (nextRules: RoutingRule[], nextRoute: string) => {
    dispatch({ type: "SET_ROUTING_RULES", rules: nextRules, defaultRoute: nextRoute });
    save({ rules: nextRules, defaultRoute: nextRoute });
  };

  const addRule = () => {
    const wanted = domain.trim().toLowerCase();
    if (wanted === "") return;
    if (rules.some((rule) => rule.domain === wanted)) {
      toast(`Rule for ${wanted} already exists`, "error");
      return;
    }
    const id = nextRuleId(new Set(rules.map((rule) => rule.id)));
    scheduleRoutingSave([...rules, { id, domain: wanted, action, enabled: true }], defaultRoute);
    setDomain("");
  };

  const applyPreset = (preset: RoutingPreset) => {
    const added = missingPresetRules(rules, preset, nextRuleId);
    if (added.length === 0) {
      toast("All preset domains already added", "info");
      return;
    }
    scheduleRoutingSave([...rules, ...added], defaultRoute);
  };

  const onDomainKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") addRule();
  };

  return (
    <div className="routing-page">
      <h2>{translate("routing.title")}</h2>

      <div className="settings-section">
        <div className="settings-label">{translate("routing.defaultRoute")}</div>
        <div className="vpn-mode-group">
          {routeCards.map(([route, titleKey, descKey]) => (
            <label
              key={route}
              className={shownRoute === route ? "vpn-mode-card active" : "vpn-mode-card"}
              onClick={() => scheduleRoutingSave(rules, route)}
            >
              <input type="radio" name="defaultRoute" value={route} checked={shownRoute === route} readOnly />
              <div className="vpn-mode-info">
                <span className="vpn-mode-title">{translate(titleKey)}</span>
                <span className="vpn-mode-desc">{translate(descKey)}</span>
              </div>
            </label>
          ))}
        </div>
      </div>

      <div className="settings-section">
        <div className="settings-label">{translate("routing.addRule")}</div>
        <div className="routing-add-form">
          <input
            className="form-input routing-domain-input"
            type="text"
            value={domain}
            placeholder={translate("routing.domainPlaceholder")}
            aria-label={translate("routing.domain")}
            onChange={(event) => setDomain(event.target.value)}
            onKeyDown={onDomainKey}
          />
          <select
            className="sort-select routing-action-select"
            value={action}
            aria-label={translate("routing.action")}
            onChange={(event) => setAction(event.target.value as RuleAction)}
          >
            {actionOptions.map(([value, key]) => (
              <option key={value} value={value}>
                {translate(key)}
              </option>
            ))}
          </select>
          <Button variant="primary" size="sm" onClick={addRule}>
            {translate("common.add")}
          </Button>
        </div>
      </div>

      <div className="settings-section">
        <div className="settings-label">{translate("routing.presets")}</div>
        <div className="routing-presets">
          {presets.map((preset, index) => (
            <Button key={`${index}:${preset.id}`} variant="secondary" size="sm" onClick={() => applyPreset(preset)}>
              {preset.name_en}
            </Button>
          ))}
        </div>
      </div>

      <div className="settings-section routing-rules-section">
        <div className="settings-label">{`${translate("routing.rules")} (${rules.length})`}</div>
        {rules.length === 0 ? (
          <div className="empty-list">{translate("routing.noRules")}</div>
        ) : (
          <div className="routing-rules-list">
            {rules.map((rule) => (
              <RuleCard
                key={rule.id}
                rule={rule}
                onToggle={() =>
                  scheduleRoutingSave(
                    rules.map((candidate) => (candidate.id === rule.id ? { ...candidate, enabled: !candidate.enabled } : candidate)),
                    defaultRoute,
                  )
                }
                onDelete={() => scheduleRoutingSave(rules.filter((candidate) => candidate.id !== rule.id), defaultRoute)}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

function RuleCard({ rule, onToggle, onDelete }: { rule: RoutingRule; onToggle: () => void; onDelete: () => void }) {
  const color = actionColor(rule.action);
  const badgeStyle = color
    ? {
        color,
        background: `color-mix(in srgb, ${color} 15%, transparent)`,
        borderColor: `color-mix(in srgb, ${color} 30%, transparent)`,
      }
    : undefined;
  return (
    <div className={rule.enabled ? "routing-rule-card" : "routing-rule-card disabled"} data-id={rule.id}>
      <span className="routing-action-badge" style={badgeStyle}>
        {rule.action}
      </span>
      <span className="routing-rule-domain">{rule.domain}</span>
      <Toggle className="routing-rule-toggle" checked={rule.enabled} onChange={onToggle} label={rule.domain} />
      <button type="button" className="routing-rule-delete" aria-label={`Delete ${rule.domain}`} onClick={onDelete}>
        x
      </button>
    </div>
  );
}
