// The vault's document entries: favourites, moving, deleting after a confirmation, copying the digest.
import { generations, otherwise } from "../foundation/generations";
import type { DocumentItem } from "../requests/documents";
import { isDocumentOwner } from "./documentOwner";
import { detailOrOwnErrorText } from "../shared/errorText";
import type { VaultStore } from "./vaultState";
import { textsFor } from "../shared/texts";
import { confirmDeletion } from "./confirmDeletion";
import { toggledFavourites, writeFavourites } from "./favourites";
import type { VaultServices } from "./vaultServices";

const copiedMarkMs = 2000;

export function createVaultDocumentActions(
  store: VaultStore,
  services: VaultServices,
  storage: Pick<Storage, "getItem" | "setItem"> | undefined,
) {
  const texts = () => textsFor(store.get().uiLanguage);
  const userEmail = () => store.get().currentSession?.user?.email;

  function toggleFavourite(documentId: string): void {
    const favouriteDocIds = toggledFavourites(store.get().favouriteDocIds, documentId);
    store.update({ favouriteDocIds });
    writeFavourites(storage, favouriteDocIds);
  }

  async function moveToFolder(folderId: string | null): Promise<void> {
    const { moveTarget, moveBusy } = store.get();
    if (!moveTarget || moveBusy) return;
    const ticket = generations.ticket();
    store.update({ moveBusy: true });
    try {
      await ticket.keep(services.moveDocument(ticket, moveTarget.id, folderId));
      store.update({ moveTarget: null });
      await ticket.keep(services.refetch("documents"));
    } catch (error) {
      if (ticket.current) services.alert(detailOrOwnErrorText(error, "Error"));
    } finally {
      if (ticket.current) store.update({ moveBusy: false });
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
      (ticket) => services.deleteDocument(ticket, document.id),
      "documents",
    );
  }

  async function copyDigest(digest: string): Promise<void> {
    const copied = await otherwise(
      services.copyText(digest).then(() => true),
      () => false,
    );
    if (!copied) return;
    store.update({ shaCopied: true });
    setTimeout(() => store.update({ shaCopied: false }), copiedMarkMs);
  }

  return {
    toggleFavourite,
    moveToFolder,
    confirmDeleteDocument,
    copyDigest,
  };
}
