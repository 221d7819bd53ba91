import type { Ticket } from "../foundation/generations";
import type { DecryptedPreview, DocumentKeyGrant } from "../crypto";
import type { DocumentShare, ShareTarget, UploadFile } from "../requests/documents";
import type { FolderScope } from "../requests/folders";
import type { ProgressListener } from "../foundation/transferProgress";

export type VaultQueryKey = "documents" | "docspace-tree";

/** What the vault's actions call outside the page; the page wires the real requests, tests pass fakes. */
export interface VaultServices {
  uploadDocument(
    ticket: Ticket,
    nodeId: string,
    file: UploadFile,
    folderId: string | null,
    onProgress?: ProgressListener,
  ): Promise<unknown>;
  proveNodeKey(ticket: Ticket, nodeId: string): Promise<boolean>;
  /** Fetches and decrypts a document, away from the page where it can. */
  openDocumentFile(ticket: Ticket, documentId: string, onProgress?: ProgressListener): Promise<DecryptedPreview>;
  renameDocument(ticket: Ticket, documentId: string, name: string): Promise<unknown>;
  moveDocument(ticket: Ticket, documentId: string, folderId: string | null): Promise<unknown>;
  deleteDocument(ticket: Ticket, documentId: string): Promise<void>;
  createFolder(
    ticket: Ticket,
    name: string,
    scope: FolderScope,
    parentId: string | null,
    companyId: string | null,
  ): Promise<unknown>;
  renameFolder(ticket: Ticket, folderId: string, name: string): Promise<unknown>;
  deleteFolder(ticket: Ticket, folderId: string): Promise<void>;
  listShareTargets(ticket: Ticket): Promise<ShareTarget[]>;
  listDocumentShares(ticket: Ticket, documentId: string): Promise<DocumentShare[]>;
  /** A copy of the document's data key for the recipient, made away from the page. */
  grantDocumentKey(ticket: Ticket, documentId: string, recipientKey: string): Promise<DocumentKeyGrant>;
  shareDocument(
    ticket: Ticket,
    documentId: string,
    grant: DocumentKeyGrant & { recipient_node_id: string },
  ): Promise<DocumentShare>;
  revokeDocumentShare(ticket: Ticket, documentId: string, recipientNodeId: string): Promise<void>;
  /** Hands an in-memory file to the web view's download; resolves once the user saved or cancelled it. */
  saveDownload(url: string, name: string): Promise<void>;
  /** Wipes an opened document's bytes and revokes its URL. */
  releasePreview(preview: DecryptedPreview): void;
  copyText(text: string): Promise<void>;
  refetch(key: VaultQueryKey): Promise<void>;
  alert(text: string): void;
}
