import { fromBase64, toBase64 } from "../foundation/codecs";
import { Pacer } from "./pacer";

// Below this size a text or byte array is handled in one piece; above it the work is sliced.
const bulkThreshold = 1 << 20;
const textSliceChars = 1 << 20;
const byteSlice = 3 << 18; // a multiple of 3, so base64 slices join without padding inside

const encoder = new TextEncoder();

function sliceEnd(text: string, start: number): number {
  const end = Math.min(text.length, start + textSliceChars);
  // never split a surrogate pair between two slices
  const last = text.charCodeAt(end - 1);
  return end < text.length && last >= 0xd800 && last <= 0xdbff ? end - 1 : end;
}

/** Feeds the UTF-8 bytes of a text to `consume` slice by slice, yielding between slices. */
export async function forEachUtf8Slice(text: string, consume: (bytes: Uint8Array) => void): Promise<void> {
  if (text.length <= bulkThreshold) {
    consume(encoder.encode(text));
    return;
  }
  const pacer = new Pacer();
  for (let start = 0; start < text.length;) {
    const end = sliceEnd(text, start);
    consume(encoder.encode(text.slice(start, end)));
    start = end;
    await pacer.step();
  }
}

/** UTF-8 bytes of a text; large texts are encoded in slices into one array. */
export async function utf8Encode(text: string): Promise<Uint8Array> {
  if (text.length <= bulkThreshold) return encoder.encode(text);
  // Large texts here are JSON with base64 inside: one byte per character is the likely size.
  let out = new Uint8Array(text.length);
  let length = 0;
  await forEachUtf8Slice(text, (bytes) => {
    if (length + bytes.length > out.length) {
      const grown = new Uint8Array(Math.max(out.length * 2, length + bytes.length));
      grown.set(out.subarray(0, length));
      out.fill(0);
      out = grown;
    }
    out.set(bytes, length);
    length += bytes.length;
    bytes.fill(0);
  });
  return length === out.length ? out : out.subarray(0, length);
}

/** Text of UTF-8 bytes, invalid sequences replaced; large arrays are decoded in slices. */
export async function utf8Decode(bytes: Uint8Array): Promise<string> {
  if (bytes.length <= bulkThreshold) return new TextDecoder().decode(bytes);
  const decoder = new TextDecoder();
  const pacer = new Pacer();
  let text = "";
  for (let start = 0; start < bytes.length; start += byteSlice) {
    text += decoder.decode(bytes.subarray(start, start + byteSlice), {
      stream: true,
    });
    await pacer.step();
  }
  return text + decoder.decode();
}

/** Standard padded base64 of the bytes, the same text as `toBase64`, built in slices. */
export async function encodeBase64(bytes: Uint8Array): Promise<string> {
  if (bytes.length <= bulkThreshold) return toBase64(bytes);
  const pacer = new Pacer();
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += byteSlice) {
    parts.push(toBase64(bytes.subarray(start, start + byteSlice)));
    await pacer.step();
  }
  return parts.join("");
}

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const values = new Int16Array(256).fill(-1);
for (let i = 0; i < alphabet.length; i++) values[alphabet.charCodeAt(i)] = i;
values[61] = 0;

type Source = {
  length: number;
  codeAt: (index: number) => number;
  bom: number;
};

function sourceOf(input: string | Uint8Array): Source {
  if (typeof input === "string") return { length: input.length, codeAt: (i) => input.charCodeAt(i), bom: 0 };
  // a decoded text would have lost a leading byte-order mark
  const bom = input[0] === 0xef && input[1] === 0xbb && input[2] === 0xbf ? 3 : 0;
  return { length: input.length, codeAt: (i) => input[i], bom };
}

function valueOf(code: number): number {
  return code < 256 ? values[code] : -1;
}

function startOf(source: Source): number {
  const prefix = "data:";
  for (let i = 0; i < prefix.length; i++) if (source.codeAt(source.bom + i) !== prefix.charCodeAt(i)) return source.bom;
  for (let i = source.bom + prefix.length; i < source.length; i++) if (source.codeAt(i) === 44) return i + 1;
  return source.bom;
}

/** Code of the n-th valid character counted back from the end (0 is the last), or -1. */
function validCodeFromEnd(source: Source, start: number, n: number): number {
  for (let i = source.length - 1, seen = 0; i >= start; i--) {
    const code = source.codeAt(i);
    if (valueOf(code) >= 0 && seen++ === n) return code;
  }
  return -1;
}

async function forEachSlice(from: number, to: number, size: number, visit: (start: number, end: number) => void) {
  const pacer = new Pacer();
  for (let start = from; start < to; start += size) {
    visit(start, Math.min(to, start + size));
    await pacer.step();
  }
}

/**
 * Bytes of a base64 text (or of its ASCII bytes) with exactly the cleaning and length rules of
 * `fromBase64`, decoded in slices without building a cleaned copy of the text.
 */
export async function decodeBase64(input: string | Uint8Array, sliceChars = textSliceChars): Promise<Uint8Array> {
  if (typeof input === "string" && input.length <= bulkThreshold && sliceChars === textSliceChars) {
    return fromBase64(input);
  }
  const source = sourceOf(input);
  const start = startOf(source);
  let kept = 0;
  await forEachSlice(start, source.length, sliceChars, (from, to) => {
    for (let i = from; i < to; i++) if (valueOf(source.codeAt(i)) >= 0) kept++;
  });
  // One invalid character makes the cleaning drop all of them; a clean text keeps its length.
  const added = kept % 4 === 2 ? 2 : kept % 4 === 3 ? 1 : 0;
  const lastIsPad = validCodeFromEnd(source, start, 0) === 61;
  const padding =
    added === 2
      ? 2
      : added === 1
        ? lastIsPad
          ? 2
          : 1
        : !lastIsPad
          ? 0
          : validCodeFromEnd(source, start, 1) === 61
            ? 2
            : 1;
  const out = new Uint8Array(Math.max(0, (((kept + added) * 3) >> 2) - padding));
  let group = 0;
  let count = 0;
  let written = 0;
  const flush = (): void => {
    for (let shift = 16; shift >= 0 && written < out.length; shift -= 8) out[written++] = (group >> shift) & 0xff;
  };
  await forEachSlice(start, source.length, sliceChars, (from, to) => {
    for (let i = from; i < to; i++) {
      const value = valueOf(source.codeAt(i));
      if (value < 0) continue;
      group = (group << 6) | value;
      if (++count === 4) {
        flush();
        group = 0;
        count = 0;
      }
    }
  });
  if (added > 0) {
    group <<= 6 * added;
    flush();
  }
  return out;
}
