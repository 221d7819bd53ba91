// The 401 recovery against the real stand-in core service on loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { type RunningCoreService } from "../../tools/core-service/server";
import { startTestCoreService } from "../../tools/core-service/testing/testService";
import { serviceClient } from "../../tools/core-service/testing/serviceClient";
import {
  apiBaseUrl,
  coreClient,
  createCoreClient,
  isDevServerOriginOf,
  type CoreError,
  MissingTicket,
  type SessionStore,
} from "./coreClient";
import type { SessionRecord, StoredCredentials } from "./records";
import { generations, Superseded } from "./generations";
import { transferPolicy, withProgressTimeout } from "./http/transfer";

const email = "ana@example.org";
const password = "password one";

let service: RunningCoreService;
let api: ReturnType<typeof serviceClient>;

interface LoggedRequest {
  method: string;
  path: string;
  bearer: string | null;
  status: number;
  body: Record<string, unknown>;
}

beforeAll(async () => {
  service = await startTestCoreService();
  api = serviceClient(service);
  await api.register(email, "ana", password);
});

afterAll(async () => {
  await service.close();
});

beforeEach(async () => {
  await api.call("DELETE", "/__test/injections");
  await api.call("POST", "/__test/login-token-field", { field: "access_token" });
});

function memoryStore(credentials: StoredCredentials | null = { email, password }) {
  const saved: SessionRecord[] = [];
  const events: string[] = [];
  const store: SessionStore = {
    loadCredentials: async () => credentials,
    saveSession: async (record) => {
      saved.push(record);
      events.push("save");
    },
    clearSession: async () => {
      events.push("clear");
    },
  };
  return { store, saved, events };
}

// A client signed in with a token the service no longer accepts.
async function clientWithStaleToken(credentials?: StoredCredentials | null, timeoutMs?: number) {
  const { store, saved } = memoryStore(credentials);
  const core = createCoreClient({ baseUrl: service.url, store, timeoutMs });
  const stale = (await api.login(email, password)).body.access_token as string;
  await api.call("POST", "/__test/expire-token", { token: stale });
  core.setAuthToken(stale);
  const hook = vi.fn(async () => {});
  core.setUnauthorizedHandler(hook);
  await api.call("DELETE", "/__test/requests");
  return { core, saved, stale, hook };
}

async function requestLog(): Promise<LoggedRequest[]> {
  return (await api.call("GET", "/__test/requests")).body.requests;
}

/** The request is work of the running generation. */
const work = () => ({ kvTicket: generations.ticket() });

const summary = (log: LoggedRequest[]) => log.map((entry) => `${entry.method} ${entry.path} ${entry.status}`);

describe("401 recovery", () => {
  it("re-logs in once and re-sends the request with the new token", async () => {
    const { core, saved, stale, hook } = await clientWithStaleToken();
    const answer = await core.client.get("/api/auth/me", work());
    expect(answer.data.email).toBe(email);
    const log = await requestLog();
    expect(summary(log)).toEqual([
      "GET /api/auth/me 401",
      "POST /api/auth/login-sign 200",
      "POST /api/auth/login 200",
      "GET /api/auth/me 200",
    ]);
    expect(log[0].bearer).toBe(stale);
    expect(log[1].bearer).toBeNull();
    expect(log[2].bearer).toBeNull();
    expect(log[1].body.kv_timestamp).toBe(log[2].body.kv_timestamp);
    const fresh = log[3].bearer;
    expect(fresh).not.toBe(stale);
    expect(saved).toEqual([
      { accessToken: fresh, user: { id: answer.data.id, email, fullName: "Ana Rossi", role: "user" } },
    ]);
    expect(hook).not.toHaveBeenCalled();
    await core.client.get("/api/auth/me", work());
    expect((await requestLog()).at(-1)?.bearer).toBe(fresh);
  });

  it("shares one re-login among simultaneous 401s", async () => {
    const { core, saved } = await clientWithStaleToken();
    const answers = await Promise.all([1, 2, 3].map(() => core.client.get("/api/auth/me", work())));
    expect(answers.map((a) => a.status)).toEqual([200, 200, 200]);
    const log = summary(await requestLog());
    expect(log.filter((line) => line === "POST /api/auth/login-sign 200")).toHaveLength(1);
    expect(log.filter((line) => line === "POST /api/auth/login 200")).toHaveLength(1);
    expect(log.filter((line) => line === "GET /api/auth/me 401")).toHaveLength(3);
    expect(log.filter((line) => line === "GET /api/auth/me 200")).toHaveLength(3);
    expect(saved).toHaveLength(1);
  });

  it("runs the hook once and hands over the 401 when the re-sent request meets 401 again", async () => {
    const { core, hook } = await clientWithStaleToken();
    await api.call("POST", "/__test/inject", { method: "GET", path: "/api/auth/me", status: 401, times: 2 });
    const error: CoreError = await core.client.get("/api/auth/me", work()).catch((e) => e);
    expect(error.response?.status).toBe(401);
    expect(error.message).toBe("Request failed with status code 401");
    expect(hook).toHaveBeenCalledTimes(1);
    expect(summary(await requestLog())).toEqual([
      "GET /api/auth/me 401",
      "POST /api/auth/login-sign 200",
      "POST /api/auth/login 200",
      "GET /api/auth/me 401",
    ]);
  });

  it.each(["/api/auth/login", "/api/auth/login-sign"])(
    "runs neither re-login nor hook for a 401 on %s",
    async (path) => {
      const { core, hook } = await clientWithStaleToken();
      await api.call("POST", "/__test/inject", { path, status: 401, body: { detail: "Credenziali non valide." } });
      const error: CoreError = await core.client.post(path, { email, password: "wrong" }, work()).catch((e) => e);
      expect(error.response?.status).toBe(401);
      expect(error.response?.data.detail).toBe("Credenziali non valide.");
      expect(hook).not.toHaveBeenCalled();
      expect(await requestLog()).toHaveLength(1);
    },
  );

  it.each([
    ["no stored credentials", null],
    ["an empty password", { email, password: "" }],
  ])("with %s sends no sign-in request and signs out", async (_, credentials) => {
    const { core, hook, saved } = await clientWithStaleToken(credentials);
    const error: CoreError = await core.client.get("/api/auth/me", work()).catch((e) => e);
    expect(error.response?.status).toBe(401);
    expect(hook).toHaveBeenCalledTimes(1);
    expect(summary(await requestLog())).toEqual(["GET /api/auth/me 401"]);
    expect(saved).toEqual([]);
  });

  it("signs out when the stored password is refused", async () => {
    const { core, hook, saved } = await clientWithStaleToken({ email, password: "not the password" });
    await expect(core.client.get("/api/auth/me", work())).rejects.toMatchObject({ response: { status: 401 } });
    expect(hook).toHaveBeenCalledTimes(1);
    expect(summary(await requestLog())).toEqual([
      "GET /api/auth/me 401",
      "POST /api/auth/login-sign 200",
      "POST /api/auth/login 401",
    ]);
    expect(saved).toEqual([]);
  });

  it("takes the token from `token` when the answer has no `access_token`", async () => {
    const { core, saved, hook } = await clientWithStaleToken();
    await api.call("POST", "/__test/login-token-field", { field: "token" });
    expect((await core.client.get("/api/auth/me", work())).status).toBe(200);
    expect(saved).toHaveLength(1);
    expect(hook).not.toHaveBeenCalled();
  });

  it("yields no token and stores nothing when the answer has neither", async () => {
    const { core, saved, hook } = await clientWithStaleToken();
    await api.call("POST", "/__test/login-token-field", { field: "none" });
    await expect(core.client.get("/api/auth/me", work())).rejects.toMatchObject({ response: { status: 401 } });
    expect(saved).toEqual([]);
    expect(hook).toHaveBeenCalledTimes(1);
    expect(await core.silentRelogin()).toBeNull();
  });

  it("keeps a user id the service sends as a number as its text, not the e-mail", async () => {
    const { core, saved } = await clientWithStaleToken();
    const body = { access_token: "fresh", user: { id: 42, email, full_name: 7 } };
    await api.call("POST", "/__test/inject", { path: "/api/auth/login", status: 200, body, times: 1 });
    expect(await core.silentRelogin()).toBe("fresh");
    expect(saved).toEqual([{ accessToken: "fresh", user: { id: "42", email, fullName: email, role: "user" } }]);
  });

  it("passes other failures through untouched, without re-login", async () => {
    const { core, hook } = await clientWithStaleToken();
    await api.call("POST", "/__test/inject", { path: "/api/auth/me", status: 503 });
    const error: CoreError = await core.client.get("/api/auth/me", work()).catch((e) => e);
    expect(error.message).toBe("Request failed with status code 503");
    expect(error.response?.data.detail).toEqual(expect.any(String));
    expect(hook).not.toHaveBeenCalled();
    expect(await requestLog()).toHaveLength(1);
  });
});

describe("a session that has ended stays ended", () => {
  // The stand-in holds the sign-in answer back, so the session can end while the re-login is on the wire.
  async function reloginOnTheWire() {
    const { store, saved, events } = memoryStore();
    const core = createCoreClient({ baseUrl: service.url, store });
    const stale = (await api.login(email, password)).body.access_token as string;
    await api.call("POST", "/__test/expire-token", { token: stale });
    core.setAuthToken(stale);
    // The final-401 handler ends the session as the shell does.
    const hook = vi.fn(async () => core.setAuthToken(null));
    core.setUnauthorizedHandler(hook);
    await api.call("POST", "/__test/inject", { method: "POST", path: "/api/auth/login", delay_ms: 300 });
    await api.call("DELETE", "/__test/requests");
    return { core, saved, events, hook };
  }

  const bearerOf = (core: ReturnType<typeof createCoreClient>) => core.client.defaults.headers.common.Authorization;

  it("sign-out during a re-login: nothing is written and no request signs in again", async () => {
    const { core, saved, events, hook } = await reloginOnTheWire();
    const poll = core.client.get("/api/auth/me", work()).catch((e: CoreError) => e);
    await vi.waitFor(async () => expect(summary(await requestLog())).toContain("POST /api/auth/login-sign 200"));
    core.setAuthToken(null);
    expect(((await poll) as CoreError).response?.status).toBe(401);
    expect(saved).toEqual([]);
    expect(events).toEqual([]);
    expect(bearerOf(core)).toBeUndefined();
    expect(hook).not.toHaveBeenCalled();
    // A poll the query library retries afterwards starts no new re-login.
    await expect(core.client.get("/api/auth/me", work())).rejects.toMatchObject({ response: { status: 401 } });
    expect(await core.silentRelogin()).toBeNull();
    const log = summary(await requestLog());
    expect(log.filter((line) => line.includes("/api/auth/login"))).toHaveLength(2);
  });

  it("sign-out while the renewed session is being stored takes the record back", async () => {
    const { store, events } = memoryStore();
    let release: (() => void) | undefined;
    const core = createCoreClient({
      baseUrl: service.url,
      store: {
        ...store,
        saveSession: (record) =>
          new Promise<void>((resolve) => {
            release = () => void store.saveSession(record).then(resolve);
          }),
      },
    });
    core.setAuthToken("stale");
    const relogin = core.silentRelogin();
    await vi.waitFor(() => expect(release).toBeDefined());
    core.setAuthToken(null);
    release?.();
    expect(await relogin).toBeNull();
    expect(events).toEqual(["save", "clear"]);
  });

  it("a 401 that arrives during a sign-out neither re-logs in nor signs out a second time", async () => {
    const { core, saved, hook } = await reloginOnTheWire();
    await api.call("POST", "/__test/inject", { method: "GET", path: "/api/auth/me", status: 401, delay_ms: 200 });
    const poll = core.client.get("/api/auth/me", work()).catch((e: CoreError) => e);
    core.setAuthToken(null);
    expect(((await poll) as CoreError).response?.status).toBe(401);
    expect(hook).not.toHaveBeenCalled();
    expect(saved).toEqual([]);
    expect(summary(await requestLog())).toEqual(["GET /api/auth/me 401"]);
  });

  it("after the final 401 a retried poll starts no re-login", async () => {
    const { core, saved, hook } = await reloginOnTheWire();
    await api.call("DELETE", "/__test/injections");
    await api.call("POST", "/__test/inject", { method: "POST", path: "/api/auth/login", status: 401 });
    await expect(core.client.get("/api/auth/me", work())).rejects.toMatchObject({ response: { status: 401 } });
    expect(hook).toHaveBeenCalledTimes(1);
    await expect(core.client.get("/api/auth/me", work())).rejects.toMatchObject({ response: { status: 401 } });
    expect(hook).toHaveBeenCalledTimes(1);
    expect(saved).toEqual([]);
    expect(bearerOf(core)).toBeUndefined();
    const log = summary(await requestLog());
    expect(log.filter((line) => line.includes("/api/auth/login-sign"))).toHaveLength(1);
  });

  it("a new sign-in while the ended session's re-login is still on the wire re-logs in on its own", async () => {
    const { core, saved, hook } = await reloginOnTheWire();
    const old = core.client.get("/api/auth/me", work()).catch((e: CoreError) => e);
    await vi.waitFor(async () => expect(summary(await requestLog())).toContain("POST /api/auth/login-sign 200"));
    core.setAuthToken(null);
    core.setAuthToken("another stale token");
    expect((await core.client.get("/api/auth/me", work())).status).toBe(200);
    expect(((await old) as CoreError).response?.status).toBe(401);
    expect(saved).toHaveLength(1);
    expect(hook).not.toHaveBeenCalled();
  });
});

describe("a large transfer that meets 401", () => {
  it("does not count a slow re-login against the re-sent request's no-progress time-out", async () => {
    const { core, hook } = await clientWithStaleToken();
    const usual = transferPolicy.stallMs;
    transferPolicy.stallMs = 250;
    try {
      await api.call("POST", "/__test/inject", { method: "POST", path: "/api/auth/login", delay_ms: 700 });
      const answer = await withProgressTimeout((options) => core.client.get("/api/auth/me", { ...options, ...work() }));
      expect(answer.status).toBe(200);
      expect(hook).not.toHaveBeenCalled();
    } finally {
      transferPolicy.stallMs = usual;
    }
  });
});

describe("client settings", () => {
  it("fails on time-out with no response and does not retry", async () => {
    const { core } = await clientWithStaleToken(undefined, 300);
    await api.call("POST", "/__test/inject", { path: "/api/auth/check-nickname", delay_ms: 800 });
    const error: CoreError = await core.client
      .get("/api/auth/check-nickname", { params: { nickname: "abc" }, ...work() })
      .catch((e) => e);
    expect(error.message).toBe("timeout of 300ms exceeded");
    expect(error.response).toBeUndefined();
    // The service logs the request when its delay ends; a retry would have been sent long before.
    await vi.waitFor(async () => expect(await requestLog()).not.toHaveLength(0), { timeout: 30_000 });
    expect(await requestLog()).toHaveLength(1);
    expect(coreClient.defaults.timeout).toBe(25_000);
  });

  it("sends the bearer token only while one is set", async () => {
    const { core } = await clientWithStaleToken();
    const fresh = (await api.login(email, password)).body.access_token as string;
    core.setAuthToken(fresh);
    await core.client.get("/api/auth/check-nickname", {
      params: { nickname: "abc", skip: undefined, flag: true },
      ...work(),
    });
    core.setAuthToken("");
    await core.client.get("/api/auth/check-nickname", { params: { nickname: "abc" }, ...work() });
    const log = (await requestLog()).filter((entry) => entry.path === "/api/auth/check-nickname");
    expect(log.map((entry) => entry.bearer)).toEqual([fresh, null]);
    expect((log[0] as unknown as { query: Record<string, string> }).query).toEqual({ nickname: "abc", flag: "true" });
  });

  it.each([
    ["http://localhost:1420", true],
    ["http://localhost:14200", false],
    ["https://localhost:1420", false],
    ["http://127.0.0.1:1420", false],
    ["kestravale://app", false],
    [undefined, false],
  ])("treats %s as the development server: %s", (origin, expected) => {
    expect(isDevServerOriginOf(origin)).toBe(expected);
  });

  it("goes to the configured core service outside the development server", () => {
    expect(apiBaseUrl).toBe(__CORE_BASE_URL__);
    expect(coreClient.defaults.baseURL).toBe(__CORE_BASE_URL__);
  });
});

describe("the generation a request is sent in", () => {
  const held = (path = "/api/auth/me") => api.call("POST", "/__test/inject", { path, delay_ms: 300 });

  it.each([
    ["a plain request", (core: ReturnType<typeof createCoreClient>) => core.client.get("/api/auth/me", work())],
    [
      "a large transfer with its own signal",
      (core: ReturnType<typeof createCoreClient>) =>
        withProgressTimeout((options) => core.client.get("/api/auth/me", { ...options, ...work() })),
    ],
  ])("%s in flight at a new generation rejects as Superseded", async (_name, send) => {
    const { core } = await clientWithStaleToken();
    await held();
    const sent = send(core);
    await new Promise((resolve) => setTimeout(resolve, 50));
    generations.advance();
    await expect(sent).rejects.toBeInstanceOf(Superseded);
    // the next request belongs to the new generation and goes through
    await expect(
      core.client.get("/api/auth/check-nickname", { params: { nickname: "someone" }, ...work() }),
    ).resolves.toBeDefined();
    // The service still answers the abandoned request when its delay ends; it must not land in the next test's log.
    await vi.waitFor(async () => expect(summary(await requestLog())).toContain("GET /api/auth/me 401"), {
      timeout: 30_000,
    });
  });

  it("a final 401 whose hook ends the session reaches the caller as Superseded, not as an error to show", async () => {
    const { core, hook } = await clientWithStaleToken(null);
    hook.mockImplementation(async () => generations.advance());
    await expect(core.client.get("/api/auth/me", work())).rejects.toBeInstanceOf(Superseded);
    expect(hook).toHaveBeenCalledOnce();
  });

  it.each([
    [
      "whose ticket's generation has ended",
      () => {
        const ticket = generations.ticket();
        generations.advance();
        return { kvTicket: ticket };
      },
      Superseded,
    ],
    ["without a ticket", () => ({}), MissingTicket],
  ])("a request %s is refused before it is sent", async (_name, options, refusal) => {
    const { core: client } = await clientWithStaleToken();
    const config = options();
    await expect(client.client.get("/api/auth/me", config)).rejects.toBeInstanceOf(refusal);
    expect(await requestLog()).toEqual([]);
  });

  it("a request whose work a lock overtakes during its re-login is not sent again", async () => {
    const { core: client, hook, saved } = await clientWithStaleToken();
    await api.call("POST", "/__test/inject", { method: "POST", path: "/api/auth/login", hold: true });
    const sent = client.client.get("/api/auth/me", work());
    await vi.waitFor(async () => {
      const held = (await api.call("GET", "/__test/held")).body.held as { path: string }[];
      expect(held.map((entry) => entry.path)).toEqual(["/api/auth/login"]);
    });
    generations.advance();
    await api.call("POST", "/__test/release");
    await expect(sent).rejects.toBeInstanceOf(Superseded);
    expect(summary(await requestLog())).toEqual([
      "GET /api/auth/me 401",
      "POST /api/auth/login-sign 200",
      "POST /api/auth/login 200",
    ]);
    // the lock ended no session: the renewed one is kept for the next work
    expect(saved).toHaveLength(1);
    expect(hook).not.toHaveBeenCalled();
  });

  it("a request of an ended session that outlives it goes with that session's token, and its 401 stays its own", async () => {
    const { store, saved } = memoryStore();
    const client = createCoreClient({ baseUrl: service.url, store });
    const hook = vi.fn(async () => {});
    client.setUnauthorizedHandler(hook);
    const first = (await api.login(email, password)).body.access_token as string;
    client.setAuthToken(first);
    const ticket = generations.ticket();
    await client.client.get("/api/auth/me", { kvTicket: ticket, kvOutlivesGeneration: true });
    // the session ends, and another one begins
    generations.advance();
    client.setAuthToken(null);
    const next = (await api.login(email, password)).body.access_token as string;
    client.setAuthToken(next);
    await api.call("POST", "/__test/expire-token", { token: first });
    await api.call("DELETE", "/__test/requests");

    const late = client.client.get("/api/auth/me", { kvTicket: ticket, kvOutlivesGeneration: true });
    await expect(late).rejects.toMatchObject({ response: { status: 401 } });
    expect((await requestLog()).map((entry) => [entry.path, entry.status, entry.bearer])).toEqual([
      ["/api/auth/me", 401, first],
    ]);
    expect(hook).not.toHaveBeenCalled();
    expect(saved).toEqual([]);
    expect(client.client.defaults.headers.common.Authorization).toBe(`Bearer ${next}`);
  });

  it("a request that outlives its generation keeps its answer", async () => {
    const { core } = await clientWithStaleToken();
    await held("/api/auth/check-nickname");
    const sent = core.client.get("/api/auth/check-nickname", {
      params: { nickname: "someone" },
      kvOutlivesGeneration: true,
      ...work(),
    });
    await new Promise((resolve) => setTimeout(resolve, 50));
    generations.advance();
    await expect(sent).resolves.toMatchObject({ status: 200 });
  });
});
