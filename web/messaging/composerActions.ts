// The composer: sending and editing texts, deleting own messages, sending and opening KestraSend files.
import { generations, type Ticket } from "../crypto/generations";
import { sanitizeFileName } from "../foundation/codecs";
import { parseLargeJsonText } from "../foundation/http/jsonBytes";
import type { ChosenFile } from "../requests/messagePayloads";
import { type ProgressListener, throttledProgress } from "../foundation/transferProgress";
import { detailErrorText, detailOrOwnErrorText } from "../shared/errorText";
import { textsFor } from "../shared/texts";
import { createSendVoiceNote } from "../voice/sendVoiceNote";
import type { MessagingContext } from "./messagingContext";
import { type ChatMessage, openingOf } from "./messagingState";

/** The largest file KestraSend sends; a file of exactly this size is accepted. */
export const perFileLimitBytes = 209_715_200;
export const perFileLimitLabel = "200 MB";

/** The texts that name the per-file limit carry "2 MB"; they are shown with the real limit. */
export const withFileLimit = (text: string) => text.replace("2 MB", perFileLimitLabel);

const sendFailedText = "Errore invio/modifica messaggio PQC.";
const deleteFailedText = "Impossibile eliminare il messaggio.";
const openFailedText = "Impossibile aprire allegato KestraSend.";
export const sendBusyFileText =
  "Un invio è ancora in corso: il file non è stato inviato. Sceglilo di nuovo al termine.";

interface KestraSendPayload {
  base64: string;
  filename?: unknown;
  mimeType?: unknown;
}

/** A decrypted file payload: a JSON object with a text `base64`; anything else is not one. */
export function parseFilePayload(text: string): KestraSendPayload | null {
  try {
    // the file's base64 is taken as it stands: parsing hundreds of megabytes would hold the page
    const parsed: unknown = parseLargeJsonText(text);
    if (parsed && typeof parsed === "object" && typeof (parsed as KestraSendPayload).base64 === "string") {
      return parsed as KestraSendPayload;
    }
  } catch {
    // not a file payload
  }
  return null;
}

const firstText = (...values: unknown[]) => values.find((value) => typeof value === "string" && value !== "") as string;

/** The name and type a file opens with: the payload's, else the clear metadata's, else the defaults. */
export function attachmentIdentity(payload: { filename?: unknown; mimeType?: unknown }, message: ChatMessage) {
  return {
    filename: sanitizeFileName(firstText(payload.filename, message.metadata?.filename, "kestrasend.pdf")),
    mimeType: firstText(payload.mimeType, message.metadata?.mime_type, "application/octet-stream"),
  };
}

export function createComposerActions({ store, services, refetch, scrollToNewest }: MessagingContext) {
  const alert = services.alert;

  async function refetchChat(group: boolean): Promise<void> {
    await Promise.all(group ? [refetch.groupPage(), refetch.groupList()] : [refetch.peerPage(), refetch.peerList()]);
  }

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
          decryptedCiphertexts: { ...now.decryptedCiphertexts, [saved.id]: saved.ciphertext ?? "" },
          decryptedTexts: { ...now.decryptedTexts, [saved.id]: trimmed },
          ...(group
            ? { olderGroupMessages: now.olderGroupMessages.map((m) => (m.id === saved.id ? { ...m, ...saved } : m)) }
            : { olderPeerMessages: now.olderPeerMessages.map((m) => (m.id === saved.id ? { ...m, ...saved } : m)) }),
          editingMessage: null,
          composerText: "",
        }));
        await refetchChat(group !== null);
      } else {
        if (group) await services.sendGroupText(group, node, trimmed);
        else await services.sendMeshText(node, peer!, trimmed);
        store.update({ composerText: "" });
        await refetchChat(group !== null);
        scrollToNewest();
      }
    } catch (error) {
      if (ticket.current) alert(detailOrOwnErrorText(error, sendFailedText));
    } finally {
      store.update({ sendingMessage: false });
    }
  }

  function startEdit(message: ChatMessage): void {
    store.update((state) => ({ editingMessage: message, composerText: state.decryptedTexts[message.id] ?? "" }));
  }

  function cancelEdit(): void {
    store.update({ editingMessage: null, composerText: "" });
  }

  async function deleteOwnMessage(message: ChatMessage): Promise<void> {
    const node = store.get().localNode?.id;
    if (!node) return;
    if (store.get().editingMessage?.id === message.id) cancelEdit();
    const groupId = "group_id" in message && typeof message.group_id === "string" ? message.group_id : "";
    try {
      if (groupId !== "") {
        await services.deleteGroupMessage(groupId, message.id, node);
        store.update((now) => ({ olderGroupMessages: now.olderGroupMessages.filter((m) => m.id !== message.id) }));
        await refetchChat(true);
      } else {
        await services.deleteMeshMessage(message.id, node);
        store.update((now) => ({ olderPeerMessages: now.olderPeerMessages.filter((m) => m.id !== message.id) }));
        await refetchChat(false);
      }
    } catch (error) {
      alert(detailErrorText(error, deleteFailedText));
    }
  }

  /**
   * Like a text send, one at a time: a file picked while another send runs is refused aloud, never dropped silently.
   * The size is checked before anything is read.
   */
  async function sendAttachment(files: ArrayLike<ChosenFile> | null | undefined): Promise<void> {
    const file = files?.[0];
    const state = store.get();
    const node = state.localNode?.id;
    const { selectedGroup: group, selectedPeer: peer } = state;
    if (!file || !node || (!group && !peer)) return;
    if (state.sendingMessage) {
      alert(sendBusyFileText);
      return;
    }
    if (file.size > perFileLimitBytes) {
      alert(withFileLimit(textsFor(state.uiLanguage).kestraSendLimitAlert));
      return;
    }
    store.update({ sendingMessage: true, sendingFilePercent: 0 });
    const onProgress = throttledProgress((percent) => store.update({ sendingFilePercent: percent ?? 0 }));
    try {
      if (group) await services.sendGroupFile(group, node, file, onProgress);
      else await services.sendMeshFile(node, peer!, file, onProgress);
      await refetchChat(group !== null);
    } catch (error) {
      alert(detailOrOwnErrorText(error, sendFailedText));
    } finally {
      store.update({ sendingMessage: false, sendingFilePercent: null });
    }
  }

  /**
   * The payload when it is at hand: from memory when the file was opened before, or from the message
   * itself when it carries its ciphertext; null when the message must be fetched whole.
   */
  async function payloadAtHand(
    message: ChatMessage,
    node: string,
    groupId: string,
    ticket: Ticket,
  ): Promise<KestraSendPayload | null> {
    const known = store.get().decryptedTexts[message.id];
    const remembered = known === undefined ? null : parseFilePayload(known);
    if (remembered) return remembered;
    // List pages leave a file's ciphertext out; such a copy cannot be decrypted.
    if (typeof message.ciphertext !== "string" || message.ciphertext === "") return null;
    const plaintext = await ticket.keep(
      groupId !== "" ? services.decryptGroupMeshMessage(message, node) : services.decryptMeshMessage(message, node),
    );
    store.update((now) => ({ decryptedTexts: { ...now.decryptedTexts, [message.id]: plaintext } }));
    const payload = parseFilePayload(plaintext);
    if (!payload) throw new Error(openFailedText);
    return payload;
  }

  /**
   * A fetched file is opened away from the page, straight to its bytes: its JSON payload, hundreds
   * of megabytes for a large file, never becomes a text here, so it is not kept among the
   * decrypted texts (each opening fetches it again).
   */
  async function attachmentPreview(message: ChatMessage, node: string, onProgress: ProgressListener, ticket: Ticket) {
    const groupId = "group_id" in message && typeof message.group_id === "string" ? message.group_id : "";
    const payload = await payloadAtHand(message, node, groupId, ticket);
    if (payload) {
      const { filename, mimeType } = attachmentIdentity(payload, message);
      return services.openKestraSendAttachment(payload.base64, filename, mimeType);
    }
    const file =
      groupId !== ""
        ? await services.openGroupFile(groupId, message.id, node, onProgress)
        : await services.openMeshFile(message.id, node, onProgress);
    const { filename, mimeType } = attachmentIdentity(file, message);
    return services.previewOfOpenedFile(file, filename, mimeType);
  }

  const showOpening = (id: string, percent: number | null) =>
    store.update(({ openingFiles }) => ({ openingFiles: { ...openingFiles, [id]: percent } }));
  const endOpening = (id: string) =>
    store.update(({ openingFiles }) => ({
      openingFiles: Object.fromEntries(Object.entries(openingFiles).filter(([opening]) => opening !== id)),
    }));

  /**
   * A second click while the file is still being opened starts no second download. A file whose opening a lock
   * overtook is wiped and never shown.
   */
  async function openAttachment(message: ChatMessage): Promise<void> {
    const node = store.get().localNode?.id;
    if (!node || openingOf(store.get().openingFiles, message.id) !== undefined) return;
    const ticket = generations.ticket();
    showOpening(message.id, null);
    const onProgress = throttledProgress((percent) => {
      if (ticket.current) showOpening(message.id, percent);
    });
    try {
      const preview = await ticket.keep(attachmentPreview(message, node, onProgress, ticket), services.releasePreview);
      store.update({ preview });
    } catch {
      if (ticket.current) alert(openFailedText);
    } finally {
      if (ticket.current) endOpening(message.id);
    }
  }

  const sendVoiceNote = createSendVoiceNote({
    current: () => {
      const state = store.get();
      return { ...state, localNodeId: state.localNode?.id ?? null };
    },
    setSending: (sendingMessage) => store.update({ sendingMessage }),
    sendMeshVoice: services.sendMeshVoice,
    sendGroupVoice: services.sendGroupVoice,
    refreshPeerChat: () => refetchChat(false),
    refreshGroupChat: () => refetchChat(true),
    scrollToEnd: scrollToNewest,
    alert,
    sizeLimitText: () => textsFor(store.get().uiLanguage).voiceSizeLimitAlert,
  });

  return { sendOrEditMessage, startEdit, cancelEdit, deleteOwnMessage, sendAttachment, openAttachment, sendVoiceNote };
}
