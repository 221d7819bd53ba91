// Answers that carry a whole file (a KestraSend message, an envelope, a
// decrypted document) are read as bytes: their long string members are
// decoded apart, so the JSON parser only walks the small rest. Such a member
// is base64 of authenticated content; anything wrong in it fails the AES-GCM
// or SHA-256 check that follows, as any other corruption does.
import { type AxiosResponse, isAxiosError } from "axios";
import { type TransferOptions, withProgressTimeout } from "./transfer";

const quote = 0x22;
const backslash = 0x5c;
export const longMemberBytes = 64 * 1024;
const marker = "\u0000kv-long:";

const utf8 = new TextDecoder();

function isEscaped(bytes: Uint8Array, at: number): boolean {
  let count = 0;
  for (let i = at - 1; i >= 0 && bytes[i] === backslash; i -= 1) count += 1;
  return count % 2 === 1;
}

function closingQuote(bytes: Uint8Array, opening: number): number {
  let end = bytes.indexOf(quote, opening + 1);
  while (end >= 0 && isEscaped(bytes, end)) end = bytes.indexOf(quote, end + 1);
  return end;
}

/** The JSON value of the bytes; string values of 64 KiB and more are decoded without parsing. */
export function parseJsonBytes(bytes: Uint8Array): unknown {
  const long: Uint8Array[] = [];
  const text: string[] = [];
  let copied = 0;
  for (let at = bytes.indexOf(quote); at >= 0;) {
    const end = closingQuote(bytes, at);
    if (end < 0) break;
    if (end - at - 1 >= longMemberBytes) {
      text.push(utf8.decode(bytes.subarray(copied, at)), JSON.stringify(marker + long.length));
      long.push(bytes.subarray(at + 1, end));
      copied = end + 1;
    }
    at = bytes.indexOf(quote, end + 1);
  }
  text.push(utf8.decode(bytes.subarray(copied)));
  if (long.length === 0) return JSON.parse(text.join(""));
  return JSON.parse(text.join(""), (_key, value) =>
    typeof value === "string" && value.startsWith(marker)
      ? longMember(long[Number(value.slice(marker.length))])
      : value,
  );
}

// Base64 has no escapes and is taken as it stands; any other text with a
// backslash goes through the parser, which decodes its escapes.
function longMember(raw: Uint8Array): string {
  const decoded = utf8.decode(raw);
  return raw.includes(backslash) ? (JSON.parse(`"${decoded}"`) as string) : decoded;
}

function asBytes(data: unknown): Uint8Array {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return new TextEncoder().encode(typeof data === "string" ? data : JSON.stringify(data ?? null));
}

/** A failed answer's body as the other requests see it: parsed JSON, else its text. */
function withReadableBody(error: unknown): unknown {
  if (isAxiosError(error) && error.response) {
    const bytes = asBytes(error.response.data);
    try {
      error.response.data = JSON.parse(utf8.decode(bytes));
    } catch {
      error.response.data = utf8.decode(bytes);
    }
  }
  return error;
}

/** Sends a large transfer whose answer is JSON carrying a whole file; resolves with that JSON. */
export async function largeJsonTransfer(send: (options: TransferOptions) => Promise<AxiosResponse>): Promise<unknown> {
  try {
    const response = await withProgressTimeout((options) => send({ ...options, responseType: "arraybuffer" }));
    return parseJsonBytes(asBytes(response.data));
  } catch (error) {
    throw withReadableBody(error);
  }
}
