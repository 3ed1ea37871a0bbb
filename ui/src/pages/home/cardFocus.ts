import { useCallback, useLayoutEffect, useRef, useState, type FocusEvent, type RefObject } from "react";
import type { ServerSummary } from "../../api/types";

/**
 * The card that holds the list's one stop of the Tab key, and moving the focus between cards:
 * the card last focused, else the selected one, else the first drawn. A card asked for is
 * focused once it is drawn.
 */
export function useCardFocus(items: RefObject<HTMLDivElement>) {
  const [lastFocused, setLastFocused] = useState<string | null>(null);
  const pending = useRef<string | null>(null);
  const cardOf = useCallback(
    (id: string) => [...(items.current?.querySelectorAll<HTMLElement>(".server-card") ?? [])].find((card) => card.dataset.serverId === id),
    [items],
  );
  useLayoutEffect(() => {
    const card = pending.current === null ? undefined : cardOf(pending.current);
    if (!card) return;
    pending.current = null;
    card.focus({ preventScroll: true });
    card.scrollIntoView({ block: "nearest" });
  });
  const moveTo = useCallback((id: string) => {
    pending.current = id;
    setLastFocused(id);
  }, []);
  const holds = useCallback((id: string) => cardOf(id)?.contains(document.activeElement) ?? false, [cardOf]);
  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const id = event.target.classList.contains("server-card") ? event.target.dataset.serverId : undefined;
    if (id !== undefined && id !== lastFocused) setLastFocused(id);
  };
  const stopAmong = (drawn: readonly ServerSummary[], selected: string | null) => {
    const has = (id: string | null) => id !== null && drawn.some((server) => server.id === id);
    if (has(lastFocused)) return lastFocused;
    if (has(selected)) return selected;
    return drawn[0]?.id ?? null;
  };
  return { moveTo, holds, onFocus, stopAmong };
}
