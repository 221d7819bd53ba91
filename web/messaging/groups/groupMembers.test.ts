import { describe, expect, it } from "vitest";
import type { MeshPeer } from "../../requests/mesh";
import { allSelected, canCreateGroup, memberCandidates, toggleAllMembers, toggleMember } from "./groupMembers";

const peers = ["a", "b", "c"].map((node_id): MeshPeer => ({ node_id, kem_public_key: "k" }));

describe("the member list of a new group", () => {
  it("never offers the local node, even when the peer list carries it", () => {
    const listed = [...peers, { node_id: "me", kem_public_key: "k" }];
    expect(memberCandidates(listed, "me").map((peer) => peer.node_id)).toEqual(["a", "b", "c"]);
  });

  it.each([
    [[], "a", ["a"]],
    [["c"], "a", ["c", "a"]],
    [["c", "a"], "c", ["a"]],
  ])("ticking %j with %j gives %j", (selected, id, expected) => {
    expect(toggleMember(selected, id)).toEqual(expected);
  });

  it.each([
    ["all three ticked: deselect all empties", ["c", "a", "b"], true, []],
    ["two ticked: select all ticks all in list order", ["c", "a"], false, ["a", "b", "c"]],
    ["none ticked: select all", [], false, ["a", "b", "c"]],
  ])("%s", (_name, selected, full, after) => {
    expect(allSelected(selected, peers)).toBe(full);
    expect(toggleAllMembers(selected, peers)).toEqual(after);
  });

  it("with no peers the toggle never reads deselect all", () => {
    expect(allSelected([], [])).toBe(false);
  });

  it.each([
    ["Team", ["a"], false, true],
    ["   ", ["a"], false, false],
    ["Team", [], false, false],
    ["Team", ["a"], true, false],
  ])("name %j with %j ticked, creating %s: submit enabled %s", (name, members, creating, enabled) => {
    expect(canCreateGroup(name, members, creating)).toBe(enabled);
  });
});
