import { ServerList } from "./ServerList";
import { StatusPanel } from "./StatusPanel";
import { TrafficPanel } from "./TrafficPanel";

/** The page the interface opens on: connection, traffic and the server list. */
export function HomePage() {
  return (
    <div className="home-page">
      <StatusPanel />
      <TrafficPanel />
      <ServerList />
    </div>
  );
}
