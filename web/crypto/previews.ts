import { sha256 } from "@noble/hashes/sha2.js";
import { sanitizeFileName, sniffContentType } from "../foundation/codecs";
import { decodeBase64 } from "./bulkText";
import { forEachSliceOf } from "./pacer";
import type { MemoryRegistry } from "./memoryRegistry";

/** One decrypted file held in memory; `bytes` and `blobUrl` are wiped by the next lock. */
export type DecryptedPreview = {
  blobUrl: string;
  bytes: Uint8Array;
  sha256: string;
  filename: string;
  mimeType: string;
  size: number;
};

// Files are hashed and copied into their in-memory file a slice at a time, with yields between.
const fileSlice = 1 << 20;

/** SHA-256 as 64 lower-case hexadecimal digits. */
export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const hash = sha256.create();
  await forEachSliceOf(bytes, fileSlice, (slice) => hash.update(slice));
  return Array.from(hash.digest(), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

async function fileOf(bytes: Uint8Array, type: string): Promise<Blob> {
  // a file made of files refers to their contents instead of copying them again
  const parts: Blob[] = [];
  await forEachSliceOf(bytes, fileSlice, (slice) => parts.push(new Blob([slice as Uint8Array<ArrayBuffer>])));
  return new Blob(parts, { type });
}

/** Makes the in-memory file and its URL and registers both; call only once every check passed. */
export async function registerPreview(
  registry: MemoryRegistry,
  bytes: Uint8Array,
  sha256: string,
  filename: string,
  mimeType: string,
): Promise<DecryptedPreview> {
  const blobUrl = URL.createObjectURL(await fileOf(bytes, mimeType));
  registry.registerBlobUrl(blobUrl);
  registry.registerBuffer(bytes);
  return { blobUrl, bytes, sha256, filename, mimeType, size: bytes.length };
}

/** The file carried inside an already decrypted KestraSend or voice-note message, as a preview. */
export async function openKestraSendAttachment(
  registry: MemoryRegistry,
  base64File: string,
  name: unknown,
  declaredType: string | undefined,
): Promise<DecryptedPreview> {
  const filename = sanitizeFileName(name);
  const bytes = await decodeBase64(base64File);
  const sha256 = await sha256Hex(bytes);
  return registerPreview(registry, bytes, sha256, filename, sniffContentType(bytes, declaredType, filename));
}
