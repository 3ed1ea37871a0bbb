import { getBridge, type EventMessage } from "./bridge";

/** Ends one subscription; resolves once the back end has been told. */
export type StopListening = () => Promise<void>;

/**
 * Subscribes `handler` to the back-end event `event` from any source. Resolves with the stop
 * function once the back end has accepted the subscription; rejects with its failure value.
 */
export async function listenEvent<T = unknown>(
  event: string,
  handler: (message: EventMessage<T>) => void,
): Promise<StopListening> {
  const bridge = getBridge();
  const handlerId = bridge.registerCallback((value) => handler(value as EventMessage<T>), false);
  let eventId: number;
  try {
    eventId = (await bridge.invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    })) as number;
  } catch (failure) {
    bridge.unregisterCallback(handlerId);
    throw failure;
  }
  return async () => {
    // Removed from the page's registry first, so the listener is gone even if unlisten fails.
    bridge.events.unregisterListener(event, eventId);
    bridge.unregisterCallback(handlerId);
    await bridge.invoke("plugin:event|unlisten", { event, eventId });
  };
}

/** The links the program was started with, or null when there were none. */
export function getStartupLinks(): Promise<string[] | null> {
  return getBridge().invoke("plugin:deep-link|get_current", {}) as Promise<string[] | null>;
}

/** Calls `handler` with the list of links of every "deep-link://new-url" event. */
export function onNewLinks(handler: (links: string[]) => void): Promise<StopListening> {
  return listenEvent<string[]>("deep-link://new-url", (message) => handler(message?.payload));
}

/** A subscription a link offers, as the back end reads its address: `url` is what is fetched. */
export interface LinkOffer {
  id: number;
  url: string;
  /** The host as it is looked up, with the port when it is not the scheme's. */
  host: string;
  /** The host alone: the subscription's name unless the provider sends a title. */
  name: string;
}

/** A link the back end will not offer, and why. */
export interface LinkRefusal {
  id: number;
  refused: "no_address" | "read_apart";
  error: string;
}

export type WaitingLink = LinkOffer | LinkRefusal;

/** The offers and refusals waiting for an answer, oldest first; the back end keeps them for the run. */
export function getLinkOffers(): Promise<WaitingLink[]> {
  return getBridge().invoke("plugin:deep-link|get_offers", {}) as Promise<WaitingLink[]>;
}

/** Answers one entry for good; resolves with the address to add when `add` was taken, else null. */
export function answerLinkOffer(id: number, add: boolean): Promise<string | null> {
  return getBridge().invoke("plugin:deep-link|answer_offer", { id, add }) as Promise<string | null>;
}
