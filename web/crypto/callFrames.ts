import { fromBase64, randomBytes, toBase64 } from "../foundation/codecs";
import { gcmNonceLength, openSync, sealSync } from "./aesGcm";

/** One encrypted audio chunk: base64 nonce and base64 AES-256-GCM output (tag appended). */
export type CallFrame = { nonce: string; ciphertext: string };

const wipedKeyText = "Chiave di sessione della chiamata non valida.";

// A key that a lock or the end of the call has zero-filled must not go on protecting audio, and
// an all-zero key from a caller is no secret at all.
export function requireLiveKey(sessionKey: Uint8Array): void {
  if (sessionKey.every((byte) => byte === 0)) throw new Error(wipedKeyText);
}

/** Synchronous, so one tick of the call encrypts its chunk without yielding; the chunk is wiped. */
export function encryptVoiceCallFrame(sessionKey: Uint8Array, base64Chunk: string): CallFrame {
  requireLiveKey(sessionKey);
  const chunk = fromBase64(base64Chunk);
  const nonce = randomBytes(gcmNonceLength);
  try {
    return {
      nonce: toBase64(nonce),
      ciphertext: toBase64(sealSync(sessionKey, nonce, chunk)),
    };
  } finally {
    chunk.fill(0);
  }
}

/** PCM bytes of one frame; throws on a tag mismatch (the caller drops that frame). */
export function decryptVoiceCallFrame(sessionKey: Uint8Array, nonce: string, ciphertext: string): Uint8Array {
  requireLiveKey(sessionKey);
  return openSync(sessionKey, fromBase64(nonce), fromBase64(ciphertext));
}
