import { useEffect } from "react";
import { listenEvent, onNewLinks, type StopListening } from "../api/events";

/**
 * Calls `changed` at start and whenever a link reaches the program (each list of
 * "deep-link://new-url" and each "deep-link-received"): the back end has taken the link into
 * its offers by then. Failures of the bridge are ignored; both subscriptions end when the
 * caller goes away.
 */
export function useDeepLinks(changed: () => void): void {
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
    const onLink = () => {
      if (active) changed();
    };

    changed();
    void keep(onNewLinks(onLink));
    void keep(listenEvent<unknown>("deep-link-received", onLink));

    return () => {
      active = false;
      for (const stop of stops) stop().catch(() => undefined);
    };
  }, [changed]);
}
