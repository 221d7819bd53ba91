// The encrypted fields nodes post with messages, checked for shape and kept
// as received, and the writing of records whose ciphertext may be huge.
import { HttpError, RawJson } from "./http";
import { base64Text, invalid, plainObject } from "./fields";
import type { DirectMessage, GroupMessageEntry, Payload, Records } from "./records";
import type { Table } from "./storage/table";

const kemCiphertextBytes = 1088;
const nonceBytes = 12;
const wrappedKeyBytes = 48;
const signatureBytes = 3309;

function kemAlgorithm(fields: Record<string, unknown>): "ML-KEM-768" {
  if (fields.kem_algorithm !== "ML-KEM-768") throw invalid("kem_algorithm");
  return "ML-KEM-768";
}

const base64Shape = /^[A-Za-z0-9+/]*={0,2}$/;

/** A large ciphertext is checked by its length and its ends: a full scan would cost as much as the copy. */
function ciphertextText(fields: Record<string, unknown>): string {
  const value = fields.ciphertext;
  if (typeof value !== "string" || value.length < 24 || value.length % 4 !== 0) throw invalid("ciphertext");
  const probe = value.length <= 4096 ? value : value.slice(0, 64) + value.slice(-64);
  if (!base64Shape.test(probe)) throw invalid("ciphertext");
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

/** A stored message's payload fields, with its ciphertext unless a page leaves the file out. */
export function payloadOut(
  records: Records,
  table: Table<DirectMessage> | Table<GroupMessageEntry>,
  message: DirectMessage | GroupMessageEntry,
  dropFile: boolean,
): Payload {
  const fields = { ...message.payload };
  delete fields.ciphertext;
  if (dropFile && isDroppedFile(message.messageType, message.metadata)) return fields;
  // A message just written still holds its ciphertext; a stored one is read back and checked.
  const ciphertext = message.payload.ciphertext;
  if (typeof ciphertext === "string") return { ...fields, ciphertext };
  return { ...fields, ciphertext: records.ciphertextOf(table, message.id).toString("utf8") };
}

/** `{ [name]: record }` written with the record's ciphertext as a piece of its own. */
export function wrappedRecord(name: string, record: Record<string, unknown>): RawJson {
  const { ciphertext, ...rest } = record;
  if (typeof ciphertext !== "string") return new RawJson([JSON.stringify({ [name]: record })]);
  const head = JSON.stringify({ [name]: rest });
  // base64 needs no escaping inside a JSON text
  return new RawJson([head.slice(0, -2), `${Object.keys(rest).length ? "," : ""}"ciphertext":"`, ciphertext, '"}}']);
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
