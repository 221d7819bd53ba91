import type { SharedState } from "../shared/sharedState";
import type { Store } from "../shared/store";
import type { CallState } from "../voice/callState";
import type { ContactsState } from "./contacts/contactsState";
import type { NewGroupState } from "./groups/newGroupState";
import type { MessagingState } from "./messagingState";

/** What the chat screens read and write of the root state: their slices, the call they start or show, the shared part. */
export type MessagingRoot = SharedState & CallState & MessagingState & ContactsState & NewGroupState;
export type MessagingStore = Store<MessagingRoot>;
