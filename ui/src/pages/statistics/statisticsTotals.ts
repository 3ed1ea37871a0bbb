import type { ConnectionRecord } from "../../api/types";

export interface StatisticsTotals {
  sessions: number;
  /** Seconds over the closed records; open ones add nothing. */
  totalTime: number;
  totalUpload: number;
  totalDownload: number;
}

/** Seconds a record lasted; 0 while it is open. */
export function recordDuration(record: ConnectionRecord): number {
  return record.disconnected_at === null ? 0 : record.disconnected_at - record.connected_at;
}

export function statisticsTotals(history: readonly ConnectionRecord[]): StatisticsTotals {
  const totals: StatisticsTotals = { sessions: history.length, totalTime: 0, totalUpload: 0, totalDownload: 0 };
  for (const record of history) {
    totals.totalTime += recordDuration(record);
    totals.totalUpload += record.upload_bytes;
    totals.totalDownload += record.download_bytes;
  }
  return totals;
}
