import { describe, expect, it } from "vitest";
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

  it("fetches a large result from the address its envelope names, and only then", async () => {
    const fetched: string[] = [];
    const fetcher = async (address: string) => {
      fetched.push(address);
      return [{ id: "a" }];
    };
    const replies = [JSON.stringify({ ok: true, fetch: "vorna-app://localhost/r/1" }), JSON.stringify({ ok: true, value: 3 })];
    const transport = createWebkitTransport(handler(async () => replies.shift()).fake, "t", fetcher);
    await expect(transport("get_servers", {})).resolves.toEqual([{ id: "a" }]);
    await expect(transport("get_status", {})).resolves.toBe(3);
    expect(fetched).toEqual(["vorna-app://localhost/r/1"]);
  });

  it("rejects with the plain unreadable-reply text when the fetch of a result fails", async () => {
    const fetcher = () => Promise.reject(new TypeError("Load failed"));
    const transport = createWebkitTransport(handler(async () => JSON.stringify({ ok: true, fetch: "x" })).fake, "t", fetcher);
    expect(await reason(transport("get_servers", {}))).toBe("The back end sent an unreadable reply");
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
