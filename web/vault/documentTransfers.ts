// The vault's document transfers: uploading a batch, and opening or exporting one decrypted, each with its progress.
import type { DecryptedPreview } from "../crypto";
import { generations } from "../foundation/generations";
import { sanitizeFileName } from "../foundation/codecs";
import type { DocumentItem, UploadFile } from "../requests/documents";
import { stagedProgress, throttledProgress } from "../foundation/transferProgress";
import { detailErrorText, ownErrorText } from "../shared/errorText";
import type { VaultStore } from "./vaultState";
import { textsFor } from "../shared/texts";
import { withFileLimit } from "../shared/fileLimit";
import { batchTooLarge } from "./uploadLimit";
import type { VaultServices } from "./vaultServices";

const uploadFailedText = "Errore durante la cifratura PQC.";
const openFailedText = "Impossibile decifrare il documento.";

export function createDocumentTransfers(store: VaultStore, services: VaultServices) {
  const rememberDigest = (documentId: string, sha256: string) => {
    if (sha256) store.update((state) => ({ docShaById: new Map([...state.docShaById, [documentId, sha256]]) }));
  };

  async function uploadFiles(files: readonly UploadFile[]): Promise<void> {
    const { localNode, currentFolderId } = store.get();
    if (files.length === 0 || !localNode) return;
    if (batchTooLarge(files)) {
      services.alert(withFileLimit(textsFor(store.get().uiLanguage).kestraSendLimitAlert));
      return;
    }
    const ticket = generations.ticket();
    store.update({ vaultUploading: true, vaultUploadPercent: null });
    // each file's share of the batch is its share of the bytes
    const stage = stagedProgress(
      files.map((file) => file.size),
      throttledProgress((vaultUploadPercent) => {
        if (ticket.current) store.update({ vaultUploadPercent });
      }),
    );
    try {
      await ticket.keep(services.proveNodeKey(ticket, localNode.id));
      for (const [index, file] of files.entries()) {
        await ticket.keep(services.uploadDocument(ticket, localNode.id, file, currentFolderId, stage(index)));
      }
      await ticket.keep(services.refetch("documents"));
    } catch (error) {
      if (ticket.current) services.alert(detailErrorText(error, uploadFailedText));
    } finally {
      if (ticket.current) store.update({ vaultUploading: false, vaultUploadPercent: null });
    }
  }

  async function openDocument(document: DocumentItem): Promise<void> {
    if (store.get().openingDocId !== null) return;
    const ticket = generations.ticket();
    store.update({ openingDocId: document.id, openingDocPercent: null });
    const onProgress = throttledProgress((openingDocPercent) => {
      if (ticket.current) store.update({ openingDocPercent });
    });
    try {
      const preview = await ticket.keep(
        services.openDocumentFile(ticket, document.id, onProgress),
        services.releasePreview,
      );
      rememberDigest(document.id, preview.sha256);
      store.update({ preview });
    } catch (error) {
      if (ticket.current) services.alert(ownErrorText(error, openFailedText));
    } finally {
      if (ticket.current) store.update({ openingDocId: null, openingDocPercent: null });
    }
  }

  /** The plaintext copy lives only until the user has saved or cancelled the download. */
  async function exportDecrypted(document: DocumentItem): Promise<void> {
    if (store.get().exportingDocId !== null) return;
    const ticket = generations.ticket();
    store.update({ exportingDocId: document.id });
    try {
      const result: DecryptedPreview = await ticket.keep(
        services.openDocumentFile(ticket, document.id),
        services.releasePreview,
      );
      rememberDigest(document.id, result.sha256);
      void services
        .saveDownload(result.blobUrl, sanitizeFileName(result.filename || document.name))
        .finally(() => services.releasePreview(result));
    } catch (error) {
      if (ticket.current) services.alert(ownErrorText(error, "Error"));
    } finally {
      if (ticket.current) store.update({ exportingDocId: null });
    }
  }

  return { uploadFiles, openDocument, exportDecrypted };
}
