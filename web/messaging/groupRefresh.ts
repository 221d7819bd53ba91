// Keeping the open group's record current with the polled group list.
import type { GroupMember, MeshGroup } from "../requests/groups";

const memberSet = (members: readonly GroupMember[] | undefined) =>
  new Set(
    (Array.isArray(members) ? members : []).map(
      (member) => `${member.node_id}\u0000${member.kem_public_key}\u0000${member.kv_public_key ?? ""}`,
    ),
  );

/** Members compared as a set of ids with their keys (both): a node exchanged for another, or a new key, counts. */
export function sameMembers(a: readonly GroupMember[] | undefined, b: readonly GroupMember[] | undefined): boolean {
  const left = memberSet(a);
  const right = memberSet(b);
  return left.size === right.size && [...left].every((entry) => right.has(entry));
}

/**
 * The record the open group should hold: the listed one when its members changed (so later sends encrypt for them),
 * the held one otherwise, null when the group is no longer listed. No list yet keeps the held record.
 */
export function refreshedGroup(held: MeshGroup, list: readonly MeshGroup[] | undefined): MeshGroup | null {
  if (!list) return held;
  const listed = list.find((group) => group.id === held.id);
  if (!listed) return null;
  return sameMembers(held.members, listed.members) ? held : listed;
}
