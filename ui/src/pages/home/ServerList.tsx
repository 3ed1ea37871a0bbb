import { useCallback, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { commandApi } from "../../api/commandApi";
import { Button } from "../../components/Button";
import { SearchInput } from "../../components/SearchInput";
import { Spinner } from "../../frame/Spinner";
import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";
import { useListWindow, windowingThreshold } from "./listWindow";
import { useCardFocus } from "./cardFocus";
import { ServerCard } from "./ServerCard";
import { filterSorted, importTarget, sortServers, type ServerTab, type SortKey } from "./serverFilter";

const sortOptions: readonly [SortKey, string][] = [
  ["name", "servers.sortName"],
  ["ping", "servers.sortPing"],
  ["protocol", "servers.sortProto"],
];

/** Runs `work` with `setBusy` on for its length; a rejection becomes an error toast. */
function useBusyAction(toast: (message: string, type: "error") => void) {
  return useCallback(
    async (setBusy: (busy: boolean) => void, work: () => Promise<void>) => {
      setBusy(true);
      try {
        await work();
      } catch (failure) {
        toast(String(failure), "error");
      } finally {
        setBusy(false);
      }
    },
    [toast],
  );
}

/** The stored servers: search, source tabs, sorting, Ping All, Auto-select and the import box. */
export function ServerList() {
  const { state, dispatch, toast } = useStore();
  const { servers, subscriptions, selectedServerId } = state;
  void state.langTick;
  const [query, setQuery] = useState("");
  const [tab, setTab] = useState<ServerTab>("all");
  const [sort, setSort] = useState<SortKey>("name");
  const [pinging, setPinging] = useState(false);
  const [selecting, setSelecting] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [importText, setImportText] = useState("");
  const [importing, setImporting] = useState(false);
  const run = useBusyAction(toast);

  const pingAll = () =>
    run(setPinging, async () => {
      const results = await commandApi.pingAllServers();
      dispatch({ type: "UPDATE_LATENCIES", results });
      const reachable = results.filter(([, latency]) => latency !== null).length;
      toast(`${translate("toast.pingDone")}: ${reachable}/${results.length} ${translate("toast.reachable")}`, "success");
    });

  const autoSelect = () =>
    run(setSelecting, async () => {
      const best = await commandApi.autoSelectServer();
      dispatch({ type: "SELECT_SERVER", id: best.id });
      dispatch({ type: "SET_SERVERS", servers: await commandApi.getServers() });
      toast(`${translate("servers.bestServer")}: ${best.name} (${best.latency_ms}ms)`, "success");
    });

  const importNow = () => {
    const target = importTarget(importText);
    if (target === null) return;
    return run(setImporting, async () => {
      if (target.kind === "subscription") {
        const added = await commandApi.addSubscription(target.text, null);
        dispatch({ type: "ADD_SERVERS", servers: added });
        dispatch({ type: "SET_SUBSCRIPTIONS", subs: await commandApi.getSubscriptions() });
        toast(`${translate("toast.subAdded")}: ${added.length}`, "success");
      } else {
        const added = await commandApi.addLinks(target.text);
        dispatch({ type: "ADD_SERVERS", servers: added });
        toast(`${translate("toast.imported")} ${added.length}`, "success");
      }
      setImportText("");
      setImportOpen(false);
    });
  };

  // The sort and the lower-cased search texts are worked out when the list or the sort
  // changes; a keystroke or a tab only filters them. Scrolling a long list and unrelated store
  // changes reuse both.
  const sorted = useMemo(() => sortServers(servers, sort), [servers, sort]);
  const shown = useMemo(() => filterSorted(sorted, query, tab), [sorted, query, tab]);
  const items = useRef<HTMLDivElement>(null);
  const drawn = useListWindow(items, shown.length, shown.length > windowingThreshold);
  const focus = useCardFocus(items);
  // Read by the stable callbacks below, so the cards are not drawn again for a keystroke.
  const shownRef = useRef(shown);
  shownRef.current = shown;

  const onSelect = useCallback((id: string) => dispatch({ type: "SELECT_SERVER", id }), [dispatch]);
  const { moveTo, holds } = focus;
  const onRemove = useCallback(
    (id: string) => {
      // The removed card's neighbour takes the focus it held, so the keyboard stays in the list.
      const hadFocus = holds(id);
      commandApi.removeServer(id).then(
        () => {
          const list = shownRef.current;
          const index = list.findIndex((server) => server.id === id);
          const neighbour = list[index + 1] ?? list[index - 1];
          dispatch({ type: "REMOVE_SERVER", id });
          if (hadFocus && index >= 0 && neighbour) moveTo(neighbour.id);
        },
        (failure: unknown) => toast(String(failure), "error"),
      );
    },
    [dispatch, toast, moveTo, holds],
  );
  // Up and Down move between the cards; the list is one stop of the Tab key.
  const onListKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    if ((event.key !== "ArrowDown" && event.key !== "ArrowUp") || !target.classList.contains("server-card")) return;
    const index = shown.findIndex((server) => server.id === target.dataset.serverId);
    const next = shown[event.key === "ArrowDown" ? index + 1 : index - 1];
    event.preventDefault();
    if (index >= 0 && next) moveTo(next.id);
  };
  const drawnServers = shown.slice(drawn.first, drawn.last);
  const tabStop = focus.stopAmong(drawnServers, selectedServerId);
  const removeTitle = translate("servers.remove");
  const tabs: [ServerTab, string][] = [
    ["all", `${translate("servers.all")} (${servers.length})`],
    ["manual", translate("servers.manual")],
    ...subscriptions.map((sub): [ServerTab, string] => [sub.id, sub.name]),
  ];

  return (
    <div className="server-list-panel">
      <div className="server-list-header">
        <SearchInput value={query} placeholder={translate("servers.search")} onChange={setQuery} />
        <div className="server-list-actions">
          <select className="sort-select" value={sort} onChange={(event) => setSort(event.target.value as SortKey)}>
            {sortOptions.map(([key, textKey]) => (
              <option key={key} value={key}>
                {translate(textKey)}
              </option>
            ))}
          </select>
          <Button variant="secondary" size="sm" onClick={() => setImportOpen((open) => !open)}>
            {translate("servers.import")}
          </Button>
          <Button variant="secondary" size="sm" disabled={pinging} onClick={() => void pingAll()}>
            {pinging ? <Spinner size={14} /> : translate("servers.pingAll")}
          </Button>
          <Button variant="secondary" size="sm" disabled={selecting} onClick={() => void autoSelect()}>
            {selecting ? <Spinner size={14} /> : translate("servers.autoSelect")}
          </Button>
        </div>
      </div>

      {importOpen ? (
        <div className="import-box">
          <textarea
            className="import-textarea"
            rows={3}
            value={importText}
            placeholder={translate("servers.importPlaceholder")}
            onChange={(event) => setImportText(event.target.value)}
          />
          <div className="import-actions">
            <Button variant="primary" size="sm" disabled={importing} onClick={() => void importNow()}>
              {importing ? <Spinner size={14} /> : translate("common.import")}
            </Button>
            <Button variant="ghost" size="sm" onClick={() => setImportOpen(false)}>
              {translate("common.cancel")}
            </Button>
          </div>
        </div>
      ) : null}

      <div className="server-tabs">
        {tabs.map(([id, label]) => (
          <button key={id} type="button" className={id === tab ? "tab-btn active" : "tab-btn"} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>

      <div
        className={drawn.scrolled ? "server-list-items scrolled" : "server-list-items"}
        ref={items}
        role={shown.length === 0 ? undefined : "list"}
        onScroll={drawn.onScroll}
        onKeyDown={onListKey}
        onFocus={focus.onFocus}
      >
        {shown.length === 0 ? (
          <div className="empty-list">{translate(servers.length === 0 ? "servers.empty" : "servers.noMatch")}</div>
        ) : (
          <>
            {drawn.before > 0 ? <div className="server-list-spacer" aria-hidden="true" style={{ height: drawn.before }} /> : null}
            {drawnServers.map((server) => (
              <ServerCard
                key={server.id}
                server={server}
                active={server.id === selectedServerId}
                tabStop={server.id === tabStop}
                removeTitle={removeTitle}
                onSelect={onSelect}
                onRemove={onRemove}
              />
            ))}
            {drawn.after > 0 ? <div className="server-list-spacer" aria-hidden="true" style={{ height: drawn.after }} /> : null}
          </>
        )}
      </div>
    </div>
  );
}
