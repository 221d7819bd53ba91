import type { QueryKey } from "@tanstack/react-query";
import { pollKeys } from "../messaging/pollKeys";
import { pendingQuorumKey } from "../quorum/quorumRequests";
import type { CallSession } from "../voice/callState";

/**
 * The requests behind the nine polled queries. A list's request is handed the list it last gave, and gives it back as
 * it is when the answer did not change.
 */
export interface PollFetchers {
  listDocuments(previous?: unknown): Promise<unknown[]>;
  fetchDocspaceTree(previous?: unknown): Promise<unknown>;
  listMeshPeers(nodeId: string, previous?: unknown): Promise<unknown[]>;
  fetchFriends(previous?: unknown): Promise<unknown>;
  listMeshMessages(nodeId: string, peerNodeId: string, options: { limit: number }): Promise<unknown>;
  listGroups(nodeId: string, previous?: unknown): Promise<unknown[]>;
  listGroupMessages(groupId: string, nodeId: string, options: { limit: number }): Promise<unknown>;
  fetchActiveCall(nodeId: string): Promise<CallSession | null | undefined>;
  fetchPendingQuorum(nodeId: string): Promise<unknown[]>;
}

/** The part of the root state that decides which polls run. */
export interface PollContext {
  signedIn: boolean;
  nodeId: string | null;
  locked: boolean;
  needsPinSetup: boolean;
  selectedPeerNodeId: string | null;
  selectedGroupId: string | null;
  /** The chat tab is the one shown. */
  chatShown: boolean;
  /** The window has the focus and the page is visible. */
  lookedAt: boolean;
}

export type PolledQueryName =
  | "documentsQuery"
  | "docspaceTreeQuery"
  | "meshPeersQuery"
  | "friendsQuery"
  | "meshMessagesQuery"
  | "meshGroupsQuery"
  | "groupMessagesQuery"
  | "activeCallQuery"
  | "pendingQuorumQuery";

export interface PolledQuery {
  name: PolledQueryName;
  queryKey: QueryKey;
  queryFn: () => Promise<unknown>;
  refetchInterval: number;
  enabled: boolean;
  refetchIntervalInBackground: boolean;
  refetchOnWindowFocus: true;
}

const pageLimit = 10;

/**
 * The nine polls with their keys, intervals and run conditions. Peers, contacts, groups and the active call go on
 * while locked so unread counts and incoming calls keep arriving; the open conversations poll only while the chat tab
 * is shown in a window the user is looking at, since the service marks what they fetch as read: a message that
 * arrives while another tab is shown, the window is not focused or the page is hidden stays unread (counted, in the
 * title, notified) until the user looks at the chat again.
 */
export function polledQueries(
  ctx: PollContext,
  fetchers: PollFetchers,
  invalidate: (key: QueryKey) => void,
  cached: (key: QueryKey) => unknown = () => undefined,
): PolledQuery[] {
  const node = ctx.nodeId ?? "";
  const withNode = ctx.signedIn && node !== "" && !ctx.needsPinSetup;
  const openVault = withNode && !ctx.locked;
  const peer = ctx.selectedPeerNodeId;
  const group = ctx.selectedGroupId;
  const openChat = openVault && ctx.chatShown && ctx.lookedAt;
  const poll = (
    name: PolledQueryName,
    queryKey: QueryKey,
    refetchInterval: number,
    enabled: boolean,
    queryFn: () => Promise<unknown>,
    background = true,
  ): PolledQuery => ({
    name,
    queryKey,
    queryFn,
    refetchInterval,
    enabled,
    refetchIntervalInBackground: background,
    refetchOnWindowFocus: true,
  });
  return [
    poll("documentsQuery", ["documents"], 6_000, openVault, () => fetchers.listDocuments(cached(["documents"]))),
    poll("docspaceTreeQuery", ["docspace-tree"], 10_000, openVault, () =>
      fetchers.fetchDocspaceTree(cached(["docspace-tree"])),
    ),
    poll("meshPeersQuery", pollKeys.meshPeers(node), 4_000, withNode, () =>
      fetchers.listMeshPeers(node, cached(pollKeys.meshPeers(node))),
    ),
    poll("friendsQuery", ["friends"], 8_000, ctx.signedIn, () => fetchers.fetchFriends(cached(["friends"]))),
    poll(
      "meshMessagesQuery",
      pollKeys.meshMessages(node, peer),
      3_500,
      openChat && peer !== null,
      async () => {
        const page = await fetchers.listMeshMessages(node, peer ?? "", { limit: pageLimit });
        invalidate(pollKeys.meshPeers(node));
        return page;
      },
      false,
    ),
    poll("meshGroupsQuery", pollKeys.meshGroups(node), 5_000, withNode, () =>
      fetchers.listGroups(node, cached(pollKeys.meshGroups(node))),
    ),
    poll(
      "groupMessagesQuery",
      pollKeys.groupMessages(node, group),
      3_500,
      openChat && group !== null,
      async () => {
        const page = await fetchers.listGroupMessages(group ?? "", node, { limit: pageLimit });
        invalidate(pollKeys.meshGroups(node));
        return page;
      },
      false,
    ),
    poll(
      "activeCallQuery",
      pollKeys.activeCall(node),
      2_500,
      withNode,
      async () => (await fetchers.fetchActiveCall(node)) ?? null,
    ),
    poll("pendingQuorumQuery", pendingQuorumKey(node), 3_500, openVault, () => fetchers.fetchPendingQuorum(node)),
  ];
}
