import { describe, expect, it } from "vitest";
import { fromBase64, randomBytes, toBase64 } from "../foundation/codecs";
import { callLabel, envelopeLabel, kemUnwrap, kemWrap, meshLabel, type WrapLabel } from "./kemWrap";
import { kemKeyPairFromSeed } from "./mlKem";

const alice = kemKeyPairFromSeed(randomBytes(64));
const bob = kemKeyPairFromSeed(randomBytes(64));
const labels: WrapLabel[] = [envelopeLabel, meshLabel, callLabel];

describe("kemWrap and kemUnwrap", () => {
  it.each(labels)("a key wrapped under %s unwraps only with the same label and the right key", (label) => {
    const key = randomBytes(32);
    const block = kemWrap(key, toBase64(alice.publicKey), label);
    expect(fromBase64(block.kemCiphertext)).toHaveLength(1088);
    expect(fromBase64(block.wrapNonce)).toHaveLength(12);
    expect(fromBase64(block.wrappedKey)).toHaveLength(48);
    expect(kemUnwrap(block, alice.secretKey, label)).toEqual(key);
    for (const other of labels.filter((candidate) => candidate !== label)) {
      expect(() => kemUnwrap(block, alice.secretKey, other)).toThrow();
    }
    expect(() => kemUnwrap(block, bob.secretKey, label)).toThrow();
  });

  it("makes a new encapsulation and nonce for every wrap of the same key", () => {
    const key = randomBytes(32);
    const first = kemWrap(key, toBase64(alice.publicKey), meshLabel);
    const second = kemWrap(key, toBase64(alice.publicKey), meshLabel);
    expect(first.kemCiphertext).not.toBe(second.kemCiphertext);
    expect(first.wrapNonce).not.toBe(second.wrapNonce);
    expect(first.wrappedKey).not.toBe(second.wrappedKey);
  });

  const overflowing = alice.publicKey.slice();
  overflowing.set([0xff, 0xff, 0xff]); // the first coefficient becomes 4095, above the modulus

  it.each([
    ["an empty key", ""],
    ["a truncated key", toBase64(alice.publicKey.subarray(0, 1183))],
    ["a key with a coefficient above the modulus", toBase64(overflowing)],
    ["a decapsulation key in place of an encapsulation key", toBase64(alice.secretKey)],
  ])("refuses to wrap for %s", (_, recipientKey) => {
    expect(() => kemWrap(randomBytes(32), recipientKey, meshLabel)).toThrow();
  });

  it.each([
    ["a truncated ciphertext", { kemCiphertext: (block: string) => block.slice(0, -8) }],
    ["an altered ciphertext", { kemCiphertext: (block: string) => flipFirst(block) }],
    ["an altered nonce", { wrapNonce: (block: string) => flipFirst(block) }],
    ["an altered wrapped key", { wrappedKey: (block: string) => flipFirst(block) }],
    ["a missing wrapped key", { wrappedKey: () => "" }],
  ])("fails to unwrap %s", (_, change: Record<string, (value: string) => string>) => {
    const block = kemWrap(randomBytes(32), toBase64(alice.publicKey), callLabel);
    const changed = { ...block };
    for (const [name, alter] of Object.entries(change)) {
      changed[name as keyof typeof block] = alter(block[name as keyof typeof block]);
    }
    expect(() => kemUnwrap(changed, alice.secretKey, callLabel)).toThrow();
  });
});

function flipFirst(base64: string): string {
  const bytes = fromBase64(base64);
  bytes[0] ^= 1;
  return toBase64(bytes);
}
