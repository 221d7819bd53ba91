import { describe, expect, it, vi } from "vitest";
import { Generations, Superseded } from "./generations";

describe("a ticket", () => {
  it("hands on what its work obtained while no new generation began", async () => {
    const ticket = new Generations().ticket();
    await expect(ticket.keep(Promise.resolve(7))).resolves.toBe(7);
    expect(ticket.current).toBe(true);
  });

  it.each([
    ["a result", () => Promise.resolve(Uint8Array.of(1, 2)), true],
    ["a failure", () => Promise.reject(new Error("offline")), false],
  ])("turns %s that comes after a new generation into Superseded, wiping what came", async (_case, work, wiped) => {
    const generations = new Generations();
    const ticket = generations.ticket();
    const discard = vi.fn((bytes: Uint8Array) => bytes.fill(0));
    generations.advance();
    await expect(ticket.keep(work(), discard)).rejects.toBeInstanceOf(Superseded);
    expect(discard).toHaveBeenCalledTimes(wiped ? 1 : 0);
    expect(ticket.signal.aborted).toBe(true);
    expect(generations.ticket().signal.aborted).toBe(false);
  });
});
