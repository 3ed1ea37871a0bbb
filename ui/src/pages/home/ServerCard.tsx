import { memo, type KeyboardEvent } from "react";
import type { ServerSummary } from "../../api/types";
import { CountryFlag, flagCodeFor } from "../../flags";
import { protocolLabel } from "../../format";
import { latencyClass } from "./serverFilter";

export interface ServerCardProps {
  server: ServerSummary;
  active: boolean;
  /** Whether the card is the list's one stop of the Tab key (the arrows move between cards). */
  tabStop: boolean;
  removeTitle: string;
  onSelect: (id: string) => void;
  onRemove: (id: string) => void;
}

/**
 * One server of the list; a click, Enter or Space selects it, the "×" removes it without
 * selecting.
 */
export const ServerCard = memo(function ServerCard({ server, active, tabStop, removeTitle, onSelect, onRemove }: ServerCardProps) {
  const { id, name, latency_ms } = server;
  const pingClass = latencyClass(latency_ms);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys pressed on the remove button are the button's.
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    onSelect(id);
  };
  return (
    <div
      className={active ? "server-card active" : "server-card"}
      role="listitem"
      aria-current={active ? "true" : undefined}
      tabIndex={tabStop ? 0 : -1}
      data-server-id={id}
      onClick={() => onSelect(id)}
      onKeyDown={onKeyDown}
    >
      <CountryFlag code={flagCodeFor(name)} size={22} />
      <span className="server-proto">{protocolLabel(server.protocol)}</span>
      <span className="server-name">{name}</span>
      <span className={pingClass ? `server-ping ${pingClass}` : "server-ping"}>{latency_ms === null ? "—" : `${latency_ms}ms`}</span>
      <button
        type="button"
        className="server-delete"
        title={removeTitle}
        aria-label={removeTitle}
        tabIndex={tabStop ? 0 : -1}
        onClick={(event) => {
          event.stopPropagation();
          onRemove(id);
        }}
      >
        ×
      </button>
    </div>
  );
});
