import type { Friend, FriendRequest, UserSearchResult } from "../../requests/contacts";
import type { MeshPeer } from "../../requests/mesh";

const lower = (value: string | undefined | null) => (value ?? "").toLowerCase();
const withoutAt = (value: string) => value.replace(/^@/, "");

/** The text the directory is searched for: trimmed, without one leading "@". */
export function directorySearchText(query: string): string {
  return withoutAt(query.trim());
}

/**
 * The peer node a contact is reached through: matched by owner e-mail or nickname, online before offline, verified
 * before pending, else the core service's order.
 */
export function bestNodeForContact(
  peers: readonly MeshPeer[],
  email: string | undefined,
  nickname: string | undefined,
): MeshPeer | null {
  const wantedEmail = lower(email?.trim());
  const wantedNickname = lower(withoutAt(nickname?.trim() ?? ""));
  const candidates = peers.filter(
    (peer) =>
      (wantedEmail !== "" && lower(peer.owner_email?.trim()) === wantedEmail) ||
      (wantedNickname !== "" && lower(withoutAt(peer.owner_nickname?.trim() ?? "")) === wantedNickname),
  );
  const rank = (peer: MeshPeer) =>
    (peer.runtime_status === "online" ? 0 : 2) + (peer.trust_status === "verified" ? 0 : 1);
  // Array sort is stable, so equal ranks keep the peer list's order.
  return [...candidates].sort((a, b) => rank(a) - rank(b))[0] ?? null;
}

/**
 * The nodes listed for each contact row, from one index of the peer list: same owner e-mail or nickname, compared
 * lower-cased only, in the list's order.
 */
export function contactNodeIndex(peers: readonly MeshPeer[]): (friend: Friend) => MeshPeer[] {
  const byEmail = new Map<string, number[]>();
  const byNickname = new Map<string, number[]>();
  const add = (index: Map<string, number[]>, key: string, at: number) => {
    const places = index.get(key);
    if (places) places.push(at);
    else index.set(key, [at]);
  };
  peers.forEach((peer, at) => {
    add(byEmail, lower(peer.owner_email), at);
    add(byNickname, lower(peer.owner_nickname), at);
  });
  return (friend) => {
    const places = new Set([
      ...(byEmail.get(lower(friend.peer_email)) ?? []),
      ...(byNickname.get(lower(friend.peer_nickname)) ?? []),
    ]);
    return [...places].sort((a, b) => a - b).map((at) => peers[at]);
  };
}

/** The nodes listed for one contact row. */
export function nodesOfContact(peers: readonly MeshPeer[], friend: Friend): MeshPeer[] {
  return contactNodeIndex(peers)(friend);
}

/** The online and verified counts of a contact row: the service's counts, else counted from its nodes. */
export function contactNodeCounts(friend: Friend, nodes: readonly MeshPeer[]): { online: number; verified: number } {
  return {
    online: friend.online_nodes_count ?? nodes.filter((node) => node.runtime_status === "online").length,
    verified: friend.verified_nodes_count ?? nodes.length,
  };
}

/** The contacts whose name, nickname or e-mail contain the filter text; an empty filter keeps them all. */
export function filterContacts(friends: readonly Friend[], filter: string): Friend[] {
  const wanted = filter.trim().toLowerCase();
  if (wanted === "") return [...friends];
  return friends.filter((friend) =>
    [friend.peer_name, friend.peer_nickname, friend.peer_email].some((field) => lower(field).includes(wanted)),
  );
}

/** The friendship a directory result refers to: its own id, else the pending request with the same id, nickname or e-mail. */
export function friendshipIdFor(result: UserSearchResult, requests: readonly FriendRequest[]): string | null {
  if (result.friendship_id) return result.friendship_id;
  const same = (a: string | undefined, b: string | undefined) => !!a && !!b && a.toLowerCase() === b.toLowerCase();
  const match = requests.find(
    (request) => same(request.peer_nickname, result.nickname) || same(request.peer_email, result.email),
  );
  return match?.friendship_id || null;
}

/** The display name of a directory result. */
export function resultName(result: UserSearchResult): string {
  return result.full_name || result.name || result.nickname || "";
}
