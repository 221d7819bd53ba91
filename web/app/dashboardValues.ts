import type { FriendList } from "../requests/contacts";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import { unreadSum } from "../messaging/chatListValues";

export const emptyFriendList: FriendList = { friends: [], incoming_requests: [], outgoing_requests: [] };

/** The peers the core service lists for this node, without this node itself. */
export function peerNodesOf(peers: readonly MeshPeer[] | undefined, nodeId: string | undefined): MeshPeer[] {
  return (peers ?? []).filter((peer) => peer.node_id !== nodeId);
}

/** The same sum the chat list, the page title and the notifications use. */
export function unreadTotalOf(peers: readonly MeshPeer[], groups: readonly MeshGroup[] | undefined): number {
  return unreadSum(peers) + unreadSum(groups ?? []);
}

/** The chat tab's badge: unread messages plus contact requests waiting for an answer. */
export function chatBadgeCount(unreadTotal: number, friends: FriendList): number {
  return unreadTotal + friends.incoming_requests.length;
}
