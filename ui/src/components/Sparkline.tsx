export interface SparklineProps {
  data: readonly number[];
  width?: number;
  height?: number;
  color?: string;
}

/** The points of the line: oldest at the left edge, newest at the right, the largest at the top inset. */
export function sparklinePoints(data: readonly number[], width: number, height: number): string {
  const max = Math.max(1, ...data);
  const w = width - 2;
  const h = height - 2;
  const last = data.length - 1;
  return data.map((value, i) => `${(1 + (i / last) * w).toFixed(1)},${(1 + h - (value / max) * h).toFixed(1)}`).join(" ");
}

/** A small line chart of `data` with a faint fill below it; fewer than two values draw an empty box. */
export function Sparkline({ data, width = 120, height = 32, color = "var(--accent)" }: SparklineProps) {
  if (data.length < 2) return <svg className="sparkline" width={width} height={height} aria-hidden="true" />;
  const points = sparklinePoints(data, width, height);
  const bottom = 1 + (height - 2);
  const right = 1 + (width - 2);
  return (
    <svg className="sparkline" width={width} height={height} aria-hidden="true">
      <polygon points={`1,${bottom} ${points} ${right},${bottom}`} fill={color} fillOpacity={0.12} stroke="none" />
      <polyline points={points} fill="none" stroke={color} strokeWidth={1.5} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
