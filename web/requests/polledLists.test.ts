import { describe, expect, it } from "vitest";
import { generations } from "../foundation/generations";
import { isRefusedAnswer } from "../foundation/http/bodyReader";
import { fetchFriends } from "./contacts";
import { listDocuments } from "./documents";
import { fetchDocspaceTree } from "./folders";
import { listGroups } from "./groups";
import { listMeshPeers } from "./mesh";
import { listPageTexts, nextPageOffset } from "./polledLists";
import { type StandIn, type TestNode, withStandIn } from "./testing/standIn";

let standIn: StandIn;
let ana: TestNode;

withStandIn(async (started) => {
  standIn = started;
  const bea = await standIn.newNode("bea");
  ana = await standIn.newNode("ana");
  await standIn.befriend(ana, bea);
});

type Poll = (previous: never) => Promise<object>;

describe("polled lists", () => {
  it.each<[string, string, Poll, Record<string, unknown>, (list: never) => unknown]>([
    [
      "contacts",
      "/api/friends/list",
      (previous) => fetchFriends(generations.ticket(), previous),
      { friends: [{ friendship_id: "f1", peer_name: "Cleo" }] },
      (list: { friends: unknown[] }) => list.friends.length,
    ],
    [
      "nodes",
      "/api/mesh/peers",
      (previous) => listMeshPeers(generations.ticket(), ana.node.id, previous),
      { peers: [{ node_id: "n1", kem_public_key: "k" }] },
      (list: unknown[]) => list.length,
    ],
    [
      "groups",
      "/api/mesh/groups",
      (previous) => listGroups(generations.ticket(), ana.node.id, previous),
      { groups: [{ id: "g1", creator_node_id: "n1", members: [] }] },
      (list: unknown[]) => list.length,
    ],
    [
      "documents",
      "/api/documents/list",
      (previous) => listDocuments(generations.ticket(), previous),
      { documents: [{ id: "d1", original_filename: "a.pdf" }] },
      (list: unknown[]) => list.length,
    ],
    [
      "folders",
      "/api/docspace/tree",
      (previous) => fetchDocspaceTree(generations.ticket(), previous),
      { folders: [{ id: "f1", name: "Taxes" }] },
      (tree: { folders: unknown[] }) => tree.folders.length,
    ],
  ])(
    "hands back the %s it gave when the answer did not change, and new ones when it did",
    async (_, path, poll, changed, size) => {
      const first = await poll(undefined as never);
      expect(await poll(first as never)).toBe(first);
      await standIn.inject({ path, status: 200, body: changed, times: 2 });
      const next = await poll(first as never);
      expect(next).not.toBe(first);
      expect(size(next as never)).toBe(1);
      expect(await poll(next as never)).toBe(next);
    },
  );
});

describe("lists in pages", () => {
  it.each<[string, unknown, number | null]>([
    ["a page that says more follow", '{"groups":[{"ids":[1,2]}],"has_more":true,"next_offset":40}', 40],
    ["the two members in the other order", '{"groups":[],"next_offset":7, "has_more" : true}', 7],
    ["a last page", '{"groups":[{"id":"g"}],"has_more":false,"next_offset":40}', null],
    ["more said, no offset", '{"groups":[],"has_more":true}', null],
    ["the words only inside an entry", '{"groups":[{"name":"\\"has_more\\":true,\\"next_offset\\":3"}]}', null],
    ["an answer that is no text", { groups: [], has_more: true, next_offset: 3 }, null],
  ])("reads where the next page begins from %s", (_, text, offset) => {
    expect(nextPageOffset(text)).toBe(offset);
  });

  it("follows a list the service cut into pages and shows the entries of every page, once each", async () => {
    const group = (id: string) => ({ id, creator_node_id: "n1", members: [] });
    const path = "/api/mesh/groups";
    await standIn.inject({
      path,
      status: 200,
      body: { groups: [group("g1"), group("g2")], has_more: true, next_offset: 2 },
      times: 1,
    });
    await standIn.inject({
      path,
      status: 200,
      body: { groups: [group("g3")], has_more: true, next_offset: 1 },
      times: 1,
    });
    const before = (await standIn.log()).length;
    const groups = await listGroups(generations.ticket(), ana.node.id);
    expect(groups.map((entry) => entry.id)).toEqual(["g1", "g2", "g3"]);
    // an offset that goes back is not followed
    const asked = (await standIn.log()).slice(before).filter((request) => request.path === path);
    expect(asked.map((request) => request.query.offset)).toEqual([undefined, "2"]);
  });

  it("refuses a list whose pages spend its cap with more still to come, as one answer past the cap", async () => {
    const path = "/api/mesh/groups";
    const first = JSON.stringify({ groups: [], has_more: true, next_offset: 1 });
    await standIn.inject({ path, status: 200, body: JSON.parse(first), times: 1 });
    const refusal = await listPageTexts(generations.ticket(), path, first.length, { node_id: ana.node.id }).catch(
      (error: unknown) => error,
    );
    expect(isRefusedAnswer(refusal)).toBe(true);
  });
});
