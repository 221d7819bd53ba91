import { fromBase64, toBase64 } from "../foundation/codecs";
import { open, seal } from "./aesGcm";
import {
  type Base64Content,
  base64Slices,
  decodeBase64,
  encodeBase64Pieces,
  Utf8Pieces,
  utf8Decode,
  utf8Encode,
} from "./bulkText";
import { wipeInSlices } from "../foundation/pacer";
import { type ByteStream, evenPieces } from "./byteStream";
import { openPieces, sealPieces } from "./slicedGcm";

// Content of any size under AES-256-GCM, base64 on the wire. Plaintext bytes are wiped as soon as
// they are no longer needed, and each step lives in its own function so that no finished
// intermediate stays reachable while the next large step runs.

async function sealText(key: Uint8Array, nonce: Uint8Array, plaintext: string): Promise<Uint8Array> {
  // room for the tag, so that large content is encrypted over its own plaintext
  const bytes = await utf8Encode(plaintext, 16);
  let sealed: Uint8Array | null = null;
  try {
    sealed = await seal(key, nonce, bytes, true);
    return sealed;
  } finally {
    if (sealed?.buffer !== bytes.buffer) bytes.fill(0);
  }
}

/** Base64 of the AES-256-GCM encryption of the text's UTF-8 bytes, as consecutive pieces. */
export async function sealTextToBase64(key: Uint8Array, nonce: Uint8Array, plaintext: string): Promise<string[]> {
  return encodeBase64Pieces(await sealText(key, nonce, plaintext));
}

// Whole AES blocks and whole base64 groups: the pieces' base64 texts join without padding inside.
const streamPiece = 3 << 18;

const encoder = new TextEncoder();

/**
 * Base64 of the AES-256-GCM encryption of streamed content, as a Blob of one part per piece: the
 * ciphertext leaves the page's heap piece by piece and is never one text. `onPart` sees each
 * part's bytes in order (a signature over the text is hashed as it is made).
 */
export async function sealStreamToBase64Blob(
  key: Uint8Array,
  nonce: Uint8Array,
  content: ByteStream,
  onPart: (base64: Uint8Array) => void = () => {},
): Promise<Blob> {
  const parts: Blob[] = [];
  const addPart = (bytes: Uint8Array) => {
    const base64 = encoder.encode(toBase64(bytes));
    onPart(base64);
    parts.push(new Blob([base64]));
  };
  // the newest piece waits for the next one: the last is encoded together with the tag
  let held: Uint8Array = new Uint8Array(0);
  const tag = await sealPieces(key, nonce, content.length, evenPieces(content.pieces(), streamPiece), (piece) => {
    if (held.length > 0) addPart(held);
    held = piece;
  });
  const last = new Uint8Array(held.length + tag.length);
  last.set(held);
  last.set(tag, held.length);
  addPart(last);
  return new Blob(parts);
}

/**
 * The text of large base64 content, decrypted and decoded slice by slice as it is read, so that
 * neither the ciphertext's nor the plaintext's bytes ever exist whole; any other content takes
 * the one-array way. The text is returned only once the tag has been checked.
 */
export async function openBase64Text(key: Uint8Array, nonce: string, ciphertext: Base64Content): Promise<string> {
  const slices = await base64Slices(ciphertext);
  if (!slices) return openBase64Content(key, nonce, ciphertext, utf8Decode);
  try {
    const text = new Utf8Pieces();
    await openPieces(key, fromBase64(nonce), slices.length, slices.slices(), (plaintext) => text.push(plaintext));
    return text.end();
  } finally {
    key.fill(0);
  }
}

/**
 * Decrypts base64 content and hands the plaintext bytes to `read`; the plaintext and the key are
 * wiped afterwards, also on failure.
 */
export async function openBase64Content<T>(
  key: Uint8Array,
  nonce: string,
  ciphertext: Base64Content,
  read: (plaintext: Uint8Array) => Promise<T>,
): Promise<T> {
  try {
    const plaintext = await open(key, fromBase64(nonce), await decodeBase64(ciphertext), true);
    try {
      return await read(plaintext);
    } finally {
      await wipeInSlices(plaintext);
    }
  } finally {
    key.fill(0);
  }
}
