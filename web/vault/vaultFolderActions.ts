// The vault's folders: creating one from the new-folder dialog and deleting one after a confirmation.
import type { DocspaceTree } from "../foundation/requests/folders";
import { detailErrorText } from "../shell/errorText";
import type { RootStore } from "../shell/rootState";
import { textsFor } from "../shell/texts";
import { confirmDeletion } from "./confirmDeletion";
import type { VaultServices } from "./vaultServices";

export function createVaultFolderActions(store: RootStore, services: VaultServices) {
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
    const t = textsFor(store.get().uiLanguage);
    confirmDeletion(
      store,
      services,
      { title: t.protectedFolder, message: `${t.confirmDeleteFolder} "${folder.name}"?` },
      () => services.deleteFolder(folder.id),
      "docspace-tree",
    );
  }

  return { createFolder, confirmDeleteFolder };
}
