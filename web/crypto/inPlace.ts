import { fromBase64 } from "../foundation/codecs";
import { type Base64Content, base64Slices, decodeBase64 } from "./bulkText";
import { openBase64Content } from "./sealedContent";
import { openInSlices } from "./slicedGcm";

// A file of hundreds of megabytes is opened inside the buffer its answer arrived in: base64 is
// decoded into the front of its own bytes (3 bytes out for every 4 read, so the writing never
// overtakes the reading), and AES-GCM decrypts over the result. No second copy of the file is
// made, and whatever the buffer held besides the result is zero-filled.

/** Zero-fills `whole` except for `kept`, a view inside it. */
export function wipeAround(whole: Uint8Array, kept: Uint8Array): void {
  const start = kept.length === 0 ? 0 : kept.byteOffset - whole.byteOffset;
  whole.fill(0, 0, start);
  whole.fill(0, start + kept.length);
}

/** The bytes of the base64 text held in `view`, written over its own start; the rest is wiped. */
export async function decodeBase64InPlace(view: Uint8Array): Promise<Uint8Array> {
  const slices = await base64Slices(view);
  let written = 0;
  if (slices) {
    for await (const slice of slices.slices()) {
      view.set(slice, written);
      written += slice.length;
      slice.fill(0);
    }
  } else {
    // short or unclean text: decoded apart, never longer than the text
    const decoded = await decodeBase64(view);
    view.set(decoded);
    written = decoded.length;
    decoded.fill(0);
  }
  view.fill(0, written);
  return view.subarray(0, written);
}

/**
 * Decrypts base64 AES-256-GCM content. Content held as bytes is opened in place and the plaintext
 * is a view of the same buffer; a text (a short answer) gives a copy. The key is wiped; on a
 * failed tag nothing of the plaintext is left.
 */
export async function openContentInPlace(key: Uint8Array, nonce: string, content: Base64Content): Promise<Uint8Array> {
  if (typeof content === "string")
    return openBase64Content(key, nonce, content, async (plaintext) => plaintext.slice());
  try {
    const sealed = await decodeBase64InPlace(content);
    return await openInSlices(key, fromBase64(nonce), sealed, undefined, true);
  } catch (error) {
    content.fill(0);
    throw error;
  } finally {
    key.fill(0);
  }
}
