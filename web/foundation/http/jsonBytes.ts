// JSON answers that carry a whole file (a KestraSend message, an envelope, a
// decrypted document), read from their bytes: their long string members are
// decoded apart, so the JSON parser only walks the small rest. Such a member
// is base64 of authenticated content; anything wrong in it fails the AES-GCM
// or SHA-256 check that follows, as any other corruption does. Nothing here
// needs the page: the file worker parses with it too.
import { Pacer } from "../pacer";

const quote = 0x22;
const backslash = 0x5c;
export const longMemberBytes = 64 * 1024;
const marker = "\u0000kv-long:";

const decodeSlice = 1 << 20;

/** Where a text's characters sit: a JSON text as bytes or as a string, searched natively. */
interface Scanned {
  length: number;
  find: (code: number, from: number) => number;
  codeAt: (at: number) => number;
}

function closingQuote(source: Scanned, opening: number): number {
  const escaped = (at: number) => {
    let count = 0;
    for (let i = at - 1; i >= 0 && source.codeAt(i) === backslash; i -= 1) count += 1;
    return count % 2 === 1;
  };
  let end = source.find(quote, opening + 1);
  while (end >= 0 && escaped(end)) end = source.find(quote, end + 1);
  return end;
}

/** The spans [start, end) of the string values of 64 KiB and more, between their quotes. */
function longSpans(source: Scanned): [number, number][] {
  const spans: [number, number][] = [];
  for (let at = source.find(quote, 0); at >= 0;) {
    const end = closingQuote(source, at);
    if (end < 0) break;
    if (end - at - 1 >= longMemberBytes) spans.push([at + 1, end]);
    at = source.find(quote, end + 1);
  }
  return spans;
}

/** A long member's value: its text as it stands, unless it holds an escape for JSON.parse to read. */
const longValue = (raw: string): string => (raw.includes("\\") ? JSON.parse(`"${raw}"`) : raw);

/** JSON.parse of the text with the long members put back as the given values. */
function parseAround(rest: string[], long: readonly (string | Uint8Array)[]): unknown {
  if (long.length === 0) return JSON.parse(rest.join(""));
  return JSON.parse(rest.join(""), (_key, value) =>
    typeof value === "string" && value.startsWith(marker) ? long[Number(value.slice(marker.length))] : value,
  );
}

/** Splits the text into what JSON.parse reads (long members replaced by markers) and the long members. */
function splitAround(
  source: Scanned,
  slice: (from: number, to: number) => string,
): { rest: string[]; spans: [number, number][] } {
  const spans = longSpans(source);
  const rest: string[] = [];
  let copied = 0;
  spans.forEach(([start, end], index) => {
    rest.push(slice(copied, start - 1), JSON.stringify(marker + index));
    copied = end + 1;
  });
  rest.push(slice(copied, source.length));
  return { rest, spans };
}

/** UTF-8 text of a long member, decoded a slice at a time with yields between. */
async function decodeInSlices(bytes: Uint8Array): Promise<string> {
  const decoder = new TextDecoder();
  const pacer = new Pacer();
  let text = "";
  for (let at = 0; at < bytes.length; at += decodeSlice) {
    text += decoder.decode(bytes.subarray(at, at + decodeSlice), { stream: true });
    await pacer.step();
  }
  return text + decoder.decode();
}

/**
 * How long members come out: as texts, or (for base64 content that the crypto vault reads as
 * bytes) as views of the answer's own bytes, so that hundreds of megabytes are neither copied nor
 * made into a text. A member with an escape inside is always a text.
 */
export type LongMembers = "text" | "bytes";

/** The JSON value of the bytes; string values of 64 KiB and more are decoded without parsing. */
export async function parseJsonBytes(bytes: Uint8Array, longAs: LongMembers = "text"): Promise<unknown> {
  const source: Scanned = {
    length: bytes.length,
    find: (code, from) => bytes.indexOf(code, from),
    codeAt: (at) => bytes[at],
  };
  const utf8 = new TextDecoder();
  const { rest, spans } = splitAround(source, (from, to) => utf8.decode(bytes.subarray(from, to)));
  const long: (string | Uint8Array)[] = [];
  for (const [start, end] of spans) {
    const raw = bytes.subarray(start, end);
    long.push(longAs === "bytes" && !raw.includes(backslash) ? raw : longValue(await decodeInSlices(raw)));
  }
  return parseAround(rest, long);
}

/** JSON.parse of a large text whose long string values are taken as they stand rather than parsed. */
export function parseLargeJsonText(text: string): unknown {
  const quoteChar = String.fromCharCode(quote);
  const source: Scanned = {
    length: text.length,
    find: (_code, from) => text.indexOf(quoteChar, from),
    codeAt: (at) => text.charCodeAt(at),
  };
  const { rest, spans } = splitAround(source, (from, to) => text.slice(from, to));
  return parseAround(
    rest,
    spans.map(([start, end]) => longValue(text.slice(start, end))),
  );
}
