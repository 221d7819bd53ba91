import type { DocumentItem } from "../requests/documents";
import type { MeshPeer } from "../requests/mesh";

export function onlineCount(peers: readonly MeshPeer[]): number {
  return peers.filter((peer) => peer.runtime_status === "online").length;
}

export function totalSize(documents: readonly DocumentItem[]): number {
  return documents.reduce((total, document) => total + (document.size || 0), 0);
}
