// Byte codecs shared by the whole client: base64 on the wire and in stored
// records, content sniffing, random bytes, and the display-name cleaner.

const base64Alphabet =
  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character value by code (below 256); "=" counts as 0, anything else -1.
const base64ReverseTable = new Int16Array(256).fill(-1);
for (let i = 0; i < base64Alphabet.length; i += 1)
  base64ReverseTable[base64Alphabet.charCodeAt(i)] = i;
base64ReverseTable[61] = 0;

const alphabetCodes = Uint8Array.from(base64Alphabet, (c) => c.charCodeAt(0));

// Large inputs are encoded a block at a time so that no single scratch buffer
// grows with the input; a block ends on a multiple of three bytes, so the
// joined text equals the one-piece encoding.
const encodeBlockBytes = 24_576 * 128;
const decodeBlockChars = 4 * 1024 * 1024;
const equalsCode = 61;

const asciiDecoder = new TextDecoder("latin1");
const asciiEncoder = new TextEncoder();
const foreignCharacter = /[^A-Za-z0-9+/=]/;
const foreignCharacters = /[^A-Za-z0-9+/=]/g;

export function normalizeBase64(input?: string | null): string {
  if (!input) return "";
  let text = input;
  if (text.startsWith("data:")) {
    const comma = text.indexOf(",");
    if (comma >= 0) text = text.slice(comma + 1);
  }
  if (foreignCharacter.test(text)) text = text.replace(foreignCharacters, "");
  const rest = text.length % 4;
  if (rest === 2) return text + "==";
  if (rest === 3) return text + "=";
  return text;
}

function encodeBlock(
  bytes: Uint8Array,
  start: number,
  end: number,
  out: Uint8Array,
): number {
  const codes = alphabetCodes;
  let o = 0;
  let i = start;
  const wholeEnd = start + Math.floor((end - start) / 3) * 3;
  for (; i < wholeEnd; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o] = codes[n >>> 18];
    out[o + 1] = codes[(n >>> 12) & 63];
    out[o + 2] = codes[(n >>> 6) & 63];
    out[o + 3] = codes[n & 63];
    o += 4;
  }
  const left = end - i;
  if (left === 1) {
    const n = bytes[i] << 16;
    out[o] = codes[n >>> 18];
    out[o + 1] = codes[(n >>> 12) & 63];
    out[o + 2] = equalsCode;
    out[o + 3] = equalsCode;
    o += 4;
  } else if (left === 2) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out[o] = codes[n >>> 18];
    out[o + 1] = codes[(n >>> 12) & 63];
    out[o + 2] = codes[(n >>> 6) & 63];
    out[o + 3] = equalsCode;
    o += 4;
  }
  return o;
}

export function toBase64(bytes: Uint8Array): string {
  if (bytes.length === 0) return "";
  const scratch = new Uint8Array(
    Math.ceil(Math.min(bytes.length, encodeBlockBytes) / 3) * 4,
  );
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += encodeBlockBytes) {
    const end = Math.min(bytes.length, start + encodeBlockBytes);
    const written = encodeBlock(bytes, start, end, scratch);
    parts.push(asciiDecoder.decode(scratch.subarray(0, written)));
  }
  return parts.length === 1 ? parts[0] : parts.join("");
}

function groupValue(c0: number, c1: number, c2: number, c3: number): number {
  const table = base64ReverseTable;
  return (table[c0] << 18) | (table[c1] << 12) | (table[c2] << 6) | table[c3];
}

export function fromBase64(input?: string | null): Uint8Array {
  const text = normalizeBase64(input);
  if (!text) return new Uint8Array(0);
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  const outLength = Math.max(0, Math.floor((text.length * 3) / 4) - padding);
  const out = new Uint8Array(outLength);
  // Only whole groups of four count; a lone last character is ignored, and
  // no byte past the output length is written.
  const groups = Math.floor(text.length / 4);
  const fullGroups = Math.min(groups, Math.floor(outLength / 3));
  const tailBytes = fullGroups < groups ? outLength - fullGroups * 3 : 0;
  const scratch = new Uint8Array(Math.min(fullGroups * 4, decodeBlockChars));
  let o = 0;
  for (let first = 0; first < fullGroups; first += decodeBlockChars / 4) {
    const chars = Math.min(fullGroups - first, decodeBlockChars / 4) * 4;
    // After normalisation the text is pure ASCII, so one character is one byte.
    asciiEncoder.encodeInto(text.slice(first * 4, first * 4 + chars), scratch);
    for (let i = 0; i < chars; i += 4) {
      const n = groupValue(
        scratch[i],
        scratch[i + 1],
        scratch[i + 2],
        scratch[i + 3],
      );
      out[o] = n >>> 16;
      out[o + 1] = (n >>> 8) & 255;
      out[o + 2] = n & 255;
      o += 3;
    }
  }
  if (tailBytes > 0) {
    const at = fullGroups * 4;
    const n = groupValue(
      text.charCodeAt(at),
      text.charCodeAt(at + 1),
      text.charCodeAt(at + 2),
      text.charCodeAt(at + 3),
    );
    const tail = [n >>> 16, (n >>> 8) & 255, n & 255];
    for (let k = 0; k < tailBytes; k += 1) out[o + k] = tail[k];
  }
  return out;
}

function startsWithText(
  bytes: Uint8Array,
  offset: number,
  text: string,
): boolean {
  for (let i = 0; i < text.length; i += 1)
    if (bytes[offset + i] !== text.charCodeAt(i)) return false;
  return true;
}

function startsWithBytes(bytes: Uint8Array, lead: readonly number[]): boolean {
  return lead.every((value, i) => bytes[i] === value);
}

const leadingSignatures: readonly {
  lead: readonly number[];
  type: string | null;
}[] = [
  { lead: [0x89, 0x50, 0x4e, 0x47], type: "image/png" },
  { lead: [0xff, 0xd8, 0xff], type: "image/jpeg" },
  { lead: [0x47, 0x49, 0x46, 0x38], type: "image/gif" },
  { lead: [0x25, 0x50, 0x44, 0x46], type: "application/pdf" },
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

export function sniffContentType(
  bytes: Uint8Array,
  declared?: string | null,
  name?: string | null,
): string {
  const lowerName = (name ?? "").toLowerCase();
  const declaredAudio =
    typeof declared === "string" && declared.startsWith("audio/");
  if (bytes.length >= 12) {
    if (startsWithText(bytes, 0, "RIFF") && startsWithText(bytes, 8, "WAVE"))
      return "audio/wav";
    if (startsWithText(bytes, 4, "ftyp")) {
      if (declaredAudio) return declared;
      if (lowerName.endsWith(".m4a") || lowerName.endsWith(".aac"))
        return "audio/mp4";
    }
  }
  if (bytes.length >= 4) {
    for (const { lead, type } of leadingSignatures) {
      if (startsWithBytes(bytes, lead))
        return type ?? (declaredAudio ? declared : "audio/webm");
    }
  }
  for (const [endings, type] of typesByEnding) {
    if (endings.some((ending) => lowerName.endsWith(ending))) return type;
  }
  return typeof declared === "string" && declared !== ""
    ? declared
    : "application/octet-stream";
}

export function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  // getRandomValues fills at most 65,536 bytes per call.
  for (let offset = 0; offset < count; offset += 65_536) {
    crypto.getRandomValues(
      bytes.subarray(offset, Math.min(count, offset + 65_536)),
    );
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
  // eslint-disable-next-line no-control-regex
  text = text.replace(/[\u0000-\u001f\u007f]/g, "").trim();
  // "." and ".." would name a directory when the file is saved.
  if (text === "" || text === "." || text === "..") return "document";
  return text;
}
