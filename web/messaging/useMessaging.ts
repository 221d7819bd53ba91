// The chat subsystem as the root composes it: its derived values, actions and effects.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { pollKeys } from "./pollKeys";
import type { MessagingRoot, MessagingStore } from "./messagingStore";
import type { UiTexts } from "../shared/texts";
import { friendByEmailOf, peerNodesOf, unreadTotalOf, visibleGroupsOf, visiblePeersOf } from "./chatListValues";
import { createComposerActions } from "./composerActions";
import { createConversationActions } from "./conversationActions";
import { createGroupActions } from "./groupActions";
import type { ConversationView, MessagingContext } from "./messagingContext";
import type { MessagingServices } from "./messagingServices";
import type { MessagingPolls } from "./messagingView";
import { createNewestFollower } from "./newestFollower";
import { conversationOf, hasMoreOf } from "./paging";
import { isOfGroupChat, isOfPeerChat, senderNamesOf } from "./conversationScope";
import { useMessagingEffects } from "./useMessagingEffects";

const scrollDelayMs = 80;

export interface UseMessagingInputs {
  store: MessagingStore;
  state: MessagingRoot;
  services: MessagingServices;
  queryClient: QueryClient;
  texts: UiTexts;
  polls: MessagingPolls;
}

function useDerived(state: MessagingRoot, polls: MessagingPolls) {
  const nodeId = state.localNode?.id ?? null;
  const { peers, groups, friends, peerPage, groupPage } = polls;
  const peerNodes = useMemo(() => peerNodesOf(peers, nodeId), [peers, nodeId]);
  const groupList = useMemo(() => groups ?? [], [groups]);
  const friendByEmail = useMemo(() => friendByEmailOf(friends.friends), [friends]);
  const controls = useMemo(
    () => ({ search: state.chatSearchText, filter: state.chatFilter, pinned: state.pinnedChats }),
    [state.chatSearchText, state.chatFilter, state.pinnedChats],
  );
  const visibleGroups = useMemo(() => visibleGroupsOf(groupList, controls, nodeId), [groupList, controls, nodeId]);
  const visiblePeers = useMemo(
    () => visiblePeersOf(peerNodes, controls, friendByEmail),
    [peerNodes, controls, friendByEmail],
  );
  // a record of another chat in a page is dropped, never shown here under its own sender's name
  const peerId = state.selectedPeer?.node_id ?? null;
  const peerConversation = useMemo(
    () =>
      conversationOf(state.olderPeerMessages, peerPage?.messages).filter((message) =>
        isOfPeerChat(message, nodeId, peerId),
      ),
    [state.olderPeerMessages, peerPage, nodeId, peerId],
  );
  const groupId = state.selectedGroup?.id ?? null;
  const groupConversation = useMemo(
    () =>
      conversationOf(state.olderGroupMessages, groupPage?.messages).filter((message) =>
        isOfGroupChat(message, groupId),
      ),
    [state.olderGroupMessages, groupPage, groupId],
  );
  const senderNames = useMemo(
    () => senderNamesOf(state.selectedGroup ? null : state.selectedPeer, state.selectedGroup),
    [state.selectedPeer, state.selectedGroup],
  );
  return {
    senderNames,
    peerNodes,
    groupList,
    friendByEmail,
    visibleGroups,
    visiblePeers,
    peerConversation,
    groupConversation,
    peerHasMore: hasMoreOf(state.olderPeerPagesLoaded, state.olderPeerHasMore, peerPage),
    groupHasMore: hasMoreOf(state.olderGroupPagesLoaded, state.olderGroupHasMore, groupPage),
    unreadTotal: unreadTotalOf(peerNodes, groupList),
  };
}

export type Messaging = ReturnType<typeof useMessaging>;

export function useMessaging({ store, state, services, queryClient, texts, polls }: UseMessagingInputs) {
  const derived = useDerived(state, polls);
  const viewRef = useRef<ConversationView>(derived);
  useLayoutEffect(() => {
    viewRef.current = derived;
  });
  const [newest] = useState(() => createNewestFollower());
  // After the reader's own send: the end comes into view even when they had scrolled up.
  const scrollToNewest = useCallback(() => {
    setTimeout(() => newest.show(true), scrollDelayMs);
  }, [newest]);
  // A message arrived or the chat opened: shown unless the reader is reading older messages.
  const followNewest = useCallback(() => {
    setTimeout(() => newest.show(false), scrollDelayMs);
  }, [newest]);

  const actions = useMemo(() => {
    const refetchKey = (key: (state: MessagingRoot) => QueryKey) => () =>
      queryClient.refetchQueries({ queryKey: key(store.get()), exact: true });
    const node = (s: MessagingRoot) => s.localNode?.id ?? "";
    const context: MessagingContext = {
      store,
      services,
      view: () => viewRef.current,
      scrollToNewest,
      refetch: {
        peerPage: refetchKey((s) => pollKeys.meshMessages(node(s), s.selectedPeer?.node_id ?? null)),
        peerList: refetchKey((s) => pollKeys.meshPeers(node(s))),
        groupPage: refetchKey((s) => pollKeys.groupMessages(node(s), s.selectedGroup?.id ?? null)),
        groupList: refetchKey((s) => pollKeys.meshGroups(node(s))),
        activeCall: refetchKey((s) => pollKeys.activeCall(node(s))),
      },
    };
    return {
      ...createConversationActions(context),
      ...createComposerActions(context),
      ...createGroupActions(context),
    };
  }, [store, services, queryClient, scrollToNewest]);

  useMessagingEffects({
    store,
    state,
    services,
    texts,
    peerNodes: derived.peerNodes,
    peersLoaded: polls.peers !== undefined,
    groups: polls.groups,
    unreadTotal: derived.unreadTotal,
    activeCall: polls.activeCall,
    peerConversation: derived.peerConversation,
    groupConversation: derived.groupConversation,
    followNewest,
  });

  return { ...derived, actions, newest };
}
