import { gcm } from "@noble/ciphers/aes.js";
import { checkNonce, gcmNonceLength, openInSlices, sealInSlices } from "./slicedGcm";

// AES-256-GCM as used everywhere here: 32-byte key, 12-byte nonce, 16-byte tag appended, no
// additional data. The synchronous form serves key wraps and call frames; the asynchronous form
// (WebCrypto, in slices for large content) serves content of any size.

const aesKeyLength = 32;
export { gcmNonceLength };

function checkParameters(key: Uint8Array, nonce: Uint8Array): void {
  if (key.length !== aesKeyLength) throw new Error(`AES-256-GCM key must be ${aesKeyLength} bytes, got ${key.length}`);
  checkNonce(nonce);
}

export function sealSync(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array): Uint8Array {
  checkParameters(key, nonce);
  return gcm(key, nonce).encrypt(plaintext);
}

/** Throws when the tag does not match (wrong key, altered data). */
export function openSync(key: Uint8Array, nonce: Uint8Array, sealed: Uint8Array): Uint8Array {
  checkParameters(key, nonce);
  return gcm(key, nonce).decrypt(sealed);
}

async function subtleCrypt(usage: "encrypt" | "decrypt", key: Uint8Array, nonce: Uint8Array, data: Uint8Array) {
  checkParameters(key, nonce);
  const cryptoKey = await crypto.subtle.importKey("raw", key as Uint8Array<ArrayBuffer>, "AES-GCM", false, [usage]);
  const algorithm = { name: "AES-GCM", iv: nonce as Uint8Array<ArrayBuffer> };
  const input = data as Uint8Array<ArrayBuffer>;
  const output =
    usage === "encrypt"
      ? await crypto.subtle.encrypt(algorithm, cryptoKey, input)
      : await crypto.subtle.decrypt(algorithm, cryptoKey, input);
  return new Uint8Array(output);
}

// Above this size content goes through the sliced form, which never copies it whole on the page
// thread; below it one WebCrypto call is quickest.
const sliceAbove = 1 << 20;

/**
 * With `inPlace` the caller gives up `plaintext`: large content is then encrypted over it (see
 * `sealInSlices`), so the result may share its buffer.
 */
export function seal(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array, inPlace = false): Promise<Uint8Array> {
  if (plaintext.length <= sliceAbove) return subtleCrypt("encrypt", key, nonce, plaintext);
  checkParameters(key, nonce);
  return sealInSlices(key, nonce, plaintext, undefined, inPlace);
}

/** Rejects when the tag does not match (wrong key, altered data); `inPlace` as for `seal`. */
export function open(key: Uint8Array, nonce: Uint8Array, sealed: Uint8Array, inPlace = false): Promise<Uint8Array> {
  if (sealed.length <= sliceAbove) return subtleCrypt("decrypt", key, nonce, sealed);
  checkParameters(key, nonce);
  return openInSlices(key, nonce, sealed, undefined, inPlace);
}
