// First page script of the window: puts the bridge global (docs/bridge.md) into the top frame
// of our own pages, over WebKit's replying message handler. The global cannot be replaced or
// deleted by the page, so the shell's event deliveries always reach this registry.
import { createPageBridge } from "../mock/pageBridge";
import { bridgeGlobalName, messageHandlerName } from "./shellGlobals";
import { createWebkitTransport } from "./webkitTransport";

const handler = window.webkit?.messageHandlers?.[messageHandlerName];
if (handler !== undefined) {
  const bridge = createPageBridge(createWebkitTransport(handler, __vornaShellToken));
  Object.defineProperty(window, bridgeGlobalName, {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
    enumerable: false,
  });
}
