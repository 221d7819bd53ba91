// The vault's deletions wait for the confirmation dialog; a failure shows the body's detail.
import { detailErrorText } from "../shell/errorText";
import type { RootStore } from "../shell/rootState";
import type { VaultQueryKey, VaultServices } from "./vaultServices";

/** Asks with the given title and message; on yes, deletes and fetches the list the item was in again. */
export function confirmDeletion(
  store: RootStore,
  services: Pick<VaultServices, "refetch" | "alert">,
  ask: { title: string; message: string },
  remove: () => Promise<unknown>,
  list: VaultQueryKey,
): void {
  store.update({
    pendingConfirm: {
      ...ask,
      onConfirm: async () => {
        try {
          await remove();
          await services.refetch(list);
        } catch (error) {
          services.alert(detailErrorText(error, "Error"));
        }
      },
    },
  });
}
