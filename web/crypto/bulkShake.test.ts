import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { shake256 } from "@noble/hashes/sha3.js";
import { describe, expect, it } from "vitest";
import { BulkShake256 } from "./bulkShake";

const capacity = 1 << 20;
const bytes = (length: number) => Uint8Array.from({ length }, (_, i) => (i * 31 + 7) & 0xff);

describe("BulkShake256", () => {
  // lengths around the 136-byte block and the module's 1 MiB input window, fed whole and in odd cuts
  it.each([
    [0, []],
    [1, []],
    [135, []],
    [136, []],
    [137, []],
    [272, [1, 135]],
    [1000, [3, 136, 500]],
    [capacity - 1, []],
    [capacity + 1, [capacity]],
    [3 * capacity + 17, [5, capacity + 3, 2 * capacity]],
  ])("matches SHAKE256 for %i bytes cut at %j", (length, cuts) => {
    const text = bytes(length);
    const hash = new BulkShake256();
    let from = 0;
    for (const cut of [...cuts, length]) {
      hash.update(text.subarray(from, cut));
      from = cut;
    }
    expect(hash.digest()).toEqual(shake256(text, { dkLen: 64 }));
  });

  it("keeps the states of two hashes apart", () => {
    const first = new BulkShake256().update(bytes(200));
    const second = new BulkShake256().update(bytes(50));
    first.update(bytes(10));
    expect(second.digest()).toEqual(shake256(bytes(50), { dkLen: 64 }));
    expect(first.digest()).toEqual(shake256(new Uint8Array([...bytes(200), ...bytes(10)]), { dkLen: 64 }));
  });

  it("carries the module its C source compiles to", () => {
    const folder = mkdtempSync(join(tmpdir(), "kv-keccak-"));
    try {
      const fresh = join(folder, "shake256Wasm.ts");
      execFileSync("bash", ["scripts/build-keccak-wasm.sh", fresh]);
      expect(readFileSync(fresh, "utf8")).toBe(readFileSync("web/crypto/keccak/shake256Wasm.ts", "utf8"));
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
