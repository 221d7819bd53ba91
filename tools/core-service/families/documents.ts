// Documents: uploads turned into envelopes for the uploading node, the list,
// envelope download and server-side decryption, moving, renaming, deleting,
// and shares appended to the envelope as key copies.
import { createHash, randomBytes } from "node:crypto";
import { HttpError, objectBody, RawJson, requiredText, type Route } from "../http";
import { base64Text, boundedText, firstCharacters, invalid, maxLabelLength, plainObject, queryText } from "../fields";
import { envelopeLabel, open, seal, unwrapDataKey, wrapDataKey } from "../envelopes";
import { type DocumentEntry, type KeyCopy, type NodeEntry, recordsOf, type Records } from "../records";
import { listAnswer } from "../listAnswers";
import { maxUploadBytes, MultipartBody } from "../multipart";
import type { UserAccount } from "../state";
import { accessibleFolder } from "./folders";

const isControl = (character: string) => character.charCodeAt(0) < 0x20;

export function cleanFileName(value: unknown): string {
  if (typeof value !== "string") throw invalid("name");
  const name = value.trim();
  const unsafe = /[/\\]/.test(name) || [...name].some(isControl) || name === "." || name === "..";
  if (name === "" || unsafe) throw new HttpError(400, "Nome del file non valido.");
  return boundedText(name, "name", maxLabelLength);
}

/** The uploaded name without any directory part or control characters; "document" when nothing is left. */
function uploadName(value: string | undefined): string {
  const last = (value ?? "").split(/[/\\]/).pop() ?? "";
  const base = [...last]
    .filter((character) => !isControl(character))
    .join("")
    .trim();
  return base === "" || base === "." || base === ".." ? "document" : firstCharacters(base, maxLabelLength);
}

function sharedWith(records: Records, document: DocumentEntry, user: UserAccount): boolean {
  return document.shares.some((share) => records.node(share.recipient_node_id)?.ownerId === user.id);
}

/** A document this account owns or that was shared with one of its nodes; others are unknown to it. */
function readable(records: Records, user: UserAccount, id: string): DocumentEntry {
  const document = records.documents.get(id);
  if (
    !document ||
    document.status === "deleted" ||
    (document.ownerId !== user.id && !sharedWith(records, document, user))
  ) {
    throw new HttpError(404, "Documento non trovato.");
  }
  return document;
}

function owned(records: Records, user: UserAccount, id: string): DocumentEntry {
  const document = readable(records, user, id);
  if (document.ownerId !== user.id) throw new HttpError(403, "Solo il proprietario può modificare il documento.");
  return document;
}

function documentOut(records: Records, document: DocumentEntry, user: UserAccount) {
  return {
    id: document.id,
    name: document.filename,
    original_filename: document.filename,
    original_size: document.size,
    content_type: document.contentType,
    status: document.status,
    folder_id: document.ownerId === user.id ? document.folderId : null,
    owner_email: records.state.users.get(document.ownerId)?.email ?? "",
    owner_node_id: document.ownerNodeId,
    shared_with_me: document.ownerId !== user.id,
    shares_count: document.shares.length,
    original_sha256: document.sha256,
    kem_algorithm: "ML-KEM-768",
    created_at: document.createdAt,
    updated_at: document.updatedAt,
  };
}

function envelopeOut(records: Records, document: DocumentEntry): RawJson {
  const head = {
    format: "kvale",
    version: 1,
    document_id: document.id,
    kem_algorithm: "ML-KEM-768",
    wrap_label: envelopeLabel,
    recipients: [document.ownerCopy, ...document.shares],
    key_encapsulation: { ...document.serviceCopy, recipient_key_origin: "core-service" },
    metadata: {
      original_sha256: document.sha256,
      filename: document.filename,
      content_type: document.contentType,
      size: document.size,
      created_at: document.createdAt,
    },
  };
  const text = JSON.stringify(head);
  const content = `,"content_encryption":{"algorithm":"AES-256-GCM","nonce":"${document.contentNonce}","ciphertext":"`;
  return new RawJson(text.slice(0, -1) + content, records.documentContent(document), '"}}', `document ${document.id}`);
}

function keyCopy(fields: Record<string, unknown>, recipientNodeId: string, createdAt: string): KeyCopy {
  if (fields.kem_algorithm !== "ML-KEM-768") throw invalid("kem_algorithm");
  return {
    recipient_node_id: recipientNodeId,
    kem_algorithm: "ML-KEM-768",
    kem_ciphertext: base64Text(fields, "kem_ciphertext", 1088),
    wrap_nonce: base64Text(fields, "wrap_nonce", 12),
    wrapped_data_key: base64Text(fields, "wrapped_data_key", 48),
    created_at: createdAt,
  };
}

function shareOut(records: Records, document: DocumentEntry, share: KeyCopy) {
  const node = records.nodes.get(share.recipient_node_id);
  return {
    document_id: document.id,
    recipient_node_id: share.recipient_node_id,
    recipient_node_name: node?.name ?? "",
    owner_email: node ? (records.owner(node)?.email ?? "") : "",
    created_at: share.created_at,
  };
}

export const documentRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/documents/list",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      // A cheap text search narrows the shared ones; the parsed shares decide.
      const documents = records.documents
        .where(
          "owner_id = ? OR EXISTS (SELECT 1 FROM nodes WHERE nodes.owner_id = ? " +
            "AND instr(documents.shares, '\"' || nodes.key || '\"') > 0)",
          user.id,
          user.id,
        )
        .filter((d) => d.ownerId === user.id || (d.status !== "deleted" && sharedWith(records, d, user)));
      return { body: listAnswer("documents", documents, (document) => documentOut(records, document, user), query) };
    },
  },
  {
    method: "POST",
    path: "/api/documents/encrypt-for-node",
    auth: true,
    body: "multipart",
    handle: ({ state, user, query, body }) => {
      const records = recordsOf(state);
      const node = records.ownNode(user, queryText(query, "node_id"));
      const folderId = query.get("folder_id");
      if (folderId !== null) accessibleFolder(records, user, folderId);
      if (!(body instanceof MultipartBody)) throw new HttpError(400, 'Manca la parte "file" del modulo.');
      const file = body.part("file");
      if (!file) throw new HttpError(400, 'Manca la parte "file" del modulo.');
      if (file.data.length > maxUploadBytes) throw new HttpError(413, "Il file supera il limite di 200 MB.");
      const dataKey = randomBytes(32);
      const nonce = randomBytes(12);
      const sealed = seal(dataKey, nonce, Buffer.from(file.data.toString("base64"), "latin1"));
      const now = records.nextTime();
      const document: DocumentEntry = {
        id: records.newId(),
        ownerId: user.id,
        ownerNodeId: node.id,
        filename: uploadName(file.filename),
        contentType: boundedText(file.contentType, "content_type", maxLabelLength) || "application/octet-stream",
        size: file.data.length,
        sha256: createHash("sha256").update(file.data).digest("hex"),
        status: "encrypted",
        folderId,
        createdAt: now,
        updatedAt: now,
        contentNonce: nonce.toString("base64"),
        contentBase64: Buffer.from(sealed.toString("base64"), "latin1"),
        ownerCopy: {
          recipient_node_id: node.id,
          kem_algorithm: "ML-KEM-768",
          ...wrapDataKey(dataKey, node.kemPublicKey),
          created_at: now,
        },
        serviceCopy: { kem_algorithm: "ML-KEM-768", ...wrapDataKey(dataKey, records.serviceKem().publicKey) },
        shares: [],
      };
      dataKey.fill(0);
      body.release();
      records.documents.set(document.id, document);
      return { status: 201, body: { document: documentOut(records, document, user) } };
    },
  },
  {
    method: "GET",
    path: "/api/documents/share-targets",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const target = (node: NodeEntry) => ({
        node_id: node.id,
        node_name: node.name,
        owner_email: records.owner(node)?.email ?? "",
        kem_public_key: node.kemPublicKey,
        trust_status: node.trustStatus,
        runtime_status: records.isOnline(node) ? "online" : "offline",
      });
      return { body: listAnswer("targets", records.visibleNodes(user), target, query) };
    },
  },
  {
    method: "GET",
    path: "/api/documents/:id/download-kvale",
    auth: true,
    answer: "large",
    handle: ({ state, user, params }) => {
      const records = recordsOf(state);
      return { body: envelopeOut(records, readable(records, user, params.id)) };
    },
  },
  {
    method: "PATCH",
    path: "/api/documents/:id/folder",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const document = owned(records, user, params.id);
      if (!("folder_id" in fields)) throw invalid("folder_id");
      const folderId = fields.folder_id === null ? null : accessibleFolder(records, user, fields.folder_id).id;
      document.folderId = folderId;
      document.updatedAt = records.nextTime();
      records.documents.set(document.id, document);
      return { body: { document: documentOut(records, document, user) } };
    },
  },
  {
    method: "PATCH",
    path: "/api/documents/:id/rename",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const document = owned(records, user, params.id);
      document.filename = cleanFileName(objectBody(body).name);
      document.updatedAt = records.nextTime();
      records.documents.set(document.id, document);
      return { body: { document: documentOut(records, document, user) } };
    },
  },
  {
    method: "DELETE",
    path: "/api/documents/:id",
    auth: true,
    handle: ({ state, user, params }) => {
      const records = recordsOf(state);
      const document = owned(records, user, params.id);
      document.status = "deleted";
      document.updatedAt = records.nextTime();
      // A deleted document is never handed out again; its content need not stay on disk.
      document.contentBase64 = Buffer.alloc(0);
      records.documents.set(document.id, document);
      return { body: { id: document.id, status: document.status } };
    },
  },
  {
    method: "GET",
    path: "/api/documents/:id/shares",
    auth: true,
    handle: ({ state, user, params }) => {
      const records = recordsOf(state);
      const document = owned(records, user, params.id);
      return { body: { shares: document.shares.map((share) => shareOut(records, document, share)) } };
    },
  },
  {
    method: "POST",
    path: "/api/documents/:id/share",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const document = owned(records, user, params.id);
      const recipient = records.reachableNode(user, fields.recipient_node_id, "recipient_node_id");
      const share = keyCopy(fields, recipient.id, records.nextTime());
      document.shares = [...document.shares.filter((s) => s.recipient_node_id !== recipient.id), share];
      document.updatedAt = share.created_at;
      records.documents.set(document.id, document);
      return { status: 201, body: { share: shareOut(records, document, share) } };
    },
  },
  {
    method: "DELETE",
    path: "/api/documents/:id/share/:nodeId",
    auth: true,
    handle: ({ state, user, params }) => {
      const records = recordsOf(state);
      const document = owned(records, user, params.id);
      if (!document.shares.some((share) => share.recipient_node_id === params.nodeId)) {
        throw new HttpError(404, "Condivisione non trovata.");
      }
      document.shares = document.shares.filter((share) => share.recipient_node_id !== params.nodeId);
      document.updatedAt = records.nextTime();
      records.documents.set(document.id, document);
      return { body: { document_id: document.id, recipient_node_id: params.nodeId, revoked: true } };
    },
  },
  {
    method: "POST",
    path: "/api/envelope/decrypt-text",
    auth: true,
    answer: "large",
    body: "large-json",
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const envelope = objectBody(body).envelope;
      if (!plainObject(envelope)) throw invalid("envelope");
      const document = readable(records, user, requiredText(envelope, "document_id"));
      const copy = envelope.key_encapsulation;
      const content = envelope.content_encryption;
      if (!plainObject(copy) || !plainObject(content)) throw new HttpError(400, "Busta del documento incompleta.");
      if (content.nonce !== document.contentNonce) throw new HttpError(400, "La busta non corrisponde al documento.");
      let text: Buffer;
      try {
        const dataKey = unwrapDataKey(
          {
            kem_ciphertext: requiredText(copy, "kem_ciphertext"),
            wrap_nonce: requiredText(copy, "wrap_nonce"),
            wrapped_data_key: requiredText(copy, "wrapped_data_key"),
          },
          records.serviceKem().secretKey,
        );
        text = open(
          dataKey,
          Buffer.from(document.contentNonce, "base64"),
          Buffer.from(requiredText(content, "ciphertext"), "base64"),
        );
        dataKey.fill(0);
      } catch {
        throw new HttpError(400, "Impossibile decifrare la busta del documento.");
      }
      return { body: new RawJson('{"text":"', text, '"}', `document ${document.id}: opened text`) };
    },
  },
];
