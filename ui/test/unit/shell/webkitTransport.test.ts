import { describe, expect, it, vi } from "vitest";
import { createPageBridge } from "../../../mock/pageBridge";
import { createWebkitTransport, type ReplyingHandler } from "../../../shell/webkitTransport";

// A stand-in for WebKit's replying handler: records what the page posts, answers with `reply`.
function handler(reply: (posted: { call: number; cmd: string; args: unknown; token: string }) => Promise<unknown>) {
  const posted: unknown[] = [];
  const fake: ReplyingHandler = {
    postMessage(message) {
      const parsed = JSON.parse(message);
      posted.push(parsed);
      return reply(parsed);
    },
  };
  return { fake, posted };
}

const reason = (promise: Promise<unknown>) => promise.then(() => "resolved", (failure: unknown) => failure);

describe("the WebKit transport", () => {
  it("posts one JSON text per call with its own number and the shell's token", async () => {
    const { fake, posted } = handler(async () => JSON.stringify({ ok: true, value: null }));
    const transport = createWebkitTransport(fake, "t0k");
    await transport("get_status", {});
    await transport("connect", { serverId: "a" });
    expect(posted).toEqual([
      { call: 1, cmd: "get_status", args: {}, token: "t0k" },
      { call: 2, cmd: "connect", args: { serverId: "a" }, token: "t0k" },
    ]);
  });

  it.each([
    ["a value", JSON.stringify({ ok: true, value: { connected: false } }), "resolves", { connected: false }],
    ["a failure", JSON.stringify({ ok: false, error: "Server not found" }), "rejects", "Server not found"],
    ["no envelope", "42", "rejects", "The back end sent an unreadable reply"],
    ["no JSON", "{", "rejects", "The back end sent an unreadable reply"],
  ])("turns %s into a plain result or a plain-string rejection", async (_name, reply, how, expected) => {
    const transport = createWebkitTransport(handler(async () => reply).fake, "t");
    const outcome = transport("x", {});
    if (how === "resolves") await expect(outcome).resolves.toEqual(expected);
    else expect(await reason(outcome)).toBe(expected);
  });

  it("says in every call that it can take results by token, and takes them from the extension only for a take envelope", async () => {
    const taken: string[] = [];
    const taker = async (token: string) => {
      taken.push(token);
      return [{ id: "a" }];
    };
    const replies = [JSON.stringify({ ok: true, take: "0f".repeat(16) }), JSON.stringify({ ok: true, value: 3 })];
    const { fake, posted } = handler(async () => replies.shift());
    const transport = createWebkitTransport(fake, "t", taker);
    await expect(transport("get_servers", {})).resolves.toEqual([{ id: "a" }]);
    await expect(transport("get_status", {})).resolves.toBe(3);
    expect(taken).toEqual(["0f".repeat(16)]);
    expect(posted).toEqual([
      { call: 1, cmd: "get_servers", args: {}, token: "t", take: true },
      { call: 2, cmd: "get_status", args: {}, token: "t", take: true },
    ]);
  });

  it.each([
    ["the extension refuses the token", () => Promise.reject(undefined)],
    ["the extension fails", () => Promise.reject(new TypeError("gone"))],
    ["the page has no extension", undefined],
  ])("rejects a take envelope with the plain unreadable-reply text when %s", async (_name, taker) => {
    const transport = createWebkitTransport(handler(async () => JSON.stringify({ ok: true, take: "x" })).fake, "t", taker);
    expect(await reason(transport("get_servers", {}))).toBe("The back end sent an unreadable reply");
  });

  it("takes through the window's extension function, captured when the transport was loaded", async () => {
    vi.resetModules();
    const calls: unknown[] = [];
    vi.stubGlobal("__VORNA_TAKE_REPLY__", (token: string, resolve: (v: unknown) => void, reject: () => void) => {
      calls.push(token);
      if (token === "good") resolve({ kept: true });
      else reject();
    });
    const loaded = await import("../../../shell/webkitTransport");
    vi.unstubAllGlobals();  // a later swap by page script changes nothing
    vi.stubGlobal("__VORNA_TAKE_REPLY__", () => { throw new Error("swapped"); });
    const replies = [JSON.stringify({ ok: true, take: "good" }), JSON.stringify({ ok: true, take: "used" })];
    const transport = loaded.createWebkitTransport(handler(async () => replies.shift()).fake, "t");
    await expect(transport("get_servers", {})).resolves.toEqual({ kept: true });
    expect(await reason(transport("get_servers", {}))).toBe("The back end sent an unreadable reply");
    expect(calls).toEqual(["good", "used"]);
    vi.unstubAllGlobals();
  });

  it("sends every call through the extension when there is one, none as a script message", async () => {
    const sent: unknown[] = [];
    const replies = [JSON.stringify({ ok: true, value: { upload: 1, download: 2 } }), JSON.stringify({ ok: true, value: "Imported 1 servers, 0 subscriptions" })];
    const sender = async (message: string) => {
      sent.push(JSON.parse(message));
      return replies.shift();
    };
    const { fake, posted } = handler(async () => JSON.stringify({ ok: true, value: null }));
    const transport = createWebkitTransport(fake, "t", undefined, sender);
    const large = "x".repeat(100 * 1024);
    await expect(transport("get_traffic_stats", {})).resolves.toEqual({ upload: 1, download: 2 });
    await expect(transport("import_config", { data: large })).resolves.toBe("Imported 1 servers, 0 subscriptions");
    expect(sent).toEqual([
      { call: 1, cmd: "get_traffic_stats", args: {}, token: "t" },
      { call: 2, cmd: "import_config", args: { data: large }, token: "t" },
    ]);
    expect(posted).toEqual([]);
  });

  it.each([
    ["rejects a sent call with the shell's error", async () => JSON.stringify({ ok: false, error: "The call is too large" }), "The call is too large"],
    ["rejects with the unreadable-reply text when the extension fails", () => Promise.reject(undefined), "The back end sent an unreadable reply"],
    ["rejects with the unreadable-reply text when the shell ignored the call", async () => undefined, "The back end sent an unreadable reply"],
  ])("%s", async (_name, sender, expected) => {
    const transport = createWebkitTransport(handler(async () => "{}").fake, "t", undefined, sender);
    expect(await reason(transport("import_config", { data: "x".repeat(100) }))).toBe(expected);
  });

  it("rejects with the text of WebKit's own Error reply, not the Error object", async () => {
    const transport = createWebkitTransport(handler(() => Promise.reject(new Error("handler gone"))).fake, "t");
    const failure = await reason(transport("x", {}));
    expect(failure).toBe("handler gone");
    expect(String(failure)).toBe("handler gone");
  });

  it("gives the page bridge a listener before the caller hears of it", async () => {
    const transport = createWebkitTransport(handler(async () => JSON.stringify({ ok: true, value: 7 })).fake, "t");
    const bridge = createPageBridge(transport);
    const seen: unknown[] = [];
    const callback = bridge.registerCallback((value) => seen.push(value), false);
    const id = await bridge.invoke("plugin:event|listen", { event: "e", target: { kind: "Any" }, handler: callback });
    bridge.events.dispatch({ event: "e", id: id as number, payload: 1 });
    expect(seen).toEqual([{ event: "e", id: 7, payload: 1 }]);
  });
});
