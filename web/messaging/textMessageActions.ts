// The composer's texts: sending, editing and deleting the node's own messages.
import { generations, isSuperseded, type Ticket } from "../foundation/generations";
import { detailErrorText, detailOrOwnErrorText } from "../shared/errorText";
import { type MessagingContext, refetchChat } from "./messagingContext";
import { type ChatMessage, groupIdOf, withEntries } from "./messagingState";

export const sendFailedText = "Errore invio/modifica messaggio PQC.";
const deleteFailedText = "Impossibile eliminare il messaggio.";

export function createTextMessageActions({ store, services, refetch, scrollToNewest }: MessagingContext) {
  /** `ticket`: the work this send is a step of (a dictation); a press of the send button takes its own. */
  async function sendOrEditMessage(text: string, ticket: Ticket = generations.ticket()): Promise<void> {
    const trimmed = text.trim();
    const state = store.get();
    const node = state.localNode?.id;
    const { selectedGroup: group, selectedPeer: peer, editingMessage: editing } = state;
    if (trimmed === "" || !node || (!group && !peer) || state.sendingMessage || !ticket.current) return;
    store.update({ sendingMessage: true });
    try {
      if (editing) {
        // the edited text joins the decrypted texts only while no lock came in between
        const saved = await ticket.keep<ChatMessage>(
          group
            ? services.editGroupText(ticket, group, editing.id, node, trimmed)
            : services.editMeshText(ticket, editing.id, node, peer!, trimmed),
        );
        store.update((now) => ({
          decryptedCiphertexts: withEntries(now.decryptedCiphertexts, [[saved.id, saved.ciphertext ?? ""]]),
          decryptedTexts: withEntries(now.decryptedTexts, [[saved.id, trimmed]]),
          ...(group
            ? { olderGroupMessages: now.olderGroupMessages.map((m) => (m.id === saved.id ? { ...m, ...saved } : m)) }
            : { olderPeerMessages: now.olderPeerMessages.map((m) => (m.id === saved.id ? { ...m, ...saved } : m)) }),
          editingMessage: null,
          composerText: "",
        }));
        await refetchChat(refetch, group !== null);
      } else {
        await ticket.keep(
          group
            ? services.sendGroupText(ticket, group, node, trimmed)
            : services.sendMeshText(ticket, node, peer!, trimmed),
        );
        store.update({ composerText: "" });
        await refetchChat(refetch, group !== null);
        scrollToNewest();
      }
    } catch (error) {
      if (ticket.current) services.alert(detailOrOwnErrorText(error, sendFailedText));
    } finally {
      if (ticket.current) store.update({ sendingMessage: false });
    }
  }

  function startEdit(message: ChatMessage): void {
    store.update((state) => ({ editingMessage: message, composerText: state.decryptedTexts.get(message.id) ?? "" }));
  }

  function cancelEdit(): void {
    store.update({ editingMessage: null, composerText: "" });
  }

  async function deleteOwnMessage(message: ChatMessage): Promise<void> {
    const node = store.get().localNode?.id;
    if (!node) return;
    if (store.get().editingMessage?.id === message.id) cancelEdit();
    const groupId = groupIdOf(message);
    const ticket = generations.ticket();
    try {
      if (groupId !== "") {
        await ticket.keep(services.deleteGroupMessage(ticket, groupId, message.id, node));
        store.update((now) => ({ olderGroupMessages: now.olderGroupMessages.filter((m) => m.id !== message.id) }));
        await refetchChat(refetch, true);
      } else {
        await ticket.keep(services.deleteMeshMessage(ticket, message.id, node));
        store.update((now) => ({ olderPeerMessages: now.olderPeerMessages.filter((m) => m.id !== message.id) }));
        await refetchChat(refetch, false);
      }
    } catch (error) {
      if (ticket.current && !isSuperseded(error)) services.alert(detailErrorText(error, deleteFailedText));
    }
  }

  return { sendOrEditMessage, startEdit, cancelEdit, deleteOwnMessage };
}
