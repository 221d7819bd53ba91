import type { FriendList } from "../requests/contacts";
import type { MessagingRoot, MessagingStore } from "./messagingStore";
import type { UiTexts } from "../shared/texts";
import { ChatList } from "./ChatList";
import { Conversation } from "./Conversation";
import type { Messaging } from "./useMessaging";

export interface MeshTabProps {
  state: MessagingRoot;
  texts: UiTexts;
  update: MessagingStore["update"];
  messaging: Messaging;
  friendData: FriendList;
}

/** The chat tab: the chat list on the left, the open conversation filling the rest; each scrolls by itself. */
export function MeshTab(props: MeshTabProps) {
  return (
    <div className="flex h-full min-h-0" data-testid="mesh-tab">
      <ChatList {...props} />
      <Conversation {...props} />
    </div>
  );
}
