import { describe, expect, it } from "vitest";
import { splitHyphenatedNames } from "./wholeTerms";

describe("hyphenated names kept whole", () => {
  it.each([
    ["Register as an ML-KEM-768 / ML-DSA-65 node", ["ML-KEM-768", "ML-DSA-65"]],
    ["ML-KEM-768 + AES-256-GCM encrypted", ["ML-KEM-768", "AES-256-GCM"]],
    ["SHA-256: ab12", ["SHA-256"]],
    ["Cifrato (Multi-KEM-768)...", ["Multi-KEM-768"]],
    ["an end-to-end channel, no names", []],
    ["", []],
  ])("%j", (text, names) => {
    const parts = splitHyphenatedNames(text);
    expect(parts.map((part) => part.text).join("")).toBe(text);
    expect(parts.filter((part) => part.name).map((part) => part.text)).toEqual(names);
  });
});
