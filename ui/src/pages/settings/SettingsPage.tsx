import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { commandApi } from "../../api/commandApi";
import type { DeviceInfo, Settings } from "../../api/types";
import { Toggle } from "../../components/Toggle";
import { useDelayedSave } from "../../components/useDelayedSave";
import { useStore } from "../../store/AppStore";
import { setLanguage, translate } from "../../texts/translate";
import { DeviceCard } from "./DeviceCard";
import { portProblem, readPortField } from "./ports";
import { RadioGroup, type RadioOption } from "./RadioGroup";
import { ThemePicker } from "./ThemePicker";
import { tunDescriptionKey } from "./tunDescription";

export const settingsSaveDelayMs = 600;

const styleOptions: readonly RadioOption[] = [
  { value: "default", label: "Default" },
  { value: "minimal", label: "Minimal" },
];
const animationKeys: readonly [string, string][] = [
  ["none", "settings.animation.none"],
  ["smooth", "settings.animation.smooth"],
  ["energetic", "settings.animation.energetic"],
];
const coreOptions: readonly RadioOption[] = [
  { value: "singbox", label: "sing-box" },
  { value: "xray", label: "Xray-core" },
];
const coreOfStatus: Readonly<Record<string, string>> = { SingBox: "singbox", Xray: "xray" };
const languageOptions: readonly RadioOption[] = [{ value: "en", label: "English" }];

/** Every stored setting and the core in use; changes show at once and are saved 600 ms later. */
export function SettingsPage() {
  const { state, dispatch, toast } = useStore();
  void state.langTick;
  const { settings } = state;
  const [device, setDevice] = useState<DeviceInfo | null>(null);
  const [admin, setAdmin] = useState(true);

  useEffect(() => {
    let current = true;
    commandApi.getDeviceInfo().then(
      (info) => current && setDevice(info),
      () => undefined,
    );
    commandApi.isAdmin().then(
      (answer) => current && setAdmin(answer),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);

  const save = useDelayedSave<Settings>(settingsSaveDelayMs, (record) => {
    // Ports that cannot work hold back the whole record; the next valid change saves it all.
    const problem = portProblem(record);
    if (problem !== null) {
      toast(translate(problem), "error");
      return;
    }
    commandApi.saveSettings(record).catch((failure: unknown) => toast(String(failure), "error"));
  });

  const applySettings = (record: Settings) => {
    setLanguage(record.language);
    dispatch({ type: "SET_SETTINGS", settings: record });
    dispatch({ type: "BUMP_LANG" });
    save(record);
  };
  const changeSetting = <K extends keyof Settings>(key: K, value: Settings[K]) => applySettings({ ...settings, [key]: value });

  const changeCoreType = async (core: string) => {
    try {
      await commandApi.setCoreType(core);
      const status = await commandApi.getStatus();
      dispatch({ type: "SET_STATUS", status });
      toast(`Core: ${status.core_type}`, "success");
    } catch (failure) {
      toast(String(failure), "error");
    }
  };

  const elevate = (event: MouseEvent) => {
    // Neither the card's choice of TUN nor the label's click on its radio may happen.
    event.preventDefault();
    event.stopPropagation();
    commandApi.restartAsAdmin().catch((failure: unknown) => toast(String(failure), "error"));
  };

  const modeCards: readonly [string, string, string][] = [
    ["proxy", "settings.vpnMode.proxy", "settings.vpnMode.proxyDesc"],
    ["tun", "settings.vpnMode.tun", tunDescriptionKey(navigator.userAgent)],
  ];

  const portField = (label: string, key: "socks_port" | "http_port") => (
    <div className="form-group inline">
      <label className="form-label" htmlFor={`port-${key}`}>
        {label}
      </label>
      <input
        id={`port-${key}`}
        className="form-input small"
        type="number"
        min={1}
        max={65535}
        value={settings[key]}
        onChange={(event) => changeSetting(key, readPortField(event.target.value))}
      />
    </div>
  );

  return (
    <div className="settings-page">
      <h2>{translate("settings.title")}</h2>

      <Section titleKey="settings.theme">
        <ThemePicker current={settings.theme} onChange={(theme) => changeSetting("theme", theme)} />
      </Section>

      <Section titleKey="settings.style">
        <RadioGroup name="style" options={styleOptions} current={settings.style} onChoose={(style) => changeSetting("style", style)} />
      </Section>

      <Section titleKey="settings.animation">
        <RadioGroup
          name="animation"
          options={animationKeys.map(([value, key]) => ({ value, label: translate(key) }))}
          current={settings.animation}
          onChoose={(animation) => changeSetting("animation", animation)}
        />
      </Section>

      <Section titleKey="settings.core">
        <RadioGroup name="core" options={coreOptions} current={coreOfStatus[state.coreType] ?? ""} onChoose={(core) => void changeCoreType(core)} />
      </Section>

      <Section titleKey="settings.vpnMode">
        <div className="vpn-mode-group">
          {modeCards.map(([mode, titleKey, descKey]) => (
            <label
              key={mode}
              className={settings.vpn_mode === mode ? "vpn-mode-card active" : "vpn-mode-card"}
              onClick={() => changeSetting("vpn_mode", mode)}
            >
              <input
                type="radio"
                name="vpnMode"
                value={mode}
                checked={settings.vpn_mode === mode}
                onChange={() => changeSetting("vpn_mode", mode)}
              />
              <div className="vpn-mode-info">
                <span className="vpn-mode-title">{translate(titleKey)}</span>
                <span className="vpn-mode-desc">{translate(descKey)}</span>
                {mode === "tun" && !admin ? (
                  <button type="button" className="btn btn-elevate btn-sm" onClick={elevate}>
                    {translate("settings.vpnMode.requestAdmin")}
                  </button>
                ) : null}
              </div>
            </label>
          ))}
        </div>
      </Section>

      <Section titleKey="settings.hwid">
        <Toggle checked={settings.hwid_enabled} onChange={(on) => changeSetting("hwid_enabled", on)} label={translate("settings.hwid")} />
        <div className="hwid-desc">{translate("settings.hwidDesc")}</div>
        {settings.hwid_enabled && device ? <DeviceCard info={device} /> : null}
      </Section>

      <Section titleKey="settings.ports">
        <div className="port-inputs">
          {portField("SOCKS", "socks_port")}
          {portField("HTTP", "http_port")}
        </div>
      </Section>

      <Section titleKey="settings.autoConnect">
        <Toggle checked={settings.auto_connect} onChange={(on) => changeSetting("auto_connect", on)} label={translate("settings.autoConnect")} />
      </Section>

      <Section titleKey="settings.autoReconnect">
        <Toggle checked={settings.auto_reconnect} onChange={(on) => changeSetting("auto_reconnect", on)} label={translate("settings.autoReconnect")} />
      </Section>

      <Section titleKey="settings.language">
        <RadioGroup name="lang" options={languageOptions} current={settings.language} onChoose={(language) => changeSetting("language", language)} />
      </Section>
    </div>
  );
}

function Section({ titleKey, children }: { titleKey: string; children: ReactNode }) {
  return (
    <div className="settings-section">
      <div className="settings-label">{translate(titleKey)}</div>
      {children}
    </div>
  );
}
