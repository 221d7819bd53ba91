import { sanitizeFileName, sniffContentType } from "../foundation/codecs";
import { decodeBase64 } from "./bulkText";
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

/** SHA-256 as 64 lower-case hexadecimal digits; WebCrypto keeps large inputs off the page thread. */
export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** Makes the in-memory file and its URL and registers both; call only once every check passed. */
export function registerPreview(
  registry: MemoryRegistry,
  bytes: Uint8Array,
  sha256: string,
  filename: string,
  mimeType: string,
): DecryptedPreview {
  const blobUrl = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType }));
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
