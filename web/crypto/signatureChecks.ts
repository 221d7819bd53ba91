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

/** Node id to the ML-DSA-65 key the client holds for it: from the contact list or a group's member list. */
export type SignerKeys = ReadonlyMap<string, string>;

export const unregisteredSignerText = "Chiave ML-DSA-65 del mittente diversa da quella registrata per il suo nodo.";

/** The registered signing keys of the given nodes (records with `node_id` and `kv_public_key`); the first key of a node counts. */
export function signerKeysOf(nodes: readonly unknown[]): SignerKeys {
  const keys = new Map<string, string>();
  for (const node of nodes) {
    const id = textMember(node, "node_id");
    const key = textMember(node, "kv_public_key");
    if (id !== "" && key !== "" && !keys.has(id)) keys.set(id, key);
  }
  return keys;
}

/** The keys with this node's own, which no list may replace. */
export function withOwnSigner(signers: SignerKeys, nodeId: string, ownKey: string): SignerKeys {
  return new Map([...signers, [nodeId, ownKey]]);
}

/**
 * Checks what `signer` signed against the key registered for that node, never the key the record
 * carries: a node without a registered key, or a carried key other than the registered one, is
 * refused, signed or not. A missing signature passes only so. `signedText` gives null when the
 * record lacks what the text is built from.
 */
export async function checkRegisteredSignature(
  signers: SignerKeys,
  signer: string,
  carriedKey: string,
  signature: string,
  signedText: () => TextPieces | null,
) {
  const registered = signers.get(signer) ?? "";
  if (registered === "" || (carriedKey !== "" && carriedKey !== registered)) throw new Error(unregisteredSignerText);
  if (signature === "") return;
  const text = signedText();
  if (text === null) return;
  if (!(await verifyMessage(fromBase64(signature), text, fromBase64(registered)))) {
    throw new Error(invalidSignatureText);
  }
}
