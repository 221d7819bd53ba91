import { describe, expect, it } from "vitest";
import { textPreviewChars, textPreviewOf } from "./textPreview";

const encode = (text: string) => new TextEncoder().encode(text);

describe("textPreviewOf", () => {
  it.each([
    ["a short text whole", "ciao\n", "ciao\n"],
    ["exactly the limit whole", "a".repeat(textPreviewChars), "a".repeat(textPreviewChars)],
    ["one character more cut", "a".repeat(textPreviewChars + 1), `${"a".repeat(textPreviewChars)}…`],
    // four-byte characters: the limit counts characters, and a pair is never split
    ["astral characters cut by count", "😀".repeat(textPreviewChars + 5), `${"😀".repeat(textPreviewChars)}…`],
  ])("shows %s", (_, text, shown) => {
    expect(textPreviewOf(encode(text))).toBe(shown);
  });

  it("shows replacement characters for bytes that are not UTF-8", () => {
    expect(textPreviewOf(new Uint8Array([0x61, 0xff, 0x62]))).toBe("a\ufffdb");
  });

  it("decodes only the start of a very large file", () => {
    const bytes = new Uint8Array(200 * 1024 * 1024).fill(0x41);
    const shown = textPreviewOf(bytes);
    expect(shown.length).toBe(textPreviewChars + 1);
    expect(shown.endsWith("A…")).toBe(true);
  });
});
