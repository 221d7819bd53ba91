import { describe, expect, it } from "vitest";
import { jsonBlob } from "./jsonBody";
import { longMemberBytes, parseJsonBytes } from "./largeJson";

const long = "QUJD".repeat(longMemberBytes / 2);
const bytes = (text: string) => new TextEncoder().encode(text);

describe("parseJsonBytes", () => {
  it.each([
    ["a small object", { a: 1, b: "x", c: [true, null] }],
    ["a long member", { id: "m1", ciphertext: long, after: "tail" }],
    ["long members nested and in a list", { message: { ciphertext: long, metadata: { size: 3 } }, list: [long, "s"] }],
    ["escaped quotes and backslashes around a long member", { a: 'say "hi" \\', ciphertext: long, b: '\\"' }],
    ["a long text beyond ASCII", { text: "è€😀".repeat(longMemberBytes / 4) }],
    ["a long member with escapes", { text: `line "one"\n\t\\ \u0001${"x".repeat(72_000)}\u2028end` }],
    ["a bare string", "plain"],
  ])("reads %s as JSON.parse does", (_case, value) => {
    expect(parseJsonBytes(bytes(JSON.stringify(value)))).toEqual(value);
  });

  it.each([["{"], ['{"a":"unterminated'], ["not json"], [`{"a":"${long}"`]])("throws a SyntaxError for %s", (text) => {
    expect(() => parseJsonBytes(bytes(text))).toThrow(SyntaxError);
  });

  it("reads what jsonBlob writes, nested ciphertexts included", async () => {
    const body = {
      envelope: { metadata: { filename: 'a"b' }, content_encryption: { nonce: "bm9u", ciphertext: long } },
    };
    const written = await jsonBlob(body).text();
    expect(written).toBe(JSON.stringify(body));
    expect(parseJsonBytes(bytes(written))).toEqual(body);
  });
});
