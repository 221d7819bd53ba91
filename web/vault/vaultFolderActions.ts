// The vault's folders: creating one from the new-folder dialog and deleting one after a confirmation.
import { generations } from "../foundation/generations";
import type { DocspaceTree } from "../requests/folders";
import { detailErrorText } from "../shared/errorText";
import type { VaultStore } from "./vaultState";
import { textsFor } from "../shared/texts";
import { confirmDeletion } from "./confirmDeletion";
import type { VaultServices } from "./vaultServices";

export function createVaultFolderActions(store: VaultStore, services: VaultServices) {
  async function createFolder(tree: DocspaceTree | undefined): Promise<void> {
    const { newFolderName, vaultScope, currentFolderId } = store.get();
    const name = newFolderName.trim();
    if (name === "") return;
    const ticket = generations.ticket();
    try {
      const companyId = tree?.companies[0]?.id ?? null;
      await ticket.keep(services.createFolder(ticket, name, vaultScope, currentFolderId, companyId));
      store.update({ newFolderName: "", newFolderOpen: false });
      await ticket.keep(services.refetch("docspace-tree"));
    } catch (error) {
      if (ticket.current) services.alert(detailErrorText(error, "Error"));
    }
  }

  function confirmDeleteFolder(folder: { id: string; name: string }): void {
    const t = textsFor(store.get().uiLanguage);
    confirmDeletion(
      store,
      services,
      { title: t.protectedFolder, message: `${t.confirmDeleteFolder} "${folder.name}"?` },
      (ticket) => services.deleteFolder(ticket, folder.id),
      "docspace-tree",
    );
  }

  return { createFolder, confirmDeleteFolder };
}
