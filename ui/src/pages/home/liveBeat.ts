import { createContext, useContext } from "react";

/**
 * The beat on which the home page's live figures change: the connection clock's tick. The
 * traffic replies land half a second away from it; held for the next tick, the clock, the
 * speeds, the totals and the chart change in one frame a second instead of two. A frame costs
 * the same however little changed: on a software renderer the engine composites the whole
 * window again, tens of milliseconds of processor time each.
 */
export interface LiveBeat {
  /** Runs `change` on the next tick, or at once while the beat is not running. */
  defer(change: () => void): void;
  /** From now on changes wait for a tick. */
  start(): void;
  /** Runs the waiting changes in the order they came. */
  tick(): void;
  /** Runs the waiting changes; from now on changes run at once. */
  stop(): void;
}

export function createLiveBeat(): LiveBeat {
  let running = false;
  let waiting: (() => void)[] = [];
  const flush = () => {
    const changes = waiting;
    waiting = [];
    for (const change of changes) change();
  };
  return {
    defer: (change) => {
      if (running) waiting.push(change);
      else change();
    },
    start: () => {
      running = true;
    },
    tick: flush,
    stop: () => {
      running = false;
      flush();
    },
  };
}

/** Outside the home page nothing beats: changes run at once. */
const unbeaten: LiveBeat = { defer: (change) => change(), start: () => undefined, tick: () => undefined, stop: () => undefined };

export const LiveBeatContext = createContext<LiveBeat>(unbeaten);

export function useLiveBeat(): LiveBeat {
  return useContext(LiveBeatContext);
}
