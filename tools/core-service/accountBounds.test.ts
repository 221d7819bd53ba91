// What one account can make the service keep, and answer, is bounded: nodes,
// groups created and joined, members of a group, answered calls; lists past
// the client's cap for an ordinary answer go out in pages, and a page of
// messages stops before the client's cap for a page. Each bound is taken at
// the bound and refused one past it, with a detail; nothing else is failed.
// (Time-outs leave room for scrypt and ML-KEM on a machine busy with other suites.)
import { randomBytes } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ordinaryAnswerBytes as clientOrdinaryAnswerBytes } from "../../web/foundation/http/bodyReader";
import { maxGroupMembers, maxGroupsPerAccount, maxGroupsPerNode } from "./families/groups";
import { maxNodesPerAccount } from "./families/nodes";
import { messagePageBytes, ordinaryAnswerBytes } from "./listAnswers";
import { type NodeEntry, recordsOf } from "./records";
import type { RunningCoreService } from "./server";
import { account, enrolledNode, messageBody } from "./testing/fixtures";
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

const base64 = (bytes: number) => randomBytes(bytes).toString("base64");

async function person(prefix: string) {
  count += 1;
  const nickname = `${prefix}${count}`;
  const token = await account(api, nickname);
  return { nickname, token, one: await enrolledNode(api, nickname, token) };
}

type Person = Awaited<ReturnType<typeof person>>;

/** Enrols one more node with a fresh enrolment token; answers the whole answer. */
async function enrol(p: Person) {
  await api.call("POST", "/api/auth/request-enroll-token", undefined, p);
  const token = (await api.call("GET", `/__test/enroll-token?email=${p.nickname}@example.org`)).body.token;
  const node = recordsOf(service.state).nodes.get(p.one);
  return api.call(
    "POST",
    "/api/node-enrollment/enroll",
    {
      token,
      hostname: "pc",
      kv_algorithm: "ML-DSA-65",
      kv_public_key: node?.kvPublicKey,
      kem_algorithm: "ML-KEM-768",
      kem_public_key: node?.kemPublicKey,
    },
    p,
  );
}

async function befriend(a: Person, b: Person) {
  const asked = await api.call("POST", "/api/friends/request", { nickname: b.nickname }, a);
  await api.call("POST", `/api/friends/${asked.body.friendship_id}/accept`, undefined, b);
}

/** Nodes of the person's account written straight into the records (the enrolment bound is not under test). */
function nodesOf(p: Person, how: number): string[] {
  const records = recordsOf(service.state);
  const template = records.nodes.get(p.one) as NodeEntry;
  return Array.from({ length: how }, () => {
    const node = { ...template, id: records.newId() };
    records.nodes.set(node.id, node);
    return node.id;
  });
}

const createGroup = (p: Person, members: string[], name = "G") =>
  api.call("POST", "/api/mesh/groups", { name, creator_node_id: p.one, member_node_ids: members }, p);

describe("bounds of one account", { timeout: 120_000 }, () => {
  it("sizes lists by the client's own cap for an ordinary answer", () => {
    expect(ordinaryAnswerBytes).toBe(clientOrdinaryAnswerBytes);
    expect(messagePageBytes).toBe(32 * 1024 * 1024);
  });

  it(`enrols ${maxNodesPerAccount} nodes for an account and refuses one more`, async () => {
    const ana = await person("ana");
    for (let n = 1; n < maxNodesPerAccount; n += 1) expect((await enrol(ana)).status).toBe(201);
    const refused = await enrol(ana);
    expect(refused.status).toBe(409);
    expect(refused.body.detail).toBe("Limite raggiunto: un account ha al massimo 20 nodi.");
    const records = recordsOf(service.state);
    expect(records.nodes.count("owner_id = ?", records.nodes.get(ana.one)?.ownerId)).toBe(maxNodesPerAccount);
  });

  it(`creates ${maxGroupsPerAccount} groups for one account through the API, and refuses one more`, async () => {
    const ana = await person("ana");
    const [two] = nodesOf(ana, 1);
    for (let made = 0; made < maxGroupsPerAccount; made += 100) {
      const answers = await Promise.all(Array.from({ length: 100 }, () => createGroup(ana, [two])));
      expect(answers.map((answer) => answer.status)).toEqual(Array(100).fill(201));
    }
    const refused = await createGroup(ana, [two]);
    expect(refused.status).toBe(409);
    expect(refused.body.detail).toBe("Limite raggiunto: un account crea al massimo 5000 gruppi.");
    // Every group is still listed, in pages under the cap.
    const ids = new Set<string>();
    for (let offset: number | undefined = 0; offset !== undefined;) {
      const page = await api.call("GET", `/api/mesh/groups?node_id=${two}&offset=${offset}`, undefined, ana);
      expect(page.status).toBe(200);
      for (const group of page.body.groups) ids.add(group.id);
      offset = page.body.next_offset;
    }
    expect(ids.size).toBe(maxGroupsPerAccount);
  });

  it(`puts a node in ${maxGroupsPerNode} groups of others, and refuses one more`, async () => {
    const ana = await person("ana");
    const bea = await person("bea");
    const carl = await person("carl");
    await befriend(ana, bea);
    const records = recordsOf(service.state);
    // Groups of another account, written straight into the records, up to one short of the bound.
    const creators = nodesOf(carl, 19);
    for (let made = 0; made < maxGroupsPerNode - 1; made += 1) {
      const creator = creators[made % creators.length];
      const id = records.newId();
      const group = { id, name: "G", creatorNodeId: creator, memberNodeIds: [creator, ana.one], createdAt: "" };
      records.saveGroup({ ...group, createdAt: records.nextTime() });
    }
    expect((await createGroup(bea, [ana.one])).status).toBe(201);
    const refused = await createGroup(bea, [ana.one]);
    expect(refused.status).toBe(409);
    expect(refused.body.detail).toBe(`Limite raggiunto: il nodo ${ana.one} fa già parte di 5000 gruppi, il massimo.`);
    // Leaving one makes room again.
    const some = records.groupsOf(ana.one)[0];
    expect((await api.call("DELETE", `/api/mesh/groups/${some.id}?node_id=${ana.one}`, undefined, ana)).status).toBe(
      200,
    );
    expect((await createGroup(bea, [ana.one])).status).toBe(201);
  });

  it(`takes a group of ${maxGroupMembers} members and refuses one more, however the list is written`, async () => {
    const ana = await person("ana");
    const bea = await person("bea");
    await befriend(ana, bea);
    const others = nodesOf(bea, maxGroupMembers);
    const atBound = await createGroup(ana, others.slice(0, maxGroupMembers - 1));
    expect(atBound.status).toBe(201);
    expect(atBound.body.group.members).toHaveLength(maxGroupMembers);
    for (const members of [others, [ana.one, ...others.slice(0, maxGroupMembers)]]) {
      const refused = await createGroup(ana, members);
      expect(refused.status).toBe(400);
      expect(refused.body.detail).toBe("Troppi membri: un gruppo ha al massimo 256 nodi.");
    }
    // The creator named again among the members is the same member.
    expect((await createGroup(ana, [ana.one, ...others.slice(0, maxGroupMembers - 1)])).status).toBe(201);
  });

  it("answers a node's groups in pages under the cap when others fill them with large groups", async () => {
    const victim = await person("vic");
    const other = await person("eve");
    const bystander = await person("bob");
    await befriend(other, victim);
    const crowd = nodesOf(other, maxGroupMembers - 2);
    const own = await createGroup(victim, [nodesOf(victim, 1)[0]], "Mine");
    for (let made = 0; made < 6; made += 1) expect((await createGroup(other, [victim.one, ...crowd])).status).toBe(201);
    const seen: string[] = [];
    const pages: number[] = [];
    for (let offset: number | undefined = 0; offset !== undefined;) {
      const response = await fetch(`${service.url}/api/mesh/groups?node_id=${victim.one}&offset=${offset}`, {
        headers: { Authorization: `Bearer ${victim.token}` },
      });
      const text = await response.text();
      expect(response.status).toBe(200);
      expect(Buffer.byteLength(text)).toBeLessThanOrEqual(ordinaryAnswerBytes);
      const body = JSON.parse(text);
      seen.push(...body.groups.map((group: { id: string }) => group.id));
      pages.push(body.groups.length);
      expect(body.has_more === true).toBe(body.next_offset !== undefined);
      offset = body.next_offset;
    }
    expect(pages.length).toBeGreaterThan(1);
    expect(seen).toHaveLength(7);
    // The victim's own group, the oldest, is on the first page.
    expect(seen[0]).toBe(own.body.group.id);
    expect((await api.call("GET", "/api/auth/me", undefined, bystander)).status).toBe(200);
  });

  it("refuses with a detail an answer no bound keeps under the client's cap, and fails nothing else", async () => {
    const ana = await person("ana");
    const bob = await person("bob");
    const records = recordsOf(service.state);
    const anaId = records.nodes.get(ana.one)?.ownerId as string;
    const template = service.state.users.get(anaId);
    // Strangers' contact requests, written straight into the records: far more than fit in 4 MiB.
    service.state.db.transaction(() => {
      for (let n = 0; n < 20_000; n += 1) {
        const id = records.newId();
        const nickname = `stranger${n}_${count}`;
        service.state.users.set(id, { ...template!, id, nickname, email: `${nickname}@example.org` });
        const request = { id: records.newId(), requesterId: id, addresseeId: anaId, status: "pending" as const };
        records.friendships.set(request.id, { ...request, createdAt: records.nextTime() });
      }
    })();
    const refused = await api.call("GET", "/api/friends/list", undefined, ana);
    expect(refused.status).toBe(422);
    expect(refused.body.detail).toBe("Risposta troppo grande: supererebbe il limite di 4 MiB del client.");
    expect((await api.call("GET", "/api/friends/list", undefined, bob)).status).toBe(200);
    expect((await api.call("GET", "/api/mesh/peers", undefined, ana)).status).toBe(200);
  });

  it("stops a page of messages before the client's cap, and the next page goes on from there", async () => {
    const ana = await person("ana");
    const [two] = nodesOf(ana, 1);
    // Texts of 12 MiB of base64 each: two fit in a page, a third does not.
    const sent: string[] = [];
    for (let n = 0; n < 3; n += 1) {
      const answer = await api.call(
        "POST",
        "/api/mesh/send",
        messageBody(ana.one, two, { ciphertext: base64(9 << 20) }),
        ana,
      );
      sent.push(answer.body.message.id);
    }
    const first = await fetch(`${service.url}/api/mesh/messages?node_id=${two}&peer_node_id=${ana.one}&limit=10`, {
      headers: { Authorization: `Bearer ${ana.token}` },
    });
    const text = await first.text();
    expect(Buffer.byteLength(text)).toBeLessThanOrEqual(messagePageBytes);
    const page = JSON.parse(text);
    expect(page.messages.map((message: { id: string }) => message.id)).toEqual(sent.slice(1));
    expect(page.has_more).toBe(true);
    const before = encodeURIComponent(page.messages[0].created_at);
    const next = await api.call(
      "GET",
      `/api/mesh/messages?node_id=${two}&peer_node_id=${ana.one}&limit=10&before=${before}`,
      undefined,
      ana,
    );
    expect(next.body.messages.map((message: { id: string }) => message.id)).toEqual(sent.slice(0, 1));
    expect(next.body.has_more).toBe(false);
  });

  it("takes an edit as large as the text it replaces", async () => {
    const ana = await person("ana");
    const [two] = nodesOf(ana, 1);
    const large = base64(2 << 20);
    const sent = await api.call("POST", "/api/mesh/send", messageBody(ana.one, two, { ciphertext: large }), ana);
    expect(sent.status).toBe(201);
    const edit = { ...messageBody(ana.one, two, { ciphertext: base64(2 << 20) }), node_id: ana.one };
    const edited = await api.call("PUT", `/api/mesh/messages/${sent.body.message.id}`, edit, ana);
    expect(edited.status).toBe(200);
    expect(edited.body.message.ciphertext).toBe(edit.ciphertext);
  });
});

describe("answered calls", { timeout: 60_000 }, () => {
  const offer = (p: Person, caller: string, callee: string) =>
    api.call(
      "POST",
      "/api/mesh/calls/offer",
      {
        caller_node_id: caller,
        callee_node_id: callee,
        kem_algorithm: "ML-KEM-768",
        kem_ciphertext: base64(1088),
        wrap_nonce: base64(12),
        wrapped_key: base64(48),
        caller_kem_ciphertext: base64(1088),
        caller_wrap_nonce: base64(12),
        caller_wrapped_key: base64(48),
        offer_signature: base64(3309),
      },
      p,
    );
  const call = async (p: Person, caller: string, callee: string) => {
    const id = (await offer(p, caller, callee)).body.call.id as string;
    const answer = await api.call(
      "POST",
      `/api/mesh/calls/${id}/answer`,
      { node_id: callee, answer_signature: base64(3309) },
      p,
    );
    return { id, answer };
  };

  it("lets a node take part in two answered calls and an account in four; an ended call frees its place", async () => {
    const ana = await person("ana");
    const nodes: string[] = [];
    for (let n = 0; n < 5; n += 1) nodes.push((await enrol(ana)).body.node_id as string);
    const [a2, a3, a4, a5, a6] = nodes;
    const a1 = ana.one;
    const first = await call(ana, a1, a2);
    expect((await call(ana, a1, a3)).answer.status).toBe(200);
    const node = await call(ana, a1, a4);
    expect(node.answer.status).toBe(429);
    expect(node.answer.body.detail).toBe("Troppe chiamate in corso per questo nodo (al massimo 2).");
    // The refused call still rings; the callee may answer once a place is free.
    expect((await call(ana, a2, a4)).answer.status).toBe(200);
    expect((await call(ana, a3, a5)).answer.status).toBe(200);
    const account = await call(ana, a5, a6);
    expect(account.answer.status).toBe(429);
    expect(account.answer.body.detail).toBe("Troppe chiamate in corso per questo account (al massimo 4).");
    await api.call("POST", `/api/mesh/calls/${first.id}/hangup`, { node_id: a1 }, ana);
    expect((await call(ana, a5, a6)).answer.status).toBe(200);
  });
});
