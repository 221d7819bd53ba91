import type { FriendList } from "../requests/contacts";
import type { DocumentItem } from "../requests/documents";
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

export function onlineCount(peers: readonly MeshPeer[]): number {
  return peers.filter((peer) => peer.runtime_status === "online").length;
}

/** Rename, move, share and delete are offered on the user's own documents only. */
export function isDocumentOwner(document: DocumentItem, email: string | undefined): boolean {
  return !document.sharedWithMe && !!email && document.owner.toLowerCase() === email.toLowerCase();
}

export function totalSize(documents: readonly DocumentItem[]): number {
  return documents.reduce((total, document) => total + (document.size || 0), 0);
}
