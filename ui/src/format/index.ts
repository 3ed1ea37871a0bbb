export { formatBytes, formatDuration } from "./format";
