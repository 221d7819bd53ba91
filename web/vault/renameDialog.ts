// The rename dialog, one for folders and documents: the new name goes to whichever the dialog was opened for.
import { generations } from "../foundation/generations";
import { sanitizeFileName } from "../foundation/codecs";
import { detailOrOwnErrorText } from "../shared/errorText";
import type { VaultStore } from "./vaultState";
import type { VaultServices } from "./vaultServices";

export function createRenameDialog(store: VaultStore, services: VaultServices) {
  async function submitRename(): Promise<void> {
    const { renameTarget, renameValue, renameBusy } = store.get();
    const name = renameValue.trim();
    if (!renameTarget || name === "" || renameBusy) return;
    const ticket = generations.ticket();
    store.update({ renameBusy: true });
    try {
      if (renameTarget.kind === "folder") {
        await ticket.keep(services.renameFolder(ticket, renameTarget.id, name));
        await ticket.keep(services.refetch("docspace-tree"));
      } else {
        await ticket.keep(services.renameDocument(ticket, renameTarget.id, sanitizeFileName(name)));
        await ticket.keep(services.refetch("documents"));
      }
      store.update({ renameTarget: null, renameValue: "" });
    } catch (error) {
      if (ticket.current) services.alert(detailOrOwnErrorText(error, "Error"));
    } finally {
      if (ticket.current) store.update({ renameBusy: false });
    }
  }

  return { submitRename };
}
