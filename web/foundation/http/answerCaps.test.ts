// Every answer the core client reads holds to a size cap, checked as it is read.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createCoreClient, type CoreError } from "../coreClient";
import { generations } from "../generations";
import { AnswerTooLargeError, ordinaryAnswerBytes } from "./bodyReader";

type Answering = (request: IncomingMessage, response: ServerResponse) => void;

let server: Server;
let answering: Answering;
let client: ReturnType<typeof createCoreClient>["client"];
const work = () => ({ kvTicket: generations.ticket() });
const tooLargeText = new AnswerTooLargeError().message;

beforeAll(async () => {
  server = createServer((request, response) => answering(request, response));
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const store = { loadCredentials: async () => null, saveSession: async () => {}, clearSession: async () => {} };
  client = createCoreClient({ baseUrl: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, store }).client;
});
afterAll(async () => {
  server.closeAllConnections();
  await new Promise<void>((done) => server.close(() => done()));
});

/** Sends `size` bytes of a JSON text in slices of 1 MiB, without a length; notes when the client hung up. */
function chunkedJson(size: number, hungUp: { value: boolean }): Answering {
  return (request, response) => {
    request.socket.on("close", () => (hungUp.value = true));
    response.writeHead(200, { "Content-Type": "application/json" });
    const slice = Buffer.alloc(1 << 20, 0x20);
    let sent = 0;
    const more = () => {
      while (sent < size && !response.destroyed) {
        sent += slice.length;
        if (!response.write(slice)) return void response.once("drain", more);
      }
      response.end();
    };
    more();
  };
}

describe("an ordinary answer", () => {
  it("of 50 MiB without a length is stopped at the cap, its bytes never all held", async () => {
    const hungUp = { value: false };
    answering = chunkedJson(50 << 20, hungUp);
    const before = process.memoryUsage().arrayBuffers;
    await expect(client.get("/api/documents/list", work())).rejects.toThrow(tooLargeText);
    expect(process.memoryUsage().arrayBuffers - before).toBeLessThan(24 << 20);
    await expect.poll(() => hungUp.value).toBe(true);
  });

  it("announcing more than the cap is refused on its headers, before any byte of its body", async () => {
    answering = (_request, response) => {
      response.writeHead(200, { "Content-Type": "application/json", "Content-Length": String(50 << 20) });
      response.flushHeaders();
    };
    const error = (await client.get("/api/documents/list", work()).catch((reason: unknown) => reason)) as CoreError;
    expect(error.message).toBe(tooLargeText);
    expect(error.response).toBeUndefined();
  });

  it.each([
    ["a JSON answer", '{"documents":[1]}', { documents: [1] }],
    ["a text that is no JSON", "plain", "plain"],
    ["an answer at the cap", `"${"x".repeat(ordinaryAnswerBytes - 2)}"`, "x".repeat(ordinaryAnswerBytes - 2)],
  ])("reads %s, sent with a JSON body", async (_case, text, data) => {
    let received = "";
    answering = (request, response) => {
      request.on("data", (piece: Buffer) => (received += piece.toString()));
      request.on("end", () => response.end(text));
    };
    const answer = await client.post("/api/echo", { name: "doc" }, work());
    expect(received).toBe('{"name":"doc"}');
    expect(answer.data).toEqual(data);
  });

  it("that is an error keeps its status and its parsed body", async () => {
    answering = (_request, response) => {
      response.writeHead(404, { "Content-Type": "application/json" });
      response.end('{"detail":"Not found"}');
    };
    const error = (await client.get("/api/missing", work()).catch((reason: unknown) => reason)) as CoreError;
    expect(error.message).toBe("Request failed with status code 404");
    expect(error.response?.status).toBe(404);
    expect(error.response?.data).toEqual({ detail: "Not found" });
  });
});

describe("a request with a cap of its own", () => {
  it("reads past the ordinary cap up to its own", async () => {
    const hungUp = { value: false };
    answering = chunkedJson(8 << 20, hungUp);
    const answer = await client.get("/api/mesh/messages", {
      maxContentLength: 16 << 20,
      responseType: "arraybuffer",
      ...work(),
    });
    expect((answer.data as Uint8Array).length).toBe(8 << 20);
    await expect(client.get("/api/mesh/messages", { maxContentLength: 4 << 20, ...work() })).rejects.toThrow(
      tooLargeText,
    );
  });
});
