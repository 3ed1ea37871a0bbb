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
