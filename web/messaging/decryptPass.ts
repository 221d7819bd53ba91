import { isSuperseded } from "../foundation/generations";
// The decryption pass over a shown conversation: one message at a time, each ciphertext once.
import type { ChatMessage } from "./messagingState";

export interface PassResult {
  texts: Map<string, string>;
  ciphertexts: Map<string, string>;
}

/** Files are decrypted only when opened; a voice note travels as a file flagged as voice. */
export function isDecryptedInList(message: ChatMessage): boolean {
  return message.message_type !== "kestrasend" || message.metadata?.is_voice === true;
}

const ciphertextOf = (message: ChatMessage) => (typeof message.ciphertext === "string" ? message.ciphertext : "");

/** The messages whose current ciphertext has no text yet: new ones, and ones edited on the other side. */
export function needsDecryption(
  message: ChatMessage,
  texts: ReadonlyMap<string, string>,
  ciphertexts: ReadonlyMap<string, string>,
): boolean {
  if (!isDecryptedInList(message)) return false;
  return !texts.has(message.id) || ciphertexts.get(message.id) !== ciphertextOf(message);
}

/**
 * Decrypts what needs it, in list order and one at a time; a message this node cannot read gets the placeholder and
 * is not tried again until its ciphertext changes.
 */
export async function decryptConversation(
  messages: readonly ChatMessage[],
  known: { texts: ReadonlyMap<string, string>; ciphertexts: ReadonlyMap<string, string> },
  decrypt: (message: ChatMessage) => Promise<string>,
  placeholder: string,
): Promise<PassResult> {
  const result: PassResult = { texts: new Map(), ciphertexts: new Map() };
  for (const message of messages) {
    if (!needsDecryption(message, known.texts, known.ciphertexts)) continue;
    try {
      result.texts.set(message.id, await decrypt(message));
    } catch (error) {
      // a pass a lock or a session end overtook ends here: its texts are dropped, not marked unreadable
      if (isSuperseded(error)) throw error;
      result.texts.set(message.id, placeholder);
    }
    result.ciphertexts.set(message.id, ciphertextOf(message));
  }
  return result;
}
