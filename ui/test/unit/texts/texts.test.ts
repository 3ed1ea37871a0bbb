import { describe, expect, it } from "vitest";
import { textTable } from "../../../src/texts/textTable";
import { currentLanguage, setLanguage, translate } from "../../../src/texts/translate";

// family: [keys, with Russian]
const families: Record<string, [number, number]> = {
  nav: [6, 0],
  status: [5, 2],
  servers: [16, 16],
  subs: [13, 13],
  settings: [29, 29],
  logs: [5, 5],
  stats: [14, 14],
  toast: [17, 10],
  routing: [18, 18],
  onboarding: [11, 11],
  common: [3, 3],
  link: [6, 6],
};

const withoutRussian = [
  "toast.subUpdated",
  "toast.subDeleted",
  "toast.configExported",
  "toast.settingsSaved",
  "toast.portRange",
  "toast.portsDifferent",
  "toast.initFailed",
];

// Rows whose Russian text is fixed.
const russian: [string, string, string][] = [
  ["status.connect", "Connect", "Подключиться"],
  ["status.disconnect", "Disconnect", "Отключиться"],
  ["link.title", "Add a subscription from a link?", "Добавить подписку по ссылке?"],
  ["link.host", "Host", "Хост"],
  ["servers.pingAll", "Ping All", "Пинг всех"],
  ["servers.cancel", "Cancel", "Отмена"],
  ["servers.remove", "Remove", "Удалить"],
  ["settings.importExport", "Import / Export", "Импорт / Экспорт"],
  ["settings.export", "Export Config", "Экспорт конфига"],
  ["settings.importBtn", "Import Config", "Импорт конфига"],
  ["routing.domain", "Domain", "Домен"],
  ["routing.action", "Action", "Действие"],
  ["routing.presetAds", "Block Ads", "Блокировка рекламы"],
  ["onboarding.welcome", "Welcome to Vorna!", "Добро пожаловать в Vorna!"],
  ["subs.servers", "servers", "серверов"],
  ["stats.sessions", "Sessions", "Сессий"],
  [
    "servers.importPlaceholder",
    "Paste links (vless://, vmess://, ss://, trojan://) or subscription URL",
    "Вставьте ссылки (vless://, vmess://, ss://, trojan://) или URL подписки",
  ],
  ["toast.connectedTo", "Connected to", "Подключено к"],
  ["toast.saveFailed", "Changes could not be saved:", "Не удалось сохранить изменения:"],
  [
    "toast.setProxyByHand",
    "This desktop's system proxy cannot be set automatically. Set the HTTP and HTTPS proxy by hand to",
    "Системный прокси этого рабочего стола нельзя настроить автоматически. Укажите вручную HTTP- и HTTPS-прокси",
  ],
  [
    "settings.vpnMode.tunDesc",
    "Creates a virtual network interface that captures ALL system traffic. Requires admin rights and wintun.dll.",
    "Виртуальный сетевой интерфейс, который перехватывает весь трафик. Нужны права администратора и wintun.dll.",
  ],
  [
    "onboarding.stepHome",
    "Connect to VPN here. Choose a server from the list below.",
    "Здесь вы подключаетесь к VPN. Выберите сервер из списка ниже и нажмите кнопку.",
  ],
];

// English texts the screens quote, one per family at least.
const english: [string, string][] = [
  ["nav.stats", "Statistics"],
  ["status.connecting", "Connecting..."],
  ["servers.empty", "No servers yet. Import links or add a subscription."],
  ["subs.add", "+ Add Subscription"],
  ["settings.core", "Core Engine"],
  ["settings.animation.energetic", "Energetic"],
  ["logs.empty", "No logs yet. Connect to a server to see core output."],
  ["stats.resetConfirm", "Reset all connection statistics?"],
  ["toast.subUpdated", "Updated"],
  ["toast.portsDifferent", "SOCKS and HTTP ports must be different"],
  ["routing.directAll", "Direct All (Split Tunnel)"],
  ["onboarding.finish", "You're all set!"],
  ["common.import", "Import"],
];

describe("textTable", () => {
  it("holds 143 rows, all with English, 127 with Russian, no other languages", () => {
    const rows = [...textTable.values()];
    expect(rows).toHaveLength(143);
    expect(rows.every((row) => typeof row.en === "string" && row.en !== "")).toBe(true);
    expect(rows.filter((row) => row.ru !== undefined)).toHaveLength(127);
    expect(rows.every((row) => Object.keys(row).every((code) => code === "en" || code === "ru"))).toBe(true);
  });

  it("has the families with their counts, keys of the dotted camelCase form, no placeholders", () => {
    const counts: Record<string, [number, number]> = {};
    for (const [key, row] of textTable) {
      expect(key).toMatch(/^[a-z]+(\.[a-z][a-zA-Z]*){1,2}$/);
      expect(row.en + (row.ru ?? "")).not.toMatch(/\{|%s|\$\{/);
      const family = key.split(".")[0] as string;
      const count = (counts[family] ??= [0, 0]);
      count[0] += 1;
      if (row.ru !== undefined) count[1] += 1;
    }
    expect(counts).toEqual(families);
    for (const key of withoutRussian) expect(textTable.get(key)?.ru).toBeUndefined();
  });

  it.each(russian)("%s reads %j in English and %j in Russian", (key, en, ru) => {
    expect(textTable.get(key)).toEqual({ en, ru });
  });

  it.each(english)("%s reads %j", (key, en) => {
    expect(textTable.get(key)?.en).toBe(en);
  });

  it("keeps example values the same in both languages", () => {
    const url = textTable.get("subs.urlPlaceholder");
    expect(url?.en).toMatch(/^https:\/\/\S+$/);
    expect(url?.ru).toBe(url?.en);
    const domain = textTable.get("routing.domainPlaceholder");
    expect(domain?.en.startsWith("e.g. ")).toBe(true);
    expect(domain?.ru).toBe("напр. " + domain?.en.slice("e.g. ".length));
  });
});

describe("translate", () => {
  it.each([
    ["en", "servers.pingAll", "Ping All"],
    ["ru", "servers.pingAll", "Пинг всех"],
    ["ru", "nav.home", "Home"],
    ["ru", "toast.initFailed", "Init failed"],
    ["de", "servers.pingAll", "Ping All"],
    ["", "servers.pingAll", "Ping All"],
    ["constructor", "subs.title", "Subscriptions"],
    ["ru", "no.such.key", "no.such.key"],
    ["en", "toString", "toString"],
  ])("in %j gives %s as %j", (language, key, text) => {
    setLanguage(language);
    expect(translate(key)).toBe(text);
  });

  it("starts in English and takes any code", () => {
    expect(currentLanguage()).toBe("en");
    setLanguage("xx-YY");
    expect(currentLanguage()).toBe("xx-YY");
  });
});
