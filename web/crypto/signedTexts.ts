import type { TextPieces } from "./bulkText";

// The texts this node signs besides the core service's challenges and the quorum transcript.
// Identifiers are inserted unchanged, as the core service gave them.

// The message texts end with the whole ciphertext, which may run to hundreds of megabytes: they
// are kept as pieces (the prefix, then the ciphertext's own pieces) and never joined.

function endingWith(prefix: string, ciphertext: TextPieces | Uint8Array): TextPieces {
  if (ciphertext instanceof Blob) return new Blob([prefix, ciphertext]);
  if (ciphertext instanceof Uint8Array) return [prefix, ciphertext];
  return [prefix, ...(typeof ciphertext === "string" ? [ciphertext] : ciphertext)];
}

/** What a message's signed text holds before its ciphertext. */
export const meshSignedPrefix = (sender: string, recipient: string) => `KV-MESH:${sender}:${recipient}:`;

export const groupMeshSignedPrefix = (groupId: string, sender: string) => `KV-GROUP-MESH:${groupId}:${sender}:`;

export const meshSignedText = (sender: string, recipient: string, ciphertext: TextPieces | Uint8Array): TextPieces =>
  endingWith(meshSignedPrefix(sender, recipient), ciphertext);

export const groupMeshSignedText = (groupId: string, sender: string, ciphertext: TextPieces | Uint8Array): TextPieces =>
  endingWith(groupMeshSignedPrefix(groupId, sender), ciphertext);

export const callOfferSignedText = (caller: string, callee: string, calleeKemCiphertext: string): string =>
  `KV-CALL-OFFER:${caller}:${callee}:${calleeKemCiphertext}`;

export const groupCallOfferSignedText = (groupId: string, caller: string): string =>
  `KV-GROUP-CALL-OFFER:${groupId}:${caller}`;

export const callAnswerSignedText = (callId: string, answeringNode: string): string =>
  `KV-CALL-ANSWER:${callId}:${answeringNode}`;

// A node-key proof must never produce a signature that could stand for one of the texts above
// or for a quorum vote.
const reservedChallengePrefixes = ["KV-", "KESTRAWARD-PQC-NODE-VOTE-V1|"];

export function isReservedChallenge(text: string): boolean {
  return reservedChallengePrefixes.some((prefix) => text.startsWith(prefix));
}
