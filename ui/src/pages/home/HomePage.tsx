import { useState } from "react";
import { createLiveBeat, LiveBeatContext } from "./liveBeat";
import { ServerList } from "./ServerList";
import { StatusPanel } from "./StatusPanel";
import { TrafficPanel } from "./TrafficPanel";

/** The page the interface opens on: connection, traffic and the server list. */
export function HomePage() {
  const [beat] = useState(createLiveBeat);
  return (
    <div className="home-page">
      <LiveBeatContext.Provider value={beat}>
        <StatusPanel />
        <TrafficPanel />
      </LiveBeatContext.Provider>
      <ServerList />
    </div>
  );
}
