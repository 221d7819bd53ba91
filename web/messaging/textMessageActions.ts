// The composer's texts: sending, editing and deleting the node's own messages.
import { generations, isSuperseded } from "../foundation/generations";
import { detailErrorText, detailOrOwnErrorText } from "../shared/errorText";
import { type MessagingContext, refetchChat } from "./messagingContext";
import { type ChatMessage, groupIdOf, withEntries } from "./messagingState";

export const sendFailedText = "Errore invio/modifica messaggio PQC.";
const deleteFailedText = "Impossibile eliminare il messaggio.";

export function createTextMessageActions({ store, services, refetch, scrollToNewest }: MessagingContext) {
  async function sendOrEditMessage(text: string): Promise<void> {
    const trimmed = text.trim();
    const state = store.get();
    const node = state.localNode?.id;
    const { selectedGroup: group, selectedPeer: peer, editingMessage: editing } = state;
    if (trimmed === "" || !node || (!group && !peer) || state.sendingMessage) return;
    const ticket = generations.ticket();
    store.update({ sendingMessage: true });
    try {
      if (editing) {
        // the edited text joins the decrypted texts only while no lock came in between
        const saved = await ticket.keep<ChatMessage>(
          group
            ? services.editGroupText(group, editing.id, node, trimmed)
            : services.editMeshText(editing.id, node, peer!, trimmed),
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
        if (group) await services.sendGroupText(group, node, trimmed);
        else await services.sendMeshText(node, peer!, trimmed);
        store.update({ composerText: "" });
        await refetchChat(refetch, group !== null);
        scrollToNewest();
      }
    } catch (error) {
      if (ticket.current) services.alert(detailOrOwnErrorText(error, sendFailedText));
    } finally {
      store.update({ sendingMessage: false });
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
    try {
      if (groupId !== "") {
        await services.deleteGroupMessage(groupId, message.id, node);
        store.update((now) => ({ olderGroupMessages: now.olderGroupMessages.filter((m) => m.id !== message.id) }));
        await refetchChat(refetch, true);
      } else {
        await services.deleteMeshMessage(message.id, node);
        store.update((now) => ({ olderPeerMessages: now.olderPeerMessages.filter((m) => m.id !== message.id) }));
        await refetchChat(refetch, false);
      }
    } catch (error) {
      if (!isSuperseded(error)) services.alert(detailErrorText(error, deleteFailedText));
    }
  }

  return { sendOrEditMessage, startEdit, cancelEdit, deleteOwnMessage };
}
