// Opening a KestraSend file in the in-memory viewer, with how much of it was read.
import { generations, type Ticket } from "../foundation/generations";
import { sanitizeFileName } from "../foundation/codecs";
import { parseLargeJsonText } from "../foundation/http/jsonBytes";
import { type ProgressListener, throttledProgress } from "../foundation/transferProgress";
import { groupSigners, peerSigners } from "./conversationScope";
import type { MessagingContext } from "./messagingContext";
import { type ChatMessage, groupIdOf, openingOf, withEntries } from "./messagingState";

const openFailedText = "Impossibile aprire allegato KestraSend.";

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

export function createAttachmentOpening({ store, services }: MessagingContext) {
  /** The senders a file of the open chat is checked against: a group's members only in that group. */
  function signersOf(groupId: string) {
    const { selectedPeer, selectedGroup } = store.get();
    if (groupId === "") return peerSigners(selectedPeer);
    return groupSigners(selectedGroup?.id === groupId ? selectedGroup : null);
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
    const known = store.get().decryptedTexts.get(message.id);
    const remembered = known === undefined ? null : parseFilePayload(known);
    if (remembered) return remembered;
    // List pages leave a file's ciphertext out; such a copy cannot be decrypted.
    if (typeof message.ciphertext !== "string" || message.ciphertext === "") return null;
    const signers = signersOf(groupId);
    const plaintext = await ticket.keep(
      groupId !== ""
        ? services.decryptGroupMeshMessage(message, node, signers)
        : services.decryptMeshMessage(message, node, signers),
    );
    store.update((now) => ({ decryptedTexts: withEntries(now.decryptedTexts, [[message.id, plaintext]]) }));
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
    const groupId = groupIdOf(message);
    const payload = await payloadAtHand(message, node, groupId, ticket);
    if (payload) {
      const { filename, mimeType } = attachmentIdentity(payload, message);
      return services.openKestraSendAttachment(payload.base64, filename, mimeType);
    }
    const file =
      groupId !== ""
        ? await services.openGroupFile(ticket, groupId, message.id, node, signersOf(groupId), onProgress)
        : await services.openMeshFile(ticket, message.id, node, signersOf(groupId), onProgress);
    const { filename, mimeType } = attachmentIdentity(file, message);
    return services.previewOfOpenedFile(file, filename, mimeType);
  }

  const showOpening = (id: string, percent: number | null) =>
    store.update(({ openingFiles }) => ({ openingFiles: withEntries(openingFiles, [[id, percent]]) }));
  const endOpening = (id: string) =>
    store.update(({ openingFiles }) => ({
      openingFiles: new Map([...openingFiles].filter(([opening]) => opening !== id)),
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
      if (ticket.current) services.alert(openFailedText);
    } finally {
      if (ticket.current) endOpening(message.id);
    }
  }

  return { openAttachment };
}
