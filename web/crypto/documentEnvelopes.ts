import * as v from "valibot";
import { sanitizeFileName, sniffContentType } from "../foundation/codecs";
import { listOf, optionalRecord, recordOf, text } from "../foundation/http/shapes";
import { decodeBase64 } from "./bulkText";
import { envelopeLabel, kemUnwrap, kemWrap } from "./kemWrap";
import { withKemSecretKey } from "./nodeKeys";
import { openBase64Content } from "./sealedContent";
import { type DecryptedPreview, sha256Hex, trackPreview } from "./previews";
import { contentMember, textMember } from "./signatureChecks";
import type { VaultContext } from "./vaultContext";

/** A document envelope as the core service sends it; only the members below are read. */
export type DocumentEnvelope = {
  recipients?: unknown;
  key_encapsulation?: unknown;
  content_encryption?: unknown;
  metadata?: unknown;
  [member: string]: unknown;
};

export type DocumentKeyGrant = {
  kem_algorithm: "ML-KEM-768";
  kem_ciphertext: string;
  wrapped_data_key: string;
  wrap_nonce: string;
};

/** POST "/api/envelope/decrypt-text" with {envelope}; resolves with the answer's body. */
export type EnvelopeDecryptRequest = (envelope: DocumentEnvelope) => Promise<unknown>;

const notAuthorisedText =
  "Questo nodo desktop non è autorizzato a decifrare il documento. Condividilo con questo nodo dall\u2019app o dal dispositivo proprietario.";
const digestMismatchText = "Integrità compromessa: hash SHA-256 non corrispondente.";
const noShareKeyText =
  "Impossibile estrarre la chiave del documento: questo nodo desktop non possiede una chiave autorizzata per questo file.";
const tooManyCopiesText = "Busta del documento non valida: troppe copie della chiave.";

/**
 * More key copies than any real sharing makes. Each copy tried costs one decapsulation, so an
 * envelope listing more is refused before any is tried.
 */
export const maxEnvelopeKeyCopies = 1_000;

const keyCopyFields = { kem_ciphertext: text, wrap_nonce: text, wrapped_data_key: text };

const envelopeShape = v.looseObject({
  recipients: listOf(v.looseObject(keyCopyFields)),
  key_encapsulation: optionalRecord(v.looseObject({ ...keyCopyFields, recipient_key_origin: text })),
  content_encryption: optionalRecord(v.looseObject({ nonce: text })),
  metadata: optionalRecord(v.looseObject({ filename: text, content_type: text, original_sha256: text })),
});

/** The envelope's key copies; refused when there are more than any real sharing makes. */
function keyCopies(envelope: DocumentEnvelope): unknown[] {
  const recipients = Array.isArray(envelope.recipients) ? envelope.recipients : [];
  if (recipients.length > maxEnvelopeKeyCopies) throw new Error(tooManyCopiesText);
  return recipients;
}

/**
 * An envelope as it enters, in its typed form: members of the wrong type read as absent, key
 * copies that are no records are left out, and too long a list of copies is refused.
 */
export function envelopeOf(answer: unknown): DocumentEnvelope {
  if (answer && typeof answer === "object") keyCopies(answer as DocumentEnvelope);
  return recordOf(envelopeShape, answer) ?? {};
}

/** This node's data key from one key copy, or null for a missing, foreign or malformed copy. */
export function tryUnwrapDataKeyFromBlock(copy: unknown, secretKey: Uint8Array): Uint8Array | null {
  const block = {
    kemCiphertext: textMember(copy, "kem_ciphertext"),
    wrapNonce: textMember(copy, "wrap_nonce"),
    wrappedKey: textMember(copy, "wrapped_data_key"),
  };
  if (block.kemCiphertext === "" || block.wrapNonce === "" || block.wrappedKey === "") return null;
  try {
    return kemUnwrap(block, secretKey, envelopeLabel);
  } catch {
    return null;
  }
}

/** Tries the recipient copies in order, then `key_encapsulation`. */
export function unwrapEnvelopeDataKey(envelope: DocumentEnvelope, secretKey: Uint8Array): Uint8Array | null {
  for (const copy of keyCopies(envelope)) {
    const key = tryUnwrapDataKeyFromBlock(copy, secretKey);
    if (key) return key;
  }
  return envelope.key_encapsulation ? tryUnwrapDataKeyFromBlock(envelope.key_encapsulation, secretKey) : null;
}

async function dataKeyOf(vault: VaultContext, envelope: DocumentEnvelope): Promise<Uint8Array | null> {
  return withKemSecretKey(await vault.ensureKeys(), (secretKey) => unwrapEnvelopeDataKey(envelope, secretKey));
}

/** With no key copy for this node, a document kept for this computer alone is refused outright. */
export function refuseAgentLocal(envelope: DocumentEnvelope): void {
  if (textMember(envelope.key_encapsulation, "recipient_key_origin") === "agent-local") {
    throw new Error(notAuthorisedText);
  }
}

/** Throws when the envelope names the file's SHA-256 and the decrypted file has another. */
export function checkEnvelopeDigest(envelope: DocumentEnvelope, digest: string): void {
  const expected = textMember(envelope.metadata, "original_sha256");
  if (expected !== "" && expected !== digest) throw new Error(digestMismatchText);
}

/** The name a document is shown and saved under: the envelope's, else one made of its id. */
export const documentFileName = (declared: string, documentId: string | number): string =>
  sanitizeFileName(declared || `document_${documentId}.pdf`);

/** The file's bytes as the core service decrypts them; a document kept for this computer alone is refused. */
async function serverFileBytes(
  envelope: DocumentEnvelope,
  decryptOnServer: EnvelopeDecryptRequest,
): Promise<Uint8Array> {
  refuseAgentLocal(envelope);
  return decodeBase64(textMember(await decryptOnServer(envelope), "text"));
}

/** The file's bytes: the decrypted base64 text decoded, locally or by the core service. */
async function fileBytes(
  vault: VaultContext,
  envelope: DocumentEnvelope,
  decryptOnServer: EnvelopeDecryptRequest,
): Promise<Uint8Array> {
  const dataKey = await dataKeyOf(vault, envelope);
  if (dataKey) {
    const content = envelope.content_encryption;
    // the plaintext is the file's base64 as ASCII bytes: decode it without making a text of it
    return openBase64Content(dataKey, textMember(content, "nonce"), contentMember(content, "ciphertext"), decodeBase64);
  }
  return serverFileBytes(envelope, decryptOnServer);
}

/** The preview of a document's bytes, checked against the envelope's digest. */
async function documentPreview(
  vault: VaultContext,
  envelope: DocumentEnvelope,
  documentId: string | number,
  bytesOf: () => Promise<Uint8Array>,
): Promise<DecryptedPreview> {
  const scope = vault.registry.scope();
  return trackPreview(scope, await bytesOf(), async (bytes) => {
    const digest = await sha256Hex(bytes);
    checkEnvelopeDigest(envelope, digest);
    const filename = documentFileName(textMember(envelope.metadata, "filename"), documentId);
    const mimeType = sniffContentType(bytes, textMember(envelope.metadata, "content_type"), filename);
    return { sha256: digest, filename, mimeType };
  });
}

export function decryptEnvelope(
  vault: VaultContext,
  envelope: DocumentEnvelope,
  documentId: string | number,
  decryptOnServer: EnvelopeDecryptRequest,
): Promise<DecryptedPreview> {
  return documentPreview(vault, envelope, documentId, () => fileBytes(vault, envelope, decryptOnServer));
}

/**
 * A document whose key copies the file worker already tried, none of them this node's: decrypted
 * by the core service without trying them again on the page.
 */
export function serverDecryptedPreview(
  vault: VaultContext,
  envelope: DocumentEnvelope,
  documentId: string | number,
  decryptOnServer: EnvelopeDecryptRequest,
): Promise<DecryptedPreview> {
  return documentPreview(vault, envelope, documentId, () => serverFileBytes(envelope, decryptOnServer));
}

/** A copy of the envelope's data key for the recipient; only a node holding its own copy can share. */
export function grantOfEnvelope(
  envelope: DocumentEnvelope,
  secretKey: Uint8Array,
  recipientKey: string,
): DocumentKeyGrant {
  const dataKey = unwrapEnvelopeDataKey(envelope, secretKey);
  if (!dataKey) throw new Error(noShareKeyText);
  try {
    const copy = kemWrap(dataKey, recipientKey, envelopeLabel);
    return {
      kem_algorithm: "ML-KEM-768",
      kem_ciphertext: copy.kemCiphertext,
      wrapped_data_key: copy.wrappedKey,
      wrap_nonce: copy.wrapNonce,
    };
  } finally {
    dataKey.fill(0);
  }
}

export async function wrapDocumentKeyForRecipient(
  vault: VaultContext,
  envelope: DocumentEnvelope,
  recipientKey: string,
): Promise<DocumentKeyGrant> {
  return withKemSecretKey(await vault.ensureKeys(), (secretKey) => grantOfEnvelope(envelope, secretKey, recipientKey));
}
