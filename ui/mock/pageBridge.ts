// The page side of the script bridge as docs/bridge.md describes it, over any transport that
// carries a call to the back end and its answer. The mock uses it with the simulated back end;
// it is also the reference for the script the desktop shell injects.
import type { EventMessage } from "./backend";

export type Transport = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

export interface PageBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  registerCallback(fn: (value: unknown) => void, once: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, value: unknown): void;
  events: {
    unregisterListener(event: string, eventId: number): void;
    dispatch(message: EventMessage): void;
    /** The registry itself, for inspection: event name → listener number → callback number. */
    readonly listeners: ReadonlyMap<string, ReadonlyMap<number, number>>;
  };
}

export function createPageBridge(transport: Transport): PageBridge {
  const callbacks = new Map<number, { fn: (value: unknown) => void; once: boolean }>();
  const listeners = new Map<string, Map<number, number>>();
  let nextCallback = 1;

  const bridge: PageBridge = {
    async invoke(cmd, args) {
      const result = await transport(cmd, args);
      // A listener is known to the page once the back end has accepted it, before the caller
      // hears of it; the back end sends no event to it before this answer.
      if (cmd === "plugin:event|listen" && typeof result === "number") {
        const event = String(args.event);
        let forEvent = listeners.get(event);
        if (forEvent === undefined) listeners.set(event, (forEvent = new Map()));
        forEvent.set(result, Number(args.handler));
      }
      return result;
    },
    registerCallback(fn, once) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback(id, value) {
      const callback = callbacks.get(id);
      if (callback === undefined) return;
      if (callback.once) callbacks.delete(id);
      callback.fn(value);
    },
    events: {
      unregisterListener(event, eventId) {
        listeners.get(event)?.delete(eventId);
      },
      dispatch(message) {
        const handler = listeners.get(message.event)?.get(message.id);
        if (handler !== undefined) bridge.runCallback(handler, message);
      },
      listeners,
    },
  };
  return bridge;
}
