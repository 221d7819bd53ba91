// ML-DSA-65 checks of what nodes sign for the service: key-proof challenges
// and quorum votes.
import { ml_dsa65 } from "@noble/post-quantum/ml-dsa.js";

export const signingKeyBytes = 1952;
export const kemKeyBytes = 1184;

/** True only for a valid signature of the text's UTF-8 bytes with an empty context. */
export function verifiesText(signatureBase64: string, text: string, publicKeyBase64: string): boolean {
  try {
    const signature = Buffer.from(signatureBase64, "base64");
    const publicKey = Buffer.from(publicKeyBase64, "base64");
    if (publicKey.length !== signingKeyBytes) return false;
    return ml_dsa65.verify(signature, new TextEncoder().encode(text), publicKey);
  } catch {
    return false;
  }
}
