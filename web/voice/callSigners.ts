// The registered keys a call's nodes are checked against, from the lists this node polls.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { callGroupIdOf } from "../crypto/callKeys";
import { type SignerKeys, signerKeysOf, textMember } from "../crypto/signatureChecks";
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

/**
 * The keys to answer a call with. A call may ring within one poll of its group's creation or of its caller becoming
 * a contact: when the keys at hand lack the caller, the lists are read once more before the answer is checked.
 */
export async function answerSigners(
  call: object,
  atHand: SignerKeys,
  reread: () => Promise<SignerKeys>,
): Promise<SignerKeys> {
  return atHand.has(textMember(call, "caller_node_id")) ? atHand : reread();
}

/** Reads this node's contact and group lists (the polls under these keys) again and gives the call's keys from them. */
export async function rereadCallSigners(
  queryClient: QueryClient,
  lists: { peers: QueryKey; groups: QueryKey },
  call: object,
): Promise<SignerKeys> {
  await Promise.all([
    queryClient.refetchQueries({ queryKey: lists.peers, exact: true }),
    queryClient.refetchQueries({ queryKey: lists.groups, exact: true }),
  ]);
  return callSignersOf(
    call,
    queryClient.getQueryData<MeshPeer[]>(lists.peers),
    queryClient.getQueryData<MeshGroup[]>(lists.groups),
  );
}
