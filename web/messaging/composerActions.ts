// The composer's actions in one place: texts, files sent and opened, voice notes.
import { createAttachmentOpening } from "./attachmentOpening";
import { createFileSend } from "./fileSend";
import type { MessagingContext } from "./messagingContext";
import { createTextMessageActions } from "./textMessageActions";
import { createComposerVoiceNote } from "./voiceNoteWiring";

export function createComposerActions(context: MessagingContext) {
  return {
    ...createTextMessageActions(context),
    ...createFileSend(context),
    ...createAttachmentOpening(context),
    ...createComposerVoiceNote(context),
  };
}
