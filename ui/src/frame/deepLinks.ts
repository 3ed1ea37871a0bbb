import { commandApi } from "../api/commandApi";
import type { LinkOffer, WaitingLink } from "../api/events";
import type { Dispatch, ToastKind } from "../store/state";
import { translate } from "../texts/translate";

/**
 * A subscription a link offers, waiting for the user's answer. The back end reads the link
 * (with the reader the download uses) and keeps the offers for the whole run, one per address;
 * the page shows its host and name as given and never reads the address itself.
 */
export type ImportOffer = LinkOffer;

export interface DeepLinkContext {
  dispatch: Dispatch;
  toast: (message: string, type?: ToastKind) => void;
}

/** What the page does with the waiting entries: the offers to ask about, the refusals to tell. */
export interface WaitingSplit {
  offers: ImportOffer[];
  refusals: { id: number; message: string }[];
}

/** Splits the back end's list, leaving out what this page has answered already. */
export function splitWaiting(waiting: readonly WaitingLink[], answered: ReadonlySet<number>): WaitingSplit {
  const split: WaitingSplit = { offers: [], refusals: [] };
  for (const entry of waiting) {
    if (answered.has(entry.id)) continue;
    if ("refused" in entry) {
      const message = entry.refused === "no_address" ? translate("link.noAddress") : entry.error;
      split.refusals.push({ id: entry.id, message });
    } else {
      split.offers.push(entry);
    }
  }
  return split;
}

/** Adds the subscription of an accepted offer, then shows it on the Subscriptions page. */
export async function importSubscription(url: string, { dispatch, toast }: DeepLinkContext): Promise<void> {
  toast(translate("toast.subAdded") + "...", "info");
  try {
    await commandApi.addSubscription(url, null);
    const [servers, subs] = await Promise.all([commandApi.getServers(), commandApi.getSubscriptions()]);
    dispatch({ type: "SET_SERVERS", servers });
    dispatch({ type: "SET_SUBSCRIPTIONS", subs });
    dispatch({ type: "SET_PAGE", page: "subscriptions" });
    toast(translate("toast.subAdded"), "success");
  } catch (failure) {
    toast(String(failure), "error");
  }
}
