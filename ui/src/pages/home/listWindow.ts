import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** Up to this many shown servers every card is in the document; longer lists draw only a window. */
export const windowingThreshold = 200;
/** Cards drawn beyond each edge of the visible part, so a quick scroll shows no gap. */
export const windowOverscan = 8;

export interface ListWindow {
  /** Index of the first card drawn. */
  first: number;
  /** One past the last card drawn. */
  last: number;
  /** Heights of the spacers standing in for the cards above and below the window (0: none). */
  before: number;
  after: number;
}

/**
 * The cards to draw for a scroll position: those in view plus `overscan` on each side. Cards
 * are `cardHeight` tall with `gap` between them, so card i starts at i * (cardHeight + gap);
 * a spacer takes the place of the hidden cards less the gap that separates it from the rest.
 */
export function listWindow(
  scrollTop: number,
  viewportHeight: number,
  cardHeight: number,
  gap: number,
  count: number,
  overscan = windowOverscan,
): ListWindow {
  const pitch = Math.max(1, cardHeight + gap);
  const first = Math.min(count, Math.max(0, Math.floor(scrollTop / pitch) - overscan));
  const last = Math.min(count, Math.max(first, Math.ceil((scrollTop + viewportHeight) / pitch) + overscan));
  const spacer = (cards: number) => (cards > 0 ? cards * pitch - gap : 0);
  return { first, last, before: spacer(first), after: spacer(count - last) };
}

// A card of the default layout and the list's gap; measured once drawn.
const estimatedCard = 44;
const estimatedGap = 4;
const estimatedViewport = 600;

/**
 * Follows the scroll position and size of `container` and the height of its cards, and gives
 * the window of `count` cards to draw; with `enabled` false it gives all of them.
 */
export function useListWindow(container: RefObject<HTMLElement>, count: number, enabled: boolean): ListWindow & { onScroll: () => void } {
  const [view, setView] = useState({ scrollTop: 0, height: estimatedViewport, card: estimatedCard, gap: estimatedGap });
  const frame = useRef<number | null>(null);

  const measure = useCallback(() => {
    const box = container.current;
    if (!box) return;
    const card = box.querySelector(".server-card");
    const cardHeight = card ? card.getBoundingClientRect().height : 0;
    const gap = parseFloat(getComputedStyle(box).rowGap) || 0;
    setView((old) => {
      const next = {
        scrollTop: box.scrollTop,
        height: box.clientHeight || old.height,
        card: cardHeight > 0 ? cardHeight : old.card,
        gap,
      };
      const same = next.scrollTop === old.scrollTop && next.height === old.height && next.card === old.card && next.gap === old.gap;
      return same ? old : next;
    });
  }, [container]);

  useLayoutEffect(() => {
    if (!enabled) return;
    measure();
    const box = container.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [enabled, measure, container]);

  // One measurement per frame, however many scroll events arrive.
  const onScroll = useCallback(() => {
    if (!enabled || frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      measure();
    });
  }, [enabled, measure]);

  useLayoutEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  if (!enabled) return { first: 0, last: count, before: 0, after: 0, onScroll };
  return { ...listWindow(view.scrollTop, view.height, view.card, view.gap, count), onScroll };
}
