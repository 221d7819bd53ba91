// Sending a KestraSend file to the open chat, with its progress.
import { generations } from "../foundation/generations";
import type { ChosenFile } from "../requests/messagePayloads";
import { throttledProgress } from "../foundation/transferProgress";
import { detailOrOwnErrorText } from "../shared/errorText";
import { perFileLimitBytes, withFileLimit } from "../shared/fileLimit";
import { textsFor } from "../shared/texts";
import { type MessagingContext, refetchChat } from "./messagingContext";
import { sendFailedText } from "./textMessageActions";

export const sendBusyFileText =
  "Un invio è ancora in corso: il file non è stato inviato. Sceglilo di nuovo al termine.";

export function createFileSend({ store, services, refetch }: MessagingContext) {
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
      services.alert(sendBusyFileText);
      return;
    }
    if (file.size > perFileLimitBytes) {
      services.alert(withFileLimit(textsFor(state.uiLanguage).kestraSendLimitAlert));
      return;
    }
    const ticket = generations.ticket();
    store.update({ sendingMessage: true, sendingFilePercent: 0 });
    const onProgress = throttledProgress((percent) => {
      if (ticket.current) store.update({ sendingFilePercent: percent ?? 0 });
    });
    try {
      await ticket.keep(
        group
          ? services.sendGroupFile(ticket, group, node, file, onProgress)
          : services.sendMeshFile(ticket, node, peer!, file, onProgress),
      );
      await refetchChat(refetch, group !== null);
    } catch (error) {
      if (ticket.current) services.alert(detailOrOwnErrorText(error, sendFailedText));
    } finally {
      if (ticket.current) store.update({ sendingMessage: false, sendingFilePercent: null });
    }
  }

  return { sendAttachment };
}
