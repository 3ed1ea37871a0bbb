import { useCallback, useMemo, useRef, useState } from "react";
import { commandApi } from "../../api/commandApi";
import { Button } from "../../components/Button";
import { SearchInput } from "../../components/SearchInput";
import { Spinner } from "../../frame/Spinner";
import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";
import { useListWindow, windowingThreshold } from "./listWindow";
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

  const onSelect = useCallback((id: string) => dispatch({ type: "SELECT_SERVER", id }), [dispatch]);
  const onRemove = useCallback(
    (id: string) => {
      commandApi.removeServer(id).then(
        () => dispatch({ type: "REMOVE_SERVER", id }),
        (failure: unknown) => toast(String(failure), "error"),
      );
    },
    [dispatch, toast],
  );

  // The sort and the lower-cased search texts are worked out when the list or the sort
  // changes; a keystroke or a tab only filters them. Scrolling a long list and unrelated store
  // changes reuse both.
  const sorted = useMemo(() => sortServers(servers, sort), [servers, sort]);
  const shown = useMemo(() => filterSorted(sorted, query, tab), [sorted, query, tab]);
  const items = useRef<HTMLDivElement>(null);
  const drawn = useListWindow(items, shown.length, shown.length > windowingThreshold);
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
        className="server-list-items"
        ref={items}
        onScroll={drawn.onScroll}
      >
        {shown.length === 0 ? (
          <div className="empty-list">{translate(servers.length === 0 ? "servers.empty" : "servers.noMatch")}</div>
        ) : (
          <>
            {drawn.before > 0 ? <div className="server-list-spacer" style={{ height: drawn.before }} /> : null}
            {shown.slice(drawn.first, drawn.last).map((server) => (
              <ServerCard
                key={server.id}
                server={server}
                active={server.id === selectedServerId}
                removeTitle={removeTitle}
                onSelect={onSelect}
                onRemove={onRemove}
              />
            ))}
            {drawn.after > 0 ? <div className="server-list-spacer" style={{ height: drawn.after }} /> : null}
          </>
        )}
      </div>
    </div>
  );
}
