import { useEffect, useState } from "react";
import { commandApi } from "../../api/commandApi";
import type { ConnectionRecord } from "../../api/types";
import { Button } from "../../components/Button";
import { Sparkline } from "../../components/Sparkline";
import { formatBytes, formatDuration, protocolLabel } from "../../format";
import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";
import { recordDuration, statisticsTotals } from "./statisticsTotals";

function HistoryRow({ record }: { record: ConnectionRecord }) {
  const duration = recordDuration(record);
  return (
    <div className="history-row">
      <div className="history-server">
        <span className="history-proto">{protocolLabel(record.protocol)}</span>
        <span className="history-server-name" title={record.server_name}>
          {record.server_name}
        </span>
      </div>
      <div>{duration > 0 ? formatDuration(duration) : "--"}</div>
      <div>
        {formatBytes(record.upload_bytes)} / {formatBytes(record.download_bytes)}
      </div>
      <div className="history-date">{new Date(record.connected_at * 1000).toLocaleString()}</div>
    </div>
  );
}

/** Past connections: totals, one row each (newest first), the speed graph, and Reset. */
export function StatisticsPage() {
  const { state, toast } = useStore();
  void state.langTick;
  const speedHistory = state.speedHistory ?? [];
  const [history, setHistory] = useState<ConnectionRecord[]>([]);

  useEffect(() => {
    let left = false;
    commandApi.getConnectionHistory().then(
      (records) => {
        if (!left) setHistory(records);
      },
      () => undefined,
    );
    return () => {
      left = true;
    };
  }, []);

  const reset = () => {
    if (!window.confirm(translate("stats.resetConfirm"))) return;
    commandApi.clearConnectionHistory().then(
      () => {
        setHistory([]);
        toast(translate("toast.statsReset"), "success");
      },
      (failure: unknown) => toast(String(failure), "error"),
    );
  };

  const totals = statisticsTotals(history);
  const cards: [string, string][] = [
    [String(totals.sessions), "stats.sessions"],
    [formatDuration(totals.totalTime), "stats.totalTime"],
    [formatBytes(totals.totalUpload), "stats.totalUpload"],
    [formatBytes(totals.totalDownload), "stats.totalDownload"],
  ];

  return (
    <div className="stats-page">
      <div className="stats-header">
        <h2>{translate("nav.stats")}</h2>
        {history.length > 0 ? (
          <Button variant="danger" size="sm" onClick={reset}>
            {translate("stats.reset")}
          </Button>
        ) : null}
      </div>

      <div className="stats-section">
        <div className="stats-label">{translate("stats.speedGraph")}</div>
        <div className="stats-sparkline-container">
          <Sparkline data={speedHistory} width={400} height={60} color="var(--accent)" />
          {speedHistory.length < 2 ? <div className="stats-sparkline-hint">{translate("stats.connectToSee")}</div> : null}
        </div>
      </div>

      <div className="stats-summary">
        {cards.map(([value, labelKey]) => (
          <div key={labelKey} className="stat-card">
            <div className="stat-value">{value}</div>
            <div className="stat-label">{translate(labelKey)}</div>
          </div>
        ))}
      </div>

      <div className="stats-section">
        <div className="stats-label">{translate("stats.history")}</div>
        {history.length === 0 ? (
          <div className="empty-list">{translate("stats.noHistory")}</div>
        ) : (
          <div className="history-table">
            <div className="history-header">
              <div>{translate("stats.server")}</div>
              <div>{translate("stats.duration")}</div>
              <div>{translate("stats.traffic")}</div>
              <div>{translate("stats.date")}</div>
            </div>
            {[...history].reverse().map((record, index) => (
              <HistoryRow key={history.length - 1 - index} record={record} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
