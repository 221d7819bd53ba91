import { fromBase64 } from "../foundation/codecs";
import type { Base64Content, TextPieces } from "./bulkText";
import { verifyMessage } from "./mlDsa";

// Members through which the core service hands out the ML-DSA-65 key of the node that signed:
// the key a node registered at enrolment as `kv_public_key`.
export const senderSigningKeyField = "sender_kv_public_key";
export const callerSigningKeyField = "caller_kv_public_key";
export const calleeSigningKeyField = "callee_kv_public_key";

export const invalidSignatureText = "Firma ML-DSA-65 del mittente non valida.";

export function textMember(record: unknown, name: string): string {
  if (!record || typeof record !== "object") return "";
  const value = (record as Record<string, unknown>)[name];
  return typeof value === "string" ? value : "";
}

/** A member that may carry large base64 content: a text, or its bytes as a large answer keeps them. */
export function contentMember(record: unknown, name: string): Base64Content {
  if (!record || typeof record !== "object") return "";
  const value = (record as Record<string, unknown>)[name];
  return typeof value === "string" || value instanceof Uint8Array ? value : "";
}

/**
 * Checks a signature whenever both it and the signer's key are present; a missing one never
 * blocks. `signedText` gives null when the record lacks what the text is built from.
 */
export async function checkSignature(signature: string, signerKey: string, signedText: () => TextPieces | null) {
  if (signature === "" || signerKey === "") return;
  const text = signedText();
  if (text === null) return;
  if (!(await verifyMessage(fromBase64(signature), text, fromBase64(signerKey)))) {
    throw new Error(invalidSignatureText);
  }
}
