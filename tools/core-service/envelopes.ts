// Document envelopes: the file's base64 text under AES-256-GCM with a fresh
// data key, and that key wrapped with ML-KEM-768 for each holder.
import { createCipheriv, createDecipheriv, hkdfSync, randomBytes } from "node:crypto";
import { ml_kem768 } from "@noble/post-quantum/ml-kem.js";

export const envelopeLabel = "Kestravale-Envelope-ML-KEM-768";

export interface WrappedKey {
  kem_ciphertext: string;
  wrap_nonce: string;
  wrapped_data_key: string;
}

function wrappingKey(sharedSecret: Uint8Array): Buffer {
  return Buffer.from(hkdfSync("sha256", sharedSecret, Buffer.alloc(0), envelopeLabel, 32));
}

export function seal(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array): Buffer {
  const cipher = createCipheriv("aes-256-gcm", key, nonce);
  return Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
}

/** Throws when the tag does not match. */
export function open(key: Uint8Array, nonce: Uint8Array, sealed: Uint8Array): Buffer {
  if (sealed.length < 16 || nonce.length !== 12) throw new Error("malformed AES-GCM input");
  const decipher = createDecipheriv("aes-256-gcm", key, nonce);
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

export function wrapDataKey(dataKey: Uint8Array, publicKeyBase64: string): WrappedKey {
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(Buffer.from(publicKeyBase64, "base64"));
  const kek = wrappingKey(sharedSecret);
  const nonce = randomBytes(12);
  return {
    kem_ciphertext: Buffer.from(cipherText).toString("base64"),
    wrap_nonce: nonce.toString("base64"),
    wrapped_data_key: seal(kek, nonce, dataKey).toString("base64"),
  };
}

export function unwrapDataKey(copy: WrappedKey, secretKey: Uint8Array): Buffer {
  const sharedSecret = ml_kem768.decapsulate(Buffer.from(copy.kem_ciphertext, "base64"), secretKey);
  return open(
    wrappingKey(sharedSecret),
    Buffer.from(copy.wrap_nonce, "base64"),
    Buffer.from(copy.wrapped_data_key, "base64"),
  );
}

/** The service's own key pair, which lets it open envelopes for nodes without a copy of their own. */
export function serviceKeyPair() {
  const { publicKey, secretKey } = ml_kem768.keygen();
  return { publicKey: Buffer.from(publicKey).toString("base64"), secretKey };
}
