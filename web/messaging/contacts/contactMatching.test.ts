import { describe, expect, it } from "vitest";
import type { Friend, FriendRequest } from "../../requests/contacts";
import type { MeshPeer } from "../../requests/mesh";
import {
  bestNodeForContact,
  contactNodeCounts,
  directorySearchText,
  filterContacts,
  friendshipIdFor,
  nodesOfContact,
} from "./contactMatching";

const peer = (node_id: string, fields: Partial<MeshPeer> = {}): MeshPeer => ({
  node_id,
  kem_public_key: "k",
  owner_email: "bo@example.org",
  owner_nickname: "bo",
  ...fields,
});

describe("bestNodeForContact", () => {
  const offlineVerified = peer("a", { runtime_status: "offline", trust_status: "verified" });
  const onlinePending = peer("b", { runtime_status: "online", trust_status: "pending" });
  const onlineVerified = peer("c", { runtime_status: "online", trust_status: "verified" });
  const onlineVerified2 = peer("d", { runtime_status: "online", trust_status: "verified" });
  const stranger = peer("x", { owner_email: "cy@example.org", owner_nickname: "cy", runtime_status: "online" });

  it.each([
    ["online beats verified", [offlineVerified, onlinePending], "bo@example.org", "bo", "b"],
    ["among online nodes the verified one", [onlinePending, onlineVerified], "bo@example.org", "bo", "c"],
    ["equal nodes keep the peer list's order", [onlineVerified2, onlineVerified], "bo@example.org", "bo", "d"],
    ["the e-mail is trimmed and lower-cased", [stranger, onlinePending], "  BO@Example.ORG ", undefined, "b"],
    ["a nickname with '@' matches without it", [stranger, offlineVerified], undefined, " @BO", "a"],
    [
      "an owner nickname written with '@' matches",
      [peer("n", { owner_nickname: "@Bo", owner_email: "" })],
      "",
      "bo",
      "n",
    ],
    ["another user's node is never picked", [stranger], "bo@example.org", "bo", null],
    [
      "empty wanted values match no node with empty owner fields",
      [peer("e", { owner_email: "", owner_nickname: "" })],
      "",
      "",
      null,
    ],
    ["no peers, no node", [], "bo@example.org", "bo", null],
  ])("%s", (_name, peers, email, nickname, expected) => {
    expect(bestNodeForContact(peers, email, nickname)?.node_id ?? null).toBe(expected);
  });
});

describe("the contact rows", () => {
  const bo: Friend = { friendship_id: "f1", peer_name: "Bo Lind", peer_nickname: "Bo", peer_email: "BO@example.org" };
  const cy: Friend = { friendship_id: "f2", peer_name: "Cy", peer_nickname: "cy" };
  const broken = { friendship_id: "f3" } as Friend;

  it("lists a contact's nodes by e-mail or nickname, lower-cased but neither trimmed nor stripped of '@'", () => {
    const peers = [
      peer("by-email", { owner_email: "bo@EXAMPLE.org", owner_nickname: "other" }),
      peer("by-nick", { owner_email: "x@example.org", owner_nickname: "BO" }),
      peer("blank", { owner_email: " bo@example.org", owner_nickname: "@bo" }),
    ];
    expect(nodesOfContact(peers, bo).map((p) => p.node_id)).toEqual(["by-email", "by-nick"]);
  });

  it("counts from the service when it reports, else from the listed nodes", () => {
    const nodes = [peer("a", { runtime_status: "online" }), peer("b", { runtime_status: "offline" })];
    expect(contactNodeCounts(bo, nodes)).toEqual({ online: 1, verified: 2 });
    expect(contactNodeCounts({ ...bo, online_nodes_count: 0, verified_nodes_count: 5 }, nodes)).toEqual({
      online: 0,
      verified: 5,
    });
  });

  it.each([
    ["", ["f1", "f2", "f3"]],
    ["  ", ["f1", "f2", "f3"]],
    [" LIND ", ["f1"]],
    ["example", ["f1"]],
    ["cy", ["f2"]],
    ["nobody", []],
  ])("the filter %j keeps %j; a contact with missing fields neither matches nor throws", (filter, ids) => {
    expect(filterContacts([bo, cy, broken], filter).map((f) => f.friendship_id)).toEqual(ids);
  });
});

describe("the directory", () => {
  it.each([
    ["@", ""],
    ["  @bo ", "bo"],
    ["@@bo", "@bo"],
    ["b", "b"],
  ])("searches %j as %j", (query, text) => {
    expect(directorySearchText(query)).toBe(text);
  });

  const requests: FriendRequest[] = [
    { friendship_id: "r1", peer_nickname: "Bo", peer_email: "bo@example.org" },
    { friendship_id: "r2", peer_nickname: "cy", peer_email: "CY@example.org" },
  ];
  it.each([
    ["the result's own id", { friendship_id: "own", nickname: "bo" }, "own"],
    ["a request with the same nickname", { nickname: "BO" }, "r1"],
    ["a request with the same e-mail", { nickname: "zed", email: "cy@EXAMPLE.org" }, "r2"],
    ["no match", { nickname: "zed", email: "zed@example.org" }, null],
    ["a result without fields", {}, null],
  ])("finds the friendship through %s", (_name, result, id) => {
    expect(friendshipIdFor(result, requests)).toBe(id);
  });
});
