// Opening chats, pins, older pages and starting calls from the chat headers.
import { generations, isSuperseded } from "../foundation/generations";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import { placeCall } from "./callStart";
import type { MessagingContext } from "./messagingContext";
import { olderCursor, prependOlderPage } from "./paging";
import { togglePinned } from "./pinnedChats";

const olderPageSize = 10;

/** The chat an older page was asked for, so that a late answer never lands in another chat. */
const openChatKey = (state: { selectedPeer: MeshPeer | null; selectedGroup: MeshGroup | null }) =>
  state.selectedGroup
    ? `group:${state.selectedGroup.id}`
    : state.selectedPeer
      ? `peer:${state.selectedPeer.node_id}`
      : "";

/**
 * Watches the open chat while a request for it runs: once another chat was opened, even when the first one is opened
 * again before the answer (A, B, A), the answer belongs to a paging run that is over.
 */
function watchOpenChat(store: MessagingContext["store"]) {
  const askedFor = openChatKey(store.get());
  let left = false;
  const stop = store.subscribe(() => {
    if (openChatKey(store.get()) !== askedFor) left = true;
  });
  return { stillOpen: () => !left && openChatKey(store.get()) === askedFor, stop };
}

export function createConversationActions({ store, services, refetch, view }: MessagingContext) {
  function openPeer(peer: MeshPeer): void {
    store.update({ selectedGroup: null, selectedPeer: peer });
  }

  function openGroup(group: MeshGroup): void {
    store.update({ selectedPeer: null, selectedGroup: group });
  }

  function togglePinnedChat(key: string): void {
    store.update((state) => ({ pinnedChats: togglePinned(state.pinnedChats, key) }));
  }

  async function loadOlderMessages(): Promise<void> {
    const state = store.get();
    const node = state.localNode?.id;
    const group = state.selectedGroup;
    const current = view();
    const conversation = group ? current.groupConversation : current.peerConversation;
    const hasMore = group ? current.groupHasMore : current.peerHasMore;
    const before = olderCursor(conversation);
    if (!node || state.loadingOlder || !hasMore || before === null) return;
    const peer = state.selectedPeer;
    if (!group && !peer) return;
    const run = watchOpenChat(store);
    const ticket = generations.ticket();
    store.update({ loadingOlder: true });
    try {
      if (group) {
        const page = await services.listGroupMessages(ticket, group.id, node, { limit: olderPageSize, before });
        if (!run.stillOpen()) return;
        store.update((now) => ({
          olderGroupPagesLoaded: true,
          olderGroupHasMore: page.hasMore,
          olderGroupMessages: prependOlderPage(now.olderGroupMessages, page.messages),
        }));
      } else if (peer) {
        const page = await services.listMeshMessages(ticket, node, peer.node_id, { limit: olderPageSize, before });
        if (!run.stillOpen()) return;
        store.update((now) => ({
          olderPeerPagesLoaded: true,
          olderPeerHasMore: page.hasMore,
          olderPeerMessages: prependOlderPage(now.olderPeerMessages, page.messages),
        }));
      }
    } catch (error) {
      // A failed page leaves the button for another try; a page a lock overtook ends here as quietly.
      if (isSuperseded(error)) return;
    } finally {
      run.stop();
      if (ticket.current) store.update({ loadingOlder: false });
    }
  }

  const callPorts = { alert: (text: string) => services.alert(text), refetchActiveCall: () => refetch.activeCall() };
  const callPeer = (peer: MeshPeer) =>
    placeCall(store, (ticket, node) => services.startCall(ticket, node, peer), callPorts);
  const callGroup = (group: MeshGroup) =>
    placeCall(store, (ticket, node) => services.startGroupCall(ticket, node, group), callPorts);

  return { openPeer, openGroup, togglePinnedChat, loadOlderMessages, callPeer, callGroup };
}
