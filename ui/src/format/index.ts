export { formatBytes, formatClock, formatDuration, formatSpeed, protocolLabel } from "./format";
