// What belongs to the open chat: its records, and the signing keys its senders are checked against.
import { type SignerKeys, signerKeysOf } from "../crypto/signatureChecks";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { ChatMessage } from "./messagingState";

const noSigners: SignerKeys = new Map();

/** The registered key of the open direct chat's peer; this node's own is the vault's to add. */
export function peerSigners(peer: MeshPeer | null): SignerKeys {
  return peer ? signerKeysOf([peer]) : noSigners;
}

/** The registered keys of the open group's members. */
export function groupSigners(group: MeshGroup | null): SignerKeys {
  return group && Array.isArray(group.members) ? signerKeysOf(group.members) : noSigners;
}

/**
 * The names the open chat shows for its senders: the peer's, or the group's members', as their
 * lists give them, never the name a record claims for itself.
 */
export function senderNamesOf(peer: MeshPeer | null, group: MeshGroup | null): ReadonlyMap<string, string> {
  const names = new Map<string, string>();
  for (const node of chatNodes(peer, group)) {
    if (node.name && !names.has(node.node_id)) names.set(node.node_id, node.name);
  }
  return names;
}

function chatNodes(peer: MeshPeer | null, group: MeshGroup | null): readonly { node_id: string; name?: string }[] {
  if (group) return Array.isArray(group.members) ? group.members : [];
  return peer ? [peer] : [];
}

/**
 * A record of the direct chat between this node and the peer: sent by one of the two to the other.
 * A record that names no recipient is taken as sent to the other of the two.
 */
export function isOfPeerChat(message: ChatMessage, nodeId: string | null, peerId: string | null): boolean {
  if (nodeId === null || peerId === null) return false;
  const sender = message.sender_node_id;
  const recipient = "recipient_node_id" in message ? message.recipient_node_id : undefined;
  const sentTo = (other: string) => typeof recipient !== "string" || recipient === "" || recipient === other;
  if (sender === nodeId) return sentTo(peerId);
  return sender === peerId && sentTo(nodeId);
}

/** A record of the open group. */
export function isOfGroupChat(message: ChatMessage, groupId: string | null): boolean {
  return groupId !== null && "group_id" in message && message.group_id === groupId;
}
