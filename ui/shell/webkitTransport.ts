// The transport of the page bridge inside the desktop window: every call goes to the shell as
// one JSON text through WebKit's script message handler "vorna", whose reply is one JSON
// envelope: {ok: true, value}, {ok: false, error}, or for a large result {ok: true, take}, a
// one-use token. A page that has the shell's page extension says so in every call (take:
// true); the extension's function takes the result for the token straight from the shell and
// parses it in the web process, which costs far less than the text inside the message. Where
// the extension is, every call goes the other way through it too: its text reaches the shell
// in a memory file, never as a script string of the shell's process, and the envelope comes
// back as the message's reply would. A script message leaves two script values in the shell's
// process (the message and its reply) in an engine context WebKit keeps while messages come
// at least every ten seconds and collects only rarely: the page's polls alone made the
// shell's memory grow by megabytes an hour. The shell never replies with WebKit's own error (that rejects with an Error object); should one
// arrive anyway, or a reply that is no envelope, or a result that cannot be taken, the call
// still rejects with a plain string so that String(reason) is the message.
import type { Transport } from "../mock/pageBridge";
import { sendCallGlobalName, takeReplyGlobalName } from "./shellGlobals";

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

/** Sends a call's whole message outside the script message; resolves with the shell's reply. */
export type CallSender = (message: string) => Promise<unknown>;

type ExtensionFunction = (text: string, resolve: (value: unknown) => void, reject: (reason?: unknown) => void) => void;

/** One of the page extension's functions (text, resolve, reject) as a promise, or undefined
 * where the window has no extension. Taken before the page's own scripts run, like the
 * tokens it is given, so that no later script can swap it. */
function extensionFunction(name: string): ((text: string) => Promise<unknown>) | undefined {
  const found = (globalThis as unknown as Record<string, unknown>)[name];
  if (typeof found !== "function") return undefined;
  return (text) => new Promise((resolve, reject) => (found as ExtensionFunction)(text, resolve, reject));
}

/** The page extension's taker. */
export const extensionTaker: ReplyTaker | undefined = extensionFunction(takeReplyGlobalName);
/** The page extension's sender. */
export const extensionSender: CallSender | undefined = extensionFunction(sendCallGlobalName);

export function createWebkitTransport(
  handler: ReplyingHandler,
  token: string,
  taker: ReplyTaker | undefined = extensionTaker,
  sender: CallSender | undefined = extensionSender,
): Transport {
  let nextCall = 1;
  return async (cmd, args) => {
    const call = nextCall++;
    const message = taker === undefined ? { call, cmd, args, token } : { call, cmd, args, token, take: true };
    const text = JSON.stringify(message);
    let reply: unknown;
    if (sender !== undefined) {
      try {
        reply = await sender(text);
      } catch {
        throw unreadableReply;
      }
    } else {
      try {
        reply = await handler.postMessage(text);
      } catch (failure) {
        throw failure instanceof Error ? failure.message : String(failure);
      }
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
