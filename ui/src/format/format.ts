// The one way the interface writes byte amounts and durations.

const byteUnits = ["B", "KB", "MB", "GB", "TB"] as const;

/** Rounds to `places` decimals, to the nearest with an exact half upward, and writes them all. */
function fixed(value: number, places: number): string {
  // An amount divided by a power of 1024 is an exact binary fraction, so value * 10 is exact and
  // Math.round (half upward) decides halves correctly, which toFixed alone does not promise.
  const scale = 10 ** places;
  return (Math.round(value * scale) / scale).toFixed(places);
}

/** A whole, non-negative byte amount in 1024-based units: "0 B", "512 B", "1.5 KB", "1024.0 TB". */
export function formatBytes(amount: number): string {
  if (amount === 0) return "0 B";
  const index = Math.min(Math.floor(Math.log(amount) / Math.log(1024)), byteUnits.length - 1);
  const value = amount / 1024 ** index;
  return `${fixed(value, index > 0 ? 1 : 0)} ${byteUnits[index]}`;
}

/** Whole seconds as "59s", "1m 1s" or "25h 1m" (hours are never carried into days). */
export function formatDuration(seconds: number): string {
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
  return `${Math.floor(seconds / 3600)}h ${Math.floor((seconds % 3600) / 60)}m`;
}

/** Bytes per second: the amount as `formatBytes` writes it, then "/s". */
export function formatSpeed(bytesPerSecond: number): string {
  return `${formatBytes(bytesPerSecond)}/s`;
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** Whole seconds as a clock, "00:02:05"; hours are not cut, so 100 hours give "100:00:00". */
export function formatClock(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${twoDigits(hours)}:${twoDigits(minutes)}:${twoDigits(seconds % 60)}`;
}

/** How a protocol is named on cards and rows: "Custom" for custom servers, else as stored. */
export function protocolLabel(protocol: string): string {
  return protocol === "custom" ? "Custom" : protocol;
}
