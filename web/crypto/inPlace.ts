import { fromBase64 } from "../foundation/codecs";
import { type Base64Content, base64Slices, decodeBase64 } from "./bulkText";
import { openBase64Content } from "./sealedContent";
import { Pacer } from "../foundation/pacer";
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

type SetFromBase64 = (this: Uint8Array, text: string) => { read: number; written: number };
const setFromBase64 = (Uint8Array.prototype as { setFromBase64?: SetFromBase64 }).setFromBase64;
const latin1 = new TextDecoder("latin1");
const sliceChars = 4 << 20; // a multiple of 4: each slice is whole groups
const clean = /^[A-Za-z0-9+/]*$/;
const cleanLast = /^[A-Za-z0-9+/]*={0,2}$/;

/** The slices' ends; a last piece shorter than a group stays with the slice before it. */
function sliceEnds(length: number): number[] {
  const ends: number[] = [];
  for (let to = sliceChars; to < length; to += sliceChars) ends.push(length - to < 4 ? length : to);
  if (ends.at(-1) !== length) ends.push(length);
  return ends;
}

/**
 * Clean base64 decoded by the engine straight into the buffer, a slice at a time; null, with
 * nothing written, when the engine cannot or the text holds anything but the alphabet and the
 * final padding. The text is checked whole first: a slice written over cannot be read again.
 */
async function decodeCleanInPlace(view: Uint8Array): Promise<number | null> {
  // a lone character in the last group is no base64 the engine reads: the cleaning decoder decides
  if (!setFromBase64 || view.length % 4 === 1) return null;
  const ends = sliceEnds(view.length);
  const pacer = new Pacer();
  let from = 0;
  for (const to of ends) {
    if (!(to === view.length ? cleanLast : clean).test(latin1.decode(view.subarray(from, to)))) return null;
    from = to;
    await pacer.step();
  }
  let written = 0;
  from = 0;
  for (const to of ends) {
    written += setFromBase64.call(view.subarray(written), latin1.decode(view.subarray(from, to))).written;
    from = to;
    await pacer.step();
  }
  return written;
}

/** The bytes of the base64 text held in `view`, written over its own start; the rest is wiped. */
export async function decodeBase64InPlace(view: Uint8Array): Promise<Uint8Array> {
  const fast = await decodeCleanInPlace(view);
  if (fast !== null) {
    view.fill(0, fast);
    return view.subarray(0, fast);
  }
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
