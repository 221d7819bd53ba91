import { describe, expect, it } from "vitest";
import type { GroupMember, MeshGroup } from "../requests/groups";
import { refreshedGroup } from "./groupRefresh";

const member = (node_id: string, kem_public_key = `k-${node_id}`): GroupMember => ({ node_id, kem_public_key });
const held: MeshGroup = { id: "g", name: "Team", creator_node_id: "a", members: [member("a"), member("b")] };
const listed = (fields: Partial<MeshGroup>) => [{ ...held, ...fields }];

describe("the open group against the polled list", () => {
  it.each([
    ["a member added", listed({ members: [member("a"), member("b"), member("c")] }), "listed"],
    ["a member exchanged for another, same count", listed({ members: [member("a"), member("c")] }), "listed"],
    ["a member's key replaced", listed({ members: [member("a"), member("b", "new")] }), "listed"],
    ["the same members in another order", listed({ members: [member("b"), member("a")] }), "held"],
    ["only the name changed", listed({ name: "Renamed" }), "held"],
    ["no list yet", undefined, "held"],
    ["members missing from the answer", listed({ members: undefined as never }), "listed"],
  ])("%s", (_name, list, expected) => {
    const next = refreshedGroup(held, list);
    expect(next).toBe(expected === "held" ? held : list?.[0]);
  });

  it("closes a group that is no longer listed", () => {
    expect(refreshedGroup(held, [{ ...held, id: "other" }])).toBeNull();
  });
});
