import { hkdf } from "@noble/hashes/hkdf.js";
import { sha256 } from "@noble/hashes/sha2.js";

/** RFC 5869 HKDF with SHA-256; an empty salt means 32 zero bytes. */
export function hkdfSha256(ikm: Uint8Array, salt: Uint8Array, info: Uint8Array, length: number): Uint8Array {
  return hkdf(sha256, ikm, salt, info, length);
}

/** The 32-byte wrapping key of one ML-KEM shared secret under one domain label. */
export function wrappingKey(sharedSecret: Uint8Array, label: string): Uint8Array {
  return hkdfSha256(sharedSecret, new Uint8Array(0), new TextEncoder().encode(label), 32);
}
