import { type Server, createServer } from "node:http";
import { compiledCoreOrigin } from "./coreRouter";
import { testBuildDir } from "./app-harness";

/**
 * Global set-up of the end-to-end run: while the compiled-in core address is free, a server there answers 401 to
 * everything, as a foreign service would. A test that leaks a request to it loses its session and fails.
 */
export async function setup(): Promise<() => Promise<void>> {
  const core = new URL(compiledCoreOrigin(testBuildDir));
  const server: Server = createServer((incoming, outgoing) => {
    // Preflights pass, so the page really sees the 401 of the request itself.
    const cors = {
      "access-control-allow-origin": incoming.headers.origin ?? "*",
      "access-control-allow-headers": incoming.headers["access-control-request-headers"] ?? "*",
      "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE",
    };
    if (incoming.method === "OPTIONS") {
      outgoing.writeHead(204, cors);
      outgoing.end();
      return;
    }
    outgoing.writeHead(401, { ...cors, "content-type": "application/json" });
    outgoing.end('{"error":"unauthorized"}');
  });
  const listening = await new Promise<boolean>((done) => {
    server.once("error", () => done(false));
    server.listen(Number(core.port), core.hostname, () => done(true));
  });
  if (listening) console.log(`a 401 server answers on ${core.origin} during this run`);
  return async () => {
    if (!listening) return;
    server.closeAllConnections();
    await new Promise<void>((done) => server.close(() => done()));
  };
}
