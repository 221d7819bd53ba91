import type { FriendList } from "../requests/contacts";

export const emptyFriendList: FriendList = { friends: [], incoming_requests: [], outgoing_requests: [] };

/** The chat tab's badge: unread messages plus contact requests waiting for an answer. */
export function chatBadgeCount(unreadTotal: number, friends: FriendList): number {
  return unreadTotal + friends.incoming_requests.length;
}
