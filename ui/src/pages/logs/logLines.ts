/** The colour class of one core output line, by the first of its keywords found in any case. */
export function logLineClass(line: string): "" | "log-error" | "log-warn" | "log-info" {
  const lower = line.toLowerCase();
  if (lower.includes("error") || lower.includes("fatal")) return "log-error";
  if (lower.includes("warn")) return "log-warn";
  if (lower.includes("info")) return "log-info";
  return "";
}

/** The lines holding `filter` in any case; the filter is used as typed (not trimmed). */
export function shownLogLines(lines: readonly string[], filter: string): readonly string[] {
  if (filter === "") return lines;
  const lowerFilter = filter.toLowerCase();
  return lines.filter((line) => line.toLowerCase().includes(lowerFilter));
}
