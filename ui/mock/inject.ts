// Entry of the script put into a browser page before its own script runs. The options come
// from window.__VORNA_MOCK_OPTIONS__ when an earlier script set them; the back end is then
// reachable as window.__VORNA_MOCK__ for the test to drive.
import type { MockOptions } from "./backend";
import { installMockBridge } from "./install";

const scope = window as unknown as Record<string, unknown>;
installMockBridge((scope.__VORNA_MOCK_OPTIONS__ as MockOptions | undefined) ?? {}, scope);
