// The vault's deletions wait for the confirmation dialog; a failure shows the body's detail.
import { generations, type Ticket } from "../foundation/generations";
import { detailErrorText } from "../shared/errorText";
import type { VaultStore } from "./vaultState";
import type { VaultQueryKey, VaultServices } from "./vaultServices";

/** Asks with the given title and message; on yes, deletes and fetches the list the item was in again. */
export function confirmDeletion(
  store: VaultStore,
  services: Pick<VaultServices, "refetch" | "alert">,
  ask: { title: string; message: string },
  remove: (ticket: Ticket) => Promise<unknown>,
  list: VaultQueryKey,
): void {
  store.update({
    pendingConfirm: {
      ...ask,
      onConfirm: async () => {
        const ticket = generations.ticket();
        try {
          await ticket.keep(remove(ticket));
          await ticket.keep(services.refetch(list));
        } catch (error) {
          if (ticket.current) services.alert(detailErrorText(error, "Error"));
        }
      },
    },
  });
}
