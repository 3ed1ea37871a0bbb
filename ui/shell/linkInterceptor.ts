// Third page script: a click on a link that opens a new window (target "_blank") with an
// http, https, mailto or tel address goes to the shell plugin's open instead of navigating.
// The shell opens only http and https addresses; the rest are refused there.
import { installedBridge } from "./shellGlobals";

const openedSchemes = new Set(["http:", "https:", "mailto:", "tel:"]);

export function interceptedAddress(event: MouseEvent): string | null {
  if (event.defaultPrevented || event.button !== 0) return null;
  const start = event.target instanceof Element ? event.target : null;
  const link = start?.closest("a");
  if (!(link instanceof HTMLAnchorElement) || link.target !== "_blank" || link.href === "") return null;
  let protocol: string;
  try {
    protocol = new URL(link.href).protocol;
  } catch {
    return null;
  }
  return openedSchemes.has(protocol) ? link.href : null;
}

const bridge = installedBridge();
if (bridge !== null) {
  document.addEventListener(
    "click",
    (event) => {
      const address = interceptedAddress(event);
      if (address === null) return;
      event.preventDefault();
      bridge.invoke("plugin:shell|open", { path: address }).catch(() => undefined);
    },
    true,
  );
}
