import { fromBase64, toBase64 } from "../foundation/codecs";
import { forEachSliceOf, Pacer } from "../foundation/pacer";

// Texts and byte arrays of hundreds of megabytes are handled in slices with yields between them,
// and large texts are built by concatenation, so that no single step copies the whole of one.

// Below this size a text or byte array is handled in one piece.
const bulkThreshold = 1 << 20;
const textSliceChars = 1 << 20; // a multiple of 4, so that base64 slices hold whole groups
const byteSlice = 3 << 18; // a multiple of 3, so that base64 slices join without padding inside

const encoder = new TextEncoder();
const asciiDecoder = new TextDecoder();

/**
 * A text given as consecutive pieces, read as their concatenation; no piece may end inside a
 * surrogate pair. Signed texts are passed this way so that a large ciphertext is never copied
 * into a new text. A byte array piece or a Blob holds UTF-8 bytes of the text, read a slice at a time.
 */
export type TextPieces = string | readonly (string | Uint8Array)[] | Blob;

/** Base64 content as a text, or as its ASCII bytes straight from an answer. */
export type Base64Content = string | Uint8Array;

const blobSlice = 1 << 20;

/** Feeds the bytes of a Blob to `consume` slice by slice; each slice is read only when the last one is done. */
export async function forEachBlobSlice(blob: Blob, consume: (bytes: Uint8Array) => void): Promise<void> {
  for (let start = 0; start < blob.size; start += blobSlice) {
    consume(new Uint8Array(await blob.slice(start, start + blobSlice).arrayBuffer()));
  }
}

function sliceEnd(text: string, start: number): number {
  const end = Math.min(text.length, start + textSliceChars);
  // never split a surrogate pair between two slices
  const last = text.charCodeAt(end - 1);
  return end < text.length && last >= 0xd800 && last <= 0xdbff ? end - 1 : end;
}

/** Feeds the UTF-8 bytes of a text to `consume` slice by slice, yielding between slices. */
export async function forEachUtf8Slice(text: TextPieces, consume: (bytes: Uint8Array) => void): Promise<void> {
  if (text instanceof Blob) return forEachBlobSlice(text, consume);
  const pacer = new Pacer();
  for (const piece of typeof text === "string" ? [text] : text) {
    if (piece instanceof Uint8Array) {
      await forEachSliceOf(piece, byteSlice, consume);
      continue;
    }
    for (let start = 0; start < piece.length;) {
      const end = sliceEnd(piece, start);
      consume(encoder.encode(start === 0 && end === piece.length ? piece : piece.slice(start, end)));
      start = end;
      await pacer.step();
    }
  }
}

/** UTF-8 bytes of a text; large texts are encoded in slices into one array. */
export async function utf8Encode(text: string, spare = 0): Promise<Uint8Array> {
  if (text.length <= bulkThreshold) return encoder.encode(text);
  // Large texts here are JSON with base64 inside: one byte per character is the likely size.
  // `spare` bytes stay free after the text in the same buffer (room for a tag).
  let out = new Uint8Array(text.length + spare);
  let length = 0;
  await forEachUtf8Slice(text, (bytes) => {
    if (length + bytes.length + spare > out.length) {
      const grown = new Uint8Array(Math.max(out.length * 2, length + bytes.length + spare));
      grown.set(out.subarray(0, length));
      out.fill(0);
      out = grown;
    }
    out.set(bytes, length);
    length += bytes.length;
    bytes.fill(0);
  });
  return out.subarray(0, length);
}

/**
 * Decodes UTF-8 arriving in pieces into one text, exactly as one decoding of the whole would:
 * each piece is cut before its last byte that begins a sequence (the decoder starts afresh there)
 * and the rest is carried into the next piece.
 */
export class Utf8Pieces {
  private text = "";
  private carry = new Uint8Array(0);
  private started = false;

  push(piece: Uint8Array, last = false): void {
    let bytes = piece;
    if (this.carry.length > 0) {
      bytes = new Uint8Array(this.carry.length + piece.length);
      bytes.set(this.carry);
      bytes.set(piece, this.carry.length);
    }
    let end = bytes.length;
    // Four continuation bytes in a row cannot all belong to one sequence: no need to look further.
    for (let at = end - 1; !last && at >= 0 && at > bytes.length - 5; at--) {
      if ((bytes[at] & 0xc0) !== 0x80) {
        end = at;
        break;
      }
    }
    // only the very start may lose a byte-order mark
    this.text += new TextDecoder("utf-8", { ignoreBOM: this.started }).decode(bytes.subarray(0, end));
    this.started ||= end > 0;
    this.carry.fill(0);
    this.carry = bytes.slice(end);
    if (bytes !== piece) bytes.fill(0);
  }

  end(): string {
    this.push(new Uint8Array(0), true);
    return this.text;
  }
}

/** Text of UTF-8 bytes, invalid sequences replaced; large arrays are decoded in slices. */
export async function utf8Decode(bytes: Uint8Array): Promise<string> {
  if (bytes.length <= bulkThreshold) return new TextDecoder().decode(bytes);
  const pieces = new Utf8Pieces();
  await forEachSliceOf(bytes, byteSlice, (slice) => pieces.push(slice));
  return pieces.end();
}

/** Standard padded base64 of the bytes, the same text as `toBase64`, as consecutive pieces. */
export async function encodeBase64Pieces(bytes: Uint8Array): Promise<string[]> {
  if (bytes.length <= bulkThreshold) return [toBase64(bytes)];
  const pieces: string[] = [];
  await forEachSliceOf(bytes, byteSlice, (slice) => pieces.push(toBase64(slice)));
  return pieces;
}

/**
 * One text of the pieces. Concatenation leaves the joining to the engine, which does it once when
 * the text is first read as a whole (by JSON.stringify on the way out), not here.
 */
export function joinPieces(pieces: readonly string[]): string {
  let text = "";
  for (const piece of pieces) text += piece;
  return text;
}

/** Standard padded base64 of the bytes, the same text as `toBase64`, built in slices. */
export async function encodeBase64(bytes: Uint8Array): Promise<string> {
  return joinPieces(await encodeBase64Pieces(bytes));
}

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const values = new Int16Array(256).fill(-1);
for (let i = 0; i < alphabet.length; i++) values[alphabet.charCodeAt(i)] = i;
values[61] = 0;
const equalsCode = 61;

/** A base64 source read in slices, as text or as ASCII bytes (a non-ASCII character is foreign). */
type Source = {
  sliceChars: number;
  length: number;
  start: number;
  text: (from: number, to: number) => string;
  bytes: (from: number, to: number) => Uint8Array;
};

function dataPrefixEnd(codeAt: (index: number) => number, from: number, length: number): number {
  const prefix = "data:";
  for (let i = 0; i < prefix.length; i++) if (codeAt(from + i) !== prefix.charCodeAt(i)) return from;
  for (let i = from + prefix.length; i < length; i++) if (codeAt(i) === 44) return i + 1;
  return from;
}

function sourceOf(input: string | Uint8Array, sliceChars: number): Source {
  if (typeof input === "string") {
    const scratch = new Uint8Array(sliceChars * 3);
    return {
      sliceChars,
      length: input.length,
      start: dataPrefixEnd((i) => input.charCodeAt(i), 0, input.length),
      text: (from, to) => input.slice(from, to),
      bytes: (from, to) => scratch.subarray(0, encoder.encodeInto(input.slice(from, to), scratch).written),
    };
  }
  // a decoded text would have lost a leading byte-order mark
  const mark = input[0] === 0xef && input[1] === 0xbb && input[2] === 0xbf ? 3 : 0;
  return {
    sliceChars,
    length: input.length,
    start: dataPrefixEnd((i) => input[i], mark, input.length),
    text: (from, to) => asciiDecoder.decode(input.subarray(from, to)),
    bytes: (from, to) => input.subarray(from, to),
  };
}

function sliceTo(source: Source, from: number): number {
  const to = from + source.sliceChars;
  // a last slice shorter than a group would carry padding that belongs to the groups before it
  return source.length - to < 4 ? source.length : to;
}

async function forEachSlice(source: Source, visit: (from: number, to: number) => void) {
  const pacer = new Pacer();
  for (let from = source.start; from < source.length;) {
    const to = sliceTo(source, from);
    visit(from, to);
    from = to;
    await pacer.step();
  }
}

const foreignOrPad = /[^A-Za-z0-9+/]/;
const cleanTail = /^[A-Za-z0-9+/]*={0,2}$/;

/**
 * Bytes of a base64 text (or of its ASCII bytes) with exactly the cleaning and length rules of
 * `fromBase64`, decoded in slices without building a cleaned copy of the text. `sliceChars` (a
 * multiple of 4) is there for tests that need many slices from a short text.
 */
export async function decodeBase64(input: string | Uint8Array, sliceChars = textSliceChars): Promise<Uint8Array> {
  if (typeof input === "string" && input.length <= bulkThreshold && sliceChars === textSliceChars) {
    return fromBase64(input);
  }
  const source = sourceOf(input, sliceChars);
  return (await decodeCleanSlices(source)) ?? decodeAnySlices(source);
}

/** Decoded slices of a clean base64 text, in order, with the total number of bytes they make. */
export type Base64Slices = { length: number; slices: () => AsyncGenerator<Uint8Array> };

/**
 * The common case: only alphabet characters, with at most two "=" at the very end. Every slice
 * is then a whole number of groups that `fromBase64` decodes on its own (natively where it can),
 * so the bytes can be taken slice by slice; null for any other text.
 */
async function cleanSlices(source: Source): Promise<Base64Slices | null> {
  let clean = true;
  let length = 0;
  await forEachSlice(source, (from, to) => {
    if (!clean) return;
    const text = source.text(from, to);
    const last = to === source.length;
    clean = last ? cleanTail.test(text) : !foreignOrPad.test(text);
    length += last ? fromBase64(text).length : ((to - from) / 4) * 3;
  });
  if (!clean) return null;
  return {
    length,
    slices: async function* () {
      const pacer = new Pacer();
      for (let from = source.start; from < source.length;) {
        const to = sliceTo(source, from);
        yield fromBase64(source.text(from, to));
        from = to;
        await pacer.step();
      }
    },
  };
}

/** The bytes of a large clean base64 text slice by slice, or null (small or not clean). */
export async function base64Slices(text: Base64Content): Promise<Base64Slices | null> {
  return text.length <= bulkThreshold ? null : cleanSlices(sourceOf(text, textSliceChars));
}

async function decodeCleanSlices(source: Source): Promise<Uint8Array | null> {
  const clean = await cleanSlices(source);
  if (!clean) return null;
  const out = new Uint8Array(clean.length);
  let written = 0;
  for await (const slice of clean.slices()) {
    out.set(slice, written);
    written += slice.length;
  }
  return out;
}

/** Any text: foreign characters skipped, "=" counted as zero bits, padding added by length. */
async function decodeAnySlices(source: Source): Promise<Uint8Array> {
  let kept = 0;
  let beforeLast = -1;
  let lastKept = -1;
  await forEachSlice(source, (from, to) => {
    const bytes = source.bytes(from, to);
    for (let i = 0; i < bytes.length; i++) {
      if (values[bytes[i]] < 0) continue;
      kept++;
      beforeLast = lastKept;
      lastKept = bytes[i];
    }
  });
  const added = kept % 4 === 2 ? 2 : kept % 4 === 3 ? 1 : 0;
  // the padding count of the padded text: its trailing "=" characters, at most two
  const trailing = [lastKept, beforeLast].findIndex((code) => code !== equalsCode);
  const padding = Math.min(2, added + (trailing < 0 ? 2 : trailing));
  const out = new Uint8Array(Math.max(0, (((kept + added) * 3) >> 2) - padding));
  let group = 0;
  let count = 0;
  let written = 0;
  const flush = (): void => {
    for (let shift = 16; shift >= 0 && written < out.length; shift -= 8) out[written++] = (group >> shift) & 0xff;
  };
  await forEachSlice(source, (from, to) => {
    const bytes = source.bytes(from, to);
    for (let i = 0; i < bytes.length; i++) {
      const value = values[bytes[i]];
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
