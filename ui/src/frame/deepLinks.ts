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

export interface DeepLinkContext {
  dispatch: Dispatch;
  toast: (message: string, type?: ToastKind) => void;
}

/**
 * Returns the handler for one run of the interface. Each distinct link text is handled once,
 * whichever way it arrives and whatever it holds; the text is recorded before anything else, so
 * a link delivered twice in quick succession still counts once.
 */
export function createDeepLinkHandler(context: DeepLinkContext): (link: unknown) => void {
  const handled = new Set<string>();
  return (link) => {
    if (typeof link !== "string" || handled.has(link)) return;
    handled.add(link);
    const url = parseImportLink(link);
    if (url === null) return;
    void importSubscription(url, context);
  };
}

async function importSubscription(url: string, { dispatch, toast }: DeepLinkContext): Promise<void> {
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
