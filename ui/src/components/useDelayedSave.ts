import { useCallback, useRef } from "react";
import { useStore } from "../store/AppStore";

/**
 * A save that waits for a quiet period: each call cancels the pending one of this page visit
 * and starts a new timer. Leaving the page does not cancel it, so a change made just before
 * leaving is still saved. Nothing is saved unless the start-up load succeeded, or defaults
 * would be written over the stored data.
 */
export function useDelayedSave<T>(delayMs: number, save: (value: T) => void): (value: T) => void {
  const { loadState } = useStore();
  const loaded = useRef(loadState);
  loaded.current = loadState;
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latestSave = useRef(save);
  latestSave.current = save;
  return useCallback(
    (value: T) => {
      clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = undefined;
        if (loaded.current === "loaded") latestSave.current(value);
      }, delayMs);
    },
    [delayMs],
  );
}
