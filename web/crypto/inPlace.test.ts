import { afterEach, describe, expect, it, vi } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { seal } from "./aesGcm";
import { decodeBase64 } from "./bulkText";
import { decodeBase64InPlace, openContentInPlace } from "./inPlace";

const ascii = (text: string) => new TextEncoder().encode(text);
const bytes = (length: number) => Uint8Array.from({ length }, (_, i) => (i * 13 + 5) & 0xff);

describe("decodeBase64InPlace", () => {
  // slices past 1 MiB, a short text, and texts that only the cleaning decoder reads
  it.each([
    ["clean, in slices", toBase64(bytes((3 << 20) + 2))],
    ["short", toBase64(bytes(10))],
    ["with line breaks", toBase64(bytes(300)).replace(/(.{76})/g, "$1\r\n")],
    ["without its padding", toBase64(bytes(301)).replace(/=+$/, "")],
  ])("decodes base64 %s over its own start and zero-fills the rest", async (_case, text) => {
    const view = ascii(text);
    const decoded = await decodeBase64InPlace(view);
    expect(decoded.buffer).toBe(view.buffer);
    expect(Buffer.from(decoded).toString("base64")).toBe(Buffer.from(text, "base64").toString("base64"));
    expect(view.subarray(decoded.length).every((byte) => byte === 0)).toBe(true);
  });
});

describe("decodeBase64InPlace where the engine decodes into a buffer", () => {
  const prototype = Uint8Array.prototype as { setFromBase64?: (text: string) => { read: number; written: number } };
  afterEach(() => void delete prototype.setFromBase64);

  // the window's engine has the method, Node has not: a stand-in that decodes as strictly
  it.each([
    ["in several slices", toBase64(bytes((7 << 20) + 2)), true],
    ["short", toBase64(bytes(10)), true],
    ["with a foreign character", `${toBase64(bytes(300))}-`, false],
    ["with a lone last character", `${toBase64(bytes(300))}Q`, false],
  ])("decodes %s alike, by the engine only when clean", async (_case, text, byEngine) => {
    const calls = vi.fn();
    prototype.setFromBase64 = function (this: Uint8Array, piece: string) {
      calls();
      const decoded = Buffer.from(piece, "base64");
      this.set(decoded);
      return { read: piece.length, written: decoded.length };
    };
    vi.resetModules();
    const { decodeBase64InPlace: decode } = await import("./inPlace");
    const view = ascii(text);
    const decoded = await decode(view);
    // exactly what the cleaning decoder makes of the same text
    expect(Buffer.from(decoded).equals(Buffer.from(await decodeBase64(text)))).toBe(true);
    expect(view.subarray(decoded.length).every((byte) => byte === 0)).toBe(true);
    expect(calls.mock.calls.length > 0).toBe(byEngine);
  });
});

describe("openContentInPlace", () => {
  const key = () => new Uint8Array(32).fill(7);
  const nonce = new Uint8Array(12).fill(3);

  it("opens content held as bytes in its own buffer, and content held as text apart; the key is wiped", async () => {
    const plaintext = bytes((2 << 20) + 3);
    const sealed = toBase64(await seal(key(), nonce, plaintext));
    const used = key();
    const view = ascii(sealed);
    const opened = await openContentInPlace(used, toBase64(nonce), view);
    expect(opened.buffer).toBe(view.buffer);
    expect(Buffer.from(opened).equals(Buffer.from(plaintext))).toBe(true);
    expect(used.every((byte) => byte === 0)).toBe(true);
    const small = await openContentInPlace(key(), toBase64(nonce), toBase64(await seal(key(), nonce, bytes(5))));
    expect([...small]).toEqual([...bytes(5)]);
  });

  it("leaves nothing of the plaintext when the tag does not match", async () => {
    const sealed = await seal(key(), nonce, bytes((2 << 20) + 3));
    sealed[sealed.length - 1] ^= 1;
    const view = ascii(toBase64(sealed));
    await expect(openContentInPlace(key(), toBase64(nonce), view)).rejects.toThrow();
    expect(view.every((byte) => byte === 0)).toBe(true);
  });
});
