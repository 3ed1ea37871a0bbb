import { memo } from "react";
import type { ServerSummary } from "../../api/types";
import { CountryFlag, flagCodeFor } from "../../flags";
import { protocolLabel } from "../../format";
import { latencyClass } from "./serverFilter";

export interface ServerCardProps {
  server: ServerSummary;
  active: boolean;
  removeTitle: string;
  onSelect: (id: string) => void;
  onRemove: (id: string) => void;
}

/** One server of the list; a click selects it, the "×" removes it without selecting. */
export const ServerCard = memo(function ServerCard({ server, active, removeTitle, onSelect, onRemove }: ServerCardProps) {
  const { id, name, latency_ms } = server;
  const pingClass = latencyClass(latency_ms);
  return (
    <div className={active ? "server-card active" : "server-card"} onClick={() => onSelect(id)}>
      <CountryFlag code={flagCodeFor(name)} size={22} />
      <span className="server-proto">{protocolLabel(server.protocol)}</span>
      <span className="server-name">{name}</span>
      <span className={pingClass ? `server-ping ${pingClass}` : "server-ping"}>{latency_ms === null ? "—" : `${latency_ms}ms`}</span>
      <span
        className="server-delete"
        title={removeTitle}
        role="button"
        aria-label={removeTitle}
        onClick={(event) => {
          event.stopPropagation();
          onRemove(id);
        }}
      >
        ×
      </span>
    </div>
  );
});
