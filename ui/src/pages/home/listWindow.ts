import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** Up to this many shown servers every card is in the document; longer lists draw only a window. */
export const windowingThreshold = 200;
/** Cards drawn beyond each edge of the visible part, so a quick scroll shows no gap. */
export const windowOverscan = 8;
/**
 * The window's edges move by this many cards at a time: a scroll changes the drawn cards once
 * every few cards' height, not on every frame, and each frame between only scrolls what is drawn.
 */
export const windowStep = 32;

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
 * The cards to draw for a scroll position: those in view plus `overscan` on each side, the
 * edges rounded outwards to multiples of `step` cards. Cards are `cardHeight` tall with `gap`
 * between them, so card i starts at i * (cardHeight + gap); a spacer takes the place of the
 * hidden cards less the gap that separates it from the rest.
 */
export function listWindow(
  scrollTop: number,
  viewportHeight: number,
  cardHeight: number,
  gap: number,
  count: number,
  overscan = windowOverscan,
  step = 1,
): ListWindow {
  const pitch = Math.max(1, cardHeight + gap);
  const stride = Math.max(1, Math.floor(step));
  const firstShown = Math.floor(scrollTop / pitch) - overscan;
  const lastShown = Math.ceil((scrollTop + viewportHeight) / pitch) + overscan;
  const first = Math.min(count, Math.max(0, Math.floor(firstShown / stride) * stride));
  const last = Math.min(count, Math.max(first, Math.ceil(lastShown / stride) * stride));
  const spacer = (cards: number) => (cards > 0 ? cards * pitch - gap : 0);
  return { first, last, before: spacer(first), after: spacer(count - last) };
}

interface ListView {
  scrollTop: number;
  height: number;
  card: number;
  gap: number;
}

const windowOf = (view: ListView, count: number) => listWindow(view.scrollTop, view.height, view.card, view.gap, count, windowOverscan, windowStep);

// A card of the default layout and the list's gap; measured once drawn.
const estimatedCard = 44;
const estimatedGap = 4;
const estimatedViewport = 600;

export interface DrawnWindow extends ListWindow {
  /** For the list's scroll events. */
  onScroll: () => void;
  /** Whether the window has been scrolled: the cards drawn since come in by the scroll. */
  scrolled: boolean;
}

/**
 * Follows the scroll position and size of `container` and the height of its cards, and gives
 * the window of `count` cards to draw; with `enabled` false it gives all of them.
 */
export function useListWindow(container: RefObject<HTMLElement>, count: number, enabled: boolean): DrawnWindow {
  const [scrolled, setScrolled] = useState(false);
  const [view, setView] = useState<ListView>({ scrollTop: 0, height: estimatedViewport, card: estimatedCard, gap: estimatedGap });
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
      // A scroll within the window draws nothing new: the list is not rendered again for it.
      const was = windowOf(old, count);
      const now = windowOf(next, count);
      const same = was.first === now.first && was.last === now.last && next.height === old.height && next.card === old.card && next.gap === old.gap;
      return same ? old : next;
    });
  }, [container, count]);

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
    setScrolled(true);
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

  if (!enabled) return { first: 0, last: count, before: 0, after: 0, onScroll, scrolled: false };
  return { ...windowOf(view, count), onScroll, scrolled };
}
