// A JSON column that cannot be read is damage of its record alone: lists
// leave that record out, a console line names its table and key, and nothing
// of another record or another account depends on it.
// (Time-outs leave room for scrypt and ML-KEM on a machine busy with other suites.)
import { randomBytes } from "node:crypto";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { RunningCoreService } from "./server";
import { account, enrolledNode, groupMessageBody, messageBody, upload } from "./testing/fixtures";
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

/** Ana with two nodes, Bob with one, contacts of each other, and a group of all three nodes. */
async function people() {
  count += 1;
  const [anaName, bobName] = [`ana${count}`, `bob${count}`];
  const ana = { token: await account(api, anaName), nickname: anaName };
  const anaOne = await enrolledNode(api, anaName, ana.token);
  const anaTwo = await enrolledNode(api, anaName, ana.token);
  const bob = { token: await account(api, bobName), nickname: bobName };
  const bobOne = await enrolledNode(api, bobName, bob.token);
  const asked = await api.call("POST", "/api/friends/request", { nickname: bobName }, ana);
  await api.call("POST", `/api/friends/${asked.body.friendship_id}/accept`, undefined, bob);
  const group = await api.call(
    "POST",
    "/api/mesh/groups",
    { name: "G", creator_node_id: anaOne, member_node_ids: [anaTwo, bobOne] },
    ana,
  );
  return { ana: { ...ana, one: anaOne, two: anaTwo }, bob: { ...bob, one: bobOne }, group: group.body.group.id };
}

type People = Awaited<ReturnType<typeof people>>;
// A list's status and the ids it shows; `kept` when the record that stays belongs in it.
type Listed = { status: number; ids: string[]; kept: boolean };

const damage = (table: string, column: string, key: string, value: string) =>
  service.state.db.prepare(`UPDATE ${table} SET ${column} = ? WHERE key = ?`).run(value, key);

const ids = (items: { id?: string; request_id?: string }[] | undefined) =>
  (items ?? []).map((item) => item.id ?? item.request_id ?? "");

const file = { message_type: "kestrasend", metadata: { filename: "a.bin", mime_type: "x/y", size: 1 } };

async function keyCopyFor(node: string) {
  return {
    recipient_node_id: node,
    kem_algorithm: "ML-KEM-768",
    kem_ciphertext: randomBytes(1088).toString("base64"),
    wrap_nonce: randomBytes(12).toString("base64"),
    wrapped_data_key: randomBytes(48).toString("base64"),
  };
}

interface Case {
  table: string;
  column: string;
  value: string;
  // Makes two records of the kind, answers the key of the one to damage and of the one that stays.
  make(p: People): Promise<{ damaged: string; kept: string }>;
  // Every list the records appear in, for every account that sees them.
  lists(p: People): Promise<Listed>[];
}

async function list(path: string, who: { token: string }, kept = true): Promise<Listed> {
  const answer = await api.call("GET", path, undefined, who);
  const body = answer.body ?? {};
  const items = body.messages ?? body.groups ?? body.documents ?? body.pending_requests ?? body.companies;
  return { status: answer.status, ids: ids(items), kept };
}

const cases: [string, Case][] = [
  [
    "a direct message's metadata cut short",
    {
      table: "messages",
      column: "metadata",
      value: '{"filename":"a.b',
      make: async ({ ana }) => {
        const send = () => api.call("POST", "/api/mesh/send", messageBody(ana.one, ana.two, file), ana);
        return { damaged: (await send()).body.message.id, kept: (await send()).body.message.id };
      },
      lists: ({ ana }) => [list(`/api/mesh/messages?node_id=${ana.two}&peer_node_id=${ana.one}`, ana)],
    },
  ],
  [
    "a direct message's payload that is not an object",
    {
      table: "messages",
      column: "payload",
      value: '"x"',
      make: async ({ ana }) => {
        const send = () => api.call("POST", "/api/mesh/send", messageBody(ana.one, ana.two), ana);
        return { damaged: (await send()).body.message.id, kept: (await send()).body.message.id };
      },
      lists: ({ ana }) => [list(`/api/mesh/messages?node_id=${ana.one}&peer_node_id=${ana.two}`, ana)],
    },
  ],
  [
    "a group message's read marks cut short",
    {
      table: "group_messages",
      column: "read_by",
      value: '["',
      make: async ({ ana, bob, group }) => {
        const send = () =>
          api.call(
            "POST",
            `/api/mesh/groups/${group}/send`,
            groupMessageBody(ana.one, [ana.one, ana.two, bob.one]),
            ana,
          );
        return { damaged: (await send()).body.message.id, kept: (await send()).body.message.id };
      },
      lists: (p) => [
        list(`/api/mesh/groups/${p.group}/messages?node_id=${p.bob.one}`, p.bob),
        // The group list counts unread messages over the read marks.
        list(`/api/mesh/groups?node_id=${p.bob.one}`, p.bob, false),
      ],
    },
  ],
  [
    "a group's members cut short",
    {
      table: "groups",
      column: "member_node_ids",
      value: '["',
      make: async ({ ana, bob, group }) => {
        const other = await api.call(
          "POST",
          "/api/mesh/groups",
          { name: "H", creator_node_id: ana.one, member_node_ids: [bob.one] },
          ana,
        );
        return { damaged: group, kept: other.body.group.id };
      },
      lists: (p) => [
        list(`/api/mesh/groups?node_id=${p.ana.one}`, p.ana),
        list(`/api/mesh/groups?node_id=${p.bob.one}`, p.bob),
      ],
    },
  ],
  [
    "a document's shares cut short",
    {
      table: "documents",
      column: "shares",
      value: "[{",
      make: async ({ ana, bob }) => {
        const damaged = (await upload(api, ana.token, ana.one, randomBytes(100))).body.document.id;
        const kept = (await upload(api, bob.token, bob.one, randomBytes(100))).body.document.id;
        await api.call("POST", `/api/documents/${damaged}/share`, await keyCopyFor(bob.one), ana);
        return { damaged, kept };
      },
      lists: (p) => [list("/api/documents/list", p.bob), list("/api/documents/list", p.ana, false)],
    },
  ],
  [
    "a quorum request's votes that are not a list",
    {
      table: "quorum",
      column: "votes",
      value: "{}",
      make: async ({ ana }) => {
        const ask = () =>
          api.call("POST", "/__test/quorum", { node_id: ana.one, policy_name: "P", action_summary: "do" });
        return { damaged: (await ask()).body.request_id, kept: (await ask()).body.request_id };
      },
      lists: ({ ana }) => [list(`/api/quorum/my-pending?node_id=${ana.one}`, ana)],
    },
  ],
  [
    "an organisation's members cut short",
    {
      table: "companies",
      column: "member_ids",
      value: "[",
      make: async ({ ana, bob }) => {
        const make = (name: string) =>
          api.call("POST", "/__test/company", {
            name,
            emails: [`${ana.nickname}@example.org`, `${bob.nickname}@example.org`],
          });
        return { damaged: (await make("A")).body.id, kept: (await make("B")).body.id };
      },
      lists: (p) => [list("/api/org/tree", p.ana), list("/api/org/tree", p.bob)],
    },
  ],
];

describe("a damaged JSON column", { timeout: 60_000 }, () => {
  it.each(cases)("(%s) leaves its record out of every list, names it, and fails nothing else", async (_name, c) => {
    const p = await people();
    const { damaged, kept } = await c.make(p);
    damage(c.table, c.column, damaged, c.value);
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    for (const listed of await Promise.all(c.lists(p))) {
      expect(listed.status).toBe(200);
      expect(listed.ids).not.toContain(damaged);
      if (listed.kept) expect(listed.ids).toContain(kept);
    }
    const lines = errors.mock.calls.map((call) => String(call[0]));
    expect(lines.some((line) => line.includes(`${c.table} ${damaged}: ${c.column}`))).toBe(true);
    // Another account's requests and its deletion do not depend on it.
    expect((await api.call("GET", "/api/mesh/peers", undefined, p.bob)).status).toBe(200);
    expect((await api.call("DELETE", "/api/auth/account", undefined, p.bob)).status).toBe(200);
  });
});
