// Byte codecs shared by the whole client: base64 on the wire and in stored
// records, content sniffing, random bytes, and the display-name cleaner.
import { visibleText } from "./visibleText";

const base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character value by code (below 256); "=" counts as 0, anything else -1.
const base64ReverseTable = new Int16Array(256).fill(-1);
for (let i = 0; i < base64Alphabet.length; i += 1) base64ReverseTable[base64Alphabet.charCodeAt(i)] = i;
base64ReverseTable[61] = 0;

// Two output characters per 12 bits, as one little- or big-endian 16-bit
// store, so the encoder writes half as often.
const littleEndian = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;
const characterPairs = new Uint16Array(4096);
for (let i = 0; i < 4096; i += 1) {
  const high = base64Alphabet.charCodeAt(i >>> 6);
  const low = base64Alphabet.charCodeAt(i & 63);
  characterPairs[i] = littleEndian ? high | (low << 8) : (high << 8) | low;
}

// Large inputs are encoded a block at a time so that no scratch buffer grows
// with the input; a block ends on a multiple of three bytes, so the joined
// text equals the one-piece encoding.
const encodeBlockBytes = 24_576 * 128;
const decodeBlockChars = 4 * 1024 * 1024;
const equalsCode = 61;

const asciiDecoder = new TextDecoder();
const asciiEncoder = new TextEncoder();
const foreignCharacter = /[^A-Za-z0-9+/=]/;
const foreignCharacters = /[^A-Za-z0-9+/=]/g;

// Engines with the built-in Uint8Array base64 methods encode and decode
// well-formed text natively; everything else takes the table path below.
interface NativeBase64 {
  toBase64(this: Uint8Array): string;
}
interface NativeBase64Constructor {
  fromBase64(text: string): Uint8Array;
}
const nativeToBase64 = (Uint8Array.prototype as Partial<NativeBase64>).toBase64;
const nativeFromBase64 = (Uint8Array as Partial<NativeBase64Constructor>).fromBase64;

function stripDataPrefix(text: string): string {
  if (!text.startsWith("data:")) return text;
  const comma = text.indexOf(",");
  return comma >= 0 ? text.slice(comma + 1) : text;
}

function padByLength(text: string): string {
  const rest = text.length % 4;
  if (rest === 2) return text + "==";
  if (rest === 3) return text + "=";
  return text;
}

// Removes every foreign character when there is one, then pads by length.
function cleanBase64(text: string): string {
  return padByLength(foreignCharacter.test(text) ? text.replace(foreignCharacters, "") : text);
}

export function normalizeBase64(input?: string | null): string {
  if (!input) return "";
  return cleanBase64(stripDataPrefix(input));
}

function encodeBlock(bytes: Uint8Array, start: number, end: number, out: Uint16Array): number {
  const pairs = characterPairs;
  let o = 0;
  let i = start;
  const wholeEnd = start + Math.floor((end - start) / 3) * 3;
  for (; i < wholeEnd; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o] = pairs[n >>> 12];
    out[o + 1] = pairs[n & 4095];
    o += 2;
  }
  const bytesOut = new Uint8Array(out.buffer, out.byteOffset, out.byteLength);
  const left = end - i;
  if (left > 0) {
    const n = (bytes[i] << 16) | (left === 2 ? bytes[i + 1] << 8 : 0);
    out[o] = pairs[n >>> 12];
    out[o + 1] = pairs[n & 4095];
    bytesOut[o * 2 + 3] = equalsCode;
    if (left === 1) bytesOut[o * 2 + 2] = equalsCode;
    o += 2;
  }
  return o * 2;
}

export function toBase64(bytes: Uint8Array): string {
  if (bytes.length === 0) return "";
  if (nativeToBase64) return nativeToBase64.call(bytes);
  const scratch = new Uint16Array(Math.ceil(Math.min(bytes.length, encodeBlockBytes) / 3) * 2);
  const scratchBytes = new Uint8Array(scratch.buffer);
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += encodeBlockBytes) {
    const end = Math.min(bytes.length, start + encodeBlockBytes);
    const written = encodeBlock(bytes, start, end, scratch);
    parts.push(asciiDecoder.decode(scratchBytes.subarray(0, written)));
  }
  return parts.length === 1 ? parts[0] : parts.join("");
}

// The reverse table shifted into place for each of the four positions of a
// group; a foreign character is -1, so an OR of the four goes negative.
const shiftedTables = [18, 12, 6, 0].map((shift) =>
  Int32Array.from(base64ReverseTable, (v) => (v < 0 ? -1 : v << shift)),
);
const [table0, table1, table2, table3] = shiftedTables;

function groupValue(c0: number, c1: number, c2: number, c3: number): number {
  return table0[c0] | table1[c1] | table2[c2] | table3[c3];
}

// Decodes padded text; null when it holds a foreign character.
function decodeClean(text: string): Uint8Array | null {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  const outLength = Math.max(0, Math.floor((text.length * 3) / 4) - padding);
  const out = new Uint8Array(outLength);
  // Only whole groups of four count; a lone last character is ignored, and
  // no byte past the output length is written.
  const groups = Math.floor(text.length / 4);
  const fullGroups = Math.min(groups, Math.floor(outLength / 3));
  const tailBytes = fullGroups < groups ? outLength - fullGroups * 3 : 0;
  if (text.length % 4 === 1 && base64ReverseTable[text.charCodeAt(text.length - 1)] < 0) return null;
  const scratch = new Uint8Array(Math.min(fullGroups * 4, decodeBlockChars));
  const words = new Uint32Array(scratch.buffer);
  let o = 0;
  for (let first = 0; first < fullGroups; first += decodeBlockChars / 4) {
    const chars = Math.min(fullGroups - first, decodeBlockChars / 4) * 4;
    const { read, written } = asciiEncoder.encodeInto(text.slice(first * 4, first * 4 + chars), scratch);
    // A character beyond ASCII takes more than one byte and is foreign anyway.
    if (read !== chars || written !== chars) return null;
    for (let w = 0; w < chars / 4; w += 1) {
      const word = words[w];
      const n = littleEndian
        ? table0[word & 255] | table1[(word >>> 8) & 255] | table2[(word >>> 16) & 255] | table3[word >>> 24]
        : table0[word >>> 24] | table1[(word >>> 16) & 255] | table2[(word >>> 8) & 255] | table3[word & 255];
      if (n < 0) return null;
      out[o] = n >>> 16;
      out[o + 1] = (n >>> 8) & 255;
      out[o + 2] = n & 255;
      o += 3;
    }
  }
  for (let at = fullGroups * 4; at < groups * 4; at += 4) {
    const codes = [0, 1, 2, 3].map((k) => text.charCodeAt(at + k));
    const n = codes.some((code) => code > 255) ? -1 : groupValue(codes[0], codes[1], codes[2], codes[3]);
    if (n < 0) return null;
    const tail = [n >>> 16, (n >>> 8) & 255, n & 255];
    for (let k = 0; k < tailBytes && o < outLength; k += 1, o += 1) out[o] = tail[k];
  }
  return out;
}

/** Lower-case hexadecimal digits of the bytes, two per byte. */
export function toHex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

export function fromBase64(input?: string | null): Uint8Array {
  if (!input) return new Uint8Array(0);
  const text = stripDataPrefix(input);
  if (nativeFromBase64) {
    try {
      return nativeFromBase64.call(Uint8Array, text);
    } catch {
      // Not in the strict form the engine accepts: the lenient path decides.
    }
  }
  // Most texts are clean: decode straight away and clean only when a foreign
  // character shows up.
  return decodeClean(padByLength(text)) ?? (decodeClean(cleanBase64(text)) as Uint8Array);
}

function startsWithText(bytes: Uint8Array, offset: number, text: string): boolean {
  for (let i = 0; i < text.length; i += 1) if (bytes[offset + i] !== text.charCodeAt(i)) return false;
  return true;
}

function startsWithBytes(bytes: Uint8Array, lead: readonly number[]): boolean {
  return lead.every((value, i) => bytes[i] === value);
}

/** "%PDF", the lead of every PDF file. */
const pdfLead = [0x25, 0x50, 0x44, 0x46];

export function startsLikePdf(bytes: Uint8Array): boolean {
  return bytes.length >= pdfLead.length && startsWithBytes(bytes, pdfLead);
}

const leadingSignatures: readonly {
  lead: readonly number[];
  type: string | null;
}[] = [
  { lead: [0x89, 0x50, 0x4e, 0x47], type: "image/png" },
  { lead: [0xff, 0xd8, 0xff], type: "image/jpeg" },
  { lead: [0x47, 0x49, 0x46, 0x38], type: "image/gif" },
  { lead: pdfLead, type: "application/pdf" },
  { lead: [0x4f, 0x67, 0x67, 0x53], type: "audio/ogg" },
  // Matroska/WebM: the declared audio type wins when there is one.
  { lead: [0x1a, 0x45, 0xdf, 0xa3], type: null },
  { lead: [0x49, 0x44, 0x33], type: "audio/mpeg" },
];

const typesByEnding: readonly [readonly string[], string][] = [
  [[".pdf"], "application/pdf"],
  [[".png"], "image/png"],
  [[".jpg", ".jpeg"], "image/jpeg"],
  [[".wav"], "audio/wav"],
  [[".m4a", ".aac"], "audio/mp4"],
  [[".webm"], "audio/webm"],
  [[".ogg", ".opus"], "audio/ogg"],
  [[".mp3"], "audio/mpeg"],
  [[".txt", ".md", ".json", ".csv"], "text/plain"],
];

export function sniffContentType(bytes: Uint8Array, declared?: string | null, name?: string | null): string {
  const lowerName = (name ?? "").toLowerCase();
  const declaredAudio = typeof declared === "string" && declared.startsWith("audio/");
  if (bytes.length >= 12) {
    if (startsWithText(bytes, 0, "RIFF") && startsWithText(bytes, 8, "WAVE")) return "audio/wav";
    if (startsWithText(bytes, 4, "ftyp")) {
      if (declaredAudio) return declared;
      if (lowerName.endsWith(".m4a") || lowerName.endsWith(".aac")) return "audio/mp4";
    }
  }
  if (bytes.length >= 4) {
    for (const { lead, type } of leadingSignatures) {
      if (startsWithBytes(bytes, lead)) return type ?? (declaredAudio ? declared : "audio/webm");
    }
  }
  for (const [endings, type] of typesByEnding) {
    if (endings.some((ending) => lowerName.endsWith(ending))) return type;
  }
  return typeof declared === "string" && declared !== "" ? declared : "application/octet-stream";
}

export function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  // getRandomValues fills at most 65,536 bytes per call.
  for (let offset = 0; offset < count; offset += 65_536) {
    crypto.getRandomValues(bytes.subarray(offset, Math.min(count, offset + 65_536)));
  }
  return bytes;
}

const escapeRun = /(?:%[0-9A-Fa-f]{2})+/g;
const encodedBlank = /%20/gi;

function decodePercentOnce(text: string): { text: string; done: boolean } {
  try {
    const decoded = decodeURIComponent(text);
    return { text: decoded, done: decoded === text };
  } catch {
    const byRuns = text.replace(escapeRun, (run) => {
      try {
        return decodeURIComponent(run);
      } catch {
        return run.replace(encodedBlank, " ");
      }
    });
    const blanked = byRuns.replace(encodedBlank, " ");
    return { text: blanked, done: blanked === byRuns };
  }
}

export function sanitizeFileName(value: unknown): string {
  if (typeof value !== "string" || value === "") return "document";
  let text = value.trim();
  if (text === "") return "document";
  text = text.replace(/^file:\/{2,}/i, "");
  for (let round = 0; round < 2 && text.includes("%"); round += 1) {
    const step = decodePercentOnce(text);
    text = step.text;
    if (step.done) break;
  }
  text = text.replace(encodedBlank, " ");
  const pieces = text.split(/[/\\]/).filter((piece) => piece !== "");
  if (pieces.length > 0) text = pieces[pieces.length - 1];
  text = visibleText(text).trim();
  // "." and ".." would name a directory when the file is saved.
  if (text === "" || text === "." || text === "..") return "document";
  return text;
}
