import { readFileSync } from "node:fs";
import { type Server, createServer, request } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";

/** The core address compiled into a build's page, as its CMake cache records it. */
export function compiledCoreOrigin(buildDir: string): string {
  let cache = "";
  try {
    cache = readFileSync(join(buildDir, "CMakeCache.txt"), "utf8");
  } catch {
    // an unconfigured build falls back to the default below
  }
  const url = /^KV_CORE_BASE_URL:\w+=(.*)$/m.exec(cache)?.[1] ?? "http://127.0.0.1:8787";
  return new URL(url).origin;
}

/**
 * The HTTP proxy every real-window test runs behind. Requests for the compiled-in core address go to the stand-in the
 * test started, or fail as if nobody listened there: whatever answers on that address on this machine (a `make run`
 * left open) never sees the test's records. Every other request goes where it was addressed.
 */
export async function startCoreRouter(options: {
  coreOrigin: string;
  standIn?: string;
}): Promise<{ port: number; close(): Promise<void> }> {
  const server: Server = createServer((incoming, outgoing) => {
    const asked = new URL(incoming.url ?? "/", "http://placeholder");
    const isCore = asked.origin === options.coreOrigin;
    if (isCore && !options.standIn) {
      incoming.socket.destroy();
      return;
    }
    const target = isCore ? new URL(options.standIn as string) : asked;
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
    // the window hanging up on an answer hangs up on its sender too, as any proxy does
    outgoing.on("close", () => forwarded.destroy());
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
