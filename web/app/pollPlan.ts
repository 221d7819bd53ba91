import { generations, type Ticket } from "../foundation/generations";
import type { QueryKey } from "@tanstack/react-query";
import { pollKeys } from "../messaging/pollKeys";
import { pendingQuorumKey } from "../quorum/quorumRequests";
import type { CallSession } from "../voice/callState";

/**
 * The requests behind the nine polled queries. A list's request is handed the list it last gave, and gives it back as
 * it is when the answer did not change.
 */
export interface PollFetchers {
  listDocuments(ticket: Ticket, previous?: unknown): Promise<unknown[]>;
  fetchDocspaceTree(ticket: Ticket, previous?: unknown): Promise<unknown>;
  listMeshPeers(ticket: Ticket, nodeId: string, previous?: unknown): Promise<unknown[]>;
  fetchFriends(ticket: Ticket, previous?: unknown): Promise<unknown>;
  listMeshMessages(ticket: Ticket, nodeId: string, peerNodeId: string, options: { limit: number }): Promise<unknown>;
  listGroups(ticket: Ticket, nodeId: string, previous?: unknown): Promise<unknown[]>;
  listGroupMessages(ticket: Ticket, groupId: string, nodeId: string, options: { limit: number }): Promise<unknown>;
  fetchActiveCall(ticket: Ticket, nodeId: string): Promise<CallSession | null | undefined>;
  fetchPendingQuorum(ticket: Ticket, nodeId: string): Promise<unknown[]>;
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
    fetch: (ticket: Ticket) => Promise<unknown>,
    background = true,
  ): PolledQuery => ({
    name,
    queryKey,
    // each tick is its own work: a lock or a session end refuses what it has not sent yet
    queryFn: () => fetch(generations.ticket()),
    refetchInterval,
    enabled,
    refetchIntervalInBackground: background,
    refetchOnWindowFocus: true,
  });
  return [
    poll("documentsQuery", ["documents"], 6_000, openVault, (ticket) =>
      fetchers.listDocuments(ticket, cached(["documents"])),
    ),
    poll("docspaceTreeQuery", ["docspace-tree"], 10_000, openVault, (ticket) =>
      fetchers.fetchDocspaceTree(ticket, cached(["docspace-tree"])),
    ),
    poll("meshPeersQuery", pollKeys.meshPeers(node), 4_000, withNode, (ticket) =>
      fetchers.listMeshPeers(ticket, node, cached(pollKeys.meshPeers(node))),
    ),
    poll("friendsQuery", ["friends"], 8_000, ctx.signedIn, (ticket) =>
      fetchers.fetchFriends(ticket, cached(["friends"])),
    ),
    poll(
      "meshMessagesQuery",
      pollKeys.meshMessages(node, peer),
      3_500,
      openChat && peer !== null,
      async (ticket) => {
        const page = await fetchers.listMeshMessages(ticket, node, peer ?? "", { limit: pageLimit });
        invalidate(pollKeys.meshPeers(node));
        return page;
      },
      false,
    ),
    poll("meshGroupsQuery", pollKeys.meshGroups(node), 5_000, withNode, (ticket) =>
      fetchers.listGroups(ticket, node, cached(pollKeys.meshGroups(node))),
    ),
    poll(
      "groupMessagesQuery",
      pollKeys.groupMessages(node, group),
      3_500,
      openChat && group !== null,
      async (ticket) => {
        const page = await fetchers.listGroupMessages(ticket, group ?? "", node, { limit: pageLimit });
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
      async (ticket) => (await fetchers.fetchActiveCall(ticket, node)) ?? null,
    ),
    poll("pendingQuorumQuery", pendingQuorumKey(node), 3_500, openVault, (ticket) =>
      fetchers.fetchPendingQuorum(ticket, node),
    ),
  ];
}
