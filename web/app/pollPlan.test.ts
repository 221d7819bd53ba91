import { describe, expect, it } from "vitest";
import { heartbeatIntervalMs } from "./heartbeat";
import { type PollContext } from "./pollPlan";
import { scheduleAllows, simulatePolling } from "./testing/pollSimulation";

const minute = 60_000;
const allow = (interval: number) => scheduleAllows(interval, minute);
const signedIn: PollContext = {
  signedIn: true,
  nodeId: "node-1",
  locked: false,
  needsPinSetup: false,
  selectedPeerNodeId: null,
  selectedGroupId: null,
  chatShown: true,
  lookedAt: true,
};
const lockedSet = {
  listMeshPeers: allow(4_000),
  fetchFriends: allow(8_000),
  listGroups: allow(5_000),
  fetchActiveCall: allow(2_500),
  sendHeartbeat: allow(heartbeatIntervalMs),
};
const unlockedSet = {
  ...lockedSet,
  listDocuments: allow(6_000),
  fetchDocspaceTree: allow(10_000),
  fetchPendingQuorum: allow(3_500),
};

describe("requests over a simulated minute", () => {
  it.each([
    ["signed out", { ...signedIn, signedIn: false, nodeId: null }, false, {}],
    ["signed in without node", { ...signedIn, nodeId: null }, false, { fetchFriends: allow(8_000) }],
    [
      "PIN setup",
      { ...signedIn, needsPinSetup: true },
      false,
      { fetchFriends: allow(8_000), sendHeartbeat: allow(heartbeatIntervalMs) },
    ],
    ["locked", { ...signedIn, locked: true }, false, lockedSet],
    ["locked with a chat still selected", { ...signedIn, locked: true, selectedPeerNodeId: "p" }, false, lockedSet],
    ["unlocked", signedIn, false, unlockedSet],
    [
      "unlocked with a direct and a group chat open",
      { ...signedIn, selectedPeerNodeId: "p", selectedGroupId: "g" },
      false,
      { ...unlockedSet, listMeshMessages: allow(3_500), listGroupMessages: allow(3_500) },
    ],
    [
      "chats open while another tab is shown: the conversations wait, so nothing is marked read unseen",
      { ...signedIn, selectedPeerNodeId: "p", selectedGroupId: "g", chatShown: false },
      false,
      unlockedSet,
    ],
    [
      "chats shown in a window that is not focused: the conversations wait until it is looked at again",
      { ...signedIn, selectedPeerNodeId: "p", selectedGroupId: "g", lookedAt: false },
      false,
      unlockedSet,
    ],
    [
      "hidden during a call with chats open: the conversations stop",
      { ...signedIn, selectedPeerNodeId: "p", selectedGroupId: "g", lookedAt: false },
      true,
      unlockedSet,
    ],
    ["hidden and locked", { ...signedIn, locked: true }, true, lockedSet],
  ] as const)("%s", async (_name, ctx, hidden, expected) => {
    const counts = await simulatePolling(ctx, { hidden, heartbeat: true, durationMs: minute });
    // Each message page also invalidates its list, which then refetches at once: those extra list reads are counted
    // separately below, so only the conversation polls are compared here when a chat is open.
    const { listMeshPeers, listGroups, ...rest } = counts;
    const {
      listMeshPeers: peersAllowed,
      listGroups: groupsAllowed,
      ...restExpected
    } = expected as Record<string, number>;
    expect(rest).toEqual(restExpected);
    expect(listMeshPeers ?? 0).toBeGreaterThanOrEqual(peersAllowed ?? 0);
    expect(listGroups ?? 0).toBeGreaterThanOrEqual(groupsAllowed ?? 0);
    if (!("listMeshMessages" in expected)) {
      expect(listMeshPeers).toBe(peersAllowed);
      expect(listGroups).toBe(groupsAllowed);
    }
  });
});
