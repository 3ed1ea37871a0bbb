import { commandApi } from "../api/commandApi";
import type { Dispatch, ToastKind } from "../store/state";
import { translate } from "../texts/translate";

const importLink = /^vorna:\/\/import\/(.+)$/i;

/**
 * The subscription URL carried by a "vorna://import/<percent-encoded URL>" link (prefix in any
 * letter case), or null for any other text, an empty rest, a line break in it, or escapes that
 * are malformed or do not form UTF-8.
 */
export function parseImportLink(link: string): string | null {
  const match = importLink.exec(link);
  if (match === null) return null;
  try {
    return decodeURIComponent(match[1] as string);
  } catch {
    return null;
  }
}

/** Where a subscription URL leads, as the URL parser writes it (international names in their ASCII form). */
export interface SubscriptionAddress {
  /** The host with its port, when it has one other than the scheme's. */
  host: string;
  /** The name the subscription gets when the provider sends no title: the host alone. */
  name: string;
}

/** A subscription a link offers, waiting for the user's answer. */
export interface ImportOffer extends SubscriptionAddress {
  url: string;
}

/** The address of an http or https URL, or null when the text is no such URL. */
export function subscriptionAddress(url: string): SubscriptionAddress | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if ((parsed.protocol !== "http:" && parsed.protocol !== "https:") || parsed.hostname === "") return null;
  return { host: parsed.host, name: parsed.hostname };
}

export interface DeepLinkContext {
  dispatch: Dispatch;
  toast: (message: string, type?: ToastKind) => void;
}

export interface DeepLinkHandlerContext extends DeepLinkContext {
  /** Shows the offer to the user; nothing is downloaded unless they accept it. */
  offer: (offer: ImportOffer) => void;
}

/**
 * Returns the handler for one run of the interface. Each distinct link text is handled once,
 * whichever way it arrives and whatever it holds; the text is recorded before anything else, so
 * a link delivered twice in quick succession still counts once. Any web page can hand the
 * program a link, so an import link only becomes an offer: the download (which reaches the host
 * the link names, with the device headers when they are on) waits for the user's "Add".
 */
export function createDeepLinkHandler(context: DeepLinkHandlerContext): (link: unknown) => void {
  const handled = new Set<string>();
  return (link) => {
    if (typeof link !== "string" || handled.has(link)) return;
    handled.add(link);
    const url = parseImportLink(link);
    if (url === null) return;
    const address = subscriptionAddress(url);
    if (address === null) {
      context.toast(translate("link.noAddress"), "error");
      return;
    }
    context.offer({ url, ...address });
  };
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
