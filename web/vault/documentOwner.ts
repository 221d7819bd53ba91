import type { DocumentItem } from "../requests/documents";

/** Rename, move, share and delete are offered on the user's own documents only. */
export function isDocumentOwner(document: DocumentItem, email: string | undefined): boolean {
  return !document.sharedWithMe && !!email && document.owner.toLowerCase() === email.toLowerCase();
}
