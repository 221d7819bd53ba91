import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { gzipSync } from "node:zlib";
import type { InternalAxiosRequestConfig } from "axios";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { AnswerTooLargeError, answerLimits, fetchInSlices, maxAnswerBytes } from "./bodyReader";
import { failure } from "./streamedAnswer";

type Answering = (request: IncomingMessage, response: ServerResponse) => void;

let server: Server;
let url: string;
let answering: Answering;
const limitAsShipped = answerLimits.maxBytes;

beforeAll(async () => {
  server = createServer((request, response) => answering(request, response));
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/answer`;
});
afterAll(async () => {
  server.closeAllConnections();
  await new Promise<void>((done) => server.close(() => done()));
});
afterEach(() => {
  answerLimits.maxBytes = limitAsShipped;
});

const read = () => fetchInSlices({ url, method: "GET", headers: {} }, undefined, undefined);
const bytesOf = (size: number) => new Uint8Array(size).map((_, i) => (i * 31) % 251);

/** Writes the body in slices of 16 KiB, without a length: the answer comes chunked. */
function chunked(body: Uint8Array): Answering {
  return (_request, response) => {
    response.writeHead(200, { "Content-Type": "application/json" });
    for (let at = 0; at < body.length; at += 16 * 1024) response.write(body.subarray(at, at + 16 * 1024));
    response.end();
  };
}

describe("the size of an answer", () => {
  it("holds any file at the per-file limit in its two base64 layers, and stays near 380 MB", () => {
    const twoLayers = 4 * Math.ceil((4 * Math.ceil(209_715_200 / 3)) / 3);
    expect(maxAnswerBytes).toBeGreaterThan(twoLayers);
    expect(maxAnswerBytes).toBeLessThan(390_000_000);
  });

  it("refuses an announced 4 GB at once, before reserving anything for it", async () => {
    let aborted = false;
    answering = (request, response) => {
      request.socket.on("close", () => (aborted = true));
      response.writeHead(200, { "Content-Length": "4000000000" });
      response.write(bytesOf(1024));
    };
    const before = process.memoryUsage().arrayBuffers;
    await expect(read()).rejects.toThrow(AnswerTooLargeError);
    expect(process.memoryUsage().arrayBuffers - before).toBeLessThan(64 << 20);
    await expect.poll(() => aborted).toBe(true);
  });

  it.each([
    ["exactly the limit", 0, null],
    ["one byte past the limit", 1, AnswerTooLargeError],
  ])("reads an answer without a length of %s", async (_case, extra, refusal) => {
    answerLimits.maxBytes = (1 << 20) + 7;
    const body = bytesOf(answerLimits.maxBytes + extra);
    answering = chunked(body);
    if (refusal) await expect(read()).rejects.toThrow(refusal);
    else expect(Buffer.from((await read()).bytes).equals(Buffer.from(body))).toBe(true);
  });

  it("does not hand over a body cut short of its announced length", async () => {
    answering = (_request, response) => {
      response.writeHead(200, { "Content-Length": "100" });
      response.socket?.end(bytesOf(50));
    };
    await expect(read()).rejects.toThrow();
  });
});

describe("an encoded answer", () => {
  it("reads a gzip answer whose Content-Length counts the compressed body", async () => {
    const json = new TextEncoder().encode(JSON.stringify({ message: { ciphertext: "A".repeat(300_000) } }));
    const compressed = gzipSync(json);
    let acceptEncoding: string | undefined;
    answering = (request, response) => {
      acceptEncoding = request.headers["accept-encoding"];
      response.writeHead(200, { "Content-Encoding": "gzip", "Content-Length": String(compressed.length) });
      response.end(compressed);
    };
    const answer = await read();
    expect(acceptEncoding).toContain("gzip");
    expect(compressed.length).toBeLessThan(json.length);
    expect(Buffer.from(answer.bytes).equals(Buffer.from(json))).toBe(true);
  });
});

describe("a refused answer as the client reports it", () => {
  it.each([
    ["on the page", new AnswerTooLargeError()],
    ["from the file worker, as its text", new Error(new AnswerTooLargeError().message)],
  ])("keeps the reader's reason %s, not a network error", (_case, error) => {
    const config = { headers: {} } as InternalAxiosRequestConfig;
    expect(failure(error, config).message).toBe(error.message);
  });
});
