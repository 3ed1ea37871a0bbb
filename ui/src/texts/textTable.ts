// Every text of the interface that has a key: English in every row, Russian where one exists.
// A row without a Russian text shows its English one in Russian too. No text holds a
// placeholder; screens join counts and names to them.

export type LanguageCode = "en" | "ru";
export type TextRow = Readonly<{ en: string; ru?: string }>;

// [key, English, Russian or null], in table order.
const rows: readonly (readonly [string, string, string | null])[] = [
  ["nav.home", "Home", null],
  ["nav.subscriptions", "Subscriptions", null],
  ["nav.stats", "Statistics", null],
  ["nav.logs", "Logs", null],
  ["nav.routing", "Routing", null],
  ["nav.settings", "Settings", null],

  ["status.connected", "Connected", null],
  ["status.disconnected", "Disconnected", null],
  ["status.connecting", "Connecting...", null],
  // The connect button's name, which says what a press does.
  ["status.connect", "Connect", "Подключиться"],
  ["status.disconnect", "Disconnect", "Отключиться"],

  ["servers.search", "Search servers...", "Поиск серверов..."],
  ["servers.import", "+ Import", "+ Импорт"],
  ["servers.pingAll", "Ping All", "Пинг всех"],
  ["servers.autoSelect", "Auto-select", "Автовыбор"],
  ["servers.all", "All", "Все"],
  ["servers.manual", "Manual", "Ручные"],
  ["servers.empty", "No servers yet. Import links or add a subscription.", "Серверов пока нет. Импортируйте ссылки или добавьте подписку."],
  ["servers.noMatch", "No servers match your filter.", "Нет серверов, подходящих под фильтр."],
  [
    "servers.importPlaceholder",
    "Paste links (vless://, vmess://, ss://, trojan://) or subscription URL",
    "Вставьте ссылки (vless://, vmess://, ss://, trojan://) или URL подписки",
  ],
  ["servers.cancel", "Cancel", "Отмена"],
  ["servers.selectFirst", "Select a server first", "Сначала выберите сервер"],
  ["servers.bestServer", "Best server", "Лучший сервер"],
  ["servers.remove", "Remove", "Удалить"],
  ["servers.sortName", "By name", "По имени"],
  ["servers.sortPing", "By ping", "По пингу"],
  ["servers.sortProto", "By protocol", "По протоколу"],

  ["subs.title", "Subscriptions", "Подписки"],
  ["subs.add", "+ Add Subscription", "+ Добавить подписку"],
  ["subs.empty", "No subscriptions yet. Add one to get started.", "Подписок пока нет. Добавьте первую, чтобы начать."],
  ["subs.servers", "servers", "серверов"],
  ["subs.updated", "Updated", "Обновлено"],
  ["subs.never", "Never", "Никогда"],
  ["subs.update", "Update", "Обновить"],
  ["subs.delete", "Delete", "Удалить"],
  ["subs.addTitle", "Add Subscription", "Добавить подписку"],
  ["subs.urlLabel", "Subscription URL", "URL подписки"],
  ["subs.nameLabel", "Name (optional)", "Название (необязательно)"],
  ["subs.urlPlaceholder", "https://example.com/sub", "https://example.com/sub"],
  ["subs.namePlaceholder", "My subscription", "Моя подписка"],

  ["link.title", "Add a subscription from a link?", "Добавить подписку по ссылке?"],
  [
    "link.intro",
    "A link asks to add this subscription. Nothing is downloaded unless you choose Add.",
    "Ссылка предлагает добавить эту подписку. Ничего не загружается, пока вы не нажмёте «Добавить».",
  ],
  ["link.host", "Host", "Хост"],
  ["link.name", "Name", "Название"],
  ["link.nameNote", "(unless the provider sends its own title)", "(если провайдер не пришлёт своё название)"],
  ["link.noAddress", "The link holds no subscription address", "В ссылке нет адреса подписки"],

  ["settings.title", "Settings", "Настройки"],
  ["settings.theme", "Theme", "Тема"],
  ["settings.style", "Style", "Стиль"],
  ["settings.core", "Core Engine", "Ядро"],
  ["settings.vpnMode", "VPN Mode", "Режим VPN"],
  ["settings.vpnMode.proxy", "System Proxy", "Системный прокси"],
  [
    "settings.vpnMode.proxyDesc",
    "Sets HTTP proxy in system settings. Works for most browsers and apps.",
    "Задаёт HTTP-прокси в настройках системы. Работает для большинства браузеров и приложений.",
  ],
  ["settings.vpnMode.tun", "TUN (Full VPN)", "TUN (полный VPN)"],
  [
    "settings.vpnMode.tunDesc",
    "Creates a virtual network interface that captures ALL system traffic. Requires admin rights and wintun.dll.",
    "Виртуальный сетевой интерфейс, который перехватывает весь трафик. Нужны права администратора и wintun.dll.",
  ],
  [
    "settings.vpnMode.tunDescLinux",
    "Creates a virtual network interface that captures ALL system traffic. Requires root or the cap_net_admin capability for sing-box.",
    "Виртуальный сетевой интерфейс, который перехватывает весь трафик. Требуются права root или capability cap_net_admin для sing-box.",
  ],
  ["settings.vpnMode.requestAdmin", "Run as Administrator", "Запустить от администратора"],
  ["settings.ports", "Ports", "Порты"],
  ["settings.autoConnect", "Auto-connect on startup", "Автоподключение при запуске"],
  ["settings.autoReconnect", "Auto-reconnect on drop", "Переподключение при обрыве"],
  ["settings.language", "Language", "Язык"],
  ["settings.importExport", "Import / Export", "Импорт / Экспорт"],
  ["settings.export", "Export Config", "Экспорт конфига"],
  ["settings.importBtn", "Import Config", "Импорт конфига"],
  ["settings.hwid", "Send device info", "Отправлять данные устройства"],
  [
    "settings.hwidDesc",
    "Sends HWID and device info with subscription requests. Required by some panels.",
    "Отправляет HWID и данные устройства с запросами подписок. Нужно некоторым панелям.",
  ],
  ["settings.hwidCopy", "Copy", "Копировать"],
  ["settings.hwidCopied", "Copied!", "Скопировано!"],
  ["settings.hwidPlatform", "Platform", "Платформа"],
  ["settings.hwidOsVersion", "OS Version", "Версия ОС"],
  ["settings.hwidModel", "Model", "Модель"],
  ["settings.animation", "Animation", "Анимация"],
  ["settings.animation.none", "None", "Нет"],
  ["settings.animation.smooth", "Smooth", "Плавная"],
  ["settings.animation.energetic", "Energetic", "Энергичная"],

  ["logs.filter", "Filter logs...", "Фильтр логов..."],
  ["logs.autoScroll", "Auto-scroll", "Автопрокрутка"],
  ["logs.copy", "Copy", "Копировать"],
  ["logs.clear", "Clear", "Очистить"],
  ["logs.empty", "No logs yet. Connect to a server to see core output.", "Логов пока нет. Подключитесь к серверу, чтобы увидеть вывод ядра."],

  ["stats.reset", "Reset", "Сбросить"],
  ["stats.resetConfirm", "Reset all connection statistics?", "Сбросить всю статистику подключений?"],
  ["stats.speedGraph", "Download Speed", "Скорость загрузки"],
  ["stats.connectToSee", "Connect to see speed graph", "Подключитесь, чтобы увидеть график скорости"],
  ["stats.sessions", "Sessions", "Сессий"],
  ["stats.totalTime", "Total Time", "Общее время"],
  ["stats.totalUpload", "Total Upload", "Всего отправлено"],
  ["stats.totalDownload", "Total Download", "Всего получено"],
  ["stats.history", "Connection History", "История подключений"],
  ["stats.noHistory", "No connection history yet.", "Истории подключений пока нет."],
  ["stats.server", "Server", "Сервер"],
  ["stats.duration", "Duration", "Длительность"],
  ["stats.traffic", "Traffic", "Трафик"],
  ["stats.date", "Date", "Дата"],

  ["toast.statsReset", "Statistics reset", "Статистика сброшена"],
  ["toast.disconnected", "Disconnected", "Отключено"],
  ["toast.connectionLost", "Connection lost: the core stopped unexpectedly", "Соединение потеряно: ядро неожиданно остановилось"],
  ["toast.saveFailed", "Changes could not be saved:", "Не удалось сохранить изменения:"],
  ["toast.connectedTo", "Connected to", "Подключено к"],
  [
    "toast.setProxyByHand",
    "This desktop's system proxy cannot be set automatically. Set the HTTP and HTTPS proxy by hand to",
    "Системный прокси этого рабочего стола нельзя настроить автоматически. Укажите вручную HTTP- и HTTPS-прокси",
  ],
  ["toast.pingDone", "Ping done", "Пинг завершён"],
  ["toast.reachable", "reachable", "доступно"],
  ["toast.subAdded", "Subscription added", "Подписка добавлена"],
  ["toast.imported", "Imported", "Импортировано"],
  ["toast.subUpdated", "Updated", null],
  ["toast.subDeleted", "Subscription deleted", null],
  ["toast.configExported", "Config exported", null],
  ["toast.settingsSaved", "Settings saved", null],
  ["toast.portRange", "Port must be 1-65535", null],
  ["toast.portsDifferent", "SOCKS and HTTP ports must be different", null],
  ["toast.initFailed", "Init failed", null],

  ["routing.title", "Routing Rules", "Правила маршрутизации"],
  ["routing.defaultRoute", "Default Route", "Маршрут по умолчанию"],
  ["routing.proxyAll", "Proxy All", "Всё через прокси"],
  [
    "routing.proxyAllDesc",
    "All traffic goes through VPN. Add direct rules to bypass specific domains.",
    "Весь трафик идёт через VPN. Добавьте прямые правила, чтобы обойти отдельные домены.",
  ],
  ["routing.directAll", "Direct All (Split Tunnel)", "Всё напрямую (раздельное туннелирование)"],
  [
    "routing.directAllDesc",
    "Only proxy-rule domains go through VPN. Everything else is direct.",
    "Через VPN идут только домены с правилом прокси. Всё остальное — напрямую.",
  ],
  ["routing.rules", "Rules", "Правила"],
  ["routing.addRule", "Add Rule", "Добавить правило"],
  ["routing.domain", "Domain", "Домен"],
  ["routing.domainPlaceholder", "e.g. example.com", "напр. example.com"],
  ["routing.action", "Action", "Действие"],
  ["routing.proxy", "Proxy", "Прокси"],
  ["routing.direct", "Direct", "Напрямую"],
  ["routing.block", "Block", "Блокировать"],
  ["routing.noRules", "No routing rules yet. Add one above.", "Правил маршрутизации пока нет. Добавьте первое выше."],
  ["routing.presets", "Quick Presets", "Быстрые пресеты"],
  ["routing.presetAds", "Block Ads", "Блокировка рекламы"],
  ["routing.saved", "Routing rules saved", "Правила маршрутизации сохранены"],

  ["onboarding.welcome", "Welcome to Vorna!", "Добро пожаловать в Vorna!"],
  ["onboarding.skip", "Skip", "Пропустить"],
  ["onboarding.next", "Next", "Далее"],
  ["onboarding.showMe", "Show me around", "Показать, что здесь есть"],
  [
    "onboarding.stepHome",
    "Connect to VPN here. Choose a server from the list below.",
    "Здесь вы подключаетесь к VPN. Выберите сервер из списка ниже и нажмите кнопку.",
  ],
  ["onboarding.stepSubs", "Import subscription URLs or paste server links.", "Импортируйте URL подписок или вставьте ссылки на серверы."],
  [
    "onboarding.stepRouting",
    "Set routing rules, block ads, enable split tunneling.",
    "Настройте правила маршрутизации, блокируйте рекламу, включите раздельное туннелирование.",
  ],
  ["onboarding.stepSettings", "Customize themes, VPN mode, language and more.", "Настройте темы, режим VPN, язык и многое другое."],
  ["onboarding.finish", "You're all set!", "Всё готово!"],
  ["onboarding.blockAdsNow", "Block Ads now", "Заблокировать рекламу"],
  ["onboarding.startBrowsing", "Start browsing", "Начать работу"],

  ["common.add", "Add", "Добавить"],
  ["common.cancel", "Cancel", "Отмена"],
  ["common.import", "Import", "Импорт"],
];

function buildTable(): ReadonlyMap<string, TextRow> {
  const table = new Map<string, TextRow>();
  for (const [key, en, ru] of rows) {
    if (table.has(key)) throw new Error(`text table: duplicate key ${key}`);
    table.set(key, Object.freeze(ru === null ? { en } : { en, ru }));
  }
  return table;
}

/** The constant table, built once when the script loads. */
export const textTable: ReadonlyMap<string, TextRow> = buildTable();
