import { describe, expect, it } from "vitest";
import { deriveShellState, parseIdleMinutes, pinStatusFlags, type ShellFlags } from "./shellState";

const base: ShellFlags = {
  booting: false,
  hasSession: true,
  hasNode: true,
  pinStatusPending: false,
  needsPinSetup: false,
  locked: false,
};

describe("deriveShellState", () => {
  it.each([
    [{ booting: true, hasSession: false }, "BOOTING"],
    [{ hasSession: false, hasNode: false, locked: true }, "SIGNED_OUT"],
    [{ hasNode: false, pinStatusPending: true, locked: true }, "NO_NODE"],
    [{ pinStatusPending: true, needsPinSetup: true, locked: true }, "PIN_CHECK"],
    [{ needsPinSetup: true, locked: true }, "PIN_SETUP"],
    [{ locked: true }, "LOCKED"],
    [{}, "UNLOCKED"],
  ] as const)("%o gives %s", (flags, expected) => {
    expect(deriveShellState({ ...base, ...flags })).toBe(expected);
  });
});

describe("parseIdleMinutes", () => {
  it.each([
    ["1", 1],
    ["3", 3],
    ["5", 5],
    ["10", 10],
    ["7", 3],
    ["", 3],
    ["abc", 3],
    [" 5", 3],
    ["5.0", 3],
    [null, 3],
  ] as const)("%j gives %d", (stored, minutes) => {
    expect(parseIdleMinutes(stored)).toBe(minutes);
  });
});

describe("pinStatusFlags", () => {
  it("locks when a PIN exists or the status cannot be read, asks for setup otherwise", () => {
    expect(pinStatusFlags({ has_pin: true })).toEqual({ locked: true, needsPinSetup: false });
    expect(pinStatusFlags("failed")).toEqual({ locked: true, needsPinSetup: false });
    expect(pinStatusFlags({ has_pin: false })).toEqual({ locked: false, needsPinSetup: true });
  });
});
