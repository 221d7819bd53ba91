import { fromBase64 } from "../foundation/codecs";
import { open, seal } from "./aesGcm";
import { decodeBase64, encodeBase64, utf8Encode } from "./bulkText";

// Content of any size under AES-256-GCM, base64 on the wire. Plaintext bytes are wiped as soon as
// they are no longer needed, and each step lives in its own function so that no finished
// intermediate stays reachable while the next large step runs.

async function sealText(key: Uint8Array, nonce: Uint8Array, plaintext: string): Promise<Uint8Array> {
  const bytes = await utf8Encode(plaintext);
  try {
    return await seal(key, nonce, bytes);
  } finally {
    bytes.fill(0);
  }
}

/** Base64 of the AES-256-GCM encryption of the text's UTF-8 bytes. */
export async function sealTextToBase64(key: Uint8Array, nonce: Uint8Array, plaintext: string): Promise<string> {
  return encodeBase64(await sealText(key, nonce, plaintext));
}

/**
 * Decrypts base64 content and hands the plaintext bytes to `read`; the plaintext and the key are
 * wiped afterwards, also on failure.
 */
export async function openBase64Content<T>(
  key: Uint8Array,
  nonce: string,
  ciphertext: string,
  read: (plaintext: Uint8Array) => Promise<T>,
): Promise<T> {
  try {
    const plaintext = await open(key, fromBase64(nonce), await decodeBase64(ciphertext));
    try {
      return await read(plaintext);
    } finally {
      plaintext.fill(0);
    }
  } finally {
    key.fill(0);
  }
}
