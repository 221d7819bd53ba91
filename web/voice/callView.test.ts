import { describe, expect, it } from "vitest";
import { textsFor } from "../shell/texts";
import { callHoldsLocks, callSubtitle, callTitle, durationBase, durationText, statusLine } from "./callView";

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
    expect(statusLine({ ...direct, status: "ringing" }, "bea", 0, texts)).toBe(texts.incomingCallStatus);
    expect(statusLine({ ...direct, status: "ringing" }, "ana", 0, texts)).toBe(texts.ringingCallStatus);
    expect(statusLine({ ...direct, status: "active" }, "ana", 42, texts)).toBe("In call · 00:42");
  });

  it.each([
    ["a parsable answer time", "2026-01-01T10:00:00Z", Date.parse("2026-01-01T10:00:00Z")],
    ["an unparsable one", "yesterday-ish", 5000],
    ["none", undefined, 5000],
  ])("counts the duration from %s", (_case, answeredAt, base) => {
    expect(durationBase(answeredAt, 5000)).toBe(base);
  });
});

describe("which calls hold off the automatic locks", () => {
  it.each([
    ["no call", null, false],
    ["an incoming call still ringing", { ...direct, status: "ringing" }, false],
    ["a call this node placed, ringing", { ...direct, caller_node_id: "bea", status: "ringing" }, true],
    ["an answered call", { ...direct, status: "active" }, true],
    ["an ended call", { ...direct, caller_node_id: "bea", status: "ended" }, false],
  ])("%s: %s", (_case, call, holds) => {
    expect(callHoldsLocks(call, "bea")).toBe(holds);
  });
});
