// The registered keys a call's nodes are checked against, from the lists this node polls.
import { callGroupIdOf } from "../crypto/callKeys";
import { type SignerKeys, signerKeysOf } from "../crypto/signatureChecks";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";

/**
 * A direct call's contact list; a group call's members and then the contact list, since a call may ring before the
 * group list shows its group. Either list holds keys the service registered for the node; the group's comes first
 * where both name it. This node's own key is the vault's to add.
 */
export function callSignersOf(
  call: object | null,
  peers: readonly MeshPeer[] | undefined,
  groups: readonly MeshGroup[] | undefined,
): SignerKeys {
  if (!call) return new Map();
  const groupId = callGroupIdOf(call as Record<string, unknown>);
  if (groupId === "") return signerKeysOf(peers ?? []);
  const members = (groups ?? []).find((group) => group.id === groupId)?.members;
  return signerKeysOf([...(Array.isArray(members) ? members : []), ...(peers ?? [])]);
}
