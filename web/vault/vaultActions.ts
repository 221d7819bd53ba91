import type { DecryptedPreview } from "../crypto";
import { generations } from "../crypto/generations";
import { sanitizeFileName } from "../foundation/codecs";
import type { DocumentItem, ShareTarget, UploadFile } from "../requests/documents";
import type { DocspaceTree } from "../requests/folders";
import { stagedProgress, throttledProgress } from "../foundation/transferProgress";
import { isDocumentOwner } from "./documentOwner";
import { detailErrorText, detailOrOwnErrorText } from "../shared/errorText";
import type { VaultStore } from "./vaultState";
import { textsFor } from "../shared/texts";
import { toggledFavourites, writeFavourites } from "./favourites";
import { batchTooLarge, limitAlertText } from "./uploadLimit";
import type { VaultServices } from "./vaultServices";

const uploadFailedText = "Errore durante la cifratura PQC.";
const openFailedText = "Impossibile decifrare il documento.";
const shareFailedText = "Condivisione PQC non riuscita.";
const copiedMarkMs = 2000;

const ownMessage = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message !== "" ? error.message : fallback;

export type VaultActions = ReturnType<typeof createVaultActions>;

/**
 * The vault's actions over the root store; each reports its own failures and clears its busy marker. Work that a lock
 * or the end of the session overtook wipes what it obtained and shows nothing.
 */
export function createVaultActions(
  store: VaultStore,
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
      if (ticket.current) services.alert(ownMessage(error, openFailedText));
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
      if (ticket.current) services.alert(ownMessage(error, "Error"));
    } finally {
      if (ticket.current) store.update({ exportingDocId: null });
    }
  }

  async function submitRename(): Promise<void> {
    const { renameTarget, renameValue, renameBusy } = store.get();
    const name = renameValue.trim();
    if (!renameTarget || name === "" || renameBusy) return;
    store.update({ renameBusy: true });
    try {
      if (renameTarget.kind === "folder") {
        await services.renameFolder(renameTarget.id, name);
        await services.refetch("docspace-tree");
      } else {
        await services.renameDocument(renameTarget.id, sanitizeFileName(name));
        await services.refetch("documents");
      }
      store.update({ renameTarget: null, renameValue: "" });
    } catch (error) {
      services.alert(detailOrOwnErrorText(error, "Error"));
    } finally {
      store.update({ renameBusy: false });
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
    store.update({
      pendingConfirm: {
        title: t.deleteDocTooltip,
        message: `${t.confirmDeleteDoc} "${document.name}"?`,
        onConfirm: async () => {
          try {
            await services.deleteDocument(document.id);
            await services.refetch("documents");
          } catch (error) {
            services.alert(detailErrorText(error, "Error"));
          }
        },
      },
    });
  }

  async function createFolder(tree: DocspaceTree | undefined): Promise<void> {
    const { newFolderName, vaultScope, currentFolderId } = store.get();
    const name = newFolderName.trim();
    if (name === "") return;
    try {
      await services.createFolder(name, vaultScope, currentFolderId, tree?.companies[0]?.id ?? null);
      store.update({ newFolderName: "", newFolderOpen: false });
      await services.refetch("docspace-tree");
    } catch (error) {
      services.alert(detailErrorText(error, "Error"));
    }
  }

  function confirmDeleteFolder(folder: { id: string; name: string }): void {
    const t = texts();
    store.update({
      pendingConfirm: {
        title: t.protectedFolder,
        message: `${t.confirmDeleteFolder} "${folder.name}"?`,
        onConfirm: async () => {
          try {
            await services.deleteFolder(folder.id);
            await services.refetch("docspace-tree");
          } catch (error) {
            services.alert(detailErrorText(error, "Error"));
          }
        },
      },
    });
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

  /** True while the share dialog shows the given document in the generation its work started in. */
  const sharing = (ticket: { current: boolean }, document: DocumentItem) =>
    ticket.current && store.get().shareDocumentTarget?.id === document.id;

  async function openShareDialog(document: DocumentItem): Promise<void> {
    const ticket = generations.ticket();
    store.update({ shareDocumentTarget: document, documentShares: [] });
    try {
      const [targets, shares] = await Promise.all([
        services.listShareTargets(),
        services.listDocumentShares(document.id),
      ]);
      if (!sharing(ticket, document)) return;
      const ownNode = store.get().localNode?.id;
      store.update({
        shareTargets: targets.filter((target) => target.node_id !== ownNode),
        documentShares: shares,
      });
    } catch {
      // the dialog keeps the lists it last held
    }
  }

  /** The grant or the revocation lands only on the document it was started for, in the dialog it was started in. */
  async function toggleNodeShare(target: ShareTarget): Promise<void> {
    const document = store.get().shareDocumentTarget;
    if (!document) return;
    const ticket = generations.ticket();
    const shared = store.get().documentShares.some((share) => share.recipient_node_id === target.node_id);
    store.update({ shareTogglingNodeId: target.node_id });
    try {
      if (shared) {
        await services.revokeDocumentShare(document.id, target.node_id);
        if (sharing(ticket, document)) {
          store.update((state) => ({
            documentShares: state.documentShares.filter((share) => share.recipient_node_id !== target.node_id),
          }));
        }
      } else {
        const envelope = await services.downloadEnvelope(document.id);
        const grant = await services.wrapDocumentKeyForRecipient(envelope, target.kem_public_key);
        const share = await services.shareDocument(document.id, { recipient_node_id: target.node_id, ...grant });
        // A reply without the share record still marks the node as shared.
        const added = share?.recipient_node_id ? share : { recipient_node_id: target.node_id };
        // the dialog may have read the list again meanwhile, with the new share already in it
        if (sharing(ticket, document)) {
          store.update((state) =>
            state.documentShares.some((share) => share.recipient_node_id === added.recipient_node_id)
              ? {}
              : { documentShares: [...state.documentShares, added] },
          );
        }
      }
      if (ticket.current) void services.refetch("documents").catch(() => undefined);
    } catch (error) {
      if (ticket.current) services.alert(ownMessage(error, shareFailedText));
    } finally {
      if (ticket.current) store.update({ shareTogglingNodeId: null });
    }
  }

  return {
    toggleFavourite,
    uploadFiles,
    openDocument,
    exportDecrypted,
    submitRename,
    moveToFolder,
    confirmDeleteDocument,
    createFolder,
    confirmDeleteFolder,
    copyDigest,
    openShareDialog,
    toggleNodeShare,
  };
}
