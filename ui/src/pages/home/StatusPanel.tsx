import { useEffect, useRef, useState } from "react";
import { commandApi } from "../../api/commandApi";
import { PowerIcon } from "../../frame/icons";
import { Spinner } from "../../frame/Spinner";
import { formatClock, protocolLabel } from "../../format";
import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";
import { useLiveBeat, type LiveBeat } from "./liveBeat";

/**
 * Whole seconds since `connectedAt`, ticking every second; 0 while there is no connection. Each
 * tick is also the beat's, so what waits for it changes in the same frame.
 */
function useConnectionClock(connectedAt: number | null, beat: LiveBeat): number {
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    if (connectedAt === null) {
      setElapsed(0);
      return;
    }
    const update = () => setElapsed(Math.max(0, Math.floor((Date.now() - connectedAt) / 1000)));
    update();
    beat.start();
    const timer = setInterval(() => {
      update();
      beat.tick();
    }, 1000);
    return () => {
      clearInterval(timer);
      beat.stop();
    };
  }, [connectedAt, beat]);
  return elapsed;
}

/** The connect button and the connection's status lines. */
export function StatusPanel() {
  const { state, dispatch, toast, userDisconnect } = useStore();
  const { connected, connectedAt, serverName, coreType, socksPort, httpPort, settings, selectedServerId, servers } = state;
  void state.langTick;
  const [busy, setBusy] = useState(false);
  // The state flag disables the button; the ref also stops a second press before the re-render.
  const busyRef = useRef(false);
  const elapsed = useConnectionClock(connectedAt, useLiveBeat());

  const selected = selectedServerId === null ? undefined : servers.find((server) => server.id === selectedServerId);

  const press = async () => {
    if (busyRef.current) return;
    if (!connected && selectedServerId === null) {
      toast(translate("servers.selectFirst"), "error");
      return;
    }
    busyRef.current = true;
    setBusy(true);
    try {
      if (connected) {
        // Tells auto-reconnect that this drop is the user's own.
        userDisconnect.mark();
        try {
          dispatch({ type: "SET_STATUS", status: await commandApi.disconnect() });
        } catch (failure) {
          userDisconnect.clear();
          throw failure;
        }
        toast(translate("toast.disconnected"), "info");
      } else {
        const status = await commandApi.connect(selectedServerId as string);
        dispatch({ type: "SET_STATUS", status });
        toast(`${translate("toast.connectedTo")} ${status.server_name ?? ""}`, "success");
        if (status.manual_proxy) toast(`${translate("toast.setProxyByHand")} ${status.manual_proxy}`, "info");
      }
    } catch (failure) {
      toast(String(failure), "error");
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const buttonClass = ["connect-btn", connected ? "connected" : "", busy ? "loading" : ""].filter(Boolean).join(" ");
  const tun = settings.vpn_mode === "tun";
  return (
    <div className="status-panel">
      <button
        type="button"
        className={buttonClass}
        disabled={busy}
        aria-label={translate(connected ? "status.disconnect" : "status.connect")}
        onClick={() => void press()}
      >
        <div className="connect-btn-inner">
          {busy ? (
            <Spinner size={32} />
          ) : (
            <div className="connect-btn-icon">
              <PowerIcon size={40} />
            </div>
          )}
        </div>
      </button>
      <div className="status-info">
        <div className="status-label">{translate(connected ? "status.connected" : "status.disconnected")}</div>
        {connected && serverName ? <div className="status-server">{serverName}</div> : null}
        {!connected && selected ? (
          <div className="status-server selected">
            {selected.name} ({protocolLabel(selected.protocol)})
          </div>
        ) : null}
        {connected ? <div className="status-time">{formatClock(elapsed)}</div> : null}
        <div className="status-core">
          {coreType} | SOCKS:{socksPort} HTTP:{httpPort}
          <span className={`vpn-mode-badge ${settings.vpn_mode}`}>{tun ? "TUN" : "Proxy"}</span>
        </div>
      </div>
    </div>
  );
}
