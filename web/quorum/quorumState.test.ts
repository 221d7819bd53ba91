import { describe, expect, it } from "vitest";
import { applyQuorumPoll, initialQuorumSlice, type QuorumSlice } from "./quorumState";

const pending = (...ids: string[]) => ids.map((request_id) => ({ request_id, node_id: "node-1" }));

/** Runs the polls in order over one slice, with the user closing the dialog where asked. */
function run(steps: { ids: string[]; locked?: boolean; close?: boolean }[]) {
  let slice: QuorumSlice = initialQuorumSlice;
  return steps.map(({ ids, locked = false, close = false }) => {
    slice = { ...slice, ...applyQuorumPoll(slice, pending(...ids), locked) };
    const shown = slice.quorumModalOpen;
    if (close) slice = { ...slice, quorumModalOpen: false };
    return shown;
  });
}

describe("the dialog across polls", () => {
  it.each([
    [
      "two new ids in one poll open it once; it stays open while they wait",
      [{ ids: ["a", "b"] }, { ids: ["a", "b"] }, { ids: ["b"] }],
      [true, true, true],
    ],
    [
      "closed, it stays closed while the same requests wait",
      [{ ids: ["a"], close: true }, { ids: ["a"] }, { ids: ["a"] }],
      [true, false, false],
    ],
    [
      "closed, a request with a new id opens it again",
      [{ ids: ["a"], close: true }, { ids: ["a", "b"] }],
      [true, true],
    ],
    ["an empty list closes it", [{ ids: ["a"] }, { ids: [] }], [true, false]],
    [
      "a request seen while locked does not open it later",
      [{ ids: ["a"], locked: true }, { ids: ["a"] }],
      [false, false],
    ],
    [
      "a request gone and back is not new",
      [{ ids: ["a"], close: true }, { ids: [] }, { ids: ["a"] }],
      [true, false, false],
    ],
  ])("%s", (_name, steps, shown) => {
    expect(run(steps)).toEqual(shown);
  });

  it("keeps every id it has seen", () => {
    const first = applyQuorumPoll(initialQuorumSlice, pending("a", "b"), false);
    const slice = { ...initialQuorumSlice, ...first };
    const second = applyQuorumPoll(slice, pending("c"), false);
    expect([...(second.seenQuorumIds ?? [])]).toEqual(["a", "b", "c"]);
    expect(second.pendingQuorumRequests).toEqual(pending("c"));
  });
});
