import { sha256 } from "@noble/hashes/sha2.js";
import { sanitizeFileName, sniffContentType, toHex } from "../foundation/codecs";
import { decodeBase64 } from "./bulkText";
import { forEachSliceOf } from "../foundation/pacer";
import type { MemoryRegistry, Registration } from "./memoryRegistry";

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
  return toHex(hash.digest());
}

async function fileOf(bytes: Uint8Array, type: string): Promise<Blob> {
  // a file made of files refers to their contents instead of copying them again
  const parts: Blob[] = [];
  await forEachSliceOf(bytes, fileSlice, (slice) => parts.push(new Blob([slice as Uint8Array<ArrayBuffer>])));
  return new Blob(parts, { type });
}

type PreviewDetails = { sha256: string; filename: string; mimeType: string };

/**
 * Turns freshly decrypted bytes into a preview. The bytes are registered at once, so that a lock
 * while the file is being checked and made wipes them too; when `describe` or the rest fails they
 * are wiped and forgotten, and nothing stays registered.
 */
export async function trackPreview(
  registry: Registration,
  bytes: Uint8Array,
  describe: (bytes: Uint8Array) => Promise<PreviewDetails>,
): Promise<DecryptedPreview> {
  registry.registerBuffer(bytes);
  try {
    const details = await describe(bytes);
    const blobUrl = URL.createObjectURL(await fileOf(bytes, details.mimeType));
    registry.registerBlobUrl(blobUrl);
    return { blobUrl, bytes, ...details, size: bytes.length };
  } catch (error) {
    registry.release([bytes], []);
    throw error;
  }
}

/** The file carried inside an already decrypted KestraSend or voice-note message, as a preview. */
export async function openKestraSendAttachment(
  registry: MemoryRegistry,
  base64File: string,
  name: unknown,
  declaredType: string | undefined,
): Promise<DecryptedPreview> {
  const filename = sanitizeFileName(name);
  const scope = registry.scope();
  return trackPreview(scope, await decodeBase64(base64File), async (bytes) => ({
    sha256: await sha256Hex(bytes),
    filename,
    mimeType: sniffContentType(bytes, declaredType, filename),
  }));
}

/**
 * A file the file worker opened, as a preview; its bytes were registered when they arrived. The
 * worker's file of them is given the type here, without copying them.
 */
export function trackOpenedFile(
  registry: Registration,
  opened: { bytes: Uint8Array; file: Blob; sha256: string },
  filename: string,
  declaredType: string | undefined,
): DecryptedPreview {
  const mimeType = sniffContentType(opened.bytes, declaredType, filename);
  const blobUrl = URL.createObjectURL(new Blob([opened.file], { type: mimeType }));
  registry.registerBlobUrl(blobUrl);
  return { blobUrl, bytes: opened.bytes, sha256: opened.sha256, filename, mimeType, size: opened.bytes.length };
}
