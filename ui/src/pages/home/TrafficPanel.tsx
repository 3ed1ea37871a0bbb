import { useCallback } from "react";
import { Sparkline } from "../../components/Sparkline";
import { formatBytes, formatSpeed } from "../../format";
import { useStore } from "../../store/AppStore";
import { useTrafficPoll } from "./trafficPoll";

function TrafficItem({ icon, speed, total }: { icon: "upload" | "download"; speed: number; total: number }) {
  return (
    <div className="traffic-item">
      <span className={`traffic-icon ${icon}-icon`}>{icon === "upload" ? "↑" : "↓"}</span>
      <div>
        <div className="traffic-speed">{formatSpeed(speed)}</div>
        <div className="traffic-total">{formatBytes(total)}</div>
      </div>
    </div>
  );
}

/** Speeds, totals and the download-speed chart of the running connection. */
export function TrafficPanel() {
  const { state, dispatch } = useStore();
  const onSpeed = useCallback((speed: number) => dispatch({ type: "PUSH_SPEED", speed }), [dispatch]);
  const sample = useTrafficPoll(state.connected, onSpeed);
  return (
    <div className="traffic-panel">
      <TrafficItem icon="upload" speed={sample.uploadSpeed} total={sample.upload} />
      <div className="traffic-sparkline">
        <Sparkline data={state.speedHistory} width={100} height={28} />
      </div>
      <TrafficItem icon="download" speed={sample.downloadSpeed} total={sample.download} />
    </div>
  );
}
