import { useCallback, useEffect } from "react";
import { commandApi } from "../api/commandApi";
import type { ConnectionStatus } from "../api/types";

/**
 * Requests `get_status` at once and then every `period` ms while the calling component is
 * shown, handing each answer to `handler`; failed requests are dropped silently. The poll
 * restarts only when `handler` or `period` changes, so pass a stable handler.
 */
export function useStatusPoll(handler: (status: ConnectionStatus) => void, period = 3000): { refresh: () => void } {
  const refresh = useCallback(() => {
    commandApi.getStatus().then(handler, () => undefined);
  }, [handler]);

  useEffect(() => {
    refresh();
    const timer = setInterval(refresh, period);
    return () => clearInterval(timer);
  }, [refresh, period]);

  return { refresh };
}
