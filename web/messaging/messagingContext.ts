import type { RootStore } from "../shell/rootState";
import type { ChatMessage } from "./messagingState";
import type { MessagingServices } from "./messagingServices";

/** Fetches a polled list again and resolves once it arrived (or failed). */
export interface ChatRefetch {
  peerPage(): Promise<void>;
  peerList(): Promise<void>;
  groupPage(): Promise<void>;
  groupList(): Promise<void>;
  activeCall(): Promise<void>;
}

/** Fetches the open chat's page and its list again: the group's or the peer's. */
export function refetchChat(refetch: ChatRefetch, group: boolean): Promise<unknown> {
  return Promise.all(group ? [refetch.groupPage(), refetch.groupList()] : [refetch.peerPage(), refetch.peerList()]);
}

/** The open chat as the last render derived it from the polls and the older pages. */
export interface ConversationView {
  peerConversation: readonly ChatMessage[];
  groupConversation: readonly ChatMessage[];
  peerHasMore: boolean;
  groupHasMore: boolean;
}

/** What the chat actions work with; the view getter always returns the latest render's values. */
export interface MessagingContext {
  store: RootStore;
  services: MessagingServices;
  refetch: ChatRefetch;
  view(): ConversationView;
  /** Brings the newest message into view shortly, once the list has rendered it. */
  scrollToNewest(): void;
}
