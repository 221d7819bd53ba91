// The rename dialog, one for folders and documents: the new name goes to whichever the dialog was opened for.
import { isSuperseded } from "../foundation/generations";
import { sanitizeFileName } from "../foundation/codecs";
import { detailOrOwnErrorText } from "../shared/errorText";
import type { VaultStore } from "./vaultState";
import type { VaultServices } from "./vaultServices";

export function createRenameDialog(store: VaultStore, services: VaultServices) {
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
      if (!isSuperseded(error)) services.alert(detailOrOwnErrorText(error, "Error"));
    } finally {
      store.update({ renameBusy: false });
    }
  }

  return { submitRename };
}
