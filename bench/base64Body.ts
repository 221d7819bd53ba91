// Base64 encode and decode of a large byte string with the client's codec,
// against a reference codec of the same engine, in the same run. Pure and
// free of Node APIs, so it can be bundled into the page as well.
import { fromBase64, toBase64 } from "../web/foundation/codecs";

export interface ReferenceCodec {
  name: string;
  encode(bytes: Uint8Array): string;
  decode(text: string): Uint8Array;
}

export interface Base64Figures {
  sizeBytes: number;
  reference: string;
  encodeMs: number;
  referenceEncodeMs: number;
  decodeMs: number;
  referenceDecodeMs: number;
}

function randomData(size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let offset = 0; offset < size; offset += 65_536) {
    crypto.getRandomValues(bytes.subarray(offset, Math.min(size, offset + 65_536)));
  }
  return bytes;
}

function timed<T>(run: () => T): [T, number] {
  const start = performance.now();
  const result = run();
  return [result, performance.now() - start];
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

const median = (values: number[]) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];

// The engine's own codec: the Uint8Array base64 methods where it has them,
// else btoa/atob over a binary string.
export function builtInReference(): ReferenceCodec {
  const native = Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array };
  const proto = Uint8Array.prototype as unknown as { toBase64?: () => string };
  if (typeof proto.toBase64 === "function" && typeof native.fromBase64 === "function") {
    return {
      name: "Uint8Array.toBase64/fromBase64",
      encode: (bytes) => (bytes as unknown as { toBase64(): string }).toBase64(),
      decode: (text) => (native.fromBase64 as (text: string) => Uint8Array)(text),
    };
  }
  return {
    name: "btoa/atob",
    encode: (bytes) => {
      const parts: string[] = [];
      for (let i = 0; i < bytes.length; i += 32_768) {
        parts.push(String.fromCharCode(...bytes.subarray(i, i + 32_768)));
      }
      return btoa(parts.join(""));
    },
    decode: (text) => {
      const binary = atob(text);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
      return bytes;
    },
  };
}

export function runBase64Benchmark(
  reference: ReferenceCodec,
  sizeBytes = 200 * 1024 * 1024,
  rounds = 3,
): Base64Figures {
  const data = randomData(sizeBytes);
  const warm = data.subarray(0, 1024 * 1024);
  fromBase64(toBase64(warm));
  reference.decode(reference.encode(warm));
  const encode: number[] = [];
  const referenceEncode: number[] = [];
  const decode: number[] = [];
  const referenceDecode: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const [text, encodeMs] = timed(() => toBase64(data));
    const [referenceText, referenceEncodeMs] = timed(() => reference.encode(data));
    if (text !== referenceText) throw new Error("the codecs disagree on the encoding");
    const [bytes, decodeMs] = timed(() => fromBase64(text));
    const [referenceBytes, referenceDecodeMs] = timed(() => reference.decode(referenceText));
    if (!sameBytes(bytes, data) || !sameBytes(referenceBytes, data))
      throw new Error("a decoding differs from the input");
    encode.push(encodeMs);
    referenceEncode.push(referenceEncodeMs);
    decode.push(decodeMs);
    referenceDecode.push(referenceDecodeMs);
  }
  return {
    sizeBytes,
    reference: reference.name,
    encodeMs: median(encode),
    referenceEncodeMs: median(referenceEncode),
    decodeMs: median(decode),
    referenceDecodeMs: median(referenceDecode),
  };
}

export function describeFigures(engine: string, f: Base64Figures): string[] {
  const mib = (f.sizeBytes / 1024 / 1024).toFixed(0);
  // a reference too quick for the clock gives no ratio rather than an infinite one
  const ratio = (ours: number, theirs: number) => (theirs > 0 ? (ours / theirs).toFixed(2) : "n/a");
  const line = (what: string, ours: number, theirs: number) =>
    `${engine}: base64 ${what} ${mib} MiB: ${ours.toFixed(0)} ms, ${f.reference} ${theirs.toFixed(0)} ms, ratio ${ratio(ours, theirs)} (target <= 2.00)`;
  return [line("encode", f.encodeMs, f.referenceEncodeMs), line("decode", f.decodeMs, f.referenceDecodeMs)];
}
