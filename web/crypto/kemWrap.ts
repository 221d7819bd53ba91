import { fromBase64, randomBytes, toBase64 } from "../foundation/codecs";
import { gcmNonceLength, openSync, sealSync } from "./aesGcm";
import { wrappingKey } from "./keyDerivation";
import { kemDecapsulate, kemEncapsulate } from "./mlKem";

export const envelopeLabel = "Kestravale-Envelope-ML-KEM-768";
export const meshLabel = "Kestravale-Mesh-ML-KEM-768";
export const callLabel = "Kestravale-Call-ML-KEM-768";

export type WrapLabel = typeof envelopeLabel | typeof meshLabel | typeof callLabel;

/** One 32-byte key wrapped for one ML-KEM-768 encapsulation key, all three parts base64. */
export type KemWrapBlock = {
  kemCiphertext: string;
  wrapNonce: string;
  wrappedKey: string;
};

/** Wraps a 32-byte key for the holder of the base64 encapsulation key; a new encapsulation each time. */
export function kemWrap(key: Uint8Array, recipientKey: string, label: WrapLabel): KemWrapBlock {
  const { ciphertext, sharedSecret } = kemEncapsulate(fromBase64(recipientKey), randomBytes(32));
  const kek = wrappingKey(sharedSecret, label);
  sharedSecret.fill(0);
  const nonce = randomBytes(gcmNonceLength);
  const wrapped = sealSync(kek, nonce, key);
  kek.fill(0);
  return {
    kemCiphertext: toBase64(ciphertext),
    wrapNonce: toBase64(nonce),
    wrappedKey: toBase64(wrapped),
  };
}

/** The wrapped key, or an exception on a wrong key, wrong label, altered data or wrong lengths. */
export function kemUnwrap(block: KemWrapBlock, decapsulationKey: Uint8Array, label: WrapLabel): Uint8Array {
  const sharedSecret = kemDecapsulate(fromBase64(block.kemCiphertext), decapsulationKey);
  const kek = wrappingKey(sharedSecret, label);
  sharedSecret.fill(0);
  try {
    return openSync(kek, fromBase64(block.wrapNonce), fromBase64(block.wrappedKey));
  } finally {
    kek.fill(0);
  }
}
