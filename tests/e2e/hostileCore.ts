import { createServer, request, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { gzipSync } from "node:zlib";

/** What the hostile core does to one answer instead of passing it on: rewrite its JSON, or answer on its own. */
export type Hostility =
  | { path: RegExp; rewrite: (answer: Record<string, unknown>) => unknown }
  | { path: RegExp; answer: (outgoing: ServerResponse) => void };

/**
 * A core service as a real deployment may put it in front of the stand-in: every answer comes
 * compressed by a buffering compressor, gzip with the compressed body's Content-Length, and
 * without exposing Content-Encoding to a page of another origin. Hostilities set by the test
 * change chosen answers; every path asked is kept, in order.
 */
export async function startHostileCore(standIn: string) {
  const hostilities: Hostility[] = [];
  const asked: string[] = [];
  const server: Server = createServer((incoming, outgoing) => {
    const path = incoming.url ?? "/";
    asked.push(`${incoming.method} ${path}`);
    const hostility = hostilities.find((entry) => entry.path.test(path) && incoming.method === "GET");
    if (hostility && "answer" in hostility) {
      outgoing.setHeader("Access-Control-Allow-Origin", incoming.headers.origin ?? "*");
      return hostility.answer(outgoing);
    }
    const target = new URL(standIn);
    const headers = { ...incoming.headers, host: target.host };
    delete headers["accept-encoding"];
    const forwarded = request(
      { host: target.hostname, port: target.port, method: incoming.method, path, headers },
      (answer) => {
        const pieces: Buffer[] = [];
        answer.on("data", (piece: Buffer) => pieces.push(piece));
        answer.on("end", () => {
          let body = Buffer.concat(pieces);
          if (hostility && "rewrite" in hostility && (answer.statusCode ?? 500) < 300) {
            body = Buffer.from(JSON.stringify(hostility.rewrite(JSON.parse(body.toString()))));
          }
          const head = { ...answer.headers };
          delete head["content-length"];
          delete head["transfer-encoding"];
          if (body.length === 0) return outgoing.writeHead(answer.statusCode ?? 502, head).end();
          const compressed = gzipSync(body);
          outgoing.writeHead(answer.statusCode ?? 502, {
            ...head,
            "Content-Encoding": "gzip",
            "Content-Length": String(compressed.length),
          });
          outgoing.end(compressed);
        });
      },
    );
    forwarded.on("error", () => outgoing.destroy());
    incoming.pipe(forwarded);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    hostilities,
    asked,
    close: () =>
      new Promise<void>((done) => {
        server.close(() => done());
        server.closeAllConnections();
      }),
  };
}
