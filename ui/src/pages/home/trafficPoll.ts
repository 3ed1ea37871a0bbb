import { useEffect, useState } from "react";
import { commandApi } from "../../api/commandApi";
import type { TrafficStats } from "../../api/types";

export interface TrafficSample {
  upload: number;
  download: number;
  uploadSpeed: number;
  downloadSpeed: number;
}

export const zeroSample: TrafficSample = { upload: 0, download: 0, uploadSpeed: 0, downloadSpeed: 0 };

/** The first sample after a start only sets the baseline; it comes this long after the start. */
export const trafficStartDelayMs = 500;

/**
 * Samples `get_traffic_stats` while `connected`: once 500 ms after the start, then every
 * `period` ms. Speeds are differences over one period and never negative (a core restart
 * makes totals fall); each speed after the baseline goes to `onSpeed`. A failed sample changes
 * nothing. Replies that arrive after sampling stopped are dropped.
 */
export function useTrafficPoll(connected: boolean, onSpeed: (downloadSpeed: number) => void, period = 1000): TrafficSample {
  const [sample, setSample] = useState<TrafficSample>(zeroSample);

  useEffect(() => {
    if (!connected) {
      setSample(zeroSample);
      return;
    }
    let stopped = false;
    let previous: TrafficStats | null = null;
    const seconds = period / 1000;
    const take = () => {
      commandApi.getTrafficStats().then(
        (totals) => {
          if (stopped) return;
          const base = previous;
          previous = totals;
          const uploadSpeed = base ? Math.max(0, (totals.upload - base.upload) / seconds) : 0;
          const downloadSpeed = base ? Math.max(0, (totals.download - base.download) / seconds) : 0;
          setSample({ upload: totals.upload, download: totals.download, uploadSpeed, downloadSpeed });
          if (base) onSpeed(downloadSpeed);
        },
        () => undefined,
      );
    };
    let periodTimer: ReturnType<typeof setInterval> | undefined;
    const startTimer = setTimeout(() => {
      take();
      periodTimer = setInterval(take, period);
    }, trafficStartDelayMs);
    return () => {
      stopped = true;
      clearTimeout(startTimer);
      clearInterval(periodTimer);
    };
  }, [connected, onSpeed, period]);

  return sample;
}
