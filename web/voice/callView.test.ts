import { describe, expect, it } from "vitest";
import { textsFor } from "../shared/texts";
import { callHoldsLocks, callStage, callSubtitle, callTitle, durationBase, durationText, statusLine } from "./callView";

const texts = textsFor("en");
const direct = {
  id: "c1",
  caller_node_id: "ana",
  callee_node_id: "bea",
  caller_node_name: "Ana PC",
  callee_node_name: "Bea PC",
  caller_email: "ana@example.org",
  callee_email: "bea@example.org",
};
const group = { ...direct, callee_node_id: "group:g1", group_name: "Team" };

describe("call texts", () => {
  it.each([
    [7, "00:07"],
    [750, "12:30"],
    [7500, "125:00"],
    [-3, "00:00"],
  ])("shows %s seconds as %s", (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });

  it.each([
    ["caller of a direct call", direct, "ana", "Bea PC", "bea@example.org"],
    ["callee of a direct call", direct, "bea", "Ana PC", "ana@example.org"],
    ["caller of a group call named by callee id only", group, "ana", "Group · Team", "Quantum-Safe Group Call"],
    ["member called into a group", group, "bea", "Group · Team", "Started by Ana PC"],
    [
      "member of an unnamed group",
      { ...group, group_name: undefined, group_id: "g1" },
      "bea",
      "Bea PC",
      "Started by Ana PC",
    ],
  ])("titles the call for the %s", (_case, call, me, title, subtitle) => {
    expect(callTitle(call, me, texts)).toBe(title);
    expect(callSubtitle(call, me, texts)).toBe(subtitle);
  });

  it("shows ringing by direction, then the time in call", () => {
    expect(statusLine("incoming", 0, texts)).toBe(texts.incomingCallStatus);
    expect(statusLine("outgoing", 0, texts)).toBe(texts.ringingCallStatus);
    expect(statusLine("active", 42, texts)).toBe("In call · 00:42");
  });

  it.each([
    ["a parsable answer time", "2026-01-01T10:00:00Z", Date.parse("2026-01-01T10:00:00Z")],
    ["an unparsable one", "yesterday-ish", 5000],
    ["none", undefined, 5000],
  ])("counts the duration from %s", (_case, answeredAt, base) => {
    expect(durationBase(answeredAt, 5000)).toBe(base);
  });
});

// Three nodes: ana places a group call, bea answers it, cid never does.
const groupCall = { ...group, id: "g-call", group_id: "g1" };

describe("a node joins a call only by its own action", () => {
  it.each([
    ["the caller while it rings", { ...direct, status: "ringing" }, "ana", null, "outgoing"],
    ["the caller once answered", { ...direct, status: "active" }, "ana", null, "active"],
    ["the callee while it rings", { ...direct, status: "ringing" }, "bea", null, "incoming"],
    ["the callee after its answer", { ...direct, status: "active" }, "bea", "c1", "active"],
    ["a callee reported active that never answered", { ...direct, status: "active" }, "bea", null, "incoming"],
    ["a member that answered the group call", { ...groupCall, status: "active" }, "bea", "g-call", "active"],
    ["a member that never answered, the call active", { ...groupCall, status: "active" }, "cid", null, "incoming"],
    ["a member that answered another call", { ...groupCall, status: "active" }, "cid", "c1", "incoming"],
    ["a record without a status", { id: "x", caller_node_id: "ana" }, "cid", null, "incoming"],
  ])("%s: %s", (_case, call, me, joined, stage) => {
    expect(callStage(call, me, joined)).toBe(stage);
  });
});

describe("which calls hold off the automatic locks", () => {
  it.each([
    ["no call", null, null, false],
    ["an incoming call still ringing", { ...direct, status: "ringing" }, null, false],
    ["a call this node placed, ringing", { ...direct, caller_node_id: "bea", status: "ringing" }, null, true],
    ["a call this node answered", { ...direct, status: "active" }, "c1", true],
    ["a call reported active that this node never answered", { ...direct, status: "active" }, null, false],
    ["a group call others answered", { ...groupCall, status: "active" }, null, false],
    ["an ended call", { ...direct, caller_node_id: "bea", status: "ended" }, "c1", false],
  ])("%s: %s", (_case, call, joined, holds) => {
    expect(callHoldsLocks(call, "bea", joined)).toBe(holds);
  });
});
