import { describe, expect, it } from "vitest";
import type { Friend } from "../requests/contacts";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import { friendByEmailOf, type ListControls, unreadSum, visibleGroupsOf, visiblePeersOf } from "./chatListValues";

const peer = (node_id: string, fields: Partial<MeshPeer> = {}): MeshPeer => ({
  node_id,
  name: node_id,
  kem_public_key: "k",
  ...fields,
});
const group = (id: string, fields: Partial<MeshGroup> = {}): MeshGroup => ({
  id,
  name: id,
  creator_node_id: "me",
  members: [],
  ...fields,
});
const controls = (fields: Partial<ListControls> = {}): ListControls => ({
  search: "",
  filter: "all",
  pinned: [],
  ...fields,
});
const ids = (items: readonly (MeshPeer | MeshGroup)[]) =>
  items.map((item) => ("node_id" in item ? item.node_id : item.id));

const peers = [
  peer("a", { os_name: "Ubuntu 24.04", owner_email: "ana@x.org", runtime_status: "online" }),
  peer("b", { os_name: "iPhone", node_type: "mobile", owner_nickname: "bea", unread_count: 2 }),
  peer("c", { owner_email: "Carla@X.org", last_message_at: "2026-01-02T00:00:00Z" }),
  peer("d", { last_message_at: "2026-01-03T00:00:00Z", runtime_status: "online" }),
];
const friends = friendByEmailOf([
  { friendship_id: "1", peer_email: "carla@x.org", peer_nickname: "old" },
  { friendship_id: "2", peer_email: "CARLA@x.org", peer_nickname: "carlita", peer_name: "Carla Neri" },
  { friendship_id: "3", peer_nickname: "no-mail" },
] as Friend[]);

describe("the direct section", () => {
  it.each([
    ["all, sorted by unread, then online, then latest message", controls(), ["b", "d", "a", "c"]],
    ["a pin outranks more unread messages", controls({ pinned: ["peer:c"] }), ["c", "b", "d", "a"]],
    ["unread keeps only unread", controls({ filter: "unread" }), ["b"]],
    ["online keeps only online", controls({ filter: "online" }), ["d", "a"]],
    ["groups hides every peer", controls({ filter: "groups" }), []],
    ["found by OS name", controls({ search: " ubuntu " }), ["a"]],
    ["found by the OS label only", controls({ search: "linux" }), ["a"]],
    ["found by the mobile label", controls({ search: "ios" }), ["b"]],
    ["found by @nickname", controls({ search: "@BEA" }), ["b"]],
    ["found by the contact's nickname, the later contact winning", controls({ search: "carlita" }), ["c"]],
    ["found by the contact's name", controls({ search: "carla neri" }), ["c"]],
    ["the earlier contact with that e-mail lost", controls({ search: "old" }), []],
  ])("%s", (_name, listControls, expected) => {
    expect(ids(visiblePeersOf(peers, listControls, friends))).toEqual(expected);
  });
});

describe("the groups section", () => {
  const groups = [
    group("g1", { members: [{ node_id: "me", kem_public_key: "k", runtime_status: "online" }] }),
    group("g2", {
      unread_count: 1,
      members: [{ node_id: "x", kem_public_key: "k", runtime_status: "online", owner_email: "zed@corp.org" }],
    }),
    group("g3", { last_message_at: "2026-01-05T00:00:00Z" }),
  ];
  it.each([
    ["sorted by unread, then latest message", controls(), ["g2", "g3", "g1"]],
    ["pinned first", controls({ pinned: ["group:g1"] }), ["g1", "g2", "g3"]],
    ["online ignores this node's own membership", controls({ filter: "online" }), ["g2"]],
    ["unread", controls({ filter: "unread" }), ["g2"]],
    ["found by a member's e-mail", controls({ search: "ZED@" }), ["g2"]],
    ["found by name", controls({ search: "g3" }), ["g3"]],
  ])("%s", (_name, listControls, expected) => {
    expect(ids(visibleGroupsOf(groups, listControls, "me"))).toEqual(expected);
  });

  it("takes answers with missing members and counts without throwing", () => {
    const partial = [{ id: "g", name: "G", creator_node_id: "x" } as MeshGroup];
    expect(ids(visibleGroupsOf(partial, controls({ filter: "online", search: "q" }), "me"))).toEqual([]);
    expect(ids(visibleGroupsOf(partial, controls({ search: "g" }), "me"))).toEqual(["g"]);
    expect(unreadSum([{}, { unread_count: 3 }, { unread_count: "2" }])).toBe(3);
  });
});
