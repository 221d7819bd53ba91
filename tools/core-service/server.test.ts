import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type RunningCoreService, startCoreService } from "./server";
import { startTestCoreService } from "./testing/testService";
import { rawRequest as rawRequestTo } from "./testing/rawRequest";
import { serviceClient } from "./testing/serviceClient";

let service: RunningCoreService;
let api: ReturnType<typeof serviceClient>;

beforeAll(async () => {
  service = await startTestCoreService();
  api = serviceClient(service);
});

afterAll(async () => {
  await service.close();
});

beforeEach(async () => {
  await api.call("DELETE", "/__test/requests");
  await api.call("DELETE", "/__test/injections");
});

const rawRequest = (text: string) => rawRequestTo(service.port, text);

describe("CORS", () => {
  it.each(["kestravale://app", "http://localhost:1420"])("answers preflights from %s", async (origin) => {
    const answer = await api.call("OPTIONS", "/api/auth/me", undefined, {
      headers: {
        Origin: origin,
        "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "authorization",
      },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers.get("access-control-allow-origin")).toBe(origin);
    expect(answer.headers.get("access-control-allow-headers")).toContain("Authorization");
    const real = await api.call("GET", "/api/auth/me", undefined, { headers: { Origin: origin } });
    expect(real.headers.get("access-control-allow-origin")).toBe(origin);
  });

  it.each(["http://localhost:14200", "https://evil.example", "kestravale://app.evil"])(
    "grants nothing to %s",
    async (origin) => {
      const answer = await api.call("OPTIONS", "/api/auth/me", undefined, { headers: { Origin: origin } });
      expect(answer.status).toBe(403);
      expect(answer.headers.get("access-control-allow-origin")).toBeNull();
      expect(answer.body.detail).toEqual(expect.any(String));
    },
  );
});

describe("the Host header", () => {
  const status = (answer: string) => Number(/^HTTP\/1\.1 (\d+) /.exec(answer)?.[1]);
  const ask = (method: string, host: string, extra = "") =>
    rawRequest(
      `${method} /api/auth/check-nickname?nickname=abc HTTP/1.1\r\nHost: ${host}\r\n${extra}Connection: close\r\n\r\n`,
    );

  it.each([
    ["the loopback address and the port", () => `127.0.0.1:${service.port}`],
    ["localhost and the port, in any case", () => `LocalHost:${service.port}`],
  ])("is answered when it is %s", async (_case, host) => {
    expect(status(await ask("GET", host()))).toBe(200);
  });

  it.each([
    ["a rebound name with the port", () => `attacker.example:${service.port}`],
    ["localhost without the port", () => "localhost"],
    ["the loopback address with another port", () => `127.0.0.1:${service.port + 1}`],
    ["a name that only begins like localhost", () => `localhost.attacker.example:${service.port}`],
  ])("is refused with a detail when it is %s, preflights too", async (_case, host) => {
    for (const [method, extra] of [
      ["GET", ""],
      ["POST", "Content-Type: application/json\r\nContent-Length: 2\r\n"],
      ["OPTIONS", "Origin: kestravale://app\r\nAccess-Control-Request-Method: GET\r\n"],
    ]) {
      const answer = await ask(method, host(), extra);
      expect(status(answer)).toBe(403);
      expect(answer).not.toMatch(/access-control-allow-origin/i);
      expect(JSON.parse(answer.slice(answer.indexOf("\r\n\r\n") + 4)).detail).toBe(
        "Host non consentito: usare l'indirizzo di loopback del servizio.",
      );
    }
  });
});

describe("malformed requests", () => {
  it.each([
    ["broken JSON", "POST", "/api/auth/login-sign", "{oops", {}, 400],
    ["a form instead of JSON", "POST", "/api/auth/login-sign", "a=b", { "Content-Type": "text/plain" }, 415],
    ["an unknown path", "GET", "/api/nothing", undefined, {}, 404],
    ["the wrong method", "PUT", "/api/auth/me", undefined, {}, 405],
    ["a malformed query", "GET", "/api/auth/check-nickname?nickname=%E0", undefined, {}, 400],
  ])("answers %s with a detail", async (_, method, path, body, headers, status) => {
    const answer = await api.call(method, path, body, { headers });
    expect(answer.status).toBe(status);
    expect(answer.body.detail).toEqual(expect.any(String));
  });

  it("refuses an oversized body and keeps serving", async () => {
    const answer = await api.call("POST", "/api/auth/login-sign", JSON.stringify({ pad: "x".repeat(2_000_000) }));
    expect(answer.status).toBe(413);
    expect(answer.body.detail).toBe("Corpo della richiesta troppo grande.");
    expect((await api.call("GET", "/api/auth/check-nickname?nickname=abc")).status).toBe(200);
  });

  it("survives garbage on the wire", async () => {
    const answer = await rawRequest("NOT HTTP AT ALL\r\n\r\n");
    expect(answer).toContain("400");
    expect((await api.call("GET", "/api/auth/check-nickname?nickname=abc")).status).toBe(200);
  });
});

describe("test controls", () => {
  it("injects a status on a route for the given number of requests", async () => {
    await api.call("POST", "/__test/inject", { path: "/api/auth/check-nickname", status: 503, times: 2 });
    expect((await api.call("GET", "/api/auth/check-nickname?nickname=abc")).status).toBe(503);
    const second = await api.call("GET", "/api/auth/check-nickname?nickname=abc");
    expect(second.status).toBe(503);
    expect(second.body.detail).toEqual(expect.any(String));
    expect((await api.call("GET", "/api/auth/check-nickname?nickname=abc")).status).toBe(200);
  });

  it("injects a body, only for the given method", async () => {
    const body = { detail: { code: "x" } };
    await api.call("POST", "/__test/inject", { method: "post", path: "/api/auth/me", status: 401, body });
    expect((await api.call("GET", "/api/auth/me")).body.detail).toBe("Token non valido o scaduto.");
    expect((await api.call("POST", "/api/auth/me")).body).toEqual(body);
  });

  it("delays a route", async () => {
    await api.call("POST", "/__test/inject", { path: "/api/auth/check-nickname", delay_ms: 150 });
    const started = Date.now();
    expect((await api.call("GET", "/api/auth/check-nickname?nickname=abc")).status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(140);
  });

  it.each([
    ["no path", { status: 500 }],
    ["neither status nor delay", { path: "/api/auth/me" }],
    ["a status out of range", { path: "/api/auth/me", status: 42 }],
    ["a negative delay", { path: "/api/auth/me", delay_ms: -1 }],
  ])("refuses an injection with %s", async (_, body) => {
    expect((await api.call("POST", "/__test/inject", body)).status).toBe(400);
  });

  it("logs API requests with their bearer token and without passwords", async () => {
    await api.call("POST", "/api/auth/login", { email: "a@b.cc", password: "secret-pw" }, { token: "abc" });
    const log = (await api.call("GET", "/__test/requests")).body.requests;
    expect(log).toHaveLength(1);
    expect(log[0]).toMatchObject({ method: "POST", path: "/api/auth/login", bearer: "abc", status: 400 });
    expect(log[0].body).toEqual({ email: "a@b.cc", password: "***" });
  });
});

describe("started for a person rather than for the tests", () => {
  it("has no test controls and keeps a bounded log without bodies or tokens", async () => {
    const plain = await startCoreService({ port: 0, announce: () => {}, requestLog: { limit: 5 } });
    const client = serviceClient(plain);
    try {
      for (const [method, path, body] of [
        ["GET", "/__test/requests", undefined],
        ["POST", "/__test/inject", { path: "/api/auth/me", status: 500 }],
        ["POST", "/__test/expire-token", { email: "ana@example.org" }],
        ["GET", "/__test/enroll-token?email=ana@example.org", undefined],
      ] as const) {
        const answer = await client.call(method, path, body);
        expect([404, 405]).toContain(answer.status);
        expect(answer.body.detail).toEqual(expect.any(String));
      }
      for (let i = 0; i < 8; i += 1) {
        await client.call("POST", "/api/auth/login", { email: `u${i}@b.cc`, password: "secret" }, { token: "abc" });
      }
      const log = plain.state.requestLog.list();
      expect(log.map((entry) => entry.query)).toHaveLength(5);
      expect(log.at(-1)).toMatchObject({ method: "POST", path: "/api/auth/login", status: 400 });
      expect(JSON.stringify(log)).not.toMatch(/abc|secret|u7@b\.cc/);
    } finally {
      await plain.close();
    }
  });
});
