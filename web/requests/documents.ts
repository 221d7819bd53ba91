// The document vault's traffic: the list, envelopes, uploads, moving,
// renaming, deleting and sharing documents with other nodes.
import { type DocumentEnvelope, type DocumentKeyGrant, envelopeOf } from "../crypto/documentEnvelopes";
import { sanitizeFileName } from "../foundation/codecs";
import { coreClient } from "../foundation/coreClient";
import type { Ticket } from "../foundation/generations";
import * as v from "valibot";
import { id, idOrNone, listIn, nameText, number, recordIn, type Shape, text } from "../foundation/http/shapes";
import { apiPath } from "./paths";
import { entriesOfPages, listCaps, listPageTexts, shapedOnce } from "./polledLists";
import { largeJsonTransfer } from "../foundation/http/largeJson";
import { parseJsonBytes } from "../foundation/http/jsonBytes";
import { cryptoVault, type DecryptedPreview } from "../crypto";
import { filePort } from "../crypto/fileWorker";
import { type HeldAnswer, heldFileTransfer } from "./heldAnswer";
import { withProgressTimeout } from "../foundation/http/transfer";
import type { ProgressListener } from "../foundation/transferProgress";

export interface ServerDocument {
  id: string;
  original_filename?: string | null;
  name?: string | null;
  original_size?: number | null;
  size?: number | null;
  updated_at?: string | null;
  created_at?: string | null;
  owner_email?: string | null;
  content_type?: string | null;
  status?: string | null;
  folder_id?: string | null;
  shared_with_me?: unknown;
  shares_count?: unknown;
  original_sha256?: string | null;
  sha256?: string | null;
  kem_algorithm?: string | null;
}

export interface DocumentItem {
  id: string;
  name: string;
  size: number;
  updatedAt?: string;
  createdAt?: string;
  owner: string;
  mimeType: string;
  status: string;
  folderId?: string;
  sharedWithMe: boolean;
  sharesCount: number;
  sha256?: string;
  kemAlgorithm: string;
}

export interface ShareTarget {
  node_id: string;
  node_name?: string;
  owner_email?: string;
  kem_public_key: string;
}

export interface DocumentShare {
  recipient_node_id: string;
}

const serverDocumentShape: Shape<ServerDocument> = v.looseObject({
  id,
  original_filename: nameText,
  name: nameText,
  original_size: number,
  size: number,
  updated_at: text,
  created_at: text,
  owner_email: text,
  content_type: text,
  status: text,
  folder_id: idOrNone,
  original_sha256: text,
  sha256: text,
  kem_algorithm: text,
});

const shareTargetShape: Shape<ShareTarget> = v.looseObject({
  node_id: id,
  node_name: nameText,
  owner_email: text,
  kem_public_key: v.string(),
});

const documentShareShape: Shape<DocumentShare> = v.looseObject({ recipient_node_id: id });

/** A file to upload: the web platform's `File`, or its name, type and bytes. */
export type UploadFile = Blob & { name: string };

const present = <T>(value: T | null | undefined): value is T => value !== undefined && value !== null;
const firstPresent = <T>(...values: (T | null | undefined)[]): T | undefined => values.find(present) ?? undefined;
const nonEmpty = (value: string | null | undefined): string | undefined => (value ? value : undefined);

export function toDocumentItem(document: ServerDocument): DocumentItem {
  return {
    id: document.id,
    name: sanitizeFileName(nonEmpty(document.original_filename) ?? nonEmpty(document.name) ?? "document"),
    size: firstPresent(document.original_size, document.size) ?? 0,
    updatedAt: firstPresent(document.updated_at, document.created_at),
    createdAt: firstPresent(document.created_at),
    owner: firstPresent(document.owner_email) ?? "Vault",
    mimeType: firstPresent(document.content_type) ?? "application/octet-stream",
    status: firstPresent(document.status) ?? "encrypted",
    folderId: firstPresent(document.folder_id),
    sharedWithMe: Boolean(document.shared_with_me),
    sharesCount: typeof document.shares_count === "number" ? document.shares_count : 0,
    sha256: firstPresent(document.original_sha256, document.sha256),
    kemAlgorithm: firstPresent(document.kem_algorithm) ?? "ML-KEM-768",
  };
}

/** The documents; `previous` comes back as it is when the answer did not change. */
export async function listDocuments(ticket: Ticket, previous?: DocumentItem[]): Promise<DocumentItem[]> {
  const pages = await listPageTexts(ticket, "/api/documents/list", listCaps.documents);
  return shapedOnce(pages, previous, (...data) =>
    entriesOfPages(data, (page) => listIn(page, "documents", serverDocumentShape))
      .filter((document) => document.status !== "deleted")
      .map(toDocumentItem),
  );
}

/** `onProgress` hears how much of the envelope was read. */
export async function downloadEnvelope(
  ticket: Ticket,
  documentId: string,
  onProgress?: ProgressListener,
): Promise<DocumentEnvelope> {
  const answer = await largeJsonTransfer(
    (options) => coreClient.get(apiPath`/api/documents/${documentId}/download-kvale`, { ...options, kvTicket: ticket }),
    "bytes",
    { download: onProgress },
  );
  return envelopeOf(answer);
}

/** A document's envelope, held by the file port for the crypto vault's `openHeldFile`; the page never reads it. */
export function fetchEnvelopeFile(
  ticket: Ticket,
  documentId: string,
  onProgress?: ProgressListener,
): Promise<HeldAnswer> {
  return heldFileTransfer(
    filePort,
    (options) => coreClient.get(apiPath`/api/documents/${documentId}/download-kvale`, { ...options, kvTicket: ticket }),
    { download: onProgress },
  );
}

/**
 * A document opened as a preview: fetched and decrypted off the page when this node holds its key,
 * else decrypted by the core service from the envelope fetched for it, not fetched again.
 */
export async function openDocumentFile(
  ticket: Ticket,
  documentId: string,
  onProgress?: ProgressListener,
): Promise<DecryptedPreview> {
  const opening = await cryptoVault.openHeldFile(
    await fetchEnvelopeFile(ticket, documentId, onProgress),
    "envelope",
    "",
    new Map(),
  );
  if ("opened" in opening) return cryptoVault.previewOfOpenedDocument(opening.opened, documentId);
  const envelope = envelopeOf(await parseJsonBytes(opening.serverDecrypt, "bytes"));
  return cryptoVault.previewOfServerDecryptedDocument(ticket, envelope, documentId);
}

/**
 * A copy of a document's data key for the recipient: the envelope is fetched and its key copies
 * tried off the page, where the file port holds it.
 */
export async function grantDocumentKey(
  ticket: Ticket,
  documentId: string,
  recipientKey: string,
): Promise<DocumentKeyGrant> {
  return cryptoVault.grantHeldDocumentKey(await fetchEnvelopeFile(ticket, documentId), recipientKey);
}

/** `onProgress` hears how much of the form was sent. */
export async function uploadDocument(
  ticket: Ticket,
  node: string,
  file: UploadFile,
  folderId?: string | null,
  onProgress?: ProgressListener,
): Promise<ServerDocument> {
  const form = new FormData();
  // With a type of its own the part needs no guess from the file's name, which the engine makes
  // on the page thread and which, the first time, holds it for most of a second.
  form.append("file", new Blob([file], { type: file.type || "application/octet-stream" }), sanitizeFileName(file.name));
  const params: Record<string, string> = { node_id: node };
  if (folderId) params.folder_id = folderId;
  const response = await withProgressTimeout(
    (options) => coreClient.post("/api/documents/encrypt-for-node", form, { ...options, params, kvTicket: ticket }),
    { upload: onProgress },
  );
  return recordIn(response.data, "document", serverDocumentShape) as ServerDocument;
}

export async function moveDocument(
  ticket: Ticket,
  documentId: string,
  folderId: string | null | undefined,
): Promise<unknown> {
  return (
    await coreClient.patch(
      apiPath`/api/documents/${documentId}/folder`,
      { folder_id: folderId || null },
      { kvTicket: ticket },
    )
  ).data;
}

export async function renameDocument(ticket: Ticket, documentId: string, name: string): Promise<unknown> {
  const body = { name: sanitizeFileName(name) };
  return (await coreClient.patch(apiPath`/api/documents/${documentId}/rename`, body, { kvTicket: ticket })).data;
}

export async function deleteDocument(ticket: Ticket, documentId: string): Promise<void> {
  await coreClient.delete(apiPath`/api/documents/${documentId}`, { kvTicket: ticket });
}

export async function listShareTargets(ticket: Ticket): Promise<ShareTarget[]> {
  const pages = await listPageTexts(ticket, "/api/documents/share-targets", listCaps.nodes);
  return shapedOnce(pages, undefined, (...data) =>
    entriesOfPages(data, (page) => listIn(page, "targets", shareTargetShape)),
  );
}

export async function listDocumentShares(ticket: Ticket, documentId: string): Promise<DocumentShare[]> {
  return listIn(
    (await coreClient.get(apiPath`/api/documents/${documentId}/shares`, { kvTicket: ticket })).data,
    "shares",
    documentShareShape,
  );
}

export async function shareDocument(
  ticket: Ticket,
  documentId: string,
  grant: DocumentKeyGrant & { recipient_node_id: string },
): Promise<DocumentShare> {
  const body = {
    recipient_node_id: grant.recipient_node_id,
    kem_algorithm: grant.kem_algorithm,
    kem_ciphertext: grant.kem_ciphertext,
    wrapped_data_key: grant.wrapped_data_key,
    wrap_nonce: grant.wrap_nonce,
  };
  const answer = (await coreClient.post(apiPath`/api/documents/${documentId}/share`, body, { kvTicket: ticket })).data;
  return recordIn(answer, "share", documentShareShape) as DocumentShare;
}

export async function revokeDocumentShare(ticket: Ticket, documentId: string, recipientNodeId: string): Promise<void> {
  await coreClient.delete(apiPath`/api/documents/${documentId}/share/${recipientNodeId}`, { kvTicket: ticket });
}
