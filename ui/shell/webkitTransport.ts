// The transport of the page bridge inside the desktop window: every call goes to the shell as
// one JSON text through WebKit's script message handler "vorna", whose reply is one JSON
// envelope: {ok: true, value}, {ok: false, error}, or for a large result {ok: true, fetch},
// a one-use address of our own pages from which the page fetches the result's JSON (bytes travel
// that way far more cheaply than inside the message). The shell never replies with WebKit's own
// error (that rejects with an Error object); should one arrive anyway, or a reply that is no
// envelope, or a fetch that fails, the call still rejects with a plain string so that
// String(reason) is the message.
import type { Transport } from "../mock/pageBridge";

/** The one member of WebKit's message handler the transport uses. */
export interface ReplyingHandler {
  postMessage(message: string): Promise<unknown>;
}

/** Reads a fetched result; the page's own `fetch` in the window. */
export type Fetcher = (address: string) => Promise<unknown>;

type Envelope = { ok: true; value: unknown } | { ok: true; fetch: string } | { ok: false; error: string };

export const unreadableReply = "The back end sent an unreadable reply";

function readEnvelope(reply: unknown): Envelope {
  if (typeof reply === "string") {
    try {
      const parsed = JSON.parse(reply) as unknown;
      if (typeof parsed === "object" && parsed !== null && "ok" in parsed) return parsed as Envelope;
    } catch {
      // falls through to the message below
    }
  }
  return { ok: false, error: unreadableReply };
}

// Taken before the page's own scripts run, so that none of them sees the reply addresses.
const windowFetch = typeof fetch === "function" ? fetch.bind(globalThis) : undefined;

/** The window's fetch of a reply: never from a cache, and anything but 200 is no reply. */
export const fetchReply: Fetcher = async (address) => {
  if (windowFetch === undefined) throw new Error("no fetch");
  const response = await windowFetch(address, { cache: "no-store", credentials: "omit" });
  if (!response.ok) throw new Error(`status ${response.status}`);
  return response.json();
};

export function createWebkitTransport(handler: ReplyingHandler, token: string, fetcher: Fetcher = fetchReply): Transport {
  let nextCall = 1;
  return async (cmd, args) => {
    const call = nextCall++;
    let reply: unknown;
    try {
      reply = await handler.postMessage(JSON.stringify({ call, cmd, args, token }));
    } catch (failure) {
      throw failure instanceof Error ? failure.message : String(failure);
    }
    const envelope = readEnvelope(reply);
    if (!envelope.ok) throw String(envelope.error);
    if (!("fetch" in envelope)) return envelope.value;
    try {
      return await fetcher(String(envelope.fetch));
    } catch {
      throw unreadableReply;
    }
  };
}
