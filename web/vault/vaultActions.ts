// The vault's actions in one place: document entries and transfers, folders, the rename dialog and sharing.
import type { RootStore } from "../shell/rootState";
import { createDocumentTransfers } from "./documentTransfers";
import { createRenameDialog } from "./renameDialog";
import { createVaultDocumentActions } from "./vaultDocumentActions";
import { createVaultFolderActions } from "./vaultFolderActions";
import type { VaultServices } from "./vaultServices";
import { createVaultShareActions } from "./vaultShareActions";

export type VaultActions = ReturnType<typeof createVaultActions>;

/**
 * The vault's actions over the root store; each reports its own failures and clears its busy marker. Work that a lock
 * or the end of the session overtook wipes what it obtained and shows nothing.
 */
export function createVaultActions(
  store: RootStore,
  services: VaultServices,
  storage: Pick<Storage, "getItem" | "setItem"> | undefined,
) {
  return {
    ...createVaultDocumentActions(store, services, storage),
    ...createDocumentTransfers(store, services),
    ...createVaultFolderActions(store, services),
    ...createRenameDialog(store, services),
    ...createVaultShareActions(store, services),
  };
}
