import { MockBackend, type MockOptions } from "./backend";
import { createPageBridge, type PageBridge } from "./pageBridge";

export const bridgeGlobalName = "__VORNA_BRIDGE__";
export const mockGlobalName = "__VORNA_MOCK__";

/**
 * Puts the bridge global into `target` (the page's window, or globalThis in Vitest), wired to a
 * simulated back end, and returns both. Rejections carry the back end's message as a string.
 */
export function installMockBridge(
  options: MockOptions | MockBackend = {},
  target: Record<string, unknown> = globalThis as unknown as Record<string, unknown>,
): { backend: MockBackend; bridge: PageBridge } {
  const backend = options instanceof MockBackend ? options : new MockBackend(options);
  const bridge = createPageBridge((cmd, args) => backend.invoke(cmd, args));
  backend.attach((message) => bridge.events.dispatch(message));
  target[bridgeGlobalName] = bridge;
  target[mockGlobalName] = backend;
  return { backend, bridge };
}

export function uninstallMockBridge(target: Record<string, unknown> = globalThis as unknown as Record<string, unknown>): void {
  delete target[bridgeGlobalName];
  delete target[mockGlobalName];
}
