import { useEffect, useRef } from "react";
import { translate } from "../texts/translate";
import { useStore } from "./AppStore";

/**
 * Tells the user in an error toast when the connection is seen to go from up to down because
 * its core ended by itself (the status's `connection_lost`); the user's own Disconnect and a
 * failed switch say nothing here. The core's last lines stay on the logs page.
 */
export function useConnectionLostNotice(): void {
  const { state, toast } = useStore();
  const { connected, connectionLost } = state;
  const lastConnected = useRef(false);

  useEffect(() => {
    const was = lastConnected.current;
    lastConnected.current = connected;
    if (was && !connected && connectionLost) toast(translate("toast.connectionLost"), "error");
  }, [connected, connectionLost, toast]);
}
