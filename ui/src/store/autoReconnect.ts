import { useEffect, useRef } from "react";
import { commandApi } from "../api/commandApi";
import { useStore } from "./AppStore";

/**
 * Calls `connect` for the selected server when the connection is seen to go from up to down
 * while `auto_reconnect` is on, one attempt at a time. A drop the user caused with Disconnect
 * (see `UserDisconnectMark`) is left alone.
 */
export function useAutoReconnect(): void {
  const { state, dispatch, toast, userDisconnect } = useStore();
  const { connected, selectedServerId } = state;
  const autoReconnect = state.settings.auto_reconnect;
  const lastConnected = useRef(false);
  const inFlight = useRef(false);

  useEffect(() => {
    const was = lastConnected.current;
    lastConnected.current = connected;
    if (!was && connected) {
      // A new connection: a mark left from an earlier disconnect must not hide its drop.
      userDisconnect.clear();
      return;
    }
    if (!was || connected) return;
    if (userDisconnect.take()) return;
    if (!autoReconnect || selectedServerId === null || inFlight.current) return;
    inFlight.current = true;
    toast("Reconnecting...", "info");
    commandApi
      .connect(selectedServerId)
      .then(
        (status) => dispatch({ type: "SET_STATUS", status }),
        () => undefined,
      )
      .finally(() => {
        inFlight.current = false;
      });
  }, [connected, autoReconnect, selectedServerId, dispatch, toast, userDisconnect]);
}
