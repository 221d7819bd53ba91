import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type NodeEntry, recordsOf } from "./records";
import { type RunningCoreService } from "./server";
import { startTestCoreService } from "./testing/testService";
import { serviceClient } from "./testing/serviceClient";

let service: RunningCoreService;
let api: ReturnType<typeof serviceClient>;

beforeAll(async () => {
  service = await startTestCoreService();
  api = serviceClient(service);
  await api.register("ana@example.org", "ana", "password1");
});

afterAll(async () => {
  await service.close();
});

const signIn = async (identifier = "ana@example.org", password = "password1") =>
  (await api.login(identifier, password)).body.access_token as string;

describe("registration and nickname check", () => {
  it("registers once per e-mail and per nickname, without regard to case", async () => {
    const first = await api.register("bea@example.org", "Bea_1", "password1");
    expect(first.status).toBe(201);
    expect(first.body.message).toEqual(expect.any(String));
    expect((await api.register("BEA@example.org", "other", "password1")).status).toBe(409);
    const taken = await api.register("carl@example.org", "bea_1", "password1");
    expect(taken.status).toBe(409);
    expect(taken.body.detail).toBe("Nickname non disponibile.");
  });

  it.each([
    ["missing first name", { last_name: "R", email: "x@y.zz", nickname: "xyz", password: "password1" }],
    ["bad e-mail", { first_name: "A", last_name: "R", email: "nope", nickname: "xyz", password: "password1" }],
    ["short nickname", { first_name: "A", last_name: "R", email: "x@y.zz", nickname: "xy", password: "password1" }],
    ["short password", { first_name: "A", last_name: "R", email: "x@y.zz", nickname: "xyz", password: "short" }],
    ["number as e-mail", { first_name: "A", last_name: "R", email: 7, nickname: "xyz", password: "password1" }],
    ["array body", []],
    ["text body", "just text"],
  ])("refuses a registration with %s", async (_, body) => {
    const answer = await api.call("POST", "/api/auth/register", body);
    expect(answer.status).toBe(400);
    expect(answer.body.detail).toEqual(expect.any(String));
  });

  it("tells whether a nickname is free", async () => {
    expect((await api.call("GET", "/api/auth/check-nickname?nickname=ana")).body.available).toBe(false);
    expect((await api.call("GET", "/api/auth/check-nickname?nickname=%40ANA")).body.available).toBe(false);
    expect((await api.call("GET", "/api/auth/check-nickname?nickname=zoe")).body.available).toBe(true);
    expect((await api.call("GET", "/api/auth/check-nickname")).status).toBe(400);
  });
});

describe("sign-in", () => {
  it("gives a working token for the e-mail or the nickname", async () => {
    for (const identifier of ["ana@example.org", "ANA"]) {
      const answer = await api.login(identifier, "password1");
      expect(answer.status).toBe(200);
      expect(answer.body.user).toMatchObject({ email: "ana@example.org", nickname: "ana", role: "user" });
      const me = await api.call("GET", "/api/auth/me", undefined, { token: answer.body.access_token });
      expect(me.body).toMatchObject({ email: "ana@example.org", full_name: "Ana Rossi" });
    }
  });

  it("refuses a wrong password with 401 and a detail", async () => {
    const answer = await api.login("ana@example.org", "wrong-password");
    expect(answer.status).toBe(401);
    expect(answer.body.detail).toBe("Credenziali non valide.");
  });

  it("refuses a login whose timestamp or identifier differs from the signed one", async () => {
    const now = Math.floor(Date.now() / 1000);
    const signed = await api.call("POST", "/api/auth/login-sign", { email: "ana@example.org", kv_timestamp: now });
    const base = { email: "ana@example.org", password: "password1", kv_signature: signed.body.signature };
    expect((await api.call("POST", "/api/auth/login", { ...base, kv_timestamp: now - 1 })).status).toBe(401);
    expect((await api.call("POST", "/api/auth/login", { ...base, email: "ana", kv_timestamp: now })).status).toBe(401);
    expect((await api.call("POST", "/api/auth/login", { ...base, kv_timestamp: now })).status).toBe(200);
  });

  it.each([
    ["a stale timestamp", { email: "ana@example.org", kv_timestamp: Math.floor(Date.now() / 1000) - 3600 }],
    ["a text timestamp", { email: "ana@example.org", kv_timestamp: "now" }],
    ["no e-mail", { kv_timestamp: Math.floor(Date.now() / 1000) }],
  ])("refuses a login-sign with %s", async (_, body) => {
    const answer = await api.call("POST", "/api/auth/login-sign", body);
    expect(answer.status).toBe(400);
    expect(answer.body.detail).toEqual(expect.any(String));
  });

  it("answers the token as `token` or not at all when told to", async () => {
    await api.call("POST", "/__test/login-token-field", { field: "token" });
    const answer = await api.login("ana@example.org", "password1");
    expect(answer.body.access_token).toBeUndefined();
    expect((await api.call("GET", "/api/auth/me", undefined, { token: answer.body.token })).status).toBe(200);
    await api.call("POST", "/__test/login-token-field", { field: "none" });
    const bare = await api.login("ana@example.org", "password1");
    expect(bare.body.token ?? bare.body.access_token).toBeUndefined();
    await api.call("POST", "/__test/login-token-field", { field: "access_token" });
  });
});

describe("signed-in account", () => {
  it("needs a current token", async () => {
    const token = await signIn();
    expect((await api.call("GET", "/api/auth/me")).status).toBe(401);
    expect((await api.call("GET", "/api/auth/me", undefined, { token: "forged" })).body.detail).toBe(
      "Token non valido o scaduto.",
    );
    expect((await api.call("POST", "/__test/expire-token", { token })).body.expired).toBe(1);
    expect((await api.call("GET", "/api/auth/me", undefined, { token })).status).toBe(401);
  });

  it("changes the password only with the current one", async () => {
    await api.register("dan@example.org", "dan", "password1");
    const token = await signIn("dan@example.org");
    const wrong = { current_password: "nope", new_password: "password2" };
    expect((await api.call("POST", "/api/auth/change-password", wrong, { token })).status).toBe(400);
    const right = { current_password: "password1", new_password: "password2" };
    expect((await api.call("POST", "/api/auth/change-password", right, { token })).status).toBe(200);
    expect((await api.login("dan@example.org", "password1")).status).toBe(401);
    expect((await api.login("dan@example.org", "password2")).status).toBe(200);
  });

  it("deletes the account with its tokens", async () => {
    await api.register("eve@example.org", "eve", "password1");
    const token = await signIn("eve@example.org");
    expect((await api.call("DELETE", "/api/auth/account", undefined, { token })).status).toBe(200);
    expect((await api.call("GET", "/api/auth/me", undefined, { token })).status).toBe(401);
    expect((await api.login("eve@example.org", "password1")).status).toBe(401);
  });

  it("prints a first enrolment token at registration and at each sign-in until the account has a node", async () => {
    const lines: string[] = [];
    const own = await startTestCoreService({ announce: (line) => lines.push(line) });
    const client = serviceClient(own);
    const tokenIn = (line: string | undefined) => /(ENR-[0-9A-F]{12})/.exec(line ?? "")?.[1];
    try {
      await client.register("dan@example.org", "dan", "password1");
      expect(lines).toHaveLength(1);
      expect(lines[0]).toMatch(/^enrolment token for dan@example\.org: ENR-[0-9A-F]{12} \(type it into .*enrolment/);
      const latest = async () => (await client.call("GET", "/__test/enroll-token?email=dan@example.org")).body.token;
      expect(await latest()).toBe(tokenIn(lines[0]));

      const token = (await client.login("dan@example.org", "password1")).body.access_token as string;
      expect(lines).toHaveLength(2);
      expect(await latest()).toBe(tokenIn(lines[1]));
      const resent = await client.call("POST", "/api/auth/request-enroll-token", undefined, { token });
      expect(resent.status).toBe(200);
      expect(resent.body.message).toEqual(expect.any(String));
      expect(await latest()).toBe(tokenIn(lines[2]));

      const user = own.state.findUser("dan@example.org");
      recordsOf(own.state).nodes.set("node-1", { id: "node-1", ownerId: user?.id } as NodeEntry);
      await client.login("dan@example.org", "password1");
      expect(lines).toHaveLength(3);
    } finally {
      await own.close();
    }
  });
});
