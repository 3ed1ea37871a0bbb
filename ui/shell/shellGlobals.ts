// Names the shell's page scripts share with the C++ side (src/lib/page_scripts.cpp).
import type { ReplyingHandler } from "./webkitTransport";

/** Set by the shell in the closure around each page script; never a global of the page. */
declare global {
  const __vornaShellToken: string;
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyingHandler | undefined> };
  }
}

export const messageHandlerName = "vorna";
export const bridgeGlobalName = "__VORNA_BRIDGE__";
export const deepLinkGlobalName = "__VORNA_DEEP_LINK__";
/** The page extension's function that takes a large result by token (src/lib/page_extension). */
export const takeReplyGlobalName = "__VORNA_TAKE_REPLY__";
/** The page extension's function that sends a large call outside the script message. */
export const sendCallGlobalName = "__VORNA_SEND_CALL__";

export interface Invoker {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

/** The bridge the first page script installed, or null outside the window. */
export function installedBridge(): Invoker | null {
  const candidate = (window as unknown as Record<string, unknown>)[bridgeGlobalName];
  return (candidate as Invoker | undefined) ?? null;
}
