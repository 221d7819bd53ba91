// Bounded input and bounded state: bodies read only for an accepted route and
// token and never past the route's limit, nesting refused past a fixed depth,
// malformed request lines answered, and nothing kept once it means nothing.
// (Time-outs leave room for scrypt and ML-KEM on a machine busy with other suites.)
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { request } from "node:http";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { recordsOf } from "./records";
import { nestsWithin, type RunningCoreService } from "./server";
import { account, enrolledNode, messageBody, upload } from "./testing/fixtures";
import { rawRequest as rawRequestTo } from "./testing/rawRequest";
import { serviceClient } from "./testing/serviceClient";
import { startTestCoreService } from "./testing/testService";

let service: RunningCoreService;
let api: ReturnType<typeof serviceClient>;
let count = 0;

beforeAll(async () => {
  service = await startTestCoreService();
  api = serviceClient(service);
});

afterAll(() => service.close());

afterEach(() => {
  vi.restoreAllMocks();
});

async function owner(prefix = "ana") {
  count += 1;
  const nickname = `${prefix}${count}`;
  const token = await account(api, nickname);
  return {
    nickname,
    token,
    one: await enrolledNode(api, nickname, token),
    two: await enrolledNode(api, nickname, token),
  };
}

const rawRequest = (text: string) => rawRequestTo(service.port, text);

const nested = (depth: number, inner: unknown = 1): unknown => {
  let value = inner;
  for (let level = 0; level < depth; level += 1) value = level % 2 ? [value] : { a: value };
  return value;
};

describe("nesting", { timeout: 30_000 }, () => {
  it.each([
    ["flat", '{"a":1}', 1, true],
    ["exactly at the limit", JSON.stringify(nested(4)), 4, true],
    ["one level past it", JSON.stringify(nested(5)), 4, false],
    ["brackets inside strings", '{"a":"[[[[{{{{"}', 1, true],
    ["an escaped quote before brackets", '{"a":"\\"[[[["}', 1, true],
    ["an escaped backslash closing a string", '{"a":"\\\\"}', 1, true],
    ["brackets after an escaped backslash", '{"a":"\\\\",[[{"b":[1]}]]}', 2, false],
  ])("measures %s", (_case, text, max, within) => {
    expect(nestsWithin(Buffer.from(text), max)).toBe(within);
  });

  it("refuses a message nested past 64 levels with a detail, stores nothing, and keeps saving", async () => {
    const { token, one, two } = await owner();
    const deep = JSON.stringify(
      messageBody(one, two, {
        message_type: "kestrasend",
        metadata: { filename: "a", mime_type: "b", size: 1, deep: 0 },
      }),
    ).replace('"deep":0', `"deep":${"[".repeat(10_000)}${"]".repeat(10_000)}`);
    const refused = await api.call("POST", "/api/mesh/send", deep, { token });
    expect(refused.status).toBe(400);
    expect(refused.body.detail).toBe("Corpo della richiesta non valido: JSON annidato oltre 64 livelli.");
    const page = `/api/mesh/messages?node_id=${two}&peer_node_id=${one}`;
    expect((await api.call("GET", page, undefined, { token })).body.messages).toEqual([]);
    // Within the limit, the same kind of metadata is kept and read back.
    const metadata = { filename: "a", mime_type: "b", size: 1, deep: nested(60) };
    const kept = await api.call(
      "POST",
      "/api/mesh/send",
      messageBody(one, two, { message_type: "kestrasend", metadata }),
      {
        token,
      },
    );
    expect(kept.status).toBe(201);
    expect((await api.call("GET", page, undefined, { token })).body.messages[0].metadata).toEqual(metadata);
  });
});

describe("request lines", { timeout: 30_000 }, () => {
  it.each(["GET //x:99999/ HTTP/1.1", "GET http://[::1/ HTTP/1.1"])(
    "answers %s with 400 and a detail",
    async (line) => {
      const answer = await rawRequest(`${line}\r\nHost: a\r\nConnection: close\r\n\r\n`);
      expect(answer).toMatch(/^HTTP\/1\.1 400 /);
      expect(JSON.parse(answer.slice(answer.indexOf("\r\n\r\n") + 4)).detail).toEqual(expect.any(String));
      expect((await api.call("GET", "/api/auth/check-nickname?nickname=abc")).status).toBe(200);
    },
  );
});

describe("bodies", { timeout: 30_000 }, () => {
  it("answers an unauthenticated body at once, and a declared oversized body before reading it", async () => {
    const answers = await Promise.all(
      (
        [
          ["/api/mesh/send", { Authorization: "Bearer nope" }],
          ["/api/auth/login-sign", {}],
        ] as const
      ).map(
        ([path, headers]) =>
          new Promise<number>((resolve, reject) => {
            // Declares far more than it sends: an answer can only come before the body.
            const post = request(`${service.url}${path}`, {
              method: "POST",
              headers: { "Content-Type": "application/json", "Content-Length": 600 * 1024 * 1024, ...headers },
            });
            post.on("response", (response) => {
              resolve(response.statusCode ?? 0);
              post.destroy();
            });
            post.on("error", reject);
            post.write("{");
          }),
      ),
    );
    expect(answers).toEqual([401, 413]);
  });

  it("stays small under three concurrent 300 MiB unauthenticated posts", async () => {
    const child = spawn(process.execPath, ["--import", "tsx", "tools/core-service/main.ts"], {
      env: { ...process.env, PORT: "0" },
      stdio: ["ignore", "pipe", "inherit"],
    });
    try {
      const url = await new Promise<string>((resolve, reject) => {
        let seen = "";
        child.stdout.on("data", (chunk: Buffer) => {
          seen += chunk.toString();
          const match = /listening on (\S+)/.exec(seen);
          if (match) resolve(match[1]);
        });
        child.once("exit", (code) => reject(new Error(`exited with ${code}`)));
      });
      const peak = () =>
        Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${child.pid}/status`, "utf8"))?.[1]) * 1024;
      const before = peak();
      const chunk = randomBytes(1024 * 1024)
        .toString("base64")
        .slice(0, 1024 * 1024);
      const post = (path: string) =>
        new Promise<number>((resolve, reject) => {
          const total = 300;
          const sending = request(`${url}${path}`, {
            method: "POST",
            headers: { "Content-Type": "application/json", "Transfer-Encoding": "chunked" },
          });
          let status = 0;
          sending.on("response", (response) => {
            status = response.statusCode ?? 0;
            response.resume();
            response.on("end", () => resolve(status));
          });
          sending.on("error", (error) => (status ? resolve(status) : reject(error)));
          let sent = 0;
          const more = () => {
            while (sent < total) {
              sent += 1;
              if (!sending.write(chunk)) return void sending.once("drain", more);
            }
            sending.end();
          };
          more();
        });
      const statuses = await Promise.all([
        post("/api/mesh/send"),
        post("/api/mesh/groups/x/send"),
        post("/api/documents/encrypt-for-node?node_id=x"),
      ]);
      expect(statuses).toEqual([401, 401, 401]);
      expect(peak() - before).toBeLessThan(64 * 1024 * 1024);
    } finally {
      child.kill("SIGKILL");
    }
  }, 60_000);
});

describe("state that means nothing after a while", { timeout: 60_000 }, () => {
  const later = (ms: number) => {
    const now = Date.now();
    vi.spyOn(Date, "now").mockReturnValue(now + ms);
  };
  const base64 = (bytes: number) => randomBytes(bytes).toString("base64");
  type Owner = Awaited<ReturnType<typeof owner>>;

  const challenge = (o: Owner) => {
    const node = recordsOf(service.state).nodes.get(o.one);
    const keys = { kv_public_key: node?.kvPublicKey, kem_public_key: node?.kemPublicKey };
    const body = { node_id: o.one, kv_algorithm: "ML-DSA-65", kem_algorithm: "ML-KEM-768", ...keys };
    return api.call("POST", "/api/node-enrollment/challenge", body, o);
  };
  const offer = (o: Owner) =>
    api.call(
      "POST",
      "/api/mesh/calls/offer",
      {
        caller_node_id: o.one,
        callee_node_id: o.two,
        kem_algorithm: "ML-KEM-768",
        kem_ciphertext: base64(1088),
        wrap_nonce: base64(12),
        wrapped_key: base64(48),
        caller_kem_ciphertext: base64(1088),
        caller_wrap_nonce: base64(12),
        caller_wrapped_key: base64(48),
        offer_signature: base64(3309),
      },
      o,
    );
  const answered = async (o: Owner) => {
    const id = (await offer(o)).body.call.id as string;
    const answer = { node_id: o.two, answer_signature: base64(3309) };
    expect((await api.call("POST", `/api/mesh/calls/${id}/answer`, answer, o)).status).toBe(200);
    return id;
  };
  const sync = (o: Owner, id: string, node: string, frameBytes?: number, afterSeq = 0) =>
    api.call(
      "POST",
      `/api/mesh/calls/${id}/sync`,
      {
        node_id: node,
        after_seq: afterSeq,
        ...(frameBytes ? { nonce: base64(12), ciphertext: base64(frameBytes) } : {}),
      },
      o,
    );
  const activeFor = async (o: Owner, node: string) =>
    (await api.call("GET", `/api/mesh/calls/active?node_id=${node}`, undefined, o)).body.call?.id ?? null;

  it("drops unanswered key-proof challenges after five minutes", async () => {
    const o = await owner();
    const first = (await challenge(o)).body.challenge_id as string;
    expect(recordsOf(service.state).challenges.has(first)).toBe(true);
    later(5 * 60 * 1000 + 1);
    await api.call("GET", "/api/auth/me", undefined, o);
    expect(recordsOf(service.state).challenges.has(first)).toBe(false);
  });

  // 20,000 requests: time for a machine busy with other suites.
  it(
    "keeps one outstanding challenge per node: of 20,000, one is kept and the first is refused",
    { timeout: 180_000 },
    async () => {
      const o = await owner();
      const challenges = recordsOf(service.state).challenges;
      const before = challenges.size;
      const ids: string[] = [];
      for (let batch = 0; batch < 400; batch += 1) {
        const answers = await Promise.all(Array.from({ length: 50 }, () => challenge(o)));
        ids.push(...answers.map((answer) => answer.body.challenge_id as string));
      }
      expect(new Set(ids).size).toBe(20_000);
      expect(challenges.size).toBe(before + 1);
      expect(ids.filter((id) => challenges.has(id))).toHaveLength(1);
      const verify = { node_id: o.one, challenge_id: ids[0], signature: base64(3309) };
      const stale = await api.call("POST", "/api/node-enrollment/challenge/verify", verify, o);
      expect(stale.status).toBe(404);
      expect(stale.body.detail).toBe("Sfida non trovata o scaduta.");
    },
  );

  it("rings at most four calls from one node at a time", async () => {
    const o = await owner();
    const ringing = [];
    for (let i = 0; i < 4; i += 1) ringing.push((await offer(o)).body.call.id as string);
    const refused = await offer(o);
    expect(refused.status).toBe(429);
    expect(refused.body.detail).toBe("Troppe chiamate in attesa di risposta da questo nodo.");
    await api.call("POST", `/api/mesh/calls/${ringing[0]}/hangup`, { node_id: o.one }, o);
    expect((await offer(o)).status).toBe(201);
    const answer = { node_id: o.two, answer_signature: base64(3309) };
    await api.call("POST", `/api/mesh/calls/${ringing[1]}/answer`, answer, o);
    expect((await offer(o)).status).toBe(201);
  });

  it("drops ended and unanswered calls with their frames a while after they end", async () => {
    const o = await owner();
    const ended = (await offer(o)).body.call.id as string;
    await api.call("POST", `/api/mesh/calls/${ended}/hangup`, { node_id: o.one }, o);
    const ringing = (await offer(o)).body.call.id as string;
    const calls = recordsOf(service.state).calls;
    expect([calls.has(ended), calls.has(ringing)]).toEqual([true, true]);
    later(60_000);
    await activeFor(o, o.one);
    expect([calls.has(ended), calls.has(ringing)]).toEqual([true, true]);
    later(90_000 + 5 * 60 * 1000 + 1);
    await activeFor(o, o.one);
    expect([calls.has(ended), calls.has(ringing)]).toEqual([false, false]);
  });

  it("ends a call whose members all stopped syncing (killed clients) two minutes after the last sync", async () => {
    const o = await owner();
    const id = await answered(o);
    await sync(o, id, o.one, 1000);
    later(60_000);
    // One member still syncs: the call goes on.
    await sync(o, id, o.two);
    later(2 * 60 * 1000 - 1000);
    expect(await activeFor(o, o.one)).toBe(id);
    later(2000);
    expect(await activeFor(o, o.one)).toBeNull();
    const call = recordsOf(service.state).calls.get(id);
    expect([call?.status, call?.frames]).toEqual(["ended", []]);
    expect((await sync(o, id, o.two)).body).toEqual({ status: "ended", frames: [] });
    later(5 * 60 * 1000 + 1);
    await activeFor(o, o.one);
    expect(recordsOf(service.state).calls.has(id)).toBe(false);
  });

  it("keeps at most 8 MiB of frames per call, the newest", async () => {
    const o = await owner();
    const id = await answered(o);
    // Each frame at its largest: 256 KiB of base64.
    for (let i = 0; i < 40; i += 1) expect((await sync(o, id, o.one, 196_608)).status).toBe(200);
    // Fetched in answers under the client's cap, each going on after the last.
    const frames: { seq: number; ciphertext: string }[] = [];
    for (let afterSeq = 0; ;) {
      const answer = await sync(o, id, o.two, undefined, afterSeq);
      if (answer.body.frames.length === 0) break;
      expect(answer.body.frames.length).toBeLessThan(16);
      frames.push(...answer.body.frames);
      afterSeq = frames.at(-1)?.seq ?? 0;
    }
    expect(frames.map((frame) => frame.seq)).toEqual(Array.from({ length: 32 }, (_, i) => i + 9));
    expect(frames.reduce((total, frame) => total + frame.ciphertext.length, 0)).toBe(8 * 1024 * 1024);
  });
});

describe("texts the service keeps", { timeout: 30_000 }, () => {
  type Owner = Awaited<ReturnType<typeof owner>>;
  type Case = [string, number, (o: Owner, text: string) => Promise<{ status: number; body: { detail?: string } }>];
  const person = { first_name: "Ana", last_name: "Rossi", password: "password1" };
  const fresh = () => {
    const nickname = `n${randomBytes(4).toString("hex")}`;
    return { nickname, email: `${nickname}@example.org` };
  };
  const register = (fields: Record<string, string>) =>
    api.call("POST", "/api/auth/register", { ...person, ...fresh(), ...fields });
  const enrol = async (o: Owner, fields: Record<string, string>) => {
    await api.call("POST", "/api/auth/request-enroll-token", undefined, o);
    const token = (await api.call("GET", `/__test/enroll-token?email=${o.nickname}@example.org`)).body.token;
    const node = recordsOf(service.state).nodes.get(o.one);
    const keys = { kv_public_key: node?.kvPublicKey, kem_public_key: node?.kemPublicKey };
    const body = { token, hostname: "pc", kv_algorithm: "ML-DSA-65", kem_algorithm: "ML-KEM-768", ...keys, ...fields };
    return api.call("POST", "/api/node-enrollment/enroll", body, o);
  };
  const metadataOfLength = (length: number) => {
    const base = { filename: "a.bin", mime_type: "application/octet-stream", size: 1, note: "" };
    return { ...base, note: "x".repeat(length - JSON.stringify(base).length) };
  };
  const sendWith = (o: Owner, metadata: object) =>
    api.call("POST", "/api/mesh/send", messageBody(o.one, o.two, { message_type: "kestrasend", metadata }), o);
  const documentOf = async (o: Owner) => (await upload(api, o.token, o.one, randomBytes(10))).body.document.id;

  it.each<Case>([
    ["first_name", 200, (_o, text) => register({ first_name: text })],
    ["last_name", 200, (_o, text) => register({ last_name: text })],
    ["email", 254, (_o, text) => register({ email: `${text.slice(12)}@example.org` })],
    ["hostname", 255, (o, text) => enrol(o, { hostname: text })],
    ["os_name", 255, (o, text) => enrol(o, { os_name: text })],
    [
      "agent_version",
      255,
      (o, text) => {
        const node = recordsOf(service.state).nodes.get(o.one);
        const body = {
          node_id: o.one,
          kv_algorithm: "ML-DSA-65",
          kv_public_key: node?.kvPublicKey,
          kem_algorithm: "ML-KEM-768",
          kem_public_key: node?.kemPublicKey,
          agent_version: text,
        };
        return api.call("POST", "/api/node-enrollment/heartbeat", body, o);
      },
    ],
    ["metadata", 64 * 1024, (o, text) => sendWith(o, metadataOfLength(text.length))],
    [
      "name",
      80,
      (o, text) =>
        api.call("POST", "/api/mesh/groups", { name: text, creator_node_id: o.one, member_node_ids: [o.two] }, o),
    ],
    ["name", 120, (o, text) => api.call("POST", "/api/docspace/folders", { name: text, scope: "personal" }, o)],
    [
      "name",
      255,
      async (o, text) => api.call("PATCH", `/api/documents/${await documentOf(o)}/rename`, { name: text }, o),
    ],
    ["content_type", 255, (o, text) => upload(api, o.token, o.one, randomBytes(10), "a.bin", text)],
  ])(
    "refuses a %s longer than %i characters with a detail naming it, and takes one at the limit",
    async (field, max, ask) => {
      const o = await owner();
      const refused = await ask(o, "é".repeat(max + 1));
      expect(refused.status).toBe(400);
      expect(refused.body.detail).toBe(`Campo troppo lungo: ${field} (al massimo ${max} caratteri).`);
      expect((await ask(o, "é".repeat(max))).status).toBeLessThan(300);
    },
  );

  it.each<[string, (o: Owner, text: string) => Promise<{ status: number; body: { detail?: string } }>]>([
    ["first_name", (_o, text) => register({ first_name: text })],
    [
      "name",
      (o, text) =>
        api.call("POST", "/api/mesh/groups", { name: text, creator_node_id: o.one, member_node_ids: [o.two] }, o),
    ],
    ["name", (o, text) => api.call("POST", "/api/docspace/folders", { name: text, scope: "personal" }, o)],
    ["metadata.filename", (o, text) => sendWith(o, { filename: text, mime_type: "a/b", size: 1 })],
    ["metadata.a\ufffd", (o) => sendWith(o, { filename: "a", mime_type: "a/b", size: 1, "a\udc00": 1 })],
  ])("refuses a lone surrogate in %s with a detail naming it, and stores nothing", async (field, ask) => {
    const o = await owner();
    const before = service.state.db.prepare("SELECT total_changes() AS n").get();
    const refused = await ask(o, "ok \ud83d alone");
    expect(refused.status).toBe(400);
    expect(refused.body.detail).toBe(
      `Testo non valido: ${field} contiene caratteri Unicode malformati (surrogati isolati).`,
    );
    expect(service.state.db.prepare("SELECT total_changes() AS n").get()).toEqual(before);
  });

  it("counts a limit in characters and cuts a name there, never inside one", async () => {
    const o = await owner();
    const faces = "\u{1f600}".repeat(80);
    const group = { name: faces, creator_node_id: o.one, member_node_ids: [o.two] };
    expect((await api.call("POST", "/api/mesh/groups", group, o)).body.group.name).toBe(faces);
    const refused = await api.call("POST", "/api/mesh/groups", { ...group, name: `${faces}a` }, o);
    expect(refused.body.detail).toBe("Campo troppo lungo: name (al massimo 80 caratteri).");
    // An uploaded name past 255 characters keeps its first 255, each whole.
    const uploaded = await upload(api, o.token, o.one, randomBytes(10), `a${"\u{1f600}".repeat(300)}`);
    const name = uploaded.body.document.name as string;
    expect([...name]).toHaveLength(255);
    expect(Buffer.from(name, "utf8").toString("utf8")).toBe(name);
  });

  it("refuses a 1 MB first name before anything is stored", async () => {
    const users = service.state.users.size;
    const refused = await register({ first_name: "x".repeat(1_000_000) });
    expect(refused.status).toBe(400);
    expect(refused.body.detail).toBe("Campo troppo lungo: first_name (al massimo 200 caratteri).");
    expect(service.state.users.size).toBe(users);
  });
});

describe("account deletion", { timeout: 30_000 }, () => {
  it("deletes the account's nodes, messages, documents, shares, contacts and folders, and nothing of others", async () => {
    const ana = await owner("ana");
    const bea = await owner("bea");
    const friendship = await api.call("POST", "/api/friends/request", { nickname: bea.nickname }, ana);
    await api.call("POST", `/api/friends/${friendship.body.friendship_id}/accept`, undefined, bea);
    const send = (from: typeof ana, sender: string, recipient: string) =>
      api.call("POST", "/api/mesh/send", messageBody(sender, recipient), from);
    await send(ana, ana.one, bea.one);
    await send(bea, bea.one, ana.one);
    const kept = (await send(bea, bea.one, bea.two)).body.message.id;
    const anaDocument = (await upload(api, ana.token, ana.one, randomBytes(1000))).body.document.id;
    const beaDocument = (await upload(api, bea.token, bea.one, randomBytes(1000))).body.document.id;
    const keyCopy = {
      kem_algorithm: "ML-KEM-768",
      kem_ciphertext: randomBytes(1088).toString("base64"),
      wrap_nonce: randomBytes(12).toString("base64"),
      wrapped_data_key: randomBytes(48).toString("base64"),
    };
    for (const recipient of [ana.one, bea.two]) {
      const shared = await api.call(
        "POST",
        `/api/documents/${beaDocument}/share`,
        { recipient_node_id: recipient, ...keyCopy },
        bea,
      );
      expect(shared.status).toBe(201);
    }
    await api.call("POST", "/api/docspace/folders", { name: "Ana's", scope: "personal" }, ana);
    const group = await api.call(
      "POST",
      "/api/mesh/groups",
      { name: "G", creator_node_id: ana.one, member_node_ids: [bea.one] },
      ana,
    );
    const own = await api.call(
      "POST",
      "/api/mesh/groups",
      { name: "Ana's own", creator_node_id: ana.one, member_node_ids: [ana.two] },
      ana,
    );

    const deleted = await api.call("DELETE", "/api/auth/account", undefined, ana);
    expect(deleted.status).toBe(200);

    const records = recordsOf(service.state);
    const anaNodes = [ana.one, ana.two];
    expect(anaNodes.map((id) => records.nodes.has(id))).toEqual([false, false]);
    expect(
      records.messages
        .values()
        .filter((m) => anaNodes.includes(m.senderNodeId) || anaNodes.includes(m.recipientNodeId)),
    ).toEqual([]);
    expect(records.messages.has(kept)).toBe(true);
    expect(records.documents.has(anaDocument)).toBe(false);
    expect(records.documents.get(beaDocument)?.shares.map((share) => share.recipient_node_id)).toEqual([bea.two]);
    expect(records.friendships.has(friendship.body.friendship_id)).toBe(false);
    expect(records.folders.values().filter((folder) => folder.name === "Ana's")).toEqual([]);
    // The group goes on for Bea, who holds it now; Ana's own group is gone with its name.
    expect(records.groups.get(group.body.group.id)?.memberNodeIds).toEqual([bea.one]);
    expect(records.groups.get(group.body.group.id)?.creatorNodeId).toBe(bea.one);
    expect(records.groups.has(own.body.group.id)).toBe(false);
    expect(records.groupMembers.values().filter((entry) => anaNodes.includes(entry.nodeId))).toEqual([]);
    const names = service.state.db.prepare("SELECT count(*) AS n FROM groups WHERE name = ?").get("Ana's own");
    expect(names).toEqual({ n: 0 });
    expect(service.state.tokens.values().filter((entry) => entry.userId === deleted.body.user_id)).toEqual([]);
    expect((await api.call("GET", "/api/auth/me", undefined, ana)).status).toBe(401);
    expect((await api.call("GET", "/api/documents/list", undefined, bea)).body.documents).toHaveLength(1);
    const removed = await api.call(
      "DELETE",
      `/api/mesh/groups/${group.body.group.id}?node_id=${bea.one}`,
      undefined,
      bea,
    );
    expect(removed.body).toEqual({ id: group.body.group.id, deleted: true });
  });
});
