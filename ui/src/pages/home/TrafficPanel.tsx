import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Sparkline } from "../../components/Sparkline";
import { formatBytes, formatSpeed } from "../../format";
import { useStore } from "../../store/AppStore";
import { useLiveBeat } from "./liveBeat";
import { useTrafficPoll } from "./trafficPoll";

const TrafficItem = memo(function TrafficItem({ icon, speed, total }: { icon: "upload" | "download"; speed: number; total: number }) {
  return (
    <div className="traffic-item">
      <span className={`traffic-icon ${icon}-icon`}>{icon === "upload" ? "↑" : "↓"}</span>
      <div>
        <div className="traffic-speed">{formatSpeed(speed)}</div>
        <div className="traffic-total">{formatBytes(total)}</div>
      </div>
    </div>
  );
});

/**
 * Speeds, totals and the download-speed chart of the running connection. Each sample, and its
 * speed for the chart, is shown on the live beat after it came; one that waits while the
 * connection ends is dropped, as the poll drops a late reply.
 */
export function TrafficPanel() {
  const { state, dispatch } = useStore();
  const beat = useLiveBeat();
  // Set before the clock's effects run, which may run waiting changes as they stop the beat.
  const connected = useRef(state.connected);
  useLayoutEffect(() => {
    connected.current = state.connected;
  });
  const whileConnected = useCallback(
    (change: () => void) => beat.defer(() => (connected.current ? change() : undefined)),
    [beat],
  );
  const onSpeed = useCallback(
    (speed: number) => whileConnected(() => dispatch({ type: "PUSH_SPEED", speed })),
    [whileConnected, dispatch],
  );
  const sample = useTrafficPoll(state.connected, onSpeed);
  const [shown, setShown] = useState(sample);
  useEffect(() => {
    if (connected.current) whileConnected(() => setShown(sample));
    else setShown(sample);
  }, [sample, whileConnected]);
  return (
    <div className="traffic-panel">
      <TrafficItem icon="upload" speed={shown.uploadSpeed} total={shown.upload} />
      <div className="traffic-sparkline">
        <Sparkline data={state.speedHistory} width={100} height={28} />
      </div>
      <TrafficItem icon="download" speed={shown.downloadSpeed} total={shown.download} />
    </div>
  );
}
