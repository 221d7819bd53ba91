import type { MeshPeer } from "../../requests/mesh";

/** The nodes a new group can include: the listed peers, never this node itself. */
export function memberCandidates(peers: readonly MeshPeer[], localNodeId: string | undefined): MeshPeer[] {
  return peers.filter((peer) => peer.node_id !== localNodeId);
}

/** Ticks or unticks one node; a ticked node goes to the end. */
export function toggleMember(selected: readonly string[], nodeId: string): string[] {
  return selected.includes(nodeId) ? selected.filter((id) => id !== nodeId) : [...selected, nodeId];
}

/** Whether the toggle reads "deselect all": as many ticks as candidates. */
export function allSelected(selected: readonly string[], candidates: readonly MeshPeer[]): boolean {
  return candidates.length > 0 && selected.length === candidates.length;
}

/** The toggle's click: empties a full selection, else ticks every candidate in list order. */
export function toggleAllMembers(selected: readonly string[], candidates: readonly MeshPeer[]): string[] {
  return allSelected(selected, candidates) ? [] : candidates.map((peer) => peer.node_id);
}

/** Whether the dialog may be submitted: a name that is not blank, at least one member, nothing in flight. */
export function canCreateGroup(name: string, members: readonly string[], creating: boolean): boolean {
  return name.trim() !== "" && members.length > 0 && !creating;
}
