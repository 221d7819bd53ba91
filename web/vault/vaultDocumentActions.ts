// The vault's documents: favourites, uploads, opening and exporting, moving, deleting, copying the digest.
import type { DecryptedPreview } from "../crypto";
import { generations } from "../crypto/generations";
import { sanitizeFileName } from "../foundation/codecs";
import type { DocumentItem, UploadFile } from "../foundation/requests/documents";
import { stagedProgress, throttledProgress } from "../foundation/transferProgress";
import { isDocumentOwner } from "../shell/dashboardValues";
import { detailErrorText, detailOrOwnErrorText, ownErrorText } from "../shell/errorText";
import type { RootStore } from "../shell/rootState";
import { textsFor } from "../shell/texts";
import { confirmDeletion } from "./confirmDeletion";
import { toggledFavourites, writeFavourites } from "./favourites";
import { batchTooLarge, limitAlertText } from "./uploadLimit";
import type { VaultServices } from "./vaultServices";

const uploadFailedText = "Errore durante la cifratura PQC.";
const openFailedText = "Impossibile decifrare il documento.";
const copiedMarkMs = 2000;

export function createVaultDocumentActions(
  store: RootStore,
  services: VaultServices,
  storage: Pick<Storage, "getItem" | "setItem"> | undefined,
) {
  const texts = () => textsFor(store.get().uiLanguage);
  const userEmail = () => store.get().currentSession?.user?.email;
  const rememberDigest = (documentId: string, sha256: string) => {
    if (sha256) store.update((state) => ({ docShaById: { ...state.docShaById, [documentId]: sha256 } }));
  };

  function toggleFavourite(documentId: string): void {
    const favouriteDocIds = toggledFavourites(store.get().favouriteDocIds, documentId);
    store.update({ favouriteDocIds });
    writeFavourites(storage, favouriteDocIds);
  }

  async function uploadFiles(files: readonly UploadFile[]): Promise<void> {
    const { localNode, currentFolderId } = store.get();
    if (files.length === 0 || !localNode) return;
    if (batchTooLarge(files)) {
      services.alert(limitAlertText(texts().kestraSendLimitAlert));
      return;
    }
    store.update({ vaultUploading: true, vaultUploadPercent: null });
    // each file's share of the batch is its share of the bytes
    const stage = stagedProgress(
      files.map((file) => file.size),
      throttledProgress((vaultUploadPercent) => store.update({ vaultUploadPercent })),
    );
    try {
      await services.proveNodeKey(localNode.id);
      for (const [index, file] of files.entries()) {
        await services.uploadDocument(localNode.id, file, currentFolderId, stage(index));
      }
      await services.refetch("documents");
    } catch (error) {
      services.alert(detailErrorText(error, uploadFailedText));
    } finally {
      store.update({ vaultUploading: false, vaultUploadPercent: null });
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
      const preview = await ticket.keep(services.openDocumentFile(document.id, onProgress), services.releasePreview);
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
        services.openDocumentFile(document.id),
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

  async function moveToFolder(folderId: string | null): Promise<void> {
    const { moveTarget, moveBusy } = store.get();
    if (!moveTarget || moveBusy) return;
    store.update({ moveBusy: true });
    try {
      await services.moveDocument(moveTarget.id, folderId);
      store.update({ moveTarget: null });
      await services.refetch("documents");
    } catch (error) {
      services.alert(detailOrOwnErrorText(error, "Error"));
    } finally {
      store.update({ moveBusy: false });
    }
  }

  function confirmDeleteDocument(document: DocumentItem): void {
    const t = texts();
    if (!isDocumentOwner(document, userEmail())) {
      services.alert(t.onlyOwnerCanDeleteError);
      return;
    }
    confirmDeletion(
      store,
      services,
      { title: t.deleteDocTooltip, message: `${t.confirmDeleteDoc} "${document.name}"?` },
      () => services.deleteDocument(document.id),
      "documents",
    );
  }

  async function copyDigest(digest: string): Promise<void> {
    try {
      await services.copyText(digest);
    } catch {
      return;
    }
    store.update({ shaCopied: true });
    setTimeout(() => store.update({ shaCopied: false }), copiedMarkMs);
  }

  return {
    toggleFavourite,
    uploadFiles,
    openDocument,
    exportDecrypted,
    moveToFolder,
    confirmDeleteDocument,
    copyDigest,
  };
}
