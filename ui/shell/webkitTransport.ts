// The transport of the page bridge inside the desktop window: every call goes to the shell as
// one JSON text through WebKit's script message handler "vorna", whose reply is one JSON
// envelope, {ok: true, value} or {ok: false, error}. The shell never replies with WebKit's own
// error (that rejects with an Error object); should one arrive anyway, or a reply that is no
// envelope, the call still rejects with a plain string so that String(reason) is the message.
import type { Transport } from "../mock/pageBridge";

/** The one member of WebKit's message handler the transport uses. */
export interface ReplyingHandler {
  postMessage(message: string): Promise<unknown>;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

function readEnvelope(reply: unknown): Envelope {
  if (typeof reply === "string") {
    try {
      const parsed = JSON.parse(reply) as unknown;
      if (typeof parsed === "object" && parsed !== null && "ok" in parsed) return parsed as Envelope;
    } catch {
      // falls through to the message below
    }
  }
  return { ok: false, error: "The back end sent an unreadable reply" };
}

export function createWebkitTransport(handler: ReplyingHandler, token: string): Transport {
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
    if (envelope.ok) return envelope.value;
    throw String(envelope.error);
  };
}
