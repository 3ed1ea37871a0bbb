// A real HTTP server on loopback that serves the preset file, one answer per request in order
// (the last one repeats), and can hold an answer back until the test lets it go.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface PresetAnswer {
  status?: number;
  body: string;
  /** Held until `release()` is called. */
  held?: boolean;
}

export interface PresetServer {
  url: string;
  requests: number;
  release(): void;
  close(): Promise<void>;
}

export async function startPresetServer(answers: PresetAnswer[]): Promise<PresetServer> {
  const heldResponses: (() => void)[] = [];
  let requests = 0;
  const server = createServer((_request: IncomingMessage, response: ServerResponse) => {
    const answer = answers[Math.min(requests, answers.length - 1)] as PresetAnswer;
    requests += 1;
    const send = () => {
      response.writeHead(answer.status ?? 200, { "content-type": "application/json", "access-control-allow-origin": "*" });
      response.end(answer.body);
    };
    if (answer.held) heldResponses.push(send);
    else send();
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/configs.json`,
    get requests() {
      return requests;
    },
    release: () => heldResponses.splice(0).forEach((send) => send()),
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

/** A loopback address on which nothing listens: the port of a server that was just closed. */
export async function deadUrl(): Promise<string> {
  const server = await startPresetServer([{ body: "" }]);
  await server.close();
  return server.url;
}

/**
 * Watches the page's fetches: `settled()` waits until every fetch so far has failed, answered
 * with an error status, or had its body read; after that only promise steps remain.
 */
export function trackFetches(spyOn: (fetch: typeof globalThis.fetch) => void): { settled: () => Promise<void>; count: () => number } {
  const realFetch = globalThis.fetch;
  const finished: Promise<void>[] = [];
  spyOn((...args: Parameters<typeof fetch>) => {
    let done = () => undefined as void;
    finished.push(new Promise<void>((resolve) => (done = resolve)));
    return realFetch(...args).then(
      (response) => {
        if (!response.ok) done();
        const text = response.text.bind(response);
        response.text = () => text().finally(done);
        return response;
      },
      (failure: unknown) => {
        done();
        throw failure;
      },
    );
  });
  return { settled: async () => void (await Promise.all(finished)), count: () => finished.length };
}
