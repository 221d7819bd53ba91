import { type Server, createServer, request } from "node:http";
import type { AddressInfo } from "node:net";

/**
 * An HTTP proxy for the real window: the test build asks for the core service at its compiled-in address, and this
 * proxy hands every such request to the stand-in on the free port the test picked.
 */
export async function startCoreForwarder(coreUrl: string): Promise<{ port: number; close(): Promise<void> }> {
  const target = new URL(coreUrl);
  const server: Server = createServer((incoming, outgoing) => {
    const asked = new URL(incoming.url ?? "/", "http://placeholder");
    const forwarded = request(
      {
        host: target.hostname,
        port: target.port,
        method: incoming.method,
        path: asked.pathname + asked.search,
        headers: { ...incoming.headers, host: target.host },
      },
      (answer) => {
        outgoing.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(outgoing);
      },
    );
    forwarded.on("error", () => outgoing.destroy());
    incoming.pipe(forwarded);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return {
    port: (server.address() as AddressInfo).port,
    // The window may still hold keep-alive connections: end them, or close would wait for them.
    close: () =>
      new Promise<void>((done) => {
        server.close(() => done());
        server.closeAllConnections();
      }),
  };
}
