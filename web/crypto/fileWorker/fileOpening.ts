import { toHex } from "../../foundation/codecs";
import { parseJsonBytes } from "../../foundation/http/jsonBytes";
import { decodeBase64 } from "../bulkText";
import {
  checkEnvelopeDigest,
  type DocumentKeyGrant,
  envelopeOf,
  grantOfEnvelope,
  refuseAgentLocal,
  unwrapEnvelopeDataKey,
} from "../documentEnvelopes";
import { decodeBase64InPlace, openContentInPlace, wipeAround } from "../inPlace";
import { kemUnwrap, meshLabel } from "../kemWrap";
import { checkedGroupKeyBlock, checkedMeshKeyBlock, type ReceivedMessage } from "../meshPayloads";
import { contentMember, type SignerKeys, textMember } from "../signatureChecks";

// The opening of a file from the whole answer that carries it (a KestraSend message or a document
// envelope), from the answer's bytes to the file's: it runs in the file worker, away from the page.
// The file's bytes end up as a view of the answer's own buffer, the rest of which is zero-filled.

/** Which answer the bytes are: a direct or a group message with a KestraSend file, or an envelope. */
export type FileAnswerKind = "mesh" | "group" | "envelope";

/** An opened file, with the name and type its sender declared ("" when none). */
export interface OpenedFile {
  bytes: Uint8Array;
  file: Blob;
  sha256: string;
  filename: string;
  mimeType: string;
}

/**
 * A document whose key this node does not hold is decrypted by the core service instead: its
 * envelope comes back as the answer's bytes, so that it need not be fetched a second time.
 */
export type FileOpening = { opened: OpenedFile } | { serverDecrypt: Uint8Array };

const notFilePayloadText = "Il messaggio non contiene un file.";
const blobSlice = 4 << 20;

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  return toHex(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>)));
}

/** The file with its digest; a file made of slices is registered without one copy of the whole. */
async function opened(bytes: Uint8Array, filename: string, mimeType: string): Promise<OpenedFile> {
  const parts: Blob[] = [];
  for (let at = 0; at < bytes.length; at += blobSlice) {
    parts.push(new Blob([bytes.subarray(at, at + blobSlice) as Uint8Array<ArrayBuffer>]));
    // each part is registered on the page's thread: a pause between them leaves it free meanwhile
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  const file = new Blob(parts);
  const sha256 = await sha256Hex(bytes);
  return { bytes, file, sha256, filename, mimeType };
}

/** The file inside a decrypted KestraSend payload, decoded over the payload's own bytes. */
async function payloadFile(plaintext: Uint8Array): Promise<OpenedFile> {
  const payload = await parseJsonBytes(plaintext, "bytes");
  const base64 = payload && typeof payload === "object" ? (payload as Record<string, unknown>).base64 : undefined;
  let bytes: Uint8Array;
  if (base64 instanceof Uint8Array) {
    bytes = await decodeBase64InPlace(base64);
    wipeAround(plaintext, bytes);
  } else if (typeof base64 === "string") {
    bytes = await decodeBase64(base64);
    plaintext.fill(0);
  } else {
    plaintext.fill(0);
    throw new Error(notFilePayloadText);
  }
  return opened(bytes, textMember(payload, "filename"), textMember(payload, "mimeType"));
}

async function messageFile(
  message: ReceivedMessage,
  group: boolean,
  nodeId: string,
  signers: SignerKeys,
  kemSecretKey: Uint8Array,
): Promise<OpenedFile> {
  const block = group
    ? await checkedGroupKeyBlock(message, nodeId, signers)
    : await checkedMeshKeyBlock(message, nodeId, signers);
  const messageKey = kemUnwrap(block, kemSecretKey, meshLabel);
  const plaintext = await openContentInPlace(
    messageKey,
    textMember(message, "content_nonce"),
    contentMember(message, "ciphertext"),
  );
  return payloadFile(plaintext);
}

/** The document's bytes (its envelope carries the file's base64, encrypted), checked against its digest. */
async function envelopeFile(
  envelope: Record<string, unknown>,
  answer: Uint8Array,
  kemSecretKey: Uint8Array,
): Promise<FileOpening> {
  const dataKey = unwrapEnvelopeDataKey(envelope, kemSecretKey);
  if (!dataKey) {
    refuseAgentLocal(envelope);
    return { serverDecrypt: answer };
  }
  const content = envelope.content_encryption;
  const plaintext = await openContentInPlace(
    dataKey,
    textMember(content, "nonce"),
    contentMember(content, "ciphertext"),
  );
  const bytes = await decodeBase64InPlace(plaintext);
  const file = await opened(
    bytes,
    textMember(envelope.metadata, "filename"),
    textMember(envelope.metadata, "content_type"),
  );
  try {
    checkEnvelopeDigest(envelope, file.sha256);
  } catch (error) {
    bytes.fill(0);
    throw error;
  }
  return { opened: file };
}

/**
 * Opens the file an answer carries, with this node's ML-KEM secret key (wiped here when done). A
 * message's sender is checked against its registered key in `signers` before anything is decrypted.
 */
export async function openFileAnswer(
  answer: Uint8Array,
  kind: FileAnswerKind,
  nodeId: string,
  signers: SignerKeys,
  kemSecretKey: Uint8Array,
): Promise<FileOpening> {
  try {
    const parsed = await parseJsonBytes(answer, "bytes");
    if (kind === "envelope") {
      return await envelopeFile(envelopeOf(parsed), answer, kemSecretKey);
    }
    const message = (parsed as { message?: unknown } | null)?.message;
    return {
      opened: await messageFile((message ?? {}) as ReceivedMessage, kind === "group", nodeId, signers, kemSecretKey),
    };
  } catch (error) {
    answer.fill(0);
    throw error;
  } finally {
    kemSecretKey.fill(0);
  }
}

/**
 * A copy of a document's data key for the recipient, from the envelope the answer carries, with
 * this node's ML-KEM secret key; the key and the answer are wiped here when done.
 */
export async function grantFromAnswer(
  answer: Uint8Array,
  recipientKey: string,
  kemSecretKey: Uint8Array,
): Promise<DocumentKeyGrant> {
  try {
    return grantOfEnvelope(envelopeOf(await parseJsonBytes(answer, "bytes")), kemSecretKey, recipientKey);
  } finally {
    answer.fill(0);
    kemSecretKey.fill(0);
  }
}
