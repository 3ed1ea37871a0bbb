import { useEffect } from "react";
import { getStartupLinks, listenEvent, onNewLinks, type StopListening } from "../api/events";

/**
 * Hands every link that reaches the interface to `handle`: the start-up links, each list of
 * "deep-link://new-url" and each "deep-link-received". Failures of the bridge are ignored;
 * both subscriptions end when the caller goes away.
 */
export function useDeepLinks(handle: (link: unknown) => void): void {
  useEffect(() => {
    let active = true;
    const stops: StopListening[] = [];
    const keep = (subscription: Promise<StopListening>) =>
      subscription.then(
        (stop) => {
          if (active) stops.push(stop);
          else stop().catch(() => undefined);
        },
        () => undefined,
      );
    const handleList = (links: unknown) => {
      if (Array.isArray(links)) for (const link of links) handle(link);
    };

    getStartupLinks().then((links) => active && handleList(links), () => undefined);
    void keep(onNewLinks(handleList));
    void keep(listenEvent<unknown>("deep-link-received", (message) => handle(message?.payload)));

    return () => {
      active = false;
      for (const stop of stops) stop().catch(() => undefined);
    };
  }, [handle]);
}
