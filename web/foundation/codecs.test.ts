import { describe, expect, it } from "vitest";
import { fromBase64, normalizeBase64, randomBytes, sanitizeFileName, sniffContentType, toBase64 } from "./codecs";

const text = (value: string) => new TextEncoder().encode(value);
const bytes = (...values: number[]) => Uint8Array.from(values);

describe("normalizeBase64", () => {
  it.each([
    [undefined, ""],
    ["", ""],
    ["YWJj", "YWJj"],
    ["YWI", "YWI="],
    ["YW", "YW=="],
    ["YWJjZ", "YWJjZ"],
    ["YW\nJj", "YWJj"],
    [" Y W J j ", "YWJj"],
    ["data:text/plain;base64,YWJj", "YWJj"],
    ["data:YWJj", "dataYWJj"],
    ["ab-_cd", "abcd"],
    ["YW=Jj", "YW=Jj"],
    ["YWJj\u0100", "YWJj"],
    ["YWJj\u00e9", "YWJj"],
  ])("%j gives %j", (input, expected) => {
    expect(normalizeBase64(input)).toBe(expected);
  });
});

describe("toBase64 and fromBase64", () => {
  it.each([
    [text("abc"), "YWJj"],
    [bytes(0xff, 0xfe), "//4="],
    [bytes(0), "AA=="],
    [new Uint8Array(0), ""],
    [text("hello world"), "aGVsbG8gd29ybGQ="],
  ])("encodes %j as %j", (input, expected) => {
    expect(toBase64(input)).toBe(expected);
    expect(fromBase64(expected)).toEqual(input);
  });

  it.each([
    ["YWJj", text("abc")],
    ["YW\nJj", text("abc")],
    ["data:text/plain;base64,YWJj", text("abc")],
    ["YWJj====", bytes(97, 98, 99, 0)],
    ["YWI", text("ab")],
    ["YWJjZ", text("abc")],
    ["YWJj=", text("ab")],
    ["", new Uint8Array(0)],
    [undefined, new Uint8Array(0)],
    ["=", new Uint8Array(0)],
    ["==", bytes(0)],
    ["data:a,data:b,YWJj", fromBase64("databYWJj")],
  ])("decodes %j", (input, expected) => {
    expect(fromBase64(input)).toEqual(expected);
  });

  it("drops URL-safe characters instead of translating them", () => {
    const standard = toBase64(bytes(0xfb, 0xff, 0xbf));
    expect(standard).toBe("+/+/");
    expect(fromBase64("-_-_")).toEqual(new Uint8Array(0));
    expect(fromBase64("ab-_cd")).toEqual(fromBase64("abcd"));
  });

  it("agrees with the platform codec on every length around the block edges", () => {
    const data = randomBytes(3 * 1024 * 1024 * 2 + 7);
    for (const length of [1, 2, 3, 4, 5, 100_000, 24_576 * 128 - 1, 24_576 * 128, 24_576 * 128 + 1, data.length]) {
      const slice = data.subarray(0, length);
      const encoded = toBase64(slice);
      expect(encoded).toBe(Buffer.from(slice).toString("base64"));
      expect(Buffer.from(fromBase64(encoded)).equals(slice)).toBe(true);
    }
  });

  it("decodes text longer than one decoding block", () => {
    const data = randomBytes(4 * 1024 * 1024);
    const wrapped = Buffer.from(data)
      .toString("base64")
      .replace(/(.{76})/g, "$1\r\n");
    expect(Buffer.from(fromBase64(wrapped)).equals(data)).toBe(true);
  });
});

describe("sniffContentType", () => {
  const padded = (head: string, length = 16) => {
    const out = new Uint8Array(length);
    out.set(text(head));
    return out;
  };
  const wav = padded("RIFF\0\0\0\0WAVE");
  const mp4 = padded("\0\0\0\x18ftypM4A ");

  it.each([
    ["WAV whatever is declared", wav, "video/mp4", "x.bin", "audio/wav"],
    ["ftyp with a declared audio type", mp4, "audio/x-m4a", "x.mp4", "audio/x-m4a"],
    ["ftyp named .M4A, declared video", mp4, "video/mp4", "VOICE.M4A", "audio/mp4"],
    ["ftyp named .aac", mp4, undefined, "a.aac", "audio/mp4"],
    ["ftyp otherwise falls through", mp4, "video/mp4", "clip.mp4", "video/mp4"],
    ["PNG", bytes(0x89, 0x50, 0x4e, 0x47), undefined, undefined, "image/png"],
    ["JPEG", bytes(0xff, 0xd8, 0xff, 0xe0), undefined, undefined, "image/jpeg"],
    ["GIF", text("GIF89a"), undefined, undefined, "image/gif"],
    ["PDF", text("%PDF-1.7"), "text/plain", "a.txt", "application/pdf"],
    ["Ogg", text("OggS"), undefined, undefined, "audio/ogg"],
    ["WebM", bytes(0x1a, 0x45, 0xdf, 0xa3), undefined, undefined, "audio/webm"],
    ["WebM declared audio", bytes(0x1a, 0x45, 0xdf, 0xa3), "audio/opus", undefined, "audio/opus"],
    ["ID3", text("ID3\x04"), undefined, undefined, "audio/mpeg"],
    ["3 bytes named .TXT", text("abc"), undefined, "NOTE.TXT", "text/plain"],
    ["3 bytes with a PNG lead need 4", bytes(0x89, 0x50, 0x4e), undefined, undefined, "application/octet-stream"],
    ["name .jpeg", text("abc"), undefined, "p.jpeg", "image/jpeg"],
    ["name .opus", text("abc"), undefined, "v.opus", "audio/ogg"],
    ["name .csv", text("abc"), "text/csv", "t.csv", "text/plain"],
    ["declared type", text("abcd"), "application/zip", "a.zip", "application/zip"],
    ["empty declared type", text("abcd"), "", undefined, "application/octet-stream"],
    ["nothing", text("abcd"), undefined, undefined, "application/octet-stream"],
  ])("%s", (_, data, declared, name, expected) => {
    expect(sniffContentType(data, declared, name)).toBe(expected);
  });
});

describe("randomBytes", () => {
  it("fills the requested count, also beyond one platform call", () => {
    expect(randomBytes(12)).toHaveLength(12);
    const big = randomBytes(200_000);
    expect(big).toHaveLength(200_000);
    expect(big.subarray(150_000).some((b) => b !== 0)).toBe(true);
    expect(toBase64(randomBytes(32))).not.toBe(toBase64(randomBytes(32)));
  });
});

describe("sanitizeFileName", () => {
  it.each([
    [undefined, "document"],
    [null, "document"],
    [42, "document"],
    ["", "document"],
    ["   ", "document"],
    ["report.pdf", "report.pdf"],
    ["  report.pdf  ", "report.pdf"],
    ["/", "/"],
    ["//\\", "//\\"],
    ["%252F", "/"],
    ["file:///home/ana/My%20File.pdf", "My File.pdf"],
    ["FILE://host/share/a.txt", "a.txt"],
    ["file:/a.txt", "a.txt"],
    ["C:\\Users\\ana\\Desktop\\notes.txt", "notes.txt"],
    ["100%", "100%"],
    ["100% sure%20now.txt", "100% sure now.txt"],
    ["bad%E0%A4%A and%20good%C3%A9.txt", "bad%E0%A4%A and goodé.txt"],
    ["bad%FF%20x%2Fy.txt", "y.txt"],
    ["a%25252F", "a%2F"],
    ["with\ttab.txt", "withtab.txt"],
    ["del\u007f\u0000.txt", "del.txt"],
    ["caf%C3%A9.txt", "café.txt"],
    [".", "document"],
    ["dir/..", "document"],
  ])("%j gives %j", (input, expected) => {
    expect(sanitizeFileName(input)).toBe(expected);
  });
});
