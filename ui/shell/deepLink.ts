// Second page script: the deep-link plugin's small page interface, over the bridge.
import { deepLinkGlobalName, installedBridge } from "./shellGlobals";

const bridge = installedBridge();
if (bridge !== null) {
  const api = {
    /** The links the program was started with, or null. */
    getCurrent: () => bridge.invoke("plugin:deep-link|get_current", {}),
  };
  Object.defineProperty(window, deepLinkGlobalName, { value: Object.freeze(api), writable: false, configurable: false });
}
