import { describe, expect, it } from "vitest";
import { fromBase64, toBase64 } from "../foundation/codecs";
import { decodeBase64, encodeBase64, forEachUtf8Slice, utf8Decode, utf8Encode } from "./bulkText";

// element-wise equality of megabytes is slow in the matcher; compare as buffers
const same = (a: Uint8Array, b: Uint8Array) => expect(Buffer.from(a).equals(Buffer.from(b))).toBe(true);

describe("decodeBase64 slices with the rules of fromBase64", () => {
  it.each([
    "",
    "YWJj",
    "YWI",
    "YW",
    "YWJjZ",
    "YWJj====",
    "YW=Jj",
    "YWJj\nZGVm\r\nZ2g=",
    " Y W J j ",
    "data:text/plain;base64,YWJjZGVm",
    "data:YWJj",
    "ab-_cd",
    "YWJj\u0100ZGVm",
    "YWJj\u00e9",
    "=",
    "==",
    "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=",
    "YWJjZGVmZ2g",
    "YWJjZGVmZw==",
    "YWJj=",
    "YWJjZGVm=Z2g",
    "YWJjZGVmZ2g===",
  ])("%j", async (text) => {
    const expected = fromBase64(text);
    // slices of four characters put a slice boundary between every two groups
    expect(await decodeBase64(text, 4)).toEqual(expected);
    expect(await decodeBase64(new TextEncoder().encode(text), 4)).toEqual(
      fromBase64(new TextDecoder().decode(new TextEncoder().encode(text))),
    );
  });

  it("decodes the ASCII bytes of a decrypted text like the text itself, a byte-order mark included", async () => {
    const withMark = Uint8Array.from([0xef, 0xbb, 0xbf, ...new TextEncoder().encode("data:x;base64,YWJj")]);
    expect(await decodeBase64(withMark, 4)).toEqual(fromBase64(new TextDecoder().decode(withMark)));
  });

  it("decodes a large text in slices to the same bytes", async () => {
    const bytes = crypto.getRandomValues(new Uint8Array(3 << 20).subarray(0, 65536));
    const large = new Uint8Array(3 << 20);
    for (let at = 0; at < large.length; at += bytes.length) large.set(bytes, at);
    const text = toBase64(large);
    same(await decodeBase64(text), large);
    same(await decodeBase64(new TextEncoder().encode(text.replace(/(.{76})/g, "$1\n"))), large);
  });
});

describe("large texts and byte arrays", () => {
  // one character short of a slice boundary, so that a surrogate pair straddles it
  const text = "x".repeat((1 << 20) - 1) + "\u{1F510} è ok " + "y".repeat(1 << 19);

  it("UTF-8 encodes in slices without splitting a surrogate pair", async () => {
    const expected = new TextEncoder().encode(text);
    same(await utf8Encode(text), expected);
    const pieces: Uint8Array[] = [];
    await forEachUtf8Slice(text, (bytes) => pieces.push(bytes.slice()));
    expect(pieces.length).toBeGreaterThan(1);
    same(Buffer.concat(pieces), expected);
  });

  it("UTF-8 decodes in slices, replacing invalid sequences", async () => {
    const bytes = new TextEncoder().encode(text);
    expect(await utf8Decode(bytes)).toBe(text);
    const broken = Uint8Array.from([...bytes.subarray(0, 2 << 20), 0xff, 0xc3]);
    expect(await utf8Decode(broken)).toBe(new TextDecoder().decode(broken));
  });

  it("decodes any bytes in slices as one piece would, byte-order marks and broken sequences included", async () => {
    const noise = crypto.getRandomValues(new Uint8Array(65536));
    const bytes = new Uint8Array(5 << 19);
    for (let at = 0; at < bytes.length; at += noise.length) bytes.set(noise, at);
    bytes.set([0xef, 0xbb, 0xbf], 0);
    bytes.set([0xef, 0xbb, 0xbf], 3 << 18); // where the second slice would begin
    bytes.set([0xf0, 0x9f, 0x94, 0x90], (6 << 18) - 2); // a four-byte sequence across a slice end
    expect(await utf8Decode(bytes)).toBe(new TextDecoder().decode(bytes));
  });

  it("base64 encodes in slices to the one-piece text", async () => {
    const bytes = crypto.getRandomValues(new Uint8Array(65536));
    const large = new Uint8Array((3 << 20) + 2);
    for (let at = 0; at < large.length; at += bytes.length) large.set(bytes.subarray(0, large.length - at), at);
    expect(await encodeBase64(large)).toBe(toBase64(large));
  });
});
