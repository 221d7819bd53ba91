import { describe, expect, it, vi } from "vitest";
import { Generations, Superseded } from "./generations";
import { MemoryRegistry } from "./memoryRegistry";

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

describe("the memory registry and generations", () => {
  it("refuses and wipes what work of an ended generation registers", () => {
    const generations = new Generations();
    const registry = new MemoryRegistry(generations);
    const scope = registry.scope();
    generations.advance();
    const late = Uint8Array.of(9, 9);
    expect(() => scope.registerBuffer(late)).toThrow(Superseded);
    expect(late).toEqual(Uint8Array.of(0, 0));
    expect(() => scope.registerBlobUrl("blob:late")).toThrow(Superseded);
    expect([registry.activeBuffers.length, registry.activeBlobUrls.length]).toEqual([0, 0]);
    registry.scope().registerBuffer(Uint8Array.of(1));
    expect(registry.activeBuffers).toHaveLength(1);
  });
});
