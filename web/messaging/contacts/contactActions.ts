import { generations, otherwise, type Ticket } from "../../foundation/generations";
import type { FriendList, UserSearchResult } from "../../requests/contacts";
import type { MeshPeer } from "../../requests/mesh";
import { detailErrorText, requestErrorText } from "../../shared/errorText";
import type { MessagingStore } from "../messagingStore";
import { textsFor } from "../../shared/texts";
import { callingNode, placeCall } from "../callStart";
import { bestNodeForContact, directorySearchText, friendshipIdFor } from "./contactMatching";
import type { ContactPorts, PolledList } from "./contactPorts";

export const copiedBadgeMs = 2000;

export type ContactActions = ReturnType<typeof createContactActions>;

/** The contacts dialog's operations; each reads the current state when it runs. */
export function createContactActions(store: MessagingStore, ports: ContactPorts) {
  const texts = () => textsFor(store.get().uiLanguage);
  let copiedTimer: unknown = null;

  const refetchAll = (lists: PolledList[]) => Promise.all(lists.map((list) => ports.refetch(list)));

  /**
   * Searches the directory again for the current query, replacing the results; a failure gives none. Like a typed
   * search it is cancelled once the query changes or the dialog closes, so a late answer never overwrites a newer one.
   */
  async function searchAgain(ticket: Ticket): Promise<void> {
    const { directoryQuery: query, contactsModalOpen: open } = store.get();
    const text = directorySearchText(query);
    if (text.length < 2) return;
    let cancelled = false;
    const stop = store.subscribe(() => {
      const now = store.get();
      if (now.directoryQuery !== query || now.contactsModalOpen !== open) cancelled = true;
    });
    try {
      const results = await otherwise(ports.searchUsers(ticket, text), (): UserSearchResult[] => []);
      if (!cancelled && ticket.current) store.update({ directoryResults: Array.isArray(results) ? results : [] });
    } finally {
      stop();
    }
  }

  /** Runs one friendship request; a failure shows its error and leaves the lists to the next poll. */
  async function friendshipChange(run: (ticket: Ticket) => Promise<unknown>, refresh: PolledList[], research = false) {
    const ticket = generations.ticket();
    store.update({ contactError: "" });
    try {
      await ticket.keep(run(ticket));
    } catch (error) {
      if (ticket.current) store.update({ contactError: requestErrorText(error, "Error") });
      return;
    }
    await refetchAll(refresh);
    if (research) await searchAgain(ticket);
  }

  async function requestContact(nickname: string, clearSearch = false): Promise<void> {
    const typed = nickname.trim();
    if (typed === "") return;
    const ticket = generations.ticket();
    store.update({ contactError: "", contactNotice: "" });
    let answer: { peer_nickname?: string } | undefined;
    try {
      answer = await ticket.keep(ports.sendFriendRequest(ticket, typed));
    } catch (error) {
      if (ticket.current) store.update({ contactError: detailErrorText(error, "Error") });
      return;
    }
    const shown = answer?.peer_nickname || typed.replace(/^@/, "");
    store.update({ contactNotice: `${texts().friendReqSent} @${shown}!` });
    if (clearSearch) store.update({ directoryQuery: "", directoryResults: [] });
    else await searchAgain(ticket);
    await ports.refetch("friends");
  }

  /** Picks the contact's node and opens its chat on the chat tab; null when the contact has no node. */
  function openContactChat(peers: readonly MeshPeer[], email?: string, nickname?: string): MeshPeer | null {
    const node = bestNodeForContact(peers, email, nickname);
    if (!node) {
      store.update({ contactError: texts().noActiveNodeForContact });
      return null;
    }
    store.update({
      contactError: "",
      selectedGroup: null,
      selectedPeer: node,
      activeTab: "mesh",
      contactsModalOpen: false,
    });
    return node;
  }

  async function callContact(peers: readonly MeshPeer[], email?: string, nickname?: string): Promise<void> {
    if (callingNode(store.get()) === null) return;
    const node = openContactChat(peers, email, nickname);
    if (!node) return;
    await placeCall(store, (ticket, from) => ports.startCall(ticket, from, node), {
      alert: (text) => ports.alert(text),
      refetchActiveCall: () => ports.refetch("mesh-active-call"),
    });
  }

  function copyHandle(nickname: string): void {
    ports.writeClipboard(`@${nickname}`).then(
      () => {
        if (copiedTimer !== null) ports.timers.clearTimeout(copiedTimer);
        store.update({ handleCopied: true });
        copiedTimer = ports.timers.setTimeout(() => {
          copiedTimer = null;
          store.update({ handleCopied: false });
        }, copiedBadgeMs);
      },
      () => undefined,
    );
  }

  return {
    requestContact,
    submitContactRequest: (event?: { preventDefault(): void }) => {
      event?.preventDefault();
      return requestContact(store.get().directoryQuery, true);
    },
    openContactChat,
    callContact,
    copyHandle,
    acceptResult(result: UserSearchResult, friends: FriendList) {
      const id = friendshipIdFor(result, friends.incoming_requests);
      if (!id) return Promise.resolve();
      return friendshipChange((ticket) => ports.acceptFriendRequest(ticket, id), ["friends", "mesh-peers"], true);
    },
    cancelResult(result: UserSearchResult, friends: FriendList) {
      const id = friendshipIdFor(result, friends.outgoing_requests);
      if (!id) return Promise.resolve();
      return friendshipChange((ticket) => ports.removeFriendship(ticket, id), ["friends"], true);
    },
    acceptRequest: (id: string) =>
      friendshipChange((ticket) => ports.acceptFriendRequest(ticket, id), ["friends", "mesh-peers"]),
    /** Declines an incoming request or cancels an outgoing one. */
    dropRequest: (id: string) => friendshipChange((ticket) => ports.removeFriendship(ticket, id), ["friends"]),
    removeContact(friendshipId: string, nickname: string | undefined) {
      if (!ports.confirm(`${texts().confirmRemoveFriend} @${nickname ?? ""}?`)) return Promise.resolve();
      return friendshipChange((ticket) => ports.removeFriendship(ticket, friendshipId), ["friends", "mesh-peers"]);
    },
  };
}
