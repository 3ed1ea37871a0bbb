// The spotlight and the tooltip's place, as pure functions of the target's rectangle.

export interface TargetRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

/** How far the hole reaches beyond the target on every side, and its corner cut. */
export const spotlightMargin = 8;
export const spotlightCorner = 12;

/**
 * The backdrop's clip path: the window outline one way round, then an octagon around the
 * target the other way, so the octagon is left out under the default fill rule.
 */
export function spotlightPolygon(rect: TargetRect): string {
  const a = rect.left - spotlightMargin;
  const b = rect.top - spotlightMargin;
  const w = rect.width + 2 * spotlightMargin;
  const h = rect.height + 2 * spotlightMargin;
  const k = spotlightCorner;
  const points: [number, number][] = [
    [a, b + k],
    [a + k, b],
    [a + w - k, b],
    [a + w, b + k],
    [a + w, b + h - k],
    [a + w - k, b + h],
    [a + k, b + h],
    [a, b + h - k],
    [a, b + k],
  ];
  const octagon = points.map(([x, y]) => `${x}px ${y}px`).join(", ");
  return `polygon(0% 0%, 0% 100%, 100% 100%, 100% 0%, 0% 0%, ${octagon})`;
}

export interface TooltipPlacement {
  top?: number;
  bottom?: number;
  left: number;
  right?: number;
}

export const tooltipRoomNeeded = 140;
export const tooltipGap = 16;
export const tooltipWidthReserve = 336;
export const narrowWidth = 640;

/**
 * Where the tooltip goes: below the target when more than 140 px are free there, else above
 * it when more than 140 px are free there, else at the window's bottom. At 640 px or less it
 * takes the width less 16 px on each side.
 */
export function tooltipPlacement(rect: TargetRect, viewWidth: number, viewHeight: number): TooltipPlacement {
  const top = Math.max(0, rect.top);
  const bottom = Math.min(viewHeight, rect.bottom);
  const horizontal =
    viewWidth <= narrowWidth
      ? { left: tooltipGap, right: tooltipGap }
      : { left: Math.max(tooltipGap, Math.min(rect.left, viewWidth - tooltipWidthReserve)) };
  if (viewHeight - bottom > tooltipRoomNeeded) return { top: Math.max(8, bottom + tooltipGap), ...horizontal };
  if (top > tooltipRoomNeeded) return { bottom: viewHeight - top + tooltipGap, ...horizontal };
  return { bottom: tooltipGap, ...horizontal };
}
