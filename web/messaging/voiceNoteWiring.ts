// The composer's recorder bar: a recorded voice note goes to the open chat like a text.
import { textsFor } from "../shell/texts";
import { createSendVoiceNote } from "../voice/sendVoiceNote";
import { type MessagingContext, refetchChat } from "./messagingContext";

export function createComposerVoiceNote({ store, services, refetch, scrollToNewest }: MessagingContext) {
  const sendVoiceNote = createSendVoiceNote({
    current: () => {
      const state = store.get();
      return { ...state, localNodeId: state.localNode?.id ?? null };
    },
    setSending: (sendingMessage) => store.update({ sendingMessage }),
    sendMeshVoice: services.sendMeshVoice,
    sendGroupVoice: services.sendGroupVoice,
    refreshPeerChat: () => refetchChat(refetch, false),
    refreshGroupChat: () => refetchChat(refetch, true),
    scrollToEnd: scrollToNewest,
    alert: services.alert,
    sizeLimitText: () => textsFor(store.get().uiLanguage).voiceSizeLimitAlert,
  });
  return { sendVoiceNote };
}
