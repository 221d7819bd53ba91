import { initialSharedState } from "../../shared/sharedState";
import type { LanguageCode } from "../../shared/texts";
import { initialCallState } from "../../voice/callState";
import { initialContactsState } from "../contacts/contactsState";
import { initialNewGroupState } from "../groups/newGroupState";
import type { MessagingRoot } from "../messagingStore";
import { initialMessagingState } from "../messagingState";

/** The chat screens' part of a freshly started page. */
export function messagingTestState(uiLanguage: LanguageCode = "en"): MessagingRoot {
  return {
    ...initialSharedState(uiLanguage),
    ...initialCallState,
    ...initialMessagingState(),
    ...initialContactsState,
    ...initialNewGroupState,
  };
}
