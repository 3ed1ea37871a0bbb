// The transport of the page bridge inside the desktop window: every call goes to the shell as
// one JSON text through WebKit's script message handler "vorna", whose reply is one JSON
// envelope: {ok: true, value}, {ok: false, error}, or for a large result {ok: true, take}, a
// one-use token. A page that has the shell's page extension says so in every call (take:
// true); the extension's function takes the result for the token straight from the shell and
// parses it in the web process, which costs far less than the text inside the message. The
// shell never replies with WebKit's own error (that rejects with an Error object); should one
// arrive anyway, or a reply that is no envelope, or a result that cannot be taken, the call
// still rejects with a plain string so that String(reason) is the message.
import type { Transport } from "../mock/pageBridge";
import { takeReplyGlobalName } from "./shellGlobals";

/** The one member of WebKit's message handler the transport uses. */
export interface ReplyingHandler {
  postMessage(message: string): Promise<unknown>;
}

/** Takes the result kept under a token; the page extension in the window. */
export type ReplyTaker = (token: string) => Promise<unknown>;

type Envelope = { ok: true; value: unknown } | { ok: true; take: string } | { ok: false; error: string };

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

type TakeFunction = (token: string, resolve: (value: unknown) => void, reject: (reason?: unknown) => void) => void;

// Taken before the page's own scripts run, like the tokens it is given.
const extensionTake = (globalThis as unknown as Record<string, unknown>)[takeReplyGlobalName];

/** The page extension's taker, or undefined where the window has no extension. */
export const extensionTaker: ReplyTaker | undefined =
  typeof extensionTake === "function"
    ? (token) => new Promise((resolve, reject) => (extensionTake as TakeFunction)(token, resolve, reject))
    : undefined;

export function createWebkitTransport(
  handler: ReplyingHandler,
  token: string,
  taker: ReplyTaker | undefined = extensionTaker,
): Transport {
  let nextCall = 1;
  return async (cmd, args) => {
    const call = nextCall++;
    const message = taker === undefined ? { call, cmd, args, token } : { call, cmd, args, token, take: true };
    let reply: unknown;
    try {
      reply = await handler.postMessage(JSON.stringify(message));
    } catch (failure) {
      throw failure instanceof Error ? failure.message : String(failure);
    }
    const envelope = readEnvelope(reply);
    if (!envelope.ok) throw String(envelope.error);
    if (!("take" in envelope)) return envelope.value;
    if (taker === undefined) throw unreadableReply;
    try {
      return await taker(String(envelope.take));
    } catch {
      throw unreadableReply;
    }
  };
}
