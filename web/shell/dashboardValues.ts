import type { FriendList } from "../foundation/requests/contacts";
import type { DocumentItem } from "../foundation/requests/documents";
import type { MeshPeer } from "../foundation/requests/mesh";

export const emptyFriendList: FriendList = { friends: [], incoming_requests: [], outgoing_requests: [] };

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
