// The chat list's derived values: who is listed, in which order, and the unread counts.
import { osLabel } from "../foundation/formatters";
import type { Friend } from "../requests/contacts";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { ChatFilter } from "./messagingState";

export const peerChatKey = (nodeId: string) => `peer:${nodeId}`;
export const groupChatKey = (groupId: string) => `group:${groupId}`;

const unreadOf = (item: { unread_count?: unknown }) =>
  typeof item.unread_count === "number" && Number.isFinite(item.unread_count) ? item.unread_count : 0;

export function unreadSum(items: readonly { unread_count?: unknown }[]): number {
  return items.reduce((total, item) => total + unreadOf(item), 0);
}

/** The peers the core service lists for this node, without this node itself. */
export function peerNodesOf(peers: readonly MeshPeer[] | undefined, nodeId: string | null | undefined): MeshPeer[] {
  return (peers ?? []).filter((peer) => peer.node_id !== nodeId);
}

/** The same sum the chat list, the page title and the notifications use. */
export function unreadTotalOf(peers: readonly MeshPeer[], groups: readonly MeshGroup[] | undefined): number {
  return unreadSum(peers) + unreadSum(groups ?? []);
}

/** Contacts by lower-cased e-mail; of two with the same e-mail the later wins. */
export function friendByEmailOf(friends: readonly Friend[] | undefined): Map<string, Friend> {
  const byEmail = new Map<string, Friend>();
  for (const friend of friends ?? []) {
    if (friend.peer_email) byEmail.set(friend.peer_email.toLowerCase(), friend);
  }
  return byEmail;
}

/** The owner's nickname and name from the node's record, else from the contact with the owner's e-mail. */
export function peerOwner(peer: MeshPeer, friendByEmail: ReadonlyMap<string, Friend>) {
  const friend = friendByEmail.get((peer.owner_email ?? "").toLowerCase());
  return {
    nickname: peer.owner_nickname || friend?.peer_nickname || "",
    name: peer.owner_name || friend?.peer_name || "",
  };
}

const isOnline = (item: { runtime_status?: string }) => item.runtime_status === "online";

const timeOf = (text: string | undefined) => {
  const at = text ? new Date(text).getTime() : 0;
  return Number.isNaN(at) ? 0 : at;
};

const searchTerm = (text: string) => text.trim().toLowerCase();

/** Sorts by the keys in order, largest first, each key read once per item; equal items keep their list order. */
function sortedBy<T>(items: readonly T[], keys: readonly ((item: T) => number)[]): T[] {
  return items
    .map((item, index) => ({ item, index, values: keys.map((key) => key(item)) }))
    .sort((a, b) => {
      for (let at = 0; at < keys.length; at += 1) {
        const difference = b.values[at] - a.values[at];
        if (difference !== 0) return difference;
      }
      return a.index - b.index;
    })
    .map(({ item }) => item);
}

export interface ListControls {
  search: string;
  filter: ChatFilter;
  pinned: readonly string[];
}

export function visibleGroupsOf(
  groups: readonly MeshGroup[],
  controls: ListControls,
  nodeId: string | null,
): MeshGroup[] {
  const term = searchTerm(controls.search);
  const members = (group: MeshGroup) => (Array.isArray(group.members) ? group.members : []);
  const kept = groups.filter((group) => {
    if (controls.filter === "unread" && unreadOf(group) <= 0) return false;
    if (controls.filter === "online" && !members(group).some((m) => m.node_id !== nodeId && isOnline(m))) return false;
    if (term === "") return true;
    return (
      (group.name ?? "").toLowerCase().includes(term) ||
      members(group).some(
        (m) => (m.name ?? "").toLowerCase().includes(term) || (m.owner_email ?? "").toLowerCase().includes(term),
      )
    );
  });
  const pinned = new Set(controls.pinned);
  return sortedBy(kept, [
    (group) => (pinned.has(groupChatKey(group.id)) ? 1 : 0),
    unreadOf,
    (group) => timeOf(group.last_message_at),
  ]);
}

/** The eight texts a peer is searched by, joined with single blanks. */
export function peerSearchText(peer: MeshPeer, friendByEmail: ReadonlyMap<string, Friend>): string {
  const owner = peerOwner(peer, friendByEmail);
  return [
    peer.name ?? "",
    owner.name,
    owner.nickname,
    `@${owner.nickname}`,
    peer.owner_email ?? "",
    peer.os_name ?? "",
    peer.node_type ?? "",
    osLabel(peer.os_name, peer.node_type).label,
  ]
    .join(" ")
    .toLowerCase();
}

export function visiblePeersOf(
  peers: readonly MeshPeer[],
  controls: ListControls,
  friendByEmail: ReadonlyMap<string, Friend>,
): MeshPeer[] {
  if (controls.filter === "groups") return [];
  const term = searchTerm(controls.search);
  const kept = peers.filter((peer) => {
    if (controls.filter === "unread" && unreadOf(peer) <= 0) return false;
    if (controls.filter === "online" && !isOnline(peer)) return false;
    return term === "" || peerSearchText(peer, friendByEmail).includes(term);
  });
  const pinned = new Set(controls.pinned);
  return sortedBy(kept, [
    (peer) => (pinned.has(peerChatKey(peer.node_id)) ? 1 : 0),
    unreadOf,
    (peer) => (isOnline(peer) ? 1 : 0),
    (peer) => timeOf(peer.last_message_at),
  ]);
}

export function onlineMemberCount(group: MeshGroup): number {
  return (Array.isArray(group.members) ? group.members : []).filter(isOnline).length;
}
