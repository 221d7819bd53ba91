// Every answer is exact JSON and goes with its change: a ciphertext that would
// change an answer's shape is refused where it enters, a stored text that would
// need escaping is never spliced into an answer, an answer that cannot be made
// undoes its change, and a damaged message is left out of its page alone.
// (Time-outs leave room for scrypt and ML-KEM on a machine busy with other suites.)
import { randomBytes } from "node:crypto";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { needsNoEscaping } from "./http";
import { recordsOf } from "./records";
import type { RunningCoreService } from "./server";
import { account, enrolledNode, groupMessageBody, messageBody } from "./testing/fixtures";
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

/** An account with two nodes and a group of both. */
async function owner() {
  count += 1;
  const nickname = `ana${count}`;
  const token = await account(api, nickname);
  const one = await enrolledNode(api, nickname, token);
  const two = await enrolledNode(api, nickname, token);
  const group = await api.call(
    "POST",
    "/api/mesh/groups",
    { name: "G", creator_node_id: one, member_node_ids: [two] },
    {
      token,
    },
  );
  return { token, one, two, group: group.body.group.id as string };
}

type Owner = Awaited<ReturnType<typeof owner>>;

const direct = {
  send: (o: Owner, extra: Record<string, unknown> = {}) =>
    api.call("POST", "/api/mesh/send", messageBody(o.one, o.two, extra), o),
  page: (o: Owner, query = "") =>
    api.call("GET", `/api/mesh/messages?node_id=${o.two}&peer_node_id=${o.one}${query}`, undefined, o),
  one: (o: Owner, id: string) => api.call("GET", `/api/mesh/messages/${id}?node_id=${o.two}`, undefined, o),
  table: "messages",
};
const group = {
  send: (o: Owner, extra: Record<string, unknown> = {}) =>
    api.call("POST", `/api/mesh/groups/${o.group}/send`, groupMessageBody(o.one, [o.one, o.two], extra), o),
  page: (o: Owner, query = "") =>
    api.call("GET", `/api/mesh/groups/${o.group}/messages?node_id=${o.two}${query}`, undefined, o),
  one: (o: Owner, id: string) =>
    api.call("GET", `/api/mesh/groups/${o.group}/messages/${id}?node_id=${o.two}`, undefined, o),
  table: "group_messages",
};

describe("ciphertexts that would change an answer's shape", { timeout: 30_000 }, () => {
  // Past the first and last few thousand characters, where only a whole check finds it.
  const edge = randomBytes(3000).toString("base64");
  const forged = (middle: string) => {
    const text = `${edge}${middle}${edge}`;
    return text + "A".repeat((4 - (text.length % 4)) % 4);
  };
  const otherSender = `","sender_node_id":"someone-else","sender_kv_public_key":"a2V5","signature":"","x":"`;

  it.each([
    ["another sender, direct", direct, otherSender],
    ["another sender, in a group", group, otherSender],
    ["a stray quote, direct", direct, '"'],
    ["a stray quote, in a group", group, '"'],
    ["a backslash, direct", direct, "\\"],
  ])("are refused where they enter (%s), and nothing is stored", async (_case, kind, middle) => {
    const o = await owner();
    const refused = await kind.send(o, { ciphertext: forged(middle) });
    expect(refused.status).toBe(400);
    expect(refused.body.detail).toBe("Campo obbligatorio mancante o non valido: ciphertext.");
    expect((await kind.page(o)).body.messages).toEqual([]);
  });

  it("are refused in an edit, and the message keeps its text", async () => {
    const o = await owner();
    const sent = await direct.send(o);
    const id = sent.body.message.id as string;
    const edit = { ...messageBody(o.one, o.two, { ciphertext: forged(otherSender) }), node_id: o.one };
    expect((await api.call("PUT", `/api/mesh/messages/${id}`, edit, o)).status).toBe(400);
    expect((await direct.one(o, id)).body.message.ciphertext).toBe(sent.body.message.ciphertext);
  });

  it.each([
    ["base64", "QUJD+/0=", true],
    ["printable ASCII but quote and backslash", " !#[]~{}:,", true],
    ["a quote", 'a"b', false],
    ["a backslash", "a\\b", false],
    ["a line break", "a\nb", false],
    ["DEL", "a\x7fb", false],
    ["a letter beyond ASCII", "aèb", false],
  ])("tell whether a text needs escaping: %s", (_case, text, asIs) => {
    expect(needsNoEscaping(text)).toBe(asIs);
    expect(needsNoEscaping(Buffer.from(text, "utf8"))).toBe(asIs);
  });

  it("stored by an earlier version, one is refused in its own answer and escaped in its page", async () => {
    const o = await owner();
    const id = (await direct.send(o)).body.message.id as string;
    const messages = recordsOf(service.state).messages;
    const stored = messages.get(id);
    if (!stored) throw new Error("not stored");
    const ciphertext = forged(otherSender);
    messages.set(id, { ...stored, payload: { ...stored.payload, ciphertext } });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const own = await direct.one(o, id);
    expect(own.status).toBe(500);
    expect(own.body.detail).toBe("Contenuto danneggiato nell'archivio del servizio.");
    expect(errors).toHaveBeenCalledWith(expect.stringMatching(`${id}: ciphertext holds characters`));
    const page = await direct.page(o);
    expect(page.body.messages.map((m: Record<string, unknown>) => [m.sender_node_id, m.ciphertext])).toEqual([
      [o.one, ciphertext],
    ]);
  });
});

describe("an answer that cannot be made", { timeout: 30_000 }, () => {
  it("leaves the page's messages unread, to be delivered by the next page", async () => {
    const o = await owner();
    await direct.send(o);
    await direct.send(o);
    const unread = async () =>
      (await api.call("GET", `/api/mesh/peers?my_node_id=${o.two}`, undefined, o)).body.peers[0].unread_count;
    const stringify = JSON.stringify;
    // As when the page is larger than the longest text the engine can make.
    vi.spyOn(JSON, "stringify").mockImplementation((value, ...rest) => {
      if (value && typeof value === "object" && "has_more" in value) throw new RangeError("Invalid string length");
      return stringify(value, ...rest);
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const failed = await direct.page(o);
    expect(failed.status).toBe(500);
    expect(failed.body.detail).toBe("Errore interno del servizio.");
    expect(errors).toHaveBeenCalled();
    vi.restoreAllMocks();
    expect(await unread()).toBe(2);
    expect((await direct.page(o)).body.messages).toHaveLength(2);
    expect(await unread()).toBe(0);
  });
});

describe("a damaged stored message", { timeout: 30_000 }, () => {
  const damages = [
    // the first byte becomes another: "x", or "y" where it was "x" already (one ciphertext in 64)
    [
      "one byte changed",
      "ciphertext = CAST(iif(CAST(substr(ciphertext, 1, 1) AS TEXT) = 'x', 'y', 'x') || substr(ciphertext, 2) AS BLOB)",
      "does not match its SHA-256",
    ],
    ["its digest missing", "ciphertext_sha256 = NULL", "its SHA-256 is missing"],
  ] as const;

  it.each([
    ...damages.map(([damage, change, line]) => [`${damage}, direct`, direct, change, line] as const),
    ...damages.map(([damage, change, line]) => [`${damage}, in a group`, group, change, line] as const),
  ])("(%s) is left out of its page alone, and older pages are still reached", async (_case, kind, change, line) => {
    const o = await owner();
    const ids: string[] = [];
    for (let i = 0; i < 3; i += 1) ids.push((await kind.send(o)).body.message.id);
    service.state.db.prepare(`UPDATE ${kind.table} SET ${change} WHERE key = ?`).run(ids[1]);
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});

    const newest = await kind.page(o, "&limit=2");
    expect(newest.status).toBe(200);
    const shown = newest.body.messages as Record<string, unknown>[];
    expect(shown.map((m) => [m.id, typeof m.ciphertext])).toEqual([
      [ids[1], "undefined"],
      [ids[2], "string"],
    ]);
    expect(errors).toHaveBeenCalledWith(expect.stringMatching(`${ids[1]}: ciphertext.*${line}`));
    const older = await kind.page(o, `&limit=2&before=${encodeURIComponent(String(shown[0].created_at))}`);
    expect(older.body.messages.map((m: Record<string, unknown>) => m.id)).toEqual([ids[0]]);
    expect(older.body.messages[0].ciphertext).toEqual(expect.any(String));
    const own = await kind.one(o, ids[1]);
    expect(own.status).toBe(500);
    expect(own.body.detail).toBe("Contenuto danneggiato nell'archivio del servizio.");
  });
});
