// The encrypted fields nodes post with messages, checked for shape and kept
// as received, and the writing of records whose ciphertext may be huge.
import { HttpError, RawJson } from "./http";
import { base64Text, boundedText, invalid, maxMetadataLength, plainObject } from "./fields";
import type { DirectMessage, GroupMessageEntry, Payload, Records } from "./records";
import { DamagedContent, reportDamage, type Table } from "./storage/table";

const kemCiphertextBytes = 1088;
const nonceBytes = 12;
const wrappedKeyBytes = 48;
const signatureBytes = 3309;

function kemAlgorithm(fields: Record<string, unknown>): "ML-KEM-768" {
  if (fields.kem_algorithm !== "ML-KEM-768") throw invalid("kem_algorithm");
  return "ML-KEM-768";
}

/** Checked whole, however large: answers splice it between quotes as it stands. */
function ciphertextText(fields: Record<string, unknown>): string {
  const value = base64Text(fields, "ciphertext");
  if (value.length < 24) throw invalid("ciphertext");
  return value;
}

function keyCopy(fields: Record<string, unknown>, prefix: string) {
  return {
    [`${prefix}kem_ciphertext`]: base64Text(fields, `${prefix}kem_ciphertext`, kemCiphertextBytes),
    [`${prefix}wrap_nonce`]: base64Text(fields, `${prefix}wrap_nonce`, nonceBytes),
    [`${prefix}wrapped_key`]: base64Text(fields, `${prefix}wrapped_key`, wrappedKeyBytes),
  };
}

/** The ten fields of a direct message, in their order. */
export function directPayload(fields: Record<string, unknown>): Payload {
  const algorithm = kemAlgorithm(fields);
  const forRecipient = keyCopy(fields, "");
  const contentNonce = base64Text(fields, "content_nonce", nonceBytes);
  const ciphertext = ciphertextText(fields);
  return {
    kem_algorithm: algorithm,
    ...forRecipient,
    content_nonce: contentNonce,
    ciphertext,
    ...keyCopy(fields, "sender_"),
    signature: base64Text(fields, "signature", signatureBytes),
  };
}

/** The five fields of a group message; every member of `members` needs a key copy, and only they. */
export function groupPayload(fields: Record<string, unknown>, members: string[]): Payload {
  const algorithm = kemAlgorithm(fields);
  const contentNonce = base64Text(fields, "content_nonce", nonceBytes);
  const ciphertext = ciphertextText(fields);
  if (!Array.isArray(fields.recipients)) throw invalid("recipients");
  const recipients = fields.recipients.map((entry) => {
    if (!plainObject(entry) || typeof entry.node_id !== "string") throw invalid("recipients");
    if (!members.includes(entry.node_id)) throw new HttpError(400, "Destinatario non membro del gruppo.");
    return { node_id: entry.node_id, kem_algorithm: kemAlgorithm(entry), ...keyCopy(entry, "") };
  });
  const covered = new Set(recipients.map((entry) => entry.node_id));
  if (covered.size !== recipients.length) throw invalid("recipients");
  if (members.some((member) => !covered.has(member))) {
    throw new HttpError(400, "Manca la chiave incapsulata per un membro del gruppo.");
  }
  return {
    kem_algorithm: algorithm,
    content_nonce: contentNonce,
    ciphertext,
    recipients,
    signature: base64Text(fields, "signature", signatureBytes),
  };
}

export function messageMetadata(fields: Record<string, unknown>, messageType: string) {
  if (messageType === "chat") return undefined;
  if (!plainObject(fields.metadata)) throw invalid("metadata");
  const { filename, mime_type: mimeType, size } = fields.metadata;
  if (typeof filename !== "string" || typeof mimeType !== "string" || !Number.isSafeInteger(size)) {
    throw invalid("metadata");
  }
  boundedText(JSON.stringify(fields.metadata), "metadata", maxMetadataLength);
  return { ...fields.metadata };
}

export function messageType(fields: Record<string, unknown>): "chat" | "kestrasend" {
  if (fields.message_type !== "chat" && fields.message_type !== "kestrasend") throw invalid("message_type");
  return fields.message_type;
}

/** A KestraSend file (not a voice note) whose ciphertext a page may leave out. */
export function isDroppedFile(type: string, metadata: Record<string, unknown> | undefined): boolean {
  return type === "kestrasend" && metadata?.is_voice !== true;
}

/**
 * Which content a message goes out with: all of it (its own answer, where damage is refused), or a page's, where a
 * damaged content is left out alone (the client shows that message cannot be opened) and, when the page asks, so
 * are KestraSend files; or none, for a content too large for a page.
 */
export type ContentOut = "whole" | "page" | "page-without-files" | "none";

/** A stored message's payload fields, with its ciphertext as `ContentOut` says. */
export function payloadOut(
  records: Records,
  table: Table<DirectMessage> | Table<GroupMessageEntry>,
  message: DirectMessage | GroupMessageEntry,
  content: ContentOut,
): Payload {
  const fields = { ...message.payload };
  delete fields.ciphertext;
  if (content === "none") return fields;
  if (content === "page-without-files" && isDroppedFile(message.messageType, message.metadata)) return fields;
  // A message just written still holds its ciphertext; a stored one is read back and checked.
  const ciphertext = message.payload.ciphertext;
  if (typeof ciphertext === "string") return { ...fields, ciphertext };
  try {
    return { ...fields, ciphertext: records.ciphertextOf(table, message.id).toString("utf8") };
  } catch (error) {
    if (content === "whole" || !(error instanceof DamagedContent)) throw error;
    reportDamage(error);
    return fields;
  }
}

/** `{ [name]: record }` written with the record's ciphertext as a piece of its own. */
export function wrappedRecord(name: string, record: Record<string, unknown>): RawJson | Record<string, unknown> {
  const { ciphertext, ...rest } = record;
  if (typeof ciphertext !== "string") return { [name]: record };
  const head = JSON.stringify({ [name]: rest });
  const key = `${Object.keys(rest).length ? "," : ""}"ciphertext":"`;
  return new RawJson(head.slice(0, -2) + key, ciphertext, '"}}', `${name} ${String(record.id)}: ciphertext`);
}

/** Only the sender edits, only texts, with a whole new payload; the message keeps its id and time. */
export function applyEdit(
  message: { senderNodeId: string; messageType: string; metadata?: Record<string, unknown>; payload: Payload },
  fields: Record<string, unknown>,
  nodeId: string,
  payload: (fields: Record<string, unknown>) => Payload,
  editedAt: string,
): void {
  if (fields.sender_node_id !== nodeId || message.senderNodeId !== nodeId) {
    throw new HttpError(403, "Solo il mittente può modificare il messaggio.");
  }
  if (message.messageType !== "chat") throw new HttpError(400, "Si possono modificare solo i messaggi di testo.");
  message.payload = payload(fields);
  message.metadata = { ...message.metadata, edited: true, edited_at: editedAt };
}
