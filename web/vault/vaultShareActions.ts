// Sharing a document with other nodes: the share dialog's lists, and granting or revoking one node's copy of the key.
import { generations, isSuperseded } from "../foundation/generations";
import type { DocumentItem, ShareTarget } from "../requests/documents";
import { ownErrorText } from "../shared/errorText";
import type { VaultStore } from "./vaultState";
import type { VaultServices } from "./vaultServices";

const shareFailedText = "Condivisione PQC non riuscita.";

export function createVaultShareActions(store: VaultStore, services: VaultServices) {
  /** True while the share dialog shows the given document in the generation its work started in. */
  const sharing = (ticket: { current: boolean }, document: DocumentItem) =>
    ticket.current && store.get().shareDocumentTarget?.id === document.id;

  async function openShareDialog(document: DocumentItem): Promise<void> {
    const ticket = generations.ticket();
    store.update({ shareDocumentTarget: document, documentShares: [] });
    try {
      const [targets, shares] = await Promise.all([
        services.listShareTargets(ticket),
        services.listDocumentShares(ticket, document.id),
      ]);
      if (!sharing(ticket, document)) return;
      const ownNode = store.get().localNode?.id;
      store.update({
        shareTargets: targets.filter((target) => target.node_id !== ownNode),
        documentShares: shares,
      });
    } catch (error) {
      // a failure leaves the dialog with the lists it last held; work a lock overtook ends as quietly
      if (isSuperseded(error)) return;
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
        await ticket.keep(services.revokeDocumentShare(ticket, document.id, target.node_id));
        if (sharing(ticket, document)) {
          store.update((state) => ({
            documentShares: state.documentShares.filter((share) => share.recipient_node_id !== target.node_id),
          }));
        }
      } else {
        // each step through the ticket: after a lock no key is unwrapped and no grant is sent
        const grant = await ticket.keep(services.grantDocumentKey(ticket, document.id, target.kem_public_key));
        const share = await ticket.keep(
          services.shareDocument(ticket, document.id, { recipient_node_id: target.node_id, ...grant }),
        );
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
      if (ticket.current) services.alert(ownErrorText(error, shareFailedText));
    } finally {
      if (ticket.current) store.update({ shareTogglingNodeId: null });
    }
  }

  return { openShareDialog, toggleNodeShare };
}
