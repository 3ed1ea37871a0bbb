// The page's script bridge to the back end: a global object that the desktop shell injects
// before the page's own script runs (docs/bridge.md is the contract). Only this folder uses it.

/** An event as the back end delivers it to a listener. */
export interface EventMessage<T = unknown> {
  event: string;
  /** The listener's number, as "plugin:event|listen" answered it. */
  id: number;
  payload: T;
}

export interface ScriptBridge {
  /** Sends a command; resolves with its JSON result, rejects with the back end's message (a string). */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers a function the back end can call by the returned number. */
  registerCallback(fn: (value: unknown) => void, once: boolean): number;
  /** Forgets a registered function; an unknown number is ignored. */
  unregisterCallback(id: number): void;
  /** Called by the shell: runs the function registered under `id` with `value`. */
  runCallback(id: number, value: unknown): void;
  /** The event plugin's script-side registry of listeners. */
  events: {
    /** Removes one listener; events that still arrive for it are dropped. */
    unregisterListener(event: string, eventId: number): void;
    /** Called by the shell for every delivery of an event to one listener. */
    dispatch(message: EventMessage): void;
  };
}

export const bridgeGlobalName = "__VORNA_BRIDGE__";

const missingBridgeMessage = "The back end is not reachable: this page was opened outside Vorna";

/** Stands in when the page runs without the shell: every call fails with one clear message. */
const absentBridge: ScriptBridge = {
  invoke: () => Promise.reject(missingBridgeMessage),
  registerCallback: () => 0,
  unregisterCallback: () => undefined,
  runCallback: () => undefined,
  events: { unregisterListener: () => undefined, dispatch: () => undefined },
};

/** The bridge in force, looked up on every use so that a test can install its own. */
export function getBridge(): ScriptBridge {
  const candidate = (globalThis as Record<string, unknown>)[bridgeGlobalName];
  return (candidate as ScriptBridge | undefined) ?? absentBridge;
}
