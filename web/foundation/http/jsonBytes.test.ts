import { describe, expect, it } from "vitest";
import { jsonBlob } from "./jsonBody";
import { longMemberBytes, parseJsonBytes, parseLargeJsonText } from "./jsonBytes";

const long = "QUJD".repeat(longMemberBytes / 2);
const bytes = (text: string) => new TextEncoder().encode(text);

const readers = [
  ["parseJsonBytes", (text: string) => parseJsonBytes(bytes(text))],
  ["parseLargeJsonText", async (text: string) => parseLargeJsonText(text)],
] as const;

describe.each(readers)("%s", (_name, read) => {
  it.each([
    ["a small object", { a: 1, b: "x", c: [true, null] }],
    ["a long member", { id: "m1", ciphertext: long, after: "tail" }],
    ["long members nested and in a list", { message: { ciphertext: long, metadata: { size: 3 } }, list: [long, "s"] }],
    ["escaped quotes and backslashes around a long member", { a: 'say "hi" \\', ciphertext: long, b: '\\"' }],
    ["a long text beyond ASCII", { text: "è€😀".repeat(longMemberBytes / 4) }],
    ["a long member with escapes", { text: `line "one"\n\t\\ \u0001${"x".repeat(72_000)}\u2028end` }],
    ["a long member with escapes inside", { base64: `${long}\\/"\n${long}`, filename: "x" }],
    ["a bare string", "plain"],
  ])("reads %s as JSON.parse does", async (_case, value) => {
    expect(await read(JSON.stringify(value))).toEqual(value);
  });

  it.each([["{"], ['{"a":"unterminated'], ["not json"], [`{"a":"${long}"`]])(
    "throws a SyntaxError for %s",
    async (text) => {
      await expect(read(text)).rejects.toThrow(SyntaxError);
    },
  );
});

describe("parseJsonBytes", () => {
  it("hands long members out as views of the answer's bytes when asked, unless they hold an escape", async () => {
    const answer = bytes(JSON.stringify({ message: { ciphertext: long, name: "a" }, odd: `${long}\n` }));
    const parsed = (await parseJsonBytes(answer, "bytes")) as { message: { ciphertext: Uint8Array }; odd: string };
    expect(parsed.message.ciphertext).toBeInstanceOf(Uint8Array);
    expect(parsed.message.ciphertext.buffer).toBe(answer.buffer);
    expect(new TextDecoder().decode(parsed.message.ciphertext)).toBe(long);
    expect(parsed.odd).toBe(`${long}\n`);
  });

  it("reads what jsonBlob writes, nested ciphertexts included", async () => {
    const body = {
      envelope: { metadata: { filename: 'a"b' }, content_encryption: { nonce: "bm9u", ciphertext: long } },
    };
    const written = await jsonBlob(body).text();
    expect(written).toBe(JSON.stringify(body));
    expect(await parseJsonBytes(bytes(written))).toEqual(body);
  });
});
