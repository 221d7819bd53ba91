import { describe, expect, it } from "vitest";
import { randomBytes } from "../foundation/codecs";
import { open, seal, sealSync } from "./aesGcm";
import { openInSlices, openPieces, sealInSlices, sealPieces } from "./slicedGcm";

const same = (a: Uint8Array, b: Uint8Array) => expect(Buffer.from(a).equals(Buffer.from(b))).toBe(true);

describe("AES-256-GCM in slices", () => {
  it.each([
    [0, 16],
    [1, 16],
    [31, 16],
    [32, 16],
    [1000, 48],
    [5000, 1024],
  ])("gives the one-shot output for %i bytes in slices of %i", async (length, slice) => {
    const key = randomBytes(32);
    const nonce = randomBytes(12);
    const plaintext = randomBytes(length);
    const sealed = await sealInSlices(key, nonce, plaintext, slice);
    same(sealed, sealSync(key, nonce, plaintext));
    same(await openInSlices(key, nonce, sealed, slice), plaintext);
  });

  it("encrypts over the plaintext and decrypts over the ciphertext when asked to", async () => {
    const key = randomBytes(32);
    const nonce = randomBytes(12);
    const buffer = new Uint8Array(1000 + 16);
    const plaintext = buffer.subarray(0, 1000).fill(7);
    const expected = sealSync(key, nonce, plaintext);
    const sealed = await sealInSlices(key, nonce, plaintext, 64, true);
    expect(sealed.buffer).toBe(buffer.buffer);
    same(sealed, expected);
    const opened = await openInSlices(key, nonce, sealed, 64, true);
    expect(opened.buffer).toBe(buffer.buffer);
    same(opened, new Uint8Array(1000).fill(7));
  });

  it("serves content above one mebibyte through seal and open", async () => {
    const key = randomBytes(32);
    const nonce = randomBytes(12);
    const plaintext = new Uint8Array((3 << 20) + 7).fill(0x5a);
    const sealed = await seal(key, nonce, plaintext);
    same(sealed, sealSync(key, nonce, plaintext));
    same(await open(key, nonce, sealed), plaintext);
  });

  it.each([
    ["a changed ciphertext byte", (sealed: Uint8Array) => (sealed[100] ^= 1)],
    ["a changed tag byte", (sealed: Uint8Array) => (sealed[sealed.length - 1] ^= 1)],
  ])("refuses %s", async (_, alter) => {
    const key = randomBytes(32);
    const nonce = randomBytes(12);
    const sealed = await sealInSlices(key, nonce, randomBytes(500), 64);
    alter(sealed);
    await expect(openInSlices(key, nonce, sealed, 64)).rejects.toThrow("AES-GCM authentication failed");
    await expect(openInSlices(randomBytes(32), nonce, sealed.subarray(0, 10), 64)).rejects.toThrow();
  });

  async function* piecesOf(bytes: Uint8Array, lengths: number[]) {
    let at = 0;
    for (const length of lengths) {
      yield bytes.slice(at, at + length);
      at += length;
    }
  }

  it.each([
    [1000, [512, 480, 24]],
    [1000, [1008, 8]],
    [100, [116]],
  ])("opens %i bytes arriving as pieces of %j, the tag split or whole", async (length, lengths) => {
    const key = randomBytes(32);
    const nonce = randomBytes(12);
    const plaintext = randomBytes(length);
    const sealed = sealSync(key, nonce, plaintext);
    const opened: Uint8Array[] = [];
    await openPieces(key, nonce, sealed.length, piecesOf(sealed, lengths), (piece) => opened.push(piece.slice()));
    same(Buffer.concat(opened), plaintext);

    sealed[sealed.length - 3] ^= 1;
    await expect(openPieces(key, nonce, sealed.length, piecesOf(sealed, lengths), () => {})).rejects.toThrow(
      "AES-GCM authentication failed",
    );
    await expect(openPieces(key, nonce, sealed.length + 16, piecesOf(sealed, lengths), () => {})).rejects.toThrow();
  });

  it.each([8, 11, 13, 16])("refuses a nonce of %i bytes in every sliced form, before any output", async (length) => {
    const key = randomBytes(32);
    const nonce = randomBytes(length);
    const sealed = sealSync(key, randomBytes(12), randomBytes(100));
    const refusal = `AES-GCM nonce must be 12 bytes, got ${length}`;
    const out: Uint8Array[] = [];
    await expect(openInSlices(key, nonce, sealed, 64)).rejects.toThrow(refusal);
    await expect(sealInSlices(key, nonce, randomBytes(100), 64)).rejects.toThrow(refusal);
    await expect(
      openPieces(key, nonce, sealed.length, piecesOf(sealed, [sealed.length]), (p) => void out.push(p)),
    ).rejects.toThrow(refusal);
    await expect(
      sealPieces(key, nonce, 100, piecesOf(randomBytes(100), [100]), (p) => void out.push(p)),
    ).rejects.toThrow(refusal);
    expect(out).toEqual([]);
  });
});
